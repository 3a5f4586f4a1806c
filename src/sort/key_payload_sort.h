// sort/key_payload_sort.h: the stable key-payload merge sort, written once as a template.
// It orders one or two parallel key arrays and carries one payload array along; the entry
// points in sort.h and sort_vars.h instantiate it.  Design notes: sort/DESIGN.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korvex::detail {

/// One position in every array of a sort: NumKeys key arrays and one payload array.
/// Arithmetic moves all pointers together; differences and comparisons use the payload pointer,
/// so they are meaningful only between positions in the same set of arrays.
template <class Key, int NumKeys, class Payload>
struct ElemPtr {
    Key *key[NumKeys];
    Payload *pay;

    ElemPtr &operator+=(std::ptrdiff_t d)
    {
        for (auto &k : key) {
            k += d;
        }
        pay += d;
        return *this;
    }
    ElemPtr &operator-=(std::ptrdiff_t d) { return *this += -d; }
    ElemPtr &operator++() { return *this += 1; }
    ElemPtr &operator--() { return *this += -1; }
    ElemPtr operator+(std::ptrdiff_t d) const
    {
        ElemPtr r = *this;
        return r += d;
    }
    ElemPtr operator-(std::ptrdiff_t d) const
    {
        ElemPtr r = *this;
        return r += -d;
    }
    std::ptrdiff_t operator-(const ElemPtr &o) const { return pay - o.pay; }
    bool operator<(const ElemPtr &o) const { return pay < o.pay; }
    bool operator<=(const ElemPtr &o) const { return pay <= o.pay; }
    bool operator>(const ElemPtr &o) const { return pay > o.pay; }
    bool operator>=(const ElemPtr &o) const { return pay >= o.pay; }
};

/// One element held by value: its keys and its payload item.
template <class Key, int NumKeys, class Payload>
struct ElemValue {
    Key key[NumKeys];
    Payload pay;
};

/// Stack storage for N elements of every array of a sort.
template <class Key, int NumKeys, class Payload, std::size_t N>
struct ElemBuffer {
    Key keys[NumKeys][N];
    Payload pay[N];

    ElemPtr<Key, NumKeys, Payload> begin()
    {
        ElemPtr<Key, NumKeys, Payload> p;
        for (int k = 0; k < NumKeys; ++k) {
            p.key[k] = keys[k];
        }
        p.pay = pay;
        return p;
    }
};

/// The sort over NumKeys key arrays (compared lexicographically with Order::compare, which
/// returns -1, 0 or 1) and one payload array of trivially copyable items.
///
/// Stability rests on one rule used by every step: two elements change their relative order
/// only when the earlier one is strictly greater.  No step allocates; the scratch is the
/// caller's 512-element buffer (and a 32-element one inside the presort).
template <class Order, int NumKeys, class Payload>
struct KeyPayloadSort {
    using Key = typename Order::Key;
    using Ptr = ElemPtr<Key, NumKeys, Payload>;
    using Value = ElemValue<Key, NumKeys, Payload>;

    static constexpr std::size_t kBufferSize = 512;
    static constexpr std::size_t kPresortSize = 32;
    static constexpr std::size_t kSmallLimit = 96;

    template <std::size_t N>
    using Buffer = ElemBuffer<Key, NumKeys, Payload, N>;

    /// Sorts n elements at a with a scratch buffer of its own on the stack.
    static void sort(Ptr a, std::size_t n)
    {
        Buffer<kBufferSize> buf;
        sort_with_buffer(a, buf.begin(), n);
    }

    // ---- element access -----------------------------------------------------------------

    static Value load(Ptr p)
    {
        Value v;
        for (int k = 0; k < NumKeys; ++k) {
            v.key[k] = *p.key[k];
        }
        v.pay = *p.pay;
        return v;
    }
    static void store(Ptr p, const Value &v)
    {
        for (int k = 0; k < NumKeys; ++k) {
            *p.key[k] = v.key[k];
        }
        *p.pay = v.pay;
    }
    static void put(Ptr dst, Ptr src) { store(dst, load(src)); }

