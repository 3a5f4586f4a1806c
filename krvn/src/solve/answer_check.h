// Checks of a backend answer on the model's own data, for answers that a retry after a failed
// run produced: the point within the column domains (integrality, semi-continuity) and the row
// limits, and for an LP the duals and reduced costs (stationarity and the signs that the
// columns' and rows' positions at their limits allow).
#pragma once

#include "solve/backend_model.h"

#include <vector>

namespace krvn {

// Whether x satisfies the bounds, integrality codes and row limits of `bm` (infinite sides as
// +-1e20 or +-inf) within feastol (relative to max(1, |limit|)) and inttol.
bool point_checks_out(const BackendModel &bm, const std::vector<double> &x, double feastol,
                      double inttol);

// Whether the reduced costs `colduals` and row duals `rowduals` of the LP `bm` under objective
// sense `sense` (1 min, -1 max) are optimal at x: c - A'y equals the reduced costs, and each
// sign agrees with the column's or row's position (a dual off zero only at the limit it
// pushes against), within tol relative to the size of the terms.
bool duals_check_out(const BackendModel &bm, int sense, const std::vector<double> &x,
                     const std::vector<double> &colduals, const std::vector<double> &rowduals,
                     double feastol, double tol);

}  // namespace krvn
