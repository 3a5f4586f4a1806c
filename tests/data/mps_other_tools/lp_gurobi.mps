NAME lp
OBJSENSE MAX
ROWS
 N  OBJ
 L  c1      
 L  c2      
 E  c3      
 G  c4      
COLUMNS
    x         OBJ       3
    x         c1        1
    x         c2        1
    x         c4        1
    y         OBJ       2
    y         c1        1
    y         c2        3
    y         c3        -1
    z         OBJ       -1
    z         c2        1
    z         c3        1
    z         c4        1
    Rgc3      c3        1
RHS
    RHS1      c1        4
    RHS1      c2        6
    RHS1      c3        5
    RHS1      c4        1
BOUNDS
* Note: variable lower bounds are 0 unless specified otherwise
 UP BND1      x         3
 FR BND1      z       
 UP BND1      Rgc3      7
ENDATA
