// Shared pieces of the analysis functions (basis, tableau, sensitivity, strong branching):
// the model's continuous relaxation together with its current basis.
#pragma once

#include <memory>
#include <vector>

#include "solve/from_model.h"
#include "solve/tableau.h"

namespace krvn {

struct Problem;

struct BasisInput {
    SolveJob job;                 // job.input: the model's data (relaxation taken by the users)
    std::vector<int> colstat;     // BasisStatusCode per column
    std::vector<int> rowstat;     // per row
};

// The current basis (after an LP/QP solve or a loaded one) with the model it belongs to;
// fails with code 2 "no basis available" without one.
BasisInput current_basis(const Problem &p);

// The tableau of that basis; fails with code 6 when the basis cannot be factorised. `b`
// must outlive the result.
std::unique_ptr<Tableau> open_tableau(const BasisInput &b);

// Checks simplex number k against rows + columns.
void check_simplex_index(const char *what, int k, const Tableau &t);

}  // namespace krvn
