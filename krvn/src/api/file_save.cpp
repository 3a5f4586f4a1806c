// Save files (KRVNsaveas, KRVNrestore): a snapshot of a problem pair that restores it exactly.
//
//   KRVN-SAVE 2
//   <the problem file: free MPS with its extension sections, up to and including ENDATA>
//   CONTROLS      " <control name> <value>" for every control not at its default; string
//                 values in double quotes, percent-encoded
//   DIRECTIVES    directive items (directive_file.h)
//   SECUREVECS    " R <row>", " C <column>" for every secure row and column (kept by presolve)
//   SCALING       " R <row> <exponent>", " C <column> <exponent>" for non-zero exponents
//   MIPSTARTS     " START "<name>" <notify 0/1>" opening each start, then " V <column> <value>"
//                 for its values, in the order given
//   CUTPOOL       " CUT <type> <L|G|E> <rhs> <managed 0/1>" opening each pool cut, then
//                 " V <column> <coefficient>" for its entries, columns ascending
//   SOLUTION      " STATUS <solve> <sol> <lp> <mip> <stop> <optimize type> <objval>
//                 <lp objval> <best bound> <gap> <duals 0/1>", then " C <column> <x>
//                 [<reduced cost>]" for every column and " R <row> <activity> <slack> [<dual>]"
//                 for every row, in order (the values in brackets when duals is 1)
//   BASIS         " C <column> <status>" for every column, then " R <row> <status>" for every
//                 row, in order
//   END
//
// Version 1 files (without the last four sections) are still read.
//
// The problem file already holds the objectives with their per-objective controls, names, row
// flags, formulas and the nonlinear row and column records. Each section after ENDATA starts
// with its keyword in column 1, holds indented data lines, is optional and appears at most
// once; '*' in column 1 starts a comment. A section is written only for state the problem
// holds, and a reader refuses sections it does not know, so later versions can add sections
// without being misread. Restoring reads the whole file into a new model, control record and
// results and swaps them in only when all of it was accepted. A restored solution is read
// back as the last solve's; a restored basis is the warm start of the next LP solve; restored
// MIP starts and pool cuts serve the next MIP solve as added ones do (cuts get new handles).
#include "base/text.h"
#include "controls/catalogue.h"
#include "controls/control_values.h"
#include "core/frame.h"
#include "core/problem.h"
#include "cuts/pool.h"
#include "files/directive_file.h"
#include "files/file_io.h"
#include "files/problem_file.h"
#include "krvn.h"
#include "nonlinear/formula.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <set>
#include <thread>

