// korvex.var: names, the domain check and the attribute protocol (linked variables through the
// library, unlinked ones through their stored values, deleted ones refused).
#include "model/operands.h"
#include "model/unlinked_maps.h"
#include "model/var.h"
#include "module/convert.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "module/problem_hold.h"
#include "module/state.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace korvex {

namespace {

constexpr const char *kDeletedText = "Variable has been deleted from the problem";
constexpr const char *kPropertiesText =
    "%s properties are not available when problem is presolved or in a callback";

// Returns null as well as setting the error, so a reader can end with "return deleted_error()".
PyObject *deleted_error()
{
    PyErr_SetString(ModelError, kDeletedText);
    return nullptr;
}

// 1 modifiable, -1 not (error set).
int require_modifiable(VarObject *v)
{
    // Folds the answer to two values: a negative result becomes -1 and anything else, 0 included,
    // becomes 1. Callers that test "<= 0" therefore stop only on an error that is already set.
    return require_modifiable_problem(v->problem, "Variable") < 0 ? -1 : 1;
}

// Readers return the null of this function directly. Writers ignore it and return their own
// status, since they need an int.
PyObject *lib_failure(VarObject *v)
{
    raise_lib_error(reinterpret_cast<PyObject *>(v->problem), nullptr);
    return nullptr;
}

PyObject *get_linked_var_name(VarObject *v)
{
    // The type code 2 is the one set_var_name writes with, so reading and writing address the same
    // set of names.
    return get_library_name(v->problem, 2, static_cast<int>(v->index));
}

double round_up(double x)
{
    return std::ceil(x);
}
double round_down(double x)
{
    return std::floor(x);
}

}  // namespace

// Asks the library for the name and grows the buffer until the answer fits. The first buffer has
// 513 bytes and offers 512; if the library then needs 600, the buffer becomes 601 bytes, 600 are
// offered and the second call fits. A failed call returns null at once, and get_var_name raises
// the library error for it.
PyObject *get_library_name(ProblemObject *prob, int type, int index)
{
    // The size the library reports includes the terminating NUL; the buffer is one byte
    // larger still, so the text is always terminated. A library that keeps asking for more
    // is not followed forever.
    std::vector<char> buf(512 + 1, '\0');
    for (int attempt = 0; attempt < 8; ++attempt) {
        int needed = 0;
        // One byte less than the buffer holds, which keeps the last byte out of the library's
        // reach for the terminator.
        const int size = static_cast<int>(buf.size() - 1);
        if (guarded_call_KRVNgetnamesafe(prob, type, index, buf.data(), size, &needed) != 0)
            return nullptr;
        if (needed <= size)
            break;
        buf.assign(static_cast<size_t>(needed) + 1, '\0');
    }
    buf[buf.size() - 1] = '\0';
    return library_text(buf.data());
}

// The reverse of the letter table in set_vartype; a new type has to be added to both. A letter
// without a case of its own, 'C' among them, reads as continuous.
int32_t conv_coltype2vartype(char letter)
{
    switch (letter) {
    case 'B': return kBinary;
    case 'I': return kInteger;
    case 'S': return kSemicontinuous;
    case 'R': return kSemiinteger;
    case 'P': return kPartiallyinteger;
    default: return kContinuous;
    }
}

// Gives the column for a library call and writes *col only on success. Unlinked and deleted
// variables share one InterfaceError here, so callers that want a more exact message, such as
// linked_result, test for those states first.
int check_var_properties_available(VarObject *v, int *col)
{
    if (!v->problem || var_is_deleted(v)) {
        PyErr_Format(InterfaceError, kPropertiesText, "Variable");
        return -1;
    }
    if (require_modifiable(v) <= 0)
        return -1;
    *col = static_cast<int>(v->index);
    return 0;
}

// Takes over the reference to value whether or not the insertion works, because
// PyDict_SetItemString adds a reference of its own. A null value counts as a failure whose error
// is already set, so a getter call can be passed straight in as the argument.
int dict_set_item_steal(PyObject *dict, const char *key, PyObject *value)
{
    if (!value)
        return -1;
    int rc = PyDict_SetItemString(dict, key, value);
    Py_DECREF(value);
    return rc < 0 ? -1 : 0;
}

