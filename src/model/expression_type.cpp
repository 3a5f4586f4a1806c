// korvex.expression: record, term primitives, scaled copy, text form and extraction.
#include "model/expression.h"
#include "model/operands.h"
#include "model/pending.h"
#include "model/shared_rows.h"
#include "model/type_slots.h"
#include "module/errors.h"
#include "module/static_type.h"
#include "sort/sort_vars.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace korvex {

// Relies on tp_alloc handing back zeroed memory: the linear, quadratic and id-set pointers start
// out null, so only the constant has to be stored. Returns a new reference, or null with the
// allocation error set.
PyObject *new_expression(double constant)
{
    PyObject *obj = expression_type.tp_alloc(&expression_type, 0);
    if (obj)
        as_expression(obj)->constant = constant;
    return obj;
}

namespace {

// The same-problem rule between an expression's first variable and v.
int check_expression_and_var(ExpressionObject *e, VarObject *v)
{
    VarObject *first = nullptr;
    // Both lookups run for their checks as well as for the variable; v's own lookup passes no
    // output because v is already at hand.
    if (find_operand_variable(reinterpret_cast<PyObject *>(e), &first) < 0 ||
        find_operand_variable(reinterpret_cast<PyObject *>(v), nullptr) < 0)
        return -1;
    return check_same_problem_vars(first, v);
}

}  // namespace

// Records the id of an unlinked variable of the quadratic part (creating the set).
void expression_record_unlinked(ExpressionObject *e, VarObject *v)
{
    // The set holds only variables that have no problem yet, so an expression over linked
    // variables never allocates one here.
    if (v->problem)
        return;
    if (!e->unlinked_ids) {
        e->unlinked_ids = idset_new();
        // Throws instead of setting a Python error, so every caller has to catch std::bad_alloc
        // and report it with its own message.
        if (!e->unlinked_ids)
            throw std::bad_alloc();
    }
    idset_insert(e->unlinked_ids, v);
}

int expression_add_linear_term(ExpressionObject *e, VarObject *v, double c)
{
    // A zero adds nothing and returns before the map is created, so zero terms never turn an
    // expression without a linear part into one with an empty map.
    if (c == 0.0)
        return 0;
    if (var_is_deleted(v)) {
        PyErr_SetString(ModelError, "Deleted variable in expression");
        return -1;
    }
    try {
        // The map must belong to this expression alone before it is changed. linmap_own also makes
        // one when there is none yet, so null here can only mean that memory ran out.
        LinearTermMap *map = linmap_own(&e->linear());
        if (!map)
            throw std::bad_alloc();
        // One hash lookup both finds and inserts. The new key goes in without a reference to v;
        // that is taken at the end, once the problem check has passed.
        auto [it, inserted] = map->try_emplace(v, c);
        if (!inserted) {
            // A variable already in the expression shares its problem.
            const double sum = it->second + c;
            // Only an exact zero removes the term: 2 plus -2 erases it, while 0.1 + 0.2 - 0.3
            // leaves about 5.6e-17 and stays. The entry goes before the reference it held is
            // dropped, so the map never holds a key it does not own.
            if (sum == 0.0) {
                map->erase(it);
                Py_DECREF(reinterpret_cast<PyObject *>(v));
            }
            else {
                it.value() = sum;
            }
            return 0;
        }
        // A new variable must share the problem of the expression's other variables.
        VarObject *other = nullptr;
        // The size already counts v, so more than one entry means that another linear variable
        // exists to compare with.
        if (map->size() > 1) {
            // Always the same first variable, so its record stays in the cache during long
            // sums (a neighbouring key would be a random object every time).
            auto first = map->begin();
            // Hash order may have put v itself in front; the second entry then serves, and it
            // exists because the size is at least two.
            other = first->first != v ? first->first : std::next(first)->first;
        }
        else if (e->quadratic && !e->quadratic->empty()) {
            // v is the only linear term, so a variable of the quadratic part stands in. If there
            // is none either, v is the first variable of the expression and there is nothing to
            // compare it with.
            other = e->quadratic->begin()->first;
        }
        if (other && (var_is_deleted(other) || check_same_problem_vars(other, v) < 0)) {
            // Undoes the insertion so that the earlier terms stay as they were. No reference is
            // dropped, since none has been taken for v yet. The message below is set only if the
            // same-problem check has not already raised its own; a deleted neighbour raises
            // nothing by itself.
            map->erase(v);
            if (!PyErr_Occurred())
                PyErr_SetString(ModelError, "Deleted variable in expression");
            return -1;
        }
        Py_INCREF(reinterpret_cast<PyObject *>(v));
    }
    catch (const std::bad_alloc &) {
        return model_error_int("Error amending linear expression");
    }
    return 0;
}

