NAME        
ROWS
 N  Obj     
 G  sum     
 G  link    
 L  range   
 E  eq      
 L  cap     
 G  fl      
COLUMNS
    free_c    Obj       2
    free_c    sum       1
    free_c    link      1
    free_c    range     1
    MARK0000  'MARKER'                 'INTORG'
    int_box   Obj       1
    int_box   sum       1
    int_box   range     1
    int_box   fl        -1
    MARK0001  'MARKER'                 'INTEND'
    lower     Obj       1
    lower     sum       1
    lower     eq        1
    upper     Obj       -3
    upper     sum       1
    upper     link      -1
    fixed     Obj       1
    fixed     sum       1
    MARK0002  'MARKER'                 'INTORG'
    bin       Obj       -4
    bin       sum       1
    bin       eq        1
    bin       cap       3
    gen       Obj       -1
    gen       sum       1
    gen       range     -1
    gen       cap       2
    MARK0003  'MARKER'                 'INTEND'
    neg_box   Obj       2
    neg_box   sum       1
    neg_box   eq        -0.5
    MARK0004  'MARKER'                 'INTORG'
    free_i    Obj       1
    free_i    sum       1
    free_i    cap       1
    free_i    fl        1
    MARK0005  'MARKER'                 'INTEND'
RHS
    RHS_V     Obj       -2.5
    RHS_V     sum       2
    RHS_V     link      -6
    RHS_V     range     7.5
    RHS_V     eq        4.5
    RHS_V     cap       13
    RHS_V     fl        -2.5
RANGES
    RANGE     range     11.5
BOUNDS
 FR BOUND     free_c  
 LI BOUND     int_box   -5
 UI BOUND     int_box   5
 LO BOUND     lower     2
 MI BOUND     upper   
 UP BOUND     upper     8
 FX BOUND     fixed     3
 BV BOUND     bin     
 UI BOUND     gen       10
 LO BOUND     neg_box   -3
 UP BOUND     neg_box   -1
 FR BOUND     free_i  
ENDATA
