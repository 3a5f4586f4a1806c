// The linear matrix by row in one arena, and the quadratic parts of rows.
#include "store/row_matrix.h"

#include "base/error.h"
#include "store/model.h"
#include "store/room.h"

#include <algorithm>

namespace krvn {

// ---- RowMatrix -----------------------------------------------------------------------------

void RowMatrix::append_rows(int nrows, int64_t nz, const int64_t *start, const int *col,
                            const double *val, int ncols)
{
    // The sizes before the batch are the rollback point: rows are checked and stored one at a
    // time, so a bad entry in a later row is met when earlier rows already lie in the arena.
    const size_t old_rows = start_.size(), old_arena = col_.size();
    const int64_t old_nnz = nnz_;
    std::vector<Entry> unsorted;
    try {
        if (nrows > 0) {
            make_room(start_, static_cast<size_t>(nrows));
            make_room(len_, static_cast<size_t>(nrows));
        }
        // nz is an upper bound, since explicit zeros are dropped below and take no slot.
        if (nz > 0) {
            make_room(col_, static_cast<size_t>(nz));
            make_room(val_, static_cast<size_t>(nz));
        }
        for (int i = 0; i < nrows; ++i) {
            // With nz == 0 every new row is empty and `start` is not read. Otherwise the last row
            // ends at nz: for nrows = 2, nz = 5 and start = {0, 2}, the rows span 0..1 and 2..4.
            const int64_t b = nz > 0 ? start[i] : 0;
            const int64_t e = nz > 0 ? (i + 1 < nrows ? start[i + 1] : nz) : 0;
            const int64_t s = static_cast<int64_t>(col_.size());
            bool sorted = true, zeros = false;
            for (int64_t k = b; k < e; ++k) {
                check_index("column", col[k], ncols);
                check_coefficient("coefficient", val[k]);
                // The comparison is strict, so a repeated column also counts as unsorted and
                // reaches the branch below that detects repeats. The two faster branches therefore
                // need no duplicate test of their own.
                sorted = sorted && (k == b || col[k - 1] < col[k]);
                zeros = zeros || val[k] == 0.0;
            }
            if (sorted && !zeros) {
                col_.append(col + b, col + e);
                val_.append(val + b, val + e);
            }
            else if (sorted) {
                for (int64_t k = b; k < e; ++k) {
                    if (val[k] == 0.0)
                        continue;
                    col_.push_back(col[k]);
                    val_.push_back(val[k]);
                }
            }
            else {
                unsorted.clear();
                for (int64_t k = b; k < e; ++k)
                    unsorted.push_back(Entry{col[k], val[k]});
                std::sort(unsorted.begin(), unsorted.end(),
                          [](const Entry &x, const Entry &y) { return x.index < y.index; });
                // Sorting has made equal columns neighbours. The test comes before zeros are
                // dropped, so a column given twice is refused even when one of its values is 0.
                for (size_t k = 1; k < unsorted.size(); ++k)
                    if (unsorted[k - 1].index == unsorted[k].index)
                        fail(kInvalid, "column %d appears twice in new row %d", unsorted[k].index,
                             i);
                for (const Entry &x : unsorted)
                    if (x.value != 0.0) {
                        col_.push_back(x.index);
                        val_.push_back(x.value);
                    }
            }
            // The length is measured from what was stored, not from e - b, because zeros may have
            // been skipped.
            const int n = static_cast<int>(static_cast<int64_t>(col_.size()) - s);
            start_.push_back(s);
            len_.push_back(n);
            nnz_ += n;
        }
        room_.append(static_cast<size_t>(nrows), 0);
    }
    catch (...) {
        // Every array is cut back to the same old row or arena count, so that they stay aligned
        // row by row. Capacity gained meanwhile is kept.
        start_.resize(old_rows);
        len_.resize(old_rows);
        room_.resize(old_rows);
        col_.resize(old_arena);
        val_.resize(old_arena);
        nnz_ = old_nnz;
        throw;
    }
}

void RowMatrix::reserve(size_t nrows, size_t nz)
{
    if (lent_)
        return;
    make_room(start_, nrows);
    make_room(len_, nrows);
    make_room(col_, nz);
    make_room(val_, nz);
}

double RowMatrix::get(int r, int c) const
{
    // The binary search relies on the row's columns being ascending; an entry that is not stored
    // reads as 0.
    const Row row = (*this)[r];
    const int *p = std::lower_bound(row.columns(), row.columns() + row.size(), c);
    return (p != row.columns() + row.size() && *p == c) ? row.values()[p - row.columns()] : 0.0;
}

void RowMatrix::set(int r, int c, double v)
{
    const size_t ri = static_cast<size_t>(r);
    // This pointer serves only the search: relocate() below may move the block, after which only
    // offsets can be used.
    int *first = col_.data() + start_[ri];
    const int n = len_[ri];
    const int k = static_cast<int>(std::lower_bound(first, first + n, c) - first);
    const bool found = k < n && first[k] == c;
    if (found) {
        const int64_t p = start_[ri] + k;
        if (v != 0.0) {
            val_[static_cast<size_t>(p)] = v;
            return;
        }
        // The tail closes the gap and the freed slot becomes room of this row. Removing column 5
        // from columns 2, 5, 9 leaves 2, 9 with one more free slot; the arena keeps its size and
        // abandoned_ does not change.
        std::copy(col_.begin() + p + 1, col_.begin() + start_[ri] + n, col_.begin() + p);
        std::copy(val_.begin() + p + 1, val_.begin() + start_[ri] + n, val_.begin() + p);
        room_.set(ri, room_[ri] + 1);
        --len_[ri];
        --nnz_;
        return;
    }
    if (v == 0.0)
        return;
    if (room_[ri] == 0)
        relocate(r, n + 1);
    // The row's start is read again because relocate() can change it. The position k within the
    // row still holds, since moving a row keeps the order of its entries.
    const int64_t s = start_[ri], p = s + k;
    // Source and target overlap, so the tail is moved from its last entry down. Inserting column 7
    // into 2, 5, 9 gives k = 2: the 9 shifts one slot right and 7 takes its place.
    std::copy_backward(col_.begin() + p, col_.begin() + s + n, col_.begin() + s + n + 1);
    std::copy_backward(val_.begin() + p, val_.begin() + s + n, val_.begin() + s + n + 1);
    col_[static_cast<size_t>(p)] = c;
    val_[static_cast<size_t>(p)] = v;
    room_.set(ri, room_[ri] - 1);
    ++len_[ri];
    ++nnz_;
}

void RowMatrix::push_back(int r, int c, double v)
{
    const size_t ri = static_cast<size_t>(r);
    if (room_[ri] == 0)
        relocate(r, len_[ri] + 1);
    const int64_t p = start_[ri] + len_[ri];
    col_[static_cast<size_t>(p)] = c;
    val_[static_cast<size_t>(p)] = v;
    room_.set(ri, room_[ri] - 1);
    ++len_[ri];
    ++nnz_;
}

void RowMatrix::relocate(int r, int need)
{
    const size_t ri = static_cast<size_t>(r);
    // A row at the very end of the arena just grows in place.
    const int64_t s = start_[ri];
    const int old_cap = cap(ri);
    if (s + old_cap == static_cast<int64_t>(col_.size())) {
        // Doubling keeps repeated insertions into the last row cheap. A full slot of 4 with need =
        // 5 grows to 8, and no arena slot is abandoned.
        const int grown = std::max(need, 2 * old_cap);
        col_.resize(static_cast<size_t>(s + grown));
        val_.resize(static_cast<size_t>(s + grown));
        room_.set(ri, grown - len_[ri]);
        return;
    }
    // At least 4 slots, else twice the entries held: a row of 1 entry gets 4 slots, a row of 3
    // gets 6.
    const int slot = std::max({need, 2 * len_[ri], 4});
    const int64_t to = static_cast<int64_t>(col_.size());
    col_.resize(static_cast<size_t>(to + slot));
    val_.resize(static_cast<size_t>(to + slot));
    // The offset s survives the resize although the block may have moved. The target begins at the
    // old arena end, so the ranges cannot overlap.
    std::copy(col_.begin() + s, col_.begin() + s + len_[ri], col_.begin() + to);
    std::copy(val_.begin() + s, val_.begin() + s + len_[ri], val_.begin() + to);
    // The whole old slot is lost, its free places included.
    abandoned_ += old_cap;
    start_[ri] = to;
    room_.set(ri, slot - len_[ri]);
    if (abandoned_ > static_cast<int64_t>(col_.size()) / 2)
        pack();
}

void RowMatrix::pack()
{
    PodArray<int> col;
    PodArray<double> val;
    // Both reservations come before any member changes, so a failed allocation leaves the matrix
    // as it was. nnz_ must already equal the sum of the row lengths.
    col.reserve(static_cast<size_t>(nnz_));
    val.reserve(static_cast<size_t>(nnz_));
    for (size_t r = 0; r < start_.size(); ++r) {
        // The old start must be saved before it is overwritten, as the copy still reads from the
        // old arena.
        const int64_t s = start_[r];
        start_[r] = static_cast<int64_t>(col.size());
        col.append(col_.begin() + s, col_.begin() + s + len_[r]);
        val.append(val_.begin() + s, val_.begin() + s + len_[r]);
    }
    room_.reset();
    col_.swap(col);
    val_.swap(val);
    abandoned_ = 0;
}

void RowMatrix::compressed(std::vector<int> &start, const int *&cols, const double *&vals,
                           std::vector<int> &own_cols, std::vector<double> &own_vals) const
{
    const size_t n = start_.size();
    start.assign(n + 1, 0);
    // In place when every non-empty row begins where the one before it ended.
    int64_t base = -1, next = 0;
    bool in_place = true;
    for (size_t r = 0; r < n && in_place; ++r) {
        // An empty row may point anywhere without breaking the run. Starts 4, 20, 6 with lengths
        // 2, 0, 3 are still in place: base is 4 and the offsets become 0, 2, 2, 5.
        if (len_[r] == 0)
            continue;
        if (base < 0)
            base = next = start_[r];
        in_place = start_[r] == next;
        next += len_[r];
    }
    for (size_t r = 0; r < n; ++r)
        start[r + 1] = start[r] + len_[r];
    if (in_place) {
        own_cols.clear();
        own_vals.clear();
        // base is still -1 when no row has an entry, hence the clamp to 0. The offsets in `start`
        // count from base, not from the arena's beginning.
        cols = col_.data() + std::max<int64_t>(base, 0);
        vals = val_.data() + std::max<int64_t>(base, 0);
        return;
    }
    own_cols.resize(static_cast<size_t>(nnz_));
    own_vals.resize(static_cast<size_t>(nnz_));
    for (size_t r = 0; r < n; ++r) {
        std::copy_n(col_.begin() + start_[r], len_[r], own_cols.begin() + start[r]);
        std::copy_n(val_.begin() + start_[r], len_[r], own_vals.begin() + start[r]);
    }
    cols = own_cols.data();
    vals = own_vals.data();
}

void RowMatrix::keep_rows(const Renumbering &keep)
{
    // The three arrays are compacted alike, so that one index still describes one row in all of
    // them.
    keep.compact(start_);
    keep.compact(len_);
    keep.compact(room_);
    // Recounted before pack(), which sizes the new arena by nnz_. Packing is unconditional because
    // the slots of deleted rows are not counted in abandoned_.
    nnz_ = 0;
    for (int n : len_)
        nnz_ += n;
    pack();
}

void RowMatrix::renumber_columns(const Renumbering &r)
{
    for (size_t i = 0; i < start_.size(); ++i) {
        const int64_t s = start_[i];
        // w is the write position and never passes k, so the row can be filtered in place. Columns
        // stay ascending only if the renumbering preserves their order.
        int w = 0;
        for (int k = 0; k < len_[i]; ++k) {
            const size_t p = static_cast<size_t>(s + k);
            if (r.removes(col_[p]))
                continue;
            col_[static_cast<size_t>(s + w)] = r.to[col_[p]];
            val_[static_cast<size_t>(s + w)] = val_[p];
            ++w;
        }
        if (w < len_[i])
            room_.set(i, room_[i] + len_[i] - w);
        nnz_ -= len_[i] - w;
        len_[i] = w;
    }
}

// ---- RowQuadratics -------------------------------------------------------------------------

const QMatrix &RowQuadratics::operator[](int r) const
{
    static const auto *none = new QMatrix();  // never destroyed, as the control tables
    // find() adds nothing to the map, unlike the non-const operator[], which creates an empty part
    // for a row merely asked for.
    auto it = parts_.find(r);
    return it == parts_.end() ? *none : it->second;
}

int RowQuadratics::count() const
{
    int n = 0;
    for (const auto &part : parts_)
        n += part.second.empty() ? 0 : 1;
    return n;
}

void RowQuadratics::keep_rows(const Renumbering &keep)
{
    // Map keys cannot be changed in place, so the parts move into a new map under their new row
    // numbers. Parts that have become empty are dropped on the way.
    std::map<int, QMatrix> kept;
    for (auto &part : parts_)
        if (!keep.removes(part.first) && !part.second.empty())
            kept.emplace_hint(kept.end(), keep.to[part.first], std::move(part.second));
    parts_.swap(kept);
}

void RowQuadratics::renumber_columns(const Renumbering &r)
{
    // A part that loses all its terms here stays in the map; count() skips it and keep_rows()
    // discards it.
    for (auto &part : parts_)
        part.second.renumber_columns(r);
}

}  // namespace krvn
