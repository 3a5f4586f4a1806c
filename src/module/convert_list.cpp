// Native result vectors back to Python lists, the name-buffer splitter, and the scatter and
// gather between a caller's compact (value, position) form and position-indexed vectors.
#include "module/convert.h"
#include "module/convert_frame.h"
#include "module/errors.h"

#include <nanobind/nanobind.h>

#include <algorithm>
#include <cstring>

namespace korvex {

using detail::build_list;

// A byte that fails to decode makes build_list return with *slot null and the decoding error still
// set, without throwing, so the caller has to look at *slot.
void conv_charvec2list(PyObject **slot, const std::vector<char> &v)
{
    build_list(slot, v, [](char c) {
        // A NUL byte gives the empty string; bytes of 128 and more are not UTF-8 and fail.
        return PyUnicode_DecodeUTF8(&c, c == '\0' ? 0 : 1, nullptr);
    });
}

void conv_charvec2codelist(PyObject **slot, const std::vector<char> &v)
{
    // The cast fixes the sign on platforms where plain char is unsigned: the byte 0xFF gives -1
    // everywhere, not 255.
    build_list(slot, v, [](char c) { return PyLong_FromLong(static_cast<signed char>(c)); });
}

void conv_intvec2list(PyObject **slot, const std::vector<int32_t> &v)
{
    build_list(slot, v, [](int32_t x) { return PyLong_FromLong(x); });
}

void conv_int64vec2list(PyObject **slot, const std::vector<int64_t> &v)
{
    build_list(slot, v, [](int64_t x) { return PyLong_FromLongLong(x); });
}

void conv_dblvec2list(PyObject **slot, const std::vector<double> &v)
{
    build_list(slot, v, [](double x) { return PyFloat_FromDouble(x); });
}

void conv_namebuf2list(PyObject **slot, const std::vector<char> &buf)
{
    *slot = nullptr;
    // The owning object releases the partly filled list when a throw below leaves the function;
    // *slot stays null in that case.
    nanobind::object list = nanobind::steal(PyList_New(0));
    if (!list.is_valid()) {
        throw nanobind::python_error();
    }
    size_t off = 0;
    while (off < buf.size()) {
        const char *start = buf.data() + off;
        const void *nul = std::memchr(start, '\0', buf.size() - off);
        // Text after the last NUL still counts as a name. An empty name has length 0 and gives an
        // empty string, so the list keeps its positions.
        size_t len = nul != nullptr ? static_cast<const char *>(nul) - start : buf.size() - off;
        nanobind::object name =
            nanobind::steal(PyUnicode_DecodeUTF8(start, static_cast<Py_ssize_t>(len), nullptr));
        if (!name.is_valid() || PyList_Append(list.ptr(), name.ptr()) != 0) {
            throw nanobind::python_error();
        }
        // Steps over the name and its NUL: with "ab" at offset 0 the next name starts at 3. For an
        // unterminated last name this passes the end and stops the loop.
        off += len + 1;
    }
    *slot = list.release().ptr();
}

// Spreads the first count values to the positions in index and zeroes the rest. value must already
// have its full length: index {3, 0} with value {5, 7, 0, 0} and count 2 gives {7, 0, 0, 5}. On -1
// value is unchanged.
int permute_scatter(const std::vector<int32_t> &index, std::vector<double> &value, int32_t count)
{
    if (count < 0 || static_cast<size_t>(count) > index.size() ||
        static_cast<size_t>(count) > value.size()) {
        PyErr_Format(InterfaceError, "Invalid number of sparse entries: %d", count);
        return -1;
    }
    // Validate every position before anything moves: in range and named only once.
    std::vector<char> named(value.size(), 0);
    for (int32_t i = 0; i < count; ++i) {
        int32_t pos = index[i];
        if (pos < 0 || static_cast<size_t>(pos) >= value.size()) {
            PyErr_Format(InterfaceError, "Index %d is out of range [0, %zd)", pos,
                         static_cast<Py_ssize_t>(value.size()));
            return -1;
        }
        if (named[pos]) {
            PyErr_Format(InterfaceError, "Index %d is given more than once", pos);
            return -1;
        }
        named[pos] = 1;
    }
    // The compact values sit in the same vector that is zeroed next, so they must be copied out
    // first.
    std::vector<double> compact(value.begin(), value.begin() + count);
    std::fill(value.begin(), value.end(), 0.0);
    for (int32_t i = 0; i < count; ++i) {
        value[index[i]] = compact[i];
    }
    return 0;
}

// The reverse of permute_scatter: index {3, 0} with value {7, 0, 0, 5} and count 2 gives value {5,
// 7}. Both vectors are cut to count entries. A repeated position is accepted here and simply read
// twice.
int permute_gather(std::vector<int32_t> &index, std::vector<double> &value, int32_t count)
{
    if (count < 0 || static_cast<size_t>(count) > index.size()) {
        PyErr_Format(InterfaceError, "Invalid number of sparse entries: %d", count);
        return -1;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (index[i] < 0 || static_cast<size_t>(index[i]) >= value.size()) {
            PyErr_Format(InterfaceError, "Index %d is out of range [0, %zd)", index[i],
                         static_cast<Py_ssize_t>(value.size()));
            return -1;
        }
    }
    // Read through a copy, so that any order of positions gives the compact result.
    std::vector<double> full(value);
    // The resize may drop positions that are still to be read, position 3 in the example above,
    // which is another reason to read from full.
    value.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        value[i] = full[index[i]];
    }
    index.resize(static_cast<size_t>(count));
    return 0;
}

}  // namespace korvex
