// constraint.getBody. A constraint outside a problem returns a copy of the body it stores; a
// constraint in a problem is rebuilt from the library: the row's linear coefficients and
// quadratic terms become one expression, its row formula and its coefficient formulas (each
// a formula times a column) one nonlinear operand. The constant lives in the row's bounds.
#include "model/constraint_body.h"

#include "model/constraint.h"
#include "model/expression.h"
#include "model/nonlinear.h"
#include "model/operands.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "problem/formula.h"
#include "problem/problem_object.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace korvex {

namespace {

/// Library failure: the problem's error (or the one the guarded call raised).
[[noreturn]] void fail(ProblemObject *p)
{
    raise_lib_error(reinterpret_cast<PyObject *>(p), nullptr);
    throw_pending();
}

void check(ProblemObject *p, int rc)
{
    if (rc != 0)
        fail(p);
}

/// The problem's variable of a library column; ModelError naming `source` when the column is
/// not one of the problem's variables (negative columns included).
VarObject *column_var(ProblemObject *p, int col, const char *source)
{
    const Py_ssize_t nvars = p->vars ? PyList_GET_SIZE(p->vars) : 0;
    if (col < 0 || col >= nvars) {
        PyErr_Format(ModelError,
                     "%s returned a coefficient for column %d, but there are only %d variables "
                     "in the problem",
                     source, col, static_cast<int>(nvars));
        throw_pending();
    }
    return as_var(PyList_GET_ITEM(p->vars, col));
}

ExpressionObject *ensure_expression(Ref &e)
{
    if (!e) {
        e.reset(new_expression(0.0));
        if (!e)
            throw_pending();
    }
    return as_expression(e.get());
}

void read_linear(ProblemObject *p, int row, Ref &e)
{
    int n = 0;
    check(p, guarded_call_KRVNgetrows(p, nullptr, nullptr, nullptr, 0, &n, row, row));
    if (n <= 0)
        return;
    std::vector<int> cols(n);
    std::vector<double> coefs(n);
    int filled = 0;
    check(p, guarded_call_KRVNgetrows(p, nullptr, cols.data(), coefs.data(), n, &filled, row, row));
    ExpressionObject *x = ensure_expression(e);
    for (int k = 0; k < std::min(n, filled); ++k) {
        VarObject *v = column_var(p, cols[k], "KRVNgetrows");
        if (expression_set_linear_term(x, v, coefs[k]) < 0)
            throw_pending();
    }
}

void read_quadratic(ProblemObject *p, int row, Ref &e)
{
    int n = 0;
    check(p, guarded_call_KRVNgetqrowqmatrixtriplets(p, row, &n, nullptr, nullptr, nullptr));
    if (n <= 0)
        return;
    std::vector<int> c1(n), c2(n);
    std::vector<double> q(n);
    check(p, guarded_call_KRVNgetqrowqmatrixtriplets(p, row, &n, c1.data(), c2.data(), q.data()));
    ExpressionObject *x = ensure_expression(e);
    for (size_t k = 0; k < c1.size(); ++k) {
        int i = c1[k], j = c2[k];
        if (i > j)
            std::swap(i, j);
        const char *source = "KRVNgetqrowqmatrixtriplets";
        VarObject *vj = column_var(p, j, source);
        VarObject *vi = column_var(p, i, source);
        if (expression_add_quadratic_term(x, vi, vj, i == j ? q[k] : 2.0 * q[k]) < 0)
            throw_pending();
    }
}

/// Token arrays of one formula; `count` tokens.
struct Formula {
    std::vector<int> type;
    std::vector<double> value;
    bool empty() const { return type.empty() || type[0] == kTokEnd; }
};

PyObject *formula_object(ProblemObject *p, const Formula &f)
{
    PyObject *obj = conv_formula2expr(p, reinterpret_cast<const int32_t *>(f.type.data()),
                                      f.value.data(), f.type.size());
    if (!obj)
        throw_pending();
    return obj;
}

/// N := N + factor * term (N None before the first contribution). Steals `term`.
void accumulate(Ref &n, PyObject *term, double factor)
{
    Ref t(term);
    PyObject *sum = add_scaled_operand(n ? n.get() : Py_None, t.get(), factor);
    if (!sum)
        throw_pending();
    n.reset(sum);
}

void read_row_formula(ProblemObject *p, int row, Ref &n)
{
    int count = 0;
    check(p, guarded_call_KRVNnlpgetformula(p, row, 1, 0, &count, nullptr, nullptr));
    if (count <= 0)
        return;
    Formula f{std::vector<int>(count), std::vector<double>(count)};
    int filled = 0;
    check(p,
          guarded_call_KRVNnlpgetformula(p, row, 1, count, &filled, f.type.data(), f.value.data()));
    if (filled < count) {
        f.type.resize(filled);
        f.value.resize(filled);
    }
    if (!f.empty())
        accumulate(n, formula_object(p, f), 1.0);
}

void read_coefficients(ProblemObject *p, int row, Ref &n)
{
    int k = 0;
    check(p, guarded_call_KRVNslpgetcoefs(p, &k, nullptr, nullptr));
    if (k <= 0)
        return;
    std::vector<int> rows(k), cols(k);
    check(p, guarded_call_KRVNslpgetcoefs(p, &k, rows.data(), cols.data()));
    for (size_t i = 0; i < rows.size() && static_cast<int>(i) < k; ++i) {
        if (rows[i] != row || cols[i] == kRowFormulaColumn)
            continue;
        const char *source = "KRVNslpgetcoefformula";
        VarObject *v = column_var(p, cols[i], source);
        double factor = 0.0;
        int count = 0;
        check(p, guarded_call_KRVNslpgetcoefformula(p, row, cols[i], &factor, 1, 0, &count, nullptr,
                                                    nullptr));
        if (count <= 0)
            continue;
        Formula f{std::vector<int>(count), std::vector<double>(count)};
        int filled = 0;
        check(p, guarded_call_KRVNslpgetcoefformula(p, row, cols[i], &factor, 1, count, &filled,
                                                    f.type.data(), f.value.data()));
        if (filled < count) {
            f.type.resize(filled);
            f.value.resize(filled);
        }
        PyObject *var = reinterpret_cast<PyObject *>(v);
        if (f.empty()) {
            // A formula of End only is the constant 1: the term is factor * x.
            accumulate(n, new_ref(var), factor);
            continue;
        }
        Ref formula(formula_object(p, f));
        PyObject *term = nonlinear_multiply(formula.get(), var);
        if (!term)
            throw_pending();
        accumulate(n, term, factor);
    }
}

PyObject *linked_body(PyObject *self)
{
    int32_t row;
    if (get_linked_constraint_row(self, &row) < 0)
        return nullptr;
    ProblemObject *p = as_constraint(self)->problem();
    Ref hold(new_ref(reinterpret_cast<PyObject *>(p)));
    Ref e, n;
    read_linear(p, row, e);
    read_quadratic(p, row, e);
    read_row_formula(p, row, n);
    read_coefficients(p, row, n);
    if (!e && !n)
        return PyFloat_FromDouble(0.0);
    if (!n)
        return e.release();
    if (!e)
        return n.release();
    // The linear and quadratic part plus the nonlinear part, in that order: a single nonlinear
    // operand follows the expression (2 * y + sin(x)); the arithmetic moves the expression
    // behind the items of a nonlinear sum.
    PyObject *sum = add_scaled_operand(e.get(), n.get(), 1.0);
    if (!sum)
        throw_pending();
    return sum;
}

}  // namespace

PyObject *constraint_get_body(PyObject *self, PyObject *)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        if (check_constraint_state(self) < 0)
            return nullptr;
        ConstraintObject *c = as_constraint(self);
        if (c->unlinked()) {
            PyObject *body = c->body();
            return body ? copy_scaled_operand(body, 1.0) : new_none_ref();
        }
        return linked_body(self);
    });
}

}  // namespace korvex
