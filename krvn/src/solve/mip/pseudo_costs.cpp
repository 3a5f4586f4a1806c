// Pseudo costs: the objective gain per unit of change observed on integer branchings.

#include "solve/mip/search.h"

namespace krvn::mip {

// Product score of the estimated gains of both children of column j at distance frac.
double Search::pseudo_score(int j, double frac) const {
    double avg[2];
    for (int d = 0; d < 2; ++d) {
        double sum = 0.0;
        int cnt = 0;
        for (size_t k = 0; k < pc_sum_[d].size(); ++k) {
            sum += pc_sum_[d][k];
            cnt += pc_count_[d][k];
        }
        const double all = cnt > 0 ? sum / cnt : 1.0;
        avg[d] = pc_count_[d].empty() || pc_count_[d][j] == 0 ? all
                                                             : pc_sum_[d][j] / pc_count_[d][j];
    }
    return std::max(avg[0] * frac, 1e-6) * std::max(avg[1] * (1.0 - frac), 1e-6);
}

void Search::record_pseudo_cost(const Node &node, double value) {
    if (node.pc_col < 0 || node.pc_frac <= 0 || !std::isfinite(node.bound))
        return;
    const int d = node.pc_up ? 1 : 0;
    if (pc_sum_[d].empty()) {
        pc_sum_[d].assign(in_.ncols, 0.0);
        pc_count_[d].assign(in_.ncols, 0);
    }
    pc_sum_[d][node.pc_col] += std::max(0.0, value - node.bound) / node.pc_frac;
    ++pc_count_[d][node.pc_col];
}

}  // namespace krvn::mip
