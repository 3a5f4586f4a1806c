// C API of secure rows and columns: the rows and columns presolve must keep. The identity
// presolve keeps every row and column, so the lists are stored for the save file and renumbered
// when rows or columns are deleted.
#include "core/frame.h"
#include "core/problem.h"
#include "krvn.h"
#include "store/args.h"

#include <algorithm>
#include <vector>

using namespace krvn;

namespace {

// The validated indices of one list, sorted without repeats. A count of -1 with a NULL array
// means none.
std::vector<int> secure_list(const char *what, const char *name, int n, const int *ind,
                             int64_t size, int count)
{
    if (n == -1 && !ind)
        n = 0;
    check_count(what, n);
    input(name, ind, size, n);
    std::vector<int> out(ind, ind + n);
    for (int k : out)
        check_index(what, k, count);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

int loadsecurevecs(const char *fn, KRVNprob prob, int nrows, int ncols, const int *rowind,
                   int64_t nrowind, const int *colind, int64_t ncolind)
{
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        Model &m = p.model;
        std::vector<int> rows = secure_list("row", "rowind", nrows, rowind, nrowind, m.nrows());
        std::vector<int> cols = secure_list("column", "colind", ncols, colind, ncolind, m.ncols());
        m.secure_rows.swap(rows);
        m.secure_cols.swap(cols);
    });
}

}  // namespace

extern "C" {

int KRVNloadsecurevecs(KRVNprob prob, int nrows, int ncols, const int *rowind, const int *colind)
{
    return loadsecurevecs("KRVNloadsecurevecs", prob, nrows, ncols, rowind, sized(rowind, nrows),
                          colind, sized(colind, ncols));
}

int KRVNloadsecurevecs_witharraysizes(KRVNprob prob, int nrows, int ncols, const int *rowind,
                                      int64_t nrowind, const int *colind, int64_t ncolind)
{
    return loadsecurevecs("KRVNloadsecurevecs_witharraysizes", prob, nrows, ncols, rowind, nrowind,
                          colind, ncolind);
}

}  // extern "C"
