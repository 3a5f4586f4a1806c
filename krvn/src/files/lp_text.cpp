// LP text writer: a readable form for linear, quadratic and mixed-integer problems, in the LP
// format that lp_reader.cpp and other tools (HiGHS among them) read.
//
//   \Problem name: <name>
//   Maximize
//    <objective>: + 3 x + 0 y + 1.5        every column in order, then the constant
//   Subject To
//    <row>: + 1 x - 2 y <= 4               relations <=, >=, =; a free row ">= -inf"
//    <row>: + 1 x + 1 Rg<row> = 4          a range [2, 4]: with 0 <= Rg<row> <= 2 in Bounds
//   Bounds
//    <col> free | <col> = v | lo <= <col> <= up
//   Generals / Binaries / Semi-continuous
//    <col> <col> ...
//   SOS
//    <set>: S1:: <col>:<weight> ...
//   General Constraints
//    <name>: r = MAX ( x , y , 3 ) | MIN | AND | OR | ABS ( ... )
//    <name>: y = PWL ( x ) : ( x1 , y1 ) ( x2 , y2 ) ...
//   End
//
// Quadratic parts: "+ [ a x ^2 + b x * y ] / 2" in the objective ((1/2) x'Qx with a = Q_xx,
// b = 2 Q_xy), "+ [ ... ]" in rows (x'Ax); indicator rows start "<col> = 1 ->" (or "= 0");
// a semi-continuous column's bounds give its limit and upper bound, and a semi-integer column
// is listed as both general and semi-continuous.
//
// Keyword lines start in column 1, data lines are indented, '\' starts a comment. Names are the
// percent-encoded names of the problem, with the characters the LP format gives a meaning
// (operators, ':', '\', brackets, a leading digit, '.' or '/', and names read as words such
// as "inf" or "free") percent-encoded too; infinite bounds are written "-inf" and "inf".
// Problems whose names are not unique, and problems with partially integer columns, delayed
// rows, model cuts, several objectives or nonlinear content are refused: those need the MPS
// form.
// A ranged row lo <= a'x <= up is written as gurobipy writes it, as the equation
// a'x + Rg<row> = up with a range column 0 <= Rg<row> <= up - lo (named Rg<row>_<k> where that
// name is taken), which every LP reader reads to the same feasible set. The range column is
// listed in no objective, as every column of the problem is, and lp_reader.cpp turns it back
// into the row's range, so that a file read back holds the same rows and columns. A row whose
// name is too long to make a column name of goes to a Ranges section as "<row> <width>" (its
// row "<= up"), which only this library's reader knows.
#include "base/error.h"
#include "files/problem_file.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>