namespace krvn {
namespace files {
namespace {

const char *const kHeader = "KRVN-SAVE";
const char *const kVersion = "2";
// Versions read: 1 (up to SCALING) and 2.
const char *const kVersions[] = {"1", "2"};

// ---- writing ------------------------------------------------------------------------------

// State a save file cannot hold yet is refused rather than dropped.
void check_savable(const Model &m)
{
    for (const FormulaPiece &q : m.nlp.pieces)
        for (const Token &t : q.tokens)
            if (t.type == nl::kUserFunction)
                fail(kUnsupported, "formulas that use user functions cannot be saved");
}

std::string control_lines(const ControlValues &c)
{
    const Catalogue &cat = catalogue();
    const WriteOptions o;
    std::string out;
    for (size_t i = 0; i < cat.ncontrols; ++i) {
        const ControlDef &d = cat.controls[i];
        if (!ControlValues::stored_here(d) || c.is_default(d))
            continue;
        out += std::string(" ") + d.name + ' ';
        switch (d.type) {
        case ValueType::Int: out += std::to_string(c.get_int(d)); break;
        case ValueType::Double: out += number(c.get_double(d), o); break;
        case ValueType::String: out += '"' + encode_name(c.get_string(d)) + '"'; break;
        case ValueType::Int64: break;
        }
        out += '\n';
    }
    return out;
}

std::string scaling_lines(const Model &m)
{
    std::string out;
    for (size_t r = 0; r < m.rowscale.size(); ++r)
        if (m.rowscale[r] != 0)
            out += " R " + std::to_string(r) + ' ' + std::to_string(m.rowscale[r]) + '\n';
    for (size_t c = 0; c < m.colscale.size(); ++c)
        if (m.colscale[c] != 0)
            out += " C " + std::to_string(c) + ' ' + std::to_string(m.colscale[c]) + '\n';
    return out;
}

std::string secure_lines(const Model &m)
{
    std::string out;
    for (int r : m.secure_rows)
        out += " R " + std::to_string(r) + '\n';
    for (int c : m.secure_cols)
        out += " C " + std::to_string(c) + '\n';
    return out;
}

std::string mipstart_lines(const Model &m)
{
    const WriteOptions o;
    std::string out;
    for (const MipStart &s : m.mipstarts) {
        out += " START \"" + encode_name(s.name) + "\" " + (s.notify ? "1" : "0") + '\n';
        for (size_t k = 0; k < s.cols.size(); ++k)
            out += " V " + std::to_string(s.cols[k]) + ' ' + number(s.vals[k], o) + '\n';
    }
    return out;
}

std::string cutpool_lines(const Model &m)
{
    const WriteOptions o;
    std::string out;
    for (const PoolCut &c : m.cutpool) {
        out += " CUT " + std::to_string(c.type) + ' ' + c.rowtype + ' ' + number(c.rhs, o) + ' ' +
               (c.managed ? "1" : "0") + '\n';
        for (const Entry &e : c.coefs)
            out += " V " + std::to_string(e.index) + ' ' + number(e.value, o) + '\n';
    }
    return out;
}

// The solution of the last solve while it still describes the problem.
std::string solution_lines(const Problem &p)
{
    const Results &r = p.results;
    const SolveOutput &s = r.last;
    const size_t n = static_cast<size_t>(p.model.ncols()), m = static_cast<size_t>(p.model.nrows());
    if (!r.valid || !s.has_x || s.x.size() != n || s.activity.size() != m || s.slack.size() != m)
        return "";
    const bool duals = s.has_duals && s.redcost.size() == n && s.dual.size() == m;
    const WriteOptions o;
    std::string out = format(" STATUS %d %d %d %d %d %d ", s.solve_status, s.sol_status,
                             s.lp_status, s.mip_status, s.stop_reason, s.optimize_type);
    for (double v : {s.objval, s.lp_objval, s.best_bound, s.mip_gap})
        out += number(v, o) + ' ';
    out += duals ? "1\n" : "0\n";
    for (size_t j = 0; j < n; ++j) {
        out += " C " + std::to_string(j) + ' ' + number(s.x[j], o);
        if (duals)
            out += ' ' + number(s.redcost[j], o);
        out += '\n';
    }
    for (size_t i = 0; i < m; ++i) {
        out += " R " + std::to_string(i) + ' ' + number(s.activity[i], o) + ' ' +
               number(s.slack[i], o);
        if (duals)
            out += ' ' + number(s.dual[i], o);
        out += '\n';
    }
    return out;
}

// The basis a later LP solve starts from: the last solve's or a loaded one, while its
// dimensions match the problem's.
std::string basis_lines(const Problem &p)
{
    const SolveOutput &s = p.results.last;
    if (!s.has_basis || s.colstat.size() != static_cast<size_t>(p.model.ncols()) ||
        s.rowstat.size() != static_cast<size_t>(p.model.nrows()))
        return "";
    std::string out;
    for (size_t j = 0; j < s.colstat.size(); ++j)
        out += " C " + std::to_string(j) + ' ' + std::to_string(s.colstat[j]) + '\n';
    for (size_t i = 0; i < s.rowstat.size(); ++i)
        out += " R " + std::to_string(i) + ' ' + std::to_string(s.rowstat[i]) + '\n';
    return out;
}

std::string save_text(const Problem &p)
{
    check_savable(p.model);
    std::string out = std::string(kHeader) + ' ' + kVersion + '\n';
    out += write_mps(p, WriteOptions());
    const struct {
        const char *name;
        std::string lines;
    } sections[] = {
        {"CONTROLS", control_lines(p.controls)}, {"DIRECTIVES", directive_items(p.model, " ")},
        {"SECUREVECS", secure_lines(p.model)},   {"SCALING", scaling_lines(p.model)},
        {"MIPSTARTS", mipstart_lines(p.model)},  {"CUTPOOL", cutpool_lines(p.model)},
        {"SOLUTION", solution_lines(p)},         {"BASIS", basis_lines(p)}};
    for (const auto &s : sections)
        if (!s.lines.empty())
            out += std::string(s.name) + '\n' + s.lines;
    out += "END\n";
    return out;
}

// ---- reading ------------------------------------------------------------------------------

enum class Section {
    None,
    Controls,
    Directives,
    SecureVecs,
    Scaling,
    MipStarts,
    CutPool,
    Solution,
    Basis,
    End
};

// The sections a version 1 file may hold.
bool in_version_1(Section s)
{
    return s == Section::Controls || s == Section::Directives || s == Section::SecureVecs ||
           s == Section::Scaling || s == Section::End;
}

class SaveReader : FileReader {
public:
    SaveReader(const Problem &p, const std::string &file) : FileReader(file), p_(p) {}

