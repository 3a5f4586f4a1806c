\ SCIP STATISTICS
\   Problem name     : model
\   Variables        : 4 (0 binary, 0 integer, 0 implicit integer, 4 continuous)
\   Constraints      : 3
Minimize
 Obj: -2 x -3 y +1 z +1 qobj +1
Subject to
 r1: +1 x +1 y +1 z <= +2
 r2: +1 x -1 z >= +0.5
 qobj_def: +1 qobj + [ -1 x * x -1 x * y -2 y * y -0.5 z * z ] >= +0
Bounds
 y free
 0 <= z <= 5
 qobj free
End