// Tries the sources in order: fixed text for a deleted variable, the library for a linked one, the
// stored name, then a default made from the id. A deleted variable gets text and not an error, so
// repr and str still work on it.
PyObject *get_var_name(VarObject *v)
{
    if (var_is_deleted(v))
        return PyUnicode_FromString("(deleted variable)");
    if (v->problem) {
        // Every name read (attribute, str, the text of an expression) asks for the column the
        // variable has now: no other thread renumbers while the mark is held.
        ProblemHold hold(v->problem, "korvex.var.name");
        if (!hold)
            return nullptr;
        PyObject *name = get_linked_var_name(v);
        if (!name)
            raise_lib_error(reinterpret_cast<PyObject *>(v->problem), nullptr);
        return name;
    }
    // The flag is tested first, so a variable that was never named costs no map lookup. A missing
    // map or entry falls through to the default name.
    if ((v->flags & kVarHasName) && module_state.unlinked_names) {
        auto found = module_state.unlinked_names->names.find(var_id(v));
        if (found != module_state.unlinked_names->names.end())
            return new_ref(found->second);
    }
    // An unnamed variable with id 7 reads as "C7". The text is built on each call and not stored.
    return PyUnicode_FromFormat("C%llu", static_cast<unsigned long long>(var_id(v)));
}

// A linked variable's name goes to the library and an unlinked one's into the module-wide map,
// which owns one reference to each name it holds.
int set_var_name(VarObject *v, PyObject *name)
{
    if (var_is_deleted(v)) {
        PyErr_SetString(ModelError, kDeletedText);
        return -1;
    }
    if (!PyUnicode_Check(name)) {
        PyErr_SetString(ModelError, "Variable name must be a string");
        return -1;
    }
    if (v->problem) {
        if (require_modifiable(v) <= 0)
            return -1;
        Py_ssize_t size = 0;
        const char *text = conv_name2utf8(name, &size);
        if (!text)
            return -1;
        const int col = static_cast<int>(v->index);
        // First and last column are the same, so the text is taken as the name of this one column.
        if (guarded_call_KRVNaddnames(v->problem, 2, text, col, col) != 0) {
            lib_failure(v);
            return -1;
        }
        return 0;
    }
    if (!module_state.unlinked_names) {
        PyErr_SetString(ModelError, "Korvex module is not initialized");
        return -1;
    }
    auto &names = module_state.unlinked_names->names;
    auto found = names.find(var_id(v));
    if (found != names.end()) {
        // The entry points to the new name before the old one is released. Releasing can run
        // Python code, since a str subclass is accepted as a name, and that code must not find a
        // dead object in the map.
        PyObject *old = found->second;
        Py_INCREF(name);
        found.value() = name;
        Py_XDECREF(old);
    }
    else {
        names.emplace(var_id(v), name);  // may throw: nothing taken yet
        Py_INCREF(name);
    }
    // Set only after the map holds the name, so a throwing insertion leaves an unnamed variable
    // unnamed.
    v->flags |= kVarHasName;
    return 0;
}

// Checks type, bounds and threshold together, and may change the bounds through the pointers. Only
// the upper end of the type range is tested; var_init refuses negative types before it calls this.
int check_var_domain(int32_t type, double *lb, double *ub, double threshold)
{
    if (type >= 6) {
        PyErr_Format(ModelError,
                     "Invalid variable type %d: expected one of korvex.binary, "
                     "korvex.continuous, etc.",
                     static_cast<int>(type));
        return -1;
    }
    if (type == kBinary) {
        if (*lb < 0 || *lb > 1) {
            PyErr_SetString(ModelError,
                            "Invalid variable domain: binary variables must have "
                            "a lower bound between 0 and 1");
            return -1;
        }
        if (*ub < 0 || *ub > 1) {
            PyErr_SetString(ModelError,
                            "Invalid variable domain: binary variables must have "
                            "an upper bound between 0 and 1");
            return -1;
        }
    }
    // The threshold may equal either bound. With bounds 0 and 10, thresholds 0 and 10 pass and 12
    // is refused. Other types ignore the threshold.
    if (type == kSemicontinuous || type == kSemiinteger || type == kPartiallyinteger) {
        if (*lb > threshold || threshold > *ub) {
            PyErr_SetString(ModelError,
                            "Incorrect semi-continuous, semi-integer, or partially integer "
                            "variable; check that its threshold is between its lower and upper "
                            "bounds");
            return -1;
        }
    }
    // Rounds inwards, so no integer is gained or lost: 0.3 and 2.7 become 1 and 2. Bounds that
    // already cross are left as given.
    if ((type == kBinary || type == kInteger) && *lb <= *ub) {
        *lb = round_up(*lb);
        *ub = round_down(*ub);
    }
    return 0;
}