    void run(const std::string &text, ReadResult &problem, ControlValues &controls,
             Results &results)
    {
        LineSplitter lines(text);
        Line l;
        line_ = 1;
        if (!lines.next(l) || l.fields.size() != 2 || l.fields[0] != kHeader)
            error("not a save file (the first line is not '%s %s')", kHeader, kVersion);
        bool known = false;
        for (const char *v : kVersions)
            known = known || l.fields[1] == v;
        if (!known)
            error("save file version '%s' is not supported (versions 1 to %s)", l.fields[1].c_str(),
                  kVersion);
        const bool version_1 = l.fields[1] == "1";
        // The problem file follows; the header line is read as a comment, so that the problem
        // reader's line numbers are those of the save file.
        std::string body = text;
        body[0] = '*';
        read_mps(p_, file_, body, problem);
        skip_problem_file(lines);

        DirectiveItems directives(file_, problem.model);
        std::set<Section> seen;
        Section section = Section::None;
        while (lines.next(l)) {
            line_ = l.number;
            if (l.fields.empty() || l.text[0] == '*')
                continue;
            if (section == Section::End)
                error("text after END");
            if (!l.indented) {
                finish_entries(problem.model);
                section = find_section(l);
                if (!seen.insert(section).second)
                    error("second %s section", l.fields[0].c_str());
                if (version_1 && !in_version_1(section))
                    error("section %s is not part of a version 1 save file", l.fields[0].c_str());
                continue;
            }
            switch (section) {
            case Section::None: error("data line outside a section");
            case Section::Controls: control(l, controls); break;
            case Section::Directives: directives.read(l); break;
            case Section::SecureVecs: secure(l, problem.model); break;
            case Section::Scaling: scaling(l, problem.model); break;
            case Section::MipStarts: mipstart(l, problem.model); break;
            case Section::CutPool: poolcut(l, problem.model); break;
            case Section::Solution: solution(l, problem.model); break;
            case Section::Basis: basis(l, problem.model); break;
            case Section::End: break;
            }
        }
        if (section != Section::End) {
            line_ = lines.last();
            error("missing END");
        }
        finish_entries(problem.model);
        directives.apply(problem.model);
        results = finish_results(problem.model);
    }

private:
    // Moves past the problem file, which the problem reader has accepted up to its ENDATA.
    void skip_problem_file(LineSplitter &lines)
    {
        Line l;
        while (lines.next(l))
            if (!l.indented && !l.fields.empty() && l.text[0] != '*' && l.fields[0] == "ENDATA")
                return;
        fail(kInternal, "the problem file of '%s' has no ENDATA", valid_utf8(file_).c_str());
    }

