// Small predicates on a problem that the adders, the registry and the result queries share.
#include "model/var.h"
#include "module/guarded_call.h"
#include "problem/problem_object.h"

namespace korvex {

namespace {

// Answers state questions about a problem or a variable before it is read or extended. The linked
// and unlinked tests look at the record's lists and id maps alone, while the availability and
// mixed-integer checks ask the library.
bool nonempty(PyObject *list)
{
    return list && PyList_Check(list) && PyList_GET_SIZE(list) > 0;
}

}  // namespace

bool has_linked_objects(const ProblemObject *p)
{
    // An empty list counts as not linked even when its map is absent, so a fresh problem answers
    // false here and in has_unlinked_objects.
    return (nonempty(p->vars) && !p->unlinked_var_ids) ||
           (nonempty(p->constraints) && !p->unlinked_con_ids) ||
           (nonempty(p->sets) && !p->unlinked_sos_ids);
}

bool has_unlinked_objects(const ProblemObject *p)
{
    return p->unlinked_var_ids || p->unlinked_con_ids || p->unlinked_sos_ids;
}

int check_problem_properties_available(ProblemObject *p, const char *what)
{
    bool refused = p->parent != nullptr;
    if (!refused && p->prob) {
        int in_use = 0, state = 0;
        KRVNisprobinuse(p->prob, &in_use);
        KRVNgetintattrib(p->prob, KRVN_ATTR_PRESOLVESTATE, &state);
        // Either bit 1 or bit 2 refuses: states 2, 4 and 6 are turned away, 1 and 8 pass.
        refused = in_use != 0 || (state & 6) != 0;
    }
    if (refused) {
        PyErr_Format(InterfaceError,
                     "%s properties are not available when problem is presolved or in a callback",
                     what);
        return -1;
    }
    return 0;
}

int is_mixed_integer_problem(ProblemObject *p, int *flag)
{
    static const int attributes[] = {1032, 1004, 1327, 1325};
    *flag = 0;
    // The loop goes on after a nonzero value, so a failure in a later read is still returned;
    // *flag may then already be 1, and the return code has to be tested first.
    for (int id : attributes) {
        int value = 0;
        int rc = guarded_call_KRVNgetintattrib(p, id, &value);
        if (rc != 0)
            return rc;
        if (value != 0)
            *flag = 1;
    }
    return 0;
}

int check_unlinked_var_addable(PyObject *obj)
{
    VarObject *v = as_var(obj);
    if (var_is_deleted(v)) {
        PyErr_SetString(ModelError, "Deleted variables cannot be re-used");
        return -1;
    }
    if (v->problem) {
        PyErr_SetString(ModelError, "Linked variables cannot be added to another problem");
        return -1;
    }
    if (var_id(v) == 0) {
        PyErr_SetString(ModelError, "Variable is not initialized");
        return -1;
    }
    if (v->type_byte & kVarAddedToProblem)
        return warn_deprecated(9, 5, "do not share variables between several problems");
    return 0;
}

}  // namespace korvex
