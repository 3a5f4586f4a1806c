// The control and attribute name tables: built once per process from the library's three
// control/attribute lists (read on a temporary problem), and the name normalisation that
// every lookup and store by name goes through.
#include "module/controls.h"
#include "module/errors.h"
#include "module/state.h"

#include <cctype>
#include <cstring>
#include <string>

namespace korvex {

namespace {

bool in_set(const char *name, size_t len, bool upper)
{
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool letter = upper ? (c >= 'A' && c <= 'Z') : (c >= 'a' && c <= 'z');
        if (!letter && !(c >= '0' && c <= '9') && c != '_') {
            return false;
        }
    }
    return true;
}

/// Points *out at the all-lower form of `name`: the name itself, or its lower-cased copy in
/// `buf` (kMaxControlNameLen + 1 bytes). Digits and '_' count as either case, so a name of
/// only those (and the empty name) is taken as lower case.
int normalise(const char *name, size_t len, char *buf, const char **out)
{
    if (len > kMaxControlNameLen) {
        PyErr_SetString(ModelError, "Control or attribute name is too long");
        return -1;
    }
    if (in_set(name, len, false)) {
        *out = name;
        return 0;
    }
    if (in_set(name, len, true)) {
        for (size_t i = 0; i < len; ++i) {
            buf[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
        }
        buf[len] = '\0';
        *out = buf;
        return 0;
    }
    PyErr_SetString(ModelError, "Control or attribute is neither all-lower nor all-upper case");
    return -1;
}

/// Empties both name tables and the library defaults of the module control object, so that
/// a failed build leaves nothing half-filled behind and the next start builds again.
void clear_tables()
{
    PyDict_Clear(module_state.control_name_table);
    PyDict_Clear(module_state.attribute_name_table);
    PyDict_Clear(reinterpret_cast<ControlObject *>(module_state.module_controls)->dict);
}

/// Kind and type of one list entry; false when the entry is of no known type (skipped).
bool settle_entry(ControlSource source, int id, const char *name, int flags, bool *is_control,
                  int *type)
{
    if (source == kSourceOptimizer) {
        *is_control = (flags & KRVN_CALIST_CONTROL) != 0;
        *type = (flags & KRVN_CALIST_INT)      ? kTypeInt
                : (flags & KRVN_CALIST_DOUBLE) ? kTypeDouble
                                               : kTypeString;
        return true;
    }
    int code = 0;
    int nlp_id = id;
    if (KNLPcontrolcode(&nlp_id, name, &code) != 0 || !(code & KRVN_NLPCODE_TYPED)) {
        return false;
    }
    *is_control = (code & KRVN_NLPCODE_CONTROL) != 0;
    *type = (code & KRVN_NLPCODE_INT)      ? kTypeInt
            : (code & KRVN_NLPCODE_DOUBLE) ? kTypeDouble
            : (code & KRVN_NLPCODE_STRING) ? kTypeString
                                           : 0;
    return *type != 0;
}

/// The control's current value on the temporary problem pair as a new object; null without
/// an error when the library cannot read it (the control is then left out of the tables).
PyObject *read_default(KRVNprob prob, KNLPprob nlp, ControlSource source, int id, int type)
{
    bool opt = source == kSourceOptimizer;
    int rc;
    if (type == kTypeInt) {
        int v = 0;
        rc = opt ? KRVNgetintcontrol(prob, id, &v) : KNLPgetintcontrol(nlp, id, &v);
        return rc == 0 ? PyLong_FromLong(v) : nullptr;
    }
    if (type == kTypeDouble) {
        double v = 0.0;
        rc = opt ? KRVNgetdblcontrol(prob, id, &v) : KNLPgetdblcontrol(nlp, id, &v);
        return rc == 0 ? PyFloat_FromDouble(v) : nullptr;
    }
    char buf[KRVN_STRCONTROL_BYTES] = {0};
    rc = opt ? KRVNgetstrcontrol(prob, id, buf) : KNLPgetstrcontrol(nlp, id, buf);
    buf[sizeof buf - 1] = '\0';
    return rc == 0 ? library_text(buf) : nullptr;
}

int read_control_list(KRVNprob prob, KNLPprob nlp, ControlSource source)
{
    const int *ids = nullptr;
    const char *const *names = nullptr;
    const int *flags = nullptr;
    int rc = source == kSourceOptimizer ? KRVNgetcalist(&ids, &names, &flags)
             : source == kSourceNlp     ? KNLPgetcalist(&ids, &names, &flags)
                                        : KNLPgetKTRcalist(&ids, &names, &flags);
    if (rc != 0 || ids == nullptr || names == nullptr || flags == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "Could not get control/attribute list from Korvex");
        return -1;
    }
    PyObject *defaults = reinterpret_cast<ControlObject *>(module_state.module_controls)->dict;
    // The optimizer's list ends at id 0; the nonlinear lists start with a dummy entry and end
    // at the first empty name.
    for (size_t i = source == kSourceOptimizer ? 0 : 1;; ++i) {
        if (source == kSourceOptimizer ? ids[i] == 0 : (names[i] == nullptr || !*names[i])) {
            break;
        }
        bool is_control = false;
        int type = 0;
        if (!settle_entry(source, ids[i], names[i], flags[i], &is_control, &type)) {
            continue;
        }
        std::string key(names[i], strnlen(names[i], kMaxControlNameLen));
        for (char &c : key) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        PyObject *entry = Py_BuildValue("(iii)", ids[i], type, static_cast<int>(source));
        if (entry == nullptr) {
            return -1;
        }
        int st = 0;
        if (!is_control) {
            st = PyDict_SetItemString(module_state.attribute_name_table, key.c_str(), entry);
        }
        else {
            PyObject *value = read_default(prob, nlp, source, ids[i], type);
            if (value == nullptr && PyErr_Occurred()) {
                st = -1;
            }
            else if (value != nullptr) {
                st = PyDict_SetItemString(module_state.control_name_table, key.c_str(), entry);
                if (st == 0) {
                    st = PyDict_SetItemString(defaults, key.c_str(), value);
                }
                Py_DECREF(value);
            }
        }
        Py_DECREF(entry);
        if (st != 0) {
            return -1;
        }
    }
    return 0;
}

}  // namespace