    static void copy_n(Ptr dst, Ptr src, std::size_t n)
    {
        for (int k = 0; k < NumKeys; ++k) {
            std::memcpy(dst.key[k], src.key[k], n * sizeof(Key));
        }
        std::memcpy(dst.pay, src.pay, n * sizeof(Payload));
    }
    static void move_n(Ptr dst, Ptr src, std::size_t n)
    {
        for (int k = 0; k < NumKeys; ++k) {
            std::memmove(dst.key[k], src.key[k], n * sizeof(Key));
        }
        std::memmove(dst.pay, src.pay, n * sizeof(Payload));
    }
    static void swap(Ptr a, Ptr b)
    {
        const Value t = load(a);
        put(a, b);
        store(b, t);
    }

    static const Key &key_of(Ptr p, int k) { return *p.key[k]; }
    static const Key &key_of(const Value &v, int k) { return v.key[k]; }

    /// -1, 0 or 1 as x orders before, equal to or after y (keys compared lexicographically).
    template <class A, class B>
    static int compare(const A &x, const B &y)
    {
        int c = Order::compare(key_of(x, 0), key_of(y, 0));
        for (int k = 1; k < NumKeys; ++k) {
            if (c != 0) {
                break;
            }
            c = Order::compare(key_of(x, k), key_of(y, k));
        }
        return c;
    }
    /// The only test the algorithm needs: x strictly after y.
    template <class A, class B>
    static bool gt(const A &x, const B &y)
    {
        return compare(x, y) > 0;
    }

    // ---- small sorts and both-ends merges ------------------------------------------------

    /// Exchanges a and b (a at the lower position) when a is strictly greater; no branch.
    static void compare_exchange(Ptr a, Ptr b)
    {
        const bool x = gt(a, b);
        const Value va = load(a);
        const Value vb = load(b);
        store(a, x ? vb : va);
        store(b, x ? va : vb);
    }

    /// Writes the smaller head (the left one on a tie) and advances.
    static void head_step(Ptr &out, Ptr &l, Ptr &r)
    {
        const bool x = gt(l, r);
        put(out, x ? r : l);
        l += !x;
        r += x;
        ++out;
    }

    /// Writes the greater tail (the right one on a tie) and steps back.
    static void tail_step(Ptr &out, Ptr &l, Ptr &r)
    {
        const bool y = gt(l, r);
        put(out, y ? l : r);
        l -= y;
        r -= !y;
        --out;
    }

    static void sort_four(Ptr a)
    {
        compare_exchange(a, a + 1);
        compare_exchange(a + 2, a + 3);
        if (gt(a + 1, a + 2)) {
            swap(a + 1, a + 2);
            compare_exchange(a, a + 1);
            compare_exchange(a + 2, a + 3);
            compare_exchange(a + 1, a + 2);
        }
    }

    static void sort_tiny(Ptr a, std::size_t n)
    {
        switch (n) {
        case 2: compare_exchange(a, a + 1); break;
        case 3:
            compare_exchange(a, a + 1);
            compare_exchange(a + 1, a + 2);
            compare_exchange(a, a + 1);
            break;
        case 4: sort_four(a); break;
        default: break;
        }
    }

    /// Elements 0 .. offset-1 are sorted (offset >= 2); inserts offset .. n-1 one by one.
    static void insert_remaining(Ptr a, std::size_t offset, std::size_t n)
    {
        for (std::size_t i = offset; i < n; ++i) {
            Ptr end = a + i;
            Ptr pta = end - 1;
            if (!gt(pta, end)) {
                continue;
            }
            const Value e = load(end);
            if (gt(a + 1, e)) {
                // e belongs at position 0 or 1: shift the prefix from position 1 up.
                move_n(a + 2, a + 1, i - 1);
                end = a;
                store(a + 1, e);
            }
            else {
                // a[1] <= e stops the walk at position 0 or above, so no bounds test is needed.
                // Only every second element is compared; the last exchange settles the other.
                do {
                    put(end, pta);
                    --end;
                    --pta;
                    put(end, pta);
                    --end;
                    --pta;
                } while (gt(pta, e));
                put(end, end + 1);
                store(end + 1, e);
            }
            compare_exchange(end, end + 1);
        }
    }

