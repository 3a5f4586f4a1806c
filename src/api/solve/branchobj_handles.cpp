// The branching object's side of module/handle_owners.h.
#include "api/solve/branchobj.h"
#include "module/handle_owners.h"

namespace korvex {

// Null once the object was stored, handed back or destroyed, so callers have to test it.
KRVNbranchobject branchobj_handle(const BranchobjObject *bo)
{
    return bo->handle;
}

ProblemObject *branchobj_owner(const BranchobjObject *bo)
{
    return bo->problem;
}

BranchobjObject *as_branchobj(PyObject *obj)
{
    // Null input and foreign types both give null; subclasses pass. The result borrows the
    // caller's reference.
    return obj && PyObject_TypeCheck(obj, &branchobj_type)
               ? reinterpret_cast<BranchobjObject *>(obj)
               : nullptr;
}

}  // namespace korvex
