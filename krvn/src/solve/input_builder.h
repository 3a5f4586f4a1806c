// Grows a copy of a SolveInput by columns, rows and coefficients (the problems the engine
// derives from its input: MIP rewritings, penalty problems). The input's columns and rows keep
// their indices; new ones are appended after them.
#pragma once

#include "solve/backend.h"

#include <algorithm>
#include <vector>

namespace krvn {

class InputBuilder {
public:
    // Copies `in` into `out` with column letters, limits and row ranges filled in; warm-start
    // data (basis, start point) is dropped. The matrix is rebuilt by finish().
    InputBuilder(const SolveInput &in, SolveInput &out) : out_(out)
    {
        out_ = in;
        out_.colstat.clear();
        out_.rowstat.clear();
        out_.start_cols.clear();
        out_.start_vals.clear();
        out_.source = nullptr;  // the problem built here is not the caller's any more
        if (out_.coltype.empty())
            out_.coltype.assign(in.ncols, 'C');
        if (out_.limit.empty())
            out_.limit.assign(in.ncols, 0.0);
        if (out_.range.empty())
            out_.range.assign(in.nrows, 0.0);
        for (int j = 0; j < in.ncols; ++j)
            for (int64_t p = in.colstart[j]; p < in.colstart[j + 1]; ++p)
                entries_.push_back({in.rowind[p], j, in.val[p]});
    }

    int add_col(double lb, double ub, char type, double obj = 0.0)
    {
        out_.obj.push_back(obj);
        out_.lb.push_back(lb);
        out_.ub.push_back(ub);
        out_.coltype.push_back(type);
        out_.limit.push_back(0.0);
        return out_.ncols++;
    }

    int add_row(char type, double rhs)
    {
        out_.rowtype.push_back(type);
        out_.rhs.push_back(rhs);
        out_.range.push_back(0.0);
        return out_.nrows++;
    }

    // Adds a coefficient (zeros are left out).
    void coef(int row, int col, double v)
    {
        if (v != 0.0)
            entries_.push_back({row, col, v});
    }

    SolveInput &model() { return out_; }

    // Compresses the coefficients by column into the model; may be called again after more
    // additions.
    void finish()
    {
        std::stable_sort(entries_.begin(), entries_.end(), [](const Entry &a, const Entry &b) {
            return a.col != b.col ? a.col < b.col : a.row < b.row;
        });
        out_.colstart.assign(out_.ncols + 1, 0);
        out_.rowind.clear();
        out_.val.clear();
        for (const Entry &e : entries_) {
            ++out_.colstart[e.col + 1];
            out_.rowind.push_back(e.row);
            out_.val.push_back(e.val);
        }
        for (int j = 0; j < out_.ncols; ++j)
            out_.colstart[j + 1] += out_.colstart[j];
    }

private:
    struct Entry {
        int row;
        int col;
        double val;
    };

    SolveInput &out_;
    std::vector<Entry> entries_;
};

}  // namespace krvn
