\ File written by HiGHS .lp file handler
min
 obj: +2 free_c +1 int_box +1 lower -3 upper +1 fixed -4 bin -1 gen +2 neg_box +1 free_i  +2.5
st
 sum: +1 free_c +1 int_box +1 lower +1 upper +1 fixed +1 bin +1 gen +1 neg_box +1 free_i >= +2
 link: +1 free_c -1 upper >= -6
 rangelo: +1 free_c +1 int_box -1 gen >= -4
 rangeup: +1 free_c +1 int_box -1 gen <= +7.5
 eq: +1 lower +1 bin -0.5 neg_box = +4.5
 cap: +3 bin +2 gen +1 free_i <= +13
 fl: -1 int_box +1 free_i >= -2.5
bounds
 free_c free
 -5 <= int_box <= 5
 2 <= lower
 -inf <= upper <= 8
 fixed = 3
 bin <= 1
 gen <= 10
 -3 <= neg_box <= -1
 free_i free
bin
 bin
gen
 int_box
 gen
 free_i
semi
end
