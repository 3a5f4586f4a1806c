// Operand kinds, the number test, the first variable of an operand and the same-problem rule.
#include "model/operands.h"

#include "model/expression.h"
#include "model/pending.h"
#include "model/shared_rows.h"
#include "module/errors.h"

namespace korvex {

namespace {

// NumPy's float16, float32, float64, int8, int16, intc, long, longlong scalar types and
// ndarray, looked up once (NumPy is imported by module start-up).
struct NumpyTypes {
    // Set before the import is tried, so a failed lookup is not repeated and its entries stay
    // null.
    bool loaded = false;
    // A null entry means the name was missing or was not a type; the number test skips it.
    PyTypeObject *scalars[8] = {};
    PyTypeObject *ndarray = nullptr;
};

NumpyTypes &numpy_types()
{
    static NumpyTypes types;
    if (types.loaded)
        return types;
    types.loaded = true;
    PyObject *numpy = PyImport_ImportModule("numpy");
    if (!numpy) {
        // The tests built on this table set no error, so a failed import leaves the table empty
        // instead of raising.
        PyErr_Clear();
        return types;
    }
    static const char *const names[8] = {"float16", "float32", "float64", "byte",
                                         "short",   "intc",    "long",    "longlong"};
    for (int i = 0; i < 8; ++i) {
        PyObject *type = PyObject_GetAttrString(numpy, names[i]);
        if (type && PyType_Check(type))
            types.scalars[i] = reinterpret_cast<PyTypeObject *>(type);  // kept for good
        else
            Py_XDECREF(type);
        PyErr_Clear();
    }
    PyObject *ndarray = PyObject_GetAttrString(numpy, "ndarray");
    if (ndarray && PyType_Check(ndarray))
        types.ndarray = reinterpret_cast<PyTypeObject *>(ndarray);
    else
        Py_XDECREF(ndarray);
    PyErr_Clear();
    Py_DECREF(numpy);
    return types;
}

inline bool is_own_type(PyTypeObject *t)
{
    return t == &var_type || t == &linterm_type || t == &quadterm_type || t == &expression_type ||
           t == &nonlinear_type;
}

}  // namespace

// Exact built-in types are answered first because they need no table. NumPy scalars are matched by
// exact type, so numpy.uint8 is not a number here, while numpy.float64 already passes as a
// subclass of float.
bool is_number_operand(PyObject *obj)
{
    PyTypeObject *t = Py_TYPE(obj);
    if (t == &PyFloat_Type || t == &PyLong_Type || t == &PyBool_Type)
        return true;
    if (is_own_type(t))
        return false;
    if (PyFloat_Check(obj) || PyLong_Check(obj))
        return true;
    for (PyTypeObject *scalar : numpy_types().scalars)
        if (scalar && t == scalar)
            return true;
    return false;
}

// The result -1.0 is ambiguous, so a caller has to look at PyErr_Occurred as well. An int such as
// 10**400 fails here with OverflowError; float subclasses and NumPy scalars take the general
// conversion at the end.
double number_value(PyObject *obj)
{
    if (PyFloat_CheckExact(obj))
        return PyFloat_AS_DOUBLE(obj);
    if (PyLong_Check(obj))
        return PyLong_AsDouble(obj);
    return PyFloat_AsDouble(obj);
}

OperandKind operand_kind(PyObject *obj)
{
    PyTypeObject *t = Py_TYPE(obj);
    if (t == &expression_type)
        return kExpressionOperand;
    if (t == &linterm_type)
        return kLintermOperand;
    if (t == &var_type)
        return kVarOperand;
    if (t == &nonlinear_type)
        return kNonlinearOperand;
    if (t == &quadterm_type)
        return kQuadtermOperand;
    if (is_number_operand(obj))
        return kNumberOperand;
    return kInvalidOperand;
}

OperandKind get_operand_kind(PyObject *obj)
{
    OperandKind kind = operand_kind(obj);
    // %S calls str() on the object, which can run Python code and can fail with an error of its
    // own.
    if (kind == kInvalidOperand)
        PyErr_Format(ModelError, "Invalid object in operation: <%S>", obj);
    return kind;
}

bool is_modelling_object(PyObject *obj)
{
    return is_own_type(Py_TYPE(obj));
}

bool is_ndarray(PyObject *obj)
{
    PyTypeObject *t = Py_TYPE(obj);
    if (t == &PyFloat_Type || t == &PyLong_Type || is_own_type(t))
        return false;
    PyTypeObject *ndarray = numpy_types().ndarray;
    // Subtypes count here, unlike in the NumPy scalar test; without NumPy the pointer is null and
    // nothing is an array.
    return ndarray && PyObject_TypeCheck(obj, ndarray);
}

bool is_array_like(PyObject *obj)
{
    PyTypeObject *t = Py_TYPE(obj);
    if (t == &PyFloat_Type || t == &PyLong_Type || is_own_type(t))
        return false;
    // PySequence_Check also accepts lists, tuples and strings, so a string operand takes the array
    // route of the operators.
    return is_ndarray(obj) || PySequence_Check(obj);
}

// Walks nested nonlinear nodes depth first and stops at the first variable, so what comes after it
// is neither visited nor checked. *out is written only on success.
int find_operand_variable(PyObject *obj, VarObject **out)
{
    VarObject *found = nullptr;
    PyTypeObject *t = Py_TYPE(obj);
    if (t == &var_type) {
        found = as_var(obj);
    }
    else if (t == &linterm_type) {
        found = as_var(as_linterm(obj)->var);
    }
    else if (t == &quadterm_type) {
        found = as_var(as_quadterm(obj)->var1);
    }
    else if (t == &expression_type) {
        ExpressionObject *e = as_expression(obj);
        // When an expression has maps of its own, linear terms are looked at before quadratic
        // ones: for x*y + 3*z the answer is z.
        if (e->rows)
            found = shared_row_first_variable(e->rows, e->row);
        else if (e->linear_map && !e->linear_map->empty())
            found = e->linear_map->begin()->first;
        else if (e->quadratic && !e->quadratic->empty())
            found = e->quadratic->begin()->first;
    }
    else if (t == &nonlinear_type) {
        PyObject *args = as_nonlinear(obj)->args;
        if (!args) {
            // a node still being built has no variable
        }
        else if (PyList_Check(args) || PyTuple_Check(args)) {
            // For the user-function operations item 0 of the list is skipped, so it need not be an
            // operand. The range test relies on these enumerators staying next to each other.
            const int32_t op = as_nonlinear(obj)->op;
            const bool user = op >= static_cast<int32_t>(NonlinearOp::UserNoDerivatives) &&
                              op <= static_cast<int32_t>(NonlinearOp::UserDerivativesOnDemand);
            // Items are read one at a time: the list may be changed by nothing here, but a
            // borrowed item is only used while the list is untouched.
            const Py_ssize_t n =
                PyList_Check(args) ? PyList_GET_SIZE(args) : PyTuple_GET_SIZE(args);
            for (Py_ssize_t i = user ? 1 : 0; i < n && !found; ++i) {
                PyObject *item =
                    PyList_Check(args) ? PyList_GET_ITEM(args, i) : PyTuple_GET_ITEM(args, i);
                // A number item leaves found null and the loop goes on: with items 5, x, y it
                // stops at x.
                if (find_operand_variable(item, &found) < 0)
                    return -1;
            }
        }
        else if (find_operand_variable(args, &found) < 0) {
            return -1;
        }
    }
    else if (is_number_operand(obj)) {
        found = nullptr;
    }
    else {
        PyErr_SetString(ModelError, "Invalid operand in expression");
        return -1;
    }
    if (found && var_is_deleted(found)) {
        PyErr_SetString(ModelError, "Deleted variable in expression");
        return -1;
    }
    // Callers that only want the validity and deletion checks pass null.
    if (out)
        *out = found;
    return 0;
}

int check_same_problem_vars(const VarObject *u, const VarObject *w)
{
    // Two unlinked variables both have a null problem and so pass, as does a pair with a missing
    // variable. When exactly one problem is null, the second message is chosen.
    if (u && w && u->problem != w->problem) {
        PyErr_SetString(ModelError,
                        u->problem && w->problem
                            ? "Variables from different problems in expression"
                            : "Linked variables and unlinked variables cannot be combined in "
                              "expression");
        return -1;
    }
    return 0;
}

int check_same_problem(PyObject *a, PyObject *b, bool *unlinked)
{
    VarObject *u = nullptr, *w = nullptr;
    if (find_operand_variable(a, &u) < 0 || find_operand_variable(b, &w) < 0)
        return -1;
    // Written before the rule is tested, so the flag is set even when the rule then fails, but not
    // when a lookup failed.
    if (unlinked)
        *unlinked = (u && !u->problem) || (w && !w->problem);
    return check_same_problem_vars(u, w);
}

}  // namespace korvex

