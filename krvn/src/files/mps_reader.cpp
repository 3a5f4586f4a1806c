// Free MPS reader for the problem file (the sections written by mps_writer.cpp).
//
// Section lines start in column 1, data lines with whitespace; '*' in column 1 starts a
// comment. Sections come in the order NAME, OBJSENSE, ROWS, COLUMNS, RHS, RANGES, BOUNDS, the
// extension sections (any order), NAMES, ENDATA. Rows and columns are added to the new model
// when COLUMNS ends; every later section works on that model. A problem found anywhere fails
// with "<file>:<line>: <reason>" and leaves the caller's problem untouched (the caller swaps
// the new model in only after the whole file was read).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "core/frame.h"
#include "files/problem_file.h"
#include "nonlinear/formula.h"
#include "nonlinear/userfunc.h"

namespace krvn {
namespace files {

namespace {

constexpr size_t kMaxProbNameBytes = 1024;
constexpr int kObjectiveRow = -1;

enum class Section {
    None, Name, ObjSense, Rows, Columns, Rhs, Ranges, Bounds, QuadObj, QcMatrix, Sos,
    Indicators, Objectives, PwlCons, GenCons, DelayedRows, ModelCuts, Formulas, SlpVars, Names,
    End,
};

struct SectionInfo {
    const char *name;
    Section section;
    int rank;  // sections must appear in non-decreasing rank
};

const SectionInfo kSections[] = {
    {"NAME", Section::Name, 0},          {"OBJSENSE", Section::ObjSense, 1},
    {"ROWS", Section::Rows, 2},          {"COLUMNS", Section::Columns, 3},
    {"RHS", Section::Rhs, 4},            {"RANGES", Section::Ranges, 5},
    {"BOUNDS", Section::Bounds, 6},      {"QUADOBJ", Section::QuadObj, 7},
    {"QCMATRIX", Section::QcMatrix, 7},  {"SOS", Section::Sos, 7},
    {"INDICATORS", Section::Indicators, 7}, {"OBJECTIVES", Section::Objectives, 7},
    {"PWLCONS", Section::PwlCons, 7},    {"GENCONS", Section::GenCons, 7},
    {"DELAYEDROWS", Section::DelayedRows, 7}, {"MODELCUTS", Section::ModelCuts, 7},
    {"FORMULAS", Section::Formulas, 7},  {"SLPVARS", Section::SlpVars, 7},
    {"NAMES", Section::Names, 8},        {"ENDATA", Section::End, 9},
};

const char *const kGenConsTypes[] = {"MAX", "MIN", "AND", "OR", "ABS"};

class MpsReader : FileReader {
public:
    MpsReader(const Problem &p, const std::string &file, ReadResult &out)
        : FileReader(file), p_(p), out_(out), m_(out.model) {
        m_.sense = p.model.sense;
        m_.nlp.keep_user_functions(p.model.nlp);
    }