    Section find_section(const Line &l)
    {
        static const struct {
            const char *name;
            Section section;
        } kSections[] = {{"CONTROLS", Section::Controls},
                         {"DIRECTIVES", Section::Directives},
                         {"SECUREVECS", Section::SecureVecs},
                         {"SCALING", Section::Scaling},
                         {"MIPSTARTS", Section::MipStarts},
                         {"CUTPOOL", Section::CutPool},
                         {"SOLUTION", Section::Solution},
                         {"BASIS", Section::Basis},
                         {"END", Section::End}};
        for (const auto &s : kSections)
            if (l.fields[0] == s.name) {
                if (l.fields.size() > 1)
                    error("unexpected text after %s", s.name);
                return s.section;
            }
        error("unknown section '%s'", l.fields[0].c_str());
    }

    int64_t integer(const std::string &token, int64_t lo, int64_t hi, const char *what)
    {
        int64_t v = 0;
        const char *end = token.data() + token.size();
        auto res = std::from_chars(token.data(), end, v);
        if (res.ec != std::errc() || res.ptr != end)
            error("%s '%s' is not an integer", what, token.c_str());
        if (v < lo || v > hi)
            error("%s %lld out of range [%lld,%lld]", what, static_cast<long long>(v),
                  static_cast<long long>(lo), static_cast<long long>(hi));
        return v;
    }

    void control(const Line &l, ControlValues &controls)
    {
        if (l.fields.size() != 2)
            error("malformed CONTROLS line");
        const std::string &name = l.fields[0], &token = l.fields[1];
        const ControlDef *c = find_control(name);
        if (!c)
            error("unknown control '%s'", name.c_str());
        if (!ControlValues::stored_here(*c))
            error("control '%s' is not saved in CONTROLS", name.c_str());
        if (!controls_seen_.insert(c->id).second)
            error("second value of control '%s'", name.c_str());
        switch (c->type) {
        case ValueType::Int: {
            const int64_t v = integer(token, INT64_MIN, INT64_MAX, "value");
            at_line([&] { controls.set_int(*c, v); });
            break;
        }
        case ValueType::Double: {
            const double v = value(token);
            at_line([&] { controls.set_double(*c, v); });
            break;
        }
        case ValueType::String: {
            std::string text;
            if (token.size() < 2 || token.front() != '"' || token.back() != '"' ||
                !decode_name(token.substr(1, token.size() - 2), text) ||
                text.find('\0') != std::string::npos)
                error("malformed text value %s", token.c_str());
            at_line([&] { controls.set_string(*c, text.c_str()); });
            break;
        }
        case ValueType::Int64: break;
        }
    }

    // Indices are written in increasing order without repeats; a file that breaks the order is
    // refused rather than reordered.
    void secure(const Line &l, Model &m)
    {
        if (l.fields.size() != 2 || (l.fields[0] != "R" && l.fields[0] != "C"))
            error("malformed SECUREVECS line");
        const bool row = l.fields[0] == "R";
        const int64_t k =
            integer(l.fields[1], 0, (row ? m.nrows() : m.ncols()) - 1, row ? "row" : "column");
        std::vector<int> &v = row ? m.secure_rows : m.secure_cols;
        if (!v.empty() && k <= v.back())
            error("secure %s %lld is not after %d", row ? "row" : "column",
                  static_cast<long long>(k), v.back());
        v.push_back(static_cast<int>(k));
    }

