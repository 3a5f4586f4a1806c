// The model store of one problem pair: columns, rows, the sparse matrix, objectives, quadratic
// data, sets, indicators, piecewise-linear and general constraints, formula pieces and the small
// per-entity records that deletion has to keep in step.
//
// Representation
//   * Per-column and per-row attributes are kept as parallel vectors (structure of arrays), so the
//     solver can hand them to the backend without copying field by field.
//   * The linear matrix is stored by row in one arena (store/row_matrix.h): each row's
//     (column, value) entries sorted by column, without explicit zeros, no heap object per row.
//     Appending rows or columns never reorders existing entries (a new column has the largest
//     index, so it goes to the back of each row it touches). A column-major copy is built on
//     demand (column_view()) and dropped by every matrix change.
//   * Quadratic matrices keep the upper triangle (i <= j) as a vector of triplets sorted by (i, j);
//     rows keep one only when they have a quadratic part.
//   * Names keep only the names given by the user; entity k without one carries its default name
//     "<prefix><k+1>".
//
// Every mutating member validates all of its input before it changes anything and throws
// krvn::Error (through krvn::fail) on the first problem, so a failed call leaves the model as it
// was. Error texts name the offending argument; the call frame prefixes the function name.
#pragma once

#include "base/infinity.h"
#include "store/default_vector.h"
#include "store/row_matrix.h"

#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace krvn {

// Name spaces of KRVNaddnames / KRVNgetnamelist / KRVNgetindex.
enum NameSpace : int {
    kRowNames = 1,
    kColumnNames = 2,
    kSetNames = 3,
    kPwlNames = 4,
    kGenConsNames = 5,
    kObjectiveNames = 6,
    kUserFunctionNames = 7,
    kInternalFunctionNames = 8,
};

using SparseVec = std::vector<Entry>;  // sorted by index, no zero values

// Old index -> new index after a deletion; -1 for a deleted entity.
struct Renumbering {
    std::vector<int> to;  // size = old count
    int kept = 0;

    // Builds the map from a list of indices to delete (already validated).
    static Renumbering deleting(int count, const std::vector<int> &deleted);
    bool removes(int k) const { return to[k] < 0; }
    // Keeps the elements of a per-entity vector whose entity survives.
    template <class T>
    void compact(std::vector<T> &v) const
    {
        if (v.empty())
            return;  // lazily sized vectors stay empty
        size_t w = 0;
        for (size_t k = 0; k < v.size(); ++k)
            if (to[k] >= 0) {
                if (w != k)
                    v[w] = std::move(v[k]);
                ++w;
            }
        v.resize(w);
    }
    template <class T>
    void compact(DefaultVector<T> &v) const
    {
        v.keep_if([this](size_t k) { return to[k] >= 0; });
    }
};

// Entities first .. first+count-1 named prefix(i1,...,in), their index tuples running through
// dims in row-major order (the last varies fastest), indices from 0.
struct IndexedNames {
    int first = 0;
    int count = 0;
    std::string prefix;
    std::vector<int> dims;
    std::string name(int z) const;  // the name of entity first + z
};

// Names of one name space. Only user-given names are stored: a few of them by entity in a map
// (a large model with one named column carries no per-entity strings), one string per entity
// once they are many. Blocks of indexed names (set_indexed) wait as their rule until something
// reads or changes a name of the table.
class NameTable {
public:
    explicit NameTable(const char *prefix) : prefix_(prefix) {}

    int size() const { return count_; }
    void append(int n);  // n new entities with default names
    void clear()
    {
        count_ = 0;
        given_.clear();
        few_.clear();
        indexed_.clear();
        invalidate();
    }
    std::string get(int k) const;  // current name (given or default)
    size_t length(int k) const;    // bytes of the current name
    bool has_given(int k) const
    {
        materialize_for(k);
        return given_.empty() ? few_.count(k) != 0 : !given_[k].empty();
    }
    const std::string &given(int k) const;  // "" when entity k has its default name
    void set(int k, std::string name);      // "" restores the default name
    // Names entities block.first .. block.first+block.count-1 (validated by the caller).
    void set_indexed(IndexedNames block);
    void renumber(const Renumbering &r);
    int find(const std::string &name) const;  // lowest index with that current name, or -1
    size_t longest() const;                   // longest current name in bytes (0 when empty)
    const char *prefix() const { return prefix_; }

private:
    void invalidate()
    {
        index_valid_ = false;
        longest_valid_ = false;
    }
    // Writes the waiting blocks of indexed names into given_, in the order they were set.
    void materialize() const
    {
        if (!indexed_.empty())
            write_indexed();
    }
    // The same, only when entity k is named by a waiting block: reading or naming one entity
    // outside them (a single named column after large indexed blocks, say) leaves them waiting.
    void materialize_for(int k) const
    {
        for (const IndexedNames &b : indexed_)
            if (k >= b.first && k < b.first + b.count) {
                write_indexed();
                return;
            }
    }
    void write_indexed() const;
    // One string per entity from here on (the map's names moved into it).
    void make_dense() const;
    const char *prefix_;
    int count_ = 0;
    mutable std::vector<std::string> given_;              // empty, or size count_
    mutable std::unordered_map<int, std::string> few_;    // while given_ is empty: k -> name
    mutable std::vector<IndexedNames> indexed_;           // blocks not yet written into given_
    mutable std::unordered_map<std::string, int> index_;  // given names -> lowest index
    mutable bool index_valid_ = false;
    mutable size_t longest_ = 0;
    mutable bool longest_valid_ = false;
};