    /// Merges runs src[0 .. left-1] and src[left .. left+right-1] into dst, filling it from both
    /// ends.  Needs left >= 1 and right in {left - 1, left, left + 1}.
    static void merge_from_both_ends(Ptr dst, Ptr src, std::size_t left, std::size_t right)
    {
        Ptr ptl = src;
        Ptr ptr = src + left;
        Ptr tpl = ptr - 1;
        Ptr tpr = tpl + right;
        Ptr ptd = dst;
        Ptr tpd = dst + (left + right - 1);
        if (left < right) {
            head_step(ptd, ptl, ptr);
        }
        head_step(ptd, ptl, ptr);
        while (--left) {
            head_step(ptd, ptl, ptr);
            tail_step(tpd, tpl, tpr);
        }
        put(tpd, gt(tpl, tpr) ? tpl : tpr);
    }

    /// Eight elements whose four pairs are each in order become one run.
    static void merge_pair_sorted_eight(Ptr a, Ptr buf)
    {
        merge_from_both_ends(buf, a, 2, 2);
        merge_from_both_ends(buf + 4, a + 4, 2, 2);
        merge_from_both_ends(a, buf, 4, 4);
    }

    static void sort_eight(Ptr a, Ptr buf)
    {
        compare_exchange(a, a + 1);
        compare_exchange(a + 2, a + 3);
        compare_exchange(a + 4, a + 5);
        compare_exchange(a + 6, a + 7);
        if (!gt(a + 1, a + 2) && !gt(a + 3, a + 4) && !gt(a + 5, a + 6)) {
            return;
        }
        merge_pair_sorted_eight(a, buf);
    }

    static void sort_sixteen(Ptr a, Ptr buf)
    {
        sort_four(a);
        sort_four(a + 4);
        sort_four(a + 8);
        sort_four(a + 12);
        if (!gt(a + 3, a + 4) && !gt(a + 7, a + 8) && !gt(a + 11, a + 12)) {
            return;
        }
        merge_from_both_ends(buf, a, 4, 4);
        merge_from_both_ends(buf + 8, a + 8, 4, 4);
        merge_from_both_ends(a, buf, 8, 8);
    }

    /// Sorts up to 96 elements; uses n elements of buf.
    static void sort_small(Ptr a, Ptr buf, std::size_t n)
    {
        if (n < 5) {
            sort_tiny(a, n);
            return;
        }
        if (n < 8) {
            sort_four(a);
            insert_remaining(a, 4, n);
            return;
        }
        if (n < 12) {
            sort_eight(a, buf);
            insert_remaining(a, 8, n);
            return;
        }
        if (n >= 16 && n < 24) {
            sort_sixteen(a, buf);
            insert_remaining(a, 16, n);
            return;
        }
        const std::size_t half1 = n / 2;
        const std::size_t quad1 = half1 / 2;
        const std::size_t quad2 = half1 - quad1;
        const std::size_t half2 = n - half1;
        const std::size_t quad3 = half2 / 2;
        const std::size_t quad4 = half2 - quad3;
        sort_small(a, buf, quad1);
        sort_small(a + quad1, buf, quad2);
        sort_small(a + half1, buf, quad3);
        sort_small(a + (half1 + quad3), buf, quad4);
        if (!gt(a + (quad1 - 1), a + quad1) && !gt(a + (half1 - 1), a + half1) &&
            !gt(a + (half1 + quad3 - 1), a + (half1 + quad3))) {
            return;
        }
        merge_from_both_ends(buf, a, quad1, quad2);
        merge_from_both_ends(buf + half1, a + half1, quad3, quad4);
        merge_from_both_ends(a, buf, half1, half2);
    }

    /// Reverses the elements first .. last (inclusive).
    static void reverse_run(Ptr first, Ptr last)
    {
        while (first < last) {
            swap(first, last);
            ++first;
            --last;
        }
    }

    // ---- buffered and rotation merges ----------------------------------------------------

