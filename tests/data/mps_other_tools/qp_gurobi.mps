NAME qp
ROWS
 N  OBJ
 L  r1      
 G  r2      
COLUMNS
    x         OBJ       -2
    x         r1        1
    x         r2        1
    y         OBJ       -3
    y         r1        1
    z         OBJ       1
    z         r1        1
    z         r2        -1
RHS
    RHS1      OBJ       -1
    RHS1      r1        2
    RHS1      r2        0.5
BOUNDS
* Note: variable lower bounds are 0 unless specified otherwise
 FR BND1      y       
 UP BND1      z         5
QUADOBJ
    x         x         2
    x         y         1
    y         y         4
    z         z         1
ENDATA