namespace krvn {
namespace files {

namespace {

const char kNameComment[] = "\\Problem name:";
constexpr size_t kMaxColumnNameBytes = 1023;  // what the readers take (read_name)

// A percent-encoded name made safe for the LP format: what a reader could take for an
// operator, a number, a keyword or a bracket is percent-encoded as well.
std::string lp_name(const std::string &enc)
{
    std::string low;
    for (char c : enc)
        low += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool word = low == "inf" || low == "infinity" || low == "free";
    std::string out;
    for (size_t k = 0; k < enc.size(); ++k) {
        const char c = enc[k];
        const bool first = k == 0;
        const bool digit = std::isdigit(static_cast<unsigned char>(c));
        if (std::strchr(":+-*^<>=\\[]", c) || (first && (word || c == '/' || c == '.' || digit))) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
            out += buf;
        }
        else {
            out += c;
        }
    }
    return out;
}

void refuse(const char *what)
{
    fail(kUnsupported, "LP text cannot hold %s; write the problem as MPS", what);
}

void check_lp_content(const Problem &p, const BodyNames &names)
{
    const Model &m = p.model;
    for (int j = 0; j < m.ncols(); ++j) {
        const char t = m.coltype[j];
        if (t == 'P')
            refuse("partially integer columns");
        if ((t == 'S' || t == 'R') && m.lb[j] != 0.0)
            refuse("semi-continuous columns with a lower bound besides their limit");
    }
    for (int r = 0; r < m.nrows(); ++r) {
        if (m.ind_comp[r] != 0 && !std::strchr("LGE", m.rowtype[r]))
            refuse("indicator rows with a range or without a relation");
        if (m.rowflags[r] != 0)
            refuse("delayed rows or model cuts");
    }
    const Objective &o = m.objectives[0];
    if (m.nobjectives() > 1 || o.priority != 0 || o.weight != 1.0 || o.abstol != 0.0 ||
        o.reltol != 0.0)
        refuse("several objectives or objective settings");
    const NonlinearStore &s = m.nlp;
    if (!s.pieces.empty() || !s.row_status.empty() || !s.row_weight.empty() || !s.det_row.empty() ||
        !s.initial_value.empty())
        refuse("nonlinear content");
    // LP text holds every name of the problem once it is unique (body_names with lp): a name
    // left to a stand-in is one that repeats.
    if (!names.renamed.empty()) {
        const auto [space, k] = names.renamed.front();
        const char *what = space == kRowNames      ? "row"
                           : space == kColumnNames ? "column"
                                                   : "objective";
        const std::string name = encode_name(m.names(space).get(k));
        fail(kUnsupported,
             "LP text cannot hold duplicate names (%s name '%s' is used twice); write the "
             "problem as MPS",
             what, name.c_str());
    }
}

}  // namespace

std::string write_lp(const Problem &p, const WriteOptions &o)
{
    const Model &m = p.model;
    BodyNames names = body_names(m, true);
    check_lp_content(p, names);
    for (auto *list : {&names.rows, &names.cols})
        for (std::string &n : *list)
            n = lp_name(n);
    names.objective = lp_name(names.objective);
    auto num = [&](double v) { return number(v, o); };
    auto bound_num = [&](double v) {
        return v <= -kInfinity ? std::string("-inf") : v >= kInfinity ? "inf" : num(v);
    };
    auto term = [&](double v, const std::string &name) {
        return std::string(v < 0 ? " - " : " + ") + num(std::fabs(v)) + ' ' + name;
    };
    // A quadratic part "[ a x ^2 + b x * y ... ]" (the exponent joined to its '^', as SCIP's
    // reader needs it): diagonal entries times `diag`, the others times `off` (each entry of
    // the upper triangle stands for both halves).
    auto quadratic = [&](const QMatrix &q, double diag, double off) {
        std::string t = " + [";
        for (const QTerm &e : q.terms()) {
            const std::string &a = names.cols[e.i], &b = names.cols[e.j];
            t += e.i == e.j ? term(diag * e.value, a + " ^2") : term(off * e.value, a + " * " + b);
        }
        return t + " ]";
    };
    std::string out;
    if (!p.name.empty())
        out += std::string(kNameComment) + ' ' + encode_name(p.name) + '\n';
    out += m.sense < 0 ? "Maximize\n" : "Minimize\n";
    out += ' ' + names.objective + ':';
    const Objective &obj = m.objectives[0];
    for (int j = 0; j < m.ncols(); ++j)
        out += term(obj.coef[j], names.cols[j]);
    if (!m.objq.empty())
        out += quadratic(m.objq, 1.0, 2.0) + " / 2";  // (1/2) x'Qx
    if (obj.constant != 0.0)
        out += std::string(obj.constant < 0 ? " - " : " + ") + num(std::fabs(obj.constant));
    out += "\nSubject To\n";
    // Range columns of ranged rows (of a finite width), named apart from every column.
    std::vector<std::string> range_cols(static_cast<size_t>(m.nrows()));
    std::unordered_set<std::string> taken(names.cols.begin(), names.cols.end());
    std::string ranges;
    for (int r = 0; r < m.nrows(); ++r) {
        if (m.rowtype[r] != 'R' || !(m.range[r] < kInfinity))
            continue;
        std::string name = "Rg" + names.rows[r], suffix;
        for (int k = 1; taken.count(name + suffix); ++k)
            suffix = '_' + std::to_string(k);
        if (m.rownames.get(r).size() + 2 + suffix.size() > kMaxColumnNameBytes) {
            ranges += ' ' + names.rows[r] + ' ' + num(m.range[r]) + '\n';
            continue;
        }
        taken.insert(name + suffix);
        range_cols[r] = name + suffix;
    }
    for (int r = 0; r < m.nrows(); ++r) {
        out += ' ' + names.rows[r] + ':';
        if (m.ind_comp[r] != 0)
            out += ' ' + names.cols[m.ind_col[r]] + (m.ind_comp[r] > 0 ? " = 1 ->" : " = 0 ->");
        for (const Entry &e : m.rowcoefs[r])
            out += term(e.value, names.cols[e.index]);
        if (!m.rowq[r].empty())
            out += quadratic(m.rowq[r], 1.0, 2.0);  // x'Ax
        if (!range_cols[r].empty())
            out += " + 1 " + range_cols[r];
        switch (m.rowtype[r]) {
        case 'N': out += " >= -inf\n"; continue;
        case 'G': out += " >= "; break;
        case 'E': out += " = "; break;
        case 'R': out += range_cols[r].empty() ? " <= " : " = "; break;
        default: out += " <= "; break;
        }
        out += num(m.rhs[r]) + '\n';
    }
    std::string bounds, generals, binaries, semis;
    for (int j = 0; j < m.ncols(); ++j) {
        const std::string &c = names.cols[j];
        // A semi-continuous column (x = 0 or limit <= x <= ub) has its limit as lower bound.
        const char t = m.coltype[j];
        const double lb = t == 'S' || t == 'R' ? m.limit[j] : m.lb[j], ub = m.ub[j];
        const double dub = t == 'B' ? 1.0 : kInfinity;
        if (lb == ub)
            bounds += ' ' + c + " = " + num(lb) + '\n';
        else if (lb == -kInfinity && ub == kInfinity)
            bounds += ' ' + c + " free\n";
        else if (lb != 0.0 || ub != dub)
            bounds += ' ' + bound_num(lb) + " <= " + c + " <= " + bound_num(ub) + '\n';
        if (t == 'I' || t == 'R')
            generals += ' ' + c + '\n';  // semi-integer: in both lists
        if (t == 'B')
            binaries += ' ' + c + '\n';
        if (t == 'S' || t == 'R')
            semis += ' ' + c + '\n';
    }
    for (int r = 0; r < m.nrows(); ++r)
        if (!range_cols[r].empty())
            bounds += " 0 <= " + range_cols[r] + " <= " + num(m.range[r]) + '\n';
    if (!ranges.empty())
        out += "Ranges\n" + ranges;
    if (!bounds.empty())
        out += "Bounds\n" + bounds;
    if (!generals.empty())
        out += "Generals\n" + generals;
    if (!binaries.empty())
        out += "Binaries\n" + binaries;
    if (!semis.empty())
        out += "Semi-continuous\n" + semis;
    if (m.nsets() > 0)
        out += "SOS\n";
    for (int k = 0; k < m.nsets(); ++k) {
        const SosSet &set = m.sets[k];
        out +=
            ' ' + lp_name(encode_name(m.setnames.get(k))) + (set.type == '1' ? ": S1::" : ": S2::");
        for (size_t e = 0; e < set.cols.size(); ++e)
            out += ' ' + names.cols[set.cols[e]] + ':' + num(set.refs[e]);
        out += '\n';
    }
    if (m.ngencons() > 0 || m.npwl() > 0)
        out += "General Constraints\n";
    static const char *const kFunctions[] = {"MAX", "MIN", "AND", "OR", "ABS"};
    for (int k = 0; k < m.ngencons(); ++k) {
        const GenCons &g = m.gencons[k];
        out += ' ' + lp_name(encode_name(m.gcnames.get(k))) + ": " + names.cols[g.resultant] +
               " = " + kFunctions[g.type] + " (";
        const char *sep = " ";
        for (int c : g.cols)
            out += std::exchange(sep, " , ") + names.cols[c];
        for (double v : g.vals)
            out += std::exchange(sep, " , ") + num(v);
        out += " )\n";
    }
    for (int k = 0; k < m.npwl(); ++k) {
        const PwlCons &c = m.pwl[k];
        out += ' ' + lp_name(encode_name(m.pwlnames.get(k))) + ": " + names.cols[c.resultant] +
               " = PWL ( " + names.cols[c.col] + " ) :";
        for (size_t i = 0; i < c.x.size(); ++i)
            out += " ( " + num(c.x[i]) + " , " + num(c.y[i]) + " )";
        out += '\n';
    }
    out += "End\n";
    return out;
}

}  // namespace files
}  // namespace krvn
