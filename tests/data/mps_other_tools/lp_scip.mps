* SCIP STATISTICS
*   Problem name     : model
*   Variables        : 3 (0 binary, 0 integer, 0 implicit integer, 3 continuous)
*   Constraints      : 4
NAME          model
OBJSENSE
  MAX
ROWS
 N  Obj 
 L  c1 
 L  c2 
 L  c3 
 G  c4 
COLUMNS
    x         Obj                              3  c1                               1 
    x         c2                               1  c4                               1 
    y         Obj                              2  c1                               1 
    y         c2                               3  c3                              -1 
    z         Obj                             -1  c2                               1 
    z         c3                               1  c4                               1 
RHS
    RHS       c1                               4  c2                               6 
    RHS       c3                               5  c4                               1 
RANGES
    RANGE     c3                               7 
BOUNDS
 UP Bound     x                                3 
 PL Bound     y                                  
 FR Bound     z                                  
ENDATA