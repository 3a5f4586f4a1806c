// Basis and solution files: KRVNwritebasis/KRVNreadbasis, KRVNwritesol (CSV),
// KRVNwriteprtsol (printable report), KRVNwriteslxsol/KRVNreadslxsol (text by name),
// KRVNwritebinsol/KRVNreadbinsol (binary). Readers check the whole file before they install
// anything.
//
// Basis file:  KRVN-BASIS 1 <nrows> <ncols>, then "R <row> <code>" and "C <column> <code>" lines
//              (codes 0 lower, 1 basic, 2 upper, 3 superbasic; rows: those of the slack, as
//              in KRVNgetbasis); entities by index, or by
//              percent-encoded name with flag 'n'. '#' starts a comment line.
// Binary file: "KRVNBSOL", int32 version 1, int32 ncols, int32 nrows, int32 SolStatus, then
//              doubles x[ncols], slack[nrows], duals[nrows], djs[ncols], little-endian. A
//              solution without duals has NaN in every dual and reduced cost.
#include "api/analysis.h"
#include "base/text.h"
#include "controls/catalogue.h"
#include "core/frame.h"
#include "core/problem.h"
#include "files/file_io.h"
#include "files/problem_file.h"
#include "slp/state.h"
#include "solve/backend_model.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace krvn {
namespace files {
namespace {

// First field of a basis file. KRVNwritebasis prints it and BasisReader compares it, so changing
// it makes existing basis files unreadable.
constexpr const char *kBasisHeader = "KRVN-BASIS";
// Eight characters with no terminating zero, so each use has to pass the length 8 along with the
// pointer.
constexpr char kBinMagic[8] = {'K', 'R', 'V', 'N', 'B', 'S', 'O', 'L'};

// "" or NULL: <problem name><ext>; otherwise the name as given.
std::string file_name(const Problem &p, const char *filename, const char *ext)
{
    // A given name is used unchanged, without adding the extension: "run1" writes "run1", while ""
    // for a problem named "run1" with ".csv" gives "run1.csv".
    return filename && *filename ? std::string(filename) : p.name + ext;
}

// Turns a failed read into a kFile error, so callers get the complete contents or do not continue
// at all.
std::string read_whole(const std::string &file)
{
    std::string text;
    if (!read_file(file, text))
        fail(kFile, "cannot open '%s'", valid_utf8(file).c_str());
    return text;
}

// Gate for the writers that export the last solve: it refuses while the problem is busy or when no
// primal solution exists. The result is a reference into the problem's results, so it must not be
// kept across anything that replaces them.
const SolveOutput &solution(const Problem &p)
{
    if (p.busy.load() || p.results.x_status() == kSolNotFound)
        fail(kState, "no solution available");
    return p.results.last;
}

// Counterpart of BasisReader::entity: what is written here with `names` set must be read there
// with the same setting, because the file does not record which form it uses.
std::string entity_token(const Model &m, int space, int k, bool names)
{
    return names ? encode_name(m.names(space).get(k)) : std::to_string(k);
}

// ---- basis -----------------------------------------------------------------------------------

class BasisReader : FileReader {
public:
    // Every status starts at -1, which no valid code uses. That lets read() tell an entity not yet
    // mentioned from one given twice.
    BasisReader(const std::string &file, const Model &m, bool names)
        : FileReader(file),
          rowstat_(size_t(m.nrows()), -1),
          colstat_(size_t(m.ncols()), -1),
          m_(m),
          names_(names)
    {
    }
    std::vector<int> rowstat_, colstat_;  // the statuses read