namespace {

// A bound of a variable: read through getter(prob, value, first, last) for a linked column,
// the stored value (unlinked(v)) otherwise.
PyObject *var_bound(VarObject *v, int (*getter)(KRVNprob, double *, int, int), const char *name,
                    double (*unlinked)(const VarObject *))
{
    // Deletion is tested before the link, so a deleted variable gives its own error and its index
    // is never used as a column.
    if (var_is_deleted(v))
        return deleted_error();
    if (!v->problem)
        return PyFloat_FromDouble(unlinked(v));
    if (require_modifiable(v) <= 0)
        return nullptr;
    // One double is enough, because the range asked for runs from col to col.
    double value = 0;
    const int col = static_cast<int>(v->index);
    if (guarded_call_pii(getter, name, v->problem, &value, col, col) != 0)
        return lib_failure(v);
    return PyFloat_FromDouble(value);
}

}  // namespace

PyObject *get_var_lb(VarObject *v)
{
    return var_bound(v, KRVNgetlb, "KRVNgetlb", get_unlinked_var_lb);
}

PyObject *get_var_ub(VarObject *v)
{
    return var_bound(v, KRVNgetub, "KRVNgetub", get_unlinked_var_ub);
}

// Only an unlinked variable can answer. For a linked one the threshold can be set through
// var_setattro but not read back, which is why var_snapshot_dict leaves it out there.
PyObject *get_var_threshold(VarObject *v)
{
    if (var_is_deleted(v))
        return deleted_error();
    if (v->problem) {
        PyErr_SetString(InterfaceError, "Threshold cannot be queried");
        return nullptr;
    }
    return PyFloat_FromDouble(get_unlinked_var_threshold(v));
}

PyObject *get_var_vartype(VarObject *v)
{
    if (var_is_deleted(v))
        return deleted_error();
    if (v->problem) {
        if (require_modifiable(v) <= 0)
            return nullptr;
        char letter = 'C';
        const int col = static_cast<int>(v->index);
        if (guarded_call_pii(KRVNgetcoltype, "KRVNgetcoltype", v->problem, &letter, col, col) != 0)
            return lib_failure(v);
        return PyLong_FromLong(conv_coltype2vartype(letter));
    }
    // type_byte is masked because the type is only part of it; writers keep the remaining bits in
    // the same way.
    return PyLong_FromLong(v->type_byte & kVarTypeMask);
}

namespace {

// Raises no error for any state: -1 when deleted, the column when linked, None when unlinked. An
// unlinked variable's index field holds the low bits of its id, which must not be shown as a
// column.
PyObject *var_index(VarObject *v)
{
    if (var_is_deleted(v))
        return PyLong_FromLong(-1);
    if (v->problem)
        return PyLong_FromUnsignedLong(v->index);
    return new_none_ref();
}

// Builds the __dict__ value anew on each read, so changing the returned dict does not change the
// variable. Name and index come first; the other entries are added only where their getters can
// answer.
PyObject *var_snapshot_dict(VarObject *v)
{
    Ref dict(name_index_dict(
        var_is_deleted(v), [&] { return get_var_name(v); }, [&] { return var_index(v); }));
    if (!dict || var_is_deleted(v))
        return dict.release();
    // The answer has three cases: negative is an error, zero means the bounds and type cannot be
    // read now, positive lets the reads go on. On zero the short dict is returned, since the
    // getters below would raise.
    if (v->problem) {
        int modifiable = problem_is_modifiable(v->problem);
        if (modifiable < 0)
            return nullptr;
        if (!modifiable)
            return dict.release();
    }
    // The || stops at the first failure, so the second getter does not run with an error already
    // set.
    if (dict_set_item_steal(dict.get(), "lb", get_var_lb(v)) < 0 ||
        dict_set_item_steal(dict.get(), "ub", get_var_ub(v)) < 0)
        return nullptr;
    if (!v->problem && dict_set_item_steal(dict.get(), "threshold", get_var_threshold(v)) < 0)
        return nullptr;
    if (dict_set_item_steal(dict.get(), "vartype", get_var_vartype(v)) < 0)
        return nullptr;
    return dict.release();
}

}  // namespace

