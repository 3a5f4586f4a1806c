// problem.addConstraint: constraints given singly or in any nesting of sequences, dicts,
// iterators and NumPy arrays, optionally named, become rows of the library in batches; the
// caller's constraint objects are then linked to their rows in place.
#include "problem/add_constraints.h"

#include "model/constraint.h"
#include "model/expression.h"
#include "model/operands.h"
#include "model/shared_rows.h"
#include "module/controls.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "module/numpy_api.h"
#include "module/state.h"
#include "problem/add_common.h"
#include "problem/adders.h"
#include "problem/containers.h"
#include "problem/id_index_map.h"
#include "problem/problem_object.h"
#include "problem/read_ahead.h"
#include "problem/registry.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace korvex {

void RowBatch::clear()
{
    // Emptied with its room kept: the next batch of the call (or of the next call) reuses it.
    named = false;
    rows = 0;
    types.clear();
    rhs.clear();
    range.clear();
    starts.assign(1, 0);
    cols.clear();
    coefs.clear();
    qcounts.clear();
    qcol1.clear();
    qcol2.clear();
    qcoef.clear();
    formula_rows.clear();
    formula_cols.clear();
    formula_start.assign(1, 0);
    formula_factors.clear();
    tokens.type.clear();
    tokens.value.clear();
    names.clear();
    coef_view = nullptr;
}

namespace {

// The buffers of the last call, kept for the next one: a model built by one addConstraint
// per row would otherwise allocate and free a dozen vectors for every row. Only the outermost
// call of the moment takes them (a generator may add constraints from inside a call), and
// buffers grown past a few thousand entries are freed instead of kept.
CallBuffers spare_buffers;
bool spare_lent = false;
constexpr size_t kMaxKeptEntries = 4096;

// Rows converted at most before the batch goes to the library: a large call is given over in
// chunks through two batch buffers that stay resident and warm, instead of one batch sized
// for every row of the call faulted in afresh beside the store's copy of it.
constexpr int32_t kChunkRows = 32768;

CallBuffers *borrow_buffers()
{
    if (spare_lent)
        return new CallBuffers();
    spare_lent = true;
    return &spare_buffers;
}

bool worth_keeping(const CallBuffers &b)
{
    for (size_t room :
         {b.batch.cols.capacity(), b.batch.types.capacity(), b.batch.names.capacity(),
          b.batch.qcol1.capacity(), b.batch.formula_rows.capacity(), b.batch.tokens.type.capacity(),
          b.flushing.cols.capacity(), b.flushing.types.capacity(), b.flushing.names.capacity(),
          b.flushing.qcol1.capacity(), b.flushing.formula_rows.capacity(),
          b.flushing.tokens.type.capacity(), b.scratch.cols.capacity(), b.scratch.qcol1.capacity(),
          b.scratch.formula_cols.capacity(), b.scratch.tokens.type.capacity()})
        if (room > kMaxKeptEntries)
            return false;
    return true;
}

constexpr double kInf = 1e20;

/// Type letter, right-hand side and range of a row with bounds lb, ub and body constant c. An
/// infinite side the row needs (ub = -inf, lb = +inf) stays infinite, whatever c, for the
/// library to refuse.
void row_type_data(double lb, double ub, double c, char *type, double *rhs, double *range)
{
    *range = 0.0;
    if (lb <= -kInf && ub >= kInf) {
        *type = 'N';
        *rhs = -c;
    }
    else if (lb <= -kInf) {
        *type = 'L';
        *rhs = ub <= -kInf ? ub : ub - c;
    }
    else if (ub >= kInf) {
        *type = 'G';
        *rhs = lb >= kInf ? lb : lb - c;
    }
    else if (lb == ub) {
        *type = 'E';
        *rhs = lb - c;
    }
    else {
        *type = 'R';
        *rhs = ub - c;
        *range = ub - lb;
    }
}

void set_link_kind(ConstraintObject *c, int kind)
{
    c->bound_codes = static_cast<uint8_t>((c->bound_codes & 0x3F) | (kind << 6));
}

/// Stored name of an unlinked constraint (borrowed), or null.
PyObject *stored_name(ConstraintObject *c)
{
    if (!c->unlinked() || c->name_cell() == 0)
        return nullptr;
    PyObject *name = c->cells()[c->name_cell()].object;
    return name == Py_None ? nullptr : name;
}

}  // namespace

int add_constraint_leaf(ProblemObject *, PyObject *leaf, void *data)
{
    return static_cast<ConstraintCall *>(data)->add(leaf, nullptr);
}

namespace {

/// The problem whose lists `prob` uses: a callback's problem shares its owner's.
ProblemObject *home_of(ProblemObject *prob)
{
    return prob->parent ? prob->parent : prob;
}

/// Library functions that delete (1), add (2) or replace (3) rows or columns of a problem,
/// without the suffix _witharraysizes.
int structural_kind(const char *function)
{
    static const struct {
        const char *name;
        int kind;
    } kTable[] = {
        {"KRVNdelrows", 1},         {"KRVNdelcols", 1},      {"KRVNaddrows64", 2},
        {"KRVNaddrows64_first", 2}, {"KRVNloadlp", 3},       {"KRVNloadlp64", 3},
        {"KRVNloadqp64", 3},        {"KRVNloadqcqp64", 3},   {"KRVNloadmip64", 3},
        {"KRVNloadmiqp64", 3},      {"KRVNloadmiqcqp64", 3}, {"KRVNreadprob", 3},
        {"KRVNrestore", 3},
    };
    static const char kSuffix[] = "_witharraysizes";
    std::string_view name(function);
    if (name.size() > sizeof(kSuffix) - 1 &&
        name.substr(name.size() - (sizeof(kSuffix) - 1)) == kSuffix)
        name.remove_suffix(sizeof(kSuffix) - 1);
    for (const auto &entry : kTable)
        if (name == entry.name)
            return entry.kind;
    return 0;
}

}  // namespace