    // Checks the header, then fills the status vectors from R and C lines in whatever order they
    // come, then requires a status for each row and column and the right number of basic entries.
    // The model is only consulted, so a refused file leaves the problem as it was.
    void read(const std::string &text)
    {
        LineSplitter lines(text);
        Line l;
        bool header = false;
        while (lines.next(l)) {
            line_ = l.number;
            // Blank and comment lines are skipped before the header test, so comments may precede
            // the header.
            if (l.fields.empty() || l.fields[0][0] == '#')
                continue;
            if (!header) {
                if (l.fields.size() != 4 || l.fields[0] != kBasisHeader || l.fields[1] != "1")
                    error("not a basis file (expected '%s 1 <rows> <columns>')", kBasisHeader);
                // The counts are compared as doubles without a cast, so a fractional or huge count
                // is simply a mismatch.
                if (value(l.fields[2]) != m_.nrows() || value(l.fields[3]) != m_.ncols())
                    error("the basis is for %s rows and %s columns, the problem has %d and %d",
                          l.fields[2].c_str(), l.fields[3].c_str(), m_.nrows(), m_.ncols());
                header = true;
                continue;
            }
            if (l.fields.size() != 3 || (l.fields[0] != "R" && l.fields[0] != "C"))
                error("expected 'R <row> <code>' or 'C <column> <code>'");
            const bool row = l.fields[0] == "R";
            // Gives an index already checked against the model, so it can subscript the status
            // vectors directly.
            const int k =
                entity(l.fields[1], row ? kRowNames : kColumnNames, row ? "row" : "column");
            const double code = value(l.fields[2]);
            // Comparing before the cast leaves just the four exact codes; a fraction or NaN equals
            // none of them and is refused.
            if (code != 0 && code != 1 && code != 2 && code != 3)
                error("basis status '%s' is not 0, 1, 2 or 3", l.fields[2].c_str());
            int &slot = row ? rowstat_[size_t(k)] : colstat_[size_t(k)];
            // A repeated entity is an error even if both lines give the same code.
            if (slot >= 0)
                error("second status for %s '%s'", row ? "row" : "column", l.fields[1].c_str());
            slot = static_cast<int>(code);
        }
        // The remaining errors concern what the file lacks, so they are reported at its last line.
        line_ = lines.last();
        if (!header)
            error("empty basis file");
        // A basis has as many basic entries as the problem has rows, counted over slacks and
        // columns together. With 2 rows and 3 columns, exactly two of the five statuses must be 1.
        int basic = 0;
        for (size_t i = 0; i < rowstat_.size(); ++i) {
            if (rowstat_[i] < 0)
                error("no status for row %zu", i);
            basic += rowstat_[i] == kBasisBasic;
        }
        for (size_t j = 0; j < colstat_.size(); ++j) {
            if (colstat_[j] < 0)
                error("no status for column %zu", j);
            basic += colstat_[j] == kBasisBasic;
        }
        if (basic != m_.nrows())
            error("the basis has %d basic entries, the problem %d rows", basic, m_.nrows());
    }

private:
    // Resolves a token to an index in range, by name or by number as the caller's flag says; it
    // does not try the other form when one fails.
    int entity(const std::string &token, int space, const char *what) const
    {
        if (names_) {
            const int k = m_.find_name(space, decoded(token));
            if (k < 0)
                error("unknown %s '%s'", what, token.c_str());
            return k;
        }
        const double v = value(token);
        // The range test precedes the cast to int, which would be undefined for values int cannot
        // hold. "1.5" fails because its floor is 1, and NaN fails because it differs from itself.
        if (v != std::floor(v) || v < 0 || v >= m_.count(space))
            error("%s index '%s' out of range", what, token.c_str());
        return static_cast<int>(v);
    }
    const Model &m_;
    bool names_;
};

// ---- text solutions ----------------------------------------------------------------------------

std::string csv_field(const std::string &s)
{
    // Quotes are added where a comma, quote or line feed would break the record, and inner quotes
    // are doubled: a"b becomes "a""b".
    if (s.find_first_of(",\"\n") == std::string::npos)
        return s;
    std::string out = "\"";
    for (char c : s)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Each record has the six fields of the heading. Column records leave the last one empty, and
// missing duals leave their fields empty, so positions do not shift. With `primal_only`, reduced
// costs and duals are blank but row slacks are still written.
std::string csv_text(const Problem &p, bool primal_only)
{
    const SolveOutput &o = solution(p);
    const Model &m = p.model;
    const bool duals = !primal_only && p.results.dual_status() != kSolNotFound;
    const WriteOptions w;
    std::string out = "kind,name,index,value,reduced cost or slack,dual\n";
    for (int j = 0; j < m.ncols(); ++j)
        out += "C," + csv_field(m.colnames.get(j)) + ',' + std::to_string(j) + ',' +
               number(o.x[j], w) + ',' + (duals ? number(o.redcost[j], w) : "") + ",\n";
    for (int i = 0; i < m.nrows(); ++i)
        out += "R," + csv_field(m.rownames.get(i)) + ',' + std::to_string(i) + ',' +
               number(o.activity[i], w) + ',' + number(o.slack[i], w) + ',' +
               (duals ? number(o.dual[i], w) : "") + '\n';
    return out;
}

std::string bound_text(double v)
{
    // Values at or beyond kInfinity stand for no bound, so they print as a word with the sign
    // kept.
    return std::fabs(v) >= kInfinity ? (v > 0 ? "inf" : "-inf") : format("%.10g", v);
}

// Builds a report for people to read: values are rounded to 10 significant digits (12 for the
// objective), and a name longer than 20 characters pushes the rest of its line to the right.
std::string report_text(const Problem &p)
{
    const SolveOutput &o = solution(p);
    const Model &m = p.model;
    const bool duals = p.results.dual_status() != kSolNotFound;
    // The row limits are taken from the solver's form of the model through row_limits, so they are
    // not derived a second time here from row type and right-hand side.
    const SolveInput in = to_solve_input(m);
    std::string out = "Problem: " + p.name + "\n";
    out += format("Solve status %d, solution status %d, LP status %d, MIP status %d\n",
                  o.solve_status, o.sol_status, o.lp_status, o.mip_status);
    out += format("Objective: %.12g\n\n", o.objval);
    out += format("%-8s %-20s %-4s %16s %16s %16s %16s\n", "Row", "Name", "Type", "Activity",
                  "Slack", "Lower limit", "Dual");
    for (int i = 0; i < m.nrows(); ++i) {
        double lo, up;
        row_limits(in, i, lo, up);
        out += format("%-8d %-20s %-4c %16.10g %16.10g %16s %16s\n", i, m.rownames.get(i).c_str(),
                      m.rowtype[i], o.activity[i], o.slack[i], bound_text(lo).c_str(),
                      duals ? format("%.10g", o.dual[i]).c_str() : "-");
    }
    out += format("\n%-8s %-20s %-4s %16s %16s %16s %16s\n", "Column", "Name", "Type", "Value",
                  "Lower bound", "Upper bound", "Reduced cost");
    for (int j = 0; j < m.ncols(); ++j)
        out +=
            format("%-8d %-20s %-4c %16.10g %16s %16s %16s\n", j, m.colnames.get(j).c_str(),
                   m.coltype[j], o.x[j], bound_text(m.lb[j]).c_str(), bound_text(m.ub[j]).c_str(),
                   duals ? format("%.10g", o.redcost[j]).c_str() : "-");
    return out;
}

// The text solution: the column values (non-zero ones unless flag 'a') and, with flag 'd',
// each row's slack and dual. `duals` false: no duals exist for this solution.
std::string slx_text(const Problem &p, const std::string &flags, const std::vector<double> &x,
                     const std::vector<double> &slack, const std::vector<double> &dual, bool duals)
{
    const Model &m = p.model;
    const bool all = flags.find('a') != std::string::npos;
    const bool rows = flags.find('d') != std::string::npos;
    // Flag 'd' without duals is refused before any text is built, instead of writing rows with
    // made-up values.
    if (rows && !duals)
        fail(kState, "no duals available");
    const WriteOptions w;
    // An unnamed problem gets a placeholder so that the NAME line has a second field; SlxReader
    // skips that line anyway.
    std::string out =
        "NAME " + encode_name(p.name.empty() ? std::string("problem") : p.name) + "\n";
    // Dropping zeros loses nothing for an LP, since SlxReader starts each column at 0. For a MIP
    // start it matters: a column not listed is absent from the start, whereas flag 'a' gives it an
    // explicit 0.
    for (int j = 0; j < m.ncols(); ++j)
        if (all || x[j] != 0.0)
            out += "C " + encode_name(m.colnames.get(j)) + ' ' + number(x[j], w) + '\n';
    if (rows)
        for (int i = 0; i < m.nrows(); ++i)
            out += "R " + encode_name(m.rownames.get(i)) + ' ' + number(slack[i], w) + ' ' +
                   number(dual[i], w) + '\n';
    return out + "ENDATA\n";
}

// Same text for the last solve's solution; KNLPwriteslxsol calls the longer overload with the SLP
// vectors instead.
std::string slx_text(const Problem &p, const std::string &flags)
{
    const SolveOutput &o = solution(p);
    return slx_text(p, flags, o.x, o.slack, o.dual, p.results.dual_status() != kSolNotFound);
}

// Reads the text solution and keeps the columns in two forms: the dense `x` for installing an LP
// solution, and the parallel `cols` and `vals` for a MIP start, which hold just the columns the
// file names. Names the model lacks are collected for the caller to log and do not make the read
// fail.
class SlxReader : FileReader {
public:
    SlxReader(const std::string &file, const Model &m)
        : FileReader(file), m_(m), x(size_t(m.ncols()), 0.0), dual(size_t(m.nrows()), 0.0)
    {
    }

    void read(const std::string &text)
    {
        LineSplitter lines(text);
        Line l;
        bool ended = false;
        while (lines.next(l)) {
            line_ = l.number;
            // NAME lines are skipped like comments wherever they stand, so a file without one is
            // accepted too.
            if (l.fields.empty() || l.fields[0][0] == '#' || l.fields[0] == "NAME")
                continue;
            if (ended)
                error("text after ENDATA");
            const std::string &kind = l.fields[0];
            if (kind == "ENDATA") {
                ended = true;
            }
            else if (kind == "C" && l.fields.size() == 3) {
                const int j = m_.find_name(kColumnNames, decoded(l.fields[1]));
                // The number is checked before the name is judged, so a bad value is an error even
                // on a line whose name is unknown.
                const double v = point_value(l.fields[2]);
                if (j < 0)
                    unknown.push_back(l.fields[1]);
                else {
                    x[size_t(j)] = v;
                    cols.push_back(j);
                    vals.push_back(v);
                }
            }
            else if (kind == "R" && l.fields.size() == 4) {
                const int i = m_.find_name(kRowNames, decoded(l.fields[1]));
                // The slack is parsed to reject a malformed or infinite number, but its value is
                // not kept.
                point_value(l.fields[2]);
                const double d = point_value(l.fields[3]);
                if (i < 0)
                    unknown.push_back(l.fields[1]);
                else {
                    // One R line with a known name is enough for the file to count as having
                    // duals; rows it does not list keep a dual of 0.
                    dual[size_t(i)] = d;
                    has_duals = true;
                }
            }
            else {
                error("expected 'C <name> <value>', 'R <name> <slack> <dual>' or ENDATA");
            }
        }
        line_ = lines.last();
        // Requiring ENDATA catches a file that was cut short, which would otherwise pass as a
        // solution with more zeros.
        if (!ended)
            error("missing ENDATA");
    }

    // A number of a solution point: an infinite or NaN value (1e20 and beyond included) would
    // leave the problem a solution that is no point.
    double point_value(const std::string &token) const
    {
        const double v = value(token);
        if (!is_point_value(v))
            error("value '%s' is outside (-1e20, 1e20)", token.c_str());
        return v;
    }

    const Model &m_;
    std::vector<double> x, dual;
    // Indices of the known columns in file order; `vals` holds the value at the same position.
    std::vector<int> cols;
    std::vector<double> vals;
    // Tokens as they stand in the file, still percent-encoded, from both C and R lines.
    std::vector<std::string> unknown;
    bool has_duals = false;
};

// ---- binary solutions --------------------------------------------------------------------------

void put_i32(std::string &s, int32_t v)
{
    // Shifting an unsigned value emits the low byte first whatever the machine's byte order: 258
    // becomes the bytes 2, 1, 0, 0.
    const uint32_t u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k)
        s += static_cast<char>((u >> (8 * k)) & 0xff);
}
void put_f64(std::string &s, double v)
{
    uint64_t u;
    // Copies the bit pattern, so the value comes back exactly and a NaN remains a NaN.
    std::memcpy(&u, &v, 8);
    for (int k = 0; k < 8; ++k)
        s += static_cast<char>((u >> (8 * k)) & 0xff);
}
// Inverse of put_i32. There is no bounds check here, so the caller must have made sure that four
// bytes exist at `at`.
int32_t get_i32(const std::string &s, size_t at)
{
    uint32_t u = 0;
    // The cast to uint8_t comes first because char may be signed: a byte 0xff would otherwise
    // widen to 0xffffffff and overwrite the higher bytes.
    for (int k = 0; k < 4; ++k)
        u |= uint32_t(uint8_t(s[at + k])) << (8 * k);
    return static_cast<int32_t>(u);
}
// Inverse of put_f64; the caller must have checked that eight bytes exist at `at`.
double get_f64(const std::string &s, size_t at)
{
    uint64_t u = 0;
    for (int k = 0; k < 8; ++k)
        u |= uint64_t(uint8_t(s[at + k])) << (8 * k);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}

}  // namespace
}  // namespace files
}  // namespace krvn

