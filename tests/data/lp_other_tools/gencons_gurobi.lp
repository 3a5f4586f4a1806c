\ Model gencons
\ LP format - for model browsing. Use MPS format to capture full model detail.
Minimize
  x + r1 - r2 + r3 + 0 b1 + 0 b2 + b3 + b4 + p
Subject To
 c: x + y >= 1
Bounds
\ Note: variable lower bounds are 0 unless specified otherwise
 -5 <= x <= 5
 -5 <= y <= 5
 r1 >= -10
 r2 >= -10
 p >= -100
Binaries
 b1 b2 b3 b4
General Constraints
 gmax: r1 = MAX ( x , y , 3 )
 gmin: r2 = MIN ( x , y )
 gabs: r3 = ABS ( x )
 gand: b3 = AND ( b1 , b2 )
 gor: b4 = OR ( b1 , b2 )
 gpwl: p = PWL ( x ) : (-5, 10) (0, 0) (5, 20)
End
