// Keyword-only argument parsing shared by the methods and the module functions.
#pragma once

#include <Python.h>

#include "module/errors.h"

namespace korvex {

/// Keyword-only parsing: without a keyword dict every output keeps its default. Throws the
/// pending error when the keywords do not fit the format.
template <class... Out>
void parse_keywords_only(PyObject *kwargs, const char *format, const char *const *keywords,
                         Out **...outs)
{
    if (!kwargs)
        return;
    PyObject *empty = PyTuple_New(0);
    if (!empty)
        throw_pending();
    int ok =
        PyArg_ParseTupleAndKeywords(empty, kwargs, format, const_cast<char **>(keywords), outs...);
    Py_DECREF(empty);
    if (!ok)
        throw_pending();
}

}  // namespace korvex
