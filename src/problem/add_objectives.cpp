// problem.setObjective and problem.addObjective. Objective 0 may be linear, quadratic or
// nonlinear; its nonlinear part is carried by a transfer row and column: a free column t of
// cost 1 and an equality row t = nonlinear part whose formulas go to the nonlinear solver.
// Further objectives are linear.
//
// The transfer row and column get registry objects like every other row and column, so list
// positions and library indices agree at all times; removing the transfer deletes them
// through the registry, which renumbers every object above them.
#include "model/operands.h"
#include "module/controls.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "problem/add_common.h"
#include "problem/add_constraints.h"
#include "problem/adders.h"
#include "problem/containers.h"
#include "problem/formula.h"
#include "problem/objective_snapshot.h"
#include "problem/problem_object.h"
#include "problem/registry.h"

#include <vector>

namespace korvex {

namespace {

constexpr int kControlNameCheck = 8035;
constexpr int kNlpObjSense = 12146;
constexpr int kTransferRowStatus = 0x800;

/// One objective of a call, converted before anything changes.
struct PendingObjective {
    Ref expr;
    RowData data;
};

/// One setObjective / addObjective call: index of the first objective, the optional
/// per-objective controls (borrowed, null when not given; converted into the values below
/// before anything changes) and the objectives, converted before anything changes.
struct ObjectiveRecord {
    int32_t index = 0;
    PyObject *priority = nullptr;
    PyObject *weight = nullptr;
    PyObject *abstol = nullptr;
    PyObject *reltol = nullptr;
    bool has_priority = false;
    int priority_value = 0;
    std::vector<std::pair<int, double>> doubles;
    std::vector<PendingObjective> pending;
};

/// Argument converter: None, or anything float() takes (kept as the object).
int optional_double(PyObject *obj, void *out)
{
    if (obj != Py_None) {
        double v = PyFloat_AsDouble(obj);
        if (v == -1.0 && PyErr_Occurred())
            return 0;
    }
    *static_cast<PyObject **>(out) = obj;
    return 1;
}

/// Argument converter: None, or an int (kept as the object).
int optional_int(PyObject *obj, void *out)
{
    if (obj != Py_None && !PyLong_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "argument must be int, not %.50s", Py_TYPE(obj)->tp_name);
        return 0;
    }
    *static_cast<PyObject **>(out) = obj;
    return 1;
}

int lib_fail(ProblemObject *prob)
{
    return raise_problem_error(prob);
}

/// Converts the controls given to the call. 0 or -1 with an error.
int convert_objective_controls(ObjectiveRecord &rec)
{
    if (rec.priority && rec.priority != Py_None) {
        long v = PyLong_AsLong(rec.priority);
        if (v == -1 && PyErr_Occurred())
            return -1;
        rec.has_priority = true;
        rec.priority_value = static_cast<int>(v);
    }
    const std::pair<int, PyObject *> doubles[] = {
        {kObjWeight, rec.weight}, {kObjAbsTol, rec.abstol}, {kObjRelTol, rec.reltol}};
    for (const auto &d : doubles) {
        if (!d.second || d.second == Py_None)
            continue;
        double v = PyFloat_AsDouble(d.second);
        if (v == -1.0 && PyErr_Occurred())
            return -1;
        rec.doubles.emplace_back(d.first, v);
    }
    return 0;
}

int set_objective_controls(ProblemObject *prob, int32_t k, const ObjectiveRecord &rec)
{
    if (rec.has_priority &&
        guarded_call_KRVNsetobjintcontrol(prob, k, kObjPriority, rec.priority_value) != 0)
        return lib_fail(prob);
    for (const auto &d : rec.doubles) {
        if (guarded_call_KRVNsetobjdblcontrol(prob, k, d.first, d.second) != 0)
            return lib_fail(prob);
    }
    return 0;
}

/// addnames with the name check control switched off around it.
int add_unchecked_name(ProblemObject *prob, int type, const char *name, int32_t index)
{
    int saved = 0;
    if (guarded_call_KRVNgetintcontrol(prob, kControlNameCheck, &saved) != 0 ||
        guarded_call_KRVNsetintcontrol(prob, kControlNameCheck, 0) != 0)
        return lib_fail(prob);
    int rc = guarded_call_KRVNaddnames(prob, type, name, index, index);
    int rc2 = guarded_call_KRVNsetintcontrol(prob, kControlNameCheck, saved);
    return rc != 0 || rc2 != 0 ? lib_fail(prob) : 0;
}

/// Builds the transfer row and column for the formulas of `data`. 0 or -1 (nothing left
/// behind on failure).
int build_objective_transfer(ProblemObject *prob, const RowData &data)
{
    int32_t row, col;
    if (read_int_attrib(prob, kAttrOriginalRows, &row) != 0 ||
        read_int_attrib(prob, kAttrOriginalCols, &col) != 0)
        return -1;
    ConstraintManager rows(prob);
    VarManager cols(prob);
    rows.append_new(1);
    cols.append_new(1);
    bool row_added = false, col_added = false;
    auto fail = [&]() {
        raise_problem_error(prob);
        StashSlot pending = nullptr;
        stash_pending_error(&pending);
        if (col_added)
            undo_cols(prob, col, 1);
        if (row_added)
            undo_rows(prob, row, 1);
        PyErr_Clear();
        restore_stashed_error(&pending);
        return -1;
    };
    const char type = 'E';
    const double zero = 0.0;
    const int64_t row_start = 0;
    const int32_t no_col = 0;
    if (guarded_call_KRVNaddrows64(prob, 1, 0, &type, &zero, nullptr, &row_start, &no_col, &zero) !=
        0)
        return fail();
    row_added = true;
    if (add_unchecked_name(prob, 1, "objtransferrow", row) != 0)
        return fail();
    const double cost = 1.0, coef = -1.0, lb = -1e20, ub = 1e20;
    const int64_t col_starts[2] = {0, 1};
    if (guarded_call_KRVNaddcols64(prob, 1, 1, &cost, col_starts, &row, &coef, &lb, &ub) != 0)
        return fail();
    col_added = true;
    if (add_unchecked_name(prob, 2, "objtransfercol", col) != 0)
        return fail();
    if (guarded_call_KNLPchgvar(prob, col, &row, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
        return fail();
    int status = 0;
    if (guarded_call_KNLPgetrowstatus(prob, row, &status) != 0)
        return fail();
    status |= kTransferRowStatus;
    if (guarded_call_KNLPchgrowstatus(prob, row, &status) != 0)
        return fail();
    std::vector<int32_t> formula_rows(data.nformulas(), row);
    if (guarded_call_KNLPaddcoefs(prob, static_cast<int>(data.nformulas()), formula_rows.data(),
                                  data.formula_cols.data(), data.formula_factors.data(),
                                  data.formula_start.data(), 1, data.tokens.type.data(),
                                  data.tokens.value.data()) != 0)
        return fail();
    rows.commit();
    cols.commit();
    prob->transfer_row = row;
    prob->transfer_column = col;
    prob->nonlinear_objective = 1;
    return 0;
}

/// Objective 0 becomes `item`: the linear part and constant in one call (every column gets
/// its new coefficient or zero), then the quadratic part, then the transfer row and column of
/// a nonlinear part. Columns above a removed transfer column are renumbered: `renumbered` is
/// set and a nonlinear part is converted again with the new numbers.
int set_first_objective(ProblemObject *prob, PendingObjective &item, bool *renumbered)
{
    if (undo_nonlinear_construction(prob) != 0)
        return -1;
    int32_t n;
    if (read_int_attrib(prob, kAttrOriginalCols, &n) != 0)
        return -1;
    RowData &data = item.data;
    std::vector<int32_t> ind = index_range(-1, n + 1);  // -1: the constant
    std::vector<double> values(ind.size(), 0.0);
    values[0] = -data.constant;
    for (size_t i = 0; i < data.cols.size(); ++i) {
        const int32_t col = data.cols[i];
        if (col >= 0 && col < n) {
            values[static_cast<size_t>(col) + 1] = data.coefs[i];
        }
        else {  // the library refuses it
            ind.push_back(col);
            values.push_back(data.coefs[i]);
        }
    }
    if (guarded_call_KRVNchgobj(prob, static_cast<int>(ind.size()), ind.data(), values.data()) != 0)
        return lib_fail(prob);
    QuadraticTriplets old;
    if (read_objective_quadratic(prob, n, old) != 0)
        return -1;
    std::vector<double> zeros(old.coef.size(), 0.0);
    if (!zeros.empty() &&
        guarded_call_KRVNchgmqobj64(prob, static_cast<int64_t>(zeros.size()), old.col1.data(),
                                    old.col2.data(), zeros.data()) != 0)
        return lib_fail(prob);
    if (!data.qcol1.empty() &&
        guarded_call_KRVNchgmqobj64(prob, static_cast<int64_t>(data.qcol1.size()),
                                    data.qcol1.data(), data.qcol2.data(), data.qcoef.data()) != 0)
        return lib_fail(prob);
    if (prob->nonlinear_objective) {
        if (remove_objective_transfer(prob) != 0)
            return -1;
        *renumbered = true;
    }
    if (data.nformulas() == 0)
        return 0;
    if (*renumbered && conv_expr2rowdata(prob, item.expr.get(), data, true) != 0)
        return -1;
    return build_objective_transfer(prob, data);
}

int set_further_objective(ProblemObject *prob, const RowData &data, int32_t k)
{
    int32_t n;
    if (read_int_attrib(prob, kAttrOriginalCols, &n) != 0)
        return -1;
    std::vector<int32_t> ind = index_range(0, n);
    std::vector<double> zeros(static_cast<size_t>(n), 0.0);
    if (guarded_call_KRVNchgobjn(prob, k, n, ind.data(), zeros.data()) != 0)
        return lib_fail(prob);
    if (!data.cols.empty() && guarded_call_KRVNchgobjn(prob, k, static_cast<int>(data.cols.size()),
                                                       data.cols.data(), data.coefs.data()) != 0)
        return lib_fail(prob);
    if (guarded_call_KRVNsetobjdblcontrol(prob, k, kObjConstant, data.constant) != 0)
        return lib_fail(prob);
    return 0;
}

/// Walk step: converts one objective of the call.
int collect_objective(ProblemObject *prob, PyObject *e, void *data)
{
    auto *rec = static_cast<ObjectiveRecord *>(data);
    if (operand_kind(e) == kInvalidOperand) {
        PyErr_SetString(ModelError, "Invalid object set as objective");
        return -1;
    }
    PendingObjective item{Ref(new_ref(e)), RowData{}};
    if (conv_expr2rowdata(prob, e, item.data, true) != 0)
        return -1;
    rec->pending.push_back(std::move(item));
    return 0;
}

bool quadratic_or_nonlinear(const RowData &data)
{
    return !data.qcol1.empty() || data.nformulas() > 0;
}

/// Objectives after the first must be linear, and so must objective 0 (as the call leaves it)
/// when there are several.
int check_further_objectives(ProblemObject *prob, const ObjectiveRecord &rec)
{
    bool first_nonlinear;
    if (rec.index == 0 && !rec.pending.empty()) {
        first_nonlinear = quadratic_or_nonlinear(rec.pending.front().data);
    }
    else {
        int32_t qsize;
        if (read_int_attrib(prob, kAttrQuadObjSize, &qsize) != 0)
            return -1;
        first_nonlinear = qsize > 0 || prob->nonlinear_objective;
    }
    for (size_t i = 0; i < rec.pending.size(); ++i) {
        if (rec.index + static_cast<int32_t>(i) > 0 &&
            (first_nonlinear || quadratic_or_nonlinear(rec.pending[i].data))) {
            PyErr_SetString(ModelError,
                            "Quadratic and nonlinear objectives are not supported "
                            "in multi-objective problems");
            return -1;
        }
    }
    return 0;
}

/// The library steps of a call whose arguments are all converted and checked: the sense
/// (0 when unchanged), then each objective with its controls (or the controls alone).
int apply_objectives(ProblemObject *prob, ObjectiveRecord &rec, int sense)
{
    if (sense != 0 &&
        (guarded_call_KRVNchgobjsense(prob, sense) != 0 ||
         guarded_call_KNLPsetdblcontrol(prob, kNlpObjSense, static_cast<double>(sense)) != 0))
        return lib_fail(prob);
    if (rec.pending.empty())
        return set_objective_controls(prob, rec.index, rec);
    bool renumbered = false;
    for (size_t i = 0; i < rec.pending.size(); ++i) {
        PendingObjective &item = rec.pending[i];
        const int32_t k = rec.index + static_cast<int32_t>(i);
        if (k > 0 && renumbered && conv_expr2rowdata(prob, item.expr.get(), item.data, true) != 0)
            return -1;
        // Objective 0 exists already: its controls go first, so that nothing can fail once a
        // transfer row and column of its old nonlinear part are gone.
        int rc = k > 0 ? set_further_objective(prob, item.data, k)
                       : set_objective_controls(prob, 0, rec);
        if (rc == 0)
            rc = k > 0 ? set_objective_controls(prob, k, rec)
                       : set_first_objective(prob, item, &renumbered);
        if (rc != 0)
            return -1;
    }
    return 0;
}

/// Checks the converted call, then changes the library; a failure on the way puts back the
/// objectives as they were. 0 or -1 with an error.
int change_objectives(ProblemObject *prob, ObjectiveRecord &rec, int sense)
{
    if (convert_objective_controls(rec) != 0 || check_further_objectives(prob, rec) != 0)
        return -1;
    // The transfer row and column of a nonlinear first objective come and go as a row and a
    // column of the problem: not while an add call holds row numbers (refused before anything
    // changes).
    if (adding_constraints(prob) && rec.index == 0 && !rec.pending.empty() &&
        (prob->nonlinear_objective || rec.pending[0].data.nformulas() > 0) &&
        refuse_during_add(prob, prob->nonlinear_objective ? "KRVNdelcols" : "KRVNaddrows64"))
        return -1;
    const auto n = static_cast<int32_t>(rec.pending.empty() ? 1 : rec.pending.size());
    ObjectiveSnapshot before;
    if (save_objectives(prob, rec.index, n, before) != 0)
        return -1;
    if (apply_objectives(prob, rec, sense) == 0)
        return 0;
    restore_objectives(prob, before);
    return -1;
}

int too_many_objectives()
{
    PyErr_SetString(ModelError, "Use addObjective to add more than one objective to the problem");
    return -1;
}

/// The single objective inside a one-element array or sequence (new reference).
PyObject *unwrap_objective(PyObject *obj)
{
    Ref current(new_ref(obj));
    if (classify_nested(obj) == kNestedArray) {
        Ref size(PyObject_GetAttrString(obj, "size"));
        if (!size)
            return nullptr;
        if (PyLong_AsSsize_t(size.get()) != 1) {
            too_many_objectives();
            return nullptr;
        }
        Ref flat(PyObject_GetAttrString(obj, "flat"));
        Ref zero(PyLong_FromLong(0));
        current.reset(flat && zero ? PyObject_GetItem(flat.get(), zero.get()) : nullptr);
        if (!current)
            return nullptr;
    }
    if (!PyUnicode_Check(current.get()) && PySequence_Check(current.get())) {
        Py_ssize_t len = PySequence_Size(current.get());
        if (len < 0)
            return nullptr;
        if (len != 1) {
            too_many_objectives();
            return nullptr;
        }
        current.reset(PySequence_GetItem(current.get(), 0));
    }
    return current.release();
}

}  // namespace

int find_objective_transfer(ProblemObject *prob, int nrows)
{
    prob->transfer_row = prob->transfer_column = -1;
    prob->nonlinear_objective = 0;
    for (int32_t row = 0; row < nrows; ++row) {
        int status = 0;
        if (guarded_call_KNLPgetrowstatus(prob, row, &status) != 0)
            return lib_fail(prob);
        if (!(status & kTransferRowStatus))
            continue;
        // The transfer row holds the formulas and -1 times the transfer column, nothing else.
        int start[2] = {0, 0}, ncoefs = 0, col = -1;
        double coef = 0;
        if (guarded_call_KRVNgetrows(prob, start, &col, &coef, 1, &ncoefs, row, row) != 0)
            return lib_fail(prob);
        if (ncoefs != 1 || coef != -1.0)
            return 0;
        prob->transfer_row = row;
        prob->transfer_column = col;
        prob->nonlinear_objective = 1;
        return 0;
    }
    return 0;
}

int remove_objective_transfer(ProblemObject *prob)
{
    if (!prob->nonlinear_objective)
        return 0;
    const int32_t row = prob->transfer_row, col = prob->transfer_column;
    int n = 0;
    if (guarded_call_KNLPgetcoefs(prob, &n, nullptr, nullptr) != 0)
        return lib_fail(prob);
    const double zero = 0.0;
    if (guarded_call_KRVNchgobj(prob, 1, &col, &zero) != 0)
        return lib_fail(prob);
    std::vector<int32_t> rows(static_cast<size_t>(n)), cols(static_cast<size_t>(n));
    if (n > 0 && guarded_call_KNLPgetcoefs(prob, &n, rows.data(), cols.data()) != 0)
        return lib_fail(prob);
    for (size_t i = rows.size(); i-- > 0;) {
        if (rows[i] == row && guarded_call_KNLPdelcoefs(prob, 1, &rows[i], &cols[i]) != 0)
            return lib_fail(prob);
    }
    int status = 0;
    if (guarded_call_KNLPgetrowstatus(prob, row, &status) != 0)
        return lib_fail(prob);
    status &= ~kTransferRowStatus;
    if (guarded_call_KNLPchgrowstatus(prob, row, &status) != 0)
        return lib_fail(prob);
    const int32_t no_row = -1;
    if (guarded_call_KNLPchgvar(prob, col, &no_row, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr) != 0 ||
        guarded_call_KNLPdelvars(prob, 1, &col) != 0)
        return lib_fail(prob);
    // Through the registry: the two objects are marked deleted and every variable and
    // constraint above them is renumbered.
    int rc = delete_and_renumber(prob, col, col, nullptr, kColumnKind);
    if (rc == 0)
        rc = delete_and_renumber(prob, row, row, nullptr, kRowKind);
    if (rc != 0)
        return rc > 0 ? lib_fail(prob) : -1;
    prob->transfer_row = -1;
    prob->transfer_column = -1;
    prob->nonlinear_objective = 0;
    return 0;
}

PyObject *problem_setObjective(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        auto *prob = reinterpret_cast<ProblemObject *>(self);
        if (require_problem_handle(prob) < 0)
            return nullptr;
        static const char *kwlist[] = {"objective", "sense",  "objidx", "priority",
                                       "weight",    "abstol", "reltol", nullptr};
        PyObject *objective = Py_None, *sense = nullptr;
        int objidx = 0;
        ObjectiveRecord rec;
        if (!PyArg_ParseTupleAndKeywords(
                args, kwargs, "|OO&iO&O&O&O&", const_cast<char **>(kwlist), &objective,
                optional_int, &sense, &objidx, optional_int, &rec.priority, optional_double,
                &rec.weight, optional_double, &rec.abstol, optional_double, &rec.reltol))
            return nullptr;
        if (objidx < 0) {
            PyErr_SetString(ModelError, "Invalid objective index");
            return nullptr;
        }
        rec.index = objidx;
        Ref target;
        if (objective != Py_None) {
            target.reset(unwrap_objective(objective));
            if (!target)
                return nullptr;
        }
        int new_sense = 0;
        if (sense && sense != Py_None) {
            int overflow = 0;
            long s = PyLong_AsLongAndOverflow(sense, &overflow);
            if (s != 1 && s != -1) {
                PyErr_Format(ModelError, "Invalid optimization sense: %d",
                             overflow ? 0 : static_cast<int>(s));
                return nullptr;
            }
            if (objidx == 0) {
                new_sense = static_cast<int>(s);
            }
            else {
                double current;
                if (read_dbl_attrib(prob, kAttrObjSense, &current) != 0)
                    return nullptr;
                if (current != static_cast<double>(s)) {
                    PyErr_SetString(ModelError,
                                    "All objectives must have the same sense. To use the "
                                    "opposite sense for secondary objectives, set the weight "
                                    "to -1.");
                    return nullptr;
                }
            }
        }
        if (target && walk_nested_items(prob, target.get(), walk_nested_recurse, collect_objective,
                                        &rec, kMaxNestingDepth) != 0)
            return nullptr;
        if (change_objectives(prob, rec, new_sense) != 0)
            return nullptr;
        return new_none_ref();
    });
}

