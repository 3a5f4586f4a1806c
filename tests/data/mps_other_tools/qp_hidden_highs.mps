NAME        
ROWS
 N  Obj     
 L  r       
COLUMNS
    x         Obj       -1
    x         r         1
RHS
    RHS_V     r         3
BOUNDS
 UP BOUND     x         4
 LO BOUND     w         1
 UP BOUND     w         3
 FR BOUND     u       
QUADOBJ
    w         w         2
    w         v         -1
    w         u         0.5
    v         v         2
    u         u         1
ENDATA
