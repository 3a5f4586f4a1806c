// MPS reader for the problem file: the sections written by mps_writer.cpp, and standard free
// and fixed MPS read as other readers read it.
//
// Section lines start in column 1, data lines with whitespace; '*' in column 1 starts a
// comment; blank lines are skipped. Sections come in the order NAME, OBJSENSE, ROWS, COLUMNS,
// RHS, RANGES, BOUNDS, the quadratic and extension sections (any order), NAMES, ENDATA. Rows
// and columns are added to the new model when COLUMNS ends; every later section works on that
// model. A problem found anywhere fails with "<file>:<line>: <reason>" and leaves the caller's
// problem untouched (the caller swaps the new model in only after the whole file was read).
//
// Free format splits data lines at whitespace. A file that cannot be read so is read again in
// fixed format, where the data lines of ROWS, COLUMNS, RHS, RANGES, BOUNDS and the quadratic
// sections hold their fields in columns 2-3, 5-12, 15-22, 25-36, 40-47 and 50-61 and names
// may contain spaces. When both fail, the fixed-format error is reported if that reading got
// further and found fixed-format data lines, the free-format error otherwise.
//
// Conventions of the standard sections (those of HiGHS's reader unless said otherwise):
// - NAME: the first word is the (percent-encoded) name; further words are a comment.
// - OBJSENSE: MAX or MIN on the section line or on a data line.
// - RHS of the objective row: minus the objective constant; RHS and RANGES entries of further
//   N rows (free rows) are ignored with a warning.
// - ROWS: the objective is the N row named by the control mpsobjname, else the first N row.
// - RANGES R: L rows [rhs - |R|, rhs], G rows [rhs, rhs + |R|], E rows [rhs, rhs + R] for
//   R > 0 and [rhs + R, rhs] for R < 0.
// - Integer columns of MARKER INTORG/INTEND sections without any BOUNDS entry get bounds
//   [0, 1]; any entry leaves the usual default [0, inf] for the bounds it does not set.
// - UP with a negative value on a column whose lower bound is 0 also sets the lower bound to
//   -infinity, with a warning (HiGHS's fixed-format reader, CPLEX, GLPK and SCIP do so).
// - SC and SI: the value is the upper bound, the column's lower bound (LO) is its limit:
//   x = 0 or limit <= x <= ub. The SEMILOWER extension keeps a lower bound other than 0.
// - Fortran exponents (1.5D3) are numbers.
// - Quadratic objective (c'x + 1/2 x'Qx): QUADOBJ and QSECTION <objective> list one triangle
//   of Q, an entry listed both as (i, j) and (j, i) counting twice; QMATRIX lists all of Q.
//   In every quadratic section a pair listed more than once counts with the sum of its values,
//   and a second section of the same objective or row adds to the first.
//   Quadratic rows: QCMATRIX <row> lists all of A in x'Ax; QSECTION <row> lists one triangle
//   of Q in 1/2 x'Qx. These sections may hold two entries per line.
// - A column that COLUMNS does not list is declared where BOUNDS or a quadratic section first
//   names it (cost 0, no row entries, bounds [0, inf) until set).
// - SOS and GENCONS also read in the forms gurobipy and SCIP write (see sos() and gencons()).
#include "base/error.h"
#include "base/text.h"
#include "controls/catalogue.h"
#include "core/problem.h"
#include "files/problem_file.h"
#include "nonlinear/formula.h"
#include "nonlinear/userfunc.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace krvn {
namespace files {

namespace {

constexpr size_t kMaxProbNameBytes = 1024;
constexpr int kObjectiveRow = -1;

enum class Section {
    None,
    Name,
    ObjSense,
    Rows,
    Columns,
    Rhs,
    Ranges,
    Bounds,
    QuadObj,
    QMatrix,
    QSection,
    QcMatrix,
    SemiLower,
    Sos,
    Indicators,
    Objectives,
    PwlCons,
    GenCons,
    DelayedRows,
    ModelCuts,
    Formulas,
    SlpVars,
    Names,
    End,
};

struct SectionInfo {
    const char *name;
    Section section;
    int rank;  // sections must appear in non-decreasing rank
};

const SectionInfo kSections[] = {
    {"NAME", Section::Name, 0},
    {"OBJSENSE", Section::ObjSense, 1},
    {"ROWS", Section::Rows, 2},
    {"COLUMNS", Section::Columns, 3},
    {"RHS", Section::Rhs, 4},
    {"RANGES", Section::Ranges, 5},
    {"BOUNDS", Section::Bounds, 6},
    {"QUADOBJ", Section::QuadObj, 7},
    {"QMATRIX", Section::QMatrix, 7},
    {"QSECTION", Section::QSection, 7},
    {"QCMATRIX", Section::QcMatrix, 7},
    {"SEMILOWER", Section::SemiLower, 7},
    {"SOS", Section::Sos, 7},
    {"INDICATORS", Section::Indicators, 7},
    {"OBJECTIVES", Section::Objectives, 7},
    {"PWLCONS", Section::PwlCons, 7},
    {"GENCONS", Section::GenCons, 7},
    {"DELAYEDROWS", Section::DelayedRows, 7},
    {"MODELCUTS", Section::ModelCuts, 7},
    {"FORMULAS", Section::Formulas, 7},
    {"SLPVARS", Section::SlpVars, 7},
    {"NAMES", Section::Names, 8},
    {"ENDATA", Section::End, 9},
};

const char *const kGenConsTypes[] = {"MAX", "MIN", "AND", "OR", "ABS"};

// Sections whose data lines have fixed-format fields in a fixed-format file.
bool has_fixed_fields(Section s)
{
    switch (s) {
    case Section::Rows:
    case Section::Columns:
    case Section::Rhs:
    case Section::Ranges:
    case Section::Bounds:
    case Section::QuadObj:
    case Section::QMatrix:
    case Section::QSection:
    case Section::QcMatrix: return true;
    default: return false;
    }
}

// Entries of one quadratic section, combined into the target matrix when the section ends.
struct QuadSection {
    int row = 0;         // kObjectiveRow for the objective
    bool full = false;   // lists the whole symmetric matrix rather than one triangle
    double scale = 1.0;  // factor from the section's convention to the store's
    const char *what = "";
    std::map<std::pair<int, int>, double> entries;  // as listed: (first, second) -> value
};

class MpsReader : FileReader {
public:
    MpsReader(const Problem &p, const std::string &file, ReadResult &out, bool fixed)
        : FileReader(file), p_(p), out_(out), m_(out.model), fixed_(fixed)
    {
        m_.sense = p.model.sense;
        m_.nlp.keep_user_functions(p.model.nlp);
    }