PyObject *problem_addObjective(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        auto *prob = reinterpret_cast<ProblemObject *>(self);
        if (require_problem_handle(prob) < 0)
            return nullptr;
        static const char *kwlist[] = {"priority", "weight", "abstol", "reltol", nullptr};
        ObjectiveRecord rec;
        Ref empty(PyTuple_New(0));
        if (!empty || !PyArg_ParseTupleAndKeywords(
                          empty.get(), kwargs, "|$O&O&O&O&", const_cast<char **>(kwlist),
                          optional_int, &rec.priority, optional_double, &rec.weight,
                          optional_double, &rec.abstol, optional_double, &rec.reltol))
            return nullptr;
        int32_t index, qsize;
        if (read_int_attrib(prob, kAttrObjectives, &index) != 0 ||
            read_int_attrib(prob, kAttrQuadObjSize, &qsize) != 0)
            return nullptr;
        if (index == 1 && qsize == 0 && !prob->nonlinear_objective) {
            // An empty default objective is replaced rather than followed.
            int32_t n;
            if (read_int_attrib(prob, kAttrCols, &n) != 0)
                return nullptr;
            std::vector<double> coefs(static_cast<size_t>(n > 0 ? n : 0));
            if (n > 0 && guarded_call_KRVNgetobj(prob, coefs.data(), 0, n - 1) != 0)
                return raise_problem_error(prob), nullptr;
            bool all_zero = true;
            for (double c : coefs)
                all_zero = all_zero && c == 0.0;
            if (all_zero)
                index = 0;
        }
        rec.index = index;
        if (walk_nested_items(prob, args, walk_nested_recurse, collect_objective, &rec,
                              kMaxNestingDepth) != 0 ||
            change_objectives(prob, rec, 0) != 0)
            return nullptr;
        return new_none_ref();
    });
}

}  // namespace korvex
