// Coefficient maps of expressions and the id sets and per-id maps of unlinked variables.
//
// A LinearTermMap maps a variable object to its coefficient and holds one strong reference per
// key; an exact 0.0 is never stored (NaN is). A QuadraticTermMap maps the first variable of a
// term to an owned inner LinearTermMap (second variable -> coefficient) and holds one strong
// reference per outer key. Callers pass the two variables of a quadratic term in var_order.
//
// Result conventions: 0 for success, -1 for an allocation failure that the caller reports in
// its own words (no Python error is set). The functions documented as "may throw" let
// std::bad_alloc propagate to the entry frame of the calling Python method.
#pragma once

#include <Python.h>

#include "model/var.h"

#include <tsl/robin_map.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <utility>

namespace korvex {

/// Mixing hash for pointer and 64-bit integer keys (object addresses are aligned, so the raw
/// value would leave the low bits of every hash equal).
struct MixHash {
    std::size_t operator()(std::uint64_t x) const noexcept
    {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        return static_cast<std::size_t>(x);
    }
    std::size_t operator()(const void *p) const noexcept
    {
        return (*this)(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)));
    }
};

/// Throws std::bad_alloc on failure.
void *allocate_buckets(std::size_t bytes);
void free_buckets(void *p, std::size_t bytes) noexcept;

/// Allocator of the bucket arrays: arrays of 2 MiB and more are aligned to 2 MiB and marked
/// for transparent huge pages, so that lookups in large expressions, which land at random
/// places of the table, do not also miss the address translation cache.
template <class T>
struct BucketAllocator {
    using value_type = T;
    BucketAllocator() = default;
    template <class U>
    BucketAllocator(const BucketAllocator<U> &) noexcept
    {
    }
    T *allocate(std::size_t n) { return static_cast<T *>(allocate_buckets(n * sizeof(T))); }
    void deallocate(T *p, std::size_t n) noexcept { free_buckets(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const BucketAllocator<U> &) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const BucketAllocator<U> &) const noexcept
    {
        return false;
    }
};
template <class K, class V>
using VarMap = tsl::robin_map<K, V, MixHash, std::equal_to<K>, BucketAllocator<std::pair<K, V>>>;

struct LinearTermMap : VarMap<VarObject *, double> {
    // Room for a few terms from the start: most maps belong to small expressions. The tables
    // run fuller than the library's default of one half: with the mixing hash, robin-hood
    // probes stay short at 0.8, and a small expression then grows through fewer rehashes
    // (four buckets hold three terms, eight hold six) into tables of half the size.
    LinearTermMap() : VarMap<VarObject *, double>(kInitialBuckets) { max_load_factor(kLoadFactor); }
    /// A copy is nobody else's: it starts unshared.
    LinearTermMap(const LinearTermMap &other) : VarMap<VarObject *, double>(other) {}
    LinearTermMap &operator=(const LinearTermMap &) = delete;
    /// Room for `count` terms at the given maximum load factor, without a rehash on the way.
    LinearTermMap(std::size_t count, float load_factor)
        : VarMap<VarObject *, double>(
              static_cast<std::size_t>(static_cast<float>(count) / load_factor) + 1)
    {
        max_load_factor(load_factor);
    }
    // Map objects come from the small-block lists of maps.cpp (made and freed by the million).
    static void *operator new(std::size_t bytes);
    static void *operator new(std::size_t bytes, const std::nothrow_t &) noexcept;
    static void operator delete(void *p, std::size_t bytes) noexcept;

    static constexpr std::size_t kInitialBuckets = 4;
    static constexpr float kLoadFactor = 0.8f;
    /// Holders beyond the first (linmap_share): a shared map is read-only, and whoever wants
    /// to change it takes a private copy first (linmap_unshare).
    std::uint32_t sharers = 0;
};
struct QuadraticTermMap : VarMap<VarObject *, LinearTermMap *> {};
// A set of ids: a map whose values are unused (nanobind ships robin_map's header only).
struct VarIdSet : tsl::robin_map<std::uint64_t, bool, MixHash> {};

/// Grows a map ahead of `count` entries. Unlike reserve, it does nothing when the table
/// already has room (reserve rebuilds the table on every call). May throw.
template <class Map>
void ensure_capacity(Map *map, std::size_t count)
{
    const float room = static_cast<float>(map->bucket_count()) * map->max_load_factor();
    if (static_cast<float>(count) > room)
        map->reserve(count);
}

/// New empty map, or null when memory is exhausted (never throws).
LinearTermMap *linmap_new() noexcept;
/// New empty map with room for `count` terms at the given load factor, or null.
LinearTermMap *linmap_new_sized(std::size_t count, float load_factor) noexcept;
QuadraticTermMap *quadmap_new() noexcept;
VarIdSet *idset_new() noexcept;

/// Adds c to v's coefficient; a zero sum erases the entry. May throw.
int linmap_add(LinearTermMap *map, VarObject *v, double c);
/// Sets v's coefficient to c (0.0 erases). -1 when the table cannot grow (map unchanged).
int linmap_set(LinearTermMap *map, VarObject *v, double c) noexcept;
/// Removes a key that is present and drops the map's reference to it.
int linmap_erase(LinearTermMap *map, VarObject *v) noexcept;
/// New map with the same entries and a new reference to every key. May throw.
int linmap_copy(LinearTermMap **out, const LinearTermMap *src);
/// The same, with room for `extra` more terms: a copy that is about to grow (an expression
/// plus a term) gets its larger table at once instead of a copy and a rehash. May throw.
int linmap_copy_with_room(LinearTermMap **out, const LinearTermMap *src, std::size_t extra);
/// Drops every key's reference, frees the map and nulls the slot (which must hold a map).
/// A shared map only loses one holder.
void linmap_free(LinearTermMap **slot) noexcept;
/// One more holder of `map` (not null), which it must not change: the body of a constraint
/// compared from an expression reads the expression's terms instead of a copy of them.
inline LinearTermMap *linmap_share(LinearTermMap *map) noexcept
{
    ++map->sharers;
    return map;
}
/// Before a change of the map in the slot (may be null): a shared map is replaced by a private
/// copy. 0, or -1 when memory is exhausted (slot unchanged).
int linmap_unshare(LinearTermMap **slot) noexcept;
/// Every coefficient of a private map times x; a product that underflows to 0 leaves the map
/// (the maps never hold a zero).
void linmap_scale(LinearTermMap *map, double x) noexcept;
/// The map in the slot made ready for a change: created when absent, a private copy when
/// shared. Null when memory is exhausted (the slot then holds what it held, or a new empty map).
inline LinearTermMap *linmap_own(LinearTermMap **slot) noexcept
{
    if ((!*slot && !(*slot = linmap_new())) || linmap_unshare(slot) < 0)
        return nullptr;
    return *slot;
}

/// Adds c to the coefficient of (first, second). -1 on allocation failure.
int quadmap_add(QuadraticTermMap *qmap, VarObject *first, VarObject *second, double c) noexcept;
/// Stores a prepared inner map under a first variable that is not yet a key (ownership of
/// `inner` passes to qmap, also when this throws). May throw.
int quadmap_put_inner(QuadraticTermMap *qmap, VarObject *first, LinearTermMap *inner);
/// Number of quadratic terms (sum of inner map sizes).
int64_t quadmap_count_terms(const QuadraticTermMap *qmap) noexcept;
/// Frees every inner map, drops every outer key's reference, frees the map, nulls the slot.
void quadmap_free(QuadraticTermMap **slot) noexcept;

/// Inserts v's 64-bit id. May throw.
int idset_insert(VarIdSet *set, const VarObject *v);
void idset_free(VarIdSet **slot) noexcept;

}  // namespace korvex
