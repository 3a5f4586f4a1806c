// The shared frames of the vector converters: iteration of a Python iterable into a native
// vector with per-element messages, and building a Python list from a native vector.
#pragma once

#include <Python.h>

#include "module/convert.h"
#include "module/errors.h"

#include <nanobind/nanobind.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace korvex {
namespace detail {

/// Owned iterator and current item; both are released on every way out of the frame.
struct IterState {
    PyObject *iter = nullptr;
    PyObject *item = nullptr;
    IterState() = default;
    IterState(const IterState &) = delete;
    IterState &operator=(const IterState &) = delete;
    ~IterState()
    {
        Py_XDECREF(item);
        Py_XDECREF(iter);
    }
};

/// The conversion frame. `rule(item, value&)` returns 0 or -1 with an exception set.
template <class T, class Rule>
int convert_iterable(const char *argname, std::vector<T> &out, PyObject *iterable, Rule rule)
{
    out.clear();
    // The length is only a hint: an object's __len__ may claim far more items than it yields.
    // At most kReserveLimit elements are reserved from it; beyond that the vector grows as
    // items arrive.
    Py_ssize_t hint = PyObject_Length(iterable);
    if (hint < 0) {
        PyErr_Clear();  // generators and other iterables without a length
    }
    else {
        const size_t wanted = std::min(static_cast<size_t>(hint), kReserveLimit);
        if (out.capacity() < wanted)
            out.reserve(wanted);
    }
    IterState st;
    st.iter = PyObject_GetIter(iterable);
    if (st.iter == nullptr) {
        PyErr_Clear();
        PyErr_Format(InterfaceError, "Argument '%s' must be iterable", argname);
        return -1;
    }
    for (;;) {
        Py_CLEAR(st.item);
        st.item = PyIter_Next(st.iter);
        if (st.item == nullptr) {
            if (PyErr_Occurred()) {
                throw nanobind::python_error();  // the iterable's own error, not rewritten
            }
            return 0;
        }
        T value{};
        if (rule(st.item, value) != 0) {
            rewrite_element_error(static_cast<Py_ssize_t>(out.size()), argname);
            return -1;
        }
        out.push_back(value);
    }
}

/// One list builder: `make(element)` returns a new reference or null with an error set.
/// A partly built list is never handed out.
template <class T, class Make>
void build_list(PyObject **slot, const std::vector<T> &v, Make make)
{
    *slot = nullptr;
    PyObject *list = PyList_New(0);
    if (list == nullptr) {
        return;
    }
    for (const T &x : v) {
        PyObject *item = make(x);
        if (item == nullptr) {
            Py_DECREF(list);
            return;
        }
        int rc = PyList_Append(list, item);
        Py_DECREF(item);
        if (rc != 0) {
            Py_DECREF(list);
            throw nanobind::python_error();
        }
    }
    *slot = list;
}

}  // namespace detail
}  // namespace korvex