    /// Merges runs src[0 .. left-1] and src[left .. left+right-1] into the separate dst.
    static void merge_into(Ptr dst, Ptr src, std::size_t left, std::size_t right)
    {
        Ptr ptl = src;
        Ptr ptr = src + left;
        Ptr tpl = ptr - 1;
        Ptr tpr = tpl + right;

        if (left + 1 >= right && right + 1 >= left && left >= 32) {
            // The runs interleave at both ends: the both-ends merge needs no length tests.
            if (gt(ptl + 15, ptr) && !gt(ptl, ptr + 15) && gt(tpl, tpr - 15) &&
                !gt(tpl - 15, tpr)) {
                merge_from_both_ends(dst, src, left, right);
                return;
            }
        }
        Ptr ptd = dst;
        Ptr tpd = dst + (left + right - 1);

        while (tpl - ptl > 8 && tpr - ptr > 8) {
            // Bulk moves of eight when one comparison shows a run's next eight all go first.
            bool done = false;
            while (!gt(ptl + 7, ptr)) {
                copy_n(ptd, ptl, 8);
                ptd += 8;
                ptl += 8;
                if (!(tpl - ptl > 8)) {
                    done = true;
                    break;
                }
            }
            if (done) {
                break;
            }
            while (gt(ptl, ptr + 7)) {
                copy_n(ptd, ptr, 8);
                ptd += 8;
                ptr += 8;
                if (!(tpr - ptr > 8)) {
                    done = true;
                    break;
                }
            }
            if (done) {
                break;
            }
            while (!gt(tpl, tpr - 7)) {
                tpd -= 7;
                tpr -= 7;
                copy_n(tpd, tpr, 8);
                --tpd;
                --tpr;
                if (!(tpr - ptr > 8)) {
                    done = true;
                    break;
                }
            }
            if (done) {
                break;
            }
            while (gt(tpl - 7, tpr)) {
                tpd -= 7;
                tpl -= 7;
                copy_n(tpd, tpl, 8);
                --tpd;
                --tpl;
                if (!(tpl - ptl > 8)) {
                    done = true;
                    break;
                }
            }
            if (done) {
                break;
            }
            for (int i = 0; i < 8; ++i) {
                head_step(ptd, ptl, ptr);
                tail_step(tpd, tpl, tpr);
            }
        }

        // The run with the smaller tail runs out first; the other's rest is already in order.
        if (!gt(tpl, tpr)) {
            while (ptl <= tpl) {
                head_step(ptd, ptl, ptr);
            }
            copy_n(ptd, ptr, static_cast<std::size_t>(tpr - ptr + 1));
        }
        else {
            while (ptr <= tpr) {
                head_step(ptd, ptl, ptr);
            }
            copy_n(ptd, ptl, static_cast<std::size_t>(tpl - ptl + 1));
        }
    }

    /// Four adjacent sorted runs of q elements become one run; buf holds at least 4q.
    static void merge_four_blocks(Ptr a, Ptr buf, std::size_t q)
    {
        const Ptr p1 = a + q;
        const Ptr p2 = p1 + q;
        const Ptr p3 = p2 + q;
        const bool first_in_order = !gt(p1 - 1, p1);
        const bool second_in_order = !gt(p3 - 1, p3);
        if (first_in_order && second_in_order) {
            if (!gt(p2 - 1, p2)) {
                return;
            }
            copy_n(buf, a, 4 * q);
        }
        else {
            if (first_in_order) {
                copy_n(buf, a, 2 * q);
            }
            else {
                merge_into(buf, a, q, q);
            }
            if (second_in_order) {
                copy_n(buf + 2 * q, p2, 2 * q);
            }
            else {
                merge_into(buf + 2 * q, p2, q, q);
            }
        }
        merge_into(a, buf, 2 * q, 2 * q);
    }

    /// Merges runs a[0 .. b-1] and a[b .. m-1] in place, the left run going through buf
    /// (b elements of it).
    static void merge_forward_partial(Ptr a, Ptr buf, std::size_t m, std::size_t b)
    {
        if (m == b) {
            return;
        }
        Ptr ptr = a + b;
        const Ptr tpr = a + (m - 1);
        if (!gt(ptr - 1, ptr)) {
            return;
        }
        copy_n(buf, a, b);
        Ptr ptl = buf;
        const Ptr tpl = buf + (b - 1);
        Ptr out = a;

        while (ptl < tpl - 1 && ptr < tpr - 1) {
            if (gt(ptl, ptr + 1)) {
                put(out, ptr);
                put(out + 1, ptr + 1);
                out += 2;
                ptr += 2;
            }
            else if (!gt(ptl + 1, ptr)) {
                put(out, ptl);
                put(out + 1, ptl + 1);
                out += 2;
                ptl += 2;
            }
            else {
                // The two heads are the next two elements: write both, then one head step.
                const bool x = !gt(ptl, ptr);
                put(out + x, ptr);
                put(out + !x, ptl);
                ++ptr;
                ++ptl;
                out += 2;
                head_step(out, ptl, ptr);
            }
        }
        while (ptl <= tpl && ptr <= tpr) {
            head_step(out, ptl, ptr);
        }
        if (ptl <= tpl) {
            copy_n(out, ptl, static_cast<std::size_t>(tpl - ptl + 1));
        }
    }

