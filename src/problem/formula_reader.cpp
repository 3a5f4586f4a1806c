// Reads a reverse Polish token formula back into modelling objects: numbers, the problem's
// variables and nonlinear nodes. Binary operators take the left operand first, so the right
// one is on top of the stack.
#include "model/nonlinear.h"
#include "model/operands.h"
#include "module/errors.h"
#include "problem/formula.h"
#include "problem/problem_object.h"

#include <vector>

namespace korvex {

namespace {

// Rebuilds a modelling object from a flat postfix token list with a single evaluation stack.
// Constants and columns push one entry, an argument marker pushes None, and a function or operator
// token pops its arguments and pushes the node built from them. The stack owns its entries, so an
// early error return releases whatever is still on it. The formula is accepted when exactly one
// entry other than a marker is left at the end, and that entry is handed to the caller.
constexpr const char *kReaderName = "constraint.getBody";

// Inverse of the function rows in the writer's kOpTokens, so the two tables must change together.
// The mapping loses some detail: And is written with code 33 and Or with 34, so they come back as
// Min and Max, and the sum function 36 comes back as the same Sum that operator 5 gives. An
// unknown code leaves *op unset and returns false.
bool function_op(int32_t code, NonlinearOp *op)
{
    switch (code) {
    case 14: *op = NonlinearOp::Log10; return true;
    case 15: *op = NonlinearOp::Log; return true;
    case 16: *op = NonlinearOp::Exp; return true;
    case 17: *op = NonlinearOp::Abs; return true;
    case 18: *op = NonlinearOp::Sqrt; return true;
    case 27: *op = NonlinearOp::Sin; return true;
    case 28: *op = NonlinearOp::Cos; return true;
    case 29: *op = NonlinearOp::Tan; return true;
    case 30: *op = NonlinearOp::Asin; return true;
    case 31: *op = NonlinearOp::Acos; return true;
    case 32: *op = NonlinearOp::Atan; return true;
    case 33: *op = NonlinearOp::Min; return true;
    case 34: *op = NonlinearOp::Max; return true;
    case 35: *op = NonlinearOp::Pwl; return true;
    case 36: *op = NonlinearOp::Sum; return true;
    case 37: *op = NonlinearOp::Product; return true;
    case 46: *op = NonlinearOp::Sign; return true;
    case 49: *op = NonlinearOp::Erf; return true;
    case 50: *op = NonlinearOp::Erfc; return true;
    default: return false;
    }
}

// The codes are the FormulaOperator values. The meaning of *op is defined only when the result is
// true.
bool operator_op(int32_t code, NonlinearOp *op)
{
    switch (code) {
    case 1: *op = NonlinearOp::Negate; return true;
    case 2: *op = NonlinearOp::Power; return true;
    case 3: *op = NonlinearOp::Product; return true;
    case 4: *op = NonlinearOp::Divide; return true;
    case 5: *op = NonlinearOp::Sum; return true;
    case 6: *op = NonlinearOp::Minus; return true;
    default: return false;
    }
}

/// Stack of owned entries; None stands for an argument marker.
class EvalStack {
public:
    // Runs on error returns too, which is why the reader can leave in the middle of a formula
    // without releasing entries by hand.
    ~EvalStack()
    {
        for (PyObject *o : items_)
            Py_DECREF(o);
    }
    void push(PyObject *o) { items_.push_back(o); }  // steals
    size_t size() const { return items_.size(); }
    PyObject *top() const { return items_.back(); }
    // Ownership moves to the caller, which must wrap or release the result. The stack must not be
    // empty, so callers test size() first.
    PyObject *pop()
    {
        PyObject *o = items_.back();
        items_.pop_back();
        return o;
    }
    PyObject *at(size_t i) const { return items_[i]; }

private:
    std::vector<PyObject *> items_;
};

// Returns null so that a caller can set the exception and leave in one statement.
PyObject *invalid_formula()
{
    PyErr_Format(InterfaceError, "Invalid nonlinear formula in %s", kReaderName);
    return nullptr;
}

}  // namespace

PyObject *conv_formula2expr(ProblemObject *prob, const int32_t *type, const double *value,
                            size_t count)
{
    EvalStack stack;
    for (size_t i = 0; i < count; ++i) {
        const int32_t t = type[i];
        const double v = value[i];
        switch (t) {
        // An End token is skipped and does not stop the loop, so count may include it. Two
        // formulas passed together would leave two entries on the stack and fail the final check.
        case 0:
        case 24: break;
        case 1: {
            PyObject *f = PyFloat_FromDouble(v);
            if (!f)
                return nullptr;
            stack.push(f);
            break;
        }
        case 10: {
            // A missing variable list counts as zero variables, so a column token then ends in the
            // range error and never reaches the list access.
            Py_ssize_t nvars = prob->vars ? PyList_GET_SIZE(prob->vars) : 0;
            auto col = static_cast<Py_ssize_t>(v);
            if (col < 0 || col >= nvars) {
                PyErr_Format(InterfaceError,
                             "Nonlinear constraint contains a coefficient for column %d, but "
                             "there are only %d variables in the problem",
                             static_cast<int>(col), static_cast<int>(nvars));
                return nullptr;
            }
            // The list lends its item, while the stack releases what it holds, so a new reference
            // is needed.
            stack.push(new_ref(PyList_GET_ITEM(prob->vars, col)));
            break;
        }
        case 22: stack.push(new_ref(Py_None)); break;
        case 12: {
            NonlinearOp op;
            const int32_t code = static_cast<int32_t>(v);
            if (!function_op(code, &op)) {
                PyErr_Format(InterfaceError, "Unsupported nonlinear function in %s: %d",
                             kReaderName, code);
                return nullptr;
            }
            const int32_t arity = nonlinear_op_table[static_cast<int32_t>(op)].arity;
            if (arity == 1) {
                // A one-argument function needs its value on top and the marker directly below.
                // For marker, column 3, function 16 the stack holds None and variable 3, and both
                // are replaced by Exp of that variable. Two values after the marker fail here,
                // because the entry below the top is then not None.
                if (stack.size() < 2 || stack.top() == Py_None ||
                    stack.at(stack.size() - 2) != Py_None)
                    return invalid_formula();
                Ref arg(stack.pop());
                Py_DECREF(stack.pop());  // the marker
                PyObject *node = make_unary_nonlinear(op, arg.get());
                if (!node)
                    return nullptr;
                stack.push(node);
            }
            else if (arity == -1) {
                Ref list(PyList_New(0));
                if (!list)
                    return nullptr;
                // Popping down to the marker collects the arguments in the reverse of token order.
                // The writer emits max, min and pwl arguments last to first, so max(a, b, c),
                // stored as c, b, a, is read back as a, b, c. Running out of entries means the
                // marker is missing.
                for (;;) {
                    if (stack.size() == 0)
                        return invalid_formula();
                    Ref entry(stack.pop());
                    if (entry.get() == Py_None)
                        break;
                    if (PyList_Append(list.get(), entry.get()) != 0)
                        return nullptr;
                }
                // A marker followed directly by the function gives no arguments and is rejected
                // before a node is built.
                if (PyList_GET_SIZE(list.get()) == 0)
                    return invalid_formula();
                PyObject *node = make_nonlinear(true, op, list.get());
                if (!node)
                    return nullptr;
                stack.push(node);
            }
            else {
                PyErr_Format(InterfaceError, "Unexpected function arity in %s: %d", kReaderName,
                             static_cast<int>(arity));
                return nullptr;
            }
            break;
        }
        case 31: {
            NonlinearOp op;
            const int32_t code = static_cast<int32_t>(v);
            if (!operator_op(code, &op)) {
                PyErr_Format(InterfaceError, "Unsupported operator in %s: %d", kReaderName, code);
                return nullptr;
            }
            // Operators carry no marker, unlike functions, so negation takes just the top entry. A
            // None there belongs to a function still being collected and must not be consumed.
            if (op == NonlinearOp::Negate) {
                if (stack.size() < 1 || stack.top() == Py_None)
                    return invalid_formula();
                Ref arg(stack.pop());
                PyObject *node = make_unary_nonlinear(op, arg.get());
                if (!node)
                    return nullptr;
                stack.push(node);
            }
            else {
                // Both operands must be values, otherwise the operator would reach past the marker
                // of an enclosing function. For 5, 2, operator 6 the first pop gives right = 2 and
                // the second left = 5, so the node is 5 - 2; swapping the pops would reverse
                // differences, quotients and powers.
                if (stack.size() < 2 || stack.top() == Py_None ||
                    stack.at(stack.size() - 2) == Py_None)
                    return invalid_formula();
                Ref right(stack.pop());
                Ref left(stack.pop());
                PyObject *node = make_binary_nonlinear(op, left.get(), right.get());
                if (!node)
                    return nullptr;
                stack.push(node);
            }
            break;
        }
        case 11:
            PyErr_Format(InterfaceError, "User functions are not supported by %s", kReaderName);
            return nullptr;
        default:
            PyErr_Format(InterfaceError, "Unexpected nonlinear token in %s: %d", kReaderName,
                         static_cast<int>(t));
            return nullptr;
        }
    }
    // Catches an empty input, leftover operands and a marker that no function consumed. The final
    // pop passes the remaining reference to the caller and leaves the stack empty.
    if (stack.size() != 1 || stack.top() == Py_None)
        return invalid_formula();
    return stack.pop();
}

}  // namespace korvex
