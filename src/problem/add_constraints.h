// The batch behind problem.addConstraint, shared with addIndicator.
#pragma once

#include <Python.h>

#include <cstdint>
#include <vector>

#include "model/maps.h"
#include "model/shared_rows.h"
#include "problem/formula.h"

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

    void clear();
};

/// The buffers of one call: kept from call to call (see add_constraints.cpp).
struct CallBuffers {
    RowBatch batch;
    RowData scratch;
};

/// One addConstraint call: its batch and what a failure must undo. The destructor takes every
/// row, list entry and id-map entry of the call back unless commit() ran.
class ConstraintCall {
public:
    explicit ConstraintCall(ProblemObject *prob);
    ~ConstraintCall();
    ConstraintCall(const ConstraintCall &) = delete;
    ConstraintCall &operator=(const ConstraintCall &) = delete;

    /// Starts the call (the row count is learnt from the first batch given to the library);
    /// 0 or -1.
    int begin();
    /// Makes room in the batch for the rows of `arg` when it is a list or an array of
    /// constraints (nothing for other arguments). Never fails. True when `arg` is a list or
    /// an array holding nothing but constraint objects: walking it runs no Python code.
    bool reserve_for(PyObject *arg);
    /// Lets the rows of sparse products read their block's columns once per block. Only for
    /// a call that runs no Python code between its rows (see reserve_for).
    void reuse_block_columns() { scratch_.block_columns = &block_columns_; }
    /// Checks one constraint (a bool becomes a constant constraint), converts its body into
    /// the batch and appends it to the problem's list. `name` may be null. 0 or -1.
    int add(PyObject *con, PyObject *name);
    /// Gives the batch to the library. 0 or -1 (error raised).
    int flush();
    /// Flushes and links the new constraints to their rows. 0 or -1.
    int finish();

private:
    /// Clears the queued mark of the constraints this call put into the problem's list.
    void clear_queued() noexcept;
    /// Takes back every row, list entry and id-map entry of the call.
    void undo() noexcept;
    /// Gives the call's buffers back for the next call (or frees them).
    void return_buffers() noexcept;

    ProblemObject *prob_;
    CallBuffers *buffers_;  // the spare buffers, or the call's own
    RowBatch &batch_;
    SharedRowColumns block_columns_;
    RowData &scratch_;
    int32_t rows0_ = -1;      // rows before the call, known once the first batch is added
    int32_t flushed_ = 0;     // rows of the call given to the library so far
    size_t batch_ids_ = 0;    // new_ids_ of the batch being built start here
    Py_ssize_t old_len_ = 0;
    int32_t old_nonlinear_count_ = 0;
    bool begun_ = false;
    bool committed_ = false;
    std::vector<uint64_t> new_ids_;
};

}  // namespace korvex
