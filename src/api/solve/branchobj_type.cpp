// korvex.branchobj and korvex.poolcut in their minimal form: readied by module start-up, not
// yet constructible from Python.
#include "api/solve/branchobj.h"
#include "module/static_type.h"

namespace korvex {

PyTypeObject branchobj_type = make_static_type(
    "korvex.branchobj", sizeof(BranchobjObject),
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    "A branching object: how to split the current node of a branch-and-bound search.");

PyTypeObject poolcut_type = make_static_type(
    "korvex.poolcut", sizeof(PoolcutObject),
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, "A cut of a problem's cut pool.");

}  // namespace korvex