AddCallStep::AddCallStep(ProblemObject *prob) : home_(home_of(prob))
{
    ++home_->add_step;
}

AddCallStep::~AddCallStep()
{
    --home_->add_step;
}

bool adding_constraints(ProblemObject *prob)
{
    return home_of(prob)->open_add != nullptr;
}

bool refuse_during_add(ProblemObject *prob, const char *function)
{
    const ProblemObject *home = home_of(prob);
    if (!home->open_add || home->add_step > 0)
        return false;
    switch (structural_kind(function)) {
    case 1:
        PyErr_SetString(ModelError,
                        "Cannot delete rows or columns of a problem while "
                        "constraints are being added to it");
        return true;
    case 2:
        PyErr_SetString(ModelError,
                        "Cannot add rows to a problem while constraints are being added to it");
        return true;
    case 3:
        PyErr_SetString(ModelError,
                        "Cannot replace a problem while constraints are being added to it");
        return true;
    default: return false;
    }
}

ConstraintCall::ConstraintCall(ProblemObject *prob)
    : prob_(prob),
      home_(home_of(prob)),
      buffers_(borrow_buffers()),
      batch_(buffers_->batch),
      scratch_(buffers_->scratch)
{
}

void ConstraintCall::return_buffers() noexcept
{
    if (buffers_ != &spare_buffers) {
        delete buffers_;
        return;
    }
    if (worth_keeping(spare_buffers)) {
        batch_.clear();
        buffers_->flushing.clear();
        scratch_.clear();
        scratch_.block_columns = nullptr;
    }
    else {
        *buffers_ = CallBuffers();
    }
    spare_lent = false;
}

int ConstraintCall::begin()
{
    // An open call of the problem gives its rows to the library first: the rows of this call
    // then follow them, as the entries of the list do.
    if (home_->open_add && home_->open_add->flush() != 0)
        return -1;
    list_.reset(Py_NewRef(prob_->constraints));
    old_len_ = PyList_GET_SIZE(prob_->constraints);
    outer_ = home_->open_add;
    home_->open_add = this;
    begun_ = true;
    batch_.starts.assign(1, 0);
    return 0;
}

bool constraint_items(PyObject *arg, PyObject *const **items, Py_ssize_t *count)
{
    if (PyList_Check(arg)) {
        *items = reinterpret_cast<PyListObject *>(arg)->ob_item;
        *count = PyList_GET_SIZE(arg);
        return true;
    }
    PyArrayObject *array = numpy_array_or_null(arg);
    if (!array || PyArray_TYPE(array) != NPY_OBJECT || !PyArray_ISCARRAY_RO(array))
        return false;
    *items = static_cast<PyObject *const *>(PyArray_DATA(array));
    *count = PyArray_SIZE(array);
    return true;
}

bool ConstraintCall::reserve_for(PyObject *const *args, Py_ssize_t nargs)
{
    // The batch's arrays would otherwise double their way up, and each doubling of a large
    // array copies it into fresh pages. The terms of a long list are estimated from a sample
    // of its rows: reading every body here would chase the same pointers the conversion
    // chases again (a row count too low only lets the term arrays grow once more).
    constexpr Py_ssize_t kSampledRows = 1024;
    size_t rows = 0;
    double terms = 0;
    bool plain = nargs > 0;
    auto body_terms = [](PyObject *item) -> size_t {
        PyObject *body = as_constraint(item)->body();
        if (!body || !is_expression(body))
            return 0;
        const ExpressionObject *e = as_expression(body);
        if (e->rows)
            return static_cast<size_t>(shared_row_size(e->rows, e->row));
        return e->linear_map ? e->linear_map->size() : 0;
    };
    for (Py_ssize_t a = 0; a < nargs; ++a) {
        PyObject *arg = args[a];
        PyObject *const *items = &arg;
        Py_ssize_t count = 1;
        if (Py_TYPE(arg) != &constraint_type && !constraint_items(arg, &items, &count)) {
            plain = false;
            continue;
        }
        const Py_ssize_t stride = count > kSampledRows ? count / kSampledRows : 1;
        size_t sampled = 0, sampled_terms = 0, own_rows = 0;
        // An array of objects is walked by its items (add_constraint_arguments), which stops
        // the column reuse at its first item that is not a constraint: only the sampled items
        // are read here, not every constraint a second time. A list is read whole.
        const bool array = !PyList_Check(arg) && Py_TYPE(arg) != &constraint_type;
        for (Py_ssize_t k = 0; k < count; k += array ? stride : 1) {
            PyObject *item = items[k];
            if (!item || Py_TYPE(item) != &constraint_type) {
                plain = plain && array;
                continue;
            }
            own_rows += !array;
            if (array || k % stride == 0) {
                ++sampled;
                sampled_terms += body_terms(item);
            }
        }
        if (array)
            own_rows = static_cast<size_t>(count);
        rows += own_rows;
        if (sampled > 0)
            terms += static_cast<double>(sampled_terms) * static_cast<double>(own_rows) /
                     static_cast<double>(sampled) * (stride > 1 ? 1.03125 : 1.0);
    }
    if (rows < 2)
        return plain;
    if (rows > static_cast<size_t>(kChunkRows)) {
        // The store makes room for every row of the call at once: the chunks then fill it in
        // place instead of moving its arrays at each doubling (a hint: a failure is no error).
        // Not while rows of earlier calls wait: their hand-over could fail, and that failure
        // belongs to the call that gives them.
        const bool rows_wait = home_->pending_known && home_->pending_count > 0;
        if (!rows_wait && rows < static_cast<size_t>(INT32_MAX) &&
            guarded_call_KRVNreserverows64(prob_, static_cast<int>(rows),
                                           static_cast<int64_t>(terms)) != 0)
            PyErr_Clear();
        terms *= static_cast<double>(kChunkRows) / static_cast<double>(rows);
        rows = static_cast<size_t>(kChunkRows);
    }
    try {
        batch_.types.reserve(batch_.types.size() + rows);
        batch_.rhs.reserve(batch_.rhs.size() + rows);
        batch_.range.reserve(batch_.range.size() + rows);
        batch_.starts.reserve(batch_.starts.size() + rows);
        batch_.qcounts.reserve(batch_.qcounts.size() + rows);
        batch_.cols.reserve(batch_.cols.size() + static_cast<size_t>(terms));
        batch_.coefs.reserve(batch_.coefs.size() + static_cast<size_t>(terms));
    }
    catch (const std::bad_alloc &) {
        // Only room ahead: the batch grows as it goes instead.
    }
    return plain;
}

