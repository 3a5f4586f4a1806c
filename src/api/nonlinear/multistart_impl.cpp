// The multistart methods of korvex.problem: msAddJob, msAddPreset, msAddCustomPreset and
// msClear. A job's data object goes into the problem's job-data list before its pointer goes
// to the library, so the multistart callbacks always get a live object; the list lets go of
// the objects when the pool is cleared.
#include "api/frame/method_frame.h"
#include "api/nonlinear/job_controls.h"
#include "api/problem_methods.h"

#include <string>
#include <vector>

namespace korvex {

namespace {

// What msAddJob and msAddCustomPreset take beside preset and maxjobs.
struct JobArgs {
    std::string description;
    // Separates an omitted description, passed to the library as null, from an empty string that
    // the caller gave.
    bool has_description = false;
    std::vector<int32_t> colind;
    std::vector<double> initial;
    int32_t ncols = 0;
    JobControls controls;
    // Borrowed from the call's arguments, or None; JobDataHold puts it in the list that keeps it
    // alive after the method returns.
    PyObject *data = Py_None;

    // The pointer refers to this object's own string, so the JobArgs must outlive the library call
    // that receives it.
    const char *description_ptr() const { return has_description ? description.c_str() : nullptr; }
};

// Converts the optional arguments into `a` and throws on the first bad one. Callers run it before
// they create the JobDataHold, so a conversion error leaves the job-data list untouched.
void convert_job(ProblemObject *p, bool refuse, const char *method, PyObject *o_description,
                 PyObject *o_colind, PyObject *o_initial, PyObject *o_control, PyObject *o_data,
                 JobArgs &a)
{
    a.has_description = frame::given(o_description);
    if (a.has_description)
        a.description = frame::arg_str(o_description, "description", "");
    const bool has_colind = frame::arg_colvec(p, o_colind, "colind", refuse, a.colind, false);
    const bool has_initial = frame::arg_dblvec(o_initial, "initial", a.initial, false);
    // conv_dict2controls reports failure as -1 with a Python error pending; throw_pending turns
    // that into the exception the method frame works with.
    if (frame::given(o_control) && conv_dict2controls(o_control, method, a.controls) != 0)
        throw_pending();
    a.data = frame::given(o_data) ? o_data : Py_None;
    // The lengths are compared just when both were given; either one alone is accepted and sets
    // the column count by itself.
    if (has_colind && has_initial && a.colind.size() != a.initial.size())
        throw_interface_error("Arguments 'colind' and 'initial' must have the same length");
    // Three column indices without initial values give 3, four initial values without indices give
    // 4, and neither gives 0.
    a.ncols = static_cast<int32_t>(has_colind    ? a.colind.size()
                                   : has_initial ? a.initial.size()
                                                 : 0);
}

// Calls `add` with a job's arrays, controls and data, the arguments that follow the leading
// ones in KRVNmsaddjob_witharraysizes and KRVNmsaddcustompreset_witharraysizes.
template <class Add>
int with_job_arguments(const JobArgs &a, Add add)
{
    const JobControls &c = a.controls;
    // The argument order has to match the library functions exactly, since the callers forward it
    // as a pack. Each array is followed by its own length, separately from the element counts
    // `ncols` and the two control counts, which come before the arrays.
    return add(
        a.ncols, frame::data_or_null(a.colind), static_cast<int64_t>(a.colind.size()),
        frame::data_or_null(a.initial), static_cast<int64_t>(a.initial.size()),
        static_cast<int>(c.int_control_ids.size()), frame::data_or_null(c.int_control_ids),
        static_cast<int64_t>(c.int_control_ids.size()), frame::data_or_null(c.int_control_values),
        static_cast<int64_t>(c.int_control_values.size()),
        static_cast<int>(c.dbl_control_ids.size()), frame::data_or_null(c.dbl_control_ids),
        static_cast<int64_t>(c.dbl_control_ids.size()), frame::data_or_null(c.dbl_control_values),
        static_cast<int64_t>(c.dbl_control_values.size()), a.data);
}

}  // namespace

// The order matters: parse and convert first, then store the data object, then call the library,
// then commit. An exception at any step before the commit leaves no entry of this call behind in
// the job-data list.
PyObject *problem_msAddJob(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return frame::problem_method(self, [&](ProblemObject *p) -> PyObject * {
        const bool refuse = frame::refuse_objects(p);
        PyObject *o_description = nullptr, *o_colind = nullptr, *o_initial = nullptr;
        PyObject *o_control = nullptr, *o_data = nullptr;
        // The names follow the order of the output pointers given to parse. The leading "|" in the
        // format makes all five arguments optional.
        static const char *kw[] = {"description", "colind", "initial", "control", "data", nullptr};
        frame::parse(args, kwargs, "|OOOOO", kw, &o_description, &o_colind, &o_initial, &o_control,
                     &o_data);
        JobArgs a;
        convert_job(p, refuse, "msAddJob", o_description, o_colind, o_initial, o_control, o_data,
                    a);
        // Must come before the library call, which receives the raw `a.data` pointer. If the call
        // fails, check throws and the destructor of `hold` removes the entry during unwinding.
        JobDataHold hold(p, a.data);
        frame::check(p, with_job_arguments(a, [&](auto... job) {
                         return guarded_call_KRVNmsaddjob_witharraysizes(p, a.description_ptr(),
                                                                         job...);
                     }));
        // Reached just when the library accepted the job; without it the destructor would drop a
        // reference the pool still depends on.
        hold.commit();
        return frame::none();
    });
}

// Works like msAddJob, but `preset` and `maxjobs` are required and go to the library between the
// description and the job's arrays, which is why with_job_arguments leaves the leading arguments
// to the lambda.
PyObject *problem_msAddCustomPreset(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return frame::problem_method(self, [&](ProblemObject *p) -> PyObject * {
        const bool refuse = frame::refuse_objects(p);
        PyObject *o_preset = nullptr, *o_maxjobs = nullptr, *o_description = nullptr;
        PyObject *o_colind = nullptr, *o_initial = nullptr, *o_control = nullptr;
        PyObject *o_data = nullptr;
        static const char *kw[] = {"preset",  "maxjobs", "description", "colind",
                                   "initial", "control", "data",        nullptr};
        frame::parse(args, kwargs, "OO|OOOOO", kw, &o_preset, &o_maxjobs, &o_description, &o_colind,
                     &o_initial, &o_control, &o_data);
        const int32_t preset = frame::arg_int(o_preset, "preset", 0, true);
        const int32_t maxjobs = frame::arg_int(o_maxjobs, "maxjobs", 0, true);
        JobArgs a;
        convert_job(p, refuse, "msAddCustomPreset", o_description, o_colind, o_initial, o_control,
                    o_data, a);
        // Same rule as in msAddJob: the object is in the list before its pointer is handed over,
        // and is taken out again unless commit() is reached.
        JobDataHold hold(p, a.data);
        frame::check(p, with_job_arguments(a, [&](auto... job) {
                         return guarded_call_KRVNmsaddcustompreset_witharraysizes(
                             p, a.description_ptr(), preset, maxjobs, job...);
                     }));
        hold.commit();
        return frame::none();
    });
}

// Takes no columns, initial values or controls, so it converts its few arguments directly instead
// of going through JobArgs and convert_job. The data object follows the same hold and commit
// steps.
PyObject *problem_msAddPreset(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return frame::problem_method(self, [&](ProblemObject *p) -> PyObject * {
        PyObject *o_preset = nullptr, *o_maxjobs = nullptr, *o_description = nullptr;
        PyObject *o_data = nullptr;
        static const char *kw[] = {"preset", "maxjobs", "description", "data", nullptr};
        frame::parse(args, kwargs, "OO|OO", kw, &o_preset, &o_maxjobs, &o_description, &o_data);
        const int32_t preset = frame::arg_int(o_preset, "preset", 0, true);
        const int32_t maxjobs = frame::arg_int(o_maxjobs, "maxjobs", 0, true);
        const bool has_description = frame::given(o_description);
        // The string is a local that lives past the library call, so the c_str() pointer stays
        // valid for it; an omitted description is passed as null, not as "".
        const std::string description =
            has_description ? frame::arg_str(o_description, "description", "") : std::string();
        PyObject *data = frame::given(o_data) ? o_data : Py_None;
        // `data` is borrowed from the arguments or is None; the hold gives it the reference that
        // outlasts this method.
        JobDataHold hold(p, data);
        frame::check(
            p, guarded_call_KRVNmsaddpreset(p, has_description ? description.c_str() : nullptr,
                                            preset, maxjobs, data));
        hold.commit();
        return frame::none();
    });
}

PyObject *problem_msClear(PyObject *self, PyObject *)
{
    return frame::problem_method(self, [&](ProblemObject *p) -> PyObject * {
        // The library's pool is cleared first because its jobs hold raw pointers to the listed
        // objects. If this fails, check throws and the list stays filled, so those pointers remain
        // valid.
        frame::check(p, guarded_call_KRVNmsclear(p));
        clear_job_data(p);
        return frame::none();
    });
}

}  // namespace korvex
