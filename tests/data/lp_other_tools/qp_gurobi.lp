\ Model qp
\ LP format - for model browsing. Use MPS format to capture full model detail.
Minimize
  - 2 x - 3 y + z + Constant + [ 2 x ^2 + 2 x * y + 4 y ^2 + z ^2 ] / 2 
Subject To
 r1: x + y + z <= 2
 r2: x - z >= 0.5
Bounds
\ Note: variable lower bounds are 0 unless specified otherwise
 y free
 z <= 5
 Constant = 1
End