int ConstraintCall::add(PyObject *obj, PyObject *name)
{
    if (require_problem_handle(prob_) < 0)
        return -1;
    if (check_usable() != 0)
        return -1;
    Ref constant;
    if (PyBool_Check(obj)) {
        constant.reset(make_constant_constraint(obj == Py_True));
        if (!constant)
            return -1;
        obj = constant.get();
    }
    if (!PyObject_TypeCheck(obj, &constraint_type)) {
        PyErr_SetString(ModelError, "Invalid constraint");
        return -1;
    }
    if (check_constraint_state(obj) != 0)
        return -1;
    ConstraintObject *c = as_constraint(obj);
    if (c->linked()) {
        PyErr_Format(ModelError, "Constraint already added to %s problem",
                     c->problem() == prob_ ? "this" : "another");
        return -1;
    }
    const bool linked_mode = has_linked_objects(prob_);
    const bool unlinked_mode = has_unlinked_objects(prob_);
    int kind = c->link_kind();
    if (linked_mode && kind == 1) {
        PyErr_SetString(ModelError,
                        "Constraint cannot be added because it contains unlinked variables");
        return -1;
    }
    if (unlinked_mode && kind == 2) {
        PyErr_SetString(ModelError,
                        "Constraint cannot be added because one or more variables "
                        "are linked to another problem");
        return -1;
    }
    PyObject *body = c->body();
    if (!body || body == Py_None) {
        PyErr_SetString(ModelError, "Constraint cannot be added because it has no body");
        return -1;
    }
    if (kind == 0) {
        if (unlinked_mode) {
            const auto id = static_cast<uint64_t>(module_state.next_con_id++);
            c->index = static_cast<uint32_t>(id & 0xFFFFFFFFu);
            c->id_high = static_cast<uint16_t>((id >> 32) & 0xFFFFu);
            kind = 1;
        }
        else {
            kind = 2;
        }
        set_link_kind(c, kind);
    }
    if (kind == 1 && idmap_contains(prob_->unlinked_con_ids, c->serial_id())) {
        PyErr_SetString(ModelError, "Constraint already added to problem");
        return -1;
    }
    if (c->queued()) {
        // Already in this batch: it stays unlinked until the call ends.
        PyErr_SetString(ModelError, "Constraint already added to this problem");
        return -1;
    }

    // Name of the row.
    PyObject *own_name = stored_name(c);
    if (own_name && name) {
        PyErr_SetString(InterfaceError,
                        "Cannot pass the 'name' argument when constraint is already named");
        return -1;
    }
    PyObject *use_name = name ? name : own_name;
    std::string text;
    if (use_name && name_bytes(use_name, &text) != 0)
        return -1;
    const bool named = use_name != nullptr;
    if (batch_.rows > 0 && named != batch_.named && flush() != 0)
        return -1;
    batch_.named = named;

    if (conv_expr2rowdata(prob_, body, scratch_, false) != 0)
        return -1;
    if (append_entry(obj) != 0)
        return -1;

    const int32_t r = batch_.rows;  // counted from the batch's first row
    char type;
    double rhs, range;
    row_type_data(get_constraint_lb(obj), get_constraint_ub(obj), scratch_.constant, &type, &rhs,
                  &range);
    batch_.types.push_back(type);
    batch_.rhs.push_back(rhs);
    batch_.range.push_back(range);
    batch_.cols.insert(batch_.cols.end(), scratch_.cols.begin(), scratch_.cols.end());
    batch_.coefs.insert(batch_.coefs.end(), scratch_.coefs.begin(), scratch_.coefs.end());
    batch_.starts.push_back(static_cast<int64_t>(batch_.cols.size()));
    batch_.qcounts.push_back(static_cast<int64_t>(scratch_.qcol1.size()));
    batch_.qcol1.insert(batch_.qcol1.end(), scratch_.qcol1.begin(), scratch_.qcol1.end());
    batch_.qcol2.insert(batch_.qcol2.end(), scratch_.qcol2.begin(), scratch_.qcol2.end());
    batch_.qcoef.insert(batch_.qcoef.end(), scratch_.qcoef.begin(), scratch_.qcoef.end());
    const auto base = static_cast<int32_t>(batch_.tokens.size());
    for (size_t k = 0; k < scratch_.nformulas(); ++k) {
        batch_.formula_rows.push_back(r);
        batch_.formula_cols.push_back(scratch_.formula_cols[k]);
        batch_.formula_factors.push_back(scratch_.formula_factors[k]);
        batch_.formula_start.push_back(base + scratch_.formula_start[k + 1]);
    }
    batch_.tokens.type.insert(batch_.tokens.type.end(), scratch_.tokens.type.begin(),
                              scratch_.tokens.type.end());
    batch_.tokens.value.insert(batch_.tokens.value.end(), scratch_.tokens.value.begin(),
                               scratch_.tokens.value.end());
    if (named) {
        batch_.names.insert(batch_.names.end(), text.begin(), text.end());
        batch_.names.push_back('\0');
    }
    if (kind == 1) {
        if (!prob_->unlinked_con_ids) {
            prob_->unlinked_con_ids = idmap_new();
            if (!prob_->unlinked_con_ids) {
                PyErr_SetString(ModelError, "Cannot add constraint to problem");
                return -1;
            }
        }
        prob_->unlinked_con_ids->ids[c->serial_id()] = r;
        new_ids_.push_back(c->serial_id());
    }
    ++batch_.rows;
    return batch_.rows < kChunkRows ? 0 : flush();
}

