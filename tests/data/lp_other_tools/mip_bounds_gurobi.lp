\ Model mip_bounds
\ LP format - for model browsing. Use MPS format to capture full model detail.
Minimize
  2 free_c + int_box + lower - 3 upper + fixed - 4 bin - gen + 2 neg_box
   + free_i + 2.5 Constant
Subject To
 sum: free_c + int_box + lower + upper + fixed + bin + gen + neg_box
   + free_i >= 2
 link: free_c - upper >= -6
 range: free_c + int_box - gen + Rgrange = 7.5
 eq: lower + bin - 0.5 neg_box = 4.5
 cap: 3 bin + 2 gen + free_i <= 13
 fl: - int_box + free_i >= -2.5
Bounds
\ Note: variable lower bounds are 0 unless specified otherwise
 free_c free
 -5 <= int_box <= 5
 lower >= 2
 -infinity <= upper <= 8
 fixed = 3
 gen <= 10
 -3 <= neg_box <= -1
 free_i free
 Rgrange <= 11.5
 Constant = 1
Binaries
 bin
Generals
 int_box gen free_i
End