using namespace krvn;
using namespace krvn::files;

int KRVNwritebasis(KRVNprob prob, const char *filename, const char *flags)
{
    return problem_call(prob, "KRVNwritebasis", Access::Query, [&](Problem &p) {
        const std::string f = flags ? flags : "";
        check_flags(f, "n");
        const bool names = f.find('n') != std::string::npos;
        const BasisInput b = current_basis(p);
        const Model &m = p.model;
        std::string out = format("%s 1 %d %d\n", kBasisHeader, m.nrows(), m.ncols());
        // Row statuses are converted to those of the slack for the file, depending on the row
        // type; KRVNreadbasis converts them back with activity_status.
        for (int i = 0; i < m.nrows(); ++i)
            out += "R " + entity_token(m, kRowNames, i, names) + ' ' +
                   std::to_string(slack_status(m.rowtype[i], b.rowstat[i])) + '\n';
        for (int j = 0; j < m.ncols(); ++j)
            out += "C " + entity_token(m, kColumnNames, j, names) + ' ' +
                   std::to_string(b.colstat[j]) + '\n';
        write_file(file_name(p, filename, ".bas"), out);
    });
}

int KRVNreadbasis(KRVNprob prob, const char *filename, const char *flags)
{
    return problem_call(prob, "KRVNreadbasis", Access::Change, [&](Problem &p) {
        const std::string f = flags ? flags : "";
        check_flags(f, "n");
        const std::string file = file_name(p, filename, ".bas");
        BasisReader reader(file, p.model, f.find('n') != std::string::npos);
        // Any error in the file ends the call here, before the problem's results are touched.
        reader.read(read_whole(file));
        // The file holds slack statuses, so the rows are converted to the form the results use
        // before the basis is loaded.
        for (int i = 0; i < p.model.nrows(); ++i)
            reader.rowstat_[i] = activity_status(p.model.rowtype[i], reader.rowstat_[i]);
        p.results.load_basis(std::move(reader.colstat_), std::move(reader.rowstat_));
    });
}

