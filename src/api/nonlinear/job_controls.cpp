// The control dict of a multistart job and the job-data list of a problem.
#include "api/nonlinear/job_controls.h"

#include "module/controls.h"
#include "module/convert.h"
#include "module/errors.h"
#include "module/state.h"

#include <climits>

namespace korvex {

namespace {

int interface_error_format(const char *fmt, PyObject *a, const char *b)
{
    // A null `b` means that `fmt` has a single placeholder, so `a` is the one argument passed; a
    // second argument is given just when the format reads it.
    PyObject *text = b ? PyUnicode_FromFormat(fmt, a, b) : PyUnicode_FromFormat(fmt, a);
    // If building the text fails, the exception from that failure stays pending instead, so -1
    // still comes with an error set.
    if (text) {
        PyErr_SetObject(InterfaceError, text);
        Py_DECREF(text);
    }
    return -1;
}

int interface_error_method(const char *fmt, const char *method)
{
    PyErr_Format(InterfaceError, fmt, method);
    return -1;
}

}  // namespace

int conv_dict2controls(PyObject *control, const char *method, JobControls &out)
{
    if (!control || !PyDict_Check(control))
        return interface_error_method("Incorrect argument 'control' in %s: must be a dictionary",
                                      method);
    // PyDict_Next needs `pos` to start at 0 and hands out borrowed references, so neither key nor
    // value is released here.
    Py_ssize_t pos = 0;
    PyObject *key = nullptr, *value = nullptr;
    while (PyDict_Next(control, &pos, &key, &value)) {
        if (!PyUnicode_Check(key))
            return interface_error_method(
                "Incorrect key in parameter 'control' (all keys must be strings) of %s", method);
        // Exact lookup, no case folding.
        PyObject *entry = PyDict_GetItemWithError(module_state.control_name_table, key);
        // Null means either a missing name or a failed lookup; a pending exception is what tells
        // them apart.
        if (!entry) {
            if (PyErr_Occurred())
                return -1;
            return interface_error_format("Unknown control %S in %s", key, method);
        }
        int32_t id = 0;
        int type = 0;
        if (entry_id_type(entry, &id, &type) != 0)
            return -1;
        if (type == kTypeInt) {
            if (!is_integer_object(value))
                return interface_error_format("Value for control %S must be an integer", key,
                                              nullptr);
            const long long v = PyLong_AsLongLong(value);
            // -1 is also a legal control value, so it counts as a failure just when an exception
            // is pending.
            if (v == -1 && PyErr_Occurred())
                return -1;
            // Checked before narrowing: 3000000000 fits a long long but as int32_t would turn into
            // -1294967296.
            if (v < INT32_MIN || v > INT32_MAX) {
                PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C int");
                return -1;
            }
            // Id and value are pushed together, so index k of both vectors describes the same
            // control. After an error `out` keeps the entries parsed so far.
            out.int_control_ids.push_back(id);
            out.int_control_values.push_back(static_cast<int32_t>(v));
        }
        else if (type == kTypeDouble) {
            // A Python int is accepted for a double control too, and PyFloat_AsDouble converts it.
            if (!is_float_object(value) && !is_integer_object(value))
                return interface_error_format("Value for control %S must be a number", key,
                                              nullptr);
            const double v = PyFloat_AsDouble(value);
            if (v == -1.0 && PyErr_Occurred())
                return -1;
            out.dbl_control_ids.push_back(id);
            out.dbl_control_values.push_back(v);
        }
        else {
            return interface_error_method("Only integer and double controls allowed in %s", method);
        }
    }
    return 0;
}

JobDataHold::~JobDataHold()
{
    // `added_` is null after commit(), and then the entry stays in the list for good.
    if (!added_ || !p_->ms_jobdata)
        return;
    // The entry appended is taken out again: the last one holding the object, since another
    // thread may have appended its own job while the library ran.
    for (Py_ssize_t k = PyList_GET_SIZE(p_->ms_jobdata) - 1; k >= 0; --k) {
        // Compared by identity. If the same object was added twice, as in [d, e, d], the search
        // from the end removes index 2 and leaves the earlier job's entry alone.
        if (PyList_GET_ITEM(p_->ms_jobdata, k) != added_)
            continue;
        // The destructor can run while the Python error of the failed call is pending, and the
        // removal below can itself run Python code and clear errors.
        SavedError saved;
        // The user's object may go with it (its __del__ runs here).
        if (waits_if_ended([&] { return PyList_SetSlice(p_->ms_jobdata, k, k + 1, nullptr); }) != 0)
            PyErr_Clear();
        return;
    }
}

JobDataHold::JobDataHold(ProblemObject *p, PyObject *data) : p_(p)
{
    if (!data)
        data = Py_None;
    if (!p_->ms_jobdata) {
        PyErr_SetString(InterfaceError, "multi-start job data could not be stored");
        throw_pending();
    }
    if (PyList_Append(p_->ms_jobdata, data) != 0)
        throw_pending();
    // Set after the append succeeded; from here on the list's reference is what keeps the object
    // alive.
    added_ = data;
}

void clear_job_data(ProblemObject *p)
{
    if (!p->ms_jobdata)
        return;
    // Assigning null to the full slice deletes the entries but keeps the list object, so later
    // jobs can be appended to it.
    if (PyList_SetSlice(p->ms_jobdata, 0, PyList_GET_SIZE(p->ms_jobdata), nullptr) != 0) {
        PyObject *context = PyUnicode_FromString("multi-start job data could not be cleared");
        // The function returns void, so the error is reported here and not left pending. `context`
        // may be null if its own creation failed, hence the Py_XDECREF.
        write_unraisable(context);
        Py_XDECREF(context);
    }
}

}  // namespace korvex
