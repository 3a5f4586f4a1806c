// What the other long operations (IIS, repair, tuner) share with the solve functions: the
// solve flags and the engine settings taken from a problem's controls.
#pragma once

#include "solve/backend.h"

namespace krvn {

struct Problem;

// Flag letters of KRVNoptimize and alike: 'd'/'n' dual, 'p' primal, 'b' barrier, 'l' the
// continuous relaxation, 'x' no presolve. Unknown letters fail with code 1.
struct Flags {
    LpMethod method = LpMethod::Auto;
    bool relax = false;
    bool no_presolve = false;
};
Flags parse_flags(const char *flags);

// Engine settings from p's controls: limits, tolerances, method, output to p's log, p's stop
// request.
SolveOptions options_from(Problem &p, const Flags &f, SolveKind kind, bool mip);

// The solve of KRVNoptimize (kind Auto), KRVNlpoptimize (Relaxation) or KRVNmipoptimize (Mip)
// for a long operation already running on p (the tuner's candidate runs): the results are
// stored with p; failures throw as in those functions.
void optimize_in_operation(Problem &p, const char *flags, SolveKind kind);

// Records why a long operation other than a solve (IIS search, repair, tuner) stopped
// (StopTypeCode; kStopNone when it ran to its end), readable as stopstatus like a solve's.
void record_stop(Problem &p, int reason);

}  // namespace krvn
