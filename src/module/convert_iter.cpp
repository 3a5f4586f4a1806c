// Iterable-to-vector converters: one frame (length hint, iteration, per-element message)
// instantiated with an element rule per vector type, plus the name-buffer builder.
#include "module/convert.h"
#include "module/convert_frame.h"
#include "module/errors.h"

#include <nanobind/nanobind.h>

#include <cstdint>
#include <cstring>

namespace korvex {

using detail::convert_iterable;
using detail::IterState;

namespace {

/// Integer objects only (NumPy unsigned and bool scalars are refused), as a signed 64-bit value.
int integer_element(PyObject *item, long long *v)
{
    // The type is tested first because PyLong_AsLongLong would also take an object that merely
    // offers __index__.
    if (!is_integer_object(item)) {
        PyErr_SetString(InterfaceError, "Value is not an integer");
        return -1;
    }
    *v = PyLong_AsLongLong(item);
    // -1 is both a legal value and the failure result, so only a pending exception tells them
    // apart. A value beyond 64 bits ends here with OverflowError.
    return (*v == -1 && PyErr_Occurred()) ? -1 : 0;
}

}  // namespace

int conv_iter2charvec(const char *argname, std::vector<char> &out, PyObject *iterable)
{
    // A str is an iterable of one-character strings, so "CB" fills out with 67 and 66.
    return convert_iterable(argname, out, iterable,
                            [](PyObject *item, char &v) { return conv_obj2char(item, &v); });
}

int conv_iter2intvec(const char *argname, std::vector<int32_t> &out, PyObject *iterable)
{
    // True ends the conversion as a success. On false, convert_iterable clears out and starts from
    // the first item, so nothing written before can remain in it.
    if (integer_array2vec(iterable, out, -2147483647LL, 2147483647LL))
        return 0;
    return convert_iterable(argname, out, iterable, [](PyObject *item, int32_t &v) {
        long long x;
        if (integer_element(item, &x) != 0) {
            return -1;
        }
        // -2147483648 fits int32_t but is refused, in line with the bounds passed to
        // integer_array2vec above. convert_iterable then rewrites the OverflowError as an
        // InterfaceError that names the element.
        if (x < -2147483647LL || x > 2147483647LL) {
            PyErr_SetString(PyExc_OverflowError, "int too big to convert");
            return -1;
        }
        v = static_cast<int32_t>(x);
        return 0;
    });
}

int conv_iter2int64vec(const char *argname, std::vector<int64_t> &out, PyObject *iterable)
{
    if (integer_array2vec(iterable, out, INT64_MIN, INT64_MAX))
        return 0;
    return convert_iterable(argname, out, iterable, [](PyObject *item, int64_t &v) {
        long long x;
        if (integer_element(item, &x) != 0) {
            return -1;
        }
        v = x;
        return 0;
    });
}

int conv_iter2dblvec(const char *argname, std::vector<double> &out, PyObject *iterable)
{
    if (numeric_array2dblvec(iterable, out))
        return 0;
    return convert_iterable(argname, out, iterable,
                            [](PyObject *item, double &v) { return conv_obj2dbl(item, &v); });
}

// Stores the names back to back, each ended by a NUL: ["ab", "", "c"] gives a b NUL NUL c NUL and
// a count of 3. Failures are thrown, without an element position, and may leave earlier names in
// buf.
void conv_iter2namebuf(std::vector<char> &buf, PyObject *iterable, int32_t *count)
{
    buf.clear();
    IterState st;
    st.iter = PyObject_GetIter(iterable);
    if (st.iter == nullptr) {
        throw nanobind::python_error();
    }
    int32_t n = 0;
    while ((st.item = PyIter_Next(st.iter)) != nullptr) {
        if (!PyUnicode_Check(st.item)) {
            PyErr_SetString(InterfaceError, "Value is not a string");
            throw nanobind::python_error();
        }
        Py_ssize_t len;
        // The UTF-8 text belongs to the string object, so it has to be copied into buf before
        // st.item is cleared.
        const char *utf8 = PyUnicode_AsUTF8AndSize(st.item, &len);
        if (utf8 == nullptr) {
            throw nanobind::python_error();
        }
        // An embedded NUL would split the name in two and shift every later name.
        if (std::memchr(utf8, '\0', static_cast<size_t>(len)) != nullptr) {
            PyErr_SetString(InterfaceError, "Value contains a null character");
            throw nanobind::python_error();
        }
        buf.insert(buf.end(), utf8, utf8 + len);
        buf.push_back('\0');
        ++n;
        Py_CLEAR(st.item);
    }
    // PyIter_Next returns null both at the end and on failure; only the pending exception
    // separates the two.
    if (PyErr_Occurred()) {
        throw nanobind::python_error();
    }
    if (count != nullptr) {
        *count = n;
    }
}

}  // namespace korvex
