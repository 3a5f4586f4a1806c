\ SCIP STATISTICS
\   Problem name     : model
\   Variables        : 4 (0 binary, 0 integer, 0 implicit integer, 4 continuous)
\   Constraints      : 3
Maximize
 Obj: +1 x1 +2 x2 +3 x3 +1.5 x4
Subject to
 tot: +1 x1 +1 x2 +1 x3 +1 x4 <= +6
Bounds
 0 <= x1 <= 4
 0 <= x2 <= 4
 0 <= x3 <= 4
 0 <= x4 <= 4
SOS
 s1: S1:: x1:1 x2:2 x3:3
 s2: S2:: x2:1 x3:2 x4:3
End
