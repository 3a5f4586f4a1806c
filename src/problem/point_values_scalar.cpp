// Values of single operands: variables looked up in the point, terms and expressions summed
// in doubles, nonlinear nodes computed recursively with a nesting budget.
#include "model/expression.h"
#include "model/nonlinear.h"
#include "model/operands.h"
#include "module/controls.h"
#include "module/errors.h"
#include "module/state.h"
#include "problem/id_index_map.h"
#include "problem/point_values.h"
#include "problem/problem_object.h"
#include "problem/user_functions.h"

#include <cmath>
#include <vector>

namespace korvex {

namespace {

// Together with kWho this fills the two %s of the variable messages, so a missing id reads
// "Variable in korvex.evaluate is not initialized".
constexpr const char *kWhere = " in ";
constexpr const char *kWho = "korvex.evaluate";
// Used when the module has no control object, its dict is unusable or it holds no "miptol" entry.
constexpr double kDefaultMiptol = 5e-6;

// Returns -1 so that a caller can set the error and leave in one statement.
int depth_exceeded()
{
    PyErr_SetString(PyExc_RuntimeError, "Evaluation of expression exceeded recursion depth limit");
    return -1;
}

/// Turns the comparison operators of the modelling types into structural comparisons while it
/// lives, so that dict lookups keyed by variables compare them instead of building constraints.
class ConstraintOperatorsOff {
public:
    // The previous flag is saved instead of assumed to be 1, so a guard created while another one
    // lives puts back 0 and the outer guard restores the real setting.
    ConstraintOperatorsOff() : saved_(module_state.constraint_operators_enabled)
    {
        module_state.constraint_operators_enabled = 0;
    }
    ~ConstraintOperatorsOff() { module_state.constraint_operators_enabled = saved_; }
    ConstraintOperatorsOff(const ConstraintOperatorsOff &) = delete;
    ConstraintOperatorsOff &operator=(const ConstraintOperatorsOff &) = delete;

private:
    uint8_t saved_;
};

/// dict[key] converted to a double: 1 found, 0 absent, -1 error.
int lookup_value(PyObject *dict, PyObject *key, double *out)
{
    // The inner block ends the guard before the value is converted, so a `__float__` written in
    // Python runs with the comparison operators as its author knows them.
    PyObject *found;
    {
        ConstraintOperatorsOff off;
        found = PyDict_GetItemWithError(dict, key);
    }
    // A null result covers both a missing key and a failed hash or comparison; only the pending
    // error tells them apart.
    if (!found)
        return PyErr_Occurred() ? -1 : 0;
    // The dict gives a borrowed reference, and the conversion may run Python code that removes the
    // entry, so the value is held until it is done.
    Py_INCREF(found);
    double value = PyFloat_AsDouble(found);
    Py_DECREF(found);
    // -1.0 is also a legitimate value, so it counts as a failure only when an error is pending.
    if (value == -1.0 && PyErr_Occurred())
        return -1;
    *out = value;
    return 1;
}

/// Tolerance of the logical operators: the library default of "miptol".
int logical_tolerance(double *tol)
{
    *tol = kDefaultMiptol;
    PyObject *controls = module_state.module_controls;
    // Without a control object or an entry the default set above stands and the call succeeds; -1
    // is kept for real Python errors.
    if (!controls)
        return 0;
    PyObject *dict = reinterpret_cast<ControlObject *>(controls)->dict;
    if (!dict || !PyDict_Check(dict))
        return 0;
    Ref key(PyUnicode_FromString("miptol"));
    if (!key)
        return -1;
    PyObject *value = PyDict_GetItemWithError(dict, key.get());
    if (!value)
        return PyErr_Occurred() ? -1 : 0;
    Py_INCREF(value);
    double x = PyFloat_AsDouble(value);
    Py_DECREF(value);
    if (x == -1.0 && PyErr_Occurred())
        return -1;
    *tol = x;
    return 0;
}

int invalid_node()
{
    PyErr_SetString(ModelError, "Invalid arguments in nonlinear expression");
    return -1;
}

/// The items of a node's list or tuple (borrowed), or the single operand.
void node_items(PyObject *args, std::vector<PyObject *> &items)
{
    // The pointers stay valid only while the caller holds the container. An argument that is
    // neither list nor tuple counts as one item, so a Sum over a lone operand gives that operand's
    // value.
    if (PyList_Check(args) || PyTuple_Check(args)) {
        const Py_ssize_t n = PySequence_Fast_GET_SIZE(args);
        PyObject **data = PySequence_Fast_ITEMS(args);
        items.assign(data, data + n);
    }
    else {
        items.assign(1, args);
    }
}

// PyErr_Format has no conversion for doubles, so the numbers are wrapped as Python floats and
// printed with %S. The format must have three %S when c is given and two when it is null.
int pwl_error(const char *format, PyObject *a, double b, const double *c)
{
    Ref fb(PyFloat_FromDouble(b));
    Ref fc(c ? PyFloat_FromDouble(*c) : nullptr);
    if (!fb || (c && !fc))
        return -1;
    if (c)
        PyErr_Format(InterfaceError, format, a, fb.get(), fc.get());
    else
        PyErr_Format(InterfaceError, format, a, fb.get());
    return -1;
}

// Item 0 is the operand and the rest are breakpoint coordinates: [v, 0, 0, 10, 5] evaluates v and
// passes four numbers, the points (0, 0) and (10, 5), to pwl_value.
int eval_pwl_node(PyObject *args, const EvalContext &ctx, int budget, double *out)
{
    if (!PyList_Check(args) && !PyTuple_Check(args))
        return invalid_node();
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(args);
    if (n < 1)
        return invalid_node();
    // Work on a copy: evaluating the operand may run a user function that changes the list.
    Ref hold(PySequence_List(args));
    if (!hold)
        return -1;
    PyObject **items = PySequence_Fast_ITEMS(hold.get());
    double x;
    if (eval_scalar(items[0], ctx, budget - 1, &x) < 0)
        return -1;
    return pwl_value(items[0], x, items + 1, PyList_GET_SIZE(hold.get()) - 1, out);
}

// Item 0 of the tuple is the callable and the others are its operands. Each operand is reduced to
// a float before the call, so the function receives plain numbers and never modelling objects.
int eval_user_node(PyObject *args, const EvalContext &ctx, int budget, double *out)
{
    if (!PyTuple_Check(args) || PyTuple_GET_SIZE(args) < 1)
        return invalid_node();
    const Py_ssize_t n = PyTuple_GET_SIZE(args) - 1;
    Ref values(PyTuple_New(n));
    if (!values)
        return -1;
    for (Py_ssize_t i = 0; i < n; ++i) {
        double v;
        if (eval_scalar(PyTuple_GET_ITEM(args, i + 1), ctx, budget - 1, &v) < 0)
            return -1;
        PyObject *f = PyFloat_FromDouble(v);
        if (!f)
            return -1;
        // The tuple takes over the reference to f. On an earlier failure the slots not yet filled
        // are null, which the tuple's deallocation accepts.
        PyTuple_SET_ITEM(values.get(), i, f);
    }
    Ref result(PyObject_Call(PyTuple_GET_ITEM(args, 0), values.get(), nullptr));
    if (!result)
        return -1;
    return user_function_result(result.get(), out);
}

// Arguments outside a function's domain raise no Python error: the logarithm of -1 gives NaN and
// that of 0 gives minus infinity, and both travel on into the enclosing expression.
double apply_unary(NonlinearOp op, double v)
{
    switch (op) {
    case NonlinearOp::Negate: return -v;
    case NonlinearOp::Exp: return std::exp(v);
    case NonlinearOp::Log: return std::log(v);
    case NonlinearOp::Log10: return std::log(v) / std::log(10.0);
    case NonlinearOp::Sin: return std::sin(v);
    case NonlinearOp::Cos: return std::cos(v);
    case NonlinearOp::Tan: return std::tan(v);
    case NonlinearOp::Asin: return std::asin(v);
    case NonlinearOp::Acos: return std::acos(v);
    case NonlinearOp::Atan: return std::atan(v);
    case NonlinearOp::Abs: return std::fabs(v);
    case NonlinearOp::Sign: return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0);
    case NonlinearOp::Erf: return std::erf(v);
    case NonlinearOp::Erfc: return std::erfc(v);
    case NonlinearOp::Sqrt: return std::sqrt(v);
    default: return 0.0;
    }
}

// Must list the same operators as apply_unary. One added only here would evaluate to 0.0 through
// the default there; one added only there would be reported as an unknown type.
bool is_unary_function(NonlinearOp op)
{
    switch (op) {
    case NonlinearOp::Negate:
    case NonlinearOp::Exp:
    case NonlinearOp::Log:
    case NonlinearOp::Log10:
    case NonlinearOp::Sin:
    case NonlinearOp::Cos:
    case NonlinearOp::Tan:
    case NonlinearOp::Asin:
    case NonlinearOp::Acos:
    case NonlinearOp::Atan:
    case NonlinearOp::Abs:
    case NonlinearOp::Sign:
    case NonlinearOp::Erf:
    case NonlinearOp::Erfc:
    case NonlinearOp::Sqrt: return true;
    default: return false;
    }
}

}  // namespace

