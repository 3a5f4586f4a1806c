#include "nonlinear/formula_milp.h"

#include "base/index.h"
#include "controls/catalogue.h"
#include "core/problem.h"
#include "nonlinear/affine_ranges.h"
#include "nonlinear/evaluate.h"
#include "nonlinear/formula.h"
#include "solve/backend.h"

#include <algorithm>
#include <cmath>

namespace krvn {

namespace {

using nl::Formula;

// ---- defined columns ----------------------------------------------------------------------

enum class Kind { Max, Min, And, Or, Pwl };

// Column `col` = f(args): max/min/and/or of the arguments, or the pwl through (px, py) of
// args[0] (abs(u) is max(u, -u)).
struct Definition {
    Kind kind = Kind::Max;
    int col = -1;
    std::vector<Affine> args;
    std::vector<double> px, py;
};

// Relative reach of u's range beyond an end breakpoint that counts (see emit_pwl).
constexpr double kReachTolerance = 1e-6;

// Slope of segment i (0 for a vertical one).
double slope(const Definition &d, size_t i)
{
    const double dx = d.px[i + 1] - d.px[i];
    return dx > 0 ? (d.py[i + 1] - d.py[i]) / dx : 0.0;
}

bool has_jump(const Definition &d)
{
    for (size_t i = 0; i + 1 < d.px.size(); ++i)
        if (d.px[i] == d.px[i + 1])
            return true;
    return false;
}

// +1 convex, -1 concave (slopes non-decreasing / non-increasing, no jumps), 0 neither.
int curvature(const Definition &d)
{
    if (has_jump(d))
        return 0;
    bool convex = true, concave = true;
    for (size_t i = 0; i + 2 < d.px.size(); ++i) {
        const double a = slope(d, i), b = slope(d, i + 1);
        convex = convex && b >= a;
        concave = concave && b <= a;
    }
    return convex ? 1 : (concave ? -1 : 0);
}

// +1 non-decreasing, -1 non-increasing in every argument, 0 neither.
int monotonicity(const Definition &d)
{
    if (d.kind != Kind::Pwl)
        return 1;
    bool up = true, down = true;
    for (size_t i = 0; i + 1 < d.py.size(); ++i) {
        up = up && d.py[i + 1] >= d.py[i];
        down = down && d.py[i + 1] <= d.py[i];
    }
    return up ? 1 : (down ? -1 : 0);
}

// The pwl is one line (or a constant): t = y0 + s (u - x0).
bool is_line(const Definition &d)
{
    if (d.px.size() == 1)
        return true;
    if (has_jump(d))
        return false;
    for (size_t i = 0; i + 2 < d.px.size(); ++i)
        if (slope(d, i) != slope(d, i + 1))
            return false;
    return true;
}

Range pwl_range(const Definition &d, Range u)
{
    double lo = kInfinity, up = -kInfinity;
    auto take = [&](double v) {
        lo = std::min(lo, v);
        up = std::max(up, v);
    };
    const size_t k = d.px.size();
    for (size_t i = 0; i < k; ++i)
        if (d.px[i] >= u.lo && d.px[i] <= u.up)
            take(d.py[i]);
    // The ends of u's range, or the direction of an end segment running to infinity.
    const double s_lo = k > 1 ? slope(d, 0) : 0.0, s_hi = k > 1 ? slope(d, k - 2) : 0.0;
    if (!infinite(u.lo))
        take(nl::pwl_at(d.px, d.py, u.lo));
    else if (s_lo > 0)
        lo = -kInfinity;
    else if (s_lo < 0)
        up = kInfinity;
    if (!infinite(u.up))
        take(nl::pwl_at(d.px, d.py, u.up));
    else if (s_hi > 0)
        up = kInfinity;
    else if (s_hi < 0)
        lo = -kInfinity;
    if (lo > up)
        take(d.py[0]);  // an empty range of u (bounds crossed)
    return Range{lo, up};
}

// ---- formula operands ---------------------------------------------------------------------

struct Operand {
    bool marker = false;
    bool affine = false;
    Affine value;    // when affine
    Formula tokens;  // RPN of the operand (no End)
};

Operand leaf(const Token &t, Affine value)
{
    Operand o;
    o.affine = true;
    o.value = std::move(value);
    o.tokens.push_back(t);
    return o;
}

// Moves that never make a solution worse or infeasible: decreasing / increasing the column.
enum : int { kDown = 1, kUp = 2, kEither = 3 };

int swapped(int mask)
{
    return ((mask & kDown) ? kUp : 0) | ((mask & kUp) ? kDown : 0);
}

class Rewriter {
public:
    Rewriter(Model &m, double jump_gap) : m_(m), ranges_(m), jump_gap_(jump_gap) {}

    ExactRewrite run();

private:
    // ---- reading
    void take_general_constraints();
    void take_pwl_constraints();
    void take_formulas();
    Operand rewrite(const Formula &f);
    void apply_operator(const Token &t, std::vector<Operand> &st);
    Operand apply_function(const Token &t, std::vector<Operand> args);
    // The value of f(args) as an affine expression: folded, or a new defined column.
    bool define(Definition d, Affine &out);
    bool zero_one(const Affine &a) const;
    int add_column(Range r);

    // ---- directions
    void index_uses();
    int safe_moves(int col);
    int row_moves(int r, double c) const;
    int objective_moves(double c) const;

    // ---- constraints
    bool emit(const Definition &d);  // true: modelled from one side only
    void record_settled(const std::vector<char> &one_sided);
    void emit_max(const Definition &d, bool bounding_only);
    void emit_logical(const Definition &d);
    void emit_pwl(const Definition &d, bool bounding_only);
    void close_left_of_jump(const Definition &d, size_t i, int left_weight, int lo_ray);
    int add_row(char type, double rhs, const Affine &expr);
    void set_start_values();

