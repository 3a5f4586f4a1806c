// Single-value converters (integer, character, double, UTF-8 text), the throwing converters
// used by callback code, and the error-text helpers that the argument and element messages
// of every converter are built from.
#include "module/convert.h"
#include "module/errors.h"

#include <nanobind/nanobind.h>

#include <cstdarg>
#include <cstring>
#include <stdexcept>

namespace korvex {

namespace {

constexpr long long kIntMax = 2147483647LL;
constexpr long long kDblIntMax = 9007199254740992LL;  // 2^53: every integer up to it is exact

// Returns -1 so that a converter can set the error and leave in one statement.
int overflow()
{
    PyErr_SetString(PyExc_OverflowError, "int too big to convert");
    return -1;
}

/// NumPy's half and single scalar types, looked up once (NumPy is imported at module start).
PyObject *numpy_float_types[2] = {nullptr, nullptr};

// Compares exact types, so subclasses do not match. NumPy's double needs no entry because it
// derives from Python's float and passes PyFloat_Check.
bool is_numpy_small_float(PyTypeObject *t)
{
    // The first slot doubles as the mark that both types are loaded. The references are then kept
    // for later calls.
    if (numpy_float_types[0] == nullptr) {
        PyObject *np = PyImport_ImportModule("numpy");
        if (np == nullptr) {
            // The caller only asks a yes-or-no question, so a failed lookup must not leave an
            // exception behind.
            PyErr_Clear();
            return false;
        }
        numpy_float_types[0] = PyObject_GetAttrString(np, "half");
        if (numpy_float_types[0] != nullptr) {
            numpy_float_types[1] = PyObject_GetAttrString(np, "single");
        }
        Py_DECREF(np);
        if (numpy_float_types[1] == nullptr) {
            PyErr_Clear();
            // With only one type found, the first slot is emptied again so that the next call
            // repeats the lookup instead of comparing against a null second slot.
            Py_CLEAR(numpy_float_types[0]);
            return false;
        }
    }
    PyObject *type = reinterpret_cast<PyObject *>(t);
    return type == numpy_float_types[0] || type == numpy_float_types[1];
}

}  // namespace

bool is_float_object(PyObject *obj)
{
    return PyFloat_Check(obj) || is_numpy_small_float(Py_TYPE(obj));
}

int conv_obj2int(PyObject *obj, int32_t *out)
{
    // No type test comes first, so objects with __index__ are accepted here, unlike in
    // conv_obj2char and conv_obj2dbl. On failure *out is not written.
    long long v = PyLong_AsLongLong(obj);
    if (v == -1 && PyErr_Occurred()) {
        return -1;
    }
    // Symmetric range: -2147483648 is refused here (conv_obj2int32 accepts it).
    if (v < -kIntMax || v > kIntMax) {
        return overflow();
    }
    *out = static_cast<int32_t>(v);
    return 0;
}

// Accepts an integer code or a one-character string, and only 0 to 127 in either form: 67 and "C"
// both give 67.
int conv_obj2char(PyObject *obj, char *out)
{
    unsigned long long code;
    if (is_integer_object(obj)) {
        long long v = PyLong_AsLongLong(obj);
        if (v == -1 && PyErr_Occurred()) {
            return -1;
        }
        // For example, -1 turns into 18446744073709551615, so the single upper test below covers
        // both ends.
        code = static_cast<unsigned long long>(v);  // negative values become huge: refused
    }
    else if (!PyUnicode_Check(obj)) {
        PyErr_SetString(InterfaceError, "Value is not a character");
        return -1;
    }
    else {
        Py_ssize_t len = PyUnicode_GetLength(obj);
        if (len < 0) {
            return -1;
        }
        if (len != 1) {
            PyErr_SetString(InterfaceError, "Value is not a single character");
            return -1;
        }
        code = PyUnicode_ReadChar(obj, 0);
    }
    // Applies to strings as well: a character with code 233 gets the same OverflowError as the
    // integer 233.
    if (code > 127) {
        return overflow();
    }
    *out = static_cast<char>(code);
    return 0;
}

int conv_obj2dbl(PyObject *obj, double *out)
{
    if (is_integer_object(obj)) {
        long long v = PyLong_AsLongLong(obj);
        if (v == -1 && PyErr_Occurred()) {
            return -1;
        }
        // Beyond this bound a double can no longer hold every integer: 9007199254740993 would
        // silently become 9007199254740992.
        if (v < -kDblIntMax || v > kDblIntMax) {
            return overflow();
        }
        *out = static_cast<double>(v);
        return 0;
    }
    // Floats have no range test, so infinities and NaN pass through unchanged.
    if (is_float_object(obj)) {
        double d = PyFloat_AsDouble(obj);
        if (d == -1.0 && PyErr_Occurred()) {
            return -1;
        }
        *out = d;
        return 0;
    }
    PyErr_SetString(InterfaceError, "Value is not a number");
    return -1;
}

int conv_str2string(PyObject *obj, std::string *out)
{
    if (!PyUnicode_Check(obj)) {
        PyErr_SetString(InterfaceError, "Value is not a string");
        return -1;
    }
    Py_ssize_t len;
    const char *utf8 = PyUnicode_AsUTF8AndSize(obj, &len);
    if (utf8 == nullptr) {
        return -1;
    }
    if (std::memchr(utf8, '\0', static_cast<size_t>(len)) != nullptr) {
        PyErr_SetString(InterfaceError, "Value contains a null character");
        return -1;
    }
    // Copies the text, so the result does not depend on the lifetime of obj. It is reached only
    // after all checks, which leaves *out unchanged on failure.
    out->assign(utf8, static_cast<size_t>(len));
    return 0;
}

// Returns a pointer into name itself, so it is valid only while the caller keeps name alive. Null
// means that an exception is set.
const char *conv_name2utf8(PyObject *name, Py_ssize_t *size)
{
    const char *text = nullptr;
    // Bytes are passed on as they are, with no check that they are valid UTF-8.
    if (PyBytes_Check(name)) {
        text = PyBytes_AS_STRING(name);
        *size = PyBytes_GET_SIZE(name);
    }
    else {
        text = PyUnicode_AsUTF8AndSize(name, size);
        if (text == nullptr)
            return nullptr;
    }
    if (std::memchr(text, '\0', static_cast<size_t>(*size)) != nullptr) {
        PyErr_SetString(PyExc_ValueError, "embedded null character");
        return nullptr;
    }
    return text;
}

int32_t conv_obj2int32(PyObject *obj)
{
    if (!is_integer_object(obj)) {
        throw_interface_error("Supplied value is not an integer");
    }
    long long v = PyLong_AsLongLong(obj);
    if (v == -1 && PyErr_Occurred()) {
        throw nanobind::python_error();
    }
    // -kIntMax - 1 is -2147483648, so this converter covers the full 32-bit range.
    if (v < -kIntMax - 1 || v > kIntMax) {
        throw_interface_error("Value %lld is out of range for 32-bit integer", v);
    }
    return static_cast<int32_t>(v);
}

// Does not return; conv_obj2int32 relies on this to stop after a failed check. fmt follows the
// rules of PyUnicode_FromFormat, not those of printf.
void throw_interface_error(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    PyObject *msg = PyUnicode_FromFormatV(fmt, ap);
    va_end(ap);
    // If the message cannot be built, the exception from that failure is thrown instead.
    if (msg != nullptr) {
        PyErr_SetObject(InterfaceError, msg);
        Py_DECREF(msg);
    }
    throw nanobind::python_error();
}

// Replaces *slot, releasing its old reference: a live target gives a new strong reference and
// true, a dead one gives None and false. On an error *slot is null and the function throws.
bool deref_weakref(PyObject *ref, PyObject **slot)
{
    PyObject *target = nullptr;
#if PY_VERSION_HEX >= 0x030D0000
    int rc = PyWeakref_GetRef(ref, &target);
#else
    int rc;
    PyObject *borrowed = PyWeakref_GetObject(ref);
    if (borrowed == nullptr) {
        rc = -1;
    }
    else if (borrowed == Py_None) {
        rc = 0;
    }
    else {
        // The older call lends its reference, so one is added here; both branches then hand over
        // an owned target.
        target = Py_NewRef(borrowed);
        rc = 1;
    }
#endif
    if (rc == 1) {
        Py_XSETREF(*slot, target);
        return true;
    }
    if (rc == 0) {
        Py_XSETREF(*slot, Py_NewRef(Py_None));
        return false;
    }
    Py_CLEAR(*slot);
    if (rc == -1) {
        throw nanobind::python_error();
    }
    throw std::runtime_error("Unexpected return value from PyWeakref_GetRef");
}

std::string take_error_text()
{
    if (!PyErr_Occurred()) {
        return "(none)";
    }
    PyObject *type, *value, *tb;
    // Fetching clears the pending exception and passes its three references to this function,
    // which must release them below.
    PyErr_Fetch(&type, &value, &tb);
    // Before this step value may be null or a bare message instead of an exception object.
    PyErr_NormalizeException(&type, &value, &tb);
    std::string text = "(error)";
    PyObject *str = value != nullptr ? PyObject_Str(value) : nullptr;
    if (str != nullptr) {
        Py_ssize_t len;
        const char *utf8 = PyUnicode_AsUTF8AndSize(str, &len);
        if (utf8 != nullptr) {
            text.assign(utf8, static_cast<size_t>(len));
        }
        Py_DECREF(str);
    }
    PyErr_Clear();  // a failed conversion or encoding leaves its own error
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    return text;
}

void rewrite_argument_error(const char *argname)
{
    // The old text has to be taken before PyErr_Format replaces the exception. The original type
    // is lost: a rewritten OverflowError becomes an InterfaceError.
    std::string text = take_error_text();
    PyErr_Format(InterfaceError, "Error in argument '%s': %s", argname, text.c_str());
}

// pos counts from 0. If the third item of argument 'x' overflows, the text reads "Error in element
// 2 of argument 'x': int too big to convert".
void rewrite_element_error(Py_ssize_t pos, const char *argname)
{
    std::string text = take_error_text();
    PyErr_Format(InterfaceError, "Error in element %zd of argument '%s': %s", pos, argname,
                 text.c_str());
}

}  // namespace korvex
