// The batch behind problem.addConstraint, shared with addIndicator.
#pragma once

#include <Python.h>

#include "model/maps.h"
#include "model/operands.h"
#include "model/shared_rows.h"
#include "problem/formula.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace korvex {

struct ProblemObject;

/// Rows on their way to the library: linear entries, triplets, formulas and names of many
/// rows, given with a few calls. Holds either only named rows or only unnamed ones.
struct RowBatch {
    bool named = false;
    int32_t rows = 0;
    std::vector<char> types;
    std::vector<double> rhs, range;
    std::vector<int64_t> starts;
    std::vector<int32_t> cols;
    std::vector<double> coefs;
    std::vector<int64_t> qcounts;
    std::vector<int32_t> qcol1, qcol2;
    std::vector<double> qcoef;
    std::vector<int32_t> formula_rows, formula_cols, formula_start{0};
    std::vector<double> formula_factors;
    FormulaTokens tokens;
    std::vector<char> names;
    // Set instead of coefs when the coefficients are read from elsewhere (a sparse product's
    // block, kept alive by the rows' constraints until the batch is given to the library).
    const double *coef_view = nullptr;

    void clear();
};

/// The items of a list or of a C-contiguous NumPy array of objects, borrowed (no Python code
/// may run while they are in use); false for any other argument.
bool constraint_items(PyObject *arg, PyObject *const **items, Py_ssize_t *count);

/// The buffers of one call: kept from call to call (see add_constraints.cpp).
struct CallBuffers {
    RowBatch batch;     // rows being collected
    RowBatch flushing;  // rows being given to the library
    RowData scratch;
};

/// One addConstraint call: its batch and what a failure must undo. The destructor takes every
/// row, list entry and id-map entry of the call back unless commit() ran.
///
/// Python code runs between the rows of a call (generators, iterators, finalizers). While a
/// call is open, library calls of other code that delete, add or replace rows or columns of
/// the problem are refused (the guard of guarded_call.h asks refuse_during_add): the call
/// keeps row and column numbers in its batch. A nested call on the same problem (Python code
/// of the open call adding constraints itself) is allowed: it first gives the open call's
/// batch to the library, so the rows keep the order of the constraint list, and each call
/// remembers where its own entries and rows are instead of a range.
class ConstraintCall {
public:
    explicit ConstraintCall(ProblemObject *prob);
    ~ConstraintCall();
    ConstraintCall(const ConstraintCall &) = delete;
    ConstraintCall &operator=(const ConstraintCall &) = delete;

    /// Starts the call (flushing the batch of an open call of the same problem first); 0 or -1.
    int begin();
    /// Makes room in the batch for the rows of the arguments args[0..nargs) that are
    /// constraints or lists or arrays of them (nothing for other arguments): for one chunk at
    /// most (add() gives the batch to the library every chunk), and for every row in the
    /// library's store when they are more than a chunk. Never fails. True
    /// when every argument is a constraint, a list holding nothing but constraint objects or a
    /// C-contiguous array of objects (whose items are not all read here: walked by
    /// add_constraint_arguments, an array stops the column reuse at its first item that is not
    /// a constraint): walking them runs no Python code until then.
    bool reserve_for(PyObject *const *args, Py_ssize_t nargs);
    /// Lets the rows of sparse products read their block's columns once per block. Only for
    /// a call that runs no Python code between its rows (see reserve_for).
    void reuse_block_columns() { scratch_.block_columns = &block_columns_; }
    /// Ends that reuse before anything that may run Python code.
    void stop_reusing_block_columns() { scratch_.block_columns = nullptr; }
    /// Checks one constraint (a bool becomes a constant constraint), converts its body into
    /// the batch and appends it to the problem's list. `name` may be null. 0 or -1.
    int add(PyObject *con, PyObject *name);
    /// The constraints of `arg` (a list or a C-contiguous array of objects) when they are
    /// consecutive rows of one sparse product or element-wise operation compared with numbers
    /// (unnamed, unlinked, linked-variable rows of this problem, the body's constant folded
    /// into the sides): added after the rows converted so far, a chunk of rows at a time whose
    /// coefficients the library reads from the block (a chunk that does not qualify and the
    /// items after it go row by row, nested items at depth `item_depth`). 1 when done, 0 when
    /// the first chunk does not qualify (nothing of `arg` added), -1 with an error. Only for a
    /// call that runs no Python code between its rows but the library's messages.
    int add_shared_block(PyObject *arg, int item_depth);
    /// Gives the batch to the library. 0 or -1 (error raised).
    int flush();
    /// Flushes and links the new constraints to their rows. 0 or -1.
    int finish();
    /// `count` entries of the list below `at` were taken out (waiting rows the library could
    /// not take): the entries of this call and of the calls it is nested in move down.
    void entries_removed(Py_ssize_t at, Py_ssize_t count) noexcept;

