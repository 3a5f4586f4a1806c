// Control and attribute values: keys (names or numeric ids) resolved to id and type, single
// reads and writes through the guarded call, the many-values dict, and the problem methods
// getAttrib, getControl and setControl built on them.
#include "module/controls.h"
#include "module/convert.h"
#include "module/enums.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "module/state.h"
#include "problem/problem_object.h"

#include <cstring>

namespace korvex {

namespace {

/// The integer control whose value the nonlinear formula writer needs; the problem keeps a
/// copy, refreshed by every successful read or write of it.
constexpr int32_t kFormulaColumnControl = 12013;
// The terminating zero is included, so at most 2047 bytes of a string value can be returned.
constexpr size_t kStringValueBytes = 2048;

// One row describes a control by the name users write, the library's id and one of the kType
// codes. get_objective_control reads every row that is not kTypeInt as a double, so a string row
// would need new code there.
struct ObjectiveControl {
    const char *name;
    int32_t id;
    int type;
};

/// The controls the library keeps per objective; they are in none of the library's lists.
constexpr ObjectiveControl kObjectiveControls[] = {
    {"priority", 20001, kTypeInt},  {"weight", 20002, kTypeDouble}, {"abstol", 20003, kTypeDouble},
    {"reltol", 20004, kTypeDouble}, {"rhs", 20005, kTypeDouble},
};

const char *kind_noun(bool is_control)
{
    return is_control ? "control" : "attribute";
}

/// Type of a numeric id from the library's list of every id, or -1 with an exception.
int type_of_id(int32_t id)
{
    // These ids have to be looked up here first, because the search through the library's list
    // below would end in "Unknown control ID".
    for (const ObjectiveControl &oc : kObjectiveControls) {
        if (oc.id == id) {
            return oc.type;
        }
    }
    const int *ids = nullptr;
    const char *const *names = nullptr;
    const int *flags = nullptr;
    // A successful call that leaves one of the three arrays null is treated as a failure too,
    // since the loop below reads all of them.
    if (KRVNgetcalist_d(&ids, &names, &flags) != 0 || !ids || !names || !flags) {
        PyErr_SetString(ModelError, "Internal error: failed to get control list");
        return -1;
    }
    // The arrays run in parallel and a null name ends them, so i addresses the same entry in ids,
    // names and flags.
    for (size_t i = 0; names[i] != nullptr; ++i) {
        if (ids[i] != id) {
            continue;
        }
        // The type sits in the lowest three bits and the mask drops the rest: flags of 10 (binary
        // 1010) give 2. The error text prints the unmasked number.
        switch (flags[i] & 7) {
        case KRVN_CALIST_INT: return kTypeInt;
        case KRVN_CALIST_DOUBLE: return kTypeDouble;
        case KRVN_CALIST_STRING: return kTypeString;
        default: PyErr_Format(InterfaceError, "Unknown control type %d", flags[i]); return -1;
        }
    }
    PyErr_Format(InterfaceError, "Unknown control ID %d", id);
    return -1;
}

// Does nothing for other ids, so callers can pass every integer control through it without testing
// first.
void note_formula_column(ProblemObject *prob, int32_t id, int64_t value)
{
    if (id == kFormulaColumnControl) {
        prob->cached_control_12013 = static_cast<int32_t>(value);
    }
}

/// Reads one per-objective control into `dict` under `name`. 0 or -1.
int get_objective_control(ProblemObject *prob, PyObject *dict, int32_t objidx,
                          const ObjectiveControl &oc)
{
    PyObject *value = nullptr;
    int rc;
    if (oc.type == kTypeInt) {
        int v = 0;
        rc = guarded_call(KRVNgetobjintcontrol, "KRVNgetobjintcontrol", prob, objidx, oc.id, &v);
        if (rc == 0) {
            value = PyLong_FromLong(v);
        }
    }
    else {
        double v = 0.0;
        rc = guarded_call(KRVNgetobjdblcontrol, "KRVNgetobjdblcontrol", prob, objidx, oc.id, &v);
        if (rc == 0) {
            value = PyFloat_FromDouble(v);
        }
    }
    raise_lib_error(reinterpret_cast<PyObject *>(prob), value);
    if (value == nullptr) {
        return -1;
    }
    // The dict takes its own reference to the value, so ours is released whether or not the
    // insertion worked.
    int st = PyDict_SetItemString(dict, oc.name, value);
    Py_DECREF(value);
    return st;
}

/// Reads every key of `keys` (an iterable) into a new dict keyed by normalised name or id.
PyObject *values_of_keys(ProblemObject *prob, PyObject *keys, bool is_control, int32_t objidx)
{
    PyObject *dict = PyDict_New();
    // If the dict could not be created, iter stays null as well, and the one test below handles
    // both failures.
    PyObject *iter = dict ? PyObject_GetIter(keys) : nullptr;
    if (iter == nullptr) {
        Py_XDECREF(dict);
        return nullptr;
    }
    PyObject *key;
    while ((key = PyIter_Next(iter)) != nullptr) {
        int32_t id;
        int type;
        bool by_id;
        PyObject *value = nullptr;
        // st stays -1 until the value is stored, so a key that cannot be resolved, a failed read
        // and a failed insertion all reach the same cleanup.
        int st = -1;
        if (resolve_control_key(is_control, key, &id, &type, &by_id) == 0 &&
            (value = get_value_by_id(prob, id, type, is_control, objidx)) != nullptr) {
            // A numeric key stays numeric in the result and a name is stored as a name. Asking for
            // one control by id and by name therefore gives two entries, while two spellings that
            // normalise to the same name share one.
            if (by_id) {
                PyObject *idobj = PyLong_FromLong(id);
                st = idobj ? PyDict_SetItem(dict, idobj, value) : -1;
                Py_XDECREF(idobj);
            }
            else {
                st = store_control_name(dict, key, value);
            }
        }
        Py_XDECREF(value);
        Py_DECREF(key);
        // The first failing key discards the values read so far, so the caller gets a complete
        // dict or an exception.
        if (st != 0) {
            Py_DECREF(iter);
            Py_DECREF(dict);
            return nullptr;
        }
    }
    Py_DECREF(iter);
    // PyIter_Next returns null both at the end and when the iterator raises, and the error
    // indicator tells the two apart.
    if (PyErr_Occurred()) {
        Py_DECREF(dict);
        return nullptr;
    }
    return dict;
}

/// Every value of the kind's name table (plus the objective controls for one objective).
PyObject *all_values(ProblemObject *prob, bool is_control, int32_t objidx)
{
    PyObject *table =
        is_control ? module_state.control_name_table : module_state.attribute_name_table;
    PyObject *dict = PyDict_New();
    if (dict == nullptr) {
        return nullptr;
    }
    PyObject *name, *entry;
    Py_ssize_t pos = 0;
    // PyDict_Next hands out borrowed references and needs the table to keep its size during the
    // walk, so nothing called in this loop may add or remove names.
    while (PyDict_Next(table, &pos, &name, &entry)) {
        int32_t id;
        int type;
        if (entry_id_type(entry, &id, &type) != 0) {
            Py_DECREF(dict);
            return nullptr;
        }
        // get_value_by_id raises for a string value with an objective index, and that single error
        // would fail the whole dict.
        if (objidx >= 0 && type == kTypeString) {
            continue;
        }
        PyObject *value = get_value_by_id(prob, id, type, is_control, objidx);
        if (value == nullptr || PyDict_SetItem(dict, name, value) != 0) {
            Py_XDECREF(value);
            Py_DECREF(dict);
            return nullptr;
        }
        Py_DECREF(value);
    }
    if (is_control && objidx >= 0) {
        // priority, weight, rhs, reltol, abstol: the order in which they are listed
        for (int i : {0, 1, 4, 3, 2}) {
            // The numbers index kObjectiveControls, so 4 is rhs and 2 is abstol. Reordering that
            // table changes the order of the result unless this list is changed with it.
            if (get_objective_control(prob, dict, objidx, kObjectiveControls[i]) != 0) {
                Py_DECREF(dict);
                return nullptr;
            }
        }
    }
    return dict;
}

/// Parses the one optional int keyword of the three methods into *out (-1 when absent).
/// A value outside 0..2147483647 is refused with `exc` and `text`.
bool parse_index_keyword(PyObject *kwds, const char *keyword, PyObject *exc, const char *text,
                         int32_t *out)
{
    *out = -1;
    if (kwds == nullptr) {
        return true;
    }
    // The parser insists on a tuple of positional arguments. The method's real ones are keys and
    // values that are handled elsewhere, so it gets an empty tuple and checks just the keyword.
    PyObject *empty = PyTuple_New(0);
    if (empty == nullptr) {
        return false;
    }
    PyObject *obj = nullptr;
    char *kwlist[] = {const_cast<char *>(keyword), nullptr};
    // "O!" refuses anything but an int with TypeError, and an unknown keyword is refused as well.
    // obj is borrowed from kwds, so it outlives the release of the empty tuple.
    int ok = PyArg_ParseTupleAndKeywords(empty, kwds, "|O!", kwlist, &PyLong_Type, &obj);
    Py_DECREF(empty);
    if (!ok) {
        return false;
    }
    if (obj == nullptr || obj == Py_None) {
        return true;
    }
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
    if (v == -1 && PyErr_Occurred()) {
        return false;
    }
    // Negative numbers have to be refused because -1 means "no index" from here on: objidx=-1
    // would otherwise quietly address the problem-wide value. 2147483647 is accepted and
    // 2147483648 is not, so the cast below cannot change the number.
    if (overflow != 0 || v < 0 || v > 2147483647LL) {
        PyErr_SetString(exc, text);
        return false;
    }
    *out = static_cast<int32_t>(v);
    return true;
}

}  // namespace

// Each path to the library needs this check first, since a ProblemObject can exist while its
// library handle is null.
int require_problem_handle(ProblemObject *prob)
{
    if (prob->prob == nullptr) {
        PyErr_SetString(ModelError, "Problem is not initialized");
        return -1;
    }
    return 0;
}

// Returns 0 both when the name is found and when it is missing, with *entry null in the second
// case, and -1 just for a real error. *entry is borrowed from the table, so a caller that keeps it
// has to take a reference.
int lookup_control_key(PyObject *table, PyObject *name, PyObject **entry)
{
    // The raw name has to be normalised because the table's keys are. A direct PyDict lookup with
    // the user's spelling could miss an existing control.
    PyObject *key = normalised_control_name(name);
    if (key == nullptr) {
        return -1;
    }
    *entry = PyDict_GetItemWithError(table, key);
    Py_DECREF(key);
    return (*entry == nullptr && PyErr_Occurred()) ? -1 : 0;
}

// A table entry is a tuple that starts with the id and the type code. Further elements are allowed
// and ignored.
int entry_id_type(PyObject *entry, int32_t *id, int *type)
{
    if (!PyTuple_Check(entry) || PyTuple_GET_SIZE(entry) < 2) {
        PyErr_SetString(PyExc_RuntimeError, "Erroneous control value/type in initialization");
        return -1;
    }
    long i = PyLong_AsLong(PyTuple_GET_ITEM(entry, 0));
    long t = PyLong_AsLong(PyTuple_GET_ITEM(entry, 1));
    // One test covers both conversions, since -1 alone could be a valid number. It would also
    // report an exception left over from earlier, so this has to be called with none pending.
    if (PyErr_Occurred()) {
        return -1;
    }
    *id = static_cast<int32_t>(i);
    *type = static_cast<int>(t);
    return 0;
}

// Accepts an int id or a str name and fills *id and *type. On failure an exception is set and the
// outputs must not be used. keyed_by_id may be null when the caller does not care which form the
// key had.
int resolve_control_key(bool is_control, PyObject *key, int32_t *id, int *type, bool *keyed_by_id)
{
    if (PyLong_Check(key)) {
        // A numeric id; one beyond 32 bits is refused rather than cut short.
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(key, &overflow);
        if (v == -1 && PyErr_Occurred()) {
            return -1;
        }
        // As an example, 4294979309 is 2^32 + 12013. Cast to 32 bits without this test, it would
        // become control 12013, and the wrong control would be read or written.
        if (overflow != 0 || v < -2147483647LL - 1 || v > 2147483647LL) {
            PyErr_Format(PyExc_OverflowError, "%s ID %S is out of range",
                         is_control ? "Control" : "Attribute", key);
            return -1;
        }
        int t = type_of_id(static_cast<int32_t>(v));
        // A negative type is the failure signal, so the kType codes have to stay zero or above.
        if (t < 0) {
            return -1;
        }
        *id = static_cast<int32_t>(v);
        *type = t;
        if (keyed_by_id != nullptr) {
            *keyed_by_id = true;
        }
        return 0;
    }
    if (!PyUnicode_Check(key)) {
        PyErr_Format(InterfaceError, "%s name cannot be interpreted as string",
                     is_control ? "Control" : "Attribute");
        return -1;
    }
    PyObject *table =
        is_control ? module_state.control_name_table : module_state.attribute_name_table;
    PyObject *entry = nullptr;
    if (lookup_control_key(table, key, &entry) != 0) {
        return -1;
    }
    if (keyed_by_id != nullptr) {
        *keyed_by_id = false;
    }
    // The name table is asked first, so an entry there wins over a per-objective control of the
    // same name.
    if (entry != nullptr) {
        return entry_id_type(entry, id, type);
    }
    if (is_control) {
        // On failure PyUnicode_AsUTF8 returns null, the loop then matches nothing, and the
        // "Incorrect control name" error replaces the conversion error. The buffer belongs to key
        // and must not be freed.
        const char *name = PyUnicode_AsUTF8(key);
        // This table is outside the normalised dict, so case is ignored by the comparison itself:
        // "Weight" and "WEIGHT" both give id 20002.
        for (const ObjectiveControl &oc : kObjectiveControls) {
            if (name != nullptr && strcasecmp(name, oc.name) == 0) {
                *id = oc.id;
                *type = oc.type;
                return 0;
            }
        }
    }
    PyErr_Format(InterfaceError, "Incorrect %s name", kind_noun(is_control));
    return -1;
}

// Returns a new reference, or null with result unset when the library call fails. The type picks
// the family of library functions, and a negative objidx picks the problem-wide one within it.
PyObject *get_value_by_id(ProblemObject *prob, int32_t id, int type, bool is_control,
                          int32_t objidx)
{
    PyObject *result = nullptr;
    int rc = 0;
    if (type == kTypeInt) {
        int64_t v = 0;
        if (objidx < 0) {
            rc = is_control ? guarded_call(KRVNgetintcontrol64, "KRVNgetintcontrol64", prob, id, &v)
                            : guarded_call(KRVNgetintattrib64, "KRVNgetintattrib64", prob, id, &v);
        }
        else {
            rc = is_control ? guarded_call(KRVNgetobjintcontrol64, "KRVNgetobjintcontrol64", prob,
                                           objidx, id, &v)
                            : guarded_call(KRVNgetobjintattrib64, "KRVNgetobjintattrib64", prob,
                                           objidx, id, &v);
        }
        if (rc == 0) {
            // Attributes are left out because the stored copy is that of a control. An attribute
            // id with the same number must not overwrite it.
            if (is_control) {
                note_formula_column(prob, id, v);
            }
            result = PyLong_FromLongLong(v);
            // For an id that has an enum class name, the plain int is replaced by what
            // wrap_in_enum_class returns, which may be null if that step fails.
            const char *cls = result ? enum_class_name_of_id(id) : nullptr;
            if (cls != nullptr) {
                result = wrap_in_enum_class(cls, result);
            }
        }
    }
    else if (type == kTypeDouble) {
        double v = 0.0;
        if (objidx < 0) {
            rc = is_control ? guarded_call(KRVNgetdblcontrol, "KRVNgetdblcontrol", prob, id, &v)
                            : guarded_call(KRVNgetdblattrib, "KRVNgetdblattrib", prob, id, &v);
        }
        else {
            rc = is_control ? guarded_call(KRVNgetobjdblcontrol, "KRVNgetobjdblcontrol", prob,
                                           objidx, id, &v)
                            : guarded_call(KRVNgetobjdblattrib, "KRVNgetobjdblattrib", prob, objidx,
                                           id, &v);
        }
        if (rc == 0) {
            result = PyFloat_FromDouble(v);
        }
    }
    else if (type == kTypeString) {
        // Refused before any library call, as there is no per-objective function for strings among
        // those used here.
        if (objidx >= 0) {
            PyErr_Format(InterfaceError, "Multi-objective string %s are not supported",
                         is_control ? "controls" : "attributes");
            return nullptr;
        }
        char buf[kStringValueBytes] = {0};
        int len = 0;
        int size = static_cast<int>(sizeof buf);
        rc = is_control ? guarded_call(KRVNgetstringcontrol, "KRVNgetstringcontrol", prob, id, buf,
                                       size, &len)
                        : guarded_call(KRVNgetstringattrib, "KRVNgetstringattrib", prob, id, buf,
                                       size, &len);
        // Together with the zeroed buffer this guarantees a terminator, so reading buf as a C
        // string stops inside it even if the library filled all 2048 bytes.
        buf[sizeof buf - 1] = '\0';
        if (rc == 0) {
            result = library_text(buf);
        }
    }
    else {
        PyErr_Format(ModelError, "%s() called with unknown ID",
                     is_control ? "getControl" : "getAttrib");
        return nullptr;
    }
    raise_lib_error(reinterpret_cast<PyObject *>(prob), result);
    return result;
}

PyObject *get_value_by_key(ProblemObject *prob, PyObject *key, bool is_control, int32_t objidx)
{
    int32_t id;
    int type;
    if (resolve_control_key(is_control, key, &id, &type, nullptr) != 0) {
        return nullptr;
    }
    return get_value_by_id(prob, id, type, is_control, objidx);
}

// keys is null or a tuple, and PyTuple_GET_SIZE does not check that. No keys give a dict of all
// values, and one plain key gives the bare value. One tuple, list or iterator gives a dict, as do
// several keys. So getControl("a") returns a value, but getControl(["a"]) returns a dict with one
// entry.
PyObject *get_values(ProblemObject *prob, PyObject *keys, bool is_control, int32_t objidx)
{
    PyObject *result;
    Py_ssize_t n = keys == nullptr ? 0 : PyTuple_GET_SIZE(keys);
    if (n == 0) {
        result = all_values(prob, is_control, objidx);
    }
    else if (n == 1) {
        PyObject *key = PyTuple_GET_ITEM(keys, 0);
        // Other containers, such as a set, are not unpacked. They go on as a single key, which
        // resolve_control_key refuses because it is neither an int nor a str.
        if (PyTuple_Check(key) || PyList_Check(key) || PyIter_Check(key)) {
            result = values_of_keys(prob, key, is_control, objidx);
        }
        else {
            result = get_value_by_key(prob, key, is_control, objidx);
        }
    }
    else {
        result = values_of_keys(prob, keys, is_control, objidx);
    }
    // A null result without an exception would make the interpreter raise SystemError, so a
    // readable error is put in its place.
    if (result == nullptr && !PyErr_Occurred()) {
        PyErr_Format(InterfaceError, "Requested value of an unknown %s", kind_noun(is_control));
    }
    raise_lib_error(reinterpret_cast<PyObject *>(prob), result);
    return result;
}

// Works out which library function a getControl or setControl call with these arguments would use,
// without calling it. It judges by the first key alone, and anything it cannot resolve counts as
// an integer control.
const char *control_busy_name(PyObject *args, PyObject *kwds, bool set)
{
    PyObject *key = nullptr;
    if (args && PyTuple_Check(args) && PyTuple_GET_SIZE(args) > 0) {
        key = PyTuple_GET_ITEM(args, 0);
        if (set && PyDict_Check(key)) {
            Py_ssize_t pos = 0;
            PyObject *value = nullptr;
            // key is both the dict that is walked and the place where its first key is written. On
            // an empty dict PyDict_Next writes nothing, so key would still be the dict and has to
            // be reset.
            if (!PyDict_Next(key, &pos, &key, &value))
                key = nullptr;
        }
    }
    PyObject *objidx = kwds && PyDict_Check(kwds) ? PyDict_GetItemString(kwds, "objidx") : nullptr;
    const bool per_objective = objidx && objidx != Py_None;
    int32_t id = 0;
    int type = kTypeInt;
    if (key && PyUnicode_Check(key)) {
        StashSlot pending = nullptr;
        // The caller's pending exception is put aside for two reasons: the PyErr_Occurred tests
        // inside resolve_control_key would mistake it for a failure of their own, and the
        // PyErr_Clear below would wipe it out.
        stash_pending_error(&pending);
        if (resolve_control_key(true, key, &id, &type, nullptr) != 0) {
            PyErr_Clear();
            type = kTypeInt;
        }
        restore_stashed_error(&pending);
    }
    // Indexed by set, then per objective, then type column. Setting a double control with objidx=0
    // reads names[1][1][1], which is KRVNsetobjdblcontrol. The string column repeats the
    // problem-wide name, as no per-objective form is used.
    static const char *const names[2][2][3] = {
        {{"KRVNgetintcontrol64", "KRVNgetdblcontrol", "KRVNgetstringcontrol"},
         {"KRVNgetobjintcontrol64", "KRVNgetobjdblcontrol", "KRVNgetstringcontrol"}},
        {{"KRVNsetintcontrol64", "KRVNsetdblcontrol", "KRVNsetstrcontrol"},
         {"KRVNsetobjintcontrol64", "KRVNsetobjdblcontrol", "KRVNsetstrcontrol"}}};
    const int column = type == kTypeDouble ? 1 : type == kTypeString ? 2 : 0;
    return names[set ? 1 : 0][per_objective ? 1 : 0][column];
}

// Compares just the kind of value with the control's type and needs no problem, so defaults for
// new problems can be checked by it too. Range errors are left to the conversion and the library.
int check_control_value(int type, PyObject *value)
{
    const char *text = nullptr;
    switch (type) {
    case kTypeInt:
        if (!is_integer_object(value)) {
            text = "Cannot set non-integer value to an integer control";
        }
        break;
    case kTypeDouble:
        // An integer is accepted for a floating-point control, and PyFloat_AsDouble converts it
        // later.
        if (!PyFloat_Check(value) && !is_integer_object(value)) {
            text = "Cannot set non-numerical value to a floating-point control";
        }
        break;
    case kTypeString:
        if (!PyUnicode_Check(value)) {
            text = "Cannot set non-string value to a string control";
        }
        break;
    default: text = "setControl called with unknown ID";
    }
    if (text != nullptr) {
        PyErr_SetString(ModelError, text);
        return -1;
    }
    return 0;
}

// Returns 0 on success, -1 with an exception set, or the library's non-zero code with the error
// still to be raised. Callers therefore have to pass a failure through raise_lib_error.
int set_control_by_id(ProblemObject *prob, int32_t id, int type, PyObject *value, int32_t objidx)
{
    if (check_control_value(type, value) != 0) {
        return -1;
    }
    int rc;
    if (type == kTypeInt) {
        long long v = PyLong_AsLongLong(value);
        // -1 is also a legal control value, so the error indicator has to confirm the failure. An
        // int beyond 64 bits ends here with OverflowError.
        if (v == -1 && PyErr_Occurred()) {
            return -1;
        }
        rc = objidx < 0 ? guarded_call(KRVNsetintcontrol64, "KRVNsetintcontrol64", prob, id,
                                       static_cast<int64_t>(v))
                        : guarded_call(KRVNsetobjintcontrol64, "KRVNsetobjintcontrol64", prob,
                                       objidx, id, static_cast<int64_t>(v));
        // The copy kept on the problem changes only after the library took the value. Updating it
        // earlier would leave the two different after a refused write.
        if (rc == 0) {
            note_formula_column(prob, id, v);
        }
        return rc;
    }
    if (type == kTypeDouble) {
        double v = PyFloat_AsDouble(value);
        if (v == -1.0 && PyErr_Occurred()) {
            return -1;
        }
        return objidx < 0 ? guarded_call(KRVNsetdblcontrol, "KRVNsetdblcontrol", prob, id, v)
                          : guarded_call(KRVNsetobjdblcontrol, "KRVNsetobjdblcontrol", prob, objidx,
                                         id, v);
    }
    if (type == kTypeString) {
        if (objidx >= 0) {
            PyErr_SetString(InterfaceError, "Multi-objective string controls are not supported");
            return -1;
        }
        // The string has to live until the library call returns, because c_str() points into it.
        std::string text;
        if (conv_str2string(value, &text) != 0) {
            return -1;
        }
        return guarded_call(KRVNsetstrcontrol, "KRVNsetstrcontrol", prob, id, text.c_str());
    }
    PyErr_SetString(ModelError, "setControl called with unknown ID");
    return -1;
}

int set_control_by_key(ProblemObject *prob, PyObject *key, PyObject *value, int32_t objidx)
{
    int32_t id;
    int type;
    // The key's form does not matter for a write, so the last argument is null. An unknown key
    // fails here before the value is looked at.
    if (resolve_control_key(true, key, &id, &type, nullptr) != 0) {
        return -1;
    }
    return set_control_by_id(prob, id, type, value, objidx);
}

namespace {

// The problem's handle and the index keyword of the value methods: `objidx` of the control
// methods (ModelError), `solveidx` of getAttrib (InterfaceError).
bool read_index_keyword(ProblemObject *prob, PyObject *kwds, bool control, int32_t *index)
{
    // The handle is checked before the keyword, so an uninitialised problem is reported as such
    // even when the index is wrong too.
    if (require_problem_handle(prob) != 0) {
        return false;
    }
    if (control) {
        return parse_index_keyword(kwds, "objidx", ModelError, "Invalid objective index", index);
    }
    return parse_index_keyword(kwds, "solveidx", InterfaceError, "Invalid solve index", index);
}

}  // namespace

PyObject *problem_getAttrib(PyObject *self, PyObject *args, PyObject *kwds)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        auto *prob = reinterpret_cast<ProblemObject *>(self);
        int32_t solveidx;
        if (!read_index_keyword(prob, kwds, false, &solveidx)) {
            return nullptr;
        }
        // The positional arguments are the keys and args is a tuple already, so it goes to
        // get_values as it is.
        return get_values(prob, args, false, solveidx);
    });
}