int expression_set_linear_term(ExpressionObject *e, VarObject *v, double c)
{
    if (e->linear()) {
        if (check_expression_and_var(e, v) < 0)
            return -1;
    }
    else if (c == 0.0) {
        // Without a map v has no coefficient, so a zero is already the state asked for and no
        // empty map is made.
        return 0;
    }
    LinearTermMap *map = linmap_own(&e->linear());
    if (!map || linmap_set(map, v, c) < 0)
        return model_error_int("Error amending expression");
    return 0;
}

namespace {

// Shared by the add and put functions below. All checks come before the first change, so a deleted
// variable or one of another problem leaves the expression untouched; later failures are memory
// errors reported with fail_text or the creation message.
int add_quadratic(ExpressionObject *e, VarObject *u, VarObject *w, double c, const char *fail_text)
{
    // Puts the pair in one fixed order, so that x * y and y * x meet in the same entry: if x ranks
    // before y, the call (y, x) is turned into (x, y), with x as the outer key.
    if (var_order(w, u) < 0)
        std::swap(u, w);
    if (check_expression_and_var(e, u) < 0)
        return -1;
    // u has just been matched with the expression, so matching w with u ties w to the expression
    // as well.
    if (find_operand_variable(reinterpret_cast<PyObject *>(w), nullptr) < 0 ||
        check_same_problem_vars(u, w) < 0)
        return -1;
    if (!e->quadratic) {
        e->quadratic = quadmap_new();
        if (!e->quadratic || (!u->problem && !e->unlinked_ids && !(e->unlinked_ids = idset_new())))
            return model_error_int("Cannot amend quadratic expression");
    }
    try {
        // The ids are recorded before the term is stored, so no stored term can have an unlinked
        // variable missing from the set. A square records its variable once.
        expression_record_unlinked(e, u);
        if (w != u)
            expression_record_unlinked(e, w);
    }
    catch (const std::bad_alloc &) {
        return model_error_int(fail_text);
    }
    if (quadmap_add(e->quadratic, u, w, c) < 0)
        return model_error_int(fail_text);
    return 0;
}

}  // namespace

int expression_add_quadratic_term(ExpressionObject *e, VarObject *u, VarObject *w, double c)
{
    if (c == 0.0)
        return 0;
    return add_quadratic(e, u, w, c, "Cannot amend quadratic expression");
}

int expression_put_quadratic_term(ExpressionObject *e, VarObject *u, VarObject *w, double c)
{
    // The difference from the add function, apart from the error text: once a quadratic part
    // exists, a zero still goes through, so its variables are checked and the zero reaches
    // quadmap_add.
    if (c == 0.0 && !e->quadratic)
        return 0;
    return add_quadratic(e, u, w, c, "Error setting quadratic expression");
}