    int line() const { return line_; }
    int fixed_lines() const { return fixed_lines_; }

    void run(const std::string &text)
    {
        LineSplitter lines(text, &p_.stop_request);
        Line l;
        int rank = -1;
        while (lines.next(l)) {
            line_ = l.number;
            if (l.fields.empty() || (!l.text.empty() && l.text[0] == '*'))
                continue;
            if (!l.indented) {
                finish_item();
                finish_quadratic();
                const SectionInfo *s = find_section(l.fields[0]);
                if (!s)
                    error("unknown section '%s'", l.fields[0].c_str());
                if (s->rank < rank || (s->rank < 7 && s->rank == rank))
                    error("section %s out of order", s->name);
                rank = s->rank;
                if (s->rank > 3)
                    build_model();
                if (s->rank > 6)
                    finish_bounds();
                section_ = s->section;
                start_section(l);
                if (section_ == Section::End)
                    break;
                continue;
            }
            if (fixed_ && has_fixed_fields(section_))
                fixed_fields(l);
            switch (section_) {
            case Section::None: error("data line before the first section");
            case Section::Name: error("NAME takes no data lines");
            case Section::ObjSense: objsense(l, 0); break;
            case Section::Rows: row(l); break;
            case Section::Columns: column(l); break;
            case Section::Rhs: rhs(l); break;
            case Section::Ranges: range(l); break;
            case Section::Bounds: bound(l); break;
            case Section::QuadObj:
            case Section::QMatrix:
            case Section::QSection:
            case Section::QcMatrix: quadratic(l); break;
            case Section::SemiLower: semi_lower(l); break;
            case Section::Sos: sos(l); break;
            case Section::Indicators: indicator(l); break;
            case Section::Objectives: objective(l); break;
            case Section::PwlCons: pwl(l); break;
            case Section::GenCons: gencons(l); break;
            case Section::DelayedRows: row_flag(l, 2); break;
            case Section::ModelCuts: row_flag(l, 1); break;
            case Section::Formulas: formula(l); break;
            case Section::SlpVars: slp_var(l); break;
            case Section::Names: name_entry(l); break;
            case Section::End: break;
            }
        }
        if (section_ != Section::End) {
            line_ = lines.last();
            error("missing ENDATA");
        }
        finish();
    }

private:
    static const SectionInfo *find_section(const std::string &word)
    {
        for (const SectionInfo &s : kSections)
            if (word == s.name)
                return &s;
        return nullptr;
    }

    // Replaces the fields of a fixed-format data line by the non-blank ones of its columns
    // 2-3, 5-12, 15-22, 25-36, 40-47 and 50-61; text elsewhere is an error. MARKER lines keep
    // their whitespace-separated fields.
    void fixed_fields(Line &l)
    {
        if (l.text.find("'MARKER'") != std::string::npos)
            return;
        static const size_t kBounds[][2] = {{1, 3},   {4, 12},  {14, 22},
                                            {24, 36}, {39, 47}, {49, 61}};
        const std::string &t = l.text;
        l.fields.clear();
        size_t pos = 0;
        for (const auto &f : kBounds) {
            for (; pos < f[0] && pos < t.size(); ++pos)
                if (!std::isspace(static_cast<unsigned char>(t[pos])))
                    error("text outside the fixed-format fields in column %zu", pos + 1);
            if (f[0] >= t.size())
                return;
            std::string field = trimmed(t.substr(f[0], f[1] - f[0]));
            if (!field.empty())
                l.fields.push_back(field);
            pos = f[1];
        }
        for (; pos < t.size(); ++pos)
            if (!std::isspace(static_cast<unsigned char>(t[pos])))
                error("text outside the fixed-format fields in column %zu", pos + 1);
        ++fixed_lines_;
    }

    void warn(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list ap;
        va_start(ap, fmt);
        std::string text = vformat(fmt, ap);
        va_end(ap);
        out_.warnings.push_back(file_ + ":" + std::to_string(line_) + ": " + text);
    }

    void fields(const Line &l, size_t lo, size_t hi, const char *what)
    {
        if (l.fields.size() < lo || l.fields.size() > hi)
            error("malformed %s line", what);
    }

    int integer(const std::string &token)
    {
        double v = value(token);
        if (v != std::floor(v) || std::fabs(v) > 2147483647.0)
            error("'%s' is not an integer", token.c_str());
        return static_cast<int>(v);
    }

