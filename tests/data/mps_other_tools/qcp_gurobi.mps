NAME qcp
OBJSENSE MAX
ROWS
 N  OBJ
 L  lin     
 L  disk    
 G  cone    
COLUMNS
    x         OBJ       1
    x         lin       1
    x         cone      1
    y         OBJ       2
    y         lin       1
    MARKER    'MARKER'                 'INTORG'
    z         OBJ       1
    z         lin       1
    MARKER    'MARKER'                 'INTEND'
RHS
    RHS1      lin       3
    RHS1      disk      4
    RHS1      cone      -3
BOUNDS
* Note: variable lower bounds are 0 unless specified otherwise
 FR BND1      x       
 FR BND1      y       
 UP BND1      z         1
QCMATRIX   disk    
    x         x         1
    x         y         0.25
    y         x         0.25
    y         y         1
QCMATRIX   cone    
    y         y         -1
ENDATA
