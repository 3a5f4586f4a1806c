// sort/key_orders.h: the key orders of the key-payload sort (signed column indices and
// variable records in var_order).  Each order gives Key and a three-way compare.
#pragma once

#include <cstdint>

namespace korvex {

/// Column indices: signed 32-bit order.
struct ColumnOrder {
    using Key = std::int32_t;
    static int compare(Key a, Key b) { return (a > b) - (a < b); }
};

/// Where the sort reads a variable record's ordering fields.  The default expects the members
/// `id_high` (16-bit id-high) and `index` (32-bit column index or id-low); a record laid out
/// differently specialises this trait.
template <class V>
struct VarSortFields {
    static std::uint16_t id_high(const V *v) { return v->id_high; }
    static std::uint32_t index(const V *v) { return v->index; }
};

/// var_order: id-high first, then column index / id-low, both unsigned.  The pointer values
/// play no part, so distinct records with equal fields are equal keys.
template <class V>
struct VarOrder {
    using Key = V *;
    static std::uint64_t rank(const V *v)
    {
        return (std::uint64_t{VarSortFields<V>::id_high(v)} << 32) | VarSortFields<V>::index(v);
    }
    static int compare(const V *a, const V *b)
    {
        const std::uint64_t x = rank(a);
        const std::uint64_t y = rank(b);
        return (x > y) - (x < y);
    }
};

}  // namespace korvex
