// sort/sort_vars.h: entry points of the key-payload sort for variable keys (var_order).
// They are templates over the variable record so that the sort needs no Python header: the
// code that defines the record includes this file and calls them with its own pointers
// (V = the variable record, Obj = the object type of a list's item array).  The record's
// ordering fields are read through VarSortFields (key_orders.h).
#pragma once

#include "sort/key_orders.h"
#include "sort/key_payload_sort.h"

#include <cstdint>

namespace korvex {

/// Stable sort of `vars` in var_order; `coefs` moves with its variable.
template <class V>
void sort_vars_with_doubles(V **vars, double *coefs, std::uint64_t count)
{
    using Sort = detail::KeyPayloadSort<VarOrder<V>, 1, double>;
    Sort::sort(typename Sort::Ptr{{vars}, coefs}, count);
}

/// Stable sort of the pairs (vars1[i], vars2[i]) in var_order, first then second; `coefs`
/// moves with its pair.
template <class V>
void sort_var_pairs_with_doubles(V **vars1, V **vars2, double *coefs, std::uint64_t count)
{
    using Sort = detail::KeyPayloadSort<VarOrder<V>, 2, double>;
    Sort::sort(typename Sort::Ptr{{vars1, vars2}, coefs}, count);
}

/// Stable sort of `vars` in var_order; the object pointers of `objs` move with their variable
/// (reference counts untouched).
template <class V, class Obj>
void sort_vars_with_objects(V **vars, Obj **objs, std::uint64_t count)
{
    using Sort = detail::KeyPayloadSort<VarOrder<V>, 1, Obj *>;
    Sort::sort(typename Sort::Ptr{{vars}, objs}, count);
}

/// Stable sort of the pairs (vars1[i], vars2[i]) in var_order; `objs` moves with its pair.
template <class V, class Obj>
void sort_var_pairs_with_objects(V **vars1, V **vars2, Obj **objs, std::uint64_t count)
{
    using Sort = detail::KeyPayloadSort<VarOrder<V>, 2, Obj *>;
    Sort::sort(typename Sort::Ptr{{vars1, vars2}, objs}, count);
}

}  // namespace korvex
