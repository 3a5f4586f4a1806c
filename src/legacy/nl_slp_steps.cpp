/*
 * Turns optional Python numbers into a pointer or null, checks that a token array ends properly,
 * and fetches texts from the library. The optional converters store into a variable the caller
 * owns and return its address, so that variable has to outlive the pointer. Bad input and refused
 * calls leave as exceptions.
 */
#include "legacy/nl_slp_steps.h"

#include "api/frame/method_frame.h"
#include "module/convert.h"
#include "module/errors.h"
#include "module/guarded_call.h"

#include <climits>
#include <vector>

namespace korvex::legacy::nl {

namespace {

constexpr int32_t kEndToken = 0;

[[noreturn]] void interface_error(const char *text)
{
    PyErr_SetString(InterfaceError, text);
    throw_pending();
}

// A text the library writes into a buffer: asked once for its length, then read; `read`
// takes (buffer, buffer size, length out) and returns the library's status.
template <class Read>
std::string read_text(ProblemObject *p, Read read)
{
    int length = 0;
    frame::check(p, read(nullptr, 0, &length));
    // A reported length of 5 gives 6 bytes. The last byte is set to zero after the read, so
    // building the string cannot run past the buffer.
    std::vector<char> buffer(frame::reported_size(length) + 1, '\0');
    int written = 0;
    frame::check(p, read(buffer.data(), static_cast<int>(buffer.size()), &written));
    frame::filled_size(written, buffer.size() - 1);
    buffer.back() = '\0';
    return std::string(buffer.data());
}

}  // namespace

const double *optional_double(PyObject *obj, double *value, const char *wrong)
{
    if (!obj || obj == Py_None)
        return nullptr;
    if (!is_integer_object(obj) && !PyFloat_Check(obj))
        interface_error(wrong);
    *value = PyFloat_AsDouble(obj);
    // -1.0 is also a valid number, so only a pending error marks a failed conversion.
    if (*value == -1.0 && PyErr_Occurred())
        throw_pending();
    return value;
}

const int *optional_int(PyObject *obj, int *value)
{
    if (!obj || obj == Py_None)
        return nullptr;
    const long v = PyLong_AsLong(obj);
    if (v == -1 && PyErr_Occurred())
        throw_pending();
    // Matters where long has 64 bits: 3000000000 would otherwise be cut to a different int.
    if (v < INT_MIN || v > INT_MAX) {
        PyErr_Format(PyExc_OverflowError, "Value %ld is out of range for 32-bit integer", v);
        throw_pending();
    }
    *value = static_cast<int>(v);
    return value;
}

void check_formula_end(int64_t count, const int32_t *type)
{
    // The first two tests keep type[count - 1] from reading through null or before the array.
    if (!type || count <= 0 || type[count - 1] != kEndToken)
        interface_error("Formula must end with an end token");
}

std::string formula_text(ProblemObject *p, int32_t row)
{
    return read_text(p, [&](char *buffer, int size, int *length) {
        return guarded_call_KRVNnlpgetformulastr(p, row, buffer, size, length);
    });
}

PyObject *coefficient_text(ProblemObject *p, int32_t row, int32_t col)
{
    // Both passes of read_text hand this variable to the library; it is read only after the
    // second.
    double factor = 0.0;
    const std::string text = read_text(p, [&](char *buffer, int size, int *length) {
        return guarded_call_KRVNslpgetcoefstr(p, row, col, &factor, buffer, size, length);
    });
    return frame::to_tuple({frame::to_float(factor), frame::to_str(text.c_str())});
}

}  // namespace korvex::legacy::nl