namespace {

// Copies (x == 1) or scales src's linear map into a new map. The buckets are copied as they
// are and the coefficients scaled in place, with no term hashed again; a product that
// underflows to zero is dropped, as an exact zero is never stored.
LinearTermMap *scaled_linear_copy(const LinearTermMap *src, double x, bool exact,
                                  std::size_t extra = 0)
{
    LinearTermMap *out = nullptr;
    linmap_copy_with_room(&out, src, extra);  // may throw: nothing made yet
    if (exact)
        return out;
    // Remembers whether any product became zero, as 1e-200 * 1e-200 does, so the usual copy skips
    // the removal pass.
    bool zero = false;
    for (auto it = out->begin(); it != out->end(); ++it) {
        it.value() *= x;
        zero = zero || it->second == 0.0;
    }
    // Searches from the start after each removal, because erasing can move entries and invalidate
    // iterators. With two zeros it makes three searches, the last one reaching the end and
    // stopping the loop.
    while (zero) {
        auto it = std::find_if(out->begin(), out->end(),
                               [](const auto &item) { return item.second == 0.0; });
        zero = it != out->end();
        if (zero)
            linmap_erase(out, it->first);
    }
    return out;
}

// The callers have already run the operand check and handled x == 0. unlinked says that the first
// variable has no problem yet; extra is spare room for the linear map only, not for the inner
// quadratic maps.
PyObject *scaled_expression_copy(ExpressionObject *src, double x, bool unlinked,
                                 std::size_t extra = 0)
{
    // The constant is multiplied even when x is so close to one that the coefficients are copied
    // unchanged.
    Ref result(new_expression(x * src->constant));
    if (!result)
        return nullptr;
    ExpressionObject *e = as_expression(result.get());
    const bool exact = std::fabs(x - 1.0) <= 1e-15;
    try {
        // Read without changing src: a row of a shared block stays a row.
        const LinearTermsRead terms(src);
        if (terms.get())
            e->linear() = scaled_linear_copy(terms.get(), x, exact, extra);
        if (src->quadratic) {
            if (!(e->quadratic = quadmap_new()))
                throw std::bad_alloc();
            e->quadratic->reserve(src->quadratic->size());
            for (const auto &item : *src->quadratic) {
                // Each inner map is copied and scaled like the linear part, then hung under its
                // outer variable as a whole, so its terms are not added one by one.
                LinearTermMap *inner = scaled_linear_copy(item.second, x, exact);
                quadmap_put_inner(e->quadratic, item.first, inner);
            }
            // A quadratic copy with unlinked variables always gets a set, empty if the source has
            // none. It is a copy of its own, so later changes to either expression do not reach
            // the other's ids.
            if (unlinked) {
                e->unlinked_ids =
                    src->unlinked_ids ? new VarIdSet(*src->unlinked_ids) : idset_new();
                if (!e->unlinked_ids)
                    throw std::bad_alloc();
            }
        }
    }
    catch (const std::bad_alloc &) {
        // The half-built result is released by its Ref on return, and expression_dealloc frees
        // whichever parts were already attached.
        return model_error("Cannot copy expression");
    }
    return result.release();
}

}  // namespace

PyObject *make_scaled_expression(PyObject *op, double x)
{
    VarObject *first = nullptr;
    // Runs before the test for zero, so an operand that fails this check is an error even when
    // multiplied by zero.
    if (find_operand_variable(op, &first) < 0)
        return nullptr;
    const bool unlinked = first && !first->problem;
    // Decided before the kind of operand is looked at: 0 * (x + 5) is a new expression with
    // constant 0 and no terms.
    if (x == 0.0)
        return new_expression(0.0);
    switch (operand_kind(op)) {
    case kNumberOperand: {
        double d = number_value(op);
        // -1.0 is both a valid number and the error mark, so only a pending Python error tells
        // them apart.
        if (d == -1.0 && PyErr_Occurred())
            return nullptr;
        return new_expression(d * x);
    }
    case kVarOperand:
    case kLintermOperand: {
        Ref result(new_expression(0.0));
        if (!result)
            return nullptr;
        ExpressionObject *e = as_expression(result.get());
        const bool var = is_var(op);
        PyObject *v = var ? op : as_linterm(op)->var;
        // The factor is folded into the coefficient: 3 times the term 2 * x is stored as 6 for x.
        const double c = var ? x : x * as_linterm(op)->coef;
        if (!(e->linear() = linmap_new()) || linmap_set(e->linear(), as_var(v), c) < 0)
            return model_error(var ? "Cannot copy expression"
                                   : "Cannot copy linear term into expression");
        return result.release();
    }
    case kQuadtermOperand: {
        Ref result(new_expression(0.0));
        if (!result)
            return nullptr;
        ExpressionObject *e = as_expression(result.get());
        QuadtermObject *t = as_quadterm(op);
        bool ok = (e->quadratic = quadmap_new()) != nullptr;
        // As in add_quadratic, the ids go in before the term. expression_record_unlinked skips a
        // variable that has a problem, so both can be passed without a test.
        if (ok && unlinked) {
            try {
                expression_record_unlinked(e, as_var(t->var1));
                expression_record_unlinked(e, as_var(t->var2));
            }
            catch (const std::bad_alloc &) {
                ok = false;
            }
        }
        if (!ok || quadmap_add(e->quadratic, as_var(t->var1), as_var(t->var2), x * t->coef) < 0)
            return model_error("Cannot copy quadratic term into expression");
        return result.release();
    }
    case kExpressionOperand: return scaled_expression_copy(as_expression(op), x, unlinked);
    case kNonlinearOperand: return copy_scaled_nonlinear(op, x);
    default: break;
    }
    PyErr_SetString(ModelError, "Invalid operand in expression");
    return nullptr;
}

