// IIS searches of problems that only the full solve handles: piecewise-linear and general
// constraints, quadratic rows, formulas.
//
// Items are the model's own: rows (with their quadratic parts and formulas), sets, bounds and
// integralities as solve/iis.h scopes them, and each piecewise-linear and general constraint
// as a whole (never a row or column of its MILP model). Every feasibility check solves the
// model with the lifted items taken out by the route of KRVNoptimize (copy_solve.h): the exact
// MILP model of piecewise-linear and logical content, the SLP for quadratic rows and formulas.
// IIS 0 is every item; an irreducible set comes from a deletion filter, an item dropped only
// when the rest is proven to have no point: by the solver (LP and MILP content, convex
// quadratic rows, whose infeasibility the SLP proves) or, where a non-convex solve finds no
// point, by bound propagation or enumeration of integer assignments
// (nonlinear/infeasibility_proof.h). A check that finds no point and proves nothing, or that
// fails alone (its node limit, an evaluation failure at its start point), keeps the item, and
// the set is reported as not proven irreducible (IisSearch::proven_irreducible). A user
// function's failure, the stop request and the time limit end the search.
// A set whose infeasibility no check proves is not reported: the search fails. Each item kept
// otherwise has a point proving the set without it feasible.
#pragma once

#include "api/copy_solve.h"
#include "solve/iis.h"
#include "store/model.h"

#include <vector>

namespace krvn {

// Nodes a check of the model route may use (each node a local solve of the nonlinear search):
// a check that spends them without an answer is undecided.
constexpr int64_t kModelCheckNodes = 200;

// mode 0: IIS 0 only; mode 1: an irreducible set; `lifted` items (numbers of iis_items) are
// lifted for good. Checks run within opt.time_limit and stop on opt.stop.
IisSearch find_model_iis(const Model &m, int mode, const IisScope &scope,
                         const std::vector<int> &lifted, const CopySolver &solver,
                         const SolveOptions &opt);

// The subsystem of a set: its items in force, the scope's other items lifted, the non-items
// kept, zero objective.
Model model_subsystem(const Model &m, const IisScope &scope, const Iis &iis);

}  // namespace krvn