namespace {

// One row of the attribute table: read returns a new reference, or null with an error set.
struct AttributeReader {
    const char *name;
    const char *what;  // the name a busy refusal gives
    PyObject *(*read)(VarObject *);
};

// The names var_getattro answers itself. A name missing here goes to the generic lookup, so a new
// computed attribute needs a row, and a branch in var_setattro if it can be written.
const AttributeReader kReaders[] = {
    {"lb", "korvex.var.lb", get_var_lb},
    {"ub", "korvex.var.ub", get_var_ub},
    {"threshold", "korvex.var.threshold", get_var_threshold},
    {"vartype", "korvex.var.vartype", get_var_vartype},
    {"name", "korvex.var.name", get_var_name},
    {"index", "korvex.var.index", var_index},
    {"__dict__", "korvex.var.__dict__", var_snapshot_dict},
};

}  // namespace

PyObject *var_getattro(PyObject *self, PyObject *attr)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        VarObject *v = as_var(self);
        const char *name = PyUnicode_AsUTF8(attr);
        if (!name)
            return nullptr;
        // Answered from a constant, so the owning problem need not be held.
        if (!strcmp(name, "__class__"))
            return new_ref(reinterpret_cast<PyObject *>(&var_type));
        for (const AttributeReader &r : kReaders) {
            // The owner is held for the whole read, so the column taken from the index stays the
            // variable's own until the library has answered.
            if (!strcmp(name, r.name))
                return read_with_owner_held(self, r.what, [&] { return r.read(v); });
        }
        return PyObject_GenericGetAttr(self, attr);
    });
}

namespace {

// Converts an attribute value to a double; false with the conversion's error.
bool value_to_double(PyObject *value, double *out)
{
    double x = PyFloat_AsDouble(value);
    // -1.0 is also a valid value, so it means failure only when an error is set as well.
    if (x == -1.0 && PyErr_Occurred())
        return false;
    *out = x;
    return true;
}

// Changes one bound of one column; which is 'L' or 'U'. The value is passed on unrounded, unlike
// in set_unlinked_bound.
int set_linked_bound(VarObject *v, char which, double x)
{
    if (require_modifiable(v) <= 0)
        return -1;
    const int col = static_cast<int>(v->index);
    int rc = guarded_call_KRVNchgbounds(v->problem, 1, &col, &which, &x);
    if (rc != 0)
        lib_failure(v);
    return rc;
}

int set_unlinked_bound(VarObject *v, bool lower, double x)
{
    const int32_t type = v->type_byte & kVarTypeMask;
    // A binary variable given a bound outside 0 to 1 becomes an integer one. An upper bound of 5.7
    // turns the type to integer and is then stored as 5; the lower bound stays as it was.
    if (type == kBinary && (x < 0 || x > 1))
        v->type_byte = static_cast<uint8_t>((v->type_byte & ~kVarTypeMask) | kInteger);
    // Read again, because the step above may have changed the type.
    const int32_t now = v->type_byte & kVarTypeMask;
    if (now == kBinary || now == kInteger)
        x = lower ? round_up(x) : round_down(x);
    if (lower)
        set_unlinked_var_lb(v, x);
    else
        set_unlinked_var_ub(v, x);
    return 0;
}

int set_vartype(VarObject *v, PyObject *value)
{
    long type = PyLong_AsLong(value);
    if (type == -1 && PyErr_Occurred())
        return -1;
    // Also guards the letters table below, which is indexed by type.
    if (type < 0 || type > 5) {
        PyErr_SetString(ModelError,
                        "Invalid variable type: should be one of korvex.binary, "
                        "korvex.continuous, etc.");
        return -1;
    }
    if (v->problem) {
        int col = 0;
        if (check_var_properties_available(v, &col) < 0)
            return -1;
        // The position is the numeric type and the letter is the library's code for it, so the
        // order must follow the type constants.
        static const char letters[6] = {'C', 'B', 'I', 'S', 'R', 'P'};
        char letter = letters[type];
        int rc = guarded_call_ipp(KRVNchgcoltype, "KRVNchgcoltype", v->problem, 1, &col, &letter);
        if (rc != 0)
            lib_failure(v);
        return rc;
    }
    const int32_t old = v->type_byte & kVarTypeMask;
    // Becoming binary drops the old bounds for 0 and 1. Becoming integer keeps them but rounds
    // inwards, so 0.5 and 3.5 turn into 1 and 3. Setting the type the variable already has leaves
    // the bounds alone.
    if (type == kBinary && old != kBinary) {
        set_unlinked_var_lb(v, 0.0);
        set_unlinked_var_ub(v, 1.0);
    }
    else if (type == kInteger && old != kInteger) {
        set_unlinked_var_lb(v, round_up(get_unlinked_var_lb(v)));
        set_unlinked_var_ub(v, round_down(get_unlinked_var_ub(v)));
    }
    // Written last: if storing a bound throws, the variable keeps its old type.
    v->type_byte = static_cast<uint8_t>((v->type_byte & ~kVarTypeMask) | type);
    return 0;
}

}  // namespace

