// Argument checks of the `_witharraysizes` functions: every array comes with its element count,
// and the count the call implies must fit in it. The plain (sizeless) forms pass the implied count
// as the size (see sized()).
#pragma once

#include "base/error.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace krvn {

// Size the plain form reports for an array it received: the implied count, or 0 when absent.
template <class T>
inline int64_t sized(const T *p, int64_t implied)
{
    return p ? (implied > 0 ? implied : 0) : 0;
}

// Size the plain form reports for an array whose length the problem implies: unbounded, or 0
// when absent (the call checks the array against the counts it needs).
template <class T>
inline int64_t unsized(const T *p)
{
    return p ? INT64_MAX : 0;
}

// Number of entities in first..last (negative for a reversed range), without overflow.
inline int64_t span(int first, int last)
{
    return static_cast<int64_t>(last) - first + 1;
}

// An input array that must hold `required` elements. Returns the pointer (may be NULL only when
// required == 0).
template <class T>
const T *input(const char *name, const T *p, int64_t size, int64_t required)
{
    if (size < 0)
        fail(kInvalid, "size of '%s' is negative (%lld)", name, (long long)size);
    if (!p) {
        if (size > 0)
            fail(kInvalid, "'%s' is NULL but its size is %lld", name, (long long)size);
        if (required > 0)
            fail(kInvalid, "'%s' is required but NULL", name);
        return nullptr;
    }
    if (size < required)
        fail(kInvalid, "size of '%s' (%lld) is smaller than required (%lld)", name, (long long)size,
             (long long)required);
    return p;
}

// An optional input array: NULL means "not given"; when given it must hold `required` elements.
template <class T>
const T *optional_input(const char *name, const T *p, int64_t size, int64_t required)
{
    if (size < 0)
        fail(kInvalid, "size of '%s' is negative (%lld)", name, (long long)size);
    if (!p) {
        if (size > 0)
            fail(kInvalid, "'%s' is NULL but its size is %lld", name, (long long)size);
        return nullptr;
    }
    if (size < required)
        fail(kInvalid, "size of '%s' (%lld) is smaller than required (%lld)", name, (long long)size,
             (long long)required);
    return p;
}

// An output array of capacity `size` (NULL with size 0: not wanted). Returns the capacity.
template <class T>
int64_t output(const char *name, T *p, int64_t size)
{
    if (size < 0)
        fail(kInvalid, "size of '%s' is negative (%lld)", name, (long long)size);
    if (!p && size > 0)
        fail(kInvalid, "'%s' is NULL but its size is %lld", name, (long long)size);
    return p ? size : 0;
}

// An output array that, when given, must take all `required` elements (fixed-shape results such
// as one value per entity of a range).
template <class T>
T *full_output(const char *name, T *p, int64_t size, int64_t required)
{
    int64_t cap = output(name, p, size);
    if (p && cap < required)
        fail(kInvalid, "size of '%s' (%lld) is smaller than required (%lld)", name, (long long)cap,
             (long long)required);
    return p;
}

// Checks n >= 0 for a count argument.
inline void check_count(const char *name, int64_t n)
{
    if (n < 0)
        fail(kInvalid, "negative %s (%lld)", name, (long long)n);
}

// Checks that the type letter t is one of `letters` ("LUB": "bound type 'X' (code 88) is not one
// of L, U, B" otherwise).
inline void check_letter(const char *what, char t, const char *letters)
{
    for (const char *c = letters; *c; ++c)
        if (*c == t)
            return;
    std::string list;
    for (const char *c = letters; *c; ++c) {
        if (c != letters)
            list += ", ";
        list += *c;
    }
    fail(kInvalid, "%s '%c' (code %d) is not one of %s", what, t >= 32 && t < 127 ? t : '?', t,
         list.c_str());
}

// Validates a start array of `n` items over `total` entries: item k spans start[k] up to the next
// start, the last one up to `total`. Offsets must be non-decreasing within [0, total].
template <class S>
void check_starts(const char *name, const S *start, int64_t n, int64_t total)
{
    for (int64_t k = 0; k < n; ++k) {
        int64_t s = static_cast<int64_t>(start[k]);
        int64_t e = k + 1 < n ? static_cast<int64_t>(start[k + 1]) : total;
        if (s < 0 || s > total || e < s || e > total)
            fail(kInvalid, "'%s' offsets are not non-decreasing within [0,%lld] at item %lld", name,
                 (long long)total, (long long)k);
    }
}

// Writes value(first + k) to out[k] for the n entities of a range, at most `cap` of them.
template <class T, class F>
void fill_range(T *out, int64_t cap, int first, int n, F value)
{
    int64_t m = out ? std::min<int64_t>(cap, n) : 0;
    for (int64_t k = 0; k < m; ++k)
        out[k] = value(first + static_cast<int>(k));
}

}  // namespace krvn
