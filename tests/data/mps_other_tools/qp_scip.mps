* SCIP STATISTICS
*   Problem name     : model
*   Variables        : 4 (0 binary, 0 integer, 0 implicit integer, 4 continuous)
*   Constraints      : 3
NAME          model
OBJSENSE
  MIN
ROWS
 N  Obj 
 L  r1 
 G  r2 
 G  qobj_def 
COLUMNS
    x         Obj                             -2  r2                               1 
    x         r1                               1  qobj_def                         0 
    y         Obj                             -3  qobj_def                         0 
    y         r1                               1 
    z         r2                              -1  Obj                              1 
    z         r1                               1  qobj_def                         0 
    qobj      Obj                              1  qobj_def                         1 
RHS
    RHS       r1                               2  r2                             0.5 
    RHS       qobj_def                         0  Obj                             -1 
BOUNDS
 PL Bound     x                                  
 FR Bound     y                                  
 UP Bound     z                                5 
 FR Bound     qobj                               
QCMATRIX qobj_def
    x         x                             -0.5 
    x         x                             -0.5 
    x         y                             -0.5 
    y         x                             -0.5 
    y         y                               -1 
    y         y                               -1 
    z         z                            -0.25 
    z         z                            -0.25 
ENDATA