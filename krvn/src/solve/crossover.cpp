/*
 * Turns a point of the continuous relaxation, with or without row duals, into a basic LP solution.
 * The input is translated and loaded into a fresh HiGHS instance, crossover runs there from the
 * given point, and solution and basis are read back from the same instance.
 */
#include "solve/crossover.h"

#include "interfaces/highs_c_api.h"
#include "solve/backend_model.h"
#include "solve/highs_instance.h"

namespace krvn {

SolveOutput crossover(const SolveInput &in, const std::vector<double> &x,
                      const std::vector<double> &row_duals)
{
    SolveOutput out;
    out.optimize_type = kOptimizeLp;
    // Stays in force on both early returns; only the end of the function replaces it.
    out.solve_status = kSolveFailed;
    HighsInstance inst;
    void *h = inst.get();
    Highs_setBoolOptionValue(h, "output_flag", false);
    BackendModel bm = translate(in, true);
    if (impossible_bounds(bm) || pass(h, in, bm, false) == kHighsStatusError) {
        out.error = 6;
        out.error_text = "the backend refused the problem data";
        return out;
    }
    // The backend takes duals only with the columns' (c - A'y): without them it crosses over
    // from the point alone, which fails from an interior point of a face of optima.
    const std::vector<double> col_duals =
        row_duals.empty() ? std::vector<double>() : reduced_costs(in, row_duals.data(), nullptr);
    HighsInt st;
    {
        HighsRunScope scope;
        // The pointers carry no lengths: x must hold ncols values, and row_duals nrows values or
        // none.
        st = Highs_crossover(h, in.ncols, in.nrows, x.data(),
                             col_duals.empty() ? nullptr : col_duals.data(),
                             row_duals.empty() ? nullptr : row_duals.data());
    }
    // A call without an error is not enough: the result is used only if the model status is
    // optimal too.
    if (st == kHighsStatusError || Highs_getModelStatus(h) != kHighsModelStatusOptimal) {
        out.error = 6;
        out.error_text = "crossover failed";
        return out;
    }
    std::vector<double> cx(in.ncols), cd(in.ncols), rv(in.nrows), rd(in.nrows);
    Highs_getSolution(h, cx.data(), cd.data(), rv.data(), rd.data());
    out.x = std::move(cx);
    out.has_x = true;
    // Needs out.x in place; the backend's own row values in rv are not passed on.
    fill_rows(in, out);
    out.redcost = std::move(cd);
    out.dual = std::move(rd);
    out.has_duals = true;
    take_basis(h, in.ncols, in.nrows, in, out);
    out.solve_status = kSolveCompleted;
    out.sol_status = kSolOptimal;
    out.lp_status = kLpOptimal;
    out.mip_status = kMipNotLoaded;
    out.objval = out.lp_objval = out.best_bound = objective_at(in, out.x);
    return out;
}

}  // namespace krvn