    // The name a body token stands for; "" for the placeholders of names listed in NAMES.
    std::string body_name(const std::string &token)
    {
        return token.compare(0, 2, "%%") == 0 ? std::string() : decoded(token);
    }

    int row_of(const std::string &token, bool objective_ok = false)
    {
        if (token == objective_ && !objective_.empty()) {
            if (!objective_ok)
                error("the objective row '%s' cannot be used here", token.c_str());
            return kObjectiveRow;
        }
        auto it = rows_.find(token);
        if (it == rows_.end())
            error("unknown row '%s'", token.c_str());
        return it->second;
    }

    int col_of(const std::string &token)
    {
        auto it = cols_.find(token);
        if (it == cols_.end())
            error("unknown column '%s'", token.c_str());
        return it->second;
    }

    // A column of BOUNDS or a quadratic section that COLUMNS did not list is declared there, at
    // its first mention, with cost 0 and no row entries (HiGHS writes the columns of a QP that
    // only its quadratic part uses so).
    int declared_col(const std::string &token)
    {
        auto it = cols_.find(token);
        if (it != cols_.end())
            return it->second;
        const int j = m_.ncols();
        at_line([&] { m_.add_cols(1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); });
        cols_.emplace(token, j);
        col_names_.push_back(body_name(token));
        col_tokens_.push_back(token);
        bounded_.push_back(0);
        marker_.push_back(0);
        semi_line_.push_back(0);
        return j;
    }

    // ---- NAME, OBJSENSE, ROWS, COLUMNS ----------------------------------------------------

    void start_section(const Line &l)
    {
        if (section_ == Section::Name) {
            problem_name(l);
        }
        else if (section_ == Section::ObjSense) {
            if (l.fields.size() > 1)
                objsense(l, 1);
        }
        else if (section_ == Section::QuadObj || section_ == Section::QMatrix ||
                 section_ == Section::QSection || section_ == Section::QcMatrix) {
            start_quadratic(l);
        }
        else if (l.fields.size() > 1) {
            error("unexpected text after %s", l.fields[0].c_str());
        }
    }

    // The first word after NAME, percent-decoded; further words are a comment (as HiGHS, GLPK
    // and SCIP read them).
    void problem_name(const Line &l)
    {
        if (l.fields.size() >= 2 && !read_name(l.fields[1], out_.name, kMaxProbNameBytes, true))
            error("malformed problem name '%s'", l.fields[1].c_str());
    }

    void objsense(const Line &l, size_t at)
    {
        fields(l, at + 1, at + 1, "OBJSENSE");
        const std::string &w = l.fields[at];
        if (w == "MAX" || w == "MAXIMIZE")
            m_.sense = -1;
        else if (w == "MIN" || w == "MINIMIZE")
            m_.sense = 1;
        else
            error("objective sense '%s' is not MIN or MAX", w.c_str());
    }

    void row(const Line &l)
    {
        fields(l, 2, 2, "ROWS");
        const std::string &t = l.fields[0], &name = l.fields[1];
        if (t.size() != 1 || !std::strchr("NLGE", t[0]))
            error("row type '%s' is not one of N, L, G, E", t.c_str());
        if (rows_.count(name) || name == objective_)
            error("row '%s' defined twice", name.c_str());
        // The objective is the N row named by mpsobjname, else the first N row; an earlier
        // N row taken for it becomes a free row at its place.
        const bool named = t[0] == 'N' && name == p_.controls.string_value(ctrl::mpsobjname);
        if (named && !objective_.empty() && !objective_named_) {
            const int at = objective_at_;
            for (auto &r : rows_)
                r.second += r.second >= at;
            rows_.emplace(objective_, at);
            rowtype_.insert(rowtype_.begin() + at, 'N');
            row_names_.insert(row_names_.begin() + at, objective_name_);
            objective_.clear();
        }
        if (t[0] == 'N' && objective_.empty()) {
            objective_ = name;
            objective_name_ = body_name(name);
            objective_at_ = static_cast<int>(rowtype_.size());
            objective_named_ = named;
            return;
        }
        rows_.emplace(name, static_cast<int>(rowtype_.size()));
        rowtype_.push_back(t[0]);
        row_names_.push_back(body_name(name));
    }

    void column(const Line &l)
    {
        if (l.fields.size() == 3 && l.fields[1] == "'MARKER'") {
            if (l.fields[2] == "'INTORG'")
                integer_ = true;
            else if (l.fields[2] == "'INTEND'")
                integer_ = false;
            else
                error("unknown marker %s", l.fields[2].c_str());
            return;
        }
        if (l.fields.size() != 3 && l.fields.size() != 5)
            error("malformed COLUMNS line");
        const std::string &name = l.fields[0];
        auto it = cols_.find(name);
        if (it == cols_.end()) {
            it = cols_.emplace(name, static_cast<int>(col_names_.size())).first;
            col_names_.push_back(body_name(name));
            col_tokens_.push_back(name);
            obj_.push_back(0.0);
            coltype_.push_back(integer_ ? 'I' : 'C');
            marker_.push_back(integer_ ? 1 : 0);
            col_start_.push_back(static_cast<int64_t>(col_rows_.size()));
            seen_rows_.clear();
            seen_obj_ = false;
        }
        else if (it->second + 1 != static_cast<int>(col_names_.size())) {
            error("entries of column '%s' are not contiguous", name.c_str());
        }
        for (size_t k = 1; k + 1 < l.fields.size(); k += 2) {
            int r = row_of(l.fields[k], true);
            double v = finite(l.fields[k + 1], "coefficient");
            if (r == kObjectiveRow) {
                if (seen_obj_)
                    error("second objective entry of column '%s'", name.c_str());
                seen_obj_ = true;
                obj_.back() = v;
            }
            else {
                if (!seen_rows_.insert(r).second)
                    error("second entry of column '%s' in row '%s'", name.c_str(),
                          l.fields[k].c_str());
                col_rows_.push_back(r);
                col_vals_.push_back(v);
            }
        }
    }

