NAME        
ROWS
 N  Obj     
 L  r1      
 G  r2      
COLUMNS
    x         Obj       -2
    x         r1        1
    x         r2        1
    y         Obj       -3
    y         r1        1
    z         Obj       1
    z         r1        1
    z         r2        -1
RHS
    RHS_V     Obj       -1
    RHS_V     r1        2
    RHS_V     r2        0.5
BOUNDS
 FR BOUND     y       
 UP BOUND     z         5
QUADOBJ
    x         x         2
    x         y         1
    y         y         4
    z         z         1
ENDATA