    void scaling(const Line &l, Model &m)
    {
        if (l.fields.size() != 3 || (l.fields[0] != "R" && l.fields[0] != "C"))
            error("malformed SCALING line");
        const bool row = l.fields[0] == "R";
        const int count = row ? m.nrows() : m.ncols();
        const int64_t k = integer(l.fields[1], 0, count - 1, row ? "row" : "column");
        const int64_t e =
            integer(l.fields[2], -kMaxScaleExponent, kMaxScaleExponent, "scaling exponent");
        std::vector<int> &v = row ? m.rowscale : m.colscale;
        v.resize(static_cast<size_t>(count), 0);
        v[static_cast<size_t>(k)] = static_cast<int>(e);
    }

    // ---- MIP starts and pool cuts: an opening line, then " V <column> <value>" lines ----

    // A column of a V line: in range and not yet in the current start or cut.
    int entry_column(const Line &l, const Model &m, const char *owner)
    {
        if (l.fields.size() != 3 || l.fields[0] != "V")
            error("malformed %s line", owner);
        const int c = static_cast<int>(integer(l.fields[1], 0, m.ncols() - 1, "column"));
        if (!entry_columns_.insert(c).second)
            error("column %d appears twice in one %s entry", c, owner);
        return c;
    }

    void mipstart(const Line &l, Model &m)
    {
        if (!l.fields.empty() && l.fields[0] == "START") {
            if (l.fields.size() != 3)
                error("malformed MIPSTARTS line");
            finish_entries(m);
            const std::string &token = l.fields[1];
            MipStart s;
            if (token.size() < 2 || token.front() != '"' || token.back() != '"' ||
                !decode_name(token.substr(1, token.size() - 2), s.name) ||
                s.name.find('\0') != std::string::npos)
                error("malformed start name %s", token.c_str());
            s.notify = integer(l.fields[2], 0, 1, "notify flag") == 1;
            m.mipstarts.push_back(std::move(s));
            open_ = Section::MipStarts;
            return;
        }
        if (open_ != Section::MipStarts)
            error("MIPSTARTS value before its START line");
        const int c = entry_column(l, m, "MIPSTARTS");
        const double v = value(l.fields[2]);
        if (!std::isfinite(v))
            error("solution value '%s' is not finite", l.fields[2].c_str());
        m.mipstarts.back().cols.push_back(c);
        m.mipstarts.back().vals.push_back(v);
    }

    void poolcut(const Line &l, Model &m)
    {
        if (!l.fields.empty() && l.fields[0] == "CUT") {
            if (l.fields.size() != 5)
                error("malformed CUTPOOL line");
            finish_entries(m);
            PoolCut c;
            c.id = cuts::new_cut_id();
            c.type = static_cast<int>(integer(l.fields[1], INT32_MIN, INT32_MAX, "cut type"));
            const std::string &t = l.fields[2];
            if (t != "L" && t != "G" && t != "E")
                error("cut row type '%s' is not one of L, G, E", t.c_str());
            c.rowtype = t[0];
            c.rhs = value(l.fields[3]);  // never NaN: value() refuses it
            c.rhs = std::max(-kInfinity, std::min(kInfinity, c.rhs));
            c.managed = integer(l.fields[4], 0, 1, "managed flag") == 1;
            m.cutpool.push_back(std::move(c));
            open_ = Section::CutPool;
            return;
        }
        if (open_ != Section::CutPool)
            error("CUTPOOL coefficient before its CUT line");
        const int c = entry_column(l, m, "CUTPOOL");
        const double v = value(l.fields[2]);
        if (!std::isfinite(v) || v == 0.0)
            error("cut coefficient '%s' is not a finite non-zero number", l.fields[2].c_str());
        m.cutpool.back().coefs.push_back(Entry{c, v});
    }

