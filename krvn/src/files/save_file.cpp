// Save files (KRVNsaveas, KRVNrestore): a snapshot of a problem pair that restores it exactly.
//
//   KRVN-SAVE 1
//   <the problem file: free MPS with its extension sections, up to and including ENDATA>
//   CONTROLS      " <control name> <value>" for every control not at its default; string
//                 values in double quotes, percent-encoded
//   DIRECTIVES    directive items (directive_file.h)
//   SECUREVECS    " R <row>", " C <column>" for every secure row and column (kept by presolve)
//   SCALING       " R <row> <exponent>", " C <column> <exponent>" for non-zero exponents
//   END
//
// The problem file already holds the objectives with their per-objective controls, names, row
// flags, formulas and the nonlinear row and column records. Each section after ENDATA starts
// with its keyword in column 1, holds indented data lines, is optional and appears at most
// once; '*' in column 1 starts a comment. A section is written only for state the problem
// holds, and a reader refuses sections it does not know, so later versions can add sections
// (basis, solution, cut pool, ...) without being misread. Restoring reads the whole file into a
// new model and control record and swaps them in only when all of it was accepted.
#include <charconv>
#include <cstdint>
#include <set>

#include "controls/catalogue.h"
#include "controls/control_values.h"
#include "core/frame.h"
#include "core/text.h"
#include "core/problem.h"
#include "files/directive_file.h"
#include "files/file_io.h"
#include "files/problem_file.h"
#include "krvn.h"
#include "nonlinear/formula.h"