// The context's problem takes precedence over the variable's own. Results are non-negative or -1
// with an error set, so callers need test only the sign.
int32_t eval_var_column(PyObject *var, const EvalContext &ctx)
{
    VarObject *v = as_var(var);
    ProblemObject *p = ctx.problem ? ctx.problem : v->problem;
    if (!p) {
        PyErr_SetString(InterfaceError,
                        "Argument \"problem\" is necessary when passing the solution as a list, "
                        "array or dict keyed by index");
        return -1;
    }
    // This check comes before p is dereferenced, because p may have been taken from the variable
    // itself.
    if (var_is_deleted(v)) {
        PyErr_Format(ModelError, "Variable%s%s has been deleted from the problem", kWhere, kWho);
        return -1;
    }
    // A variable without a problem pointer carries no usable column of its own; its id is looked
    // up in the map of the problem being evaluated. Id 0 marks a variable that was never
    // initialized.
    if (!v->problem) {
        if (var_id(v) == 0) {
            PyErr_Format(ModelError, "Variable%s%s is not initialized", kWhere, kWho);
            return -1;
        }
        int32_t index;
        if (!id_index_find(p->unlinked_var_ids, var_id(v), &index) || index < 0) {
            PyErr_Format(ModelError, "Variable%s%s does not belong to this problem", kWhere, kWho);
            return -1;
        }
        return index;
    }
    // The parent is accepted too, because a callback's problem shares the object lists of its
    // owner and the variables there point to the owner.
    if (v->problem != p && v->problem != p->parent) {
        PyErr_Format(ModelError, "Variable%s%s is from a different problem", kWhere, kWho);
        return -1;
    }
    // The index is unsigned. A larger one would turn negative in the cast below, and callers would
    // take it for a failure with no error set.
    if (v->index > static_cast<uint32_t>(INT32_MAX)) {
        PyErr_SetString(ModelError, "Variable cannot be identified within expression");
        return -1;
    }
    return static_cast<int32_t>(v->index);
}

