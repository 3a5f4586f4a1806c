// Appending columns and rows to the model (validated first, then applied in one pass).
#include "base/error.h"
#include "store/model.h"
#include "store/room.h"

#include <algorithm>
#include <cmath>

namespace krvn {

namespace {

// Lazily sized per-entity vectors grow only once they are in use.
template <class T>
void extend(std::vector<T> &v, int n, const T &value)
{
    // An empty vector means the data is not in use and stays empty; a filled one must keep one
    // entry per column or row.
    if (!v.empty())
        v.insert(v.end(), static_cast<size_t>(n), value);
}

bool known_row_type(char t)
{
    return t == 'N' || t == 'L' || t == 'G' || t == 'E' || t == 'R';
}

}  // namespace

// The first loop checks all the input before the second part changes the model, so a refused call
// adds no column. Null obj, lo and up give cost 0, lower bound 0 and an infinite upper bound.
void Model::add_cols(int n, int64_t nz, const double *obj, const int64_t *start, const int *rowind,
                     const double *coef, const double *lo, const double *up)
{
    const int nr = nrows();
    std::vector<int> rows;
    for (int j = 0; j < n; ++j) {
        if (obj)
            check_coefficient("objective coefficient", obj[j]);
        if (lo)
            check_number("lower bound", lo[j]);
        if (up)
            check_number("upper bound", up[j]);
        // Without coefficients, start, rowind and coef are never read.
        if (nz == 0)
            continue;
        // start holds one offset per column and nz closes the last: with start {0, 2} and nz 5,
        // column 0 has entries 0 to 1 and column 1 has 2 to 4.
        int64_t e = j + 1 < n ? start[j + 1] : nz;
        for (int64_t k = start[j]; k < e; ++k) {
            check_index("row", rowind[k], nr);
            check_coefficient("coefficient", coef[k]);
        }
        // Sorting a copy brings repeated rows together and leaves the caller's arrays alone. Zero
        // coefficients count here too, though they are not stored later.
        rows.assign(rowind + start[j], rowind + e);
        std::sort(rows.begin(), rows.end());
        for (size_t k = 1; k < rows.size(); ++k)
            if (rows[k] == rows[k - 1])
                fail(kInvalid, "row %d appears twice in new column %d", rows[k], j);
    }
    // Application.
    const int base = ncols();
    make_room(lb, static_cast<size_t>(n));
    make_room(ub, static_cast<size_t>(n));
    make_room(coltype, static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        lb.push_back(lo ? clamp_infinity(lo[j]) : 0.0);
        ub.push_back(up ? clamp_infinity(up[j]) : kInfinity);
    }
    coltype.insert(coltype.end(), static_cast<size_t>(n), 'C');
    limit.append(static_cast<size_t>(n), 0.0);
    for (size_t o = 0; o < objectives.size(); ++o) {
        std::vector<double> &c = objectives[o].coef;
        make_room(c, static_cast<size_t>(n));
        // The given costs belong to the first objective; the others get 0 so that each keeps one
        // coefficient per column.
        if (o == 0 && obj)
            c.insert(c.end(), obj, obj + n);
        else
            c.insert(c.end(), static_cast<size_t>(n), 0.0);
    }
    if (nz > 0) {
        // Column numbers only grow from base on, so each row receives its new entries in column
        // order.
        for (int j = 0; j < n; ++j) {
            int64_t e = j + 1 < n ? start[j + 1] : nz;
            for (int64_t k = start[j]; k < e; ++k)
                if (coef[k] != 0.0)
                    rowcoefs.push_back(rowind[k], base + j, coef[k]);
        }
        matrix_changed();
    }
    else if (n > 0) {
        // Empty columns add no coefficient but still change the number of columns.
        matrix_changed();
    }
    colnames.append(n);
    extend(colscale, n, 0);
    extend(nlp.det_row, n, -1);
    extend(nlp.initial_value, n, std::nan(""));
    extend(nlp.slp_cols, n, SlpColumn());
}

// Types, right-hand sides and ranges are checked here, the coefficients in append_rows(). A range
// counts only for an 'R' row: one given for an 'L' row is neither checked nor stored.
void Model::add_rows(int n, int64_t nz, const char *type, const double *rh, const double *rng,
                     const int64_t *start, const int *colind, const double *coef)
{
    const int nc = ncols();
    for (int i = 0; i < n; ++i) {
        if (!known_row_type(type[i]))
            fail(kInvalid, "row type '%c' (code %d) of new row %d is not one of N, L, G, E, R",
                 type[i] >= 32 && type[i] < 127 ? type[i] : '?', type[i], i);
        check_number("right-hand side", rh[i]);
        if (rng && type[i] == 'R') {
            check_number("range", rng[i]);
            if (rng[i] < 0)
                fail(kInvalid, "range %g of new row %d is negative", rng[i], i);
        }
        // The sides are checked with the same clamped values that are stored below.
        check_row_sides("new row", i, type[i], clamp_infinity(rh[i]),
                        rng && type[i] == 'R' ? clamp_infinity(rng[i]) : 0.0);
    }
    make_room(rowtype, static_cast<size_t>(n));
    make_room(rhs, static_cast<size_t>(n));
    // Sorted by column, zeros dropped; a repeated column refuses the whole call.
    rowcoefs.append_rows(n, nz, start, colind, coef, nc);
    // These vectors grow only after append_rows() has accepted the coefficients; the other order
    // would leave rows without matching coefficients after a refusal.
    for (int i = 0; i < n; ++i) {
        rowtype.push_back(type[i]);
        rhs.push_back(clamp_infinity(rh[i]));
        range.push_back(rng && type[i] == 'R' ? clamp_infinity(rng[i]) : 0.0);
    }
    rowflags.append(static_cast<size_t>(n), 0);
    ind_col.append(static_cast<size_t>(n), -1);
    ind_comp.append(static_cast<size_t>(n), 0);
    rownames.append(n);
    // Optional row data, extended only where it is already in use.
    extend(rowscale, n, 0);
    extend(nlp.row_status, n, 0);
    extend(nlp.row_weight, n, 0.0);
    if (n > 0)
        matrix_changed();
}

// Makes room ahead of a run of appended rows, without adding any; nnz is the number of
// coefficients expected in all of them.
void Model::reserve_rows(size_t n, size_t nnz)
{
    make_room(rowtype, n);
    make_room(rhs, n);
    rowcoefs.reserve(n, nnz);
}

// Sets are completed in a local list and moved into the model at the end, so a fault in the last
// set also keeps out the good ones before it.
void Model::add_sets(int nsets, int64_t ne, const char *settype, const int64_t *start,
                     const int *colind, const double *refval)
{
    Model &m = *this;
    std::vector<SosSet> built(static_cast<size_t>(nsets));
    for (int s = 0; s < nsets; ++s) {
        SosSet &set = built[s];
        set.type = settype[s];
        if (set.type != '1' && set.type != '2')
            fail(kInvalid, "set type '%c' (code %d) of new set %d is not '1' or '2'",
                 set.type >= 32 && set.type < 127 ? set.type : '?', set.type, s);
        // With no members at all the sets are added empty, and the member arrays are not read.
        if (ne == 0)
            continue;
        int64_t b = start[s], e = s + 1 < nsets ? start[s + 1] : ne;
        std::vector<int> order;
        for (int64_t k = b; k < e; ++k) {
            check_index("column", colind[k], m.ncols());
            check_reference_value("reference value", refval[k]);
            // Offsets within the set are sorted instead of the members, so that columns and
            // reference values stay paired.
            order.push_back(static_cast<int>(k - b));
        }
        std::vector<int> cols(colind + b, colind + e);
        std::sort(cols.begin(), cols.end());
        for (size_t k = 1; k < cols.size(); ++k)
            if (cols[k] == cols[k - 1])
                fail(kInvalid, "column %d appears twice in new set %d", cols[k], s);
        // Members are kept ordered by their reference values, which must be distinct.
        std::stable_sort(order.begin(), order.end(),
                         [&](int x, int y) { return refval[b + x] < refval[b + y]; });
        // Once sorted, equal reference values are neighbours, so comparing adjacent ones finds
        // every repeat.
        for (size_t k = 1; k < order.size(); ++k)
            if (refval[b + order[k]] == refval[b + order[k - 1]])
                fail(kInvalid, "reference value %g appears twice in new set %d",
                     refval[b + order[k]], s);
        // Columns {4, 7, 2} with references {3, 1, 2} are stored as columns {7, 2, 4} with
        // references {1, 2, 3}.
        for (int k : order) {
            set.cols.push_back(colind[b + k]);
            set.refs.push_back(refval[b + k]);
        }
    }
    for (SosSet &s : built)
        m.sets.push_back(std::move(s));
    // The name list grows by the same count, keeping one place per set.
    m.setnames.append(nsets);
}

}  // namespace krvn
