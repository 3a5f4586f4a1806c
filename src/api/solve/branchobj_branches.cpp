// The deprecated `branches` argument of korvex.branchobj: each item is one branch, made of one
// constraint or of a list or tuple of constraints. A constraint with one linear term becomes
// bounds on its column, any other linear constraint becomes rows of the branch.
#include "api/solve/branchobj_internal.h"
#include "model/constraint.h"
#include "module/guarded_call.h"
#include "problem/formula.h"

#include <vector>

namespace korvex {

namespace {

// Stands for "no bound" on a side; add_bound_branch starts from these values and sends just the
// sides that moved away from them.
constexpr double kInfinity = 1e20;
// Half of kInfinity, so a bound such as 6e19 already counts as absent in add_bound_branch.
constexpr double kInfinityTest = 5e19;

[[noreturn]] void branch_error(const char *format, Py_ssize_t branch)
{
    // The formats use %i, which reads an int, so the Py_ssize_t index has to be narrowed before it
    // goes through the variadic call.
    PyErr_Format(ModelError, format, static_cast<int>(branch));
    throw_pending();
}

// The bounds lb - c <= a*x <= ub - c on the column of the single term a*x (c: the body's
// constant, moved to the bounds like the row conversion moves it to the right-hand side).
void add_bound_branch(BranchobjObject *bo, int branch, int32_t col, double a, double lb, double ub,
                      double c)
{
    // Without this check the divisions below would divide by zero.
    if (a == 0.0) {
        PyErr_SetString(ModelError, "Coefficient zero in branch");
        throw_pending();
    }
    // Decided on the original bounds, before shifting and dividing: an upper bound of 1e20 divided
    // by 4 is 2.5e19 and would pass for a finite one afterwards.
    const bool has_lb = lb > -kInfinityTest, has_ub = ub < kInfinityTest;
    double lower = -kInfinity, upper = kInfinity;
    // For 2*x + 1 <= 7 the upper bound is (7 - 1) / 2 = 3.
    if (a > 0) {
        if (has_lb)
            lower = (lb - c) / a;
        if (has_ub)
            upper = (ub - c) / a;
    }
    else {
        // Dividing by a negative coefficient swaps the sides: -2*x <= 6 gives the lower bound 6 /
        // -2 = -3.
        if (has_ub)
            lower = (ub - c) / a;
        if (has_lb)
            upper = (lb - c) / a;
    }
    char types[2];
    int32_t cols[2];
    double values[2];
    // Counts the bounds to send, from 0 to 2. An equality such as x = 4 sends both 'L' and 'U'
    // with the value 4, and a constraint without finite bounds sends none.
    int n = 0;
    if (lower > -kInfinity) {
        types[n] = 'L', cols[n] = col, values[n] = lower;
        ++n;
    }
    if (upper < kInfinity) {
        types[n] = 'U', cols[n] = col, values[n] = upper;
        ++n;
    }
    bo_frame::check(bo, guarded_call_KRVN_bo_addbounds(bo, branch, n, types, cols, values));
}

void add_row(BranchobjObject *bo, int branch, char type, double rhs, const RowData &rd)
{
    const int ncoefs = static_cast<int>(rd.cols.size());
    // The row's coefficients occupy positions 0 up to but not including `ncoefs`; the second entry
    // marks that end.
    const int start[2] = {0, ncoefs};
    bo_frame::check(bo, guarded_call_KRVN_bo_addrows(bo, branch, 1, ncoefs, &type, &rhs, start,
                                                     rd.cols.data(), rd.coefs.data()));
}

void add_row_branch(BranchobjObject *bo, int branch, double lb, double ub, const RowData &rd)
{
    // The constant moves to the right-hand side: x + y + 2 <= 5 is sent as x + y <= 3.
    const double c = rd.constant;
    const bool has_lb = lb > -kInfinity, has_ub = ub < kInfinity;
    if (has_lb && has_ub) {
        // Equal ends need the single row type 'E'; other pairs of finite ends take the two-row
        // form.
        if (lb == ub) {
            add_row(bo, branch, 'E', lb - c, rd);
        }
        else {
            // A range is two rows: its lower end, then its upper end.
            add_row(bo, branch, 'G', lb - c, rd);
            add_row(bo, branch, 'L', ub - c, rd);
        }
    }
    else if (has_ub) {
        add_row(bo, branch, 'L', ub - c, rd);
    }
    else if (has_lb) {
        add_row(bo, branch, 'G', lb - c, rd);
    }
    else {
        // With neither end finite there is no row type to send, so the constraint is refused,
        // unlike the single-term case, which then adds zero bounds.
        PyErr_SetString(ModelError, "Branch cannot have a free row");
        throw_pending();
    }
}

// Validates one constraint and adds it to branch number `branch`. The state, link and body checks
// come first, since the conversion needs a body to work on; all failures are thrown.
void add_constraint(BranchobjObject *bo, Py_ssize_t branch, PyObject *con)
{
    if (check_constraint_state(con) < 0)
        throw_pending();
    ConstraintObject *c = as_constraint(con);
    if (c->linked())
        branch_error("Branch %i contains a constraint that has been added to a problem, invalid",
                     branch);
    PyObject *body = c->body();
    if (!body || body == Py_None)
        branch_error("Branch %i contains a constraint with no body, invalid", branch);
    RowData rd;
    if (conv_expr2rowdata(bo->problem, body, rd, false) != 0)
        throw_pending();
    // Branches take just bounds and linear rows here, so quadratic terms or formulas found by the
    // conversion end the call before anything of this constraint is sent.
    if (!rd.qcol1.empty() || rd.nformulas() > 0)
        branch_error("Branch %i contains a quadratic or nonlinear constraint, invalid", branch);
    const double lb = get_constraint_lb(con), ub = get_constraint_ub(con);
    const int b = static_cast<int>(branch);
    // Exactly one column becomes bounds. A body with no column at all goes the row way too, with
    // zero coefficients.
    if (rd.cols.size() == 1)
        add_bound_branch(bo, b, rd.cols[0], rd.coefs[0], lb, ub, rd.constant);
    else
        add_row_branch(bo, b, lb, ub, rd);
}

}  // namespace

// The branches are created first and filled afterwards. An error halfway returns -1 and leaves
// those already added in the library object; nothing is rolled back here.
int add_initial_branches(BranchobjObject *bo, PyObject *branches)
{
    return entry_frame<int>(-1, [&]() -> int {
        if (!PyList_Check(branches) && !PyTuple_Check(branches)) {
            PyErr_SetString(ModelError,
                            "The branches parameter must be a list or a tuple of elements. Each "
                            "element of the list/tuple must be a constraint, a variable bound, or "
                            "a list/tuple thereof.");
            throw_pending();
        }
        // Another thread may change a list while the library runs: work on a copy.
        PyObject *seq = PySequence_Tuple(branches);
        if (!seq)
            throw_pending();
        frame::Owned hold(seq);
        const Py_ssize_t n = PyTuple_GET_SIZE(seq);
        // All branches are appended in one call, so on a new branching object item i of the
        // sequence is branch i below.
        bo_frame::check(bo, guarded_call_KRVN_bo_addbranches(bo, static_cast<int>(n)));
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject *item = PyTuple_GET_ITEM(seq, i);
            if (PyList_Check(item) || PyTuple_Check(item)) {
                // The inner list is copied for the same reason as the outer one; the tuple also
                // keeps the constraints alive during the library calls.
                PyObject *elems = PySequence_Tuple(item);
                if (!elems)
                    throw_pending();
                frame::Owned hold_elems(elems);
                // The elements all go to the same branch i, so together they restrict it. An empty
                // list leaves the branch with no restriction.
                for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(elems); ++k) {
                    PyObject *con = PyTuple_GET_ITEM(elems, k);
                    if (!PyObject_TypeCheck(con, &constraint_type))
                        branch_error("Branch %i is invalid: must be a tuple/list of constraints",
                                     i);
                    add_constraint(bo, i, con);
                }
            }
            else if (PyObject_TypeCheck(item, &constraint_type)) {
                add_constraint(bo, i, item);
            }
            else {
                branch_error(
                    "Branch %i is invalid: must be a constraint or tuple/list of "
                    "constraints",
                    i);
            }
        }
        return 0;
    });
}

}  // namespace korvex
