// Registry steps of the structural methods (see structure_steps.h).
#include "api/data/structure_steps.h"

#include "api/frame/method_frame.h"
#include "module/errors.h"
#include "module/guarded_call.h"

#include <algorithm>

namespace korvex::data {

namespace {

// Hands out the address of the problem's own field, so drop_deleted can renumber it in place while
// refuse_objective_transfer only reads it. Sets have no such field and get null, which both
// callers test.
int32_t *transfer_index(ProblemObject *p, ObjectKind kind)
{
    return kind == kRowKind      ? &p->transfer_row
           : kind == kColumnKind ? &p->transfer_column
                                 : nullptr;
}

PyObject *kind_list(ProblemObject *p, ObjectKind kind)
{
    return kind == kColumnKind ? p->vars : kind == kRowKind ? p->constraints : p->sets;
}

}  // namespace

void refuse_unlinked(ProblemObject *p, const char *method)
{
    if (!has_unlinked_objects(p))
        return;
    PyErr_Format(InterfaceError, "Cannot call problem.%s on problems with unlinked objects",
                 method);
    throw_pending();
}

void refuse_in_callback(ProblemObject *p, const char *method)
{
    if (!p->parent)
        return;
    PyErr_Format(InterfaceError, "Cannot call problem.%s inside a callback", method);
    throw_pending();
}

void refuse_objective_transfer(ProblemObject *p, ObjectKind kind,
                               const std::vector<int32_t> &indices)
{
    const int32_t *transfer = transfer_index(p, kind);
    // A negative number means that no transfer row or column exists for this kind, so there is
    // nothing to protect.
    if (!transfer || !p->nonlinear_objective || *transfer < 0)
        return;
    if (std::find(indices.begin(), indices.end(), *transfer) == indices.end())
        return;
    PyErr_Format(InterfaceError,
                 "%s %d carries the nonlinear objective and cannot be deleted; change the "
                 "objective first",
                 kind == kRowKind ? "Row" : "Column", *transfer);
    throw_pending();
}

void drop_deleted(ProblemObject *p, ObjectKind kind, const std::vector<int32_t> &indices)
{
    if (indices.empty())
        return;
    // The library refused duplicates and indices out of range; the list is still dropped by
    // distinct indices only, so it can never lose more objects than the library rows.
    std::vector<int32_t> sorted(indices);
    std::sort(sorted.begin(), sorted.end());
    // std::unique only removes neighbouring duplicates, so the sort must come first. The binary
    // search below relies on the same order.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // The transfer index falls by the number of deleted indices below it. With a transfer row 7
    // and deleted rows 2, 5 and 9, two lie below, so it becomes 5. A duplicate left in the list
    // would be counted twice and move it too far.
    if (int32_t *transfer = transfer_index(p, kind); transfer && *transfer >= 0) {
        const auto below = std::lower_bound(sorted.begin(), sorted.end(), *transfer);
        *transfer -= static_cast<int32_t>(below - sorted.begin());
    }
    PyObject *list = kind_list(p, kind);
    const int rc = kind == kRowKind      ? drop_deleted_rows(list, sorted)
                   : kind == kColumnKind ? drop_deleted_cols(list, sorted)
                                         : drop_deleted_sets(list, sorted);
    // By now the transfer index has already moved, so a failure here leaves the new number in
    // place.
    if (rc != 0)
        throw_pending();
    // Deleted rows take their formulas with them: the problem may have no nonlinear content
    // left, and then it is solved and reported as a linear or mixed-integer one.
    if (kind != kSetKind && p->nonlinear_count > 0) {
        // Both counts are read afresh from the library instead of being reduced by the number of
        // deleted rows. Two formula rows and three coefficients give 5; when both are zero the
        // problem counts as linear again.
        int formulas = 0, coefs = 0;
        frame::check(p, guarded_call_KNLPgetintattrib(p, KRVN_ATTR_KNLP_COEFS, &coefs));
        frame::check(p, guarded_call_KNLPgetintattrib(p, KRVN_ATTR_KNLP_FORMULAROWS, &formulas));
        p->nonlinear_count = formulas + coefs;
    }
}

void after_restore(ProblemObject *p)
{
    // Without unlinked objects the lists can be rebuilt outright, and no comparison is needed.
    if (!has_unlinked_objects(p)) {
        resync_model_objects(p);
        return;
    }
    bool in_sync = true;
    if (check_model_objects_in_sync(p, &in_sync) != 0)
        throw_pending();
    // A mismatch is only a warning, so the restore stands. A negative result means that the
    // warning itself raised an exception, which is then thrown.
    if (!in_sync &&
        warn_format(ModelWarning, 1,
                    "Dimensions do not match after restoring problem. Call problem.reset() "
                    "before calling problem.restore().") < 0)
        throw_pending();
}

int32_t last_name_index(ProblemObject *p, int32_t type)
{
    if (type < 1 || type > 7) {
        PyErr_Format(InterfaceError, "Unexpected value for argument 'type': %d", type);
        throw_pending();
    }
    // Callers number the types from 1 and get_last_index from 0, so type 1 is passed as 0 and type
    // 7 as 6.
    int32_t last = 0;
    if (get_last_index(p, &last, type - 1) != 0)
        throw_pending();
    return last;
}

int32_t count32(int64_t n, const char *what)
{
    // Only the upper limit is tested: 2147483647 passes and 2147483648 is refused.
    if (n > INT32_MAX) {
        PyErr_Format(InterfaceError, "Too many %s: at most %d are accepted", what, INT32_MAX);
        throw_pending();
    }
    return static_cast<int32_t>(n);
}

}  // namespace korvex::data
