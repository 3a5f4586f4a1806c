// Old-style multistart implementations: msaddjob and msaddcustompreset (selector 0 and 1) and
// msaddpreset, on the nonlinear companion. As in the current methods, the job object is put in
// the problem's job-data list before its pointer reaches the library and taken out again when
// the library refuses the job.
#include "api/nonlinear/job_controls.h"
#include "legacy/legacy_frame.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "problem/problem_object.h"

#include <string>

namespace korvex::legacy {

namespace {

// Each entry point parses its Python arguments, turns a failed parse into an InterfaceError naming
// the method, and calls the library from inside entry_frame. run_legacy_msaddjob first converts
// two initial-point arrays against one shared count, then a control dictionary into id and value
// arrays; run_legacy_msaddpreset has only scalars and the job object. In both, JobDataHold is
// created after the last step that can reject an argument, and committed after frame::check has
// accepted the library's status.
[[noreturn]] void incorrect_arguments(const char *method)
{
    PyErr_Clear();
    PyErr_Format(InterfaceError, "Incorrect arguments in %s", method);
    throw_pending();
}

}  // namespace

PyObject *run_legacy_msaddjob(ProblemObject *p, PyObject *args, PyObject *kwargs, int selector)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        // Any selector other than 1 runs as msaddjob. The name chosen here goes into the parse
        // error and is handed to the control conversion.
        const bool custom = selector == 1;
        const char *method = custom ? "msaddcustompreset" : "msaddjob";
        const char *description = nullptr;
        int preset = 0, count = 0;
        PyObject *o_cols = nullptr, *o_values = nullptr, *o_control = nullptr;
        PyObject *o_job = nullptr;
        if (custom) {
            static const char *const keywords[] = {"description", "preset",  "count",      "ivcols",
                                                   "ivvalues",    "control", "job_object", nullptr};
            if (!PyArg_ParseTupleAndKeywords(args, kwargs, "siiOOOO", const_cast<char **>(keywords),
                                             &description, &preset, &count, &o_cols, &o_values,
                                             &o_control, &o_job))
                incorrect_arguments(method);
        }
        else {
            static const char *const keywords[] = {"description", "ivcols",     "ivvalues",
                                                   "control",     "job_object", nullptr};
            if (!PyArg_ParseTupleAndKeywords(args, kwargs, "sOOOO", const_cast<char **>(keywords),
                                             &description, &o_cols, &o_values, &o_control, &o_job))
                incorrect_arguments(method);
        }
        // One count for both arrays; -1 (no initial point) when both are None.
        int64_t n = -1;
        LegacyArray cols, values;
        ok(conv_obj2arr(p, &n, o_cols, cols.slot(), LegacyItemType::Column));
        ok(conv_obj2arr(p, &n, o_values, values.slot(), LegacyItemType::Double));
        // Once a count is known, both pointers have to be set, because the library gets one count
        // for both arrays. With three column indices and None for the values, n is 3 and the
        // values pointer is null, so the message reads expected 3, found -1.
        if (n != -1 && (!cols.as<int32_t>() || !values.as<double>())) {
            PyErr_Format(InterfaceError, "Mismatched lengths in arguments: expected %d, found %d",
                         static_cast<int>(n), -1);
            throw_pending();
        }
        JobControls controls;
        if (conv_dict2controls(o_control, method, controls) != 0)
            throw_pending();
        // Declared after the arrays and controls, so a conversion that throws leaves no hold
        // behind, and on the way out the hold is destroyed before them.
        JobDataHold hold(p, o_job);
        // The arguments both library calls take after their leading ones.
        const auto with_job = [&](auto add) {
            // The size of each id vector is sent as the count for its value vector too, so
            // JobControls has to keep each pair equal in length. With no initial point, n goes out
            // as -1 beside two null arrays.
            return add(static_cast<int>(n), cols.as<int32_t>(), values.as<double>(),
                       static_cast<int>(controls.int_control_ids.size()),
                       frame::data_or_null(controls.int_control_ids),
                       frame::data_or_null(controls.int_control_values),
                       static_cast<int>(controls.dbl_control_ids.size()),
                       frame::data_or_null(controls.dbl_control_ids),
                       frame::data_or_null(controls.dbl_control_values), o_job);
        };
        if (custom)
            frame::check(p, with_job([&](auto... job) {
                             return guarded_call_KNLPmsaddcustompreset(p, description, preset,
                                                                       count, job...);
                         }));
        else
            frame::check(p, with_job([&](auto... job) {
                             return guarded_call_KNLPmsaddjob(p, description, job...);
                         }));
        hold.commit();
        return frame::none();
    });
}

PyObject *run_legacy_msaddpreset(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"description", "preset", "maxjobs", "data", nullptr};
        // Old and new names stand in the same positions, so one format string and one set of
        // output pointers serve both lists: count fills maxjobs and job_object fills data.
        static const char *const old_keywords[] = {"description", "preset", "count", "job_object",
                                                   nullptr};
        const char *description = nullptr;
        int preset = 0, maxjobs = 0;
        PyObject *o_data = nullptr;
        if (!parse_args_with_old_names(args, kwargs, "siiO", keywords, old_keywords, &description,
                                       &preset, &maxjobs, &o_data))
            incorrect_arguments("msaddpreset");
        JobDataHold hold(p, o_data);
        frame::check(p, guarded_call_KNLPmsaddpreset(p, description, preset, maxjobs, o_data));
        hold.commit();
        return frame::none();
    });
}

}  // namespace korvex::legacy