// Objective k: linear coefficients (one per column) and constant; objective 0 additionally owns
// Model::objq. Priority/weight/abstol/reltol are the per-objective controls 20001-20004.
struct Objective {
    std::vector<double> coef;
    double constant = 0.0;
    int priority = 0;
    double weight = 1.0;
    double abstol = 0.0;
    double reltol = 0.0;
};

// Special ordered set: members ordered by strictly increasing reference value.
struct SosSet {
    char type = '1';  // '1' or '2'
    std::vector<int> cols;
    std::vector<double> refs;
};

// resultant = f(col), f piecewise linear through (x[k], y[k]); x non-decreasing.
struct PwlCons {
    int col = -1;
    int resultant = -1;
    std::vector<double> x, y;
};

// General constraint: resultant = TYPE(cols, vals). Types 0 MAX, 1 MIN, 2 AND, 3 OR, 4 ABS.
struct GenCons {
    int type = 0;
    int resultant = -1;
    std::vector<int> cols;
    std::vector<double> vals;
};

// Branching directive on a column (entity >= 0) or a set (entity = -1-k).
struct Directive {
    int entity = 0;
    int priority = 0;
    char dir = 'N';
    double up_pseudo = 0.0;
    double down_pseudo = 0.0;
};

// A stored MIP start (partial solution).
struct MipStart {
    std::string name;
    std::vector<int> cols;
    std::vector<double> vals;
    bool notify = true;  // reported to usersolnotify once processed (false: a loaded incumbent)
};

// A cut of the problem's cut pool. `id` is the stable identity behind a KRVNcut handle: a cut
// that is no longer in the pool has a dead handle.
struct PoolCut {
    uint64_t id = 0;
    int type = 0;
    char rowtype = 'L';
    double rhs = 0.0;
    SparseVec coefs;
    bool managed = false;  // applied by the search whenever violated; no handle given out
};

// One token of a formula (type code + value, see the token format of the nonlinear store).
struct Token {
    int type;
    double value;
};

// A formula piece: f * F(x) * x_col added to `row` when col >= 0, f * F(x) (part of the row
// formula) when col < 0. Row -1 is never used: the objective's nonlinear part lives in a row.
struct FormulaPiece {
    int row = 0;
    int col = -1;
    double factor = 1.0;
    std::vector<Token> tokens;  // stored as given, End-terminated
};

// A registered user function (KNLPadduserfunction); entry k is the function of token value k + 1.
// A null `func` is known by name only (e.g. taken over from another problem) and cannot be called.
struct UserFunctionRecord {
    int type = 2;  // 2 value only (KNLPuserfunc_value), 5 with derivatives (KNLPuserfunc_deriv)
    int nargs = 1;
    void *func = nullptr;
    void *userdata = nullptr;
};