int ConstraintCall::append_entry(PyObject *con)
{
    const Py_ssize_t pos = PyList_GET_SIZE(prob_->constraints);
    if (own_entries_.empty() || own_entries_.back().first + own_entries_.back().second != pos)
        own_entries_.emplace_back(pos, 0);
    if (PyList_Append(prob_->constraints, con) != 0)
        return -1;
    ++own_entries_.back().second;
    as_constraint(con)->set_queued(true);
    return 0;
}

namespace {

/// The block row of a fresh, unnamed constraint whose body is a row of a block, with a constant
/// of its own at most besides the row; null for any other item.
const ExpressionObject *block_row_of(PyObject *item)
{
    if (!item || Py_TYPE(item) != &constraint_type)
        return nullptr;
    ConstraintObject *c = as_constraint(item);
    if (!c->unlinked() || c->queued() || c->link_kind() == 1 || stored_name(c))
        return nullptr;
    PyObject *body = c->body();
    if (!body || !is_expression(body))
        return nullptr;
    const ExpressionObject *e = as_expression(body);
    return e->rows && !e->quadratic && !e->unlinked_ids ? e : nullptr;
}

}  // namespace

int ConstraintCall::add_shared_block(PyObject *arg, int item_depth)
{
    constexpr Py_ssize_t kMinRows = 64;  // fewer rows gain nothing
    PyObject *const *items = nullptr;
    Py_ssize_t count = 0;
    if (!constraint_items(arg, &items, &count) || count < kMinRows || has_unlinked_objects(prob_) ||
        require_problem_handle(prob_) < 0 || check_usable() != 0) {
        PyErr_Clear();
        return 0;
    }
    const ExpressionObject *head = block_row_of(items[0]);
    if (!head)
        return 0;
    SharedRows *block = head->rows;
    const int64_t first_row = head->row;
    if (first_row + count > static_cast<int64_t>(block->starts.size()) - 1)
        return 0;
    // Rows converted before (of earlier arguments) go first: the rows keep the order of the
    // constraint list, and the batch is free for the block's rows.
    if (flush() != 0)
        return -1;
    // The block's variables are columns of this problem (read once for the whole block, again
    // when Python code may have run since they were read).
    if (!scratch_.block_columns)
        block_columns_.forget();
    const int32_t *known = block_columns_.columns(block, prob_);
    std::unique_ptr<SharedRows, ReleaseRows> held(shared_rows_hold(block));
    // A chunk at a time, each chunk's entries appended just before its rows are given, as the
    // row conversion does; the library's messages may run Python code between chunks, so the
    // argument and its items are read again for every chunk.
    for (Py_ssize_t at = 0; at < count; at += kChunkRows) {
        Py_ssize_t now = 0;
        const bool same = at == 0 || (constraint_items(arg, &items, &now) && now == count);
        const Py_ssize_t n = std::min<Py_ssize_t>(count - at, kChunkRows);
        const int rc = same ? add_block_rows(items + at, n, block, first_row + at, known) : 0;
        if (rc < 0)
            return -1;
        if (rc == 0 && at == 0)
            return 0;  // nothing of the argument added
        if (rc == 0)
            return add_items_from(arg, at, item_depth) != 0 ? -1 : 1;
    }
    return 1;
}

