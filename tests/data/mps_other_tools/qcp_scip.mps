* SCIP STATISTICS
*   Problem name     : model
*   Variables        : 3 (1 binary, 0 integer, 0 implicit integer, 2 continuous)
*   Constraints      : 3
NAME          model
OBJSENSE
  MAX
ROWS
 N  Obj 
 L  lin 
 L  disk 
 G  cone 
COLUMNS
    INTSTART  'MARKER'                            'INTORG'                           
    z         Obj                              1  lin                              1 
    INTEND    'MARKER'                            'INTEND'                           
    x         disk                             0  Obj                              1 
    x         lin                              1  cone                             1 
    y         lin                              1  Obj                              2 
    y         disk                             0  cone                             0 
RHS
    RHS       lin                              3  disk                             4 
    RHS       cone                            -3 
BOUNDS
 BV Bound     z                                  
 FR Bound     y                                  
 FR Bound     x                                  
QCMATRIX disk
    x         x                              0.5 
    x         x                              0.5 
    y         y                              0.5 
    y         y                              0.5 
    x         y                             0.25 
    y         x                             0.25 
QCMATRIX cone
    y         y                             -0.5 
    y         y                             -0.5 
ENDATA