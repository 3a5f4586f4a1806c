// Coefficient maps: the ownership rules (one reference per variable key) and the rule that an
// exact zero coefficient is never stored.
#include "model/maps.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace korvex {

namespace {

inline void take(VarObject *v) { Py_INCREF(reinterpret_cast<PyObject *>(v)); }
inline void drop(VarObject *v) { Py_DECREF(reinterpret_cast<PyObject *>(v)); }

}  // namespace

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}  // namespace

void *allocate_buckets(std::size_t bytes)
{
    if (bytes < kHugePage)
        return ::operator new(bytes);
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void *p = std::aligned_alloc(kHugePage, rounded);
    if (!p)
        throw std::bad_alloc();
    madvise(p, rounded, MADV_HUGEPAGE);  // a hint: failure changes nothing
    return p;
}

void free_buckets(void *p, std::size_t bytes) noexcept
{
    if (bytes < kHugePage)
        ::operator delete(p);
    else
        std::free(p);
}

LinearTermMap *linmap_new() noexcept { return new (std::nothrow) LinearTermMap(); }
LinearTermMap *linmap_new_sized(std::size_t count, float load_factor) noexcept
{
    try {
        return new LinearTermMap(count, load_factor);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
QuadraticTermMap *quadmap_new() noexcept { return new (std::nothrow) QuadraticTermMap(); }
VarIdSet *idset_new() noexcept { return new (std::nothrow) VarIdSet(); }

int linmap_add(LinearTermMap *map, VarObject *v, double c)
{
    if (c == 0.0)
        return 0;
    auto [found, inserted] = map->try_emplace(v, c);  // may throw: nothing taken yet
    if (inserted) {
        take(v);
        return 0;
    }
    const double sum = found->second + c;
    if (sum == 0.0) {
        map->erase(found);
        drop(v);
    } else {
        found.value() = sum;
    }
    return 0;
}

int linmap_set(LinearTermMap *map, VarObject *v, double c) noexcept
{
    auto found = map->find(v);
    if (found != map->end()) {
        if (c == 0.0) {
            map->erase(found);
            drop(v);
        } else {
            found.value() = c;
        }
        return 0;
    }
    if (c == 0.0)
        return 0;
    try {
        map->emplace(v, c);
    } catch (...) {
        return -1;
    }
    take(v);
    return 0;
}

int linmap_erase(LinearTermMap *map, VarObject *v) noexcept
{
    if (map->erase(v))
        drop(v);
    return 0;
}

int linmap_copy(LinearTermMap **out, const LinearTermMap *src)
{
    auto *copy = new LinearTermMap(*src);  // may throw: nothing taken yet
    for (auto &item : *copy)
        take(item.first);
    *out = copy;
    return 0;
}

void linmap_free(LinearTermMap **slot) noexcept
{
    LinearTermMap *map = *slot;
    *slot = nullptr;
    if (map->sharers > 0) {
        --map->sharers;
        return;
    }
    for (auto &item : *map)
        drop(item.first);
    delete map;
}

int linmap_unshare(LinearTermMap **slot) noexcept
{
    LinearTermMap *map = *slot;
    if (!map || map->sharers == 0)
        return 0;
    LinearTermMap *copy = nullptr;
    try {
        linmap_copy(&copy, map);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    --map->sharers;
    *slot = copy;
    return 0;
}

int quadmap_add(QuadraticTermMap *qmap, VarObject *first, VarObject *second, double c) noexcept
{
    if (c == 0.0)
        return 0;
    auto outer = qmap->find(first);
    if (outer == qmap->end()) {
        LinearTermMap *inner = linmap_new();
        if (!inner)
            return -1;
        try {
            outer = qmap->emplace(first, inner).first;
        } catch (...) {
            delete inner;
            return -1;
        }
        take(first);
        return linmap_set(inner, second, c);
    }
    LinearTermMap *inner = outer->second;
    auto found = inner->find(second);
    if (found == inner->end())
        return linmap_set(inner, second, c);
    const double sum = found->second + c;
    if (sum != 0.0) {
        found.value() = sum;
        return 0;
    }
    inner->erase(found);
    drop(second);
    if (inner->empty()) {
        qmap->erase(outer);
        delete inner;
        drop(first);
    }
    return 0;
}

int quadmap_put_inner(QuadraticTermMap *qmap, VarObject *first, LinearTermMap *inner)
{
    try {
        qmap->emplace(first, inner);
    } catch (...) {
        linmap_free(&inner);
        throw;
    }
    take(first);
    return 0;
}

int64_t quadmap_count_terms(const QuadraticTermMap *qmap) noexcept
{
    int64_t count = 0;
    for (const auto &item : *qmap)
        count += static_cast<int64_t>(item.second->size());
    return count;
}

void quadmap_free(QuadraticTermMap **slot) noexcept
{
    QuadraticTermMap *qmap = *slot;
    *slot = nullptr;
    for (auto &item : *qmap) {
        LinearTermMap *inner = item.second;
        linmap_free(&inner);
        drop(item.first);
    }
    delete qmap;
}

int idset_insert(VarIdSet *set, const VarObject *v)
{
    set->insert({var_id(v), true});
    return 0;
}

void idset_free(VarIdSet **slot) noexcept
{
    delete *slot;
    *slot = nullptr;
}

}  // namespace korvex
