\ Model qcp
\ LP format - for model browsing. Use MPS format to capture full model detail.
Maximize
  x + 2 y + z
Subject To
 lin: x + y + z <= 3
 disk: [ x ^2 + 0.5 x * y + y ^2 ] <= 4
 cone: x + [ - y ^2 ] >= -3
Bounds
\ Note: variable lower bounds are 0 unless specified otherwise
 x free
 y free
 z <= 1
Generals
 z
End
