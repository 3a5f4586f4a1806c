/*
 * Turns a Python argument into a position in the simplex numbering. Integers are only
 * range-checked, constraints go through the row conversion, and variables are shifted past all
 * rows and spare rows.
 */
#include "api/solve/simplex_index.h"

#include "model/constraint.h"
#include "model/var.h"
#include "module/convert.h"
#include "module/errors.h"
#include "problem/add_common.h"
#include "problem/problem_object.h"

namespace korvex {

int conv_obj2simplexidx(ProblemObject *prob, PyObject *obj, int32_t *out, bool refuse_objects)
{
    if (is_integer_object(obj)) {
        // Negative values and failed reads compare above the limit as unsigned numbers.
        const long long v = PyLong_AsLongLong(obj);
        if (static_cast<unsigned long long>(v) > 2147483647ULL) {
            PyErr_Clear();
            PyErr_SetString(InterfaceError, "Invalid variable or constraint index");
            return -1;
        }
        *out = static_cast<int32_t>(v);
        return 0;
    }
    // The types are compared exactly, so an instance of a subclass is refused too.
    const bool is_variable = Py_TYPE(obj) == &var_type;
    if (!is_variable && Py_TYPE(obj) != &constraint_type) {
        PyErr_SetString(InterfaceError, "Value is not a variable, constraint or index");
        return -1;
    }
    // Integers have returned by now, so they still work while objects are refused.
    if (refuse_objects) {
        PyErr_SetString(InterfaceError,
                        "Cannot pass objects when problem is presolved or in a "
                        "callback: use indices instead");
        return -1;
    }
    if (!is_variable)
        return conv_con2rowidx(prob, obj, out);
    int32_t col = 0;
    int32_t rows = 0, spare = 0;
    // The counts are read afresh at each call, as the offset moves with them: with 3 rows and 2
    // spare rows, column 4 becomes 9.
    if (conv_var2colidx(prob, obj, &col, nullptr) != 0 ||
        read_int_attrib(prob, kAttrRows, &rows) != 0 ||
        read_int_attrib(prob, kAttrSpareRows, &spare) != 0)
        return -1;
    *out = rows + spare + col;
    return 0;
}

}  // namespace korvex