    Model &m_;
    Ranges ranges_;  // of the model's columns before the rewriting, and the defined ones
    double jump_gap_;
    ExactRewrite r_;
    std::vector<Definition> defs_;
    std::vector<char> zero_one_col_;  // defined and/or columns (0/1 valued)
    bool pieces_left_ = false;

    // Uses of the defined columns (index_uses).
    struct ArgUse {
        size_t def;
        double coef;
    };
    struct RowUse {
        int row;
        double coef;
    };
    std::vector<int> defined_;                  // per column: definitions of it
    std::vector<std::vector<ArgUse>> in_args_;  // per column
    std::vector<std::vector<RowUse>> in_rows_;  // per column (defined columns only)
    std::vector<char> fixed_use_;               // per column: used where no move is safe
    std::vector<int> row_objcol_;               // per 'E' row: its objective column, or -1
    std::vector<int> moves_;                    // per column: memo of safe_moves (-1 unknown,
                                                // -2 being computed)
};

ExactRewrite Rewriter::run()
{
    r_.ncols = m_.ncols();
    r_.nrows = m_.nrows();
    r_.row_shift.assign(z(r_.nrows), 0.0);
    r_.slack_shift.assign(z(r_.nrows), 0.0);
    m_.ind_col.resize(z(r_.nrows));
    m_.ind_comp.resize(z(r_.nrows));
    take_general_constraints();
    take_pwl_constraints();
    take_formulas();
    if (!r_.changed)
        return r_;
    index_uses();
    std::vector<char> one_sided;
    for (const Definition &d : defs_)
        one_sided.push_back(emit(d));
    record_settled(one_sided);
    if (pieces_left_)
        set_start_values();
    return r_;
}

// ---- reading --------------------------------------------------------------------------------

void Rewriter::take_general_constraints()
{
    for (const GenCons &g : m_.gencons) {
        Definition d;
        d.col = g.resultant;
        for (int c : g.cols)
            d.args.push_back(column_of(c));
        for (double v : g.vals)
            d.args.push_back(constant_of(v));
        switch (g.type) {
        case 0: d.kind = Kind::Max; break;
        case 1: d.kind = Kind::Min; break;
        case 2:  // and/or of binary columns (min/max once a column is no longer binary)
        case 3: {
            bool binary = true;
            for (const Affine &a : d.args)
                binary = binary && zero_one(a);
            d.kind =
                g.type == 2 ? (binary ? Kind::And : Kind::Min) : (binary ? Kind::Or : Kind::Max);
            break;
        }
        default:  // 4: abs of its one column
            d.kind = Kind::Max;
            d.args.push_back(scaled(d.args[0], -1.0));
            break;
        }
        defs_.push_back(std::move(d));
    }
    r_.changed = r_.changed || !m_.gencons.empty();
    m_.gencons.clear();
    m_.gcnames.clear();
}

void Rewriter::take_pwl_constraints()
{
    for (const PwlCons &p : m_.pwl) {
        Definition d;
        d.kind = Kind::Pwl;
        d.col = p.resultant;
        d.args.push_back(column_of(p.col));
        d.px = p.x;
        d.py = p.y;
        nl::drop_repeated_points(d.px, d.py);
        defs_.push_back(std::move(d));
    }
    r_.changed = r_.changed || !m_.pwl.empty();
    m_.pwl.clear();
    m_.pwlnames.clear();
}

void Rewriter::take_formulas()
{
    std::vector<FormulaPiece> kept;
    const size_t ndefs = defs_.size();
    for (const FormulaPiece &q : m_.nlp.pieces) {
        const Operand o = rewrite(q.tokens);
        if (o.affine && (q.col < 0 || o.value.is_constant())) {
            r_.changed = true;
            if (q.col >= 0) {
                m_.set_coef(q.row, q.col, m_.coef(q.row, q.col) + q.factor * o.value.constant);
                continue;
            }
            for (const Entry &e : o.value.terms)
                m_.set_coef(q.row, e.index, m_.coef(q.row, e.index) + q.factor * e.value);
            const double c = q.factor * o.value.constant;
            r_.row_shift[z(q.row)] += c;
            if (m_.rowtype[z(q.row)] == 'N')
                r_.slack_shift[z(q.row)] += c;
            else
                m_.rhs[z(q.row)] -= c;
            continue;
        }
        FormulaPiece n = q;
        n.tokens = o.tokens;
        n.tokens.push_back(Token{nl::kEnd, 0.0});
        kept.push_back(std::move(n));
    }
    r_.changed = r_.changed || defs_.size() > ndefs;
    pieces_left_ = !kept.empty();
    if (r_.changed)
        m_.nlp.pieces = std::move(kept);
}

Operand Rewriter::rewrite(const Formula &f)
{
    if (f.size() <= 1)
        return leaf(Token{nl::kConstant, 1.0}, constant_of(1.0));  // F = 1
    std::vector<Operand> st;
    for (const Token &t : f) {
        switch (t.type) {
        case nl::kEnd: break;
        case nl::kConstant: st.push_back(leaf(t, constant_of(t.value))); break;
        case nl::kColumn: st.push_back(leaf(t, column_of(static_cast<int>(t.value)))); break;
        case nl::kMarker: {
            Operand o;
            o.marker = true;
            st.push_back(std::move(o));
            break;
        }
        case nl::kOperator: apply_operator(t, st); break;
        default: {  // function or user function: arguments above the marker, topmost first
            std::vector<Operand> args;
            while (!st.back().marker) {
                args.push_back(std::move(st.back()));
                st.pop_back();
            }
            st.pop_back();
            st.push_back(apply_function(t, std::move(args)));
            break;
        }
        }
    }
    return std::move(st.back());
}

void Rewriter::apply_operator(const Token &t, std::vector<Operand> &st)
{
    const int op = static_cast<int>(t.value);
    if (op == nl::kUminus) {
        Operand &a = st.back();
        a.tokens.push_back(t);
        if (a.affine)
            a.value = scaled(a.value, -1.0);
        return;
    }
    Operand b = std::move(st.back());
    st.pop_back();
    Operand &a = st.back();
    a.tokens.insert(a.tokens.end(), b.tokens.begin(), b.tokens.end());
    a.tokens.push_back(t);
    if (!a.affine || !b.affine) {
        a.affine = false;
        return;
    }
    const Affine &x = a.value, &y = b.value;
    const bool xc = x.is_constant(), yc = y.is_constant();
    bool affine = true;
    Affine r;
    switch (op) {
    case nl::kPlus: r = combine(x, 1.0, y, 1.0); break;
    case nl::kMinus: r = combine(x, 1.0, y, -1.0); break;
    case nl::kMultiply:
        if (yc)
            r = scaled(x, y.constant);
        else if (xc)
            r = scaled(y, x.constant);
        else
            affine = false;
        break;
    case nl::kDivide:
        affine = yc && y.constant != 0.0;
        if (affine)
            r = scaled(x, 1.0 / y.constant);
        break;
    default: {  // power
        const double e = yc ? y.constant : 0.0;
        if (yc && e == 1.0) {
            r = x;
        }
        else if (xc && yc && !(x.constant == 0 && e < 0) &&
                 !(x.constant < 0 && e != std::floor(e)) &&
                 std::isfinite(std::pow(x.constant, e))) {
            r = constant_of(std::pow(x.constant, e));
        }
        else {
            affine = false;
        }
        break;
    }
    }
    a.affine = affine;
    if (affine)
        a.value = std::move(r);
}

Operand Rewriter::apply_function(const Token &t, std::vector<Operand> args)
{
    Operand r;
    r.tokens.push_back(Token{nl::kMarker, 0.0});
    bool all_affine = true;
    for (size_t k = args.size(); k-- > 0;) {
        r.tokens.insert(r.tokens.end(), args[k].tokens.begin(), args[k].tokens.end());
        all_affine = all_affine && args[k].affine;
    }
    r.tokens.push_back(t);
    if (t.type != nl::kFunction || !all_affine)
        return r;

    Definition d;
    switch (static_cast<int>(t.value)) {
    case nl::kSum:
        r.affine = true;
        for (const Operand &a : args)
            r.value = combine(r.value, 1.0, a.value, 1.0);
        return r;
    case nl::kProd: {
        Affine p = constant_of(1.0);
        for (const Operand &a : args) {
            if (a.value.is_constant()) {
                p = scaled(p, a.value.constant);
            }
            else if (p.is_constant()) {
                p = scaled(a.value, p.constant);
            }
            else {
                return r;
            }
        }
        r.affine = true;
        r.value = std::move(p);
        return r;
    }
    case nl::kMax:
    case nl::kMin:
        d.kind = static_cast<int>(t.value) == nl::kMax ? Kind::Max : Kind::Min;
        for (const Operand &a : args)
            d.args.push_back(a.value);
        break;
    case nl::kAbs:
        d.kind = Kind::Max;
        d.args = {args[0].value, scaled(args[0].value, -1.0)};
        break;
    case nl::kPwl:
        d.kind = Kind::Pwl;
        d.args.push_back(args[0].value);
        for (size_t k = 1; k + 1 < args.size(); k += 2) {
            if (!args[k].value.is_constant() || !args[k + 1].value.is_constant())
                return r;
            d.px.push_back(args[k].value.constant);
            d.py.push_back(args[k + 1].value.constant);
        }
        nl::drop_repeated_points(d.px, d.py);
        if (nl::pwl_fault(d.px))
            return r;  // left to the evaluator, which reports it
        break;
    default: return r;
    }
    const int ncols = m_.ncols();
    if (!define(std::move(d), r.value))
        return r;
    r.affine = true;
    if (m_.ncols() > ncols)
        r.tokens = {Token{nl::kColumn, static_cast<double>(ncols)}};
    return r;
}

// A 0/1 valued argument: a binary (or integer within [0, 1]) column, or an and/or column.
bool Rewriter::zero_one(const Affine &a) const
{
    if (a.terms.size() != 1 || a.constant != 0.0 || a.terms[0].value != 1.0)
        return false;
    const int j = a.terms[0].index;
    if (z(j) < zero_one_col_.size() && zero_one_col_[z(j)])
        return true;
    const char t = m_.coltype[z(j)];
    const Range r = column_range(m_, j);
    return (t == 'B' || t == 'I') && r.lo >= 0.0 && r.up <= 1.0;
}

int Rewriter::add_column(Range r)
{
    m_.add_cols(1, 0, nullptr, nullptr, nullptr, nullptr, &r.lo, &r.up);
    return m_.ncols() - 1;
}

bool Rewriter::define(Definition d, Affine &out)
{
    Range value;
    if (d.kind == Kind::Pwl) {
        const Affine &u = d.args[0];
        if (d.px.size() == 1 || u.is_constant()) {
            out = constant_of(nl::pwl_at(d.px, d.py, u.constant));
            return true;
        }
        if (is_line(d)) {
            const double s = slope(d, 0);
            out = combine(constant_of(d.py[0] - s * d.px[0]), 1.0, u, s);
            return true;
        }
        value = pwl_range(d, ranges_.of(u));
    }
    else {
        // max = -min(-args): work on the maximum of sign * args.
        const double sign = d.kind == Kind::Max ? 1.0 : -1.0;
        std::vector<Range> ranges;
        for (const Affine &a : d.args) {
            Range r = ranges_.of(a);
            ranges.push_back(sign > 0 ? r : Range{-r.up, -r.lo});
        }
        // An argument at least as large as every other one's upper end is the value.
        for (size_t i = 0; i < d.args.size(); ++i) {
            bool dominant = true;
            for (size_t k = 0; k < d.args.size() && dominant; ++k)
                dominant = k == i || ranges[k].up <= ranges[i].lo;
            if (dominant) {
                out = d.args[i];
                return true;
            }
        }
        double lo = -kInfinity, up = -kInfinity;
        for (const Range &r : ranges) {
            lo = std::max(lo, r.lo);
            up = std::max(up, r.up);
        }
        value = sign > 0 ? Range{lo, up} : Range{-up, -lo};
        // Over 0/1 arguments: and (min) / or (max), constants folded away.
        bool logical = true;
        for (const Affine &a : d.args)
            logical = logical && (zero_one(a) ||
                                  (a.is_constant() && (a.constant == 0.0 || a.constant == 1.0)));
        if (logical) {
            std::vector<Affine> cols;
            for (const Affine &a : d.args)
                if (!a.is_constant())
                    cols.push_back(a);
            // (A constant that decides the value made one argument dominant above.)
            d.args = std::move(cols);
            d.kind = sign > 0 ? Kind::Or : Kind::And;
            if (d.args.size() == 1) {
                out = d.args[0];
                return true;
            }
        }
    }
    // The column's range is known to the rewriting; in the model it is free (an and/or
    // column excepted, its rows need the range [0, 1]), so that a bound of its own never
    // takes a dual that belongs to the rows its range comes from.
    const bool logical = d.kind == Kind::And || d.kind == Kind::Or;
    d.col = add_column(logical ? value : Range{-kInfinity, kInfinity});
    ranges_.record(d.col, value);
    if (d.kind == Kind::And || d.kind == Kind::Or) {
        zero_one_col_.resize(z(m_.ncols()), 0);
        zero_one_col_[z(d.col)] = 1;
    }
    out = column_of(d.col);
    defs_.push_back(std::move(d));
    return true;
}

// ---- directions -----------------------------------------------------------------------------

// How the model reacts to moving a defined column t: every use of t allows a set of moves
// (kDown: decreasing t never makes a solution worse or infeasible; kUp: increasing). A convex
// max/abs/pwl may be modelled by t >= f only (t above its value) when decreasing t is always
// safe: a solution with t above f(args) then gives one with t = f(args) that is as good.
// Uses: a matrix coefficient c in an 'L' row allows kDown for c > 0 (kUp for c < 0), 'G' the
// opposite, 'N' both, 'E'/'R' none; an 'E' row that only defines an objective column s (free,
// continuous, in no other row or term) acts like the objective through s; an objective
// coefficient allows the move that does not raise the (minimisation) objective; an argument
// of another defined column t' passes on t''s moves through the monotonicity of its
// function; quadratic terms, sets, remaining formulas and further objectives allow none.
void Rewriter::index_uses()
{
    const int n = m_.ncols(), nr = m_.nrows();
    defined_.assign(z(n), 0);
    in_args_.assign(z(n), {});
    in_rows_.assign(z(n), {});
    fixed_use_.assign(z(n), 0);
    moves_.assign(z(n), -1);
    for (size_t k = 0; k < defs_.size(); ++k) {
        ++defined_[z(defs_[k].col)];
        const double mono = monotonicity(defs_[k]);
        for (const Affine &a : defs_[k].args)
            for (const Entry &e : a.terms)
                in_args_[z(e.index)].push_back(ArgUse{k, mono * e.value});
    }
    for (const FormulaPiece &q : m_.nlp.pieces) {
        if (q.col >= 0)
            fixed_use_[z(q.col)] = 1;
        for (const Token &t : q.tokens)
            if (t.type == nl::kColumn)
                fixed_use_[z(static_cast<int>(t.value))] = 1;
    }
    for (const QTerm &t : m_.objq.terms())
        fixed_use_[z(t.i)] = fixed_use_[z(t.j)] = 1;
    for (const auto &part : m_.rowq.parts())
        for (const QTerm &t : part.second.terms())
            fixed_use_[z(t.i)] = fixed_use_[z(t.j)] = 1;
    for (const SosSet &s : m_.sets)
        for (int c : s.cols)
            fixed_use_[z(c)] = 1;
    // Several objectives: their weights and priorities decide which way is better.
    for (size_t o = 0; m_.objectives.size() > 1 && o < m_.objectives.size(); ++o)
        for (size_t j = 0; j < m_.objectives[o].coef.size(); ++j)
            if (m_.objectives[o].coef[j] != 0.0)
                fixed_use_[j] = 1;

    std::vector<int> count(z(n), 0);
    for (int r = 0; r < nr; ++r)
        for (const Entry &e : m_.rowcoefs[z(r)]) {
            ++count[z(e.index)];
            if (defined_[z(e.index)])
                in_rows_[z(e.index)].push_back(RowUse{r, e.value});
        }
    // Objective columns of 'E' rows: s in no other row or term, continuous, with bounds the
    // row never reaches (y = max(...) with y in the objective; the module's transfer of a
    // formula objective).
    row_objcol_.assign(z(nr), -1);
    for (int r = 0; r < nr; ++r) {
        if (m_.rowtype[z(r)] != 'E' || m_.ind_comp[z(r)] != 0)
            continue;
        for (const Entry &e : m_.rowcoefs[z(r)]) {
            const size_t j = z(e.index);
            if (count[j] != 1 || m_.coltype[j] != 'C' || fixed_use_[j] || defined_[j] ||
                !in_args_[j].empty())
                continue;
            Affine rest;  // s = (rhs - rest) / a_s
            for (const Entry &o : m_.rowcoefs[z(r)])
                if (o.index != e.index)
                    rest.terms.push_back(o);
            const Affine free = combine(constant_of(m_.rhs[z(r)]), 1.0, rest, -1.0);
            const Range s = scaled(ranges_.of(free), 1.0 / e.value);
            if ((m_.lb[j] <= -kInfinity || s.lo >= m_.lb[j]) &&
                (m_.ub[j] >= kInfinity || s.up <= m_.ub[j])) {
                row_objcol_[z(r)] = e.index;
                break;
            }
        }
    }
}

int Rewriter::objective_moves(double c) const
{
    const double v = m_.sense * c;  // rate of the minimisation objective
    return v > 0 ? kDown : (v < 0 ? kUp : kEither);
}

int Rewriter::row_moves(int r, double c) const
{
    switch (m_.rowtype[z(r)]) {
    case 'N': return kEither;
    case 'L': return c > 0 ? kDown : kUp;
    case 'G': return c > 0 ? kUp : kDown;
    case 'E': {
        const int s = row_objcol_[z(r)];
        if (s < 0)
            return 0;
        // s = (rhs - rest - c t) / a_s moves by -c / a_s per unit of t.
        const double a_s = m_.coef(r, s);
        const std::vector<double> &obj = m_.objectives[0].coef;
        const double cs = z(s) < obj.size() ? obj[z(s)] : 0.0;
        return objective_moves(-cs * c / a_s);
    }
    default: return 0;
    }
}

int Rewriter::safe_moves(int col)
{
    int &memo = moves_[z(col)];
    if (memo >= 0)
        return memo;
    if (memo == -2)
        return 0;  // used in its own definition (a cycle): no move is safe
    memo = -2;
    int moves = kEither;
    if (fixed_use_[z(col)] || defined_[z(col)] > 1)
        moves = 0;
    const std::vector<double> &obj = m_.objectives[0].coef;
    if (moves && z(col) < obj.size())
        moves &= objective_moves(obj[z(col)]);
    for (const RowUse &u : in_rows_[z(col)]) {
        if (!moves)
            break;
        moves &= row_moves(u.row, u.coef);
    }
    for (const ArgUse &u : in_args_[z(col)]) {
        if (!moves)
            break;
        // Moving col moves the defined column the same way (coef > 0) or the other way.
        const int outer = u.coef == 0.0 ? 0 : safe_moves(defs_[u.def].col);
        moves &= u.coef > 0 ? outer : swapped(outer);
    }
    memo = moves;
    return moves;
}

// ---- constraints ----------------------------------------------------------------------------

int Rewriter::add_row(char type, double rhs, const Affine &expr)
{
    std::vector<int> cols;
    std::vector<double> vals;
    for (const Entry &e : expr.terms) {
        cols.push_back(e.index);
        vals.push_back(e.value);
    }
    const double b = rhs - expr.constant;
    const int64_t start = 0;
    m_.add_rows(1, static_cast<int64_t>(cols.size()), &type, &b, nullptr, &start, cols.data(),
                vals.data());
    return m_.nrows() - 1;
}

bool Rewriter::emit(const Definition &d)
{
    const int moves = safe_moves(d.col);
    const bool continuous = m_.coltype[z(d.col)] == 'C';
    const double lb = m_.lb[z(d.col)], ub = m_.ub[z(d.col)];
    switch (d.kind) {
    case Kind::And:
    case Kind::Or: emit_logical(d); return false;
    case Kind::Max:
    case Kind::Min: {
        // Bounding from one side only is exact when the column's own bound on that side
        // never cuts the function off.
        const bool max = d.kind == Kind::Max;
        double reach = max ? -kInfinity : kInfinity;  // max of the lower ends / min of uppers
        for (const Affine &a : d.args) {
            const Range r = ranges_.of(a);
            reach = max ? std::max(reach, r.lo) : std::min(reach, r.up);
        }
        const bool side = max ? (moves & kDown) && lb <= reach : (moves & kUp) && ub >= reach;
        emit_max(d, continuous && side);
        return continuous && side;
    }
    case Kind::Pwl: {
        const int c = curvature(d);
        const Range v = is_line(d) ? Range{0, 0} : pwl_range(d, ranges_.of(d.args[0]));
        const bool side =
            (c > 0 && (moves & kDown) && lb <= v.lo) || (c < 0 && (moves & kUp) && ub >= v.up);
        emit_pwl(d, continuous && side);
        return continuous && side;
    }
    }
    return false;
}

// The one-sided definitions whose column is an argument of one-sided definitions only (an
// exactly modelled user would need its own decisions redone when the column moves).
void Rewriter::record_settled(const std::vector<char> &one_sided)
{
    const std::vector<double> &obj = m_.objectives[0].coef;
    for (size_t k = 0; k < defs_.size(); ++k) {
        const Definition &d = defs_[k];
        if (!one_sided[k])
            continue;
        bool users_one_sided = true;
        for (const ArgUse &u : in_args_[z(d.col)])
            users_one_sided = users_one_sided && one_sided[u.def];
        if (!users_one_sided)
            continue;
        SettledColumn c;
        c.kind = d.kind == Kind::Max   ? SettledColumn::Max
                 : d.kind == Kind::Min ? SettledColumn::Min
                                       : SettledColumn::Pwl;
        c.col = d.col;
        c.args = d.args;
        c.px = d.px;
        c.py = d.py;
        c.cost = z(d.col) < obj.size() ? obj[z(d.col)] : 0.0;
        for (const RowUse &u : in_rows_[z(d.col)]) {
            SettledColumn::RowUse use{u.row, u.coef, -1, 0.0, 0.0};
            if (m_.rowtype[z(u.row)] == 'E' && row_objcol_[z(u.row)] >= 0) {
                use.objcol = row_objcol_[z(u.row)];
                use.objcol_coef = m_.coef(u.row, use.objcol);
                use.objcol_cost = z(use.objcol) < obj.size() ? obj[z(use.objcol)] : 0.0;
            }
            c.rows.push_back(use);
        }
        r_.settled.push_back(std::move(c));
    }
}

void Rewriter::emit_max(const Definition &d, bool bounding_only)
{
    const bool max = d.kind == Kind::Max;
    const char above = max ? 'G' : 'L', below = max ? 'L' : 'G';
    const Affine t = column_of(d.col);
    const size_t k = d.args.size();
    std::vector<Affine> gap(k);  // t - a_i
    for (size_t i = 0; i < k; ++i) {
        gap[i] = combine(t, 1.0, d.args[i], -1.0);
        add_row(above, 0.0, gap[i]);
    }
    if (bounding_only)
        return;
    // Arguments that can be the value: the one with the largest lower end (of sign * a) and
    // every one whose upper end exceeds it.
    std::vector<Range> ranges;
    size_t best = 0;
    for (size_t i = 0; i < k; ++i) {
        Range r = ranges_.of(d.args[i]);
        ranges.push_back(max ? r : Range{-r.up, -r.lo});
        if (ranges[i].lo > ranges[best].lo)
            best = i;
    }
    std::vector<size_t> cand;
    for (size_t i = 0; i < k; ++i)
        if (i == best || ranges[i].up > ranges[best].lo)
            cand.push_back(i);
    if (cand.size() == 1) {
        add_row(below, 0.0, gap[cand[0]]);
        return;
    }
    Affine pick;
    std::vector<int> sel;
    for (size_t i = 0; i < cand.size(); ++i) {
        const Range b{0.0, 1.0};
        sel.push_back(add_column(b));
        m_.coltype[z(sel.back())] = 'B';
        pick = combine(pick, 1.0, column_of(sel.back()), 1.0);
    }
    add_row('E', 1.0, pick);
    // z_i = 1 -> sign * (t - a_i) <= 0: a big-M row sign * (t - a_i) <= M_i (1 - z_i) with
    // M_i = max_k U_k - L_i (of sign * a) when finite, else an indicator row.
    const double sign = max ? 1.0 : -1.0;
    double top = -kInfinity;
    for (const Range &r : ranges)
        top = std::max(top, r.up);
    bool indicators = false;
    for (size_t i = 0; i < cand.size(); ++i) {
        const double big_m = top - ranges[cand[i]].lo;
        if (infinite(top) || infinite(ranges[cand[i]].lo) || infinite(big_m)) {
            const int r = add_row(below, 0.0, gap[cand[i]]);
            m_.ind_col.set(z(r), sel[i]);
            m_.ind_comp.set(z(r), 1);
            indicators = true;
            continue;
        }
        add_row('L', big_m, combine(scaled(gap[cand[i]], sign), 1.0, column_of(sel[i]), big_m));
    }
    if (!indicators)
        return;
    // The relaxation of an indicator row leaves sign * t unbounded above; the valid row
    //   sign * t <= sum over i in F (sign * a_i - L_i) + max(L_i, i in F; U_i, i not in F),
    // F the arguments with a finite L_i (the value a_k is at most a_k - L_k + L_k when k is in
    // F, at most U_k otherwise, and every term of the sum is >= 0), keeps it bounded.
    Affine bound = scaled(t, sign);
    double reach = -kInfinity;
    for (size_t i = 0; i < k; ++i) {
        if (!infinite(ranges[i].lo)) {
            bound =
                combine(bound, 1.0, combine(d.args[i], -sign, constant_of(ranges[i].lo), 1.0), 1.0);
            reach = std::max(reach, ranges[i].lo);
        }
        else if (!infinite(ranges[i].up)) {
            reach = std::max(reach, ranges[i].up);
        }
        else {
            return;  // an argument without any finite end: no such row
        }
    }
    add_row('L', reach, bound);
}

void Rewriter::emit_logical(const Definition &d)
{
    const bool conj = d.kind == Kind::And;
    const Affine t = column_of(d.col);
    Affine sum;
    for (const Affine &b : d.args) {
        add_row(conj ? 'L' : 'G', 0.0, combine(t, 1.0, b, -1.0));  // t <= b / t >= b
        sum = combine(sum, 1.0, b, 1.0);
    }
    const double k = static_cast<double>(d.args.size());
    // and: t >= sum b - (k - 1); or: t <= sum b
    add_row(conj ? 'G' : 'L', conj ? 1.0 - k : 0.0, combine(t, 1.0, sum, -1.0));
    // The value is 0 or 1 whatever the column's own bounds.
    const Range r = column_range(m_, d.col);
    if (r.lo < 0.0)
        m_.lb[z(d.col)] = 0.0;
    if (r.up > 1.0)
        m_.ub[z(d.col)] = 1.0;
}

void Rewriter::emit_pwl(const Definition &d, bool bounding_only)
{
    const Affine t = column_of(d.col);
    const Affine &u = d.args[0];
    const size_t k = d.px.size();
    if (is_line(d)) {  // t - s u = y0 - s x0
        const double s = k > 1 ? slope(d, 0) : 0.0;
        add_row('E', d.py[0] - s * d.px[0], combine(t, 1.0, u, -s));
        return;
    }
    if (bounding_only) {  // t above (convex) or below (concave) every segment's line
        const char type = curvature(d) > 0 ? 'G' : 'L';
        for (size_t i = 0; i + 1 < k; ++i) {
            const double s = slope(d, i);
            add_row(type, d.py[i] - s * d.px[i], combine(t, 1.0, u, -s));
        }
        return;
    }
    // Convex combination of the breakpoints, with rays along the end segments.
    const Range ur = ranges_.of(u);
    // How far u's range reaches beyond the end breakpoints. The range of u comes from rows,
    // with their tolerance: a reach within it (u held at an end by a row) is none, as a ray
    // column of such a tiny upper bound only makes the model badly scaled.
    auto reach = [](double end, double beyond) {
        const double r = infinite(beyond) ? kInfinity : std::fabs(beyond - end);
        return r > kReachTolerance * std::max(1.0, std::fabs(end)) ? r : 0.0;
    };
    const double lo_reach = ur.lo < d.px[0] ? reach(d.px[0], ur.lo) : 0.0;
    const double hi_reach = ur.up > d.px[k - 1] ? reach(d.px[k - 1], ur.up) : 0.0;
    std::vector<int> members;
    Affine weights, at_x = scaled(u, -1.0), at_y = scaled(t, -1.0);
    int lo_ray = -1;
    if (lo_reach > 0) {
        const int c = add_column(Range{0.0, lo_reach});
        lo_ray = c;
        members.push_back(c);
        at_x = combine(at_x, 1.0, column_of(c), -1.0);
        at_y = combine(at_y, 1.0, column_of(c), -slope(d, 0));
    }
    std::vector<int> lambda;
    for (size_t i = 0; i < k; ++i) {
        const int c = add_column(Range{0.0, 1.0});
        lambda.push_back(c);
        members.push_back(c);
        weights = combine(weights, 1.0, column_of(c), 1.0);
        at_x = combine(at_x, 1.0, column_of(c), d.px[i]);
        at_y = combine(at_y, 1.0, column_of(c), d.py[i]);
    }
    if (hi_reach > 0) {
        const int c = add_column(Range{0.0, hi_reach});
        members.push_back(c);
        at_x = combine(at_x, 1.0, column_of(c), 1.0);
        at_y = combine(at_y, 1.0, column_of(c), slope(d, k - 2));
    }
    add_row('E', 1.0, weights);
    add_row('E', 0.0, at_x);  // sum l x - m_lo + m_hi - u = 0
    add_row('E', 0.0, at_y);  // sum l y - s_lo m_lo + s_hi m_hi - t = 0
    std::vector<double> refs;
    for (size_t i = 0; i < members.size(); ++i)
        refs.push_back(static_cast<double>(i + 1));
    const int64_t start = 0;
    const char sos2 = '2', sos1 = '1';
    m_.add_sets(1, static_cast<int64_t>(members.size()), &sos2, &start, members.data(),
                refs.data());
    for (size_t i = 0; i + 1 < k; ++i)
        if (d.px[i] == d.px[i + 1]) {
            const int pair[2] = {lambda[i], lambda[i + 1]};
            const double pref[2] = {1.0, 2.0};
            m_.add_sets(1, 2, &sos1, &start, pair, pref);
            close_left_of_jump(d, i, lambda[i], lo_ray);
        }
}

// At a jump abscissa x_i = x_i+1 the value is y_i+1, the right segment's: the left segment
// (or the ray left of a jump at the first breakpoint) ends short of the jump by jump_gap_
// times the larger of 1, |x_i| and the breakpoints' span, so that no solution within the
// solver's tolerances holds u at x_i with the value y_i (see rewrite_exact). u takes no value
// in that short gap.
void Rewriter::close_left_of_jump(const Definition &d, size_t i, int left_weight, int lo_ray)
{
    const double span = d.px.back() - d.px.front();
    const double gap = jump_gap_ * std::max({1.0, std::fabs(d.px[i]), span});
    if (i > 0) {  // l_i = 1 - l_i-1 <= 1 - gap / (x_i - x_i-1)
        const double share = std::min(0.5, gap / (d.px[i] - d.px[i - 1]));
        m_.ub[z(left_weight)] = 1.0 - share;
        return;
    }
    if (lo_ray < 0) {  // u never reaches left of the first breakpoint
        m_.ub[z(left_weight)] = 0.0;
        return;
    }
    // l_0 > 0 only together with the ray (its only neighbour in the SOS2 besides l_1, which
    // the SOS1 excludes), and then l_0 = 1: m_lo >= gap l_0.
    add_row('G', 0.0, combine(column_of(lo_ray), 1.0, column_of(left_weight), -gap));
}

// Start values of the defined columns for the SLP: their functions at the start point.
void Rewriter::set_start_values()
{
    const int n = m_.ncols();
    std::vector<double> x(z(n), 0.0);
    const std::vector<double> &iv = m_.nlp.initial_value;
    for (int j = 0; j < r_.ncols; ++j) {
        const double v = z(j) < iv.size() && !std::isnan(iv[z(j)]) ? iv[z(j)] : 0.0;
        x[z(j)] = std::min(std::max(v, m_.lb[z(j)]), m_.ub[z(j)]);
    }
    for (const Definition &d : defs_) {
        if (d.col < r_.ncols)
            continue;  // a column of the model keeps its own start
        double v = 0.0;
        if (d.kind == Kind::Pwl) {
            v = nl::pwl_at(d.px, d.py, value_at(d.args[0], x));
        }
        else {
            const bool max = d.kind == Kind::Max || d.kind == Kind::Or;
            v = value_at(d.args[0], x);
            for (const Affine &a : d.args)
                v = max ? std::max(v, value_at(a, x)) : std::min(v, value_at(a, x));
        }
        x[z(d.col)] = v;
        m_.nlp.set_initial_value(d.col, n, v);
    }
}

}  // namespace

// ---- entry points ---------------------------------------------------------------------------

bool has_exact_content(const Model &m)
{
    return !m.nlp.pieces.empty() || !m.pwl.empty() || !m.gencons.empty();
}

ExactRewrite rewrite_exact(Model &m, double jump_gap)
{
    return Rewriter(m, jump_gap).run();
}

double jump_gap(double int_tol, double feas_tol)
{
    return 4.0 * int_tol + 2.0 * feas_tol;
}

namespace {

double settled_value(const SettledColumn &c, const std::vector<double> &x)
{
    if (c.kind == SettledColumn::Pwl)
        return nl::pwl_at(c.px, c.py, value_at(c.args[0], x));
    double v = value_at(c.args[0], x);
    for (const Affine &a : c.args)
        v = c.kind == SettledColumn::Max ? std::max(v, value_at(a, x))
                                         : std::min(v, value_at(a, x));
    return v;
}

// Sets the one-sided defined columns of a solution to their values (a move the rewriting
// found safe: rows stay satisfied, the objective gets no worse).
void settle(const ExactRewrite &r, SolveOutput &out)
{
    if (!out.has_x)
        return;
    for (const SettledColumn &c : r.settled) {
        if (z(c.col) >= out.x.size())
            continue;
        const double delta = settled_value(c, out.x) - out.x[z(c.col)];
        if (delta == 0.0 || !std::isfinite(delta))
            continue;
        out.x[z(c.col)] += delta;
        out.objval += c.cost * delta;
        for (const SettledColumn::RowUse &u : c.rows) {
            if (u.objcol >= 0) {  // the row's objective column takes up the change
                const double ds = -u.coef * delta / u.objcol_coef;
                out.x[z(u.objcol)] += ds;
                out.objval += u.objcol_cost * ds;
                continue;
            }
            if (z(u.row) < out.activity.size())
                out.activity[z(u.row)] += u.coef * delta;
            if (z(u.row) < out.slack.size())
                out.slack[z(u.row)] -= u.coef * delta;
        }
    }
}

}  // namespace

void restrict_output(const ExactRewrite &r, SolveOutput &out)
{
    settle(r, out);
    const size_t n = z(r.ncols), nr = z(r.nrows);
    const bool grown = out.x.size() > n || out.activity.size() > nr || out.dual.size() > nr ||
                       out.redcost.size() > n || out.colstat.size() > n || out.rowstat.size() > nr;
    auto cut = [](std::vector<double> &v, size_t size) {
        if (v.size() > size)
            v.resize(size);
    };
    cut(out.x, n);
    cut(out.redcost, n);
    cut(out.activity, nr);
    cut(out.slack, nr);
    cut(out.dual, nr);
    if (out.has_x && out.activity.size() == nr && out.slack.size() == nr)
        for (size_t i = 0; i < nr; ++i) {
            out.activity[i] += r.row_shift[i];
            out.slack[i] -= r.slack_shift[i];
        }
    // The root relaxation (of the MILP model) on the model's own columns and rows.
    cut(out.root_x, n);
    cut(out.root_redcost, n);
    cut(out.root_slack, nr);
    cut(out.root_dual, nr);
    if (out.has_root && out.root_slack.size() == nr)
        for (size_t i = 0; i < nr; ++i)
            out.root_slack[i] -= r.slack_shift[i];
    if (!grown)
        return;
    // A basis and rays of the larger problem describe nothing of the model's own.
    out.has_basis = false;
    out.colstat.clear();
    out.rowstat.clear();
    out.has_primal_ray = false;
    out.primal_ray.clear();
    out.has_dual_ray = false;
    out.dual_ray.clear();
}

ExactSolveScope::ExactSolveScope(Problem &p) : p_(p)
{
    if (!has_exact_content(p.model))
        return;
    Model work = p.model;
    rewrite_ = rewrite_exact(work, jump_gap(p.controls.double_value(ctrl::miptol),
                                            p.controls.double_value(ctrl::feastol)));
    if (!rewrite_.changed)
        return;
    serial_ = p.results.serial;
    p.model.swap(work);
    own_.swap(work);
}

ExactSolveScope::~ExactSolveScope()
{
    if (!rewrite_.changed)
        return;
    // What the solve's callbacks stored on the rewritten model (pool cuts, MIP starts) belongs
    // to the problem: keep what is stated on its own columns; a cut or start on a column the
    // rewriting added has no meaning without it and is dropped.
    const int ncols = rewrite_.ncols;
    std::vector<PoolCut> pool = std::move(p_.model.cutpool);
    pool.erase(std::remove_if(pool.begin(), pool.end(),
                              [&](const PoolCut &c) {
                                  return std::any_of(
                                      c.coefs.begin(), c.coefs.end(),
                                      [&](const Entry &e) { return e.index >= ncols; });
                              }),
               pool.end());
    std::vector<MipStart> starts = std::move(p_.model.mipstarts);
    for (MipStart &s : starts) {
        size_t kept = 0;
        for (size_t k = 0; k < s.cols.size(); ++k)
            if (s.cols[k] < ncols) {
                s.cols[kept] = s.cols[k];
                s.vals[kept++] = s.vals[k];
            }
        s.cols.resize(kept);
        s.vals.resize(kept);
    }
    p_.model.swap(own_);
    p_.model.cutpool = std::move(pool);
    p_.model.mipstarts = std::move(starts);
    if (p_.results.serial != serial_)
        restrict_output(rewrite_, p_.results.last);
}

}  // namespace krvn