namespace krvn {
namespace files {
namespace {

const char *const kHeader = "KRVN-SAVE";
const char *const kVersion = "1";

// ---- writing ------------------------------------------------------------------------------

// State a save file cannot hold yet is refused rather than dropped.
void check_savable(const Model &m) {
    for (const FormulaPiece &q : m.nlp.pieces)
        for (const Token &t : q.tokens)
            if (t.type == nl::kUserFunction)
                fail(kUnsupported, "formulas that use user functions cannot be saved");
    if (!m.mipstarts.empty()) fail(kUnsupported, "MIP starts cannot be saved yet");
    if (!m.cutpool.empty()) fail(kUnsupported, "the cut pool cannot be saved yet");
}

std::string control_lines(const ControlValues &c) {
    const Catalogue &cat = catalogue();
    const WriteOptions o;
    std::string out;
    for (size_t i = 0; i < cat.ncontrols; ++i) {
        const ControlDef &d = cat.controls[i];
        if (!ControlValues::stored_here(d) || c.is_default(d)) continue;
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

std::string scaling_lines(const Model &m) {
    std::string out;
    for (size_t r = 0; r < m.rowscale.size(); ++r)
        if (m.rowscale[r] != 0)
            out += " R " + std::to_string(r) + ' ' + std::to_string(m.rowscale[r]) + '\n';
    for (size_t c = 0; c < m.colscale.size(); ++c)
        if (m.colscale[c] != 0)
            out += " C " + std::to_string(c) + ' ' + std::to_string(m.colscale[c]) + '\n';
    return out;
}

std::string secure_lines(const Model &m) {
    std::string out;
    for (int r : m.secure_rows) out += " R " + std::to_string(r) + '\n';
    for (int c : m.secure_cols) out += " C " + std::to_string(c) + '\n';
    return out;
}

std::string save_text(const Problem &p) {
    check_savable(p.model);
    std::string out = std::string(kHeader) + ' ' + kVersion + '\n';
    out += write_mps(p, WriteOptions());
    const struct {
        const char *name;
        std::string lines;
    } sections[] = {{"CONTROLS", control_lines(p.controls)},
                    {"DIRECTIVES", directive_items(p.model, " ")},
                    {"SECUREVECS", secure_lines(p.model)},
                    {"SCALING", scaling_lines(p.model)}};
    for (const auto &s : sections)
        if (!s.lines.empty()) out += std::string(s.name) + '\n' + s.lines;
    out += "END\n";
    return out;
}

// ---- reading ------------------------------------------------------------------------------

enum class Section { None, Controls, Directives, SecureVecs, Scaling, End };

class SaveReader : FileReader {
public:
    SaveReader(const Problem &p, const std::string &file) : FileReader(file), p_(p) {}

    void run(const std::string &text, ReadResult &problem, ControlValues &controls) {
        LineSplitter lines(text);
        Line l;
        line_ = 1;
        if (!lines.next(l) || l.fields.size() != 2 || l.fields[0] != kHeader)
            error("not a save file (the first line is not '%s %s')", kHeader, kVersion);
        if (l.fields[1] != kVersion)
            error("save file version '%s' is not supported (version %s only)",
                  l.fields[1].c_str(), kVersion);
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
            if (l.fields.empty() || l.text[0] == '*') continue;
            if (section == Section::End) error("text after END");
            if (!l.indented) {
                section = find_section(l);
                if (!seen.insert(section).second)
                    error("second %s section", l.fields[0].c_str());
                continue;
            }
            switch (section) {
            case Section::None: error("data line outside a section");
            case Section::Controls: control(l, controls); break;
            case Section::Directives: directives.read(l); break;
            case Section::SecureVecs: secure(l, problem.model); break;
            case Section::Scaling: scaling(l, problem.model); break;
            case Section::End: break;
            }
        }
        if (section != Section::End) {
            line_ = lines.last();
            error("missing END");
        }
        directives.apply(problem.model);
    }

private:
    // Moves past the problem file, which the problem reader has accepted up to its ENDATA.
    void skip_problem_file(LineSplitter &lines) {
        Line l;
        while (lines.next(l))
            if (!l.indented && !l.fields.empty() && l.text[0] != '*' && l.fields[0] == "ENDATA")
                return;
        fail(kInternal, "the problem file of '%s' has no ENDATA", valid_utf8(file_).c_str());
    }

    Section find_section(const Line &l) {
        static const struct {
            const char *name;
            Section section;
        } kSections[] = {{"CONTROLS", Section::Controls},
                         {"DIRECTIVES", Section::Directives},
                         {"SECUREVECS", Section::SecureVecs},
                         {"SCALING", Section::Scaling},
                         {"END", Section::End}};
        for (const auto &s : kSections)
            if (l.fields[0] == s.name) {
                if (l.fields.size() > 1) error("unexpected text after %s", s.name);
                return s.section;
            }
        error("unknown section '%s'", l.fields[0].c_str());
    }

    int64_t integer(const std::string &token, int64_t lo, int64_t hi, const char *what) {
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

    void control(const Line &l, ControlValues &controls) {
        if (l.fields.size() != 2) error("malformed CONTROLS line");
        const std::string &name = l.fields[0], &token = l.fields[1];
        const ControlDef *c = find_control(name);
        if (!c) error("unknown control '%s'", name.c_str());
        if (!ControlValues::stored_here(*c))
            error("control '%s' is not saved in CONTROLS", name.c_str());
        if (!controls_seen_.insert(c->id).second) error("second value of control '%s'",
                                                        name.c_str());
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
    void secure(const Line &l, Model &m) {
        if (l.fields.size() != 2 || (l.fields[0] != "R" && l.fields[0] != "C"))
            error("malformed SECUREVECS line");
        const bool row = l.fields[0] == "R";
        const int64_t k = integer(l.fields[1], 0, (row ? m.nrows() : m.ncols()) - 1,
                                  row ? "row" : "column");
        std::vector<int> &v = row ? m.secure_rows : m.secure_cols;
        if (!v.empty() && k <= v.back())
            error("secure %s %lld is not after %d", row ? "row" : "column",
                  static_cast<long long>(k), v.back());
        v.push_back(static_cast<int>(k));
    }

    void scaling(const Line &l, Model &m) {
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

    const Problem &p_;
    std::set<int> controls_seen_;
};

// "" is <problem name>.sav; a name without an extension gets ".sav".
std::string save_file_name(const Problem &p, const char *filename) {
    if (!filename || !*filename) return p.name + ".sav";
    const std::string file = filename;
    return extension(file).empty() ? file + ".sav" : file;
}

// <probname>.sav ("" is the problem's own name); a name that ends in ".sav" is taken as it is.
std::string restore_file_name(const Problem &p, const char *probname) {
    if (!probname || !*probname) return p.name + ".sav";
    const std::string name = probname;
    return extension(name) == ".sav" ? name : name + ".sav";
}

}  // namespace
}  // namespace files
}  // namespace krvn

using namespace krvn;

extern "C" {

int KRVNsaveas(KRVNprob prob, const char *filename) {
    return problem_call(prob, "KRVNsaveas", Access::Query, [&](Problem &p) {
        files::write_file(files::save_file_name(p, filename), files::save_text(p));
    });
}

// Reads <probname>.sav ("" is the problem's own name) and replaces the problem, its nonlinear
// content and its controls; callbacks, message settings and the log file stay. The results of
// the last solve are dropped: the file holds none.
int KRVNrestore(KRVNprob prob, const char *probname, const char *flags) {
    return problem_call(prob, "KRVNrestore", Access::Structural, [&](Problem &p) {
        files::check_flags(flags ? flags : "", "");
        const std::string file = files::restore_file_name(p, probname);
        std::string text;
        if (!files::read_file(file, text))
            fail(kFile, "cannot open '%s'", valid_utf8(file).c_str());
        files::ReadResult problem;
        ControlValues controls;
        files::SaveReader(p, file).run(text, problem, controls);
        p.model.swap(problem.model);
        p.name = std::move(problem.name);
        p.controls = controls;
        p.results.clear();
    });
}

}  // extern "C"
