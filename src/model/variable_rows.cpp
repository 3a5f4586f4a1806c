// Sums and differences of two variables, or of a variable and a number, as the rows of an
// element-wise operation: the expression that var_add and var_subtract make, with its two
// terms written into the operation's block instead of a term map of its own.
#include "model/expression.h"
#include "model/operands.h"
#include "model/shared_rows.h"

namespace korvex {

namespace {

bool plain_number(PyObject *obj)
{
    return PyFloat_CheckExact(obj) || PyLong_CheckExact(obj);
}

}  // namespace

int variable_row_sum(SharedRowWriter &writer, PyObject *a, PyObject *b, bool subtract,
                     PyObject **result)
{
    const bool var_a = is_var(a), var_b = is_var(b);
    const bool pair = var_a && var_b && a != b;  // x - x and x + x are no expression
    if (!pair && !(var_a && plain_number(b)) && !(plain_number(a) && var_b))
        return 0;
    // The checks of the operators, in their order.
    if (check_same_problem(a, b) < 0)
        return -1;
    double d = 0.0;
    if ((!var_a && number_or_not(a, &d) < 0) || (!var_b && number_or_not(b, &d) < 0))
        return -1;
    const double sign = subtract ? -1.0 : 1.0;
    if (!var_b && d == 0.0) {
        // x + 0 and x - 0 are x itself.
        Py_INCREF(a);
        *result = a;
        return 1;
    }
    VarObject *vars[2];
    double coefs[2];
    size_t terms = 0;
    double constant = 0.0;
    if (var_a) {
        vars[terms] = as_var(a);
        coefs[terms++] = 1.0;
    }
    else {
        constant = d;
    }
    if (var_b) {
        vars[terms] = as_var(b);
        coefs[terms++] = sign;
    }
    else {
        constant = subtract ? -d : d;  // a negated NaN keeps its sign bit flipped, as -d does
    }
    Ref e(new_expression(constant));
    if (!e)
        return -1;
    writer.append(as_expression(e.get()), vars, coefs, terms);
    *result = e.release();
    return 1;
}

}  // namespace korvex