    // Ends the open start or cut: a start needs values; a cut's entries are put in column order.
    void finish_entries(Model &m)
    {
        if (open_ == Section::MipStarts && m.mipstarts.back().cols.empty())
            error("MIP start '%s' has no values", m.mipstarts.back().name.c_str());
        if (open_ == Section::CutPool) {
            SparseVec &v = m.cutpool.back().coefs;
            std::sort(v.begin(), v.end(),
                      [](const Entry &a, const Entry &b) { return a.index < b.index; });
        }
        open_ = Section::None;
        entry_columns_.clear();
    }

    // ---- solution and basis: every column, then every row, each once and in order --------

    // The next index of a C or R line, which must be the expected one.
    int next_index(const Line &l, const Model &m, int &ncol, int &nrow, const char *section)
    {
        if (l.fields.empty() || (l.fields[0] != "C" && l.fields[0] != "R") || l.fields.size() < 2)
            error("malformed %s line", section);
        const bool col = l.fields[0] == "C";
        if (col && nrow > 0)
            error("%s column line after the row lines", section);
        int &next = col ? ncol : nrow;
        const int count = col ? m.ncols() : m.nrows();
        const int64_t k = integer(l.fields[1], 0, count - 1, col ? "column" : "row");
        if (k != next)
            error("%s %s %lld where %s %d is due", section, col ? "column" : "row",
                  static_cast<long long>(k), col ? "column" : "row", next);
        return next++;
    }

    void solution(const Line &l, const Model &m)
    {
        SolveOutput &s = solution_;
        if (!l.fields.empty() && l.fields[0] == "STATUS") {
            if (has_solution_)
                error("second STATUS line");
            if (l.fields.size() != 12)
                error("malformed STATUS line");
            s.solve_status = static_cast<int>(integer(l.fields[1], 0, 3, "solve status"));
            s.sol_status = static_cast<int>(integer(l.fields[2], 0, 4, "solution status"));
            s.lp_status = static_cast<int>(integer(l.fields[3], 0, 8, "LP status"));
            s.mip_status = static_cast<int>(integer(l.fields[4], 0, 7, "MIP status"));
            s.stop_reason = static_cast<int>(integer(l.fields[5], 0, 9, "stop reason"));
            s.optimize_type = static_cast<int>(integer(l.fields[6], -1, 2, "optimize type"));
            double *values[] = {&s.objval, &s.lp_objval, &s.best_bound, &s.mip_gap};
            for (int k = 0; k < 4; ++k)
                *values[k] = value(l.fields[7 + k]);
            s.has_duals = integer(l.fields[11], 0, 1, "duals flag") == 1;
            s.has_x = has_solution_ = true;
            return;
        }
        if (!has_solution_)
            error("SOLUTION values before its STATUS line");
        const int k = next_index(l, m, sol_cols_, sol_rows_, "SOLUTION");
        const bool col = l.fields[0] == "C";
        const size_t want = (col ? 3 : 4) + (s.has_duals ? 1 : 0);
        if (l.fields.size() != want)
            error("malformed SOLUTION line");
        std::vector<double> vals;
        for (size_t f = 2; f < want; ++f)
            vals.push_back(value(l.fields[f]));
        if (col) {
            s.x.push_back(vals[0]);
            if (s.has_duals)
                s.redcost.push_back(vals[1]);
        }
        else {
            s.activity.push_back(vals[0]);
            s.slack.push_back(vals[1]);
            if (s.has_duals)
                s.dual.push_back(vals[2]);
        }
        (void)k;
    }

    void basis(const Line &l, const Model &m)
    {
        next_index(l, m, basis_cols_, basis_rows_, "BASIS");
        if (l.fields.size() != 3)
            error("malformed BASIS line");
        const int st = static_cast<int>(integer(l.fields[2], 0, 3, "basis status"));
        (l.fields[0] == "C" ? colstat_ : rowstat_).push_back(st);
        has_basis_ = true;
    }

