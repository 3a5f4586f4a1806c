/*
 * Moves row vectors between sparse pairs and a dense array. Indices need to pass check_indices
 * before scatter, which writes without bounds tests, whereas gather tests the indices it gets
 * back.
 */
#include "api/solve/sparse_vectors.h"

#include <Python.h>

#include "api/frame/method_frame.h"
#include "module/errors.h"

namespace korvex::sparse {

void check_indices(const std::vector<int32_t> &ind, int64_t rows)
{
    const char *text = nullptr;
    if (static_cast<int64_t>(ind.size()) > rows)
        text = "Argument 'ind' has more entries than the problem has rows";
    // An earlier message is kept, so too many entries take precedence over a bad index.
    for (int32_t i : ind) {
        if (!text && (i < 0 || i >= rows))
            text = "Argument 'ind' holds an index that is not a row of the problem";
    }
    if (text) {
        PyErr_SetString(InterfaceError, text);
        throw_pending();
    }
}

std::vector<double> scatter(const std::vector<double> &val, const std::vector<int32_t> &ind,
                            int64_t rows)
{
    std::vector<double> dense(static_cast<size_t>(rows), 0.0);
    // val needs at least as many entries as ind. For a repeated index the last value wins: ind 2,
    // 2 with val 5, 7 leaves 7.
    for (size_t i = 0; i < ind.size(); ++i)
        dense[static_cast<size_t>(ind[i])] = val[i];
    return dense;
}

void gather(const std::vector<double> &dense, std::vector<int32_t> &ind, int32_t nz,
            std::vector<double> &val)
{
    const size_t n = frame::filled_size(nz, ind.size());
    std::vector<double> out(n);
    for (size_t i = 0; i < n; ++i) {
        const int32_t k = ind[i];
        if (k < 0 || static_cast<size_t>(k) >= dense.size()) {
            PyErr_SetString(InterfaceError, "The library reported a row outside the vector");
            throw_pending();
        }
        out[i] = dense[static_cast<size_t>(k)];
    }
    // Both vectors change only after every index has passed, so a throw leaves them untouched.
    ind.resize(n);
    val.swap(out);
}

std::vector<int32_t> signed_bytes(const std::vector<char> &marks)
{
    std::vector<int32_t> out;
    out.reserve(marks.size());
    // Plain char may be unsigned; the cast keeps byte 0xFF as -1 instead of 255.
    for (char c : marks)
        out.push_back(static_cast<signed char>(c));
    return out;
}

}  // namespace korvex::sparse
