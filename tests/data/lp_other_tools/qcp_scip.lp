\ SCIP STATISTICS
\   Problem name     : model
\   Variables        : 3 (1 binary, 0 integer, 0 implicit integer, 2 continuous)
\   Constraints      : 3
Maximize
 Obj: +1 z +2 y +1 x
Subject to
 lin: +1 x +1 y +1 z <= +3
 disk: + [ +1 x * x +1 y * y +0.5 x * y ] <= +4
 cone: +1 x + [ -1 y * y ] >= -3
Bounds
 0 <= z <= 1
 y free
 x free
Binaries
 z
End