    void build_model()
    {
        if (built_)
            return;
        built_ = true;
        const int nr = static_cast<int>(rowtype_.size()), nc = static_cast<int>(obj_.size());
        std::vector<double> zeros(static_cast<size_t>(nr), 0.0);
        at_line([&] {
            m_.add_rows(nr, 0, rowtype_.data(), zeros.data(), nullptr, nullptr, nullptr, nullptr);
            m_.add_cols(nc, static_cast<int64_t>(col_rows_.size()), obj_.data(), col_start_.data(),
                        col_rows_.data(), col_vals_.data(), nullptr, nullptr);
        });
        for (int j = 0; j < nc; ++j)
            m_.coltype[j] = coltype_[j];
        bounded_.assign(static_cast<size_t>(nc), 0);
        semi_line_.assign(static_cast<size_t>(nc), 0);
    }

    // ---- RHS, RANGES, BOUNDS -------------------------------------------------------------

    // Optional set name: pairs (row value) after it.
    void rhs(const Line &l)
    {
        size_t first = l.fields.size() % 2;  // 1 when a set name leads
        if (l.fields.size() < 2 || l.fields.size() > 5)
            error("malformed RHS line");
        for (size_t k = first; k + 1 < l.fields.size(); k += 2) {
            int r = row_of(l.fields[k], true);
            double v = r == kObjectiveRow ? finite(l.fields[k + 1], "objective constant")
                                          : value(l.fields[k + 1]);
            if (r == kObjectiveRow)
                m_.objectives[0].constant = -v;
            else if (m_.rowtype[r] == 'N')
                warn("right-hand side of the free row '%s' ignored", l.fields[k].c_str());
            else {
                m_.rhs[r] = clamp_infinity(v);
                satisfiable(r, l.fields[k]);
            }
        }
    }

    // A row whose sides no value satisfies is refused, as the library refuses it.
    void satisfiable(int r, const std::string &name)
    {
        const char side = impossible_row_side(m_.rowtype[r], m_.rhs[r], m_.range[r]);
        if (side != 0)
            error("row '%s' has the %s, which no value satisfies", name.c_str(),
                  side == 'U' ? "upper side -infinity" : "lower side +infinity");
    }

    // L: [rhs - |R|, rhs]; G: [rhs, rhs + |R|]; E: [rhs, rhs + R] or [rhs + R, rhs].
    void range(const Line &l)
    {
        size_t first = l.fields.size() % 2;
        if (l.fields.size() < 2 || l.fields.size() > 5)
            error("malformed RANGES line");
        for (size_t k = first; k + 1 < l.fields.size(); k += 2) {
            int r = row_of(l.fields[k]);
            double v = value(l.fields[k + 1]);
            char &t = m_.rowtype[r];
            if (t == 'N') {
                warn("range of the free row '%s' ignored", l.fields[k].c_str());
                continue;
            }
            if (t == 'R')
                error("second range of row '%s'", l.fields[k].c_str());
            double w = std::fabs(v);
            if (t == 'G' || (t == 'E' && v > 0))
                m_.rhs[r] = clamp_infinity(m_.rhs[r] + w);
            t = 'R';
            m_.range.set(r, clamp_infinity(w));
            satisfiable(r, l.fields[k]);
        }
    }

    // The bounds of a column are final when BOUNDS ends (see the conventions above).
    void bound(const Line &l)
    {
        if (l.fields.empty())
            error("malformed BOUNDS line");
        const std::string &t = l.fields[0];
        const bool novalue = t == "FR" || t == "MI" || t == "PL" || t == "BV";
        const size_t n = l.fields.size();
        size_t at;  // position of the column
        if (novalue && (n == 2 || n == 3))
            at = n - 1;
        else if (novalue && n == 4)  // type, set, column and a value other readers ignore too
            at = 2;
        else if (!novalue && (n == 3 || n == 4))
            at = n - 2;
        else
            error("malformed BOUNDS line");
        int j = declared_col(l.fields[at]);
        double v = novalue ? 0.0 : clamp_infinity(value(l.fields[at + 1]));
        double &lb = m_.lb[j], &ub = m_.ub[j];
        char &type = m_.coltype[j];
        bounded_[j] = 1;
        if (t == "UP") {
            ub = v;
            if (v < 0 && lb == 0.0) {
                lb = -kInfinity;
                warn(
                    "column '%s' has the negative upper bound %g and lower bound 0: lower "
                    "bound set to -infinity",
                    l.fields[at].c_str(), v);
            }
        }
        else if (t == "LO")
            lb = v;
        else if (t == "FX")
            lb = ub = v;
        else if (t == "FR")
            lb = -kInfinity, ub = kInfinity;
        else if (t == "MI")
            lb = -kInfinity;
        else if (t == "PL")
            ub = kInfinity;
        else if (t == "BV")
            type = 'B', lb = 0.0, ub = 1.0;
        else if (t == "LI")
            type = 'I', lb = v;
        else if (t == "UI")
            type = 'I', ub = v;
        else if (t == "SC" || t == "SI") {
            type = t == "SC" ? 'S' : 'R';
            ub = v;
            semi_line_[j] = line_;
        }
        else if (t == "PI") {
            type = 'P';
            m_.limit.set(j, v);
        }
        else {
            error("unknown bound type '%s'", t.c_str());
        }
    }