int build_name_tables(int report_failure)
{
    if (KRVNinit(nullptr) != 0) {
        if (!report_failure) {
            return 0;
        }
        raise_lib_error(nullptr, nullptr);
        return 1;
    }
    // From here every path destroys what it created and undoes both starts.
    bool nlp_started = KNLPinit() == 0;
    KRVNprob prob = nullptr;
    KNLPprob nlp = nullptr;
    int result = 0;
    if (!nlp_started) {
        result = 1;  // the environment's last error is raised below
    }
    else if (KRVNcreateprob(&prob) != 0 || KNLPcreateprob(&nlp, &prob) != 0) {
        PyErr_SetString(PyExc_RuntimeError, "Could not create temporary problem");
        result = -1;
    }
    else if (read_control_list(prob, nlp, kSourceOptimizer) != 0 ||
             read_control_list(prob, nlp, kSourceNlp) != 0 ||
             read_control_list(prob, nlp, kSourceNlpKtr) != 0) {
        result = -1;
    }
    if (nlp != nullptr && KNLPdestroyprob(nlp) != 0 && result == 0) {
        result = 1;
    }
    if (prob != nullptr && KRVNdestroyprob(prob) != 0 && result == 0) {
        result = 1;
    }
    if (result != 0 && !PyErr_Occurred()) {
        raise_lib_error(nullptr, nullptr);
    }
    bool freed = (!nlp_started || KNLPfree() == 0);
    freed = (KRVNfree() == 0) && freed;
    if (!freed && result == 0) {
        PyErr_SetString(PyExc_RuntimeError, "Error initializing optimization environment");
        result = 1;
    }
    if (result != 0) {
        clear_tables();
    }
    return result;
}

int lookup_control_name(PyObject *table, const char *name, PyObject **entry)
{
    char buf[kMaxControlNameLen + 1];
    const char *norm;
    if (normalise(name, std::strlen(name), buf, &norm) != 0) {
        return -1;
    }
    PyObject *key = PyUnicode_FromString(norm);
    if (key == nullptr) {
        return -1;
    }
    *entry = PyDict_GetItemWithError(table, key);
    Py_DECREF(key);
    return (*entry == nullptr && PyErr_Occurred()) ? -1 : 0;
}

PyObject *normalised_control_name(PyObject *name)
{
    Py_ssize_t len;
    const char *utf8 = PyUnicode_AsUTF8AndSize(name, &len);
    if (utf8 == nullptr) {
        return nullptr;
    }
    char buf[kMaxControlNameLen + 1];
    const char *norm;
    if (normalise(utf8, static_cast<size_t>(len), buf, &norm) != 0) {
        return nullptr;
    }
    return norm == utf8 ? Py_NewRef(name) : PyUnicode_FromStringAndSize(norm, len);
}

int store_control_name(PyObject *dict, PyObject *name, PyObject *value)
{
    PyObject *key = normalised_control_name(name);
    if (key == nullptr) {
        return -1;
    }
    int rc = PyDict_SetItem(dict, key, value);
    Py_DECREF(key);
    return rc;
}

}  // namespace korvex