    // The results the restored problem starts with: the saved solution (with the saved basis)
    // as the last solve's output, or only the saved basis as a loaded one, or none.
    Results finish_results(const Model &m)
    {
        Results r;
        const bool sol = has_solution_, bas = has_basis_;
        if ((sol && (sol_cols_ != m.ncols() || sol_rows_ != m.nrows())) ||
            (bas && (basis_cols_ != m.ncols() || basis_rows_ != m.nrows()))) {
            const bool s = sol && (sol_cols_ != m.ncols() || sol_rows_ != m.nrows());
            error("%s section ends after %d of %d columns and %d of %d rows",
                  s ? "SOLUTION" : "BASIS", s ? sol_cols_ : basis_cols_, m.ncols(),
                  s ? sol_rows_ : basis_rows_, m.nrows());
        }
        if (bas) {
            int basic = 0;
            for (int st : colstat_)
                basic += st == kBasisBasic;
            for (int st : rowstat_)
                basic += st == kBasisBasic;
            if (basic != m.nrows())
                error("BASIS section has %d basic entries for %d rows", basic, m.nrows());
        }
        if (sol) {
            SolveOutput out = std::move(solution_);
            if (bas) {
                out.colstat = colstat_;
                out.rowstat = rowstat_;
                out.has_basis = true;
            }
            r.store(std::move(out));
        }
        else if (bas) {
            r.load_basis(colstat_, rowstat_);
        }
        return r;
    }

    const Problem &p_;
    std::set<int> controls_seen_;
    Section open_ = Section::None;  // MIPSTARTS or CUTPOOL while a start or cut is open
    std::set<int> entry_columns_;
    SolveOutput solution_;
    bool has_solution_ = false, has_basis_ = false;
    int sol_cols_ = 0, sol_rows_ = 0, basis_cols_ = 0, basis_rows_ = 0;
    std::vector<int> colstat_, rowstat_;
};

// "" is <problem name>.sav; a name without an extension gets ".sav".
std::string save_file_name(const Problem &p, const char *filename)
{
    if (!filename || !*filename)
        return p.name + ".sav";
    const std::string file = filename;
    return extension(file).empty() ? file + ".sav" : file;
}

// <probname>.sav ("" is the problem's own name); a name that ends in ".sav" is taken as it is.
std::string restore_file_name(const Problem &p, const char *probname)
{
    if (!probname || !*probname)
        return p.name + ".sav";
    const std::string name = probname;
    return extension(name) == ".sav" ? name : name + ".sav";
}

}  // namespace
}  // namespace files
}  // namespace krvn

using namespace krvn;

extern "C" {

int KRVNsaveas(KRVNprob prob, const char *filename)
{
    return problem_call(prob, "KRVNsaveas", Access::Query, [&](Problem &p) {
        files::write_file(files::save_file_name(p, filename), files::save_text(p));
    });
}

// Reads <probname>.sav ("" is the problem's own name) and replaces the problem, its nonlinear
// content, its controls, MIP starts, cut pool and results (the saved solution and basis, or
// none); callbacks, message settings and the log file stay.
int KRVNrestore(KRVNprob prob, const char *probname, const char *flags)
{
    // A structural change, but one that brings its own results: the frame's Structural access
    // would drop them after the body, so the body refuses the solving thread and drops the
    // old results itself.
    return problem_call(prob, "KRVNrestore", Access::Change, [&](Problem &p) {
        if (p.busy.load() && p.solving_thread == std::this_thread::get_id())
            fail(kState, "cannot modify the problem while it is being solved");
        files::check_flags(flags ? flags : "", "");
        const std::string file = files::restore_file_name(p, probname);
        std::string text;
        if (!files::read_file(file, text))
            fail(kFile, "cannot open '%s'", valid_utf8(file).c_str());
        files::ReadResult problem;
        ControlValues controls;
        Results results;
        files::SaveReader(p, file).run(text, problem, controls, results);
        p.model.swap(problem.model);
        p.name = std::move(problem.name);
        p.controls = controls;
        p.invalidate_results();
        p.results = std::move(results);
    });
}

}  // extern "C"
