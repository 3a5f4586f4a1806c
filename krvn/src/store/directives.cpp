// The branching directives of the model store (see model.h).
#include "base/error.h"
#include "store/args.h"
#include "store/model.h"

#include <cstdint>

namespace krvn {

// Entity -1 is set 0 and -3 is set 2. A negative e always gives a set index of at least 0, so one
// upper bound is enough.
void check_directive_entity(const Model &m, int e)
{
    if (e >= 0) {
        check_index("column", e, m.ncols());
        if (m.coltype[e] == 'C')
            fail(kInvalid, "column %d is continuous", e);
    }
    else if (-1 - static_cast<int64_t>(e) >= m.nsets()) {
        fail(kInvalid, "set index %lld (entity %d) out of range [0,%d)",
             -1 - static_cast<long long>(e), e, m.nsets());
    }
}

// Finds or creates the directive. The reference points into the vector, so a later insertion or
// deletion can invalidate it.
Directive &directive_of(Model &m, int entity)
{
    for (Directive &d : m.directives)
        if (d.entity == entity)
            return d;
    Directive d;
    d.entity = entity;
    m.directives.push_back(d);
    return m.directives.back();
}

}  // namespace krvn
