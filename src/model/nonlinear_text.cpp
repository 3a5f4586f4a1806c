// Text form of nonlinear expressions: an infix rendering in Python syntax with parentheses
// only where precedence needs them, bounded by a nesting budget.
#include "model/expression.h"
#include "model/nonlinear_internal.h"
#include "module/errors.h"

#include <cstdio>

namespace korvex {

namespace {

// Renders an operand as text by recursive descent. nonlinear_repr starts nonlinear_to_text with
// the default budget, render chooses the form by the kind of object, and render_node prints a
// nonlinear node and calls render on its operands with the budget lowered by one. The pieces
// gather in one TextPieces list, which is joined after the whole walk has succeeded. A node
// compares its own precedence with operand_precedence of an operand to decide on parentheses.
// Failures travel up as -1 with a Python error set and come out as null.
constexpr int kTextBudget = 64;

// Text pieces collected left to right and joined once at the end.
class TextPieces {
public:
    TextPieces() : list_(PyList_New(0)) {}
    bool ok() const { return static_cast<bool>(list_); }
    int add(const char *text)
    {
        PyObject *s = PyUnicode_FromString(text);
        return add_steal(s);
    }
    // Takes over the caller's reference to s, also when the append fails. A null s becomes -1 with
    // its error left in place, so the result of a creating call can be passed in directly.
    int add_steal(PyObject *s)
    {
        if (!s)
            return -1;
        const int rc = PyList_Append(list_.get(), s);
        Py_DECREF(s);
        return rc;
    }
    PyObject *join()
    {
        Ref empty(PyUnicode_FromString(""));
        return empty ? PyUnicode_Join(empty.get(), list_.get()) : nullptr;
    }

private:
    Ref list_;
};

// "-" for -1, "" for 1, else "%g * " of the coefficient.
int add_coefficient_prefix(TextPieces &out, double c)
{
    if (c == -1.0)
        return out.add("-");
    if (c == 1.0)
        return 0;
    char buffer[64];
    // %g keeps six significant digits: a coefficient of 0.12345678 prints as "0.123457 * ". The
    // text is therefore for reading and may not reproduce the exact value.
    std::snprintf(buffer, sizeof buffer, "%g * ", c);
    return out.add(buffer);
}

int render(TextPieces &out, PyObject *o, int budget);

// A quadratic term 1 * x * x, which prints as "x ** 2".
bool prints_as_square(PyObject *o)
{
    if (!is_quadterm(o))
        return false;
    const QuadtermObject *t = as_quadterm(o);
    return t->coef == 1.0 && t->var1 == t->var2;
}

int render_node(TextPieces &out, PyObject *o, int budget)
{
    NonlinearObject *node = as_nonlinear(o);
    const NonlinearOpInfo *info = op_info(node->op);
    if (!info) {
        PyErr_SetString(ModelError, "Unexpected object in nonlinear expression");
        return -1;
    }
    const int p = info->precedence;
    // For an operator of arity 1, args is the operand itself; otherwise it is a sequence of
    // operands.
    PyObject *args = node->args;
    if (info->arity == 1) {
        if (!args) {
            PyErr_SetString(ModelError, "Invalid unary nonlinear expression");
            return -1;
        }
        const int q = operand_precedence(args);
        // Function-style operators need their parentheses as call syntax. For the others, with p =
        // 3, a two-term sum (q = 2) is wrapped, while a plain variable (q = -1) stays bare.
        const bool parens = info->token == kTokenFunction || (p >= 1 && q > 0 && q < p);
        if (out.add(info->name) < 0 || (parens && out.add("(") < 0) ||
            render(out, args, budget - 1) < 0 || (parens && out.add(")") < 0))
            return -1;
        return 0;
    }
    if (!is_arg_sequence(args)) {
        PyErr_SetString(ModelError, "Unexpected object in nonlinear expression");
        return -1;
    }
    const Py_ssize_t n = arg_count(args);
    const bool infix = info->notation == OpNotation::Infix;
    // An operator without operands still has to print something: "0" in infix notation, name and
    // empty parentheses otherwise.
    if (n == 0)
        return infix ? out.add("0") : (out.add(info->name) < 0 ? -1 : out.add("()"));
    if (!infix && (out.add(info->name) < 0 || out.add("(") < 0))
        return -1;
    const NonlinearOp op = info->op;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *item = arg_item(args, i);
        if (i > 0) {
            if (!infix) {
                if (out.add(", ") < 0)
                    return -1;
            }
            else if (out.add(" ") < 0 || out.add(info->name) < 0 || out.add(" ") < 0) {
                return -1;
            }
        }
        bool parens = false;
        if (infix && p >= 1) {
            int q = operand_precedence(item);
            // ** groups to the right, as in Python: a power on its right prints bare, one on its
            // left needs parentheses (x ** y ** 2 is x ** (y ** 2); (x ** y) ** 2 keeps them).
            // A square term x * x prints as "x ** 2", so it binds like a power there.
            if (op == NonlinearOp::Power && i >= 1 && prints_as_square(item))
                q = p;
            // At equal precedence the side matters. x - (y - z) keeps its parentheses because the
            // inner difference is at i = 1, while (x - y) - z prints as x - y - z.
            const bool right_grouped =
                op == NonlinearOp::Power
                    ? i == 0
                    : i >= 1 && (op == NonlinearOp::Minus || op == NonlinearOp::Divide);
            parens = q > 0 && (q < p || (q == p && right_grouped));
        }
        if ((parens && out.add("(") < 0) || render(out, item, budget - 1) < 0 ||
            (parens && out.add(")") < 0))
            return -1;
    }
    return infix ? 0 : out.add(")");
}

int render(TextPieces &out, PyObject *o, int budget)
{
    // Numbers are tested before the budget, so a numeric operand still prints where a deeper
    // subtree would be cut off.
    if (is_number_operand(o))
        return out.add_steal(PyObject_Str(o));
    // Running out of budget shortens the text and is not an error. A node reached with budget 0 is
    // still printed; its operands arrive with -1 and, unless they are numbers, become the marker.
    if (budget < 0)
        return out.add("[MAX RECURS LEV]");
    if (is_var(o))
        return out.add_steal(get_var_name(as_var(o)));
    if (is_quadterm(o)) {
        QuadtermObject *t = as_quadterm(o);
        if (add_coefficient_prefix(out, t->coef) < 0 || out.add_steal(PyObject_Str(t->var1)) < 0)
            return -1;
        if (t->var1 == t->var2)
            return out.add(" ** 2");
        return out.add(" * ") < 0 ? -1 : out.add_steal(PyObject_Str(t->var2));
    }
    if (is_linterm(o)) {
        LintermObject *t = as_linterm(o);
        if (add_coefficient_prefix(out, t->coef) < 0)
            return -1;
        return out.add_steal(PyObject_Str(t->var));
    }
    if (is_expression(o))
        return out.add_steal(PyObject_Str(o));
    if (is_nonlinear(o))
        return render_node(out, o, budget);
    if (PyCallable_Check(o))
        return out.add("user");
    PyErr_SetString(ModelError, "Unexpected object in nonlinear expression");
    return -1;
}

}  // namespace

