// LP text: a readable form for linear and mixed-integer problems.
//
//   \Problem name: <name>
//   Maximize
//    <objective>: + 3 x + 0 y + 1.5        every column in order, then the constant
//   Subject To
//    <row>: + 1 x - 2 y <= 4               relations <=, >=, = and "free" (no right-hand side)
//   Ranges
//    <row> 2                               an L row becomes a range row of that width
//   Bounds
//    <col> free | <col> = v | lo <= <col> <= up
//   Generals / Binaries
//    <col> <col> ...
//   End
//
// Keyword lines start in column 1, data lines are indented, '\' starts a comment. Names are the
// percent-encoded names of the problem; problems whose names are not unique or could be taken
// for numbers or operators, and problems with structures beyond linear rows, bounds and integer
// or binary columns, are refused: those need the MPS form.
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "core/frame.h"
#include "files/problem_file.h"

namespace krvn {
namespace files {

namespace {

const char kNameComment[] = "\\Problem name:";

bool is_operator(const std::string &t) {
    return t == "+" || t == "-" || t == "<=" || t == ">=" || t == "=" || t == "free";
}

// A name the reader cannot mistake for a number, operator or label.
bool lp_name(const std::string &enc) {
    double v;
    if (enc.empty() || std::strchr("+-.\\<>=", enc[0]) || std::isdigit((unsigned char)enc[0]))
        return false;
    if (enc.find(':') != std::string::npos || enc.compare(0, 2, "%%") == 0) return false;
    return !is_operator(enc) && !parse_number(enc, v);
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
    for (const auto *list : {&names.rows, &names.cols})
        for (const std::string &n : *list)
            if (!lp_name(n)) refuse(("the name '" + n + "'").c_str());
    if (!lp_name(names.objective)) refuse(("the name '" + names.objective + "'").c_str());
}

}  // namespace

std::string write_lp(const Problem &p, const WriteOptions &o) {
    const Model &m = p.model;
    const BodyNames names = body_names(m);
    check_lp_content(p, names);
    auto num = [&](double v) { return number(v, o); };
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
        case 'N': out += " free\n"; continue;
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
            bounds += ' ' + num(lb) + " <= " + c + " <= " + num(ub) + '\n';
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

namespace {

enum class Part { None, Objective, Rows, Ranges, Bounds, Generals, Binaries, End };

class LpReader : FileReader {
public:
    LpReader(const Problem &p, const std::string &file, ReadResult &out)
        : FileReader(file), out_(out) {
        out.model.sense = p.model.sense;
        out.model.nlp.keep_user_functions(p.model.nlp);
    }

    void run(const std::string &text) {
        LineSplitter lines(text);
        Line l;
        Part part = Part::None;
        while (lines.next(l)) {
            line_ = l.number;
            if (l.fields.empty()) continue;
            if (l.text.compare(0, sizeof kNameComment - 1, kNameComment) == 0) {
                if (l.fields.size() != 3 || !read_name(l.fields[2], out_.name, 1024, true))
                    error("malformed problem name");
                continue;
            }
            if (l.text[0] == '\\') continue;
            if (!l.indented) {
                Part next = keyword(l);
                if (next <= part) error("'%s' out of order", l.text.c_str());
                if (part == Part::None && next != Part::Objective)
                    error("the file must start with Minimize or Maximize");
                part = next;
                if (part > Part::Rows) build();
                if (part == Part::End) break;
                continue;
            }
            switch (part) {
            case Part::None: error("data line before Minimize or Maximize");
            case Part::Objective: objective(l); break;
            case Part::Rows: row(l); break;
            case Part::Ranges: range(l); break;
            case Part::Bounds: bound(l); break;
            case Part::Generals: case Part::Binaries:
                for (const std::string &f : l.fields) types_.emplace_back(col_of(f),
                                                                        part == Part::Generals);
                break;
            case Part::End: break;
            }
        }
        if (part != Part::End) {
            line_ = lines.last();
            error("missing End");
        }
        Model &m = out_.model;
        for (const auto &t : types_) m.coltype[t.first] = t.second ? 'I' : 'B';
        for (int j = 0; j < m.ncols(); ++j)
            if (m.coltype[j] == 'B') {
                m.lb[j] = std::max(m.lb[j], 0.0);
                m.ub[j] = std::min(m.ub[j], 1.0);
            }
        set_read_name(m, kObjectiveNames, 0, objective_name_);
        for (int r = 0; r < m.nrows(); ++r) set_read_name(m, kRowNames, r, row_names_[r]);
        for (int j = 0; j < m.ncols(); ++j) set_read_name(m, kColumnNames, j, col_names_[j]);
    }

private:
    Part keyword(const Line &l) {
        std::string k;
        for (const std::string &f : l.fields) k += (k.empty() ? "" : " ") + f;
        for (char &c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (k == "minimize" || k == "maximize") {
            out_.model.sense = k == "maximize" ? -1 : 1;
            return Part::Objective;
        }
        if (k == "subject to") return Part::Rows;
        if (k == "ranges") return Part::Ranges;
        if (k == "bounds") return Part::Bounds;
        if (k == "generals") return Part::Generals;
        if (k == "binaries") return Part::Binaries;
        if (k == "end") return Part::End;
        error("unknown keyword '%s'", l.text.c_str());
    }

    std::string label(const Line &l) {
        const std::string &f = l.fields[0];
        if (f.size() < 2 || f.back() != ':') error("line does not start with a label");
        return f.substr(0, f.size() - 1);
    }

    int col_of(const std::string &token) {
        auto it = cols_.find(token);
        if (it == cols_.end()) error("unknown column '%s'", token.c_str());
        return it->second;
    }

    // Terms from fields[begin] up to a relation or the end; returns the position after them.
    // Unknown columns are created (objective) or refused (rows).
    size_t terms(const Line &l, size_t begin, bool create, std::vector<Entry> &out,
                 double *constant) {
        const std::vector<std::string> &f = l.fields;
        size_t i = begin;
        while (i < f.size() && f[i] != "<=" && f[i] != ">=" && f[i] != "=" && f[i] != "free") {
            double sign = 1.0, coef = 1.0;
            if (f[i] == "+" || f[i] == "-") {
                sign = f[i] == "-" ? -1.0 : 1.0;
                if (++i >= f.size()) error("expression ends with a sign");
            }
            double v;
            bool has_number = parse_number(f[i], v);
            if (has_number) {
                coef = finite(f[i], "coefficient");
                ++i;
            }
            if (i >= f.size() || is_operator(f[i])) {
                if (!has_number) error("missing term");
                if (!constant) error("constant term in a row");
                *constant += sign * coef;
                continue;
            }
            const std::string &name = f[i++];
            if (!lp_name(name)) error("'%s' is not a column name", name.c_str());
            auto it = cols_.find(name);
            if (it == cols_.end()) {
                if (!create) error("unknown column '%s'", name.c_str());
                it = cols_.emplace(name, static_cast<int>(col_names_.size())).first;
                col_names_.push_back(decoded(name));
                obj_.push_back(0.0);
            }
            for (const Entry &e : out)
                if (e.index == it->second) error("column '%s' appears twice", name.c_str());
            out.push_back(Entry{it->second, sign * coef});
        }
        return i;
    }

    void objective(const Line &l) {
        if (objective_seen_) error("second objective line");
        objective_seen_ = true;
        objective_name_ = decoded(label(l));
        std::vector<Entry> t;
        double constant = 0.0;
        if (terms(l, 1, true, t, &constant) != l.fields.size()) error("relation in the objective");
        for (const Entry &e : t) obj_[e.index] = e.value;
        out_.model.objectives[0].constant = constant;
    }

    void row(const Line &l) {
        std::string name = label(l);
        if (!rows_.emplace(name, static_cast<int>(rowtype_.size())).second)
            error("row '%s' defined twice", name.c_str());
        row_names_.push_back(decoded(name));
        std::vector<Entry> t;
        size_t i = terms(l, 1, false, t, nullptr);
        char type;
        double rhs = 0.0;
        if (i >= l.fields.size()) error("row without a relation");
        if (l.fields[i] == "free") {
            type = 'N';
            if (i + 1 != l.fields.size()) error("text after 'free'");
        } else {
            type = l.fields[i] == "<=" ? 'L' : (l.fields[i] == ">=" ? 'G' : 'E');
            if (i + 2 != l.fields.size()) error("malformed right-hand side");
            rhs = value(l.fields[i + 1]);
        }
        rowtype_.push_back(type);
        rhs_.push_back(rhs);
        row_start_.push_back(static_cast<int64_t>(row_cols_.size()));
        for (const Entry &e : t) {
            row_cols_.push_back(e.index);
            row_vals_.push_back(e.value);
        }
    }

    void build() {
        if (built_) return;
        built_ = true;
        Model &m = out_.model;
        at_line([&] {
            m.add_cols(static_cast<int>(obj_.size()), 0, obj_.data(), nullptr, nullptr, nullptr,
                       nullptr, nullptr);
            m.add_rows(static_cast<int>(rowtype_.size()), static_cast<int64_t>(row_cols_.size()),
                       rowtype_.data(), rhs_.data(), nullptr, row_start_.data(), row_cols_.data(),
                       row_vals_.data());
        });
    }

    void range(const Line &l) {
        if (l.fields.size() != 2) error("malformed Ranges line");
        auto it = rows_.find(l.fields[0]);
        if (it == rows_.end()) error("unknown row '%s'", l.fields[0].c_str());
        Model &m = out_.model;
        int r = it->second;
        if (m.rowtype[r] != 'L') error("only <= rows can have a range");
        double w = value(l.fields[1]);
        if (w < 0) error("negative range %g", w);
        m.rowtype[r] = 'R';
        m.range.set(r, clamp_infinity(w));
    }

    void bound(const Line &l) {
        Model &m = out_.model;
        const std::vector<std::string> &f = l.fields;
        if (f.size() == 2 && f[1] == "free") {
            int j = col_of(f[0]);
            m.lb[j] = -kInfinity;
            m.ub[j] = kInfinity;
        } else if (f.size() == 3 && f[1] == "=") {
            int j = col_of(f[0]);
            m.lb[j] = m.ub[j] = clamp_infinity(value(f[2]));
        } else if (f.size() == 5 && f[1] == "<=" && f[3] == "<=") {
            int j = col_of(f[2]);
            m.lb[j] = clamp_infinity(value(f[0]));
            m.ub[j] = clamp_infinity(value(f[4]));
        } else {
            error("malformed bound");
        }
    }

    ReadResult &out_;
    bool objective_seen_ = false, built_ = false;
    std::string objective_name_;
    std::unordered_map<std::string, int> rows_, cols_;
    std::vector<std::string> row_names_, col_names_;
    std::vector<double> obj_, rhs_, row_vals_;
    std::vector<char> rowtype_;
    std::vector<int64_t> row_start_;
    std::vector<int> row_cols_;
    std::vector<std::pair<int, bool>> types_;
};

}  // namespace

void read_lp(const Problem &p, const std::string &file, const std::string &text,
             ReadResult &out) {
    LpReader(p, file, out).run(text);
}

}  // namespace files
}  // namespace krvn
