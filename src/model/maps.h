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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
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

/// Coefficients of an expression's variables. Most expressions have a handful of terms: up
/// to kInline of them live in the map object itself and up to kFlatMax in one small array
/// beside it, scanned linearly in the order they came in (no hashing, no bucket array); a map
/// that grows past kFlatMax moves its terms into a hash table, which takes the place of the
/// inline terms in the object, and keeps it. Iteration yields const (variable, coefficient)
/// pairs; value() of an iterator is the coefficient to change.
class LinearTermMap {
public:
    using key_type = VarObject *;
    using value_type = std::pair<VarObject *, double>;
    using Table = VarMap<VarObject *, double>;

    static constexpr std::uint32_t kInline = 6;
    static constexpr std::uint32_t kFlatMax = 8;
    /// Maximum load factor of the tables of grown maps: with the mixing hash, robin-hood
    /// probes stay short at 0.8.
    static constexpr float kLoadFactor = 0.8f;

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = const LinearTermMap::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = value_type &;
        using pointer = value_type *;

        iterator() noexcept : flat_(true), entry_(nullptr) {}
        reference operator*() const noexcept { return flat_ ? *entry_ : *bucket_; }
        pointer operator->() const noexcept { return &**this; }
        /// The coefficient, to be changed in place (never to 0.0).
        double &value() const noexcept { return flat_ ? entry_->second : bucket_.value(); }
        iterator &operator++() noexcept
        {
            if (flat_)
                ++entry_;
            else
                ++bucket_;
            return *this;
        }
        iterator operator++(int) noexcept
        {
            iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const iterator &a, const iterator &b) noexcept
        {
            return a.flat_ ? a.entry_ == b.entry_ : a.bucket_ == b.bucket_;
        }
        friend bool operator!=(const iterator &a, const iterator &b) noexcept { return !(a == b); }

    private:
        friend class LinearTermMap;
        explicit iterator(LinearTermMap::value_type *entry) noexcept : flat_(true), entry_(entry) {}
        explicit iterator(Table::iterator bucket) noexcept : flat_(false), bucket_(bucket) {}
        bool flat_;
        union {
            LinearTermMap::value_type *entry_;
            Table::iterator bucket_;
        };
    };
    using const_iterator = iterator;

    LinearTermMap() noexcept {}
    /// A copy is nobody else's: it starts unshared. May throw.
    LinearTermMap(const LinearTermMap &other) : LinearTermMap(other, 0) {}
    /// A copy with room for `extra` more terms without growing again. May throw.
    LinearTermMap(const LinearTermMap &other, std::size_t extra);
    /// Room for `count` terms (a table at the given maximum load factor when more than
    /// kFlatMax). May throw.
    LinearTermMap(std::size_t count, float load_factor);
    LinearTermMap &operator=(const LinearTermMap &) = delete;
    ~LinearTermMap();

    // Map objects come from the small-block lists of maps.cpp (made and freed by the million).
    static void *operator new(std::size_t bytes);
    static void *operator new(std::size_t bytes, const std::nothrow_t &) noexcept;
    static void operator delete(void *p, std::size_t bytes) noexcept;

    std::size_t size() const noexcept { return is_table() ? table()->size() : size_; }
    bool empty() const noexcept { return size() == 0; }
    iterator begin() const noexcept
    {
        return is_table() ? iterator(table()->begin()) : iterator(entries());
    }
    iterator end() const noexcept
    {
        return is_table() ? iterator(table()->end()) : iterator(entries() + size_);
    }
    iterator find(VarObject *v) const noexcept
    {
        if (is_table())
            return iterator(table()->find(v));
        value_type *first = entries();
        for (value_type *p = first, *last = first + size_; p != last; ++p)
            if (p->first == v)
                return iterator(p);
        return iterator(first + size_);
    }
    /// Inserts (v, c) unless v is a key; the iterator is at v's entry. May throw (the map is
    /// then unchanged).
    std::pair<iterator, bool> try_emplace(VarObject *v, double c)
    {
        if (is_table()) {
            auto [it, inserted] = table()->try_emplace(v, c);
            return {iterator(it), inserted};
        }
        iterator found = find(v);
        if (found.entry_ != entries() + size_)
            return {found, false};
        if (size_ == capacity() && !grow())
            return {iterator(table()->try_emplace(v, c).first), true};
        value_type *slot = entries() + size_++;
        *slot = value_type(v, c);
        return {iterator(slot), true};
    }
    /// Removes the entry and returns the iterator at the one after it (terms later in a flat
    /// map move up by one). The key's reference is the caller's to drop.
    iterator erase(iterator it) noexcept
    {
        if (is_table())
            return iterator(table()->erase(it.bucket_));
        value_type *p = it.entry_;
        std::move(p + 1, entries() + size_, p);
        --size_;
        return it;
    }
    /// 1 when v was a key (its reference is the caller's to drop), else 0.
    std::size_t erase(VarObject *v) noexcept
    {
        iterator found = find(v);
        if (found == end())
            return 0;
        erase(found);
        return 1;
    }
    /// Grows ahead of `count` terms: a table, sized for them, once they cannot stay flat; a
    /// flat map grows as terms come (sums of maps that share variables stay small). Unlike a
    /// table's reserve, it does nothing when the table already has room. May throw.
    void ensure_room(std::size_t count);

    /// The table of a grown map, null while its terms are flat: for loops over large maps that
    /// go to the table directly.
    Table *hash_table() const noexcept { return is_table() ? &table_ : nullptr; }

    /// Holders beyond the first (linmap_share): a shared map is read-only, and whoever wants
    /// to change it takes a private copy first (linmap_unshare).
    std::uint32_t sharers = 0;

private:
    static constexpr std::uint32_t kTableMark = 0xFFFFFFFFu;
    bool is_table() const noexcept { return size_ == kTableMark; }
    Table *table() const noexcept { return &table_; }
    value_type *entries() const noexcept
    {
        return ptr_ ? static_cast<value_type *>(ptr_) : inline_;
    }
    std::uint32_t capacity() const noexcept { return ptr_ ? kFlatMax : kInline; }
    /// Moves inline terms to a flat array (true), or flat terms into a table (false).
    bool grow();
    /// Moves the flat terms into a new table with room for `count`.
    void make_table(std::size_t count, float load_factor);
    /// Makes `table` (moved) the map's storage; the flat terms must be in it already.
    void adopt_table(Table &&table) noexcept;

    std::uint32_t size_ = 0;  // terms of a flat map; kTableMark once the terms are in a table
    void *ptr_ = nullptr;     // null (terms inline), or an array of kFlatMax terms
    // The inline terms, or the table in their place once there are more than kFlatMax.
    union {
        mutable value_type inline_[kInline];
        mutable Table table_;
    };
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
inline void ensure_capacity(LinearTermMap *map, std::size_t count)
{
    map->ensure_room(count);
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