int ConstraintCall::add_block_rows(PyObject *const *items, Py_ssize_t count,
                                   const SharedRows *block, int64_t first_row, const int32_t *known)
{
    // Each item checked, and its sides found, in one pass over the constraints (their loads
    // started a few rows ahead); the body's constant moves to the sides as the row conversion
    // moves it.
    batch_.types.resize(static_cast<size_t>(count));
    batch_.rhs.resize(static_cast<size_t>(count));
    batch_.range.resize(static_cast<size_t>(count));
    for (Py_ssize_t k = 0; k < count; ++k) {
        read_rows_ahead(items, k, count);
        PyObject *item = items[k];
        const ExpressionObject *e = block_row_of(item);
        if (!e || e->rows != block || e->row != first_row + k) {
            batch_.clear();
            return 0;
        }
        row_type_data(get_constraint_lb(item), get_constraint_ub(item), 0.0 + e->constant,
                      &batch_.types[static_cast<size_t>(k)], &batch_.rhs[static_cast<size_t>(k)],
                      &batch_.range[static_cast<size_t>(k)]);
    }
    const auto begin = static_cast<size_t>(block->starts[static_cast<size_t>(first_row)]);
    const auto end = static_cast<size_t>(block->starts[static_cast<size_t>(first_row + count)]);
    batch_.starts.resize(static_cast<size_t>(count) + 1);
    batch_.cols.resize(end - begin);
    for (Py_ssize_t k = 0; k <= count; ++k)
        batch_.starts[static_cast<size_t>(k)] =
            block->starts[static_cast<size_t>(first_row + k)] - static_cast<int64_t>(begin);
    int32_t missing = 0;  // negative when a variable is no column of the problem
    for (size_t k = begin; k < end; ++k) {
        const int32_t col = known[block->positions[k]];
        batch_.cols[k - begin] = col;
        missing |= col;
    }
    if (missing < 0) {
        batch_.clear();
        return 0;
    }
    for (Py_ssize_t k = 0; k < count; ++k) {
        if (append_entry(items[k]) != 0)
            return -1;
        if (as_constraint(items[k])->link_kind() == 0)
            set_link_kind(as_constraint(items[k]), 2);
    }
    // The coefficients stay in the block, held until the rows are given; the library skips
    // stored zeros and puts unsorted rows in order, as the row conversion does (a block never
    // names a column twice in a row).
    batch_.coef_view = block->coefs.data() + begin;
    batch_.named = false;
    batch_.rows = static_cast<int32_t>(count);
    return flush() != 0 ? -1 : 1;
}

int ConstraintCall::add_items_from(PyObject *arg, Py_ssize_t from, int item_depth)
{
    // Row by row, the parts of the next rows read ahead; the items are read again at every row
    // (the library's messages may run Python code between rows).
    for (Py_ssize_t i = from;; ++i) {
        PyObject *const *items = nullptr;
        Py_ssize_t count = 0;
        if (!constraint_items(arg, &items, &count) || i >= count)
            return 0;
        read_rows_ahead(items, i, count);
        PyObject *item = items[i];
        if (!item) {
            PyErr_SetString(ModelError,
                            "Incorrect objects used in Sum, Dot, Prod, or aggregate functions");
            return -1;
        }
        const bool constraint = Py_TYPE(item) == &constraint_type;
        if (!constraint)
            stop_reusing_block_columns();  // Python code may run from here on
        Py_INCREF(item);
        const int rc = constraint ? add(item, nullptr)
                                  : walk_nested_items(prob_, item, walk_nested_recurse,
                                                      add_constraint_leaf, this, item_depth);
        Py_DECREF(item);
        if (rc != 0)
            return -1;
    }
}

int ConstraintCall::flush()
{
    if (batch_.rows == 0)
        return 0;
    if (check_usable() != 0)
        return -1;
    // The batch moves aside while the library takes it: Python code run by the library's
    // messages may open a nested call, which flushes this call first and must find nothing.
    RowBatch &batch = buffers_->flushing;
    std::swap(batch, batch_);
    // A failure leaves rows without their names or coefficients: the call can only end.
    auto fail = [this]() {
        failed_ = true;
        return raise_problem_error(prob_);
    };
    batch_.clear();
    AddCallStep step(prob_);
    // The library tells where the rows went: no second call to read the row count.
    int32_t first = 0;
    if (guarded_call_KRVNaddrows64_first(
            prob_, batch.rows, static_cast<int64_t>(batch.cols.size()), batch.types.data(),
            batch.rhs.data(), batch.range.data(), batch.starts.data(), batch.cols.data(),
            batch.coef_view ? batch.coef_view : batch.coefs.data(), &first) != 0)
        return fail();
    own_rows_.emplace_back(first, batch.rows);
    // Rows were counted from the batch's first row until now.
    for (int32_t &row : batch.formula_rows)
        row += first;
    for (; batch_ids_ < new_ids_.size(); ++batch_ids_)
        prob_->unlinked_con_ids->ids[new_ids_[batch_ids_]] += first;
    if (batch.named &&
        guarded_call_KRVNaddnames(prob_, 1, batch.names.data(), first, first + batch.rows - 1) != 0)
        return fail();
    int64_t offset = 0;
    for (int32_t i = 0; i < batch.rows && !batch.qcol1.empty(); ++i) {
        const int64_t n = batch.qcounts[static_cast<size_t>(i)];
        if (n > 0 && guarded_call_KRVNaddqmatrix64(prob_, first + i, n, batch.qcol1.data() + offset,
                                                   batch.qcol2.data() + offset,
                                                   batch.qcoef.data() + offset) != 0)
            return fail();
        offset += n;
    }
    if (!batch.formula_rows.empty()) {
        if (guarded_call_KNLPaddcoefs(prob_, static_cast<int>(batch.formula_rows.size()),
                                      batch.formula_rows.data(), batch.formula_cols.data(),
                                      batch.formula_factors.data(), batch.formula_start.data(), 1,
                                      batch.tokens.type.data(), batch.tokens.value.data()) != 0)
            return fail();
        ++prob_->nonlinear_count;
        ++nonlinear_added_;
    }
    batch.clear();
    return 0;
}

void ConstraintCall::clear_queued() noexcept
{
    // The entries stay where they are while the call is open, in list_ even when the problem
    // was given new lists.
    for (const auto &[start, count] : own_entries_)
        for (Py_ssize_t k = start; k < start + count; ++k)
            as_constraint(PyList_GET_ITEM(list_.get(), k))->set_queued(false);
}