    // Integer columns of MARKER sections without bounds become [0, 1]; semi-continuous and
    // semi-integer columns take their lower bound as limit.
    void finish_bounds()
    {
        if (bounds_done_)
            return;
        bounds_done_ = true;
        const int saved = line_;
        for (int j = 0; j < m_.ncols(); ++j) {
            const char t = m_.coltype[j];
            if (marker_[j] && !bounded_[j] && t == 'I')
                m_.ub[j] = 1.0;
            if (semi_line_[j] && (t == 'S' || t == 'R')) {
                if (m_.lb[j] < 0) {
                    line_ = semi_line_[j];
                    error("semi-continuous column '%s' has the negative lower bound %g",
                          col_tokens_[j].c_str(), m_.lb[j]);
                }
                m_.limit.set(j, m_.lb[j]);
                m_.lb[j] = 0.0;
            }
        }
        line_ = saved;
    }

    // A lower bound other than 0 of a semi-continuous or semi-integer column (whose LO bound
    // in BOUNDS is its limit).
    void semi_lower(const Line &l)
    {
        fields(l, 2, 2, "SEMILOWER");
        int j = col_of(l.fields[0]);
        if (m_.coltype[j] != 'S' && m_.coltype[j] != 'R')
            error("column '%s' is not semi-continuous or semi-integer", l.fields[0].c_str());
        m_.lb[j] = clamp_infinity(value(l.fields[1]));
    }

    // ---- quadratic data, sets, indicators -----------------------------------------------

    // QUADOBJ and QMATRIX: the objective; QSECTION and QCMATRIX: the row (or objective) named
    // on the section line.
    void start_quadratic(const Line &l)
    {
        const Section s = section_;
        QuadSection &q = quad_;
        q = QuadSection();
        q.what = s == Section::QuadObj    ? "QUADOBJ"
                 : s == Section::QMatrix  ? "QMATRIX"
                 : s == Section::QSection ? "QSECTION"
                                          : "QCMATRIX";
        q.row = kObjectiveRow;
        std::string name;
        if (s == Section::QSection || s == Section::QcMatrix) {
            if (fixed_) {
                name = trimmed(l.text, std::strlen(q.what));
            }
            else {
                fields(l, 2, 2, q.what);
                name = l.fields[1];
            }
            if (name.empty())
                error("%s names no row", q.what);
            q.row = row_of(name, true);
        }
        else if (l.fields.size() > 1) {
            error("unexpected text after %s", q.what);
        }
        // Conventions: objective c'x + 1/2 x'Qx and the store's Q; quadratic rows x'Ax with
        // the store's A (A_ij with i != j contributing 2 A_ij x_i x_j).
        q.full = s == Section::QMatrix || s == Section::QcMatrix;
        q.scale = s == Section::QSection && q.row != kObjectiveRow ? 0.5 : 1.0;
        quad_open_ = true;
    }

    // Lines "col1 col2 value [col1' value']": (col1, col2) and, when given, (col1, col1').
    void quadratic(const Line &l)
    {
        QuadSection &q = quad_;
        if (l.fields.size() != 3 && l.fields.size() != 5)
            error("malformed %s line", q.what);
        int i = declared_col(l.fields[0]);
        for (size_t k = 1; k + 1 < l.fields.size(); k += 2) {
            int j = declared_col(l.fields[k]);
            double v = finite(l.fields[k + 1], "coefficient");
            q.entries[std::make_pair(i, j)] += v;  // a pair listed again adds up
        }
    }

    // Symmetric store entries from the listed ones: a triangle section sums (i, j) and (j, i),
    // a full one takes their mean (exactly the value when both halves agree).
    void finish_quadratic()
    {
        if (!quad_open_)
            return;
        quad_open_ = false;
        QuadSection &q = quad_;
        std::vector<int> c1, c2;
        std::vector<double> vals;
        for (const auto &e : q.entries) {
            const int i = e.first.first, j = e.first.second;
            auto other = q.entries.find(std::make_pair(j, i));
            const bool paired = i != j && other != q.entries.end();
            if (paired && i > j)
                continue;  // taken with (j, i)
            const double a = e.second, b = paired ? other->second : 0.0;
            double v = a;  // a diagonal entry
            if (i != j)
                v = q.full ? (a == b ? a : 0.5 * a + 0.5 * b) : a + b;
            c1.push_back(i);
            c2.push_back(j);
            vals.push_back(q.scale * v);
        }
        // A later section of the same objective or row adds to the earlier ones; all of them
        // go into their matrix at once when the file ends (merging each section on its own
        // would cost the matrix's size per section).
        QuadEntries &all = quad_entries_[q.row];
        all.c1.insert(all.c1.end(), c1.begin(), c1.end());
        all.c2.insert(all.c2.end(), c2.begin(), c2.end());
        all.vals.insert(all.vals.end(), vals.begin(), vals.end());
        q.entries.clear();
    }

    void add_quadratic_entries()
    {
        for (auto &e : quad_entries_) {
            QMatrix &target = e.first == kObjectiveRow ? m_.objq : m_.rowq[e.first];
            const QuadEntries &all = e.second;
            target.add_batch(all.vals.size(), all.c1.data(), all.c2.data(), all.vals.data());
        }
        quad_entries_.clear();
    }

