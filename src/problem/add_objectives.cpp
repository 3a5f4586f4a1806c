// problem.setObjective and problem.addObjective. Objective 0 may be linear, quadratic or
// nonlinear; its nonlinear part is carried by a transfer row and column: a free column t of
// cost 1 and an equality row t = nonlinear part whose formulas go to the nonlinear solver.
// Further objectives are linear.
//
// The transfer row and column get registry objects like every other row and column, so list
// positions and library indices agree at all times; removing the transfer deletes them
// through the registry, which renumbers every object above them.
#include <vector>

#include "model/operands.h"
#include "module/controls.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "problem/add_common.h"
#include "problem/adders.h"
#include "problem/containers.h"
#include "problem/formula.h"
#include "problem/problem_object.h"
#include "problem/registry.h"

namespace korvex {

namespace {

constexpr int kObjPriority = 20001;
constexpr int kObjWeight = 20002;
constexpr int kObjAbsTol = 20003;
constexpr int kObjRelTol = 20004;
constexpr int kObjConstant = 20005;
constexpr int kControlNameCheck = 8035;
constexpr int kNlpObjSense = 12146;
constexpr int kTransferRowStatus = 0x800;

/// One setObjective / addObjective call: index of the first objective, the optional
/// per-objective controls (borrowed, null when not given) and the objectives set so far.
struct ObjectiveRecord {
    int32_t index;
    PyObject *priority;
    PyObject *weight;
    PyObject *abstol;
    PyObject *reltol;
    int32_t count;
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

int lib_fail(ProblemObject *prob) { return raise_problem_error(prob); }

int set_objective_controls(ProblemObject *prob, int32_t k, const ObjectiveRecord &rec)
{
    if (rec.priority && rec.priority != Py_None) {
        long v = PyLong_AsLong(rec.priority);
        if (v == -1 && PyErr_Occurred())
            return -1;
        if (guarded_call_KRVNsetobjintcontrol(prob, k, kObjPriority, static_cast<int>(v)) != 0)
            return lib_fail(prob);
    }
    const std::pair<int, PyObject *> doubles[] = {
        {kObjWeight, rec.weight}, {kObjAbsTol, rec.abstol}, {kObjRelTol, rec.reltol}};
    for (const auto &d : doubles) {
        if (!d.second || d.second == Py_None)
            continue;
        double v = PyFloat_AsDouble(d.second);
        if (v == -1.0 && PyErr_Occurred())
            return -1;
        if (guarded_call_KRVNsetobjdblcontrol(prob, k, d.first, v) != 0)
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
    if (guarded_call_KRVNaddrows64(prob, 1, 0, &type, &zero, nullptr, &row_start, &no_col,
                                   &zero) != 0)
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

/// Zeroes objective 0: constant, linear and quadratic part.
int clear_first_objective(ProblemObject *prob, int32_t n)
{
    const int32_t constant_col = -1;
    const double zero = 0.0;
    if (guarded_call_KRVNchgobj(prob, 1, &constant_col, &zero) != 0)
        return lib_fail(prob);
    if (n <= 0)
        return 0;
    std::vector<int32_t> ind = index_range(0, n);
    std::vector<double> zeros(static_cast<size_t>(n), 0.0);
    if (guarded_call_KRVNchgobj(prob, n, ind.data(), zeros.data()) != 0)
        return lib_fail(prob);
    int ncoefs = 0;
    std::vector<int32_t> start(static_cast<size_t>(n) + 1, 0);
    if (guarded_call_KRVNgetmqobj(prob, start.data(), nullptr, nullptr, 0, &ncoefs, 0,
                                  n - 1) != 0)
        return lib_fail(prob);
    if (ncoefs <= 0)
        return 0;
    std::vector<int32_t> rows(static_cast<size_t>(ncoefs));
    std::vector<double> coefs(static_cast<size_t>(ncoefs));
    int got = 0;
    if (guarded_call_KRVNgetmqobj(prob, start.data(), rows.data(), coefs.data(), ncoefs, &got, 0,
                                  n - 1) != 0)
        return lib_fail(prob);
    got = got < ncoefs ? got : ncoefs;
    std::vector<int32_t> col1, col2;
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t k = start[static_cast<size_t>(j)];
             k < start[static_cast<size_t>(j) + 1] && k < got; ++k) {
            col1.push_back(rows[static_cast<size_t>(k)]);
            col2.push_back(j);
        }
    }
    std::vector<double> qzeros(col1.size(), 0.0);
    if (!col1.empty() && guarded_call_KRVNchgmqobj(prob, static_cast<int>(col1.size()),
                                                   col1.data(), col2.data(),
                                                   qzeros.data()) != 0)
        return lib_fail(prob);
    return 0;
}

int set_first_objective(ProblemObject *prob, PyObject *e)
{
    int32_t nobj;
    if (read_int_attrib(prob, kAttrObjectives, &nobj) != 0)
        return -1;
    if (undo_nonlinear_construction(prob) != 0)
        return -1;
    int32_t n;
    if (read_int_attrib(prob, kAttrOriginalCols, &n) != 0)
        return -1;
    if (clear_first_objective(prob, n) != 0)
        return -1;
    if (remove_objective_transfer(prob) != 0)
        return -1;
    RowData data;
    if (conv_expr2rowdata(prob, e, data, true) != 0)
        return -1;
    if (data.constant != 0.0) {
        const int32_t constant_col = -1;
        const double value = -data.constant;
        if (guarded_call_KRVNchgobj(prob, 1, &constant_col, &value) != 0)
            return lib_fail(prob);
    }
    if (!data.cols.empty() &&
        guarded_call_KRVNchgobj(prob, static_cast<int>(data.cols.size()), data.cols.data(),
                                data.coefs.data()) != 0)
        return lib_fail(prob);
    if (!data.qcol1.empty() &&
        guarded_call_KRVNchgmqobj64(prob, static_cast<int64_t>(data.qcol1.size()),
                                    data.qcol1.data(), data.qcol2.data(),
                                    data.qcoef.data()) != 0)
        return lib_fail(prob);
    if (data.nformulas() > 0)
        return build_objective_transfer(prob, data);
    return 0;
}

int set_further_objective(ProblemObject *prob, PyObject *e, int32_t k)
{
    RowData data;
    if (conv_expr2rowdata(prob, e, data, true) != 0)
        return -1;
    int32_t qsize;
    if (read_int_attrib(prob, kAttrQuadObjSize, &qsize) != 0)
        return -1;
    if (!data.qcol1.empty() || data.nformulas() > 0 || qsize > 0 ||
        prob->nonlinear_objective) {
        PyErr_SetString(ModelError, "Quadratic and nonlinear objectives are not supported in "
                                    "multi-objective problems");
        return -1;
    }
    int32_t n;
    if (read_int_attrib(prob, kAttrOriginalCols, &n) != 0)
        return -1;
    std::vector<int32_t> ind = index_range(0, n);
    std::vector<double> zeros(static_cast<size_t>(n), 0.0);
    if (guarded_call_KRVNchgobjn(prob, k, n, ind.data(), zeros.data()) != 0)
        return lib_fail(prob);
    if (!data.cols.empty() &&
        guarded_call_KRVNchgobjn(prob, k, static_cast<int>(data.cols.size()), data.cols.data(),
                                 data.coefs.data()) != 0)
        return lib_fail(prob);
    if (guarded_call_KRVNsetobjdblcontrol(prob, k, kObjConstant, data.constant) != 0)
        return lib_fail(prob);
    return 0;
}

int set_objective_leaf(ProblemObject *prob, PyObject *e, void *data)
{
    auto *rec = static_cast<ObjectiveRecord *>(data);
    if (operand_kind(e) == kInvalidOperand) {
        PyErr_SetString(ModelError, "Invalid object set as objective");
        return -1;
    }
    const int32_t k = rec->index + rec->count;
    int rc = k > 0 ? set_further_objective(prob, e, k) : set_first_objective(prob, e);
    if (rc != 0 || set_objective_controls(prob, k, *rec) != 0)
        return -1;
    ++rec->count;
    return 0;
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
        ObjectiveRecord rec{0, nullptr, nullptr, nullptr, nullptr, 0};
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|OO&iO&O&O&O&",
                                         const_cast<char **>(kwlist), &objective, optional_int,
                                         &sense, &objidx, optional_int, &rec.priority,
                                         optional_double, &rec.weight, optional_double,
                                         &rec.abstol, optional_double, &rec.reltol))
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
        if (sense && sense != Py_None) {
            int overflow = 0;
            long s = PyLong_AsLongAndOverflow(sense, &overflow);
            if (s != 1 && s != -1) {
                PyErr_Format(ModelError, "Invalid optimization sense: %d",
                             overflow ? 0 : static_cast<int>(s));
                return nullptr;
            }
            if (objidx == 0) {
                if (guarded_call_KRVNchgobjsense(prob, static_cast<int>(s)) != 0 ||
                    guarded_call_KNLPsetdblcontrol(prob, kNlpObjSense, static_cast<double>(s)))
                    return raise_problem_error(prob), nullptr;
            } else {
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
        if (target) {
            if (walk_nested_items(prob, target.get(), walk_nested_recurse, set_objective_leaf,
                                  &rec, kMaxNestingDepth) != 0)
                return nullptr;
        } else if (set_objective_controls(prob, objidx, rec) != 0) {
            return nullptr;
        }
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
        ObjectiveRecord rec{0, nullptr, nullptr, nullptr, nullptr, 0};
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
        if (walk_nested_items(prob, args, walk_nested_recurse, set_objective_leaf, &rec,
                              kMaxNestingDepth) != 0)
            return nullptr;
        return new_none_ref();
    });
}

}  // namespace korvex
