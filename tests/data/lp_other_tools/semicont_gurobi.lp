\ Model semicont
\ LP format - for model browsing. Use MPS format to capture full model detail.
Minimize
  s + 1.5 t + 4 y
Subject To
 need: s + y >= 1
 more: t + y >= 0.5
 cap: s + t <= 12
Bounds
\ Note: variable lower bounds are 0 unless specified otherwise
 2 <= s <= 10
 3 <= t <= 6
Semi-continuous
 s t
End