int KRVNwritesol(KRVNprob prob, const char *filename, const char *flags)
{
    return problem_call(prob, "KRVNwritesol", Access::Query, [&](Problem &p) {
        const std::string f = flags ? flags : "";
        check_flags(f, "p");
        // The text is built before write_file is entered, so a missing solution is reported
        // without touching an existing file.
        write_file(file_name(p, filename, ".csv"), csv_text(p, f.find('p') != std::string::npos));
    });
}

int KRVNwriteprtsol(KRVNprob prob, const char *filename, const char *flags)
{
    return problem_call(prob, "KRVNwriteprtsol", Access::Query, [&](Problem &p) {
        check_flags(flags ? flags : "", "");
        write_file(file_name(p, filename, ".prt"), report_text(p));
    });
}

int KRVNwriteslxsol(KRVNprob prob, const char *filename, const char *flags)
{
    return problem_call(prob, "KRVNwriteslxsol", Access::Query, [&](Problem &p) {
        const std::string f = flags ? flags : "";
        check_flags(f, "ad");
        write_file(file_name(p, filename, ".slx"), slx_text(p, f));
    });
}

// The SLP solution of the companion's problem, written like KRVNwriteslxsol.
int KNLPwriteslxsol(KNLPprob nlp, const char *filename, const char *flags)
{
    return nlp_call(nlp, "KNLPwriteslxsol", Access::Query, [&](Problem &p) {
        const std::string f = flags ? flags : "";
        check_flags(f, "ad");
        const slp::State *st = slp::find_state(p);
        const Model &m = p.model;
        // slx_text indexes x and slack by the model's dimensions without checking, so an SLP
        // solution whose sizes no longer match the problem is refused here.
        if (!st || !st->has_solution || st->x.size() != size_t(m.ncols()) ||
            st->slack.size() != size_t(m.nrows()))
            fail(kState, "no SLP solution is available");
        // Duals count as present when there is one for each row; otherwise flag 'd' makes slx_text
        // fail.
        const bool duals = st->dual.size() == size_t(m.nrows());
        write_file(file_name(p, filename, ".slx"),
                   slx_text(p, f, st->x, st->slack, st->dual, duals));
    });
}

