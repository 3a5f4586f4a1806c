NAME mip_bounds
ROWS
 N  OBJ
 G  sum     
 G  link    
 E  range   
 E  eq      
 L  cap     
 G  fl      
COLUMNS
    free_c    OBJ       2
    free_c    sum       1
    free_c    link      1
    free_c    range     1
    MARKER    'MARKER'                 'INTORG'
    int_box   OBJ       1
    int_box   sum       1
    int_box   range     1
    int_box   fl        -1
    MARKER    'MARKER'                 'INTEND'
    lower     OBJ       1
    lower     sum       1
    lower     eq        1
    upper     OBJ       -3
    upper     sum       1
    upper     link      -1
    fixed     OBJ       1
    fixed     sum       1
    MARKER    'MARKER'                 'INTORG'
    bin       OBJ       -4
    bin       sum       1
    bin       eq        1
    bin       cap       3
    gen       OBJ       -1
    gen       sum       1
    gen       range     -1
    gen       cap       2
    MARKER    'MARKER'                 'INTEND'
    neg_box   OBJ       2
    neg_box   sum       1
    neg_box   eq        -0.5
    MARKER    'MARKER'                 'INTORG'
    free_i    OBJ       1
    free_i    sum       1
    free_i    cap       1
    free_i    fl        1
    MARKER    'MARKER'                 'INTEND'
    Rgrange   range     1
RHS
    RHS1      OBJ       -2.5
    RHS1      sum       2
    RHS1      link      -6
    RHS1      range     7.5
    RHS1      eq        4.5
    RHS1      cap       13
    RHS1      fl        -2.5
BOUNDS
* Note: variable lower bounds are 0 unless specified otherwise
 FR BND1      free_c  
 LO BND1      int_box   -5
 UP BND1      int_box   5
 LO BND1      lower     2
 MI BND1      upper   
 UP BND1      upper     8
 FX BND1      fixed     3
 BV BND1      bin     
 UP BND1      gen       10
 LO BND1      neg_box   -3
 UP BND1      neg_box   -1
 FR BND1      free_i  
 UP BND1      Rgrange   11.5
ENDATA
