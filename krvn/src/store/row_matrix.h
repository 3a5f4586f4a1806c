// The row-wise stores of the model: the linear matrix in one arena (no heap object per row) and
// the quadratic parts of the rows that have one.
#pragma once

#include "store/default_vector.h"
#include "store/pod_array.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace krvn {

// One coefficient of a sparse row or column.
struct Entry {
    int index;
    double value;
};

struct Renumbering;
class QMatrix;

// The linear matrix by row. Row r holds its entries at start[r] .. start[r]+len[r]-1 of the
// arena arrays (column, value), columns ascending, no zero values. Rows appended together are
// packed one after another, so a model built row by row is one compressed-row matrix. A row
// that outgrows its slot (a coefficient inserted, a column appended) moves to the end of the
// arena with room to spare; once more than half of the arena is abandoned it is packed again.
class RowMatrix {
public:
    // A read-only view of one row; iterating yields Entry values.
    class Row {
    public:
        class iterator {
        public:
            iterator(const int *c, const double *v) : c_(c), v_(v) {}
            Entry operator*() const { return Entry{*c_, *v_}; }
            iterator &operator++()
            {
                ++c_;
                ++v_;
                return *this;
            }
            bool operator!=(const iterator &o) const { return c_ != o.c_; }
            bool operator==(const iterator &o) const { return c_ == o.c_; }

        private:
            const int *c_;
            const double *v_;
        };
        Row(const int *c, const double *v, int n) : c_(c), v_(v), n_(n) {}
        iterator begin() const { return iterator(c_, v_); }
        iterator end() const { return iterator(c_ + n_, v_ + n_); }
        size_t size() const { return static_cast<size_t>(n_); }
        bool empty() const { return n_ == 0; }
        Entry operator[](size_t k) const { return Entry{c_[k], v_[k]}; }
        const int *columns() const { return c_; }
        const double *values() const { return v_; }

    private:
        const int *c_;
        const double *v_;
        int n_;
    };

    int size() const { return lent_ ? lent_rows_ : static_cast<int>(start_.size()); }
    int64_t nnz() const { return nnz_; }
    Row operator[](int r) const
    {
        const int64_t s = start_[static_cast<size_t>(r)];
        return Row(col_.data() + s, val_.data() + s, len_[static_cast<size_t>(r)]);
    }

    // Appends `nrows` rows given as (start, column, value) like KRVNaddrows: row k spans
    // start[k] .. start[k+1]-1, the last one ending at nz. Columns must lie in [0, ncols);
    // each row is sorted, a repeated column is refused (krvn::fail, nothing appended) and zero
    // values are dropped.
    void append_rows(int nrows, int64_t nz, const int64_t *start, const int *col, const double *val,
                     int ncols);
    // Room for `nrows` more rows holding `nz` entries (nothing while the entries are lent).
    void reserve(size_t nrows, size_t nz);
    double get(int r, int c) const;
    void set(int r, int c, double v);  // v == 0 removes the entry
    // Appends entry (c, v) to row r; c is larger than every column of the row, v is not 0.
    void push_back(int r, int c, double v);
    // Keeps the rows that `keep` does not remove, renumbered (a deletion of rows).
    void keep_rows(const Renumbering &keep);
    // Drops entries on deleted columns and renumbers the others.
    void renumber_columns(const Renumbering &r);
    void clear() { *this = RowMatrix(); }

    // The rows as one compressed-row matrix (start: size()+1 offsets into `cols` and `vals`),
    // read in place when they lie one after another in the arena (a model built by appending
    // rows), else copied into `own_cols`/`own_vals`. The pointers stay valid while the matrix
    // and those two vectors are unchanged. The entries must number fewer than INT_MAX.
    void compressed(std::vector<int> &start, const int *&cols, const double *&vals,
                    std::vector<int> &own_cols, std::vector<double> &own_vals) const;

    // Lending the entries to a holder of an exact copy of compressed() (the backend, while it
    // runs): lend() frees the arena and the rows' places in it, keeping the counts of rows and
    // entries and a fingerprint of the rows, when every value is larger in magnitude than
    // `exact_above` (the holder drops smaller ones), and otherwise keeps it and returns false.
    // While lent, no row may be read or changed. take_back() lays the rows out again, packed, from
    // `fill`, which writes the compressed rows (start: size()+1 offsets, then columns and values);
    // rows that are not the ones lent are refused (krvn::fail, kInternal) and leave the matrix
    // lent.
    using RowsFill = std::function<void(int *start, int *cols, double *vals)>;
    bool lend(double exact_above);
    bool lent() const { return lent_; }
    void take_back(const RowsFill &fill);

private:
    // Gives row r room for `need` entries at the end of the arena (its entries move along).
    void relocate(int r, int need);
    void pack();

    int cap(size_t r) const { return len_[r] + room_[r]; }

    std::vector<int64_t> start_;
    std::vector<int> len_;
    // Free slots after the entries of each row (its slot holds len_ + room_ entries): none for
    // every row appended and not edited since, so that those rows cost nothing here.
    DefaultVector<int> room_{0};
    // Grown by moving their block, never by copying it (pod_array.h).
    PodArray<int> col_;
    PodArray<double> val_;
    int64_t nnz_ = 0;
    int64_t abandoned_ = 0;  // arena slots no row uses any more
    bool lent_ = false;
    int lent_rows_ = 0;
    uint64_t fingerprint_ = 0;  // of the rows lent: their lengths, columns and values
};

// Symmetric matrix held as its upper triangle, sorted by (i, j), without zeros. The meaning of a
// value (Q_ij of the objective, A_ij of a row) is the caller's convention; the storage only keeps
// entry (i, j) == entry (j, i).
struct QTerm {
    int i, j;  // i <= j
    double value;
};

class QMatrix {
public:
    bool empty() const { return terms_.empty(); }
    size_t size() const { return terms_.size(); }
    const std::vector<QTerm> &terms() const { return terms_; }
    double get(int i, int j) const;
    void set(int i, int j, double v);  // v == 0 removes the entry
    // Applies a batch in order: accumulate (entry += v) or assign (last one wins).
    void add_batch(size_t n, const int *c1, const int *c2, const double *v);
    void set_batch(size_t n, const int *c1, const int *c2, const double *v);
    void clear() { terms_.clear(); }
    // Drops entries on deleted columns and renumbers the rest (order is preserved).
    void renumber_columns(const Renumbering &r);
    bool uses_column(int c) const;
    // Full symmetric matrix restricted to columns first..last, compressed by column with rows
    // ascending: start has last-first+2 entries.
    void full_columns(int first, int last, std::vector<int64_t> &start, std::vector<int> &index,
                      std::vector<double> &value) const;

private:
    void merge(std::vector<QTerm> &batch, bool accumulate);
    std::vector<QTerm> terms_;
};

// The quadratic parts of the rows (value a: a x_i^2 or 2a x_i x_j), kept only for the rows that
// have one: a linear model carries nothing per row here.
class RowQuadratics {
public:
    // The part of row r (an empty matrix when it has none).
    const QMatrix &operator[](int r) const;
    // The part of row r for changing it (made on first use).
    QMatrix &operator[](int r) { return parts_[r]; }
    int count() const;  // rows with a non-empty part
    // Row -> part, ascending rows; parts may be empty.
    const std::map<int, QMatrix> &parts() const { return parts_; }
    void keep_rows(const Renumbering &keep);
    void renumber_columns(const Renumbering &r);
    void clear() { parts_.clear(); }

private:
    std::map<int, QMatrix> parts_;
};

}  // namespace krvn