namespace korvex {

// The swap puts b on the left so that its own type is asked first. With a on the left, the
// interpreter would call the modelling type's operator again with the array on the right, which
// leads straight back here.
PyObject *hand_to_array(ArrayOp op, PyObject *a, PyObject *b)
{
    switch (op) {
    case ArrayOp::Add: return PyNumber_Add(b, a);
    // For b = [1, 2] as an array this computes [-1, -2] + a, giving a - 1 and a - 2.
    case ArrayOp::Subtract: {
        Ref negated(PyNumber_Negative(b));
        return negated ? PyNumber_Add(negated.get(), a) : nullptr;
    }
    case ArrayOp::Multiply: return PyNumber_Multiply(b, a);
    case ArrayOp::Divide: {
        Ref one(PyFloat_FromDouble(1.0));
        if (!one)
            return nullptr;
        Ref inverse(PyNumber_TrueDivide(one.get(), b));
        return inverse ? PyNumber_Multiply(inverse.get(), a) : nullptr;
    }
    }
    return nullptr;
}

PyObject *vector_exponent_error()
{
    PyErr_SetString(ModelError, "Cannot obtain a power with a vector as an exponent");
    return nullptr;
}

int number_or_not(PyObject *obj, double *d)
{
    if (!is_number_operand(obj))
        return 0;
    *d = number_value(obj);
    // A genuine -1 gives the same value as a failure, so only the error indicator tells them
    // apart.
    if (*d == -1.0 && PyErr_Occurred())
        return -1;
    return 1;
}

int constant_or_not(PyObject *obj, double *d)
{
    if (is_pure_constant_expression(obj)) {
        *d = as_expression(obj)->constant;
        return 1;
    }
    return number_or_not(obj, d);
}

const char *settable_attribute_name(PyObject *attr, PyObject *value)
{
    // The text belongs to attr and is valid only as long as attr lives.
    const char *name = PyUnicode_AsUTF8(attr);
    if (name && !value) {
        PyErr_Format(InterfaceError, "Cannot delete the %s attribute", name);
        return nullptr;
    }
    return name;
}

// When both are numbers, a becomes the factor and b is passed to scale, which must then accept a
// number. A return of 1 does not mean success by itself: *product is null if scale failed.
int product_with_number(PyObject *a, PyObject *b, PyObject *(*scale)(PyObject *, double),
                        PyObject **product)
{
    double d = 0;
    int rc = number_or_not(a, &d);
    if (rc < 0)
        return -1;
    if (rc) {
        *product = scale(b, d);
        return 1;
    }
    rc = number_or_not(b, &d);
    if (rc < 0)
        return -1;
    if (rc) {
        *product = scale(a, d);
        return 1;
    }
    return 0;
}

}  // namespace korvex