// What the file becomes depends on the problem: a MIP gains a MIP start, while any other problem
// has the point installed as its solution. Flags must be empty.
int KRVNreadslxsol(KRVNprob prob, const char *filename, const char *flags)
{
    return problem_call(prob, "KRVNreadslxsol", Access::Change, [&](Problem &p) {
        check_flags(flags ? flags : "", "");
        const std::string file = file_name(p, filename, ".slx");
        SlxReader reader(file, p.model);
        reader.read(read_whole(file));
        for (const std::string &name : reader.unknown)
            p.log(3, 601, "%s: unknown name '%s' ignored", valid_utf8(file).c_str(),
                  valid_utf8(name).c_str());
        // A MIP keeps its current results. The listed column values are appended as one more
        // start, named after the file, and any duals read are dropped.
        if (p.model.is_mip()) {
            MipStart start;
            start.name = file;
            start.cols = std::move(reader.cols);
            start.vals = std::move(reader.vals);
            p.model.mipstarts.push_back(std::move(start));
            return;
        }
        // The file carries no status, so it is worked out from the point itself: a violation equal
        // to the feasibility tolerance still counts as feasible. This has to come before the call
        // below, which moves `x` away.
        const double tol = p.controls.double_value(ctrl::feastol);
        const int status = primal_violation(p, reader.x) <= tol ? kSolFeasible : kSolInfeasible;
        // Slacks and reduced costs are passed as null because the reader keeps neither; duals are
        // passed if the file had any.
        install_lp_solution(p, std::move(reader.x), nullptr,
                            reader.has_duals ? reader.dual.data() : nullptr, nullptr, status);
    });
}