// The SLP settings of one column (its SLP variable record beyond the determining row and the
// initial value). Defaults mean "as the controls say".
struct SlpColumn {
    int vartype = 0;              // flag bits given by the caller (2 delta vector, 4 initial value)
    int seqnum = 0;               // cascade order (0: none)
    int tolset = 0;               // tolerance set, 1-based (0: none)
    double init_stepbound = 0.0;  // initial step bound (0: the control's)
    double stepbound = -1.0;      // current step bound (< 0: the initial one; 0: none)
    int delta_type = 0;           // 0 default, 1 absolute, 2 relative
    double delta_value = 0.0;
    int cascade_limit = -1;  // Newton steps when cascading (-1: the control's)
    // Cost per unit of a step beyond the column's step bound (< 0: none, the bound is hard).
    double penalty = -1.0;
    double damp = 1.0;  // share of each subproblem step the column takes (0, 1]
    int converged = 0;  // non-zero: held as converged (its test is taken as met)
    // The column's current value and step history as the caller set them: the next solve
    // starts from them (NaN / has_history false: none; they are used up by that solve).
    double value = std::numeric_limits<double>::quiet_NaN();
    int history = 0;
    bool has_history = false;
    // The initial step bound, `control` (the step-bound control) when the column has none.
    double initial_step(double control) const
    {
        return init_stepbound > 0 ? init_stepbound : control;
    }
    // The current step bound: the one set, else the initial one.
    double current_step(double control) const
    {
        return stepbound >= 0 ? stepbound : initial_step(control);
    }
    bool operator==(const SlpColumn &o) const
    {
        return vartype == o.vartype && seqnum == o.seqnum && tolset == o.tolset &&
               init_stepbound == o.init_stepbound && stepbound == o.stepbound &&
               delta_type == o.delta_type && delta_value == o.delta_value &&
               cascade_limit == o.cascade_limit && penalty == o.penalty && damp == o.damp &&
               converged == o.converged &&
               (value == o.value || (value != value && o.value != o.value)) &&
               history == o.history && has_history == o.has_history;
    }
};

// A distribution factor: the linearised coefficient of `col` in `row` is multiplied by value.
struct DistFactor {
    int col;
    int row;
    double value;
};

// Entries of a tolerance set: closure, absolute/relative delta, absolute/relative coefficient,
// absolute/relative impact, absolute/relative slack.
constexpr int kTolsetEntries = 9;
struct TolSet {
    double tol[kTolsetEntries];
    int status;  // bit 1 << n: entry n active
};

// Nonlinear content shared by the optimizer handle and its companion.
struct NonlinearStore {
    std::vector<FormulaPiece> pieces;
    std::vector<int> row_status;        // per row, lazily sized (empty = all 0)
    std::vector<double> row_weight;     // per row, lazily sized (empty = all 0)
    std::vector<int> det_row;           // per column determining row, lazily sized (-1)
    std::vector<double> initial_value;  // per column, lazily sized (empty = none given)
    std::vector<SlpColumn> slp_cols;    // per column, lazily sized (empty = all default)
    std::vector<TolSet> tolsets;        // set k is number k + 1
    std::vector<DistFactor> dfs;        // at most one per (col, row)
    std::vector<std::string> userfunc_names;
    std::vector<UserFunctionRecord> userfuncs;  // parallel to userfunc_names
    void clear() { *this = NonlinearStore(); }
    // Penalty weight of a row: 1 unless set. A weight w set by the caller is stored as -w (sign
    // bit set, so that a weight of 0 is kept as -0.0); 0 in row_weight means "not set".
    bool has_row_weight(int row) const;
    double row_weight_of(int row) const;
    void set_row_weight(int row, int nrows, const double *weight);  // NULL: back to default
    // Setters of the other lazily sized vectors (sized on the first non-default value).
    void set_row_status(int row, int nrows, int status);
    void set_det_row(int col, int ncols, int row);             // -1: none
    void set_initial_value(int col, int ncols, double value);  // NaN: none
    // The SLP settings of a column (defaults when none were given); a writable record.
    SlpColumn slp_col(int col) const
    {
        return static_cast<size_t>(col) < slp_cols.size() ? slp_cols[static_cast<size_t>(col)]
                                                          : SlpColumn();
    }
    SlpColumn &slp_col_ref(int col, int ncols)
    {
        if (slp_cols.empty())
            slp_cols.assign(static_cast<size_t>(ncols), SlpColumn());
        return slp_cols[static_cast<size_t>(col)];
    }
    // Distribution factor of (col, row): 1 unless set.
    double df(int col, int row) const
    {
        for (const DistFactor &d : dfs)
            if (d.col == col && d.row == row)
                return d.value;
        return 1.0;
    }
    // Takes over the user-function registrations of `other` (names and records).
    void keep_user_functions(const NonlinearStore &other)
    {
        userfunc_names = other.userfunc_names;
        userfuncs = other.userfuncs;
    }
    bool uses_column(int c) const;
};

struct ColumnView {
    std::vector<int64_t> start;  // ncols + 1
    std::vector<int> row;        // ascending within a column
    std::vector<double> value;
};

struct Model {
    Model() { objnames.append(1); }

