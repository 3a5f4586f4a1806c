// Operand kinds of the modelling operators and the routines shared by every modelling type:
// the number test, the first variable of an operand, the same-problem rule, the operand-pair
// arithmetic, the comparisons that build constraints and structural equality.
//
// Every routine returning PyObject * gives a new reference, or null with a Python error set;
// int routines return 0, or -1 with an error set.
#pragma once

#include <Python.h>

#include "model/var.h"
#include "module/thread_end.h"

#include <cstdint>

namespace korvex {

/// Kind of a modelling operand, by exact type (subclass instances are not operands).
enum OperandKind : int32_t {
    kInvalidOperand = -1,
    kNumberOperand = 0,
    kVarOperand = 1,
    kLintermOperand = 2,
    kQuadtermOperand = 3,
    kExpressionOperand = 4,
    kNonlinearOperand = 5,
};

/// A float (or subclass), an int subclass (bool included), or exactly one of NumPy's float16,
/// float32, float64, int8, int16, intc, long and longlong scalars. Sets no error.
bool is_number_operand(PyObject *obj);
/// The value of a number operand as a double (-1.0 with an error on failure, e.g. an int too
/// large for a double).
double number_value(PyObject *obj);

/// Kind without raising (kInvalidOperand for anything else).
OperandKind operand_kind(PyObject *obj);
/// Kind, or kInvalidOperand with ModelError "Invalid object in operation: <%S>".
OperandKind get_operand_kind(PyObject *obj);
/// var, linterm, quadterm, expression or nonlinear node (exact types).
bool is_modelling_object(PyObject *obj);
/// A NumPy ndarray (or subtype) or anything that passes PySequence_Check.
bool is_array_like(PyObject *obj);
/// A NumPy ndarray or subtype.
bool is_ndarray(PyObject *obj);

/// First variable of an operand (borrowed), null for a number or an expression without terms.
/// ModelError "Invalid operand in expression" / "Deleted variable in expression".
int find_operand_variable(PyObject *obj, VarObject **out);
/// Same-problem rule between the first variables of a and b; *unlinked (optional) is set when
/// either first variable exists and is unlinked.
int check_same_problem(PyObject *a, PyObject *b, bool *unlinked = nullptr);
/// The rule for two known first variables (either may be null).
int check_same_problem_vars(const VarObject *u, const VarObject *w);

/// a op b for an array or sequence b, handed to the interpreter with the operands swapped so
/// that NumPy applies it element-wise: b + a, (-b) + a, b * a, (1.0 / b) * a.
enum class ArrayOp { Add, Subtract, Multiply, Divide };
PyObject *hand_to_array(ArrayOp op, PyObject *a, PyObject *b);
/// a + x * b with `sum` (x is 1 or -1), or the element-wise a + b / a - b for an array b.
inline PyObject *sum_or_array(PyObject *(*sum)(PyObject *, PyObject *, double), PyObject *a,
                              PyObject *b, double x)
{
    if (is_array_like(b))
        return hand_to_array(x < 0 ? ArrayOp::Subtract : ArrayOp::Add, a, b);
    return sum(a, b, x);
}
/// ModelError "Cannot obtain a power with a vector as an exponent" (returns null).
PyObject *vector_exponent_error();

/// 1 when obj is a number (value in *d), 0 when not, -1 on a conversion error.
int number_or_not(PyObject *obj, double *d);
/// Like number_or_not, also taking an expression without maps as its constant.
int constant_or_not(PyObject *obj, double *d);

/// x times a copy of any operand (numbers and variables are immutable: factor 1 gives them).
PyObject *copy_scaled_operand(PyObject *p, double x);

// Operand-pair arithmetic: the operator routine of the most general kind present; None acts
// as a missing value.
PyObject *add_operands(PyObject *a, PyObject *b);
PyObject *subtract_operands(PyObject *a, PyObject *b);
PyObject *multiply_operands(PyObject *a, PyObject *b);
PyObject *divide_operands(PyObject *a, PyObject *b);
PyObject *power_operands(PyObject *a, PyObject *b);
PyObject *square_operand(PyObject *a);
PyObject *negate_operand(PyObject *a);
PyObject *and_operands(PyObject *a, PyObject *b);
PyObject *or_operands(PyObject *a, PyObject *b);
/// Steps of Sum and Prod; may change acc in place (acc must be the aggregate's own object).
PyObject *accumulate_sum(PyObject *acc, PyObject *item);
PyObject *accumulate_product(PyObject *acc, PyObject *item);

// Nonlinear arithmetic entry points used by every kind (implemented with the nonlinear node).
/// p + x * q; may change p in place (an expression with a var/linterm q, or a Sum node).
PyObject *add_scaled_operand(PyObject *p, PyObject *q, double x);
/// add_scaled_operand on a deep copy of p.
PyObject *add_scaled_to_copy(PyObject *p, PyObject *q, double x);

// Comparisons (tp_richcompare of the five modelling types).
PyObject *operand_richcompare(PyObject *lhs, PyObject *rhs, int op);
PyObject *richcompare_operands(PyObject *lhs, PyObject *rhs, int op);
PyObject *build_constraint_from_comparison(PyObject *lhs, PyObject *rhs, int op);
/// build_constraint_from_comparison of an expression (exactly) and a number, for op Py_LE,
/// Py_EQ or Py_GE, while the constraint operators are on. May throw std::bad_alloc.
PyObject *compare_expression_with_number(PyObject *lhs, double rhs, int op);
/// The same for an expression that nothing else will reach again (the caller's borrowed
/// reference is the last one that counts): the expression becomes the constraint's body
/// instead of a new body sharing its terms. Same values, checks and errors.
PyObject *compare_taken_expression_with_number(PyObject *lhs, double rhs, int op);
PyObject *compare_without_constraints(PyObject *lhs, PyObject *rhs, int op);

/// Structural equality: 1 equal, 0 not equal, -1 with an error.
int compare_structure(PyObject *a, PyObject *b);
int compare_nonlinear_structure(PyObject *a, PyObject *b);

// The module functions Sum, Prod, Dot, And, Or are fn_Sum ... in module/module_functions.h.

/// a * b when a or b is a number: the other operand scaled by it through `scale` (a's number
/// is tried first). 1 with *product set (null with an error when `scale` failed), 0 when
/// neither is a number, -1 with an error.
int product_with_number(PyObject *a, PyObject *b, PyObject *(*scale)(PyObject *, double),
                        PyObject **product);

/// The name of an attribute being set on a modelling object (tp_setattro); null with an error
/// when it is not text or when the attribute is being deleted (value null): InterfaceError
/// "Cannot delete the <name> attribute".
const char *settable_attribute_name(PyObject *attr, PyObject *value);

/// Owning reference holder for the modelling code (releases on scope exit).
class Ref {
public:
    Ref() = default;
    explicit Ref(PyObject *obj) : obj_(obj) {}
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    Ref(Ref &&other) noexcept : obj_(other.obj_) { other.obj_ = nullptr; }
    Ref &operator=(Ref &&other) noexcept
    {
        if (this != &other) {
            release_reference(obj_);
            obj_ = other.obj_;
            other.obj_ = nullptr;
        }
        return *this;
    }
    ~Ref() { release_reference(obj_); }
    PyObject *get() const { return obj_; }
    PyObject *release()
    {
        PyObject *obj = obj_;
        obj_ = nullptr;
        return obj;
    }
    void reset(PyObject *obj = nullptr)
    {
        PyObject *old = obj_;
        obj_ = obj;
        release_reference(old);
    }
    explicit operator bool() const { return obj_ != nullptr; }

private:
    PyObject *obj_ = nullptr;
};

/// New reference to obj.
inline PyObject *new_ref(PyObject *obj)
{
    Py_INCREF(obj);
    return obj;
}

/// The start of a modelling object's __dict__ snapshot: {"index": -1} for a deleted object,
/// otherwise {"name": name(), "index": index()} (both called only then, each returning a new
/// reference or null). Null with an error set on failure.
template <class Name, class Index>
PyObject *name_index_dict(bool deleted, Name &&name, Index &&index)
{
    Ref dict(PyDict_New());
    if (!dict)
        return nullptr;
    if (deleted)
        return dict_set_item_steal(dict.get(), "index", PyLong_FromLong(-1)) < 0 ? nullptr
                                                                                 : dict.release();
    if (dict_set_item_steal(dict.get(), "name", name()) < 0 ||
        dict_set_item_steal(dict.get(), "index", index()) < 0)
        return nullptr;
    return dict.release();
}

}  // namespace korvex
