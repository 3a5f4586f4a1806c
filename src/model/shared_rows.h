// Rows of a sparse matrix times variables, or of an element-wise operation on arrays, held once
// for all the expressions made: such an expression keeps only the block and its row number
// until its linear part is read or changed, and a constraint made from it hands the row to the
// library from the block without ever building a term map.
#pragma once

#include <Python.h>

#include "model/maps.h"
#include "model/var.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvex {

struct ExpressionObject;

struct SharedRows {
    Py_ssize_t holders = 0;
    // One strong reference each. A block of a product names each variable once; a block that
    // SharedRowWriter fills has one entry per term (a variable may recur in other rows).
    std::vector<VarObject *> vars;
    std::vector<int64_t> starts;     // row r: entries starts[r] .. starts[r + 1] - 1
    std::vector<int32_t> positions;  // entry: index into vars (distinct within a row)
    std::vector<double> coefs;       // entry: coefficient (zeros kept, skipped when read)
    // One row made by Sum over an array of variables (every coefficient 1): its term map is
    // built as Sum itself would have built it (model/sum_rows.cpp).
    bool from_sum = false;
    // Every row is held by one expression alone (the rows of SharedRowWriter until one of them
    // is lent to a second expression), so that changing a row changes only its expression.
    bool private_rows = false;
};

/// One more holder of the block.
inline SharedRows *shared_rows_hold(SharedRows *rows) noexcept
{
    ++rows->holders;
    return rows;
}
/// One holder less: the last one frees the block and its references.
void shared_rows_release(SharedRows *rows) noexcept;
/// Lets go of a block held once (deleter of a std::unique_ptr).
struct ReleaseRows {
    void operator()(SharedRows *rows) const noexcept { shared_rows_release(rows); }
};

/// Sum's fold moves the terms it collects into the expression's map in batches of this many;
/// the map of a row made by sum_of_variable_array is grown on the same steps.
constexpr size_t kSumTermBatch = 64;

/// First variable of a row with a non-zero coefficient, or null.
VarObject *shared_row_first_variable(const SharedRows *rows, int64_t row) noexcept;
/// Stored entries of a row (zeros included).
inline int64_t shared_row_size(const SharedRows *rows, int64_t row) noexcept
{
    return rows->starts[static_cast<size_t>(row) + 1] - rows->starts[static_cast<size_t>(row)];
}

/// The entries of row `row` whose coefficients are not zero (a sum of a row may leave some).
inline size_t shared_row_nonzeros(const SharedRows *rows, int64_t row) noexcept
{
    const auto end = static_cast<size_t>(rows->starts[static_cast<size_t>(row) + 1]);
    size_t count = 0;
    for (auto k = static_cast<size_t>(rows->starts[static_cast<size_t>(row)]); k < end; ++k)
        count += rows->coefs[k] != 0.0;
    return count;
}

/// Columns of one block's variables in one problem, read once for the rows of the block that a
/// single add call converts instead of once per entry: -1 for a variable of no column of the
/// problem. Valid only while no Python code can run (no column can be deleted or renumbered).
class SharedRowColumns {
public:
    SharedRowColumns() = default;
    SharedRowColumns(const SharedRowColumns &) = delete;
    SharedRowColumns &operator=(const SharedRowColumns &) = delete;
    ~SharedRowColumns() { forget(); }
    /// The columns of `rows`'s variables in `prob`, read now unless they are those of the last
    /// block asked for. Throws std::bad_alloc.
    const int32_t *columns(SharedRows *rows, const void *prob);
    /// Drops the columns read (and the block held for them).
    void forget() noexcept;

private:
    SharedRows *rows_ = nullptr;  // held
    std::vector<int32_t> cols_;
};

/// Sum over a NumPy array of at least a few distinct, live variables of one problem: a new
/// expression standing for a one-row block of them, without a term map. Null with no error set
/// when the array does not qualify (Sum then folds it element by element); throws
/// std::bad_alloc.
PyObject *sum_of_variable_array(PyObject *array);
/// The term map of a row made by sum_of_variable_array, filled and grown as Sum's own fold
/// fills and grows it. Throws std::bad_alloc.
LinearTermMap *sum_row_map(const SharedRows *rows);

/// Lets a new expression stand for row `row` of the block (one more holder).
void expression_use_shared_row(PyObject *expression, SharedRows *rows, int64_t row) noexcept;
/// e's linear part times x, in its row when the row is e's alone and no product underflows to
/// zero: true when done, false when e must take its own map first.
bool scale_private_row(ExpressionObject *e, double x) noexcept;
/// A new term map of row `row` (null for a row without a non-zero coefficient): the map that
/// the row's expression gets when its linear part is read or changed. Throws std::bad_alloc.
LinearTermMap *shared_row_map(const SharedRows *rows, int64_t row);

