// Pseudo costs: the objective gain per unit of change observed when an integer column was
// branched on (down: x <= floor, up: x >= ceil), per column and direction.
#pragma once

#include <vector>

namespace krvn::mip {

// One observed gain per unit of change (a worker's, in a parallel search).
struct PcObservation {
    int col = 0;
    int up = 0;
    int worker = 0;
    double gain_per_unit = 0.0;
};

class PseudoCosts {
public:
    void setup(int ncols);
    // An observed gain per unit of change of column j in direction up (0 down, 1 up).
    void record(int j, int up, double gain_per_unit);
    // The estimated gain per unit (the column's mean, else the mean of all, else 1).
    double unit(int j, int up) const;
    int count(int j, int up) const { return count_[up].empty() ? 0 : count_[up][j]; }
    // Whether both directions of column j have `reliable` observations.
    bool reliable(int j, int times) const { return count(j, 0) >= times && count(j, 1) >= times; }
    // Product score of the children's estimated gains at fractional part f.
    double score(int j, double f) const;
    static double product(double down, double up);

private:
    std::vector<double> sum_[2];
    std::vector<int> count_[2];
    double total_sum_[2] = {0.0, 0.0};
    long total_count_[2] = {0, 0};
};

}  // namespace krvn::mip
