// Saving and restoring the objectives around a change (see objective_snapshot.h).
#include "problem/objective_snapshot.h"

#include "module/errors.h"
#include "module/guarded_call.h"
#include "problem/add_common.h"

namespace korvex {

namespace {

// Reads the coefficients as a dense array, so coefs[j] belongs to column j and zeros are recorded
// as well. restore_one depends on that to write the old zeros back.
int save_one(ProblemObject *prob, int32_t k, int32_t ncols, ObjectiveSnapshot::Saved &s)
{
    s.index = k;
    s.coefs.assign(static_cast<size_t>(ncols), 0.0);
    // Without columns the coefficient read is skipped, as its last column would be -1. The chain
    // stops at the first call that fails.
    if ((ncols > 0 && guarded_call_KRVNgetobjn(prob, k, s.coefs.data(), 0, ncols - 1) != 0) ||
        guarded_call_KRVNgetobjdblcontrol(prob, k, kObjConstant, &s.constant) != 0 ||
        guarded_call_KRVNgetobjdblcontrol(prob, k, kObjWeight, &s.weight) != 0 ||
        guarded_call_KRVNgetobjdblcontrol(prob, k, kObjAbsTol, &s.abstol) != 0 ||
        guarded_call_KRVNgetobjdblcontrol(prob, k, kObjRelTol, &s.reltol) != 0 ||
        guarded_call_KRVNgetobjintcontrol(prob, k, kObjPriority, &s.priority) != 0)
        return raise_problem_error(prob);
    return 0;
}

// Each step is tried even when an earlier one failed: as much as possible is put back.
void restore_one(ProblemObject *prob, const ObjectiveSnapshot::Saved &s)
{
    const int32_t k = s.index;
    std::vector<int32_t> ind = index_range(0, static_cast<int32_t>(s.coefs.size()));
    // All saved coefficients are written, zeros included, so a column that gained a coefficient
    // during the call loses it again.
    if (!ind.empty())
        guarded_call_KRVNchgobjn(prob, k, static_cast<int>(ind.size()), ind.data(), s.coefs.data());
    guarded_call_KRVNsetobjdblcontrol(prob, k, kObjConstant, s.constant);
    guarded_call_KRVNsetobjdblcontrol(prob, k, kObjWeight, s.weight);
    guarded_call_KRVNsetobjdblcontrol(prob, k, kObjAbsTol, s.abstol);
    guarded_call_KRVNsetobjdblcontrol(prob, k, kObjRelTol, s.reltol);
    guarded_call_KRVNsetobjintcontrol(prob, k, kObjPriority, s.priority);
}

// Writes zeros over the quadratic entries found now, then the saved ones. If (0, 0) was saved and
// the call added (0, 1), writing only the saved triplet would leave (0, 1) behind. A failed read
// skips the zeroing but not the second step.
void restore_quadratic(ProblemObject *prob, const ObjectiveSnapshot &snap)
{
    QuadraticTriplets now;
    if (read_objective_quadratic(prob, snap.ncols, now) == 0 && !now.coef.empty()) {
        std::vector<double> zeros(now.coef.size(), 0.0);
        guarded_call_KRVNchgmqobj64(prob, static_cast<int64_t>(zeros.size()), now.col1.data(),
                                    now.col2.data(), zeros.data());
    }
    const QuadraticTriplets &q = snap.quadratic;
    if (!q.coef.empty())
        guarded_call_KRVNchgmqobj64(prob, static_cast<int64_t>(q.coef.size()), q.col1.data(),
                                    q.col2.data(), q.coef.data());
}

}  // namespace

int read_objective_quadratic(ProblemObject *prob, int32_t ncols, QuadraticTriplets &out)
{
    out = QuadraticTriplets{};
    if (ncols <= 0)
        return 0;
    int ncoefs = 0;
    std::vector<int32_t> start(static_cast<size_t>(ncols) + 1, 0);
    // This first call passes no arrays and only asks for the number of coefficients. The second
    // call fetches them into buffers of that size.
    if (guarded_call_KRVNgetmqobj(prob, start.data(), nullptr, nullptr, 0, &ncoefs, 0, ncols - 1) !=
        0)
        return raise_problem_error(prob);
    if (ncoefs <= 0)
        return 0;
    std::vector<int32_t> rows(static_cast<size_t>(ncoefs));
    std::vector<double> coefs(static_cast<size_t>(ncoefs));
    int got = 0;
    if (guarded_call_KRVNgetmqobj(prob, start.data(), rows.data(), coefs.data(), ncoefs, &got, 0,
                                  ncols - 1) != 0)
        return raise_problem_error(prob);
    got = got < ncoefs ? got : ncoefs;
    for (int32_t j = 0; j < ncols; ++j) {
        // Entries of column j run from start[j] to start[j + 1] - 1. Starts 0, 1, 3 with rows 0,
        // 0, 1 give (0, 0), (0, 1) and (1, 1). The test against got keeps k inside the buffers.
        for (int32_t k = start[static_cast<size_t>(j)];
             k < start[static_cast<size_t>(j) + 1] && k < got; ++k) {
            out.col1.push_back(rows[static_cast<size_t>(k)]);
            out.col2.push_back(j);
            out.coef.push_back(coefs[static_cast<size_t>(k)]);
        }
    }
    return 0;
}

// Appends to out.saved, so it expects a fresh snapshot. After -1 the last entry may be only partly
// filled.
int save_objectives(ProblemObject *prob, int32_t first, int32_t n, ObjectiveSnapshot &out)
{
    if (read_dbl_attrib(prob, kAttrObjSense, &out.sense) != 0 ||
        read_int_attrib(prob, kAttrObjectives, &out.count) != 0 ||
        read_int_attrib(prob, kAttrOriginalCols, &out.ncols) != 0)
        return -1;
    // The range is cut to the objectives that exist: first 1 and n 5 with three objectives saves 1
    // and 2.
    for (int32_t k = first < 0 ? 0 : first; k < first + n && k < out.count; ++k) {
        out.saved.emplace_back();
        if (save_one(prob, k, out.ncols, out.saved.back()) != 0)
            return -1;
        if (k == 0 && read_objective_quadratic(prob, out.ncols, out.quadratic) != 0)
            return -1;
    }
    return 0;
}

// The error that caused the rollback is set aside first, because the calls below may raise errors
// of their own, and it is put back at the end.
void restore_objectives(ProblemObject *prob, const ObjectiveSnapshot &snap)
{
    StashSlot failure = nullptr;
    stash_pending_error(&failure);
    int32_t count = snap.count;
    // If the count cannot be read, no objective is deleted. Deletion runs from the highest index
    // down, so the indices still to be deleted do not shift.
    if (read_int_attrib(prob, kAttrObjectives, &count) == 0) {
        // Objectives the call appended go first: objective 0 may be quadratic only alone.
        for (int32_t k = count - 1; k >= snap.count; --k)
            guarded_call_KRVNdelobj(prob, k);
    }
    guarded_call_KRVNchgobjsense(prob, static_cast<int>(snap.sense));
    for (const auto &s : snap.saved) {
        if (s.index == 0)
            restore_quadratic(prob, snap);
        restore_one(prob, s);
    }
    // Drops whatever the restore steps raised, so that only the stashed error is pending
    // afterwards.
    PyErr_Clear();
    restore_stashed_error(&failure);
}

}  // namespace korvex