    // ---- columns ---------------------------------------------------------------------------
    std::vector<double> lb, ub;
    std::vector<char> coltype;         // 'C','B','I','S','R','P'
    DefaultVector<double> limit{0.0};  // semi-continuous / semi-integer / partial-integer limit
    // ---- rows -------------------------------------------------------------------------------
    std::vector<char> rowtype;         // 'N','L','G','E','R'
    std::vector<double> rhs;           // upper end for 'R'; kept but read back as 0 for 'N'
    DefaultVector<double> range{0.0};  // width for 'R' rows (kept for others, used on type change)
    DefaultVector<int> rowflags{0};    // bit 1 model cut, bit 2 delayed row
    RowMatrix rowcoefs;                // the linear matrix by row
    RowQuadratics rowq;                // quadratic parts of the rows that have one
    DefaultVector<int> ind_col{-1};    // indicator column per row, -1 none
    DefaultVector<int> ind_comp{0};    // 1 / -1, 0 none
    // ---- objectives -------------------------------------------------------------------------
    int sense = 1;                                   // 1 minimise, -1 maximise
    std::vector<Objective> objectives{Objective()};  // never empty
    QMatrix objq;                                    // objective 0: (1/2) x'Qx, value = Q_ij
    // ---- other structures -------------------------------------------------------------------
    std::vector<SosSet> sets;
    std::vector<PwlCons> pwl;
    std::vector<GenCons> gencons;
    std::vector<Directive> directives;
    std::vector<MipStart> mipstarts;
    std::vector<PoolCut> cutpool;
    std::vector<int> rowscale, colscale;        // power-of-2 exponents, empty = unscaled
    std::vector<int> secure_rows, secure_cols;  // kept by presolve; sorted, no repeats
    NonlinearStore nlp;
    // ---- names ------------------------------------------------------------------------------
    NameTable rownames{"R"}, colnames{"C"}, setnames{"S"}, pwlnames{"PWL"}, gcnames{"GC"},
        objnames{"OBJ"};

    // ---- counts -----------------------------------------------------------------------------
    int ncols() const { return static_cast<int>(lb.size()); }
    int nrows() const { return static_cast<int>(rowtype.size()); }
    int nsets() const { return static_cast<int>(sets.size()); }
    int npwl() const { return static_cast<int>(pwl.size()); }
    int ngencons() const { return static_cast<int>(gencons.size()); }
    int nobjectives() const { return static_cast<int>(objectives.size()); }
    int64_t nnz() const;  // linear matrix entries
    int64_t nsetmembers() const;
    int nqrows() const;      // rows with a quadratic part
    int nentities() const;   // non-continuous columns
    int namelength() const;  // ceil(longest current name / 8), at least 1
    bool is_mip() const;     // any entity, set, indicator, pwl or general constraint

    // ---- names ------------------------------------------------------------------------------
    // Name table of space 1..6; fails with code 1 for any other type.
    NameTable &names(int space);
    const NameTable &names(int space) const;
    int count(int space) const;                   // entities in space 1..7
    std::string name_of(int space, int k) const;  // space 1..7, k validated by the caller
    int find_name(int space, const std::string &name) const;  // spaces 1..8, -1 if unknown

    // ---- matrix -----------------------------------------------------------------------------
    double coef(int row, int col) const;
    void set_coef(int row, int col, double v);  // v == 0 removes; indices validated
    const ColumnView &column_view() const;      // built on demand, kept until a change
    // The matrix compressed by column into caller-owned arrays (nothing is kept).
    void column_arrays(std::vector<int64_t> &start, std::vector<int> &row,
                       std::vector<double> &value) const;
    void matrix_changed() { colview_valid_ = false; }

    // ---- whole-model operations (validated; all or nothing) ---------------------------------
    // Callers check array sizes and offsets (store/args.h) and pass plain pointers: n items,
    // item k holding entries start[k] .. start[k+1]-1, the last one ending at nnz; start,
    // index and value arrays may be NULL when nnz == 0. NULL obj/lb/ub/rng mean 0 / 0 / 1e20 /
    // no range. Indices, letters, NaN and duplicates are validated here.
    void add_cols(int n, int64_t nnz, const double *obj, const int64_t *start, const int *rowind,
                  const double *coef, const double *lb, const double *ub);
    void add_rows(int n, int64_t nnz, const char *type, const double *rhs, const double *rng,
                  const int64_t *start, const int *colind, const double *coef);
    // Room for n more rows holding nnz entries in all: the rows of the next add_rows calls are
    // placed without moving the row and entry arrays (each grows once, to exactly that size).
    void reserve_rows(size_t n, size_t nnz);
    // Sets: nsets starts read, the last set ends at ne; members ordered by reference value.
    void add_sets(int nsets, int64_t ne, const char *type, const int64_t *start, const int *colind,
                  const double *refval);
    void delete_rows(const std::vector<int> &rows);  // validates: range, duplicates
    void delete_cols(const std::vector<int> &cols);  // validates: range, duplicates, references
    void delete_sets(const std::vector<int> &sets);
    void delete_pwl(const std::vector<int> &ids);
    void delete_gencons(const std::vector<int> &ids);
    void delete_objective(int k);
    // Keeps objective 0 only, with zero coefficients, constant and quadratic part (its name and
    // controls stay).
    void zero_objective();
    void clear();  // the empty problem (one empty objective)