// Dict mode tries the variable itself first and its column second: with x in column 0, {x: 2.5, 0:
// 7} gives 2.5 and {0: 7} gives 7.
int eval_var_value(PyObject *var, const EvalContext &ctx, double *out)
{
    if (ctx.array_mode) {
        const int32_t col = eval_var_column(var, ctx);
        if (col < 0)
            return -1;
        // The point may be shorter than the problem has columns, so a valid column can still lie
        // outside it.
        if (col >= ctx.count) {
            PyErr_SetString(ModelError, "Variable cannot be identified within expression");
            return -1;
        }
        *out = ctx.values[col];
        return 0;
    }
    int found = lookup_value(ctx.dict, var, out);
    if (found != 0)
        return found < 0 ? -1 : 0;
    const int32_t col = eval_var_column(var, ctx);
    // Having no column only rules out the second lookup here, so that error is dropped in favour
    // of the message below.
    if (col < 0) {
        PyErr_Clear();
    }
    else {
        Ref key(PyLong_FromLong(col));
        if (!key)
            return -1;
        found = lookup_value(ctx.dict, key.get(), out);
        if (found != 0)
            return found < 0 ? -1 : 0;
    }
    PyErr_SetString(ModelError, "Variable has no value");
    return -1;
}

// Coordinates are first copied to doubles, then the segment containing x is chosen and its line
// evaluated. The x coordinates are expected in ascending order; this is not checked.
int pwl_value(PyObject *operand, double x, PyObject *const *points, Py_ssize_t npoints, double *out)
{
    if (npoints % 2 != 0) {
        PyErr_SetString(InterfaceError,
                        "Piecewise linear function has an incomplete list of breakpoints");
        return -1;
    }
    const Py_ssize_t n = npoints / 2;
    std::vector<double> px(n), py(n);
    for (Py_ssize_t k = 0; k < n; ++k) {
        PyObject *a = points[2 * k], *b = points[2 * k + 1];
        if (!is_number_operand(a) || !is_number_operand(b)) {
            PyErr_SetString(InterfaceError,
                            "Piecewise linear function has a breakpoint that is not a number");
            return -1;
        }
        px[k] = number_value(a);
        py[k] = number_value(b);
        // One check serves both conversions, since an error from either stays pending.
        if (PyErr_Occurred())
            return -1;
    }
    // Finds the first breakpoint strictly right of x. Breakpoints equal to x are passed over,
    // which picks the right side of a jump: for (0, 0), (5, 1), (5, 3), (10, 4) and x = 5, k
    // becomes 3 and the segment from (5, 3) gives 3.
    Py_ssize_t k = 0;
    while (k < n && !(px[k] > x))
        ++k;
    // Line through breakpoints i and j: (0, 0) and (10, 5) at x = 12 give 5 / 10 * 12 + 0 = 6. The
    // two x must differ; for an inner segment the scan ensures it, as px[k - 1] <= x < px[k].
    auto extend = [&](Py_ssize_t i, Py_ssize_t j) {
        return (py[j] - py[i]) / (px[j] - px[i]) * (x - px[i]) + py[i];
    };
    if (k == 0 || k == n) {
        // Needs no segment, so it comes before the checks on the point count and the end jump: the
        // single breakpoint (3, 7) gives 7 at x = 3 but an error at x = 4.
        if (k == n && n > 0 && x == px[n - 1]) {
            *out = py[n - 1];  // at the last breakpoint
            return 0;
        }
        if (n < 2)
            return pwl_error(
                "Not enough points to extrapolate value of piecewise linear "
                "containing fraction for %S = %S",
                operand, x, nullptr);
        const Py_ssize_t i = k == 0 ? 0 : n - 2;
        // An end segment of zero width has no slope to extend, and the division in extend would be
        // by zero.
        if (px[i + 1] == px[i])
            return pwl_error(k == 0 ? "Piecewise linear function has discontinuity at first "
                                      "breakpoint %S = %S and can't be evaluated at %S"
                                    : "Piecewise linear function has discontinuity at last "
                                      "breakpoint %S = %S and can't be evaluated at %S",
                             operand, px[k == 0 ? 0 : n - 1], &x);
        *out = extend(i, i + 1);
        return 0;
    }
    *out = extend(k - 1, k);
    return 0;
}

