// Shared pieces of the analysis functions (basis, tableau, sensitivity, strong branching):
// the model's continuous relaxation together with its current basis.
#pragma once

#include "solve/from_model.h"
#include "solve/tableau.h"

#include <memory>
#include <vector>

namespace krvn {

struct Problem;

struct BasisInput {
    SolveJob job;              // job.input: the model's data (relaxation taken by the users)
    std::vector<int> colstat;  // BasisStatusCode per column
    std::vector<int> rowstat;  // per row
};

// The current basis (after an LP/QP solve or a loaded one) with the model it belongs to;
// fails with code 2 "no basis available" without one.
BasisInput current_basis(const Problem &p);

// The tableau of that basis; fails with code 6 when the basis cannot be factorised. `b`
// must outlive the result.
std::unique_ptr<Tableau> open_tableau(const BasisInput &b);

// Row statuses of the C API (basis getters, loaders and files) describe the row's slack or
// surplus, which is 0 when the row is at its rhs: 0 for a nonbasic 'L', 'G' or 'E' row and for
// an 'R' row at its rhs, 2 for an 'R' row at its lower end rhs - range. The stored basis reads
// rows on their activity (BasisStatusCode). Basic (1) and free (3) rows read alike.
int slack_status(char rowtype, int activity_status);
int activity_status(char rowtype, int slack_status);

// Checks simplex number k against rows + columns.
void check_simplex_index(const char *what, int k, const Tableau &t);

}  // namespace krvn

namespace krvn {

// Installs x (one value per column) as the current LP solution with SolStatus `status`:
// activities from x, slacks from x unless given, reduced costs from the duals unless given
// (no duals: none). The current basis stays as the warm start of the next LP solve.
void install_lp_solution(Problem &p, std::vector<double> x, const double *slack,
                         const double *duals, const double *djs, int status);

// Largest violation of a column bound or row limit at x; fails (changing nothing) when a row's
// activity at x is not finite.
double primal_violation(const Problem &p, const std::vector<double> &x);

}  // namespace krvn