// Binding strength of an operand's printed form: 2 for a sum, 3 for a product, the table value for
// a nonlinear node, and -1 where the caller adds no parentheses.
int operand_precedence(PyObject *operand)
{
    if (is_linterm(operand)) {
        const double c = as_linterm(operand)->coef;
        return c != 0.0 && c != 1.0 ? 3 : -1;
    }
    if (is_quadterm(operand))
        return as_quadterm(operand)->coef != 0.0 ? 3 : -1;
    if (is_expression(operand)) {
        ExpressionObject *e = as_expression(operand);
        const int64_t terms = (e->linear() ? static_cast<int64_t>(e->linear()->size()) : 0) +
                              (e->quadratic ? quadmap_count_terms(e->quadratic) : 0);
        // A nonzero constant counts as one more summand: x + 1 gives n = 2 and so precedence 2, 2
        // * x alone gives 3, and a lone constant gives -1.
        const int64_t n = terms + (e->constant != 0.0 ? 1 : 0);
        if (n == 0)
            return -1;
        if (n > 1)
            return 2;
        return terms == 1 ? 3 : -1;
    }
    if (is_nonlinear(operand)) {
        const NonlinearOpInfo *info = op_info(as_nonlinear(operand)->op);
        return info ? info->precedence : -1;
    }
    return -1;
}

PyObject *nonlinear_to_text(PyObject *operand, int budget)
{
    TextPieces out;
    if (!out.ok() || render(out, operand, budget) < 0)
        return nullptr;
    return out.join();
}

PyObject *nonlinear_repr(PyObject *node)
{
    return nonlinear_to_text(node, kTextBudget);
}

}  // namespace korvex