bool ConstraintCall::replaced() const
{
    return prob_->constraints != list_.get();
}

int ConstraintCall::check_usable()
{
    if (replaced()) {
        PyErr_SetString(ModelError, "Problem was reset while constraints were being added to it");
        return -1;
    }
    if (failed_) {
        PyErr_SetString(ModelError, "Cannot add constraint to problem");
        return -1;
    }
    return 0;
}

namespace {

// Rows kept back at most before they go to the library: the library call is paid once for
// many rows, and the copy held meanwhile stays small.
constexpr int32_t kMaxPendingRows = 4096;
constexpr size_t kMaxPendingEntries = 65536;
constexpr int32_t kMaxDeferredBatch = 256;

// The library's own checks of new rows, made here so that a row it would refuse is never kept
// back: coefficients are finite, right-hand sides are numbers, ranges are numbers >= 0, and no
// side is one that no value satisfies (an upper side of -inf, a lower side of +inf).
bool finite_coefficients(const std::vector<double> &values)
{
    for (double v : values)
        if (v - v != 0.0)  // NaN for NaN and for +-inf
            return false;
    return true;
}

bool plain_numbers(const std::vector<double> &values)
{
    for (double v : values)
        if (v != v)
            return false;
    return true;
}

bool valid_ranges(const std::vector<char> &types, const std::vector<double> &range)
{
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i] == 'R' && !(i < range.size() && range[i] >= 0))
            return false;
    return true;
}

bool satisfiable_sides(const std::vector<char> &types, const std::vector<double> &rhs)
{
    for (size_t i = 0; i < types.size(); ++i)
        if ((types[i] != 'N' && types[i] != 'G' && rhs[i] <= -kInf) ||
            ((types[i] == 'G' || types[i] == 'E' || types[i] == 'R') && rhs[i] >= kInf))
            return false;
    return true;
}

}  // namespace

int ConstraintCall::defer_rows()
{
    // Only rows the library is sure to take: linear, unnamed rows of linked variables of this
    // problem (their columns exist), of known types, without NaNs, all in this call's batch.
    // Anything else goes to the library at once, so that a failure is this call's own; so do
    // the rows of a call made from inside another method of the problem (a callback during a
    // solve: the library refuses them then), and a large batch, which is one library call
    // already and would only be copied.
    if (outer_ || prob_->parent || prob_->hold_depth > 1 || prob_->unlinked_con_ids ||
        !new_ids_.empty() || !own_rows_.empty() || own_entries_.size() != 1 || batch_.rows == 0 ||
        batch_.rows > kMaxDeferredBatch || batch_.cols.size() > kMaxPendingEntries / 4 ||
        batch_.named || batch_.coef_view || !batch_.qcol1.empty() || !batch_.formula_rows.empty() ||
        !finite_coefficients(batch_.coefs) || !plain_numbers(batch_.rhs) ||
        !valid_ranges(batch_.types, batch_.range) || !satisfiable_sides(batch_.types, batch_.rhs))
        return 0;
    ProblemObject *p = prob_;
    const Py_ssize_t entry = own_entries_.front().first;
    if (p->pending_known && p->pending_count > 0 && entry != p->pending_entry + p->pending_count)
        return 0;
    if (!p->pending_known) {
        // Rows are numbered from the library's row count, read once for a run of calls.
        int rows = 0;
        {
            AddCallStep step(p);
            if (guarded_call_KRVNgetintattrib(p, KRVN_ATTR_ROWS, &rows) != 0)
                return raise_problem_error(p);
        }
        p->pending_first = rows;
        p->pending_count = 0;
        p->pending_known = 1;
    }
    try {
        if (!p->pending_rows)
            p->pending_rows = new RowBatch();
        RowBatch &pend = *p->pending_rows;
        if (p->pending_count == 0) {
            pend.clear();
            p->pending_entry = entry;
        }
        const auto base = static_cast<int64_t>(pend.cols.size());
        pend.types.insert(pend.types.end(), batch_.types.begin(), batch_.types.end());
        pend.rhs.insert(pend.rhs.end(), batch_.rhs.begin(), batch_.rhs.end());
        pend.range.insert(pend.range.end(), batch_.range.begin(), batch_.range.end());
        pend.cols.insert(pend.cols.end(), batch_.cols.begin(), batch_.cols.end());
        pend.coefs.insert(pend.coefs.end(), batch_.coefs.begin(), batch_.coefs.end());
        for (int32_t i = 1; i <= batch_.rows; ++i)
            pend.starts.push_back(base + batch_.starts[static_cast<size_t>(i)]);
        pend.rows += batch_.rows;
    }
    catch (const std::bad_alloc &) {
        // Whatever went in is cut back by the row count kept apart.
        if (p->pending_rows) {
            RowBatch &pend = *p->pending_rows;
            const auto n = static_cast<size_t>(p->pending_count);
            pend.rows = p->pending_count;
            pend.types.resize(n);
            pend.rhs.resize(n);
            pend.range.resize(n);
            pend.starts.resize(n + 1);
            pend.cols.resize(static_cast<size_t>(pend.starts.back()));
            pend.coefs.resize(static_cast<size_t>(pend.starts.back()));
        }
        return 0;  // the batch goes to the library at once instead
    }
    const int32_t first = p->pending_first + p->pending_count;
    p->pending_count += batch_.rows;
    batch_.clear();
    clear_queued();
    int32_t r = first;
    for (Py_ssize_t k = entry; k < entry + own_entries_.front().second; ++k)
        link_constraint(PyList_GET_ITEM(p->constraints, k), p, static_cast<uint32_t>(r++));
    committed_ = true;
    if (p->pending_count >= kMaxPendingRows || p->pending_rows->cols.size() >= kMaxPendingEntries) {
        // The next rows follow the ones given now: the count stays known.
        if (flush_pending_rows(p) != 0)
            return -1;
        p->pending_first = r;
        p->pending_count = 0;
        p->pending_known = 1;
    }
    return 1;
}