int KRVNwritebinsol(KRVNprob prob, const char *filename, const char *flags)
{
    return problem_call(prob, "KRVNwritebinsol", Access::Query, [&](Problem &p) {
        check_flags(flags ? flags : "", "");
        const SolveOutput &o = solution(p);
        const bool duals = p.results.dual_status() != kSolNotFound;
        const int n = p.model.ncols(), m = p.model.nrows();
        // The header takes 24 bytes, 8 for the magic and 4 for each of four integers, and
        // KRVNreadbinsol reads them at fixed offsets. Any change in order or size needs a new
        // version number.
        std::string out(kBinMagic, 8);
        put_i32(out, 1);
        put_i32(out, n);
        put_i32(out, m);
        put_i32(out, o.sol_status);
        for (int j = 0; j < n; ++j)
            put_f64(out, o.x[j]);
        for (int i = 0; i < m; ++i)
            put_f64(out, o.slack[i]);
        // Missing duals are written as NaN instead of being left out, so the file size depends on
        // the dimensions alone.
        const double none = std::nan("");
        for (int i = 0; i < m; ++i)
            put_f64(out, duals ? o.dual[i] : none);
        for (int j = 0; j < n; ++j)
            put_f64(out, duals ? o.redcost[j] : none);
        write_file(file_name(p, filename, ".bsol"), out);
    });
}

