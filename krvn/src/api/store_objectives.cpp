// C API of the objectives: sense, linear coefficients and constants of objective 0 and of the
// further objectives, appending and deleting objectives.
#include "core/frame.h"
#include "core/problem.h"
#include "krvn.h"
#include "store/args.h"

#include <cmath>

using namespace krvn;

namespace {

// Column -1 sets the constant: K := -value.
void check_obj_changes(const Model &m, int n, const int *colind, int64_t ncolind,
                       const double *coef, int64_t ncoef)
{
    // Checks the whole change list without touching the model, so both callers can apply it
    // afterwards without a failure halfway.
    check_count("coefficient count", n);
    input("colind", colind, ncolind, n);
    input("coef", coef, ncoef, n);
    for (int k = 0; k < n; ++k) {
        if (colind[k] != -1)
            check_index("column", colind[k], m.ncols());
        check_coefficient(colind[k] == -1 ? "objective constant" : "objective coefficient",
                          coef[k]);
    }
}

// Expects a list that check_obj_changes has accepted, as it indexes the coefficients directly.
// Columns not listed keep their values, and a column listed twice ends with its last value.
void apply_obj_changes(Objective &o, int n, const int *colind, const double *coef)
{
    for (int k = 0; k < n; ++k) {
        // A value of 5 for column -1 leaves a constant of -5.
        if (colind[k] == -1)
            o.constant = -coef[k];
        else
            o.coef[colind[k]] = coef[k];
    }
}

// Called only where an objective is about to be added. The quadratic calls make the opposite test,
// so the two features are kept apart whichever is set first.
void refuse_quadratic_with_several(const Model &m)
{
    if (!m.objq.empty())
        fail(kUnsupported, "multiple objectives require linear objectives");
}

// Adds an objective and an entry in objnames together, so the two lists grow in step. The returned
// reference points into the list and may dangle after another append, so it should be used at
// once.
Objective &append_objective(Model &m)
{
    Objective o;
    // Full length from the start, because later changes and reads index coef by column.
    o.coef.assign(static_cast<size_t>(m.ncols()), 0.0);
    m.objectives.push_back(std::move(o));
    m.objnames.append(1);
    return m.objectives.back();
}

// Changes an objective, or creates it when objidx is one past the last: with two objectives, 0 and
// 1 are changed, 2 is appended and 3 is refused. An objective created this way keeps the priority
// and weight that Objective starts with.
int chgobjn(const char *fn, KRVNprob prob, int objidx, int n, const int *colind, int64_t ncolind,
            const double *coef, int64_t ncoef)
{
    return problem_call(prob, fn, Access::Structural, [&](Problem &p) {
        Model &m = p.model;
        if (objidx < 0 || objidx > m.nobjectives())
            fail(kInvalid, "objective index %d out of range [0,%d]", objidx, m.nobjectives());
        // Both tests come before append_objective, so a refused call leaves no empty objective
        // behind.
        check_obj_changes(m, n, colind, ncolind, coef, ncoef);
        if (objidx == m.nobjectives())
            refuse_quadratic_with_several(m);
        Objective &o = objidx == m.nobjectives() ? append_objective(m) : m.objectives[objidx];
        apply_obj_changes(o, n, colind, coef);
    });
}

int getobjn(const char *fn, KRVNprob prob, int objidx, double *obj, int64_t nobj, int first,
            int last)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        check_index("objective", objidx, p.model.nobjectives());
        int n = check_range(first, last, p.model.ncols());
        int64_t cap = output("obj", obj, nobj);
        const std::vector<double> &c = p.model.objectives[objidx].coef;
        fill_range(obj, cap, first, n, [&](int j) { return c[j]; });
    });
}