    // Exchanges the whole content (the loaders build a new model aside and swap it in).
    void swap(Model &other);

private:
    mutable ColumnView colview_;
    mutable bool colview_valid_ = false;
};

// ---- validation helpers shared by the store's C API files ----------------------------------

// The failures of the checks below (they throw).
[[noreturn]] void fail_index(const char *what, int64_t k, int64_t n);
[[noreturn]] void fail_nan(const char *what);
[[noreturn]] void fail_coefficient(const char *what, double v);
// "<what> index <k> out of range [0,<n>)" unless 0 <= k < n. Inline: it runs once per entry.
inline void check_index(const char *what, int64_t k, int64_t n)
{
    if (k < 0 || k >= n) [[unlikely]]
        fail_index(what, k, n);
}
// Refuses NaN.
inline void check_number(const char *what, double v)
{
    if (v != v) [[unlikely]]
        fail_nan(what);
}
// Refuses NaN and the infinities. For coefficients (objective, matrix, quadratic, cut and branch
// rows): unlike a bound or a right-hand side, an infinite coefficient has no meaning, and the
// solver would answer with an objective of NaN.
inline void check_coefficient(const char *what, double v)
{
    if (v - v != 0.0) [[unlikely]]  // NaN for NaN and for +-inf
        fail_coefficient(what, v);
}
// Refuses NaN and magnitudes from 1e20 on, which the store and the file readers take as
// infinite: for set members' reference values, which order the members. An infinite one orders
// nothing, and a file written with it could not be read back.
inline void check_reference_value(const char *what, double v)
{
    if (!(v > -kInfinity && v < kInfinity)) [[unlikely]]
        fail_coefficient(what, v);
}
// A value of a solution point (column value, slack, dual, reduced cost) lies strictly inside
// (-1e20, 1e20): from 1e20 on the store reads a number as infinite, and a point at infinity is
// no point. False for NaN.
inline bool is_point_value(double v)
{
    return v > -kInfinity && v < kInfinity;
}
// Refuses what is_point_value refuses: "<what> is NaN" or "<what> <v> is outside (-1e20, 1e20)".
void check_point_value(const char *what, double v);
// The side of a row that no activity satisfies: 'U' an upper side of -infinity, 'L' a lower side
// of +infinity, 0 neither (type L, G, E or R with its right-hand side and, for R, its range;
// values already clamped to +-kInfinity).
char impossible_row_side(char type, double rhs, double range);
// Refuses such a row; `row` and `k` name it in the text ("new row 3").
void check_row_sides(const char *row, int64_t k, char type, double rhs, double range);
// Checks a list of indices for range and duplicates (deletion lists).
void check_index_list(const char *what, const int *idx, int n, int count);
// Inclusive range first..last in [0, count) or the empty range first = last + 1.
// Returns the number of entities in the range.
int check_range(int first, int last, int count);

// Structure rules shared by the C API and the problem-file readers; `k` names the entity in the
// error text. Piecewise-linear constraint: at least 2 points; point i > 0 against the points
// before it (x non-decreasing, at most two points with the same x).
void check_pwl_size(int k, int64_t npoints);
void check_pwl_point(int k, const double *x, int64_t i);
// General constraint with validated column indices: AND/OR over binaries without constants,
// ABS of exactly one column, at least one argument.
void check_gencons(const Model &m, const GenCons &g, int k);
// A row penalty weight: a finite number >= 0.
void check_row_weight(double weight);

// Directive entity: a non-continuous column (>= 0) or set k as -1-k.
void check_directive_entity(const Model &m, int entity);
// The directive of an entity, appended with defaults when it has none (load order is kept).
Directive &directive_of(Model &m, int entity);

// Scaling exponents (KRVNscale) lie in [-kMaxScaleExponent, kMaxScaleExponent]; beyond that
// is far outside useful scaling.
constexpr int kMaxScaleExponent = 1000;

}  // namespace krvn