int flush_pending_rows(ProblemObject *home)
{
    home->pending_known = 0;
    const int32_t count = home->pending_count;
    if (count == 0)
        return 0;
    home->pending_count = 0;
    RowBatch &batch = *home->pending_rows;
    if (!home->prob) {  // torn down: the rows went with the library problem
        batch.clear();
        return 0;
    }
    int32_t first = 0;
    const int rc = guarded_detail::call(
        KRVNaddrows64_first, "KRVNaddrows64_first", home->prob, home, batch.rows,
        static_cast<int64_t>(batch.cols.size()), batch.types.data(), batch.rhs.data(),
        batch.range.data(), batch.starts.data(), batch.cols.data(), batch.coefs.data(), &first);
    const bool large = batch.cols.capacity() > kMaxPendingEntries;
    batch.clear();
    if (large) {
        delete home->pending_rows;
        home->pending_rows = nullptr;
    }
    if (rc == 0 && first == home->pending_first)
        return 0;
    // The rows did not go where their constraints point (only a lack of memory stops them:
    // they were checked when added): the constraints are taken back from the problem.
    if (rc == 0) {
        std::vector<int32_t> rows;
        for (int32_t i = 0; i < count; ++i)
            rows.push_back(first + i);
        guarded_detail::call(KRVNdelrows, "KRVNdelrows", home->prob, home, count, rows.data());
        PyErr_SetString(ModelError, "Cannot add constraint to problem");
    }
    else if (!PyErr_Occurred()) {
        raise_problem_error(home);
    }
    StashSlot pending = nullptr;
    stash_pending_error(&pending);
    PyObject *list = home->constraints;
    const Py_ssize_t end = std::min<Py_ssize_t>(home->pending_entry + count, PyList_GET_SIZE(list));
    for (Py_ssize_t k = home->pending_entry; k < end; ++k)
        mark_object_deleted(PyList_GET_ITEM(list, k), kRowKind);
    if (PyList_SetSlice(list, home->pending_entry, end, nullptr) != 0) {
        PyErr_Clear();
        warn_revert_failure("Failed to revert new model objects");
    }
    else if (home->open_add) {
        // Open calls (the one whose library call gave the rows over, say) appended their
        // entries after the waiting ones.
        home->open_add->entries_removed(end, end - home->pending_entry);
    }
    restore_stashed_error(&pending);
    return -1;
}

void ConstraintCall::entries_removed(Py_ssize_t at, Py_ssize_t count) noexcept
{
    for (auto &span : own_entries_)
        if (span.first >= at)
            span.first -= count;
    if (old_len_ >= at)
        old_len_ -= count;
    if (outer_)
        outer_->entries_removed(at, count);
}

void discard_pending_rows(ProblemObject *prob) noexcept
{
    delete prob->pending_rows;
    prob->pending_rows = nullptr;
    prob->pending_count = 0;
    prob->pending_known = 0;
}

int ConstraintCall::finish()
{
    if (check_usable() != 0)
        return -1;
    const int deferred = defer_rows();
    if (deferred != 0)
        return deferred < 0 ? -1 : 0;
    if (flush() != 0)
        return -1;
    if (prob_->unlinked_con_ids) {
        clear_queued();
    }
    else {
        // The rows of the batches follow the entries in order. Linking clears the queued mark.
        auto rows = own_rows_.begin();
        int32_t r = 0;
        for (const auto &[start, count] : own_entries_) {
            for (Py_ssize_t k = start; k < start + count; ++k) {
                // Read again at every entry: a body's finalizer may run Python code.
                PyObject *const *entries =
                    reinterpret_cast<PyListObject *>(prob_->constraints)->ob_item;
                read_rows_ahead(entries, k, start + count);
                PyObject *con = entries[k];
                if (as_constraint(con)->link_kind() == 2)
                    link_constraint(con, prob_, static_cast<uint32_t>(rows->first + r));
                else
                    as_constraint(con)->set_queued(false);
                if (++r == rows->second) {
                    ++rows;
                    r = 0;
                }
            }
        }
    }
    committed_ = true;
    return 0;
}

