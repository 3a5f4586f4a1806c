* SCIP STATISTICS
*   Problem name     : model
*   Variables        : 4 (0 binary, 0 integer, 0 implicit integer, 4 continuous)
*   Constraints      : 3
NAME          model
OBJSENSE
  MAX
ROWS
 N  Obj 
 L  tot 
COLUMNS
    x1        Obj                              1  tot                              1 
    x2        Obj                              2  tot                              1 
    x3        Obj                              3  tot                              1 
    x4        Obj                            1.5  tot                              1 
RHS
    RHS       tot                              6 
BOUNDS
 UP Bound     x1                               4 
 UP Bound     x2                               4 
 UP Bound     x3                               4 
 UP Bound     x4                               4 
SOS
 S1 s1 
    x1                               1
    x2                               2
    x3                               3
 S2 s2 
    x2                               1
    x3                               2
    x4                               3
ENDATA