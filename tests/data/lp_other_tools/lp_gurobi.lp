\ Model lp
\ LP format - for model browsing. Use MPS format to capture full model detail.
Maximize
  3 x + 2 y - z
Subject To
 c1: x + y <= 4
 c2: x + 3 y + z <= 6
 c3: - y + z + Rgc3 = 5
 c4: x + z >= 1
Bounds
\ Note: variable lower bounds are 0 unless specified otherwise
 x <= 3
 z free
 Rgc3 <= 7
End