    /// The two-element step of the backward merge: writes the next two greatest elements.
    static void tail_pair_step(Ptr &out, Ptr &tpl, Ptr &tpr)
    {
        if (!gt(tpl, tpr - 1)) {
            put(out, tpr);
            put(out - 1, tpr - 1);
            out -= 2;
            tpr -= 2;
        }
        else if (gt(tpl - 1, tpr)) {
            put(out, tpl);
            put(out - 1, tpl - 1);
            out -= 2;
            tpl -= 2;
        }
        else {
            const bool x = !gt(tpl, tpr);
            --out;
            put(out + x, tpr);
            put(out + !x, tpl);
            --tpr;
            --tpl;
            --out;
            tail_step(out, tpl, tpr);
        }
    }

    /// Merges runs a[0 .. b-1] and a[b .. m-1] in place, the right run going through buf;
    /// the right run (m - b elements) must fit the capacity.
    static void merge_backward_partial(Ptr a, Ptr buf, std::size_t capacity, std::size_t m,
                                       std::size_t b)
    {
        if (m == b) {
            return;
        }
        Ptr tpl = a + (b - 1);
        if (!gt(tpl, tpl + 1)) {
            return;
        }
        const std::size_t right = m - b;
        if (m <= capacity && right >= 64) {
            merge_into(buf, a, b, right);
            copy_n(a, buf, m);
            return;
        }
        copy_n(buf, a + b, right);
        Ptr out = a + (m - 1);
        Ptr tpr = buf + (right - 1);

        while (tpl > a + 16 && tpr > buf + 16) {
            bool done = false;
            while (!gt(tpl, tpr - 15)) {
                out -= 15;
                tpr -= 15;
                copy_n(out, tpr, 16);
                --out;
                --tpr;
                if (!(tpr > buf + 16)) {
                    done = true;
                    break;
                }
            }
            if (done) {
                break;
            }
            while (gt(tpl - 15, tpr)) {
                out -= 15;
                tpl -= 15;
                move_n(out, tpl, 16);
                --out;
                --tpl;
                if (!(tpl > a + 16)) {
                    done = true;
                    break;
                }
            }
            if (done) {
                break;
            }
            for (int i = 0; i < 8; ++i) {
                tail_pair_step(out, tpl, tpr);
            }
        }
        while (tpr > buf + 1 && tpl > a + 1) {
            tail_pair_step(out, tpl, tpr);
        }
        while (tpr >= buf && tpl >= a) {
            tail_step(out, tpl, tpr);
        }
        if (tpr >= buf) {
            const std::size_t rest = static_cast<std::size_t>(tpr - buf + 1);
            copy_n(out - (rest - 1), buf, rest);
        }
    }

    /// Bottom-up merging of the runs of b elements in a[0 .. m-1], doubling b while it fits
    /// the capacity.
    static void merge_tail(Ptr a, Ptr buf, std::size_t capacity, std::size_t m, std::size_t b)
    {
        while (b < m && b <= capacity) {
            for (std::size_t s = 0; s + b < m; s += 2 * b) {
                if (s + 2 * b < m) {
                    merge_backward_partial(a + s, buf, capacity, 2 * b, b);
                    continue;
                }
                merge_backward_partial(a + s, buf, capacity, m - s, b);
                break;
            }
            b *= 2;
        }
    }

