// LP text writer: a readable form for linear and mixed-integer problems, in the common LP
// format that lp_reader.cpp and other tools (HiGHS among them) read.
//
//   \Problem name: <name>
//   Maximize
//    <objective>: + 3 x + 0 y + 1.5        every column in order, then the constant
//   Subject To
//    <row>: + 1 x - 2 y <= 4               relations <=, >=, =; a free row ">= -inf"
//   Ranges
//    <row> 2                               an L row becomes a range row of that width
//   Bounds
//    <col> free | <col> = v | lo <= <col> <= up
//   Generals / Binaries
//    <col> <col> ...
//   End
//
// Keyword lines start in column 1, data lines are indented, '\' starts a comment. Names are the
// percent-encoded names of the problem, with the characters the LP format gives a meaning
// (operators, ':', '\', brackets, a leading digit, '.' or '/', and names read as words such
// as "inf" or "free") percent-encoded too; infinite bounds are written "-inf" and "inf".
// Problems whose names are not unique, and problems with structures beyond linear rows,
// bounds and integer or binary columns, are refused: those need the MPS form.
// Range rows go to the Ranges section, which only this library's reader knows.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/frame.h"
#include "files/problem_file.h"

namespace krvn {
namespace files {

namespace {

const char kNameComment[] = "\\Problem name:";

// A percent-encoded name made safe for the LP format: what a reader could take for an
// operator, a number, a keyword or a bracket is percent-encoded as well.
std::string lp_name(const std::string &enc) {
    std::string low;
    for (char c : enc) low += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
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
        } else {
            out += c;
        }
    }
    return out;
}

void refuse(const char *what) {
    fail(kUnsupported, "LP text cannot hold %s; write the problem as MPS", what);
}

void check_lp_content(const Problem &p, const BodyNames &names) {
    const Model &m = p.model;
    if (!m.objq.empty() || m.nqrows() > 0) refuse("quadratic data");
    if (m.nsets() > 0) refuse("special ordered sets");
    for (int j = 0; j < m.ncols(); ++j)
        if (m.coltype[j] == 'S' || m.coltype[j] == 'R' || m.coltype[j] == 'P')
            refuse("semi-continuous, semi-integer or partially integer columns");
    for (int r = 0; r < m.nrows(); ++r) {
        if (m.ind_comp[r] != 0) refuse("indicator rows");
        if (m.rowflags[r] != 0) refuse("delayed rows or model cuts");
    }
    if (m.npwl() > 0 || m.ngencons() > 0) refuse("piecewise-linear or general constraints");
    const Objective &o = m.objectives[0];
    if (m.nobjectives() > 1 || o.priority != 0 || o.weight != 1.0 || o.abstol != 0.0 ||
        o.reltol != 0.0)
        refuse("several objectives or objective settings");
    const NonlinearStore &s = m.nlp;
    if (!s.pieces.empty() || !s.row_status.empty() || !s.row_weight.empty() ||
        !s.det_row.empty() || !s.initial_value.empty())
        refuse("nonlinear content");
    if (!names.renamed.empty()) refuse("duplicate names");
}

}  // namespace

std::string write_lp(const Problem &p, const WriteOptions &o) {
    const Model &m = p.model;
    BodyNames names = body_names(m);
    check_lp_content(p, names);
    for (auto *list : {&names.rows, &names.cols})
        for (std::string &n : *list) n = lp_name(n);
    names.objective = lp_name(names.objective);
    auto num = [&](double v) { return number(v, o); };
    auto bound_num = [&](double v) {
        return v <= -kInfinity ? std::string("-inf") : v >= kInfinity ? "inf" : num(v);
    };
    auto term = [&](double v, const std::string &name) {
        return std::string(v < 0 ? " - " : " + ") + num(std::fabs(v)) + ' ' + name;
    };
    std::string out;
    if (!p.name.empty()) out += std::string(kNameComment) + ' ' + encode_name(p.name) + '\n';
    out += m.sense < 0 ? "Maximize\n" : "Minimize\n";
    out += ' ' + names.objective + ':';
    const Objective &obj = m.objectives[0];
    for (int j = 0; j < m.ncols(); ++j) out += term(obj.coef[j], names.cols[j]);
    if (obj.constant != 0.0)
        out += std::string(obj.constant < 0 ? " - " : " + ") + num(std::fabs(obj.constant));
    out += "\nSubject To\n";
    for (int r = 0; r < m.nrows(); ++r) {
        out += ' ' + names.rows[r] + ':';
        for (const Entry &e : m.rowcoefs[r]) out += term(e.value, names.cols[e.index]);
        switch (m.rowtype[r]) {
        case 'N': out += " >= -inf\n"; continue;
        case 'G': out += " >= "; break;
        case 'E': out += " = "; break;
        default: out += " <= "; break;
        }
        out += num(m.rhs[r]) + '\n';
    }
    std::string ranges, bounds, generals, binaries;
    for (int r = 0; r < m.nrows(); ++r)
        if (m.rowtype[r] == 'R') ranges += ' ' + names.rows[r] + ' ' + num(m.range[r]) + '\n';
    for (int j = 0; j < m.ncols(); ++j) {
        const std::string &c = names.cols[j];
        const double lb = m.lb[j], ub = m.ub[j];
        const double dub = m.coltype[j] == 'B' ? 1.0 : kInfinity;
        if (lb == ub)
            bounds += ' ' + c + " = " + num(lb) + '\n';
        else if (lb == -kInfinity && ub == kInfinity)
            bounds += ' ' + c + " free\n";
        else if (lb != 0.0 || ub != dub)
            bounds += ' ' + bound_num(lb) + " <= " + c + " <= " + bound_num(ub) + '\n';
        if (m.coltype[j] == 'I') generals += ' ' + c + '\n';
        if (m.coltype[j] == 'B') binaries += ' ' + c + '\n';
    }
    if (!ranges.empty()) out += "Ranges\n" + ranges;
    if (!bounds.empty()) out += "Bounds\n" + bounds;
    if (!generals.empty()) out += "Generals\n" + generals;
    if (!binaries.empty()) out += "Binaries\n" + binaries;
    out += "End\n";
    return out;
}

}  // namespace files
}  // namespace krvn
