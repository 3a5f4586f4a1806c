// The call of a current callback kind and the rules that turn the callable's result into what
// the library takes back.
#include "callbacks/call_scope.h"

#include "api/solve/branchobj.h"
#include "module/convert.h"

#include <utility>
#include <vector>

namespace korvex {

// ---- The call ---------------------------------------------------------------------------

void CallScope::open()
{
    // An entry is a list holding a weak reference to the problem, the callable and the user's
    // data, in that order.
    if (!entry_ || !PyList_Check(entry_) || PyList_GET_SIZE(entry_) < 3)
        throw_interface_error("Incorrect data stored in callback");
    PyObject *ref = PyList_GET_ITEM(entry_, 0);
    if (!PyWeakref_Check(ref))
        throw_interface_error("Incorrect data stored in callback");
    // The strong reference in owner_ref_ keeps the problem alive until release(); owner_ is only a
    // typed view of the same object.
    if (!deref_weakref(ref, &owner_ref_) || !is_problem(owner_ref_))
        throw_interface_error(
            "Internal error: Weak reference to original problem has been "
            "cleared");
    owner_ = reinterpret_cast<ProblemObject *>(owner_ref_);
    // The scope takes its own references, so callable and data outlive a change of the entry list
    // made by the callback itself.
    callable_ = Py_NewRef(PyList_GET_ITEM(entry_, 1));
    data_ = Py_NewRef(PyList_GET_ITEM(entry_, 2));
    if (make_callback_wrapper(&wrapper_.slot, owner_, prob_, nullptr) < 0)
        throw_pending();
}

// Takes over the references in extras, whether the call succeeds or not. A null extra means that
// creating it failed with an error pending, so callers can pass the results of extra_text and
// extra_object unchecked. With two extras the callable gets four arguments: wrapper, data and the
// two extras. The caller owns the result.
PyObject *CallScope::call(std::initializer_list<PyObject *> extras)
{
    bool complete = true;
    for (PyObject *extra : extras)
        complete = complete && extra != nullptr;
    PyObject *args = complete ? PyTuple_New(2 + static_cast<Py_ssize_t>(extras.size())) : nullptr;
    if (!args) {
        // No tuple exists to own the extras here, so those that were created must be dropped one
        // by one.
        for (PyObject *extra : extras)
            Py_XDECREF(extra);
        throw_pending();
    }
    // PyTuple_SET_ITEM steals a reference. The wrapper and the data stay with the scope, so the
    // tuple gets new ones, while the extras are simply handed over.
    PyTuple_SET_ITEM(args, 0, Py_NewRef(wrapper_.slot));
    PyTuple_SET_ITEM(args, 1, Py_NewRef(data_));
    Py_ssize_t i = 2;
    for (PyObject *extra : extras)
        PyTuple_SET_ITEM(args, i++, extra);
    PyObject *result = call_user_code([&] { return PyObject_CallObject(callable_, args); });
    Py_DECREF(args);
    if (!result)
        throw_pending();
    return result;
}

// The wrapper goes first, while the problem is still referenced. Each member is emptied before its
// reference is dropped, so code run by that drop cannot meet a stale pointer.
void CallScope::release() noexcept
{
    destroy_callback_wrapper(&wrapper_.slot);
    release_reference(std::exchange(callable_, nullptr));
    release_reference(std::exchange(data_, nullptr));
    release_reference(std::exchange(owner_ref_, nullptr));
    owner_ = nullptr;
}

PyObject *extra_text(const char *text)
{
    if (!text)
        return new_none_ref();
    return PyUnicode_FromString(text);
}

// The pointer must be null or point to a Python object, since the cast cannot check it. The result
// is a new reference, as call() expects.
PyObject *extra_object(void *object)
{
    return Py_NewRef(object ? static_cast<PyObject *>(object) : Py_None);
}

// ---- Result rules -------------------------------------------------------------------------

void rule_none_only(PyObject *result, const char *word)
{
    if (result == Py_None)
        return;
    // The value is otherwise ignored. The result is negative when the warning has become an
    // exception, for instance through a warnings filter, and that fails the callback.
    if (warn_format(ModelWarning, 1, "Callback '%s' returned a value when None was expected",
                    word) < 0)
        throw_pending();
}

// None is not let through here, unlike in rule_int_or_none.
int rule_int(PyObject *result, const char *text)
{
    int value = 0;
    item_int(result, &value, text, true);
    return value;
}

void rule_int_or_none(PyObject *result, int *target, const char *text, const int *none_value)
{
    // Without a none_value, None leaves the target as the library set it.
    if (result == Py_None) {
        if (none_value && target)
            *target = *none_value;
        return;
    }
    item_int(result, target, text, true);
}

// A null return means that None was accepted, not that something failed, as errors throw.
// Otherwise the same object comes back without a new reference.
PyObject *rule_tuple(PyObject *result, Py_ssize_t size, const char *size_text, bool none_ok)
{
    if (result == Py_None && none_ok)
        return nullptr;
    if (!PyTuple_Check(result) || PyTuple_GET_SIZE(result) != size)
        throw_interface_error("%s", size_text);
    return result;
}

void item_int(PyObject *item, int *target, const char *text, bool required)
{
    if (item == Py_None && !required)
        return;
    if (!is_integer_object(item))
        throw_interface_error("%s", text);
    const int value = conv_obj2int32(item);
    if (target)
        *target = value;
}

void item_number(PyObject *item, double *target, const char *text, bool required)
{
    if (item == Py_None && !required)
        return;
    if (!is_number_operand(item))
        throw_interface_error("%s", text);
    // An integer beyond the range of a double fails the call instead of writing -1.
    const double value = PyFloat_AsDouble(item);
    // -1.0 is also a legitimate value, so only a pending exception tells a failure apart.
    if (value == -1.0 && PyErr_Occurred())
        throw_pending();
    if (target)
        *target = value;
}

// ---- Branching objects ------------------------------------------------------------------

PyObject *lend_candidate_branchobj(ProblemObject *problem, KRVNbranchobject handle)
{
    // A missing candidate reaches the callable as None instead of an empty wrapper.
    if (!handle)
        return new_none_ref();
    return wrap_branchobj(problem, handle);
}

void rule_branchobj(PyObject *result, KRVNbranchobject *target, const char *word)
{
    // None leaves the target as it was.
    if (result == Py_None)
        return;
    if (!PyObject_TypeCheck(result, &branchobj_type))
        throw_interface_error("Problem in %s callback: must return a branching object or None",
                              word);
    auto *bo = reinterpret_cast<BranchobjObject *>(result);
    if (!bo->handle)
        throw_interface_error(
            "Problem in %s callback: the returned branching object was "
            "already freed",
            word);
    if (target)
        *target = bo->handle;
    // Ownership has passed to the library, and clearing the handle keeps detach_branchobj from
    // destroying it later. The object stays in its problem's list, and returning it a second time
    // ends in the error above.
    bo->handle = nullptr;
}

}  // namespace korvex