/// Terms of the linear map of an expression, or of the map its row would give (counted in a
/// row of a product or an element-wise operation, which names a variable once; a row of Sum
/// builds its map). Throws std::bad_alloc.
size_t linear_term_count(ExpressionObject *e);

/// The linear terms of an expression for one pass that reads them: those of a short row where
/// they lie (no map built), otherwise those of its map (one of a long row built and kept, as
/// linear() does). The pass meets the terms in the order of the map, and present() is false
/// when the expression has no map, as it would have none.
class LinearTermSource {
public:
    /// Throws std::bad_alloc.
    explicit LinearTermSource(ExpressionObject *e);
    bool present() const noexcept { return rows_ ? count_ > 0 : map_ != nullptr; }
    size_t size() const noexcept { return rows_ ? count_ : (map_ ? map_->size() : 0); }
    /// f(variable, coefficient) for every term.
    template <class F>
    void each(F &&f) const
    {
        if (rows_) {
            for (size_t k = begin_; k < end_; ++k)
                if (rows_->coefs[k] != 0.0)
                    f(rows_->vars[static_cast<size_t>(rows_->positions[k])], rows_->coefs[k]);
        }
        else if (map_) {
            for (const auto &item : *map_)
                f(item.first, item.second);
        }
    }

private:
    const SharedRows *rows_ = nullptr;
    size_t begin_ = 0, end_ = 0, count_ = 0;
    const LinearTermMap *map_ = nullptr;
};

/// Adds x * src into dst's linear part (entries summed, zero sums erased, zero products
/// skipped). The operands were checked for the same problem by the caller. Throws
/// std::bad_alloc.
void merge_linear(ExpressionObject *dst, const LinearTermSource &src, double x);

/// The linear map of an expression for reading alone: an expression that stands for a short
/// shared row keeps its row and lends a map built from it (the one it would build for itself)
/// for the life of this object; one of a long row builds and keeps its map as linear() does.
/// The map is null when the expression has none.
class LinearTermsRead {
public:
    /// Throws std::bad_alloc.
    explicit LinearTermsRead(ExpressionObject *e);
    LinearTermsRead(const LinearTermsRead &) = delete;
    LinearTermsRead &operator=(const LinearTermsRead &) = delete;
    ~LinearTermsRead();
    const LinearTermMap *get() const noexcept { return map_; }

private:
    LinearTermMap *built_;
    const LinearTermMap *map_;
};

/// Moves the small linear parts of the expressions an element-wise operation makes into one
/// block (those that a row holds in less memory than their map), a row each in the order given: an
/// array of a million such expressions then holds its terms in a few large arrays instead of a
/// million term maps, and the map each element's arithmetic builds goes back to the free list for
/// the next element. The expressions keep their values (their maps are built again from the block
/// when read or changed), and the rows of consecutive elements are consecutive rows of the block.
class SharedRowWriter {
public:
    /// `expected_rows`: how many expressions the operation makes (sizes the block).
    explicit SharedRowWriter(size_t expected_rows) : expected_rows_(expected_rows) {}
    SharedRowWriter(const SharedRowWriter &) = delete;
    SharedRowWriter &operator=(const SharedRowWriter &) = delete;
    ~SharedRowWriter();
    /// Makes `e`'s linear part the next row of the block when it is a private map of a few
    /// terms and e has no quadratic part: true when moved, false when e is left as it is.
    /// Throws std::bad_alloc (e then unchanged).
    bool take(ExpressionObject *e);
    /// Makes the terms (distinct variables, no zero coefficient) the next row of the block and
    /// lets `e`, a new expression without linear terms, stand for it. Throws std::bad_alloc
    /// (e then unchanged).
    void append(ExpressionObject *e, VarObject *const *vars, const double *coefs, size_t terms);

    /// Largest map moved into a block: beyond it, the map's own table answers lookups.
    static constexpr size_t kMaxTerms = 8;
    /// Whether a row of `terms` terms takes less memory than the term map it replaces (a row
    /// of six terms takes more than a map holding them in itself).
    static bool worth_a_row(size_t terms);

private:
    void reserve_for(size_t terms);
    /// A block with room for one more row of `terms` terms. Throws std::bad_alloc.
    void make_room(size_t terms);
    void push_term(VarObject *v, double c) noexcept;
    void end_row(ExpressionObject *e) noexcept;
    SharedRows *rows_ = nullptr;  // held while writing
    size_t expected_rows_;
};

/// a + b (or a - b with `subtract`) for two distinct variables or a variable and a float or
/// int, as var_add and var_subtract make it (the same checks, errors and result), its terms a
/// new row of `writer`'s block. 1 with the result in *result, 0 for any other pair (nothing
/// done), -1 with an error. Throws std::bad_alloc.
int variable_row_sum(SharedRowWriter &writer, PyObject *a, PyObject *b, bool subtract,
                     PyObject **result);

}  // namespace korvex