// Piecewise-linear and user nodes go to their own routines, then come unary functions, binary
// operators and finally the operators folded over a list. Operands get budget - 1, so a node
// entered with budget 1 fails on its first operand that is evaluated.
int eval_nonlinear_node(PyObject *node, const EvalContext &ctx, int budget, double *out)
{
    if (budget <= 0)
        return depth_exceeded();
    NonlinearObject *nl = as_nonlinear(node);
    const int32_t code = nl->op;
    PyObject *args = nl->args;
    // The code is checked as an integer before it is cast to the enumeration.
    if (code < 0 || code >= kNonlinearOpCount || !args) {
        PyErr_SetString(ModelError, "Unknown nonlinear type");
        return -1;
    }
    const auto op = static_cast<NonlinearOp>(code);
    if (op == NonlinearOp::Pwl)
        return eval_pwl_node(args, ctx, budget, out);
    if (is_user_op(code)) {
        // The function may drop the node's last reference to its arguments while they are being
        // read.
        Ref hold(new_ref(args));
        return eval_user_node(args, ctx, budget, out);
    }

    // A node's list can be changed by a user function running inside it: hold the items.
    Ref hold(new_ref(args));
    // A two-item tuple is evaluated ahead for the binary operators, and the loop below reuses left
    // and right so that no operand is evaluated twice. As a result And and Or evaluate both items
    // of a pair even when the first decides, while longer argument lists stop early.
    const bool pair = PyTuple_Check(args) && PyTuple_GET_SIZE(args) == 2;
    double left = 0.0, right = 0.0;
    if (pair) {
        Ref a(new_ref(PyTuple_GET_ITEM(args, 0))), b(new_ref(PyTuple_GET_ITEM(args, 1)));
        if (eval_scalar(a.get(), ctx, budget - 1, &left) < 0 ||
            eval_scalar(b.get(), ctx, budget - 1, &right) < 0)
            return -1;
    }
    if (is_unary_function(op)) {
        // A unary node stores its operand directly, not wrapped in a list or tuple.
        if (PyList_Check(args) || PyTuple_Check(args))
            return invalid_node();
        double v;
        if (eval_scalar(args, ctx, budget - 1, &v) < 0)
            return -1;
        *out = apply_unary(op, v);
        return 0;
    }
    switch (op) {
    case NonlinearOp::Minus:
    case NonlinearOp::Divide:
    case NonlinearOp::Power:
        // Only a tuple of two items qualifies; a list of two is refused here, though the folding
        // operators accept it.
        if (!pair)
            return invalid_node();
        if (op == NonlinearOp::Minus) {
            *out = left - right;
        }
        else if (op == NonlinearOp::Power) {
            *out = std::pow(left, right);
        }
        else {
            // Doubles would quietly give infinity or NaN, so the zero divisor is turned into a
            // Python exception.
            if (right == 0.0) {
                PyErr_SetString(PyExc_ZeroDivisionError,
                                "Division by zero in evaluation of expression containing "
                                "fraction");
                return -1;
            }
            *out = left / right;
        }
        return 0;
    case NonlinearOp::Sum:
    case NonlinearOp::Product:
    case NonlinearOp::Max:
    case NonlinearOp::Min:
    case NonlinearOp::And:
    // These fold any number of operands and continue after the switch.
    case NonlinearOp::Or: break;
    default: PyErr_SetString(ModelError, "Unknown nonlinear type"); return -1;
    }

    std::vector<PyObject *> items;
    if (PyList_Check(args)) {
        // Own the items: evaluation may run Python code that changes the list.
        hold.reset(PyList_AsTuple(args));
        if (!hold)
            return -1;
    }
    node_items(hold.get(), items);
    double tol = 0.0;
    // The controls are read only for the logical operators, so other nodes cannot fail on them.
    if ((op == NonlinearOp::And || op == NonlinearOp::Or) && logical_tolerance(&tol) < 0)
        return -1;
    // The start value is also the result for no items: 1 for Product, 0 for Sum, Max and Min. With
    // items, Max and Min replace it by the first one, so all-negative operands are not compared
    // with 0.
    double acc = op == NonlinearOp::Product ? 1.0 : 0.0;
    for (size_t i = 0; i < items.size(); ++i) {
        double v;
        if (pair)
            v = i == 0 ? left : right;
        else if (eval_scalar(items[i], ctx, budget - 1, &v) < 0)
            return -1;
        switch (op) {
        case NonlinearOp::Sum: acc += v; break;
        case NonlinearOp::Product: acc *= v; break;
        case NonlinearOp::Max:
            if (i == 0 || v > acc)
                acc = v;
            break;
        case NonlinearOp::Min:
            if (i == 0 || v < acc)
                acc = v;
            break;
        case NonlinearOp::And:
            // One operand at or below the tolerance settles the result: with the default 5e-6, a
            // value of 0.000004 counts as zero.
            if (v <= tol) {
                *out = 0.0;
                return 0;
            }
            break;
        case NonlinearOp::Or:
            // One operand close enough to 1 settles the result: with the default the limit is
            // 0.999995, so 0.999996 counts as one.
            if (v > 1.0 - tol) {
                *out = 1.0;
                return 0;
            }
            break;
        default: break;
        }
    }
    // Reaching this point means that no operand ended the loop early, so And holds and Or does
    // not.
    if (op == NonlinearOp::And)
        acc = 1.0;
    else if (op == NonlinearOp::Or)
        acc = 0.0;
    *out = acc;
    return 0;
}

