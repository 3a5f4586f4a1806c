/*
 * Answers simplex questions about one fixed basis. open() factorises the basis through an
 * LpSession and records the basis position and limits of each variable, which the other methods
 * only read. values() and direction() build dense right-hand sides from column() and solve them
 * with solve(), which works in row activities, while ftran() and btran() pass straight to the
 * session. ratio_test() combines the two to find the step and the leaving candidates, and pivot()
 * turns one candidate into new statuses without changing this object, so going on from there takes
 * a new open().
 */
#include "solve/tableau.h"

#include "krvn.h"
#include "solve/backend_model.h"

#include <algorithm>
#include <cmath>

namespace krvn {

namespace {

// ratio_test() and pivot() share this threshold, so a basic variable listed as leaving is one that
// pivot() accepts.
constexpr double kPivotTol = 1e-9;

}  // namespace

std::unique_ptr<Tableau> Tableau::open(const SolveInput &in, const std::vector<int> &colstat,
                                       const std::vector<int> &rowstat, std::string &error)
{
    std::unique_ptr<LpSession> s = LpSession::open(in, colstat, rowstat, error);
    if (!s)
        return nullptr;
    std::unique_ptr<Tableau> t(new Tableau());
    t->session_ = std::move(s);
    // Only the address is kept: the input must outlive the tableau and stay unchanged, as column()
    // reads its matrix later.
    t->in_ = &in;
    t->m_ = in.nrows;
    t->n_ = in.ncols;
    t->colstat_ = colstat;
    t->rowstat_ = rowstat;
    t->order_ = t->session_->basic_variables();
    // Inverse of order_; what stays -1 is nonbasic, which values() and pivot() rely on.
    t->pos_.assign(size_t(t->m_ + t->n_), -1);
    for (int k = 0; k < t->m_; ++k)
        t->pos_[size_t(t->order_[k])] = k;
    t->lo_.resize(size_t(t->m_ + t->n_));
    t->up_.resize(size_t(t->m_ + t->n_));
    for (int i = 0; i < t->m_; ++i)
        row_limits(in, i, t->lo_[i], t->up_[i]);
    for (int j = 0; j < t->n_; ++j) {
        // Limits are stored rows first, then columns, and cut to the library's infinity so that
        // later tests compare with that one value.
        t->lo_[t->m_ + j] = std::max(in.lb[j], -KRVN_INFINITY);
        t->up_[t->m_ + j] = std::min(in.ub[j], KRVN_INFINITY);
    }
    return t;
}

bool Tableau::ftran(std::vector<double> &vec) const
{
    return session_->ftran(vec);
}
bool Tableau::btran(std::vector<double> &vec) const
{
    return session_->btran(vec);
}

std::vector<double> Tableau::column(int k) const
{
    std::vector<double> a(size_t(m_), 0.0);
    if (k < m_) {
        a[k] = -1.0;
        return a;
    }
    const int j = k - m_;
    // Repeated entries of one row are summed.
    for (int64_t e = in_->colstart[j]; e < in_->colstart[j + 1]; ++e)
        a[in_->rowind[e]] += in_->val[e];
    return a;
}

std::vector<double> Tableau::basis_column(int pos) const
{
    const int k = order_[pos];
    std::vector<double> a = column(k);
    if (k < m_)
        a[k] = 1.0;
    return a;
}

bool Tableau::solve(std::vector<double> &rhs) const
{
    // B_act = B D with D = -1 on the positions of basic rows.
    if (!session_->ftran(rhs))
        return false;
    // A basic row has e_i in the session's basis but -e_i here, so its solved value only changes
    // sign.
    for (int k = 0; k < m_; ++k)
        if (order_[k] < m_)
            rhs[k] = -rhs[k];
    return true;
}

std::vector<double> Tableau::values() const
{
    std::vector<double> v(size_t(m_ + n_), 0.0), b(size_t(m_), 0.0);
    for (int k = 0; k < m_ + n_; ++k) {
        if (pos_[k] >= 0)
            continue;
        // A status naming an infinite bound falls back to the other bound, then to 0. Any other
        // nonbasic status takes the point of the range nearest 0: 2 for [2, 5], -1 for [-3, -1].
        const int s = status(k);
        double x = 0.0;
        if (s == kBasisUpper)
            x = up_[k] < KRVN_INFINITY ? up_[k] : (lo_[k] > -KRVN_INFINITY ? lo_[k] : 0.0);
        else if (s == kBasisLower)
            x = lo_[k] > -KRVN_INFINITY ? lo_[k] : (up_[k] < KRVN_INFINITY ? up_[k] : 0.0);
        else
            x = std::min(std::max(0.0, lo_[k]), up_[k]);
        v[k] = x;
        if (x != 0.0) {
            const std::vector<double> a = column(k);
            // Moves the nonbasic part of A x - r = 0 to the right-hand side, leaving the basic
            // values as the unknowns.
            for (int i = 0; i < m_; ++i)
                b[i] -= a[i] * x;
        }
    }
    if (m_ > 0 && !solve(b))
        return v;
    for (int p = 0; p < m_; ++p)
        v[order_[p]] = b[p];
    return v;
}

std::vector<double> Tableau::direction(int q) const
{
    // The equations must still hold when q grows by one, so the basic variables have to offset its
    // column: B_act d = -a_q.
    std::vector<double> a = column(q);
    for (double &e : a)
        e = -e;
    if (m_ > 0)
        solve(a);
    return a;
}

int Tableau::entering_sign(int q) const
{
    return status(q) == kBasisUpper ? -1 : 1;
}

double Tableau::ratio_test(int q, std::vector<int> &leaving) const
{
    const int sigma = entering_sign(q);
    const std::vector<double> x = values();
    const std::vector<double> d = direction(q);
    std::vector<std::pair<double, int>> ratios;
    // With both bounds finite, q may cross its own range before a basic variable blocks it. For a
    // range of 4 and a basic ratio of 6, the step is 4 and q alone is listed.
    if (lo_[q] > -KRVN_INFINITY && up_[q] < KRVN_INFINITY)
        ratios.emplace_back(up_[q] - lo_[q], q);
    for (int p = 0; p < m_; ++p) {
        const int k = order_[p];
        // Change per unit of step in the direction q really moves. With q at its upper bound and d
        // = 2, delta is -2: a basic variable at 5 with lower limit 1 allows a step of 2. The max
        // with 0 keeps a value already past its limit from giving a negative step.
        const double delta = sigma * d[p];
        if (delta < -kPivotTol && lo_[k] > -KRVN_INFINITY)
            ratios.emplace_back(std::max(0.0, x[k] - lo_[k]) / -delta, k);
        else if (delta > kPivotTol && up_[k] < KRVN_INFINITY)
            ratios.emplace_back(std::max(0.0, up_[k] - x[k]) / delta, k);
    }
    leaving.clear();
    double best = KRVN_INFINITY;
    for (const auto &r : ratios)
        best = std::min(best, r.first);
    if (best >= KRVN_INFINITY)
        return KRVN_INFINITY;
    // The tolerance grows with the step: a best ratio of 3 also admits ratios up to 4e-9 larger.
    const double tie = 1e-9 * (1.0 + best);
    for (const auto &r : ratios)
        if (r.first <= best + tie)
            leaving.push_back(r.second);
    std::sort(leaving.begin(), leaving.end());
    return best;
}

bool Tableau::pivot(int q, int leave, std::vector<int> &colstat, std::vector<int> &rowstat) const
{
    // Refuses a leaving variable that is nonbasic, hence also a bound flip, where ratio_test()
    // lists q itself. The output vectors are untouched on each refusal.
    const int p = pos_[leave];
    if (p < 0 || pos_[q] >= 0)
        return false;
    const double delta = entering_sign(q) * direction(q)[p];
    if (std::fabs(delta) <= kPivotTol)
        return false;
    colstat = colstat_;
    rowstat = rowstat_;
    auto set = [&](int k, int s) { (k < m_ ? rowstat[k] : colstat[k - m_]) = s; };
    set(q, kBasisBasic);
    // A falling variable leaves at its lower bound and a rising one at its upper. If that bound is
    // infinite the finite one is taken, and a free variable becomes superbasic.
    const bool down = delta < 0;
    int s = down ? kBasisLower : kBasisUpper;
    if (lo_[leave] <= -KRVN_INFINITY && up_[leave] >= KRVN_INFINITY)
        s = kBasisSuperbasic;
    else if (down && lo_[leave] <= -KRVN_INFINITY)
        s = kBasisUpper;
    else if (!down && up_[leave] >= KRVN_INFINITY)
        s = kBasisLower;
    set(leave, s);
    return true;
}

}  // namespace krvn