    // A set starts with " S1 SOS <name> [priority]" (our files, CPLEX) or " S1 <name>"
    // (gurobipy, SCIP); its members follow, one "<column> <weight>" a line. A line whose first
    // field is S1 or S2 is a member only when its second field is a number (a column named S1).
    void sos(const Line &l)
    {
        const size_t n = l.fields.size();
        const bool typed = n >= 2 && (l.fields[0] == "S1" || l.fields[0] == "S2");
        double weight;
        const bool head = (n == 3 || n == 4) && l.fields[1] == "SOS";
        if (head || (typed && n <= 3 && !parse_number(l.fields[1], weight))) {
            finish_item();
            const std::string &t = l.fields[0];
            if (t != "S1" && t != "S2")
                error("set type '%s' is not S1 or S2", t.c_str());
            if (n == 4 || (!head && n == 3))
                value(l.fields[n - 1]);  // a priority, which sets do not have here
            set_type_ = t[1];
            item_name_ = decoded(l.fields[head ? 2 : 1]);
            item_line_ = line_;
            item_ = Section::Sos;
            set_cols_.clear();
            set_refs_.clear();
            return;
        }
        fields(l, 2, 2, "SOS");
        if (item_ != Section::Sos)
            error("set member before the first set");
        set_cols_.push_back(col_of(l.fields[0]));
        const double w = finite(l.fields[1], "weight");
        if (std::fabs(w) >= kInfinity)  // read as infinite, as bounds of that size are
            error("weight '%s' is not finite", l.fields[1].c_str());
        set_refs_.push_back(w);
    }

    void indicator(const Line &l)
    {
        fields(l, 4, 4, "INDICATORS");
        if (l.fields[0] != "IF")
            error("indicator line does not start with IF");
        int r = row_of(l.fields[1]), c = col_of(l.fields[2]);
        const std::string &v = l.fields[3];
        if (v != "0" && v != "1")
            error("indicator value '%s' is not 0 or 1", v.c_str());
        if (m_.coltype[c] != 'B')
            error("indicator column '%s' is not binary", l.fields[2].c_str());
        if (!std::strchr("LGE", m_.rowtype[r]))
            error("row '%s' cannot be an indicator row (L, G or E only)", l.fields[1].c_str());
        if (m_.ind_comp[r] != 0)
            error("second indicator of row '%s'", l.fields[1].c_str());
        m_.ind_col.set(r, c);
        m_.ind_comp.set(r, v == "1" ? 1 : -1);
    }

    // ---- objectives, pwl and general constraints -----------------------------------------

    void objective(const Line &l)
    {
        if (l.fields.size() == 8 && l.fields[0] == "OBJECTIVE") {
            int k = integer(l.fields[1]);
            if (k == 0 ? objectives_seen_ : k != m_.nobjectives())
                error("objective %d out of sequence", k);
            objectives_seen_ = true;
            if (k > 0) {
                m_.objectives.emplace_back();
                m_.objectives.back().coef.assign(static_cast<size_t>(m_.ncols()), 0.0);
                m_.objnames.append(1);
            }
            Objective &o = m_.objectives[k];
            std::string name = decoded(l.fields[2]);
            o.priority = integer(l.fields[3]);
            o.weight = finite(l.fields[4], "weight");
            o.abstol = finite(l.fields[5], "absolute tolerance");
            o.reltol = finite(l.fields[6], "relative tolerance");
            o.constant = finite(l.fields[7], "objective constant");
            set_read_name(m_, kObjectiveNames, k, name);
            return;
        }
        fields(l, 2, 2, "OBJECTIVES");
        if (m_.nobjectives() < 2)
            error("objective coefficient before an objective header");
        int j = col_of(l.fields[0]);
        m_.objectives.back().coef[j] = finite(l.fields[1], "coefficient");
    }

    void pwl(const Line &l)
    {
        if (l.fields.size() == 4 && l.fields[0] == "PWL") {
            finish_item();
            PwlCons c;
            c.col = col_of(l.fields[2]);
            c.resultant = col_of(l.fields[3]);
            m_.pwl.push_back(c);
            begin_item(Section::PwlCons, kPwlNames, l.fields[1]);
            return;
        }
        fields(l, 2, 2, "PWLCONS");
        if (item_ != Section::PwlCons)
            error("point before the first piecewise-linear constraint");
        PwlCons &c = m_.pwl.back();
        c.x.push_back(value(l.fields[0]));
        c.y.push_back(value(l.fields[1]));
        at_line([&] { check_pwl_point(m_.npwl() - 1, c.x.data(), c.x.size() - 1); });
    }

    // Two forms: ours, " GC <name> <type> <resultant>" followed by " COL <column>" and
    // " VAL <value>" lines; and gurobipy's, " <type> <name>" followed by the resultant and then
    // the arguments, one a line, a constant as a number (a PWL: " PWL <name>", then
    // "<x> <y>" columns and "<x> <y>" points).
    void gencons(const Line &l)
    {
        const bool pwl_columns_next = item_ == Section::PwlCons && m_.pwl.back().col < 0;
        const bool ours = l.fields.size() == 4 && l.fields[0] == "GC";
        if (l.fields.size() == 2 && !pwl_columns_next && other_gencons_head(l))
            return;
        if (other_gencons_ && !ours) {
            other_gencons_argument(l);
            return;
        }
        if (ours) {
            finish_item();
            GenCons g;
            g.type = gencons_type(l.fields[2]);
            if (g.type < 0)
                error(
                    "general constraint type '%s' is not one of MAX, MIN, AND, "
                    "OR, ABS",
                    l.fields[2].c_str());
            g.resultant = col_of(l.fields[3]);
            m_.gencons.push_back(g);
            begin_item(Section::GenCons, kGenConsNames, l.fields[1]);
            return;
        }
        fields(l, 2, 2, "GENCONS");
        if (item_ != Section::GenCons)
            error("argument before the first general constraint");
        GenCons &g = m_.gencons.back();
        if (l.fields[0] == "COL")
            g.cols.push_back(col_of(l.fields[1]));
        else if (l.fields[0] == "VAL")
            g.vals.push_back(value(l.fields[1]));
        else
            error("general constraint argument '%s' is not COL or VAL", l.fields[0].c_str());
    }