    /// Turns A = a[0 .. b-1], B = a[b .. m-1] into B followed by A.
    static void rotate_ranges(Ptr a, Ptr buf, std::size_t m, std::size_t b)
    {
        const std::size_t r = m - b;
        if (b == 0 || r == 0) {
            return;
        }
        if (b == r) {
            for (std::size_t i = 0; i < b; ++i) {
                swap(a + i, a + (b + i));
            }
            return;
        }
        if (b < r) {
            if (b <= kBufferSize) {
                copy_n(buf, a, b);
                move_n(a, a + b, r);
                copy_n(a + r, buf, b);
                return;
            }
            const std::size_t bridge = r - b;
            if (bridge >= 4 && bridge <= kBufferSize) {
                // The part of B that A does not cover waits in the buffer while A and the rest
                // of B trade places from the top down.
                copy_n(buf, a + b, bridge);
                for (std::size_t j = 1; j <= b; ++j) {
                    put(a + (r - j), a + (m - j));
                    put(a + (m - j), a + (b - j));
                }
                copy_n(a, buf, bridge);
                return;
            }
        }
        else {
            if (r <= kBufferSize) {
                copy_n(buf, a + b, r);
                move_n(a + r, a, b);
                copy_n(a, buf, r);
                return;
            }
            const std::size_t bridge = b - r;
            if (bridge >= 4 && bridge <= kBufferSize) {
                copy_n(buf, a + r, bridge);
                for (std::size_t j = 0; j < r; ++j) {
                    put(a + (r + j), a + j);
                    put(a + j, a + (b + j));
                }
                copy_n(a + (m - bridge), buf, bridge);
                return;
            }
        }
        // In place, without scratch: three reversals.
        reverse_run(a, a + (b - 1));
        reverse_run(a + b, a + (m - 1));
        reverse_run(a, a + (m - 1));
    }

    /// Number of leading elements of the sorted run a[0 .. t-1] strictly less than pivot
    /// (t >= 1).  The loop count depends only on t.
    static std::size_t find_first_not_less(Ptr a, std::size_t t, Ptr pivot)
    {
        Ptr end = a + t;
        while (t > 1) {
            const std::size_t h = t / 2;
            if (!gt(pivot, end - h)) {
                end -= h;
            }
            t -= h;
        }
        if (!gt(pivot, end - 1)) {
            --end;
        }
        return static_cast<std::size_t>(end - a);
    }

    /// Merges the adjacent runs a[0 .. lb-1] and a[lb .. lb+rr-1] (lb >= 2, rr >= 1), using at most
    /// kBufferSize elements of buf: the left run is halved, the right run split where the second
    /// half would go, and the two middle ranges rotated so that two smaller merges remain.
    static void merge_by_rotation(Ptr a, Ptr buf, std::size_t lb, std::size_t rr)
    {
        if (!gt(a + (lb - 1), a + lb)) {
            return;
        }
        const std::size_t rb = lb / 2;
        lb -= rb;
        // Layout: L1 (lb), L2 (rb), R (rr).  R1 = the elements of R strictly less than L2's
        // first; the equal ones stay behind it.
        const std::size_t k = find_first_not_less(a + (lb + rb), rr, a + lb);
        const std::size_t r2 = rr - k;

        if (k > 0) {
            if (lb + k <= kBufferSize) {
                copy_n(buf, a, lb);
                copy_n(buf + lb, a + (lb + rb), k);
                move_n(a + (lb + k), a + lb, rb);
                merge_into(a, buf, lb, k);
            }
            else {
                rotate_ranges(a + lb, buf, rb + k, rb);  // now L1 R1 L2 R2
                const bool unbalanced = 2 * k < lb || 2 * lb < k;
                if (unbalanced && k <= kBufferSize) {
                    merge_backward_partial(a, buf, kBufferSize, lb + k, lb);
                }
                else if (unbalanced && lb <= kBufferSize) {
                    merge_forward_partial(a, buf, lb + k, lb);
                }
                else {
                    merge_by_rotation(a, buf, lb, k);
                }
            }
        }
        if (r2 > 0) {
            const Ptr p = a + (lb + k);
            const bool unbalanced = 2 * r2 < rb || 2 * rb < r2;
            if ((unbalanced && r2 <= kBufferSize) || r2 + rb <= kBufferSize) {
                merge_backward_partial(p, buf, kBufferSize, rb + r2, rb);
            }
            else if (unbalanced && rb <= kBufferSize) {
                merge_forward_partial(p, buf, rb + r2, rb);
            }
            else {
                merge_by_rotation(p, buf, rb, r2);
            }
        }
    }

    // ---- presort and driver -------------------------------------------------------------

    /// Exchanges each pair of the group at p whose flag is set.
    static void swap_flagged_pairs(Ptr p, const bool flag[4])
    {
        for (int k = 0; k < 4; ++k) {
            if (flag[k]) {
                swap(p + 2 * k, p + (2 * k + 1));
            }
        }
    }

