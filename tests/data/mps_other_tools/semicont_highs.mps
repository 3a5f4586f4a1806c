NAME        
ROWS
 N  Obj     
 G  need    
 G  more    
 L  cap     
COLUMNS
    s         Obj       1
    s         need      1
    s         cap       1
    t         Obj       1.5
    t         more      1
    t         cap       1
    y         Obj       4
    y         need      1
    y         more      1
RHS
    RHS_V     need      1
    RHS_V     more      0.5
    RHS_V     cap       12
BOUNDS
 LO BOUND     s         2
 SC BOUND     s         10
 LO BOUND     t         3
 SC BOUND     t         6
ENDATA
