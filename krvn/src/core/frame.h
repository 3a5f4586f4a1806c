// The call frame: every C API function of krvn runs its body through one of the frames below.
//
//   int KRVNchgobjsense(KRVNprob prob, int sense) {
//       return krvn::problem_call(prob, "KRVNchgobjsense", krvn::Access::Structural,
//                                 [&](krvn::Problem &p) {
//           if (sense != 1 && sense != -1)
//               krvn::fail(krvn::kInvalid, "sense %d is not 1 or -1", sense);
//           p.model.sense = sense;
//       });
//   }
//
// A frame validates the handle (NULL, destroyed or foreign handles give code 1 and the environment
// last error), applies the busy rule, locks the problem pair and runs the body.  A body reports
// failure by throwing (krvn::fail); the frame turns that into the result code and the last error
// "<fn>: <text>".  Bodies must validate everything before they change anything.
#pragma once

#include "base/error.h"
#include "krvn.h"

#include <string>

namespace krvn {

// What a call does to the problem; decides how the busy rule applies.
//   Query       reads the problem; served to the solving thread during a long operation.
//   Change      non-structural change (names, controls, node-local bounds, cuts, callbacks).
//   Structural  changes the model; refused with code 2 from the solving thread during a solve,
//               invalidates the results of the last solve on success.
//   LongOp      a solve or other long operation: marks the pair busy for the calling thread,
//               clears the stop request, and sends the flush notice when the body returns.
//               The body should run the solver outside the pair lock (Problem::Unlocked).
//   NeverBusy   attribute reads and similar: served from any thread, also during a solve
//               (under the pair lock, which a long operation never holds while it runs).
enum class Access { Query, Change, Structural, LongOp, NeverBusy };

struct Problem;  // problem.h: one record per (KRVNprob, KNLPprob) pair

namespace detail {

// A borrowed reference to the body callable (no allocation, no std::function).
struct BodyRef {
    void *object;
    void (*invoke)(void *object, Problem &p);
    template <class Body>
    explicit BodyRef(Body &body)
        : object(static_cast<void *>(&body)),
          invoke([](void *o, Problem &p) { (*static_cast<Body *>(o))(p); })
    {
    }
};

struct EnvBodyRef {
    void *object;
    void (*invoke)(void *object);
    template <class Body>
    explicit EnvBodyRef(Body &body)
        : object(static_cast<void *>(&body)), invoke([](void *o) { (*static_cast<Body *>(o))(); })
    {
    }
};

int run_problem_call(KRVNprob p, const char *fn, Access a, BodyRef body);
int run_nlp_call(KNLPprob k, const char *fn, Access a, BodyRef body);
int run_env_call(const char *fn, EnvBodyRef body);

}  // namespace detail

// Body: void(Problem &), may throw Error (fail) or std::bad_alloc.
template <class Body>
int problem_call(KRVNprob p, const char *fn, Access a, Body &&body)
{
    return detail::run_problem_call(p, fn, a, detail::BodyRef(body));
}

// The same on the nonlinear companion: both handles share one Problem record.
template <class Body>
int nlp_call(KNLPprob k, const char *fn, Access a, Body &&body)
{
    return detail::run_nlp_call(k, fn, a, detail::BodyRef(body));
}

// Environment-level functions. Body: void(), may throw Error; failures set the environment last
// error "<fn>: <text>".
template <class Body>
int env_call(const char *fn, Body &&body)
{
    return detail::run_env_call(fn, detail::EnvBodyRef(body));
}

// Sets the environment last error (also used for invalid handles). Never fails.
void set_env_error(int code, const std::string &text);

}  // namespace krvn
