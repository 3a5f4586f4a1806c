// The SLP state of a problem (see state.h).
#include "slp/state.h"

#include "core/problem.h"

#include <memory>

namespace krvn {
namespace slp {
namespace {

// A changed model has no augmented problem any more, and no SLP solution.
void model_changed(State &st)
{
    st.status_bits &= ~kStateConstructed;
    st.has_solution = false;
}

}  // namespace

State &state_of(Problem &p)
{
    if (!p.slp_state) {
        p.slp_state = std::make_shared<State>();
        p.slp_model_changed = model_changed;
    }
    return *p.slp_state;
}

const State *find_state(const Problem &p)
{
    return p.slp_state.get();
}

}  // namespace slp
}  // namespace krvn