// Dispatches on the operand's kind. Only nonlinear nodes recurse from here; the other kinds read
// variables or numbers directly and spend no budget.
int eval_scalar(PyObject *obj, const EvalContext &ctx, int budget, double *out)
{
    if (budget <= 0)
        return depth_exceeded();
    switch (operand_kind(obj)) {
    case kVarOperand: return eval_var_value(obj, ctx, out);
    case kLintermOperand: {
        LintermObject *t = as_linterm(obj);
        double x;
        if (eval_var_value(t->var, ctx, &x) < 0)
            return -1;
        *out = x * t->coef;
        return 0;
    }
    case kQuadtermOperand: {
        QuadtermObject *t = as_quadterm(obj);
        double x1, x2;
        if (eval_var_value(t->var1, ctx, &x1) < 0)
            return -1;
        // A square looks its variable up once, so both factors are sure to be the same number.
        if (t->var2 == t->var1)
            x2 = x1;
        else if (eval_var_value(t->var2, ctx, &x2) < 0)
            return -1;
        *out = x1 * t->coef * x2;
        return 0;
    }
    case kExpressionOperand: {
        // Hold the expression: a dict lookup can run Python code.
        Ref hold(new_ref(obj));
        ExpressionObject *e = as_expression(obj);
        // The sum starts from the constant: 1 + 2x + 3xy at x = 2, y = 4 gives 1 + 4 + 24 = 29. An
        // expression without terms gives the constant alone.
        double acc = e->constant;
        if (e->linear()) {
            // The variables must outlive a lookup that runs Python code.
            std::vector<std::pair<Ref, double>> terms;
            terms.reserve(e->linear()->size());
            // All pairs are copied before the first lookup, so Python code run by a lookup cannot
            // disturb the container while it is walked.
            for (const auto &term : *e->linear())
                terms.emplace_back(Ref(new_ref(reinterpret_cast<PyObject *>(term.first))),
                                   term.second);
            for (const auto &term : terms) {
                double x;
                if (eval_var_value(term.first.get(), ctx, &x) < 0)
                    return -1;
                acc += x * term.second;
            }
        }
        if (e->quadratic) {
            struct QTerm {
                PyObject *u, *w;
                double c;
            };
            // The nested maps, first variable to second variable to coefficient, are flattened
            // before any lookup for the same reason as the linear terms.
            std::vector<QTerm> terms;
            for (const auto &outer : *e->quadratic)
                for (const auto &inner : *outer.second)
                    terms.push_back({reinterpret_cast<PyObject *>(outer.first),
                                     reinterpret_cast<PyObject *>(inner.first), inner.second});
            // The variables must outlive a lookup that runs Python code.
            std::vector<Ref> keep;
            keep.reserve(2 * terms.size());
            // Both variables of each term are held before the evaluation loop starts; doing it
            // inside that loop would leave later terms unprotected during earlier lookups.
            for (const auto &t : terms) {
                keep.emplace_back(new_ref(t.u));
                keep.emplace_back(new_ref(t.w));
            }
            for (const auto &t : terms) {
                double x1, x2;
                if (eval_var_value(t.u, ctx, &x1) < 0)
                    return -1;
                if (t.w == t.u)
                    x2 = x1;
                else if (eval_var_value(t.w, ctx, &x2) < 0)
                    return -1;
                acc += t.c * x1 * x2;
            }
        }
        *out = acc;
        return 0;
    }
    case kNonlinearOperand: return eval_nonlinear_node(obj, ctx, budget, out);
    case kNumberOperand: {
        double x = number_value(obj);
        if (x == -1.0 && PyErr_Occurred())
            return -1;
        *out = x;
        return 0;
    }
    default: PyErr_SetString(ModelError, "Evaluation of object of incorrect type"); return -1;
    }
}

}  // namespace korvex
