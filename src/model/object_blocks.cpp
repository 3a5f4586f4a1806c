// Blocks of the modelling objects, by size class, from large regions of their own.
//
// A model built from arrays of variables makes an expression, its map and a constraint per
// element and operator, and frees most of them soon after (the intermediates of an operator
// chain, the bodies once their rows are added). Through Python's allocator those blocks are
// spread over its arenas, which go back to the system as they empty and are faulted in page
// by page when the next operator needs them again. Here a freed block stays on the list of
// its size class until the next request of that class, and new blocks are cut one after the
// other from regions that ask the kernel for huge pages, so that a build touches its memory
// a huge page at a time. Once no block is in use any more, the regions beyond the first go
// back to the system and the first one keeps no pages.
#include "model/object_blocks.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace korvex {

namespace {

constexpr std::size_t kGranule = 16;
constexpr std::size_t kClasses = kObjectBlockMax / kGranule + 1;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kRegionBytes = std::size_t{32} << 20;
// The regions are given back only when more than this much has been cut from them (a
// program making and dropping one expression at a time keeps its region).
constexpr std::size_t kReleaseAbove = std::size_t{8} << 20;

struct Node {
    Node *next;
};

struct Blocks {
    Node *heads[kClasses] = {};
    char *next = nullptr;  // the rest of the newest region
    char *end = nullptr;
    char *regions[64] = {};  // the first kRegionBytes of each, aligned to a huge page
    std::size_t region_count = 0;
    std::size_t cut = 0;   // bytes cut from the regions
    std::size_t live = 0;  // blocks handed out and not given back

    void *cut_block(std::size_t bytes) noexcept
    {
        if (static_cast<std::size_t>(end - next) < bytes && !new_region())
            return nullptr;
        void *p = next;
        next += bytes;
        cut += bytes;
        return p;
    }

    bool new_region() noexcept
    {
        if (region_count == sizeof(regions) / sizeof(regions[0]))
            return false;
        char *region = regions[region_count] ? regions[region_count] : map_region();
        if (!region)
            return false;
        regions[region_count++] = region;
        next = region;
        end = region + kRegionBytes;
        return true;
    }

    static char *map_region() noexcept
    {
        // One huge page more than the region, to place the region on a huge-page boundary.
        const std::size_t span = kRegionBytes + kHugePage;
        void *p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        const auto start = reinterpret_cast<std::uintptr_t>(p);
        const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
        if (aligned > start)
            munmap(p, aligned - start);
        const std::uintptr_t tail = aligned + kRegionBytes;
        if (start + span > tail)
            munmap(reinterpret_cast<void *>(tail), start + span - tail);
        auto *region = reinterpret_cast<char *>(aligned);
        madvise(region, kRegionBytes, MADV_NORMAL);  // huge pages were slower to fault in here
        return region;
    }

    /// Every block is free: the regions go back (the first one keeps its addresses).
    void release() noexcept
    {
        for (std::size_t i = 1; i < region_count; ++i) {
            munmap(regions[i], kRegionBytes);
            regions[i] = nullptr;
        }
        madvise(regions[0], kRegionBytes, MADV_DONTNEED);
        region_count = 1;
        next = regions[0];
        end = regions[0] + kRegionBytes;
        cut = 0;
        std::memset(heads, 0, sizeof(heads));
    }
};

// Never destroyed: blocks still in use at exit go with the process.
Blocks &blocks = *new Blocks();

inline std::size_t size_class(std::size_t bytes)
{
    return (bytes + kGranule - 1) / kGranule;
}

}  // namespace

void *object_block_get(std::size_t bytes) noexcept
{
#ifdef __SANITIZE_ADDRESS__
    return ::operator new(bytes, std::nothrow);  // every block checked by the sanitizer
#endif
    const std::size_t c = size_class(bytes);
    void *p;
    if (Node *node = blocks.heads[c]) {
        blocks.heads[c] = node->next;
        p = node;
    }
    else if (!(p = blocks.cut_block(c * kGranule))) {
        return nullptr;
    }
    ++blocks.live;
    return p;
}

void object_block_put(void *p, std::size_t bytes) noexcept
{
#ifdef __SANITIZE_ADDRESS__
    ::operator delete(p);
    return;
#endif
    const std::size_t c = size_class(bytes);
    auto *node = static_cast<Node *>(p);
    node->next = blocks.heads[c];
    blocks.heads[c] = node;
    if (--blocks.live == 0 && blocks.cut > kReleaseAbove)
        blocks.release();
}

PyObject *object_block_alloc(PyTypeObject *type, Py_ssize_t)
{
    const auto bytes = static_cast<std::size_t>(type->tp_basicsize);
    void *p = object_block_get(bytes);
    if (!p)
        return PyErr_NoMemory();
    std::memset(p, 0, bytes);
    return PyObject_Init(static_cast<PyObject *>(p), type);
}

void object_block_free(void *p)
{
    object_block_put(p, static_cast<std::size_t>(Py_TYPE(static_cast<PyObject *>(p))->tp_basicsize));
}

}  // namespace korvex
