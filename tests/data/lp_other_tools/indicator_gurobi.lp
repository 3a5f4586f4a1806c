\ Model indicator
\ LP format - for model browsing. Use MPS format to capture full model detail.
Maximize
  x + 2 y - b - 30 c
Subject To
 one: b + c >= 1
 ind1: b = 1 -> x + y <= 3
 ind0: c = 0 -> x - y >= 2
Bounds
\ Note: variable lower bounds are 0 unless specified otherwise
 x <= 10
 y <= 10
Binaries
 b c
End