// For a caller about to merge up to extra more linear terms, which can then go in without the map
// growing on the way. The operand must already be an expression, as it is cast without a look at
// its kind. A zero factor gives a plain empty expression with no room set aside.
PyObject *scaled_expression_with_room(PyObject *e, double x, std::size_t extra)
{
    VarObject *first = nullptr;
    if (find_operand_variable(e, &first) < 0)
        return nullptr;
    if (x == 0.0)
        return new_expression(0.0);
    return scaled_expression_copy(as_expression(e), x, first && !first->problem, extra);
}

namespace {

// Appends one term to the text: the first item prints its sign in front, later ones between
// spaces; |coef| = 1 prints no number.
void format_term(std::string &out, double coef, const char *text, bool first)
{
    // Larger than the 512 bytes a caller uses for a product of names, so such a text fits together
    // with its coefficient; snprintf cuts anything longer.
    char buf[1024];
    // For x as the first item, -1 gives "-x" and -2.5 gives "-2.5 * x"; as a later item they give
    // " - x" and " - 2.5 * x".
    const bool unit = std::fabs(coef) == 1.0;
    if (first) {
        if (unit)
            snprintf(buf, sizeof buf, "%s%s", coef < 0 ? "-" : "", text);
        else
            snprintf(buf, sizeof buf, "%g * %s", coef, text);
    }
    else if (unit) {
        snprintf(buf, sizeof buf, " %s %s", coef < 0 ? "-" : "+", text);
    }
    else {
        snprintf(buf, sizeof buf, " %s %g * %s", coef >= 0 ? "+" : "-", std::fabs(coef), text);
    }
    out += buf;
}

// UTF-8 name of a variable, or false with an error.
bool name_text(VarObject *v, std::string &out)
{
    Ref name(get_var_name(v));
    if (!name)
        return false;
    const char *text = PyUnicode_AsUTF8(name.get());
    if (!text)
        return false;
    // The UTF-8 text belongs to the name object, which is released on return, so it has to be
    // copied out here.
    out = text;
    return true;
}

// Collects the terms into parallel arrays, sorts them and only then prints. Constant 3 with -1 for
// x and 2.5 for x * y reads "3 - x + 2.5 * x * y".
PyObject *expression_repr_impl(PyObject *self)
{
    ExpressionObject *e = as_expression(self);
    std::vector<VarObject *> vars;
    std::vector<double> coefs;
    if (e->linear()) {
        vars.reserve(e->linear()->size());
        coefs.reserve(e->linear()->size());
        for (const auto &item : *e->linear()) {
            if (item.second != 0.0) {
                vars.push_back(item.first);
                coefs.push_back(item.second);
            }
        }
    }
    std::vector<VarObject *> firsts, seconds;
    std::vector<double> qcoefs;
    if (e->quadratic) {
        for (const auto &outer : *e->quadratic) {
            for (const auto &inner : *outer.second) {
                firsts.push_back(outer.first);
                seconds.push_back(inner.first);
                qcoefs.push_back(inner.second);
            }
        }
    }
    // The hash maps have no useful order; sorting makes the text independent of it. The
    // coefficients are moved along with their variables, so equal indexes still belong together.
    sort_vars_with_doubles(vars.data(), coefs.data(), vars.size());
    sort_var_pairs_with_doubles(firsts.data(), seconds.data(), qcoefs.data(), firsts.size());

    std::string out;
    bool first = true;
    // A zero constant is left out unless there is nothing else to print, so an empty expression
    // reads "0". Once the constant is printed, the first term is no longer the first item and gets
    // its sign between spaces.
    if (e->constant != 0.0 || (vars.empty() && firsts.empty())) {
        char buf[511];
        snprintf(buf, sizeof buf, "%g", e->constant);
        out = buf;
        first = false;
    }
    std::string name, name2;
    for (size_t i = 0; i < vars.size(); ++i) {
        if (!name_text(vars[i], name))
            return nullptr;
        format_term(out, coefs[i], name.c_str(), first);
        first = false;
    }
    for (size_t i = 0; i < firsts.size(); ++i) {
        char buf[512];
        if (!name_text(firsts[i], name))
            return nullptr;
        // The same variable object on both sides is a square and prints as "x ** 2".
        if (firsts[i] == seconds[i]) {
            snprintf(buf, sizeof buf, "%s ** 2", name.c_str());
        }
        else {
            if (!name_text(seconds[i], name2))
                return nullptr;
            snprintf(buf, sizeof buf, "%s * %s", name.c_str(), name2.c_str());
        }
        format_term(out, qcoefs[i], buf, first);
        first = false;
    }
    return PyUnicode_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size()));
}

