\ File written by HiGHS .lp file handler
min
 obj: +1 s +1.5 t +4 y 
st
 need: +1 s +1 y >= +1
 more: +1 t +1 y >= +0.5
 cap: +1 s +1 t <= +12
bounds
 2 <= s <= 10
 3 <= t <= 6
bin
gen
semi
 s
 t
end
