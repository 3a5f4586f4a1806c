// What the multistart methods (current and deprecated) share: the control dict of a job
// parsed into four parallel vectors, and the problem's list that keeps job data objects alive
// while the library holds their pointers.
#pragma once

#include <Python.h>

#include "problem/problem_object.h"

#include <cstdint>
#include <vector>

namespace korvex {

struct JobControls {
    std::vector<int32_t> int_control_ids;
    std::vector<int32_t> int_control_values;
    std::vector<int32_t> dbl_control_ids;
    std::vector<double> dbl_control_values;
};

/// Parses the dict `control` (names of integer and double controls as in the module's
/// control table, exact case) into `out`, in the dict's order; `method` names the method in
/// the messages. 0, or -1 with an InterfaceError (or the conversion's OverflowError) pending.
int conv_dict2controls(PyObject *control, const char *method, JobControls &out);

/// Keeps a job's data object (null: None) in the problem's job-data list from before the
/// library call that hands its pointer over: the constructor appends it and throws the Python
/// error when that fails (so that the library never gets a pointer nothing keeps alive), and
/// unless commit() is called the destructor takes it out again (the library call failed).
class JobDataHold {
public:
    JobDataHold(ProblemObject *p, PyObject *data);
    ~JobDataHold();
    JobDataHold(const JobDataHold &) = delete;
    JobDataHold &operator=(const JobDataHold &) = delete;
    void commit() { added_ = nullptr; }

private:
    ProblemObject *p_;
    PyObject *added_ = nullptr;  // borrowed: the list holds it
};

/// Empties the job-data list; a failure goes to the unraisable hook with the text
/// "multi-start job data could not be cleared".
void clear_job_data(ProblemObject *p);

}  // namespace korvex
