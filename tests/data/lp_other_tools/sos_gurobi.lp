\ Model sos
\ LP format - for model browsing. Use MPS format to capture full model detail.
Maximize
  x1 + 2 x2 + 3 x3 + 1.5 x4
Subject To
 tot: x1 + x2 + x3 + x4 <= 6
Bounds
\ Note: variable lower bounds are 0 unless specified otherwise
 x1 <= 4
 x2 <= 4
 x3 <= 4
 x4 <= 4
SOS
 s0:  S1 :: x1:1 x2:2 x3:3
 s1:  S2 :: x2:1 x3:2 x4:3
End
