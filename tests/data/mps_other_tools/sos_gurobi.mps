NAME sos
OBJSENSE MAX
ROWS
 N  OBJ
 L  tot     
COLUMNS
    x1        OBJ       1
    x1        tot       1
    x2        OBJ       2
    x2        tot       1
    x3        OBJ       3
    x3        tot       1
    x4        OBJ       1.5
    x4        tot       1
RHS
    RHS1      tot       6
BOUNDS
* Note: variable lower bounds are 0 unless specified otherwise
 UP BND1      x1        4
 UP BND1      x2        4
 UP BND1      x3        4
 UP BND1      x4        4
SOS
 S1 s0
    x1           1
    x2           2
    x3           3
 S2 s1
    x2           1
    x3           2
    x4           3
ENDATA
