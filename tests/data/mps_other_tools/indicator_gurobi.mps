NAME indicator
OBJSENSE MAX
ROWS
 N  OBJ
 G  one     
 L  ind1    
 G  ind0    
COLUMNS
    x         OBJ       1
    x         ind1      1
    x         ind0      1
    y         OBJ       2
    y         ind1      1
    y         ind0      -1
    MARKER    'MARKER'                 'INTORG'
    b         OBJ       -1
    b         one       1
    c         OBJ       -30
    c         one       1
    MARKER    'MARKER'                 'INTEND'
RHS
    RHS1      one       1
    RHS1      ind1      3
    RHS1      ind0      2
BOUNDS
* Note: variable lower bounds are 0 unless specified otherwise
 UP BND1      x         10
 UP BND1      y         10
 BV BND1      b       
 BV BND1      c       
INDICATORS
 IF ind1      b         1
 IF ind0      c         0
ENDATA