    int gencons_type(const std::string &word) const
    {
        for (int t = 0; t < 5; ++t)
            if (word == kGenConsTypes[t])
                return t;
        return -1;
    }

    // Whether `l` starts a general constraint of gurobipy's form (then started).
    bool other_gencons_head(const Line &l)
    {
        const int type = gencons_type(l.fields[0]);
        if (type < 0 && l.fields[0] != "PWL")
            return false;
        finish_item();
        if (type < 0) {
            m_.pwl.push_back(PwlCons{-1, -1, {}, {}});
            begin_item(Section::PwlCons, kPwlNames, l.fields[1]);
        }
        else {
            m_.gencons.push_back(GenCons{type, -1, {}, {}});
            begin_item(Section::GenCons, kGenConsNames, l.fields[1]);
        }
        other_gencons_ = true;
        return true;
    }

    // A line of a general constraint of gurobipy's form: its resultant, then arguments.
    void other_gencons_argument(const Line &l)
    {
        if (item_ == Section::PwlCons) {
            fields(l, 2, 2, "GENCONS");
            PwlCons &c = m_.pwl.back();
            if (c.col < 0) {
                c.col = col_of(l.fields[0]);
                c.resultant = col_of(l.fields[1]);
                return;
            }
            c.x.push_back(value(l.fields[0]));
            c.y.push_back(value(l.fields[1]));
            at_line([&] { check_pwl_point(m_.npwl() - 1, c.x.data(), c.x.size() - 1); });
            return;
        }
        fields(l, 1, 1, "GENCONS");
        GenCons &g = m_.gencons.back();
        const std::string &t = l.fields[0];
        if (g.resultant < 0)
            g.resultant = col_of(t);
        else if (cols_.count(t))
            g.cols.push_back(cols_.at(t));
        else
            g.vals.push_back(finite(t, "constant"));
    }

    // A pwl or general constraint just appended, named by `name`, takes the following lines.
    void begin_item(Section item, int space, const std::string &name)
    {
        m_.names(space).append(1);
        set_read_name(m_, space, m_.count(space) - 1, decoded(name));
        item_ = item;
        item_line_ = line_;
    }

    // Checks the set, pwl or general constraint whose lines just ended.
    void finish_item()
    {
        Section item = item_;
        item_ = Section::None;
        other_gencons_ = false;
        if (item == Section::None)
            return;
        int saved = line_;
        line_ = item_line_;
        if (item == Section::Sos) {
            int64_t start = 0;
            at_line([&] {
                m_.add_sets(1, static_cast<int64_t>(set_cols_.size()), &set_type_, &start,
                            set_cols_.data(), set_refs_.data());
            });
            set_read_name(m_, kSetNames, m_.nsets() - 1, item_name_);
        }
        else if (item == Section::PwlCons) {
            if (m_.pwl.back().col < 0)
                error("piecewise-linear constraint without its columns");
            at_line([&] { check_pwl_size(m_.npwl() - 1, m_.pwl.back().x.size()); });
        }
        else if (item == Section::GenCons) {
            if (m_.gencons.back().resultant < 0)
                error("general constraint without a resultant");
            at_line([&] { check_gencons(m_, m_.gencons.back(), m_.ngencons() - 1); });
        }
        line_ = saved;
    }

    // ---- row flags, formulas, SLP data, names --------------------------------------------

    void row_flag(const Line &l, int bit)
    {
        fields(l, 1, 1, bit == 2 ? "DELAYEDROWS" : "MODELCUTS");
        const int r = row_of(l.fields[0]);
        m_.rowflags.set(r, m_.rowflags[r] | bit);
    }

    void formula(const Line &l)
    {
        if (l.fields.size() < 3)
            error("malformed FORMULAS line");
        if (!formula_ctx_) {
            formula_ctx_.reset(new nl::FormulaContext(nl::context_of(m_)));
            formula_ctx_->userfunc_nargs = nl::user_function_nargs(p_);
            formula_ctx_->find_column = [this](const std::string &name) {
                auto it = cols_.find(name);
                return it == cols_.end() ? -1 : it->second;
            };
        }
        FormulaPiece q;
        q.row = row_of(l.fields[0]);
        q.col = l.fields[1] == "-" ? -1 : col_of(l.fields[1]);
        q.factor = value(l.fields[2]);
        // The formula text is the rest of the line after the third field.
        const std::string &t = l.text;
        size_t pos = 0;
        for (int f = 0; f < 3; ++f) {
            while (pos < t.size() && std::isspace(static_cast<unsigned char>(t[pos])))
                ++pos;
            while (pos < t.size() && !std::isspace(static_cast<unsigned char>(t[pos])))
                ++pos;
        }
        at_line([&] { q.tokens = nl::parse_text(t.substr(pos), *formula_ctx_); });
        m_.nlp.pieces.push_back(std::move(q));
    }