PyObject *problem_getControl(PyObject *self, PyObject *args, PyObject *kwds)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        auto *prob = reinterpret_cast<ProblemObject *>(self);
        int32_t objidx;
        if (!read_index_keyword(prob, kwds, true, &objidx)) {
            return nullptr;
        }
        return get_values(prob, args, true, objidx);
    });
}

PyObject *problem_setControl(PyObject *self, PyObject *args, PyObject *kwds)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        auto *prob = reinterpret_cast<ProblemObject *>(self);
        int32_t objidx;
        if (!read_index_keyword(prob, kwds, true, &objidx)) {
            return nullptr;
        }
        // The number of positional arguments decides the form: one has to be a dict of settings,
        // two are a key and its value, and any other number raises ModelError before a control is
        // touched.
        Py_ssize_t n = PyTuple_GET_SIZE(args);
        int rc = 0;
        if (n == 0) {
            PyErr_SetString(ModelError,
                            "setControl requires at least one argument of type "
                            "dictionary or two elements: parameter, value");
            return nullptr;
        }
        if (n == 1) {
            PyObject *dict = PyTuple_GET_ITEM(args, 0);
            if (!PyDict_Check(dict)) {
                PyErr_SetString(ModelError, "Single argument to setControl must be a dictionary");
                return nullptr;
            }
            // Work on a snapshot of the items: nothing the loop runs may change what it walks.
            PyObject *items = PyDict_Items(dict);
            if (items == nullptr) {
                return nullptr;
            }
            // The loop stops at the first failing item, and the settings before it stay in force.
            // With {"a": 1, "b": bad, "c": 3}, "a" has been set, "b" raises and "c" is not tried.
            for (Py_ssize_t i = 0; rc == 0 && i < PyList_GET_SIZE(items); ++i) {
                PyObject *item = PyList_GET_ITEM(items, i);
                // The key and value are borrowed from the item tuple. The items list keeps them
                // alive even if the user's dict changes meanwhile, so it may be released only
                // after the loop.
                rc = set_control_by_key(prob, PyTuple_GET_ITEM(item, 0), PyTuple_GET_ITEM(item, 1),
                                        objidx);
            }
            Py_DECREF(items);
        }
        else if (n == 2) {
            rc = set_control_by_key(prob, PyTuple_GET_ITEM(args, 0), PyTuple_GET_ITEM(args, 1),
                                    objidx);
        }
        else {
            PyErr_SetString(ModelError, "setControl: arguments mismatch");
            return nullptr;
        }
        // A failing rc leaves result null, and raise_lib_error runs before the return so that a
        // library code becomes an exception.
        PyObject *result = rc == 0 ? new_none_ref() : nullptr;
        raise_lib_error(self, result);
        return result;
    });
}

}  // namespace korvex