int KRVNreadbinsol(KRVNprob prob, const char *filename, const char *flags)
{
    return problem_call(prob, "KRVNreadbinsol", Access::Change, [&](Problem &p) {
        check_flags(flags ? flags : "", "");
        const std::string file = file_name(p, filename, ".bsol");
        const std::string data = read_whole(file);
        const std::string name = valid_utf8(file);
        // `f` points into `name`, which therefore has to stay alive and unchanged for the messages
        // below.
        const char *f = name.c_str();
        const int n = p.model.ncols(), m = p.model.nrows();
        // The length test must come first: it guarantees that the header reads, up to byte 23,
        // stay inside the data.
        if (data.size() < 24 || data.compare(0, 8, std::string(kBinMagic, 8)) != 0 ||
            get_i32(data, 8) != 1)
            fail(kFile, "%s: not a binary solution file", f);
        // Once the stored dimensions equal the problem's, the size and offsets below can be
        // computed from `n` and `m`.
        if (get_i32(data, 12) != n || get_i32(data, 16) != m)
            fail(kFile, "%s: the solution is for %d columns and %d rows, the problem has %d and %d",
                 f, get_i32(data, 12), get_i32(data, 16), n, m);
        const int status = get_i32(data, 20);
        if (status < kSolNotFound || status > kSolUnbounded)
            fail(kFile, "%s: solution status %d is not valid", f, status);
        // Each row and each column has two doubles, hence 16 bytes apiece: 3 columns and 2 rows
        // need 24 + 16 * 5 = 104 bytes. The exact match keeps every get_f64 below in range and
        // also refuses trailing bytes.
        if (data.size() != 24 + 16 * size_t(n + m))
            fail(kFile, "%s: the file has %zu bytes, expected %zu", f, data.size(),
                 24 + 16 * size_t(n + m));
        // One array in file order: x from 0, slacks from n, duals from n + m, reduced costs from n
        // + 2m.
        std::vector<double> v(size_t(2 * (n + m)));
        size_t nan_duals = 0;
        for (size_t k = 0; k < v.size(); ++k) {
            v[k] = get_f64(data, 24 + 8 * k);
            if (is_point_value(v[k]))
                continue;
            if (!std::isnan(v[k]))
                fail(kFile, "%s: value %zu (%g) is outside (-1e20, 1e20)", f, k, v[k]);
            // The first n + m values are x and slacks, where NaN is an error; in the second half
            // it means that a dual or reduced cost is absent.
            if (k < size_t(n + m))
                fail(kFile, "%s: value %zu is not a number", f, k);
            ++nan_duals;
        }
        // Duals and reduced costs come all together or not at all: with 3 columns and 2 rows the
        // count must be 0 or 5.
        if (nan_duals != 0 && nan_duals != size_t(n + m))
            fail(kFile, "%s: the duals are only partly given", f);
        const bool duals = nan_duals == 0;
        std::vector<double> x(v.begin(), v.begin() + n);
        // The other vectors are passed as pointers into `v`, so `v` must outlive the call. The
        // status is the one stored in the file; unlike in KRVNreadslxsol, it is not recomputed
        // from the point.
        install_lp_solution(p, std::move(x), v.data() + n, duals ? v.data() + n + m : nullptr,
                            duals ? v.data() + n + 2 * m : nullptr, status);
    });
}
