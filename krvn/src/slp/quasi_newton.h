// Quasi-Newton approximation of a curvature over a subset of the columns: a dense damped BFGS
// matrix for a few hundred columns (Powell damping keeps it positive definite), beyond a
// non-negative diagonal of the columns' own secants, so that its cost stays linear in the
// columns. Until the first update it is 0.
#pragma once

#include <cstddef>
#include <vector>

namespace krvn {
namespace slp {

class QuasiNewton {
public:
    static constexpr size_t kMaxDense = 300;  // columns of a dense matrix; beyond, diagonal
    QuasiNewton() = default;
    explicit QuasiNewton(std::vector<int> cols);

    const std::vector<int> &cols() const { return cols_; }
    bool dense() const { return dense_; }
    bool started() const { return started_; }
    // Entry (a, c) of the matrix over cols() (positions a, c in cols()).
    double at(std::size_t a, std::size_t c) const
    {
        if (!started_)
            return 0.0;
        if (dense_)
            return b_[a * cols_.size() + c];
        return a == c ? b_[a] : 0.0;
    }

    // BFGS update with the step s and the change y of the gradient it approximates (both over
    // cols()). Steps without curvature information are skipped.
    void update(const std::vector<double> &s, const std::vector<double> &y);
    void reset();

private:
    std::vector<int> cols_;
    std::vector<double> b_;  // dense: row-major cols_.size()^2; else the diagonal
    bool dense_ = true;
    bool started_ = false;
};

}  // namespace slp
}  // namespace krvn
