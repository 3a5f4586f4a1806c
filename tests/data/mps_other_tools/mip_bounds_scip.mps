* SCIP STATISTICS
*   Problem name     : model
*   Variables        : 9 (1 binary, 3 integer, 0 implicit integer, 5 continuous)
*   Constraints      : 6
NAME          model
OBJSENSE
  MIN
ROWS
 N  Obj 
 G  sum 
 G  link 
 L  range 
 E  eq 
 L  cap 
 G  fl 
COLUMNS
    INTSTART  'MARKER'                            'INTORG'                           
    int_box   fl                              -1  Obj                              1 
    int_box   range                            1  sum                              1 
    bin       Obj                             -4  cap                              3 
    bin       eq                               1  sum                              1 
    gen       sum                              1  range                           -1 
    gen       cap                              2  Obj                             -1 
    free_i    fl                               1  cap                              1 
    free_i    sum                              1  Obj                              1 
    INTEND    'MARKER'                            'INTEND'                           
    free_c    link                             1  sum                              1 
    free_c    range                            1  Obj                              2 
    lower     sum                              1  eq                               1 
    lower     Obj                              1 
    upper     sum                              1  Obj                             -3 
    upper     link                            -1 
    fixed     sum                              1  Obj                              1 
    neg_box   sum                              1  Obj                              2 
    neg_box   eq                            -0.5 
RHS
    RHS       sum                              2  link                            -6 
    RHS       range                          7.5  eq                             4.5 
    RHS       cap                             13  fl                            -2.5 
    RHS       Obj                           -2.5 
RANGES
    RANGE     range                         11.5 
BOUNDS
 BV Bound     bin                                
 LO Bound     int_box                         -5 
 UP Bound     int_box                          5 
 UP Bound     gen                             10 
 FR Bound     free_i                             
 FX Bound     fixed                            3 
 FR Bound     free_c                             
 LO Bound     lower                            2 
 PL Bound     lower                              
 LO Bound     neg_box                         -3 
 UP Bound     neg_box                         -1 
 MI Bound     upper                              
 UP Bound     upper                            8 
ENDATA