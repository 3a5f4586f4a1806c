* SCIP STATISTICS
*   Problem name     : model
*   Variables        : 6 (2 binary, 0 integer, 0 implicit integer, 4 continuous)
*   Constraints      : 5
NAME          model
OBJSENSE
  MAX
ROWS
 N  Obj 
 G  one 
 L  indlin_ind1 
 L  indlin_ind0 
COLUMNS
    INTSTART       'MARKER'                                 'INTORG'                                
    b              Obj                                  -1  one                                   1 
    c              one                                   1  Obj                                 -30 
    INTEND         'MARKER'                                 'INTEND'                                
    x              indlin_ind1                           1  Obj                                   1 
    x              indlin_ind0                          -1 
    y              Obj                                   2  indlin_ind1                           1 
    y              indlin_ind0                           1 
RHS
    RHS            one                                   1  indlin_ind1                           3 
    RHS            indlin_ind0                          -2 
BOUNDS
 BV Bound          b                                       
 BV Bound          c                                       
 UP Bound          x                                    10 
 UP Bound          y                                    10 
INDICATORS
 IF indlin_ind1    b                                     1 
 IF indlin_ind0    c                                     0 
ENDATA