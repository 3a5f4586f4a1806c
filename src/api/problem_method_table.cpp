// The method table of korvex.problem, generated from the method tables (src/**/methods.py and
// methods_<group>.py): each method is registered through a wrapper that holds the problem's
// in-use mark while it runs (module/problem_hold.h), unless its row says shared=True.
#include <Python.h>

#include "api/problem_methods.h"
#include "module/controls.h"
#include "module/problem_hold.h"
#include "problem/problem_object.h"

namespace korvex {

namespace {

#include "api/problem_methods_held.inc"

}  // namespace

PyMethodDef problem_methods[] = {
#include "api/problem_methods_table.inc"
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace korvex
