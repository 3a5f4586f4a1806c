// Irreducible infeasible subsystems.
//
// Items are the rows (other than free rows) with the special ordered sets, the finite bounds
// of the columns and, when asked for, the integrality of integer, binary, partially integer and
// semi-integer columns. A binary's bounds within [0, 1] go with its type; a semi-continuous or
// semi-integer column's lower bound is its domain's lower limit (0 or at least the limit):
// lifting it leaves the column continuous or integer, below its upper bound. Whatever a check
// keeps in force is either an item or outside the scope asked for, so that a set has no point
// with only its own members in force. The initial infeasible subsystem (IIS 0) is the support
// of a Farkas certificate of the continuous relaxation: the rows and bounds with non-zero
// multipliers. When the relaxation is feasible but the problem with its entities is not, IIS 0
// is every item.
// An irreducible set comes from a deletion filter over IIS 0: each item in turn is lifted and
// stays lifted when the rest is still infeasible. The filter first runs with LP checks while
// the relaxation shows infeasibility; a problem with entities then runs it again over what is
// left with MIP feasibility checks, so that the set is irreducible for the problem itself,
// not only for its relaxation. A MIP check with items lifted may branch over integer columns
// whose bounds are gone: it runs within kIisCheckNodes nodes, and one that ends undecided keeps
// its item (the set is then not proven irreducible). Indicators go with their rows.
// Problems that only the full solve handles (piecewise-linear and general constraints,
// quadratic rows, formulas) are searched over their model's own items by api/iis_models.h,
// with the set numbering and the search for further sets given here.
#pragma once

#include "krvn.h"
#include "solve/backend.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace krvn {

struct Iis {
    bool has_multipliers = false;  // found with LP checks: the multipliers certify it
    std::vector<int> rows;
    std::vector<char> rowside;    // 'L' upper limit, 'G' lower limit, 'E' equality
    std::vector<double> rowmult;  // Farkas multipliers (0 when found by MIP checks)
    std::vector<int> cols;
    std::vector<char> bndtype;  // 'L' lower bound, 'U' upper bound, 'I' integrality
    // Multipliers of the bounds: the reduced costs -A'y of the zero objective, so that
    // A'y + d = 0 over the columns and y'b + d'l > 0 (b, l the limits named by the sides).
    std::vector<double> colmult;
    // Special ordered sets (listed as rows of type '1' or '2').
    std::vector<int> sets;
    // Piecewise-linear and general constraints of the model (searches of models that hold
    // them: their items are whole constraints, never the rows of their MILP models).
    std::vector<int> pwl, gencons;
};

// Nodes a MIP feasibility check with items lifted may use (at most the node limit in force): a
// check that spends them without an answer is undecided.
constexpr int64_t kIisCheckNodes = 2000;

// Which rows, sets and bounds are items of a search (the others are always in force).
struct IisScope {
    bool use_bounds = true;
    bool use_rows = true;
    bool use_integrality = false;
    bool row_item(char rowtype) const { return use_rows && rowtype != 'N'; }
    bool sets_are_items() const { return use_rows; }
    // The lower (upper) bound of a column of type `coltype`.
    bool bound_item(char coltype, double bound, bool upper) const
    {
        if (!use_bounds)
            return false;
        if (coltype == 'B')  // bounds within [0, 1] go with the type
            return upper ? bound < 1.0 : bound > 0.0;
        if (!upper && (coltype == 'S' || coltype == 'R'))
            return true;  // the domain's lower limit
        return bound > -1e20 && bound < 1e20;
    }
    bool integrality_item(char coltype) const
    {
        return use_integrality && without_integrality(coltype) != 0;
    }
    // The type of a column whose integrality is lifted; 0 for a type without integrality.
    static char without_integrality(char coltype)
    {
        switch (coltype) {
        case 'I':
        case 'B':
        case 'P': return 'C';
        case 'R': return 'S';
        default: return 0;
        }
    }
    // Lifts a column's lower bound, upper bound and integrality as asked (a binary's bounds back
    // to 0 and 1).
    static void lift_column(char &coltype, double &lb, double &ub, bool lift_lb, bool lift_ub,
                            bool lift_integrality)
    {
        if (lift_lb) {
            lb = coltype == 'B' ? 0.0 : -KRVN_INFINITY;
            if (coltype == 'S' || coltype == 'R')  // 0 is no longer apart from the rest
                coltype = coltype == 'S' ? 'C' : 'I';
        }
        if (lift_ub)
            ub = coltype == 'B' ? 1.0 : KRVN_INFINITY;
        if (lift_integrality && without_integrality(coltype) != 0)
            coltype = without_integrality(coltype);
    }
};

