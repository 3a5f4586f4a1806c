// A growable array of plain values whose growth moves its block instead of copying it: the
// store's entry arrays, which a model built by a few large batches grows several times by
// tens of megabytes. A std::vector copies its old elements into a new block at each growth,
// faulting in fresh pages for all of them; realloc hands a large block's pages over to the
// new place (the C library remaps them).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace krvn {

template <class T>
class PodArray {
    static_assert(std::is_trivially_copyable_v<T>, "PodArray holds plain values only");

public:
    PodArray() = default;
    PodArray(const PodArray &o) { assign(o.data_, o.data_ + o.size_); }
    PodArray(PodArray &&o) noexcept { swap(o); }
    PodArray &operator=(const PodArray &o)
    {
        if (this != &o) {
            size_ = 0;
            assign(o.data_, o.data_ + o.size_);
        }
        return *this;
    }
    PodArray &operator=(PodArray &&o) noexcept
    {
        PodArray gone(std::move(o));
        swap(gone);
        return *this;
    }
    ~PodArray() { std::free(data_); }

    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    T *data() { return data_; }
    const T *data() const { return data_; }
    T *begin() { return data_; }
    T *end() { return data_ + size_; }
    const T *begin() const { return data_; }
    const T *end() const { return data_ + size_; }
    T &operator[](size_t i) { return data_[i]; }
    const T &operator[](size_t i) const { return data_[i]; }

    void reserve(size_t n)
    {
        if (n <= capacity_)
            return;
        void *p = std::realloc(data_, n * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        data_ = static_cast<T *>(p);
        capacity_ = n;
    }
    void push_back(T v)
    {
        if (size_ == capacity_)
            reserve(capacity_ < 8 ? 8 : 2 * capacity_);
        data_[size_++] = v;
    }
    // Appends [first, last) (a range outside this array).
    void append(const T *first, const T *last)
    {
        const auto n = static_cast<size_t>(last - first);
        if (size_ + n > capacity_)
            reserve(std::max(size_ + n, 2 * capacity_));
        if (n > 0)
            std::memcpy(data_ + size_, first, n * sizeof(T));
        size_ += n;
    }
    // New elements are value-initialised (zero).
    void resize(size_t n)
    {
        if (n > capacity_)
            reserve(std::max(n, 2 * capacity_));
        if (n > size_)
            std::memset(static_cast<void *>(data_ + size_), 0, (n - size_) * sizeof(T));
        size_ = n;
    }
    // New elements are left as they are, for a caller that writes every one of them.
    void resize_for_overwrite(size_t n)
    {
        if (n > capacity_)
            reserve(std::max(n, 2 * capacity_));
        size_ = n;
    }
    void clear() { size_ = 0; }
    void swap(PodArray &o) noexcept
    {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        std::swap(capacity_, o.capacity_);
    }
    // Empties the array and gives its block back.
    void release()
    {
        std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

private:
    void assign(const T *first, const T *last)
    {
        const auto n = static_cast<size_t>(last - first);
        if (n > capacity_) {
            std::free(data_);
            data_ = nullptr;
            capacity_ = 0;
            reserve(n);
        }
        if (n > 0)
            std::memcpy(data_, first, n * sizeof(T));
        size_ = n;
    }

    T *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace krvn
