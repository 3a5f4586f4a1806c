\ SCIP STATISTICS
\   Problem name     : model
\   Variables        : 9 (1 binary, 3 integer, 0 implicit integer, 5 continuous)
\   Constraints      : 6
Minimize
 Obj: -4 bin +1 int_box -1 gen +1 free_i +1 fixed +2 free_c +1 lower +2 neg_box -3 upper +2.5
Subject to
 sum: +1 free_c +1 int_box +1 lower +1 upper +1 fixed +1 bin +1 gen +1 neg_box +1 free_i >= +2
 link: +1 free_c -1 upper >= -6
 range_lhs: +1 free_c +1 int_box -1 gen >= -4
 range_rhs: +1 free_c +1 int_box -1 gen <= +7.5
 eq: +1 lower +1 bin -0.5 neg_box = +4.5
 cap: +2 gen +3 bin +1 free_i <= +13
 fl: +1 free_i -1 int_box >= -2.5
Bounds
 0 <= bin <= 1
 -5 <= int_box <= 5
 0 <= gen <= 10
 free_i free
 3 <= fixed <= 3
 free_c free
 2 <= lower
 -3 <= neg_box <= -1
 -inf <= upper <= 8
Binaries
 bin
Generals
 int_box gen free_i
End
