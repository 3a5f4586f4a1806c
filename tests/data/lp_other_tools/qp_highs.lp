\ File written by HiGHS .lp file handler
min
 obj: -2 x -3 y +1 z + [ +2 x * x +2 x * y +4 y * y +1 z * z  ]/2  +1
st
 r1: +1 x +1 y +1 z <= +2
 r2: +1 x -1 z >= +0.5
bounds
 y free
 z <= 5
end
