\ File written by HiGHS .lp file handler
max
 obj: +3 x +2 y -1 z 
st
 c1: +1 x +1 y <= +4
 c2: +1 x +3 y +1 z <= +6
 c3lo: -1 y +1 z >= -2
 c3up: -1 y +1 z <= +5
 c4: +1 x +1 z >= +1
bounds
 x <= 3
 z free
end