    /// The items of `arg` (a list or a C-contiguous array of objects) from position `from` on,
    /// row by row; items that are not constraints walked `item_depth` deep. 0 or -1.
    int add_items_from(PyObject *arg, Py_ssize_t from, int item_depth);

private:
    /// At the end of an outermost call: keeps its rows back on the problem, linked to the
    /// rows they will have, when the library is sure to take them; the next library call on
    /// the problem gives them over (guarded_call.h). 1 when kept (the call is committed), 0
    /// when the rows must go now, -1 with an error.
    int defer_rows();
    /// Clears the queued mark of the constraints of this call.
    void clear_queued() noexcept;
    /// Takes the call's rows, list entries and id-map entries back; the entries of nested
    /// calls that stay are renumbered.
    void undo() noexcept;
    /// The problem was given new lists (torn down and made again) since the call began.
    bool replaced() const;
    /// ModelError when the problem was replaced or a batch failed half-way; else 0.
    int check_usable();
    /// Gives the call's buffers back for the next call (or frees them).
    void return_buffers() noexcept;
    /// Gives items[0..count) to the library as one batch when they are rows first_row.. of
    /// `block` (whose columns are `known`) of variables of this problem, their entries appended
    /// first: 1. 0 when they are not (nothing added), -1 with an error.
    int add_block_rows(PyObject *const *items, Py_ssize_t count, const SharedRows *block,
                       int64_t first_row, const int32_t *known);
    /// Appends a constraint of the call to the problem's list and marks it queued. 0 or -1.
    int append_entry(PyObject *con);

    ProblemObject *prob_;
    ProblemObject *home_;              // the problem holding the lists (see home_of)
    ConstraintCall *outer_ = nullptr;  // the call that was open on the problem before this one
    Ref list_;                         // the problem's constraint list when the call began
    CallBuffers *buffers_;             // the spare buffers, or the call's own
    RowBatch &batch_;
    SharedRowColumns block_columns_;
    RowData &scratch_;
    // The call's entries (first position, count) in the list, and its rows (first row, count)
    // given to the library so far, both ascending; the k-th entry has the k-th row.
    std::vector<std::pair<Py_ssize_t, Py_ssize_t>> own_entries_;
    std::vector<std::pair<int32_t, int32_t>> own_rows_;
    size_t batch_ids_ = 0;         // new_ids_ of the batch being built start here
    Py_ssize_t old_len_ = 0;       // no entry of the call lies below
    int32_t nonlinear_added_ = 0;  // nonlinear batches given to the companion
    bool begun_ = false;
    bool committed_ = false;
    bool failed_ = false;
    std::vector<uint64_t> new_ids_;
};

/// walk_nested_items' leaf callback of an add call: `data` is the ConstraintCall.
int add_constraint_leaf(ProblemObject *, PyObject *leaf, void *data);

/// The constraints of the arguments of addConstraint (a tuple), in order: a list or array whose
/// items are rows of one block given from the block (add_shared_block), other C-contiguous
/// arrays of objects walked by their items with the next rows read ahead, anything else through
/// walk_nested_items. For a call whose arguments hold nothing but constraints (reserve_for).
/// 0 or -1.
int add_constraint_arguments(ConstraintCall &call, ProblemObject *prob, PyObject *args, int depth);

/// Lets the library calls made in its scope through the guard of an open add call of `prob`.
/// For the call's own steps, and for a nested adder taking back rows it added itself (they lie
/// above every row of the open calls).
class AddCallStep {
public:
    explicit AddCallStep(ProblemObject *prob);
    ~AddCallStep();
    AddCallStep(const AddCallStep &) = delete;
    AddCallStep &operator=(const AddCallStep &) = delete;

private:
    ProblemObject *home_;
};

/// True while an add call of the problem (or of the problem a callback's problem stands for)
/// is open.
bool adding_constraints(ProblemObject *prob);

}  // namespace korvex