int addobj(const char *fn, KRVNprob prob, int n, const int *colind, int64_t ncolind,
           const double *coef, int64_t ncoef, int priority, double weight)
{
    return problem_call(prob, fn, Access::Structural, [&](Problem &p) {
        Model &m = p.model;
        check_obj_changes(m, n, colind, ncolind, coef, ncoef);
        // Tested before the append, like the change list; the priority is taken as any int.
        if (!std::isfinite(weight))
            fail(kInvalid, "weight %g is not finite", weight);
        refuse_quadratic_with_several(m);
        Objective &o = append_objective(m);
        o.priority = priority;
        o.weight = weight;
        apply_obj_changes(o, n, colind, coef);
    });
}

}  // namespace

extern "C" {

int KRVNchgobjsense(KRVNprob prob, int sense)
{
    return problem_call(prob, "KRVNchgobjsense", Access::Structural, [&](Problem &p) {
        // The sense belongs to the model, not to one objective; values other than 1 and -1,
        // including 0, are refused.
        if (sense != 1 && sense != -1)
            fail(kInvalid, "sense %d is not 1 or -1", sense);
        p.model.sense = sense;
    });
}

int KRVNchgobj(KRVNprob prob, int n, const int *colind, const double *coef)
{
    return chgobjn("KRVNchgobj", prob, 0, n, colind, sized(colind, n), coef, sized(coef, n));
}

int KRVNchgobj_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind,
                              const double *coef, int64_t ncoef)
{
    return chgobjn("KRVNchgobj_witharraysizes", prob, 0, n, colind, ncolind, coef, ncoef);
}

int KRVNchgobjn(KRVNprob prob, int objidx, int n, const int *colind, const double *coef)
{
    return chgobjn("KRVNchgobjn", prob, objidx, n, colind, sized(colind, n), coef, sized(coef, n));
}

int KRVNchgobjn_witharraysizes(KRVNprob prob, int objidx, int n, const int *colind, int64_t ncolind,
                               const double *coef, int64_t ncoef)
{
    return chgobjn("KRVNchgobjn_witharraysizes", prob, objidx, n, colind, ncolind, coef, ncoef);
}

int KRVNgetobj(KRVNprob prob, double *obj, int first, int last)
{
    // The plain call has no array length, so obj is taken to hold one value per column of the
    // range: 3..5 means three doubles.
    return getobjn("KRVNgetobj", prob, 0, obj, sized(obj, span(first, last)), first, last);
}

int KRVNgetobj_witharraysizes(KRVNprob prob, double *obj, int64_t nobj, int first, int last)
{
    return getobjn("KRVNgetobj_witharraysizes", prob, 0, obj, nobj, first, last);
}

int KRVNgetobjn(KRVNprob prob, int objidx, double *obj, int first, int last)
{
    return getobjn("KRVNgetobjn", prob, objidx, obj, sized(obj, span(first, last)), first, last);
}

int KRVNgetobjn_witharraysizes(KRVNprob prob, int objidx, double *obj, int64_t nobj, int first,
                               int last)
{
    return getobjn("KRVNgetobjn_witharraysizes", prob, objidx, obj, nobj, first, last);
}

// Unlike KRVNchgobjn, which appends at index nobjectives(), this call needs no index and sets
// priority and weight itself.
int KRVNaddobj(KRVNprob prob, int n, const int *colind, const double *coef, int priority,
               double weight)
{
    return addobj("KRVNaddobj", prob, n, colind, sized(colind, n), coef, sized(coef, n), priority,
                  weight);
}

int KRVNaddobj_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind,
                              const double *coef, int64_t ncoef, int priority, double weight)
{
    return addobj("KRVNaddobj_witharraysizes", prob, n, colind, ncolind, coef, ncoef, priority,
                  weight);
}

// append_objective adds one entry to the objectives and one to objnames, so a deletion has to
// remove one from both; the work is left to the model's delete_objective.
int KRVNdelobj(KRVNprob prob, int objidx)
{
    return problem_call(prob, "KRVNdelobj", Access::Structural,
                        [&](Problem &p) { p.model.delete_objective(objidx); });
}

}  // extern "C"
