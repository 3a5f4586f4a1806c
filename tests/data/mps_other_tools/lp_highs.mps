NAME        
OBJSENSE
  MAX
ROWS
 N  Obj     
 L  c1      
 L  c2      
 L  c3      
 G  c4      
COLUMNS
    x         Obj       3
    x         c1        1
    x         c2        1
    x         c4        1
    y         Obj       2
    y         c1        1
    y         c2        3
    y         c3        -1
    z         Obj       -1
    z         c2        1
    z         c3        1
    z         c4        1
RHS
    RHS_V     c1        4
    RHS_V     c2        6
    RHS_V     c3        5
    RHS_V     c4        1
RANGES
    RANGE     c3        7
BOUNDS
 UP BOUND     x         3
 FR BOUND     z       
ENDATA