    void slp_var(const Line &l)
    {
        fields(l, 3, 3, "SLPVARS");
        const std::string &kind = l.fields[0];
        NonlinearStore &s = m_.nlp;
        if (kind == "ROWSTATUS" || kind == "ROWWEIGHT") {
            int r = row_of(l.fields[1]);
            if (kind == "ROWSTATUS") {
                s.set_row_status(r, m_.nrows(), integer(l.fields[2]));
            }
            else {
                const double w = value(l.fields[2]);
                at_line([&] { check_row_weight(w); });
                s.set_row_weight(r, m_.nrows(), &w);
            }
        }
        else if (kind == "DETROW") {
            int c = col_of(l.fields[1]), r = row_of(l.fields[2]);
            s.set_det_row(c, m_.ncols(), r);
        }
        else if (kind == "INITIAL") {
            int c = col_of(l.fields[1]);
            double v = value(l.fields[2]);
            if (!std::isfinite(v))
                error("initial value '%s' is not finite", l.fields[2].c_str());
            s.set_initial_value(c, m_.ncols(), v);
        }
        else {
            error("unknown SLPVARS item '%s'", kind.c_str());
        }
    }

    void name_entry(const Line &l)
    {
        fields(l, 3, 3, "NAMES");
        int space = integer(l.fields[0]);
        if (space < kRowNames || space > kObjectiveNames)
            error("name space %d is not 1-6", space);
        int k = integer(l.fields[1]);
        if (k < 0 || k >= m_.count(space))
            error("index %d out of range [0,%d)", k, m_.count(space));
        names_.emplace_back(space, k, decoded(l.fields[2]));
    }

    // Body names become the names of rows, columns and objective 0; NAMES entries override.
    void finish()
    {
        add_quadratic_entries();
        for (size_t r = 0; r < row_names_.size(); ++r)
            if (!row_names_[r].empty())
                set_read_name(m_, kRowNames, static_cast<int>(r), row_names_[r]);
        for (size_t c = 0; c < col_names_.size(); ++c)
            if (!col_names_[c].empty())
                set_read_name(m_, kColumnNames, static_cast<int>(c), col_names_[c]);
        if (!objective_name_.empty() && !objectives_seen_)
            set_read_name(m_, kObjectiveNames, 0, objective_name_);
        for (size_t e = 0; e < names_.size(); ++e)
            set_read_name(m_, std::get<0>(names_[e]), std::get<1>(names_[e]),
                          std::get<2>(names_[e]));
        for (int j = 0; j < m_.ncols(); ++j)
            if (m_.coltype[j] == 'B') {
                m_.lb[j] = std::max(m_.lb[j], 0.0);
                m_.ub[j] = std::min(m_.ub[j], 1.0);
            }
        if (!m_.objq.empty() && m_.nobjectives() > 1)
            error("multiple objectives require linear objectives");
    }

    const Problem &p_;
    ReadResult &out_;
    Model &m_;
    Section section_ = Section::None;
    // ROWS and COLUMNS, collected until the model is built
    std::string objective_;
    int objective_at_ = 0;          // the rows read before the objective row
    bool objective_named_ = false;  // the objective row is the one mpsobjname names
    std::unordered_map<std::string, int> rows_, cols_;
    std::vector<std::string> row_names_, col_names_;  // "" for "%%" placeholders
    std::vector<std::string> col_tokens_;             // column names as written
    std::string objective_name_;
    std::vector<char> rowtype_, coltype_;
    std::vector<double> obj_, col_vals_;
    std::vector<int64_t> col_start_;
    std::vector<int> col_rows_;
    std::unordered_set<int> seen_rows_;
    bool seen_obj_ = false, integer_ = false, built_ = false;
    // the item (set, pwl, general constraint) whose lines are being read
    Section item_ = Section::None;
    int item_line_ = 0;
    std::string item_name_;
    char set_type_ = '1';
    std::vector<int> set_cols_;
    std::vector<double> set_refs_;
    bool other_gencons_ = false;  // the item is a general constraint of gurobipy's form
    // BOUNDS: columns with an entry, integer columns of MARKER sections, line of the SC/SI
    // entry of semi-continuous columns (0: none)
    std::vector<char> bounded_, marker_;
    std::vector<int> semi_line_;
    bool bounds_done_ = false;
    // the quadratic section being read, and the entries of those read, by objective or row
    QuadSection quad_;
    bool quad_open_ = false;
    struct QuadEntries {
        std::vector<int> c1, c2;
        std::vector<double> vals;
    };
    std::map<int, QuadEntries> quad_entries_;
    bool fixed_ = false;
    int fixed_lines_ = 0;  // data lines split at the fixed-format columns
    bool objectives_seen_ = false;
    std::unique_ptr<nl::FormulaContext> formula_ctx_;
    std::vector<std::tuple<int, int, std::string>> names_;
};

}  // namespace

// Free format first; a file it cannot read is read again in fixed format. When both fail, the
// fixed-format error is reported if that reading split data lines at the fixed columns and
// got further; otherwise the free-format one.
void read_mps(const Problem &p, const std::string &file, const std::string &text, ReadResult &out)
{
    MpsReader free_reader(p, file, out, false);
    try {
        free_reader.run(text);
        return;
    }
    catch (const Error &free_error) {
        ReadResult fixed_out;
        MpsReader fixed_reader(p, file, fixed_out, true);
        try {
            fixed_reader.run(text);
        }
        catch (const Error &) {
            if (fixed_reader.fixed_lines() > 0 && fixed_reader.line() > free_reader.line())
                throw;
            throw free_error;
        }
        out.model.swap(fixed_out.model);
        out.name = std::move(fixed_out.name);
        out.warnings = std::move(fixed_out.warnings);
    }
}

}  // namespace files
}  // namespace krvn