void ConstraintCall::undo() noexcept
{
    AddCallStep step(prob_);
    if (prob_->unlinked_con_ids)
        for (uint64_t id : new_ids_)
            prob_->unlinked_con_ids->ids.erase(id);
    if (replaced())
        return;                 // the rows and entries went with the problem's old lists
    std::vector<int32_t> rows;  // ascending
    try {
        for (const auto &[first, count] : own_rows_)
            for (int32_t i = 0; i < count; ++i)
                rows.push_back(first + i);
    }
    catch (const std::bad_alloc &) {
        warn_revert_failure("Failed to revert new model objects");
        return;
    }
    if (!rows.empty() && prob_->prob &&
        guarded_call_KRVNdelrows(prob_, static_cast<int>(rows.size()), rows.data()) != 0)
        PyErr_Clear();

    // The list from old_len_ on holds the call's entries and those of nested calls that
    // succeeded; the latter stay and move down to their new rows.
    PyObject *list = prob_->constraints;
    const Py_ssize_t len = PyList_GET_SIZE(list);
    Ref kept(PyList_New(0));
    auto span = own_entries_.begin();
    for (Py_ssize_t k = old_len_; kept && k < len; ++k) {
        while (span != own_entries_.end() && span->first + span->second <= k)
            ++span;
        if (span != own_entries_.end() && span->first <= k)
            continue;
        if (PyList_Append(kept.get(), PyList_GET_ITEM(list, k)) != 0)
            kept.reset();
    }
    if (!kept || PyList_SetSlice(list, old_len_, len, kept.get()) != 0) {
        PyErr_Clear();
        warn_revert_failure("Failed to revert new model objects");
        return;
    }
    const Py_ssize_t n = PyList_GET_SIZE(kept.get());
    if (n == 0)
        return;
    // Rows of the call below a row that stays.
    auto below = [&](int32_t row) {
        return static_cast<int32_t>(std::lower_bound(rows.begin(), rows.end(), row) - rows.begin());
    };
    if (prob_->unlinked_con_ids) {
        for (auto &entry : prob_->unlinked_con_ids->ids)
            entry.second -= below(entry.second);
        return;
    }
    for (Py_ssize_t k = 0; k < n; ++k) {
        PyObject *con = PyList_GET_ITEM(kept.get(), k);
        ConstraintObject *c = as_constraint(con);
        if (c->linked()) {
            const auto row = static_cast<int32_t>(c->index);
            set_object_link(con, kRowKind, c->problem(), row - below(row));
        }
    }
}

ConstraintCall::~ConstraintCall()
{
    if (begun_) {
        if (!committed_) {
            StashSlot pending = nullptr;
            stash_pending_error(&pending);
            waits_if_ended([this] {  // releases the user's objects
                clear_queued();
                undo();
            });
            PyErr_Clear();
            prob_->nonlinear_count -= nonlinear_added_;
            restore_stashed_error(&pending);
        }
        home_->open_add = outer_;
    }
    return_buffers();
}

namespace {

int add_constraints_with_names(ConstraintCall &call, PyObject *args, PyObject *name_arg)
{
    if (PyTuple_GET_SIZE(args) != 1) {
        PyErr_SetString(InterfaceError,
                        "problem.addConstraint requires one positional argument "
                        "when the 'name' argument is provided");
        return -1;
    }
    Ref arg(conv_npscalar2obj(PyTuple_GET_ITEM(args, 0)));
    Ref name(conv_npscalar2obj(name_arg));
    if (!arg || !name)
        return -1;
    if (PyObject_TypeCheck(arg.get(), &constraint_type)) {
        if (!PyUnicode_Check(name.get())) {
            PyErr_SetString(InterfaceError,
                            "When adding a single constraint, the 'name' argument must be a "
                            "string");
            return -1;
        }
        return call.add(arg.get(), name.get()) != 0 ? -1 : call.flush();
    }
    ParallelContainers containers;
    containers.add(make_container(arg.get()));
    if (!containers.at(0).is_iterable()) {
        PyErr_SetString(InterfaceError,
                        "problem.addConstraint requires a single constraint or "
                        "collection of constraints");
        return -1;
    }
    const bool name_is_text = PyUnicode_Check(name.get());
    if (!name_is_text) {
        if (!is_iterable_container(name.get())) {
            PyErr_SetString(InterfaceError,
                            "The 'name' argument must be a string or collection of strings");
            return -1;
        }
        containers.add(make_container(name.get()));
    }
    auto it = containers.make_parallel_iterator();
    for (; it->valid(); it->advance()) {
        Ref con(it->item(0));
        Ref row_name;
        if (name_is_text) {
            Ref key(it->key());
            row_name.reset(PyUnicode_FromFormat("%S(%S)", name.get(), key.get()));
        }
        else {
            row_name.reset(it->item(1));
        }
        if (!con || !row_name || call.add(con.get(), row_name.get()) != 0)
            return -1;
    }
    return call.flush();
}

}  // namespace

PyObject *problem_addConstraint(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        auto *prob = reinterpret_cast<ProblemObject *>(self);
        if (require_problem_handle(prob) < 0)
            return nullptr;
        static const char *kwlist[] = {"name", nullptr};
        PyObject *name = Py_None;
        if (kwargs && PyDict_GET_SIZE(kwargs) > 0) {
            Ref empty(PyTuple_New(0));
            if (!empty || !PyArg_ParseTupleAndKeywords(empty.get(), kwargs, "|$O",
                                                       const_cast<char **>(kwlist), &name))
                return nullptr;
        }
        ConstraintCall call(prob);
        if (call.begin() != 0)
            return nullptr;
        int rc = 0;
        // Room for every argument's rows ahead, named or not.
        const bool plain = call.reserve_for(&PyTuple_GET_ITEM(args, 0), PyTuple_GET_SIZE(args));
        if (name != Py_None) {
            rc = add_constraints_with_names(call, args, name);
        }
        else if (plain) {
            // Arguments holding nothing but constraints: those that are rows of one block go
            // to the library from the block, the others row by row.
            call.reuse_block_columns();
            rc = add_constraint_arguments(call, prob, args, kMaxNestingDepth);
        }
        else {
            rc = walk_nested_items(prob, args, walk_nested_recurse, add_constraint_leaf, &call,
                                   kMaxNestingDepth);
        }
        if (rc != 0 || call.finish() != 0)
            return nullptr;
        if (PyTuple_GET_SIZE(args) == 1)
            return new_ref(PyTuple_GET_ITEM(args, 0));
        return new_ref(args);
    });
}

}  // namespace korvex