PyObject *expression_repr(PyObject *self)
{
    return entry_frame<PyObject *>(nullptr, [&] { return expression_repr_impl(self); });
}

/// Releases the references a vector still holds (those not moved into a list) on scope exit.
struct ReleaseItems {
    // A reference to the caller's vector, not a copy, so slots set to null after a move are seen
    // as null on exit.
    std::vector<PyObject *> &items;
    ~ReleaseItems()
    {
        for (PyObject *obj : items)
            Py_XDECREF(obj);
    }
};

}  // namespace

// Returns a tuple of two parallel lists in sorted variable order; a null map gives two empty
// lists.
PyObject *linear_terms_to_lists(const LinearTermMap *map)
{
    std::vector<VarObject *> vars;
    std::vector<PyObject *> coefs;  // owned until moved into the list
    // Declared after the vector, so it is destroyed first, while the items can still be read.
    ReleaseItems release{coefs};
    if (map) {
        // With the room reserved up front, push_back cannot throw in the loop, so a new float is
        // never lost between its creation and its place in the vector.
        vars.reserve(map->size());
        coefs.reserve(map->size());
        for (const auto &item : *map) {
            PyObject *c = PyFloat_FromDouble(item.second);
            if (!c)
                return nullptr;
            vars.push_back(item.first);
            coefs.push_back(c);
        }
    }
    sort_vars_with_objects(vars.data(), coefs.data(), vars.size());
    const Py_ssize_t n = static_cast<Py_ssize_t>(vars.size());
    Ref var_list(PyList_New(n)), coef_list(PyList_New(n));
    if (!var_list || !coef_list)
        return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        // PyList_SET_ITEM takes over the reference it is given. The variables are only borrowed
        // from the map and need a new one; the coefficient is already owned and is handed over,
        // its slot then cleared so that ReleaseItems does not drop it a second time.
        PyList_SET_ITEM(var_list.get(), i, new_ref(reinterpret_cast<PyObject *>(vars[i])));
        PyList_SET_ITEM(coef_list.get(), i, coefs[i]);
        coefs[i] = nullptr;
    }
    // "O" takes references of its own, so the tuple keeps the lists alive after the Refs let go of
    // theirs.
    return Py_BuildValue("(OO)", var_list.get(), coef_list.get());
}

// Flattens the nested map to one row per pair: 2 * x ** 2 + 3 * x * y gives [x, x], [x, y] and
// [2.0, 3.0] when x sorts before y. A square names its variable in both lists, and a mixed term
// appears once with its full coefficient.
PyObject *quadratic_terms_to_lists(const QuadraticTermMap *map)
{
    std::vector<VarObject *> firsts, seconds;
    std::vector<PyObject *> coefs;
    ReleaseItems release{coefs};
    if (map) {
        for (const auto &outer : *map) {
            for (const auto &inner : *outer.second) {
                PyObject *c = PyFloat_FromDouble(inner.second);
                if (!c)
                    return nullptr;
                firsts.push_back(outer.first);
                seconds.push_back(inner.first);
                coefs.push_back(c);
            }
        }
    }
    sort_var_pairs_with_objects(firsts.data(), seconds.data(), coefs.data(), firsts.size());
    const Py_ssize_t n = static_cast<Py_ssize_t>(firsts.size());
    Ref l1(PyList_New(n)), l2(PyList_New(n)), l3(PyList_New(n));
    if (!l1 || !l2 || !l3)
        return nullptr;
    // Same handover as for the linear lists: new references for the borrowed variables, the owned
    // one for each coefficient.
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyList_SET_ITEM(l1.get(), i, new_ref(reinterpret_cast<PyObject *>(firsts[i])));
        PyList_SET_ITEM(l2.get(), i, new_ref(reinterpret_cast<PyObject *>(seconds[i])));
        PyList_SET_ITEM(l3.get(), i, coefs[i]);
        coefs[i] = nullptr;
    }
    return Py_BuildValue("(OOO)", l1.get(), l2.get(), l3.get());
}

