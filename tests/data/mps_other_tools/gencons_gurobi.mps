NAME gencons
ROWS
 N  OBJ
 G  c       
COLUMNS
    x         OBJ       1
    x         c         1
    y         c         1
    r1        OBJ       1
    r2        OBJ       -1
    r3        OBJ       1
    MARKER    'MARKER'                 'INTORG'
    b1        OBJ       0
    b2        OBJ       0
    b3        OBJ       1
    b4        OBJ       1
    MARKER    'MARKER'                 'INTEND'
    p         OBJ       1
RHS
    RHS1      c         1
BOUNDS
* Note: variable lower bounds are 0 unless specified otherwise
 LO BND1      x         -5
 UP BND1      x         5
 LO BND1      y         -5
 UP BND1      y         5
 LO BND1      r1        -10
 LO BND1      r2        -10
 BV BND1      b1      
 BV BND1      b2      
 BV BND1      b3      
 BV BND1      b4      
 LO BND1      p         -100
GENCONS
 MAX gmax
    r1
    x
    y
    3
 MIN gmin
    r2
    x
    y
 ABS gabs
    r3
    x
 AND gand
    b3
    b1
    b2
 OR gor
    b4
    b1
    b2
 PWL gpwl
    x  p
    -5  10
    0  0
    5  20
ENDATA
