// The arguments of addConstraint: block rows, arrays of constraints walked by their items (the
// parts of the next rows read ahead), anything else by the nested walk.
#include "model/constraint.h"
#include "model/expression.h"
#include "module/errors.h"
#include "problem/add_constraints.h"
#include "problem/containers.h"
#include "problem/read_ahead.h"

namespace korvex {

int add_constraint_arguments(ConstraintCall &call, ProblemObject *prob, PyObject *args, int depth)
{
    for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(args); ++k) {
        PyObject *arg = PyTuple_GET_ITEM(args, k);
        // Items of an argument lie two levels down, as in the walks below.
        const int block = call.add_shared_block(arg, depth - 2);
        if (block < 0)
            return -1;
        if (block > 0)
            continue;
        PyObject *const *items = nullptr;
        Py_ssize_t count = 0;
        const bool array = !PyList_Check(arg) && constraint_items(arg, &items, &count);
        const int rc = array ? call.add_items_from(arg, 0, depth - 2)
                             : walk_nested_items(prob, arg, walk_nested_recurse,
                                                 add_constraint_leaf, &call, depth - 1);
        if (rc != 0)
            return -1;
    }
    return 0;
}

}  // namespace korvex
