// A per-row (or per-column) array whose entries almost always keep one default value: a row's
// range, flags and indicator. It holds no storage while every entry has the default and
// becomes a plain array at the first other value, so the store of a model without ranges,
// flags or indicators spends nothing on them.
#pragma once

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace krvn {

template <class T>
class DefaultVector {
public:
    explicit DefaultVector(T fill) : fill_(fill) {}

    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    // True once some entry was given a value other than the default.
    bool stored() const { return !data_.empty(); }
    T operator[](size_t i) const { return data_.empty() ? fill_ : data_[i]; }
    void set(size_t i, T v)
    {
        if (data_.empty()) {
            if (is_fill(v))
                return;
            data_.assign(n_, fill_);
        }
        data_[i] = v;
    }
    // Appends n entries of value v.
    void append(size_t n, T v)
    {
        if (data_.empty() && is_fill(v)) {
            n_ += n;
            return;
        }
        if (data_.empty())
            data_.assign(n_, fill_);
        data_.insert(data_.end(), n, v);
        n_ += n;
    }
    void push_back(T v) { append(1, v); }
    void resize(size_t n)
    {
        if (!data_.empty())
            data_.resize(n, fill_);
        n_ = n;
    }
    // Every entry back to the default (the storage goes).
    void reset() { std::vector<T>().swap(data_); }
    // Every entry as a plain array.
    std::vector<T> to_vector() const { return data_.empty() ? std::vector<T>(n_, fill_) : data_; }
    // Keeps the entries whose keep(k) holds, in order (a deletion).
    template <class Keep>
    void keep_if(Keep keep)
    {
        size_t w = 0;
        for (size_t k = 0; k < n_; ++k)
            if (keep(k)) {
                if (!data_.empty())
                    data_[w] = data_[k];
                ++w;
            }
        if (!data_.empty())
            data_.resize(w);
        n_ = w;
    }

private:
    // The default itself (a -0.0 given for a default of 0.0 is kept as given).
    bool is_fill(T v) const
    {
        if constexpr (std::is_floating_point_v<T>)
            return v == fill_ && std::signbit(v) == std::signbit(fill_);
        else
            return v == fill_;
    }

    T fill_;
    size_t n_ = 0;
    std::vector<T> data_;  // empty, or one entry per item
};

}  // namespace krvn
