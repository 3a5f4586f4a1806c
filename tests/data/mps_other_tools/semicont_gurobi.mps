NAME semicont
ROWS
 N  OBJ
 G  need    
 G  more    
 L  cap     
COLUMNS
    s         OBJ       1
    s         need      1
    s         cap       1
    t         OBJ       1.5
    t         more      1
    t         cap       1
    y         OBJ       4
    y         need      1
    y         more      1
RHS
    RHS1      need      1
    RHS1      more      0.5
    RHS1      cap       12
BOUNDS
* Note: variable lower bounds are 0 unless specified otherwise
 LO BND1      s         2
 SC BND1      s         10
 LO BND1      t         3
 SC BND1      t         6
ENDATA