namespace {

PyObject *expression_extractLinear(PyObject *self, PyObject *)
{
    PyObject *result = entry_frame<PyObject *>(
        nullptr, [&] { return linear_terms_to_lists(as_expression(self)->linear()); });
    raise_lib_error(nullptr, result);
    return result;
}

PyObject *expression_extractQuadratic(PyObject *self, PyObject *)
{
    PyObject *result = entry_frame<PyObject *>(
        nullptr, [&] { return quadratic_terms_to_lists(as_expression(self)->quadratic); });
    raise_lib_error(nullptr, result);
    return result;
}

// Every part is optional and tested on its own, so this also works for an expression whose
// construction stopped halfway.
void expression_dealloc(PyObject *self)
{
    ExpressionObject *e = as_expression(self);
    if (e->rows)
        shared_rows_release(e->rows);
    if (e->linear_map)
        linmap_free(&e->linear_map);
    if (e->quadratic)
        quadmap_free(&e->quadratic);
    if (e->unlinked_ids)
        idset_free(&e->unlinked_ids);
    // Goes through the object's actual type, because a subclass may free its memory differently.
    Py_TYPE(self)->tp_free(self);
}

// Ignores the constructor arguments. The zeroed record is already a valid expression with constant
// 0 and no terms, and allocating through type gives a subclass an instance of its own.
PyObject *expression_new(PyTypeObject *type, PyObject *, PyObject *)
{
    return type->tp_alloc(type, 0);
}

PyMethodDef expression_methods[] = {
    {"extractLinear", expression_extractLinear, METH_NOARGS,
     "The linear part as ([variables], [coefficients])."},
    {"extractQuadratic", expression_extractQuadratic, METH_NOARGS,
     "The quadratic part as ([first variables], [second variables], [coefficients])."},
    {nullptr, nullptr, 0, nullptr},
};

// Slots not named here stay null, so Python rejects operators such as // and % unless the other
// operand handles them. The binary slots are also called with the expression on the right, as in 2
// * e, so their functions cannot assume that the left operand is an expression.
PyNumberMethods expression_number = [] {
    PyNumberMethods n = {};
    n.nb_add = framed_binary<expression_add>;
    n.nb_subtract = framed_binary<expression_subtract>;
    n.nb_multiply = framed_binary<expression_multiply>;
    n.nb_true_divide = framed_binary<expression_true_divide>;
    n.nb_power = framed_ternary<expression_power>;
    n.nb_negative = framed_unary<expression_negative>;
    n.nb_absolute = framed_unary<operand_absolute>;
    n.nb_and = framed_binary<operand_and>;
    n.nb_or = framed_binary<operand_or>;
    n.nb_inplace_add = framed_binary<expression_inplace_add>;
    n.nb_inplace_subtract = framed_binary<expression_inplace_subtract>;
    n.nb_inplace_multiply = framed_binary<expression_inplace_multiply>;
    n.nb_inplace_true_divide = framed_binary<expression_inplace_true_divide>;
    n.nb_inplace_power = framed_ternary<expression_inplace_power>;
    n.nb_inplace_and = framed_binary<operand_inplace_and>;
    n.nb_inplace_or = framed_binary<operand_inplace_or>;
    return n;
}();

}  // namespace

PyTypeObject expression_type = [] {
    PyTypeObject t = make_static_type(
        "korvex.expression", sizeof(ExpressionObject), Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
        "A linear or quadratic expression: a constant plus linear and quadratic terms.");
    t.tp_dealloc = expression_dealloc;
    t.tp_repr = expression_repr;
    t.tp_str = expression_repr;
    t.tp_richcompare = operand_richcompare;
    t.tp_as_number = &expression_number;
    t.tp_methods = expression_methods;
    t.tp_new = expression_new;
    return t;
}();

}  // namespace korvex
