// Python's object arenas kept for reuse between the steps of a model build.
//
// Each step of a build from arrays of variables makes a new generation of small objects (the
// expressions, maps and constraints of an operator or comparison over whole arrays) and
// addConstraint frees the previous one (the bodies of the rows it added). The interpreter
// gives an arena back to the system as soon as its last object goes, and the next step then
// faults the same amount of memory in again, page by page. Here an emptied arena is kept
// instead (up to a bound) and handed back to the interpreter at its next request; the kept
// arenas go back to the system before a solve starts, so that they never stand beside the
// solver's own memory.
#include "module/arena_cache.h"

#include "krvn.h"

#include <cstddef>

namespace korvex {

namespace {

// At most this many arenas are kept (1 MiB each in the interpreters served).
constexpr std::size_t kMaxKept = 256;

PyObjectArenaAllocator previous = {};
void *kept[kMaxKept];
std::size_t kept_size[kMaxKept];
std::size_t kept_count = 0;

void *arena_alloc(void *, std::size_t size)
{
    // The newest kept arena of that size: the one most likely still in the caches.
    for (std::size_t i = kept_count; i-- > 0;) {
        if (kept_size[i] != size)
            continue;
        void *p = kept[i];
        --kept_count;
        kept[i] = kept[kept_count];
        kept_size[i] = kept_size[kept_count];
        return p;
    }
    return previous.alloc(previous.ctx, size);
}

void arena_free(void *, void *p, std::size_t size)
{
    if (kept_count < kMaxKept) {
        kept[kept_count] = p;
        kept_size[kept_count] = size;
        ++kept_count;
        return;
    }
    previous.free(previous.ctx, p, size);
}

}  // namespace

void install_arena_cache()
{
    if (previous.alloc)
        return;
    PyObject_GetArenaAllocator(&previous);
    PyObjectArenaAllocator mine = {nullptr, arena_alloc, arena_free};
    PyObject_SetArenaAllocator(&mine);
}

void release_kept_arenas() noexcept
{
    while (kept_count > 0) {
        --kept_count;
        previous.free(previous.ctx, kept[kept_count], kept_size[kept_count]);
    }
}

bool starts_a_solve(const void *function) noexcept
{
    return function == reinterpret_cast<const void *>(&KRVNoptimize) ||
           function == reinterpret_cast<const void *>(&KRVNlpoptimize) ||
           function == reinterpret_cast<const void *>(&KRVNmipoptimize) ||
           function == reinterpret_cast<const void *>(&KRVNnlpoptimize);
}

}  // namespace korvex
