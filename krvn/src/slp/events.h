// The events of the SLP solve, raised on both routes: first the KRVNaddcb registrations of the
// optimizer handle (any number, priority order), then the single KNLPsetcb registration of the
// companion. Every function runs on the solving thread with the pair lock released; after a stop
// request no callback is called any more.
#pragma once

#include "core/callbacks.h"
#include "core/problem.h"
#include "slp/nl_problem.h"

#include <vector>

namespace krvn {
namespace slp {

// Kinds of the optimizer handle (KRVNaddcb<word>).
enum SlpEventKind {
    kEvCascadeEnd = 25,
    kEvCascadeStart = 26,
    kEvCascadeVar = 27,
    kEvCascadeVarFail = 28,
    kEvConstruct = 29,
    kEvIntsol = 30,
    kEvIterEnd = 31,
    kEvIterStart = 32,
    kEvIterVar = 33,
    kEvDrcol = 34,
    kEvCoefEvalError = 38,
    kEvPreUpdateLinearization = 39,
};

// Kinds of the companion (KNLPsetcb<word>): the same events under their own numbers, and those
// the companion alone has.
enum CompanionEventKind {
    kNlCascadeEnd = 64,
    kNlCascadeStart = 65,
    kNlCascadeVar = 66,
    kNlCascadeVarFail = 67,
    kNlCoefEvalError = 68,
    kNlConstruct = 69,
    kNlDestroy = 70,  // raised by KNLPdestroyprob / KRVNdestroyprob (api/lifecycle.cpp)
    kNlDrcol = 71,
    kNlIterEnd = 72,
    kNlIterStart = 73,
    kNlIterVar = 74,
    kNlPreUpdateLinearization = 78,
    kNlSlpEnd = 79,
    kNlSlpNode = 80,
    kNlSlpStart = 81,
    kNlMessage = kCbCompanionMessage,
    kNlIntsol = 83,
    kNlOptNode = 84,
    kNlPreNode = 85,
};

// Whether any registration of the event exists (either route).
bool has_event(Problem &p, int kind, int companion);

// int f(handle, data): the answers, first non-zero one counts (0 when none or no callback).
int fire_plain(Problem &p, int kind, int companion);
// Iteration start/end: a non-zero answer records a user stop request; returns it (0: go on).
int fire_stop(Problem &p, int kind, int companion);
// int f(handle, data, int col) (cascadevar, cascadevarfail, itervar): first non-zero answer.
int fire_column(Problem &p, int kind, int companion, int col);
// nlpcoefevalerror: f(handle, data, row, col); answers ignored.
void fire_eval_error(Problem &p, int row, int col);
// slppreupdatelinearization: int f(handle, data, int *when). *when on entry, written back;
// returns non-zero to stop.
int fire_preupdate(Problem &p, int *when);
// slpdrcol: f(handle, data, col, detcol, detval, *newvalue, lb, ub); first non-zero answer
// (with its value) counts.
int fire_drcol(Problem &p, int col, int detcol, double detval, double *newvalue, double lb,
               double ub);
// The cascading events of a step, fired to p's registrations (both routes).
struct CascadeFiring : CascadeEvents {
    Problem *p = nullptr;
    bool start() override;
    bool column(int col, bool failed) override;
    void end() override;
    int small_coefficient(int col, int detcol, double detval, double *value, double lb,
                          double ub) override;
};

// Companion node events: int f(k, data, int *infeasible); true when the node is declared
// infeasible.
bool fire_node(Problem &p, int companion);

}  // namespace slp
}  // namespace krvn
