\ SCIP STATISTICS
\   Problem name     : model
\   Variables        : 6 (2 binary, 0 integer, 0 implicit integer, 4 continuous)
\   Constraints      : 5
Maximize
 Obj: -1 b -30 c +1 x +2 y
Subject to
 one: +1 b +1 c >= +1
 ind1: b = 1 ->  +1 x +1 y <= +3
 ind0: c = 0 ->  -1 x +1 y <= -2
Bounds
 0 <= b <= 1
 0 <= c <= 1
 0 <= x <= 10
 0 <= y <= 10
Binaries
 b c
End