    void run(const std::string &text) {
        LineSplitter lines(text);
        Line l;
        int rank = -1;
        while (lines.next(l)) {
            line_ = l.number;
            if (l.fields.empty() || (!l.text.empty() && l.text[0] == '*')) continue;
            if (!l.indented) {
                finish_item();
                const SectionInfo *s = find_section(l.fields[0]);
                if (!s) error("unknown section '%s'", l.fields[0].c_str());
                if (s->rank < rank || (s->rank < 7 && s->rank == rank))
                    error("section %s out of order", s->name);
                rank = s->rank;
                if (s->rank > 3) build_model();
                section_ = s->section;
                start_section(l);
                if (section_ == Section::End) break;
                continue;
            }
            switch (section_) {
            case Section::None: error("data line before the first section");
            case Section::Name: error("NAME takes no data lines");
            case Section::ObjSense: objsense(l, 0); break;
            case Section::Rows: row(l); break;
            case Section::Columns: column(l); break;
            case Section::Rhs: rhs(l); break;
            case Section::Ranges: range(l); break;
            case Section::Bounds: bound(l); break;
            case Section::QuadObj: quadratic(l, m_.objq, "QUADOBJ"); break;
            case Section::QcMatrix: quadratic(l, m_.rowq[qrow_], "QCMATRIX"); break;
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
    static const SectionInfo *find_section(const std::string &word) {
        for (const SectionInfo &s : kSections)
            if (word == s.name) return &s;
        return nullptr;
    }

    void fields(const Line &l, size_t lo, size_t hi, const char *what) {
        if (l.fields.size() < lo || l.fields.size() > hi) error("malformed %s line", what);
    }

    int integer(const std::string &token) {
        double v = value(token);
        if (v != std::floor(v) || std::fabs(v) > 2147483647.0)
            error("'%s' is not an integer", token.c_str());
        return static_cast<int>(v);
    }

    // The name a body token stands for; "" for the placeholders of names listed in NAMES.
    std::string body_name(const std::string &token) {
        return token.compare(0, 2, "%%") == 0 ? std::string() : decoded(token);
    }

    int row_of(const std::string &token, bool objective_ok = false) {
        if (token == objective_ && !objective_.empty()) {
            if (!objective_ok) error("the objective row '%s' cannot be used here", token.c_str());
            return kObjectiveRow;
        }
        auto it = rows_.find(token);
        if (it == rows_.end()) error("unknown row '%s'", token.c_str());
        return it->second;
    }

    int col_of(const std::string &token) {
        auto it = cols_.find(token);
        if (it == cols_.end()) error("unknown column '%s'", token.c_str());
        return it->second;
    }

    // ---- NAME, OBJSENSE, ROWS, COLUMNS ----------------------------------------------------

    void start_section(const Line &l) {
        if (section_ == Section::Name) {
            fields(l, 1, 2, "NAME");
            if (l.fields.size() == 2 &&
                !read_name(l.fields[1], out_.name, kMaxProbNameBytes, true))
                error("malformed problem name '%s'", l.fields[1].c_str());
        } else if (section_ == Section::ObjSense) {
            if (l.fields.size() > 1) objsense(l, 1);
        } else if (section_ == Section::QcMatrix) {
            fields(l, 2, 2, "QCMATRIX");
            qrow_ = row_of(l.fields[1]);
            if (!m_.rowq[qrow_].empty()) error("second QCMATRIX of row '%s'", l.fields[1].c_str());
        } else if (l.fields.size() > 1) {
            error("unexpected text after %s", l.fields[0].c_str());
        }
    }

    void objsense(const Line &l, size_t at) {
        fields(l, at + 1, at + 1, "OBJSENSE");
        const std::string &w = l.fields[at];
        if (w == "MAX" || w == "MAXIMIZE")
            m_.sense = -1;
        else if (w == "MIN" || w == "MINIMIZE")
            m_.sense = 1;
        else
            error("objective sense '%s' is not MIN or MAX", w.c_str());
    }

    void row(const Line &l) {
        fields(l, 2, 2, "ROWS");
        const std::string &t = l.fields[0], &name = l.fields[1];
        if (t.size() != 1 || !std::strchr("NLGE", t[0]))
            error("row type '%s' is not one of N, L, G, E", t.c_str());
        if (rows_.count(name) || name == objective_) error("row '%s' defined twice", name.c_str());
        if (t[0] == 'N' && objective_.empty()) {
            objective_ = name;
            objective_name_ = body_name(name);
            return;
        }
        rows_.emplace(name, static_cast<int>(rowtype_.size()));
        rowtype_.push_back(t[0]);
        row_names_.push_back(body_name(name));
    }

    void column(const Line &l) {
        if (l.fields.size() == 3 && l.fields[1] == "'MARKER'") {
            if (l.fields[2] == "'INTORG'")
                integer_ = true;
            else if (l.fields[2] == "'INTEND'")
                integer_ = false;
            else
                error("unknown marker %s", l.fields[2].c_str());
            return;
        }
        if (l.fields.size() != 3 && l.fields.size() != 5) error("malformed COLUMNS line");
        const std::string &name = l.fields[0];
        auto it = cols_.find(name);
        if (it == cols_.end()) {
            it = cols_.emplace(name, static_cast<int>(col_names_.size())).first;
            col_names_.push_back(body_name(name));
            obj_.push_back(0.0);
            coltype_.push_back(integer_ ? 'I' : 'C');
            col_start_.push_back(static_cast<int64_t>(col_rows_.size()));
            seen_rows_.clear();
            seen_obj_ = false;
        } else if (it->second + 1 != static_cast<int>(col_names_.size())) {
            error("entries of column '%s' are not contiguous", name.c_str());
        }
        for (size_t k = 1; k + 1 < l.fields.size(); k += 2) {
            int r = row_of(l.fields[k], true);
            double v = value(l.fields[k + 1]);
            if (r == kObjectiveRow) {
                if (seen_obj_) error("second objective entry of column '%s'", name.c_str());
                seen_obj_ = true;
                obj_.back() = v;
            } else {
                if (!seen_rows_.insert(r).second)
                    error("second entry of column '%s' in row '%s'", name.c_str(),
                          l.fields[k].c_str());
                col_rows_.push_back(r);
                col_vals_.push_back(v);
            }
        }
    }

    void build_model() {
        if (built_) return;
        built_ = true;
        const int nr = static_cast<int>(rowtype_.size()), nc = static_cast<int>(obj_.size());
        std::vector<double> zeros(static_cast<size_t>(nr), 0.0);
        at_line([&] {
            m_.add_rows(nr, 0, rowtype_.data(), zeros.data(), nullptr, nullptr, nullptr, nullptr);
            m_.add_cols(nc, static_cast<int64_t>(col_rows_.size()), obj_.data(),
                        col_start_.data(), col_rows_.data(), col_vals_.data(), nullptr, nullptr);
        });
        for (int j = 0; j < nc; ++j) m_.coltype[j] = coltype_[j];
    }

    // ---- RHS, RANGES, BOUNDS -------------------------------------------------------------

    // Optional set name: pairs (row value) after it.
    void rhs(const Line &l) {
        size_t first = l.fields.size() % 2;  // 1 when a set name leads
        if (l.fields.size() < 2 || l.fields.size() > 5) error("malformed RHS line");
        for (size_t k = first; k + 1 < l.fields.size(); k += 2) {
            int r = row_of(l.fields[k], true);
            double v = value(l.fields[k + 1]);
            if (r == kObjectiveRow) {
                m_.objectives[0].constant = -v;
            } else {
                if (m_.rowtype[r] == 'N') error("free row '%s' has no right-hand side",
                                                l.fields[k].c_str());
                m_.rhs[r] = clamp_infinity(v);
            }
        }
    }

    // L: [rhs - |R|, rhs]; G: [rhs, rhs + |R|]; E: [rhs, rhs + R] or [rhs + R, rhs].
    void range(const Line &l) {
        size_t first = l.fields.size() % 2;
        if (l.fields.size() < 2 || l.fields.size() > 5) error("malformed RANGES line");
        for (size_t k = first; k + 1 < l.fields.size(); k += 2) {
            int r = row_of(l.fields[k]);
            double v = value(l.fields[k + 1]);
            char &t = m_.rowtype[r];
            if (t == 'N') error("free row '%s' cannot have a range", l.fields[k].c_str());
            if (t == 'R') error("second range of row '%s'", l.fields[k].c_str());
            double w = std::fabs(v);
            if (t == 'G' || (t == 'E' && v > 0)) m_.rhs[r] = clamp_infinity(m_.rhs[r] + w);
            t = 'R';
            m_.range[r] = clamp_infinity(w);
        }
    }

    void bound(const Line &l) {
        if (l.fields.empty()) error("malformed BOUNDS line");
        const std::string &t = l.fields[0];
        const bool novalue = t == "FR" || t == "MI" || t == "PL" || t == "BV";
        const size_t n = l.fields.size();
        size_t at;  // position of the column
        if (novalue && (n == 2 || n == 3))
            at = n - 1;
        else if (!novalue && (n == 3 || n == 4))
            at = n - 2;
        else
            error("malformed BOUNDS line");
        int j = col_of(l.fields[at]);
        double v = novalue ? 0.0 : clamp_infinity(value(l.fields[at + 1]));
        double &lb = m_.lb[j], &ub = m_.ub[j];
        char &type = m_.coltype[j];
        if (t == "UP") ub = v;
        else if (t == "LO") lb = v;
        else if (t == "FX") lb = ub = v;
        else if (t == "FR") lb = -kInfinity, ub = kInfinity;
        else if (t == "MI") lb = -kInfinity;
        else if (t == "PL") ub = kInfinity;
        else if (t == "BV") type = 'B', lb = 0.0, ub = 1.0;
        else if (t == "LI") type = 'I', lb = v;
        else if (t == "UI") type = 'I', ub = v;
        else if (t == "SC" || t == "SI" || t == "PI") {
            type = t == "SC" ? 'S' : (t == "SI" ? 'R' : 'P');
            if (type != 'P' && v < 0) error("negative limit %g", v);
            m_.limit[j] = v;
        } else {
            error("unknown bound type '%s'", t.c_str());
        }
    }

    // ---- quadratic data, sets, indicators -----------------------------------------------

    void quadratic(const Line &l, QMatrix &q, const char *what) {
        fields(l, 3, 3, what);
        int i = col_of(l.fields[0]), j = col_of(l.fields[1]);
        double v = value(l.fields[2]);
        if (q.get(i, j) != 0.0) error("second %s entry for (%s, %s)", what,
                                      l.fields[0].c_str(), l.fields[1].c_str());
        q.set(i, j, v);
    }

    void sos(const Line &l) {
        if (l.fields.size() == 3 && l.fields[1] == "SOS") {
            finish_item();
            const std::string &t = l.fields[0];
            if (t != "S1" && t != "S2") error("set type '%s' is not S1 or S2", t.c_str());
            set_type_ = t[1];
            item_name_ = decoded(l.fields[2]);
            item_line_ = line_;
            item_ = Section::Sos;
            set_cols_.clear();
            set_refs_.clear();
            return;
        }
        fields(l, 2, 2, "SOS");
        if (item_ != Section::Sos) error("set member before the first set");
        set_cols_.push_back(col_of(l.fields[0]));
        set_refs_.push_back(value(l.fields[1]));
    }

    void indicator(const Line &l) {
        fields(l, 4, 4, "INDICATORS");
        if (l.fields[0] != "IF") error("indicator line does not start with IF");
        int r = row_of(l.fields[1]), c = col_of(l.fields[2]);
        const std::string &v = l.fields[3];
        if (v != "0" && v != "1") error("indicator value '%s' is not 0 or 1", v.c_str());
        if (m_.coltype[c] != 'B') error("indicator column '%s' is not binary",
                                        l.fields[2].c_str());
        if (!std::strchr("LGE", m_.rowtype[r]))
            error("row '%s' cannot be an indicator row (L, G or E only)", l.fields[1].c_str());
        if (m_.ind_comp[r] != 0) error("second indicator of row '%s'", l.fields[1].c_str());
        m_.ind_col[r] = c;
        m_.ind_comp[r] = v == "1" ? 1 : -1;
    }

    // ---- objectives, pwl and general constraints -----------------------------------------

    void objective(const Line &l) {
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
            o.weight = value(l.fields[4]);
            o.abstol = value(l.fields[5]);
            o.reltol = value(l.fields[6]);
            o.constant = value(l.fields[7]);
            set_read_name(m_, kObjectiveNames, k, name);
            return;
        }
        fields(l, 2, 2, "OBJECTIVES");
        if (m_.nobjectives() < 2) error("objective coefficient before an objective header");
        int j = col_of(l.fields[0]);
        m_.objectives.back().coef[j] = value(l.fields[1]);
    }

    void pwl(const Line &l) {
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
        if (item_ != Section::PwlCons) error("point before the first piecewise-linear constraint");
        PwlCons &c = m_.pwl.back();
        c.x.push_back(value(l.fields[0]));
        c.y.push_back(value(l.fields[1]));
        at_line([&] { check_pwl_point(m_.npwl() - 1, c.x.data(), c.x.size() - 1); });
    }

    void gencons(const Line &l) {
        if (l.fields.size() == 4 && l.fields[0] == "GC") {
            finish_item();
            GenCons g;
            g.type = -1;
            for (int t = 0; t < 5; ++t)
                if (l.fields[2] == kGenConsTypes[t]) g.type = t;
            if (g.type < 0) error("general constraint type '%s' is not one of MAX, MIN, AND, "
                                  "OR, ABS", l.fields[2].c_str());
            g.resultant = col_of(l.fields[3]);
            m_.gencons.push_back(g);
            begin_item(Section::GenCons, kGenConsNames, l.fields[1]);
            return;
        }
        fields(l, 2, 2, "GENCONS");
        if (item_ != Section::GenCons) error("argument before the first general constraint");
        GenCons &g = m_.gencons.back();
        if (l.fields[0] == "COL")
            g.cols.push_back(col_of(l.fields[1]));
        else if (l.fields[0] == "VAL")
            g.vals.push_back(value(l.fields[1]));
        else
            error("general constraint argument '%s' is not COL or VAL", l.fields[0].c_str());
    }

    // A pwl or general constraint just appended, named by `name`, takes the following lines.
    void begin_item(Section item, int space, const std::string &name) {
        m_.names(space).append(1);
        set_read_name(m_, space, m_.count(space) - 1, decoded(name));
        item_ = item;
        item_line_ = line_;
    }

    // Checks the set, pwl or general constraint whose lines just ended.
    void finish_item() {
        Section item = item_;
        item_ = Section::None;
        if (item == Section::None) return;
        int saved = line_;
        line_ = item_line_;
        if (item == Section::Sos) {
            int64_t start = 0;
            at_line([&] {
                m_.add_sets(1, static_cast<int64_t>(set_cols_.size()), &set_type_, &start,
                            set_cols_.data(), set_refs_.data());
            });
            set_read_name(m_, kSetNames, m_.nsets() - 1, item_name_);
        } else if (item == Section::PwlCons) {
            at_line([&] { check_pwl_size(m_.npwl() - 1, m_.pwl.back().x.size()); });
        } else if (item == Section::GenCons) {
            at_line([&] { check_gencons(m_, m_.gencons.back(), m_.ngencons() - 1); });
        }
        line_ = saved;
    }

    // ---- row flags, formulas, SLP data, names --------------------------------------------

    void row_flag(const Line &l, int bit) {
        fields(l, 1, 1, bit == 2 ? "DELAYEDROWS" : "MODELCUTS");
        m_.rowflags[row_of(l.fields[0])] |= bit;
    }

    void formula(const Line &l) {
        if (l.fields.size() < 3) error("malformed FORMULAS line");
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
            while (pos < t.size() && std::isspace(static_cast<unsigned char>(t[pos]))) ++pos;
            while (pos < t.size() && !std::isspace(static_cast<unsigned char>(t[pos]))) ++pos;
        }
        at_line([&] { q.tokens = nl::parse_text(t.substr(pos), *formula_ctx_); });
        m_.nlp.pieces.push_back(std::move(q));
    }

    void slp_var(const Line &l) {
        fields(l, 3, 3, "SLPVARS");
        const std::string &kind = l.fields[0];
        NonlinearStore &s = m_.nlp;
        if (kind == "ROWSTATUS" || kind == "ROWWEIGHT") {
            int r = row_of(l.fields[1]);
            if (kind == "ROWSTATUS") {
                s.set_row_status(r, m_.nrows(), integer(l.fields[2]));
            } else {
                const double w = value(l.fields[2]);
                at_line([&] { check_row_weight(w); });
                s.set_row_weight(r, m_.nrows(), &w);
            }
        } else if (kind == "DETROW") {
            int c = col_of(l.fields[1]), r = row_of(l.fields[2]);
            s.set_det_row(c, m_.ncols(), r);
        } else if (kind == "INITIAL") {
            int c = col_of(l.fields[1]);
            double v = value(l.fields[2]);
            if (!std::isfinite(v)) error("initial value '%s' is not finite", l.fields[2].c_str());
            s.set_initial_value(c, m_.ncols(), v);
        } else {
            error("unknown SLPVARS item '%s'", kind.c_str());
        }
    }

    void name_entry(const Line &l) {
        fields(l, 3, 3, "NAMES");
        int space = integer(l.fields[0]);
        if (space < kRowNames || space > kObjectiveNames) error("name space %d is not 1-6", space);
        int k = integer(l.fields[1]);
        if (k < 0 || k >= m_.count(space)) error("index %d out of range [0,%d)", k,
                                                 m_.count(space));
        names_.emplace_back(space, k, decoded(l.fields[2]));
    }

    // Body names become the names of rows, columns and objective 0; NAMES entries override.
    void finish() {
        for (size_t r = 0; r < row_names_.size(); ++r)
            if (!row_names_[r].empty()) set_read_name(m_, kRowNames, static_cast<int>(r),
                                                      row_names_[r]);
        for (size_t c = 0; c < col_names_.size(); ++c)
            if (!col_names_[c].empty()) set_read_name(m_, kColumnNames, static_cast<int>(c),
                                                      col_names_[c]);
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
    std::unordered_map<std::string, int> rows_, cols_;
    std::vector<std::string> row_names_, col_names_;  // "" for "%%" placeholders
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
    int qrow_ = 0;
    bool objectives_seen_ = false;
    std::unique_ptr<nl::FormulaContext> formula_ctx_;
    std::vector<std::tuple<int, int, std::string>> names_;
};

}  // namespace

void read_mps(const Problem &p, const std::string &file, const std::string &text,
              ReadResult &out) {
    MpsReader(p, file, out).run(text);
}

}  // namespace files
}  // namespace krvn
