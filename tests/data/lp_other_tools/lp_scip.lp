\ SCIP STATISTICS
\   Problem name     : model
\   Variables        : 3 (0 binary, 0 integer, 0 implicit integer, 3 continuous)
\   Constraints      : 4
Maximize
 Obj: +3 x +2 y -1 z
Subject to
 c1: +1 x +1 y <= +4
 c2: +1 x +3 y +1 z <= +6
 c3_lhs: +1 z -1 y >= -2
 c3_rhs: +1 z -1 y <= +5
 c4: +1 x +1 z >= +1
Bounds
 0 <= x <= 3
 z free
End