// Writes one attribute with the owning problem held from before the first check to the end.
// Deletion is tested once for the names that need it, and each branch then chooses between the
// library and the stored values.
int var_setattro(PyObject *self, PyObject *attr, PyObject *value)
{
    return entry_frame<int>(-1, [&]() -> int {
        VarObject *v = as_var(self);
        const char *name = settable_attribute_name(attr, value);
        if (!name)
            return -1;
        // Declared before the hold, so its text outlives the hold that is given a pointer to it.
        const std::string what = std::string("korvex.var.") + name;
        ProblemHold hold(owning_problem(self), what.c_str());
        if (!hold)
            return -1;
        const bool lb = !strcmp(name, "lb"), ub = !strcmp(name, "ub");
        const bool threshold = !strcmp(name, "threshold");
        // Index and unknown names skip this test: index has its own refusal below, and other names
        // do not touch the problem's data.
        if (lb || ub || threshold || !strcmp(name, "vartype") || !strcmp(name, "name")) {
            if (var_is_deleted(v)) {
                PyErr_SetString(ModelError, kDeletedText);
                return -1;
            }
        }
        if (lb || ub) {
            double x = 0;
            if (!value_to_double(value, &x))
                return -1;
            if (v->problem)
                return set_linked_bound(v, lb ? 'L' : 'U', x);
            return set_unlinked_bound(v, lb, x);
        }
        if (threshold) {
            double x = 0;
            if (!value_to_double(value, &x))
                return -1;
            if (v->problem) {
                if (require_modifiable(v) <= 0)
                    return -1;
                const int col = static_cast<int>(v->index);
                int rc =
                    guarded_call_ipp(KRVNchgglblimit, "KRVNchgglblimit", v->problem, 1, &col, &x);
                if (rc != 0)
                    lib_failure(v);
                return rc;
            }
            // Stored without a comparison with the bounds; check_var_domain is not run for single
            // attribute writes.
            set_unlinked_var_threshold(v, x);
            return 0;
        }
        if (!strcmp(name, "vartype"))
            return set_vartype(v, value);
        if (!strcmp(name, "name"))
            return set_var_name(v, value);
        if (!strcmp(name, "index")) {
            PyErr_SetString(InterfaceError, "Variable index cannot be modified");
            return -1;
        }
        // Lets a Python subclass keep attributes of its own.
        return PyObject_GenericSetAttr(self, attr, value);
    });
}

}  // namespace korvex
