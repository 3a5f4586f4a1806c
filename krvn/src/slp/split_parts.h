// Independent parts of an SLP subproblem. A model made of separate blocks (no row and no
// quadratic term links their columns) gives subproblems that fall apart the same way; solved
// as one, the active-set QP method carries a dense factor over the free directions of all
// blocks together, whose cost grows with the square of their number at every change of the
// working set. Solved part by part, each factor stays as small as its part.
#pragma once

#include "solve/backend.h"

#include <vector>

namespace krvn {
namespace slp {

// How a subproblem falls apart.
struct Split {
    // Columns grouped into parts that no row and no quadratic term links, the linked
    // components packed in order of their first column into parts of at most `pack` columns (a
    // larger component makes a part of its own).
    std::vector<std::vector<int>> parts;
    // Equality rows that carry a free column of their own (a column in no other row and no
    // quadratic term, such as the column of a nonlinear objective): (row, column). The column
    // is the row's value; it and the row stay out of the parts, and the column's cost goes to
    // the row's other columns, so that a row summing over every block links none.
    std::vector<std::pair<int, int>> carried;
};

// The split of `in`; no parts when it has fewer than two, when one linked component holds
// more than half of the columns, or when its content does not split
// (integer columns, sets, indicators, a matrix held by its source).
Split independent_parts(const SolveInput &in, int pack);

// Solves `in` part by part with `solve_part` and puts the answers together over the whole
// input: the same answer as a solve of the whole, as the parts share no row, no term and no
// column. The first part that fails or ends without an optimal solution gives its statuses
// to the whole (its vectors are then absent).
template <class SolvePart>
SolveOutput solve_parts(const SolveInput &in, const Split &split, SolvePart solve_part);

// The objective of the parts: the carried columns' costs moved to their rows' other columns
// (obj and objconst of `in` changed so).
void carry_costs(const SolveInput &in, const Split &split, std::vector<double> &obj,
                 double &objconst);

// The inputs of the parts (objective: carry_costs's, its constant with the first part) and
// the rows of `in` each holds, in order (a row goes with the part of its columns; rows without
// columns with the first; carried rows with none). One pass over `in`.
std::vector<SolveInput> part_inputs(const SolveInput &in, const Split &split,
                                    const std::vector<double> &obj, double objconst,
                                    std::vector<std::vector<int>> &rows);

// Adds the answer of a part to the whole's (vectors sized over the whole beforehand).
void merge_part(SolveOutput &whole, const SolveOutput &part, const std::vector<int> &cols,
                const std::vector<int> &rows);

// The carried columns and rows of the whole's answer, from the parts' columns.
void complete_carried(const SolveInput &in, const Split &split, SolveOutput &whole);

template <class SolvePart>
SolveOutput solve_parts(const SolveInput &in, const Split &split, SolvePart solve_part)
{
    const std::vector<std::vector<int>> &parts = split.parts;

    const size_t n = static_cast<size_t>(in.ncols), m = static_cast<size_t>(in.nrows);
    SolveOutput whole;
    whole.has_x = whole.has_duals = whole.has_basis = true;
    whole.x.assign(n, 0.0);
    whole.redcost.assign(n, 0.0);
    whole.colstat.assign(n, 0);
    whole.activity.assign(m, 0.0);
    whole.slack.assign(m, 0.0);
    whole.dual.assign(m, 0.0);
    whole.rowstat.assign(m, 0);
    std::vector<double> obj = in.obj;
    double objconst = in.objconst;
    carry_costs(in, split, obj, objconst);
    std::vector<std::vector<int>> rows;
    std::vector<SolveInput> inputs = part_inputs(in, split, obj, objconst, rows);
    for (size_t k = 0; k < parts.size(); ++k) {
        const SolveOutput o = solve_part(inputs[k]);
        inputs[k] = SolveInput();
        whole.simplex_iterations += o.simplex_iterations;
        whole.barrier_iterations += o.barrier_iterations;
        whole.solve_time += o.solve_time;
        if (o.error != 0 || !o.has_x || o.sol_status != kSolOptimal) {
            SolveOutput failed = o;
            failed.has_x = failed.has_duals = failed.has_basis = false;
            failed.x.clear();
            failed.activity.clear();
            failed.slack.clear();
            failed.dual.clear();
            failed.redcost.clear();
            failed.colstat.clear();
            failed.rowstat.clear();
            failed.simplex_iterations = whole.simplex_iterations;
            failed.barrier_iterations = whole.barrier_iterations;
            failed.solve_time = whole.solve_time;
            return failed;
        }
        if (k == 0) {
            whole.solve_status = o.solve_status;
            whole.sol_status = o.sol_status;
            whole.lp_status = o.lp_status;
            whole.mip_status = o.mip_status;
            whole.optimize_type = o.optimize_type;
        }
        merge_part(whole, o, parts[k], rows[k]);
    }
    complete_carried(in, split, whole);
    whole.lp_objval = whole.best_bound = whole.objval;
    return whole;
}

}  // namespace slp
}  // namespace krvn