    /// Run detection in groups of eight and presort into sorted blocks of 32.  Returns true
    /// when the whole input was one strictly descending run (now reversed, hence sorted).
    static bool presort_runs(Ptr a, std::size_t n)
    {
        Buffer<kPresortSize> scratch_storage;
        const Ptr scratch = scratch_storage.begin();

        const std::size_t groups = n / 8;
        bool descending = false;  // a strictly descending run from `run_start` is open
        Ptr run_start = a;
        Ptr p = a;
        for (std::size_t g = 0; g < groups; ++g, p += 8) {
            bool flag[4];
            int flags = 0;
            for (int k = 0; k < 4; ++k) {
                flag[k] = gt(p + 2 * k, p + (2 * k + 1));
                flags += flag[k];
            }
            const auto links_descend = [&] {
                return gt(p + 1, p + 2) && gt(p + 3, p + 4) && gt(p + 5, p + 6);
            };
            const auto links_ascend = [&] {
                return !gt(p + 1, p + 2) && !gt(p + 3, p + 4) && !gt(p + 5, p + 6);
            };
            if (descending) {
                if (flags == 4 && gt(p - 1, p) && links_descend()) {
                    continue;
                }
                reverse_run(run_start, p - 1);
                descending = false;
                if (flags == 0 && links_ascend()) {
                    continue;
                }
                if (flags == 4 && links_descend()) {
                    descending = true;
                    run_start = p;
                    continue;
                }
                swap_flagged_pairs(p, flag);
                if (!links_ascend()) {
                    merge_pair_sorted_eight(p, scratch);
                }
                continue;
            }
            if (flags == 0) {
                if (!links_ascend()) {
                    merge_pair_sorted_eight(p, scratch);
                }
            }
            else if (flags == 4 && links_descend()) {
                descending = true;
                run_start = p;
            }
            else {
                swap_flagged_pairs(p, flag);
                merge_pair_sorted_eight(p, scratch);
            }
        }

        const std::size_t rest = n % 8;
        bool rest_sorted = false;
        if (descending) {
            bool extends = rest == 0 || gt(p - 1, p);
            for (std::size_t i = 1; extends && i < rest; ++i) {
                extends = gt(p + (i - 1), p + i);
            }
            if (extends) {
                reverse_run(run_start, a + (n - 1));
                if (run_start.pay == a.pay) {
                    return true;
                }
                rest_sorted = true;
            }
            else {
                reverse_run(run_start, p - 1);
            }
        }
        if (!rest_sorted) {
            sort_small(p, scratch, rest);
        }

        // Sorted groups of eight become sorted blocks of 32.
        Ptr blk = a;
        for (std::size_t c = n / 32; c > 0; --c, blk += 32) {
            if (!gt(blk + 7, blk + 8) && !gt(blk + 15, blk + 16) && !gt(blk + 23, blk + 24)) {
                continue;
            }
            merge_from_both_ends(scratch, blk, 8, 8);
            merge_from_both_ends(scratch + 16, blk + 16, 8, 8);
            merge_from_both_ends(blk, scratch, 16, 16);
        }
        if (n % 32 > 8) {
            merge_tail(blk, scratch, kPresortSize, n % 32, 8);
        }
        return false;
    }

    /// Sorts n elements at a; buf holds kBufferSize elements of every array.
    static void sort_with_buffer(Ptr a, Ptr buf, std::size_t n)
    {
        if (n <= kSmallLimit) {
            sort_small(a, buf, n);
            return;
        }
        if (presort_runs(a, n)) {
            return;
        }
        // Runs of 32 become runs of 128, then runs of 128 become runs of 512.
        std::size_t block = 128;
        for (; block <= n && block <= kBufferSize; block *= 4) {
            std::size_t start = 0;
            for (; start + block <= n; start += block) {
                merge_four_blocks(a + start, buf, block / 4);
            }
            merge_tail(a + start, buf, kBufferSize, n - start, block / 4);
        }
        merge_tail(a, buf, kBufferSize, n, block / 4);
        block /= 2;
        // Here the runs have `block` elements (the whole array up to 1024 elements).
        if (n <= 2 * block && n - block <= kBufferSize) {
            merge_backward_partial(a, buf, kBufferSize, n, block);
            return;
        }
        for (; block < n; block *= 2) {
            for (std::size_t start = 0; start + block < n; start += 2 * block) {
                if (start + 2 * block < n) {
                    merge_by_rotation(a + start, buf, block, block);
                    continue;
                }
                merge_by_rotation(a + start, buf, block, n - start - block);
                break;
            }
        }
    }
};

}  // namespace korvex::detail
