/*
 * Builds a two-way sparse matrix by copying the layout the input supplies, by row from a source or
 * by column otherwise, and deriving the other with a counting pass and a placing pass. Row limits
 * are filled next, because the lock counts at the end read them together with the column layout.
 * All the work happens in the constructor, and the result holds copies, not pointers into the
 * input.
 */
#include "solve/mip/model_view.h"

#include "solve/backend_model.h"

namespace krvn {
namespace mip {

ModelView::ModelView(const SolveInput &in) : ncols(in.ncols), nrows(in.nrows)
{
    cstart.assign(ncols + 1, 0);
    if (in.colstart.empty() && in.source) {
        std::vector<int> start, own_cols;
        std::vector<double> own_vals;
        const int *cols = nullptr;
        const double *vals = nullptr;
        in.source->rows(start, cols, vals, own_cols, own_vals);
        rstart = start;
        rcol.assign(cols, cols + start.back());
        rval.assign(vals, vals + start.back());
        for (int c : rcol)
            ++cstart[c + 1];
        // Counts sit one place up, so a running sum turns them into starts: columns with 2 and 1
        // entries give 0, 2, 1 and then 0, 2, 3.
        for (int j = 0; j < ncols; ++j)
            cstart[j + 1] += cstart[j];
        crow.resize(rcol.size());
        cval.resize(rcol.size());
        // The write positions are a copy because cstart must keep the starts. Rows are walked in
        // ascending order, so each column's rows come out ascending.
        std::vector<int> next(cstart.begin(), cstart.end() - 1);
        for (int i = 0; i < nrows; ++i)
            for (int p = rstart[i]; p < rstart[i + 1]; ++p) {
                const int q = next[rcol[p]]++;
                crow[q] = i;
                cval[q] = rval[p];
            }
    }
    else {
        // Zeros are dropped, so the starts are counted anew instead of copied from colstart.
        for (int j = 0; j < ncols; ++j)
            for (int64_t p = in.colstart[j]; p < in.colstart[j + 1]; ++p)
                if (in.val[p] != 0.0) {
                    crow.push_back(in.rowind[p]);
                    cval.push_back(in.val[p]);
                    ++cstart[j + 1];
                }
        for (int j = 0; j < ncols; ++j)
            cstart[j + 1] += cstart[j];
        rstart.assign(nrows + 1, 0);
        for (int r : crow)
            ++rstart[r + 1];
        for (int i = 0; i < nrows; ++i)
            rstart[i + 1] += rstart[i];
        rcol.resize(crow.size());
        rval.resize(crow.size());
        std::vector<int> next(rstart.begin(), rstart.end() - 1);
        for (int j = 0; j < ncols; ++j)
            for (int p = cstart[j]; p < cstart[j + 1]; ++p) {
                const int q = next[crow[p]]++;
                rcol[q] = j;
                rval[q] = cval[p];
            }
    }
    rlo.resize(nrows);
    rup.resize(nrows);
    for (int i = 0; i < nrows; ++i)
        row_limits(in, i, rlo[i], rup[i]);
    integral.resize(ncols);
    for (int j = 0; j < ncols; ++j) {
        const char t = in.coltype.empty() ? 'C' : in.coltype[j];
        integral[j] = t == 'B' || t == 'I';
    }
    down_locks.assign(ncols, 0);
    up_locks.assign(ncols, 0);
    for (int j = 0; j < ncols; ++j)
        for (int p = cstart[j]; p < cstart[j + 1]; ++p) {
            const int i = crow[p];
            const bool lo = rlo[i] > -1e20, up = rup[i] < 1e20;
            // a > 0: increasing x raises the activity (breaks the upper limit).
            if (cval[p] > 0) {
                up_locks[j] += up;
                down_locks[j] += lo;
            }
            else {
                // A negative coefficient swaps the sides: 2x - 3y <= 6 gives x an up lock and y a
                // down lock. A row with both limits locks both ways.
                up_locks[j] += lo;
                down_locks[j] += up;
            }
        }
}

}  // namespace mip
}  // namespace krvn