// Does the input hold anything that its continuous relaxation drops (integrality, sets,
// indicators, semi-continuous columns)?
bool has_entities(const SolveInput &in);

// Items as numbers: row i is i, the lower bound of column j is nrows + 2j, its upper bound
// nrows + 2j + 1, its integrality nrows + 2 ncols + j, piecewise-linear constraint k
// nrows + 3 ncols + 3k, general constraint k nrows + 3 ncols + 3k + 1 and set k
// nrows + 3 ncols + 3k + 2.
std::vector<int> iis_items(const Iis &iis, int nrows, int ncols);
inline int pwl_item(int nrows, int ncols, int k)
{
    return nrows + 3 * ncols + 3 * k;
}
inline int gencons_item(int nrows, int ncols, int k)
{
    return nrows + 3 * ncols + 3 * k + 1;
}
inline int set_item(int nrows, int ncols, int k)
{
    return nrows + 3 * ncols + 3 * k + 2;
}

// What an item number names.
struct IisItemRef {
    enum Kind { Row, Lower, Upper, Integrality, Pwl, GenCons, Set, None } kind = None;
    int index = -1;
};
IisItemRef iis_item_ref(int item, int nrows, int ncols);

// The subsystem of a set: its items in force, the scope's other items lifted, the
// non-items kept, zero objective.
SolveInput iis_subsystem(const SolveInput &in, const IisScope &scope, const Iis &iis);

struct IisSearch {
    int status = 2;  // 0 found, 1 the problem is feasible, 2 failed or stopped
    Iis iis;
    std::string error;        // why status is 2
    int stop_reason = 0;      // StopTypeCode when a limit or an interrupt stopped it
    int64_t solves = 0;       // feasibility solves made
    bool mip_checks = false;  // reduced with MIP feasibility checks
    // Whether dropping any one item of an irreducible set is proven to leave a feasible set. A
    // check that ends undecided (a non-convex model's solve that finds no point without
    // proving there is none, a check's node limit, an evaluation failure at its start point)
    // keeps the item it could not drop: the set is then reported all the same. (A set is
    // reported only once its infeasibility is proven.)
    bool proven_irreducible = true;
};

// What a search keeps of its checks: how many solves it made, why it stopped, its time.
class IisBookkeeping {
public:
    explicit IisBookkeeping(const SolveOptions &opt) : opt_(opt) {}

    // Counts a check about to run; false (the reason kept) when the stop request or the time
    // limit ends the search first. `left` receives the time left (0: no limit).
    bool begin_check(double &left);
    // After a check that ended without a verdict: does the stop request or the time limit end
    // the search (the reason kept)? Otherwise the check alone stays undecided (a node limit of
    // the check, an evaluation failure at its start point).
    bool search_stopped();
    // A check that ended without a verdict: its failure text, else a stopped solve's reason,
    // kept as the text of a search that ends undecided.
    void undecided(const std::string &error, int stop_reason);
    // The search's outcome: status 2 carries the reason kept, else `why`.
    IisSearch finish(IisSearch res, int status, const char *why) const;

private:
    const SolveOptions &opt_;
    int64_t solves_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::string stop_;
    int stop_reason_ = 0;
};

// mode 0: IIS 0 only; mode 1: an irreducible set. `use_bounds`/`use_rows` choose which kinds
// of item are considered at all: the other kind is always in force and never reported.
// `opt` supplies limits, the stop request and tolerances; output is off in the feasibility
// solves.
IisSearch find_iis(const SolveInput &in, int mode, bool use_bounds, bool use_rows,
                   const SolveOptions &opt);

// The same within a given scope, with the items `lifted` (item numbers) lifted for good.
IisSearch find_iis(const SolveInput &in, int mode, const IisScope &scope,
                   const std::vector<int> &lifted, const SolveOptions &opt);

// Another irreducible set, different from each of `known` (item lists, sorted): depth first
// over which item of each known set is lifted, a deletion filter once every known set has
// one lifted (subtrees whose lifted problem is feasible are cut). status 1: there is none.
// opt.time_limit holds for the whole search; the work can grow exponentially with the number
// of known sets.
IisSearch next_iis(const SolveInput &in, const IisScope &scope,
                   const std::vector<std::vector<int>> &known, const SolveOptions &opt);

// The same search with another finder of one irreducible set with given items lifted for
// good (the searches of models that only the full solve handles).
using IisFinder =
    std::function<IisSearch(const std::vector<int> &lifted, const SolveOptions &opt)>;
IisSearch next_iis(const std::vector<std::vector<int>> &known, const SolveOptions &opt,
                   const IisFinder &find);

}  // namespace krvn
