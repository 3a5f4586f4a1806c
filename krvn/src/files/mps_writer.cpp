// Free MPS writer with the extension sections of the problem file.
//
// Section lines start in column 1, data lines are indented. Rows of type 'R' are written as 'L'
// rows at their upper end with the width in RANGES; the objective row's right-hand side is
// minus the objective constant. Bounds follow the conventions of mps_reader.cpp: integer
// columns without BOUNDS entries are [0, 1], a negative UP on a lower bound of 0 makes it
// -infinity, SC/SI give the upper bound and LO the limit. QUADOBJ lists the upper triangle
// of Q, QCMATRIX the whole matrix of a row. The extension sections hold what standard MPS
// cannot: lower bounds of semi-continuous columns, sets, indicators, further objectives,
// piecewise-linear and general constraints, row flags, formulas, SLP column data and names
// that are not unique.
#include "base/error.h"
#include "files/problem_file.h"
#include "nonlinear/formula.h"

#include <cmath>

namespace krvn {
namespace files {

namespace {

const char *const kGenConsTypes[] = {"MAX", "MIN", "AND", "OR", "ABS"};

class MpsWriter {
public:
    MpsWriter(const Problem &p, const WriteOptions &o)
        : p_(p), m_(p.model), o_(o), names_(body_names(p.model))
    {
    }

    std::string run()
    {
        header();
        rows();
        columns();
        rhs_and_ranges();
        bounds();
        semi_lower();
        quadratic();
        sets_and_indicators();
        objectives();
        pwl_and_gencons();
        row_flags();
        formulas();
        slp_vars();
        name_list();
        out_ += "ENDATA\n";
        return std::move(out_);
    }

private:
    std::string num(double v) const { return number(v, o_); }
    void data(std::initializer_list<std::string> fields)
    {
        for (const std::string &f : fields) {
            out_ += ' ';
            out_ += f;
        }
        out_ += '\n';
    }
    void section(const char *name)
    {
        out_ += name;
        out_ += '\n';
    }

    void header()
    {
        out_ += p_.name.empty() ? std::string("NAME") : "NAME " + encode_name(p_.name);
        out_ += '\n';
        section("OBJSENSE");
        data({m_.sense < 0 ? "MAX" : "MIN"});
    }

    void rows()
    {
        section("ROWS");
        data({"N", names_.objective});
        for (int r = 0; r < m_.nrows(); ++r) {
            char t = m_.rowtype[r] == 'R' ? 'L' : m_.rowtype[r];
            data({std::string(1, t), names_.rows[r]});
        }
    }

    void columns()
    {
        section("COLUMNS");
        const ColumnView &cv = m_.column_view();
        const std::vector<double> &obj = m_.objectives[0].coef;
        bool in_marker = false;
        for (int j = 0; j < m_.ncols(); ++j) {
            bool integer = m_.coltype[j] == 'I';
            if (integer != in_marker) {
                data({"MARKER", "'MARKER'", integer ? "'INTORG'" : "'INTEND'"});
                in_marker = integer;
            }
            const std::string &col = names_.cols[j];
            bool written = false;
            if (obj[j] != 0.0) {
                data({col, names_.objective, num(obj[j])});
                written = true;
            }
            for (int64_t k = cv.start[j]; k < cv.start[j + 1]; ++k) {
                data({col, names_.rows[cv.row[k]], num(cv.value[k])});
                written = true;
            }
            if (!written)
                data({col, names_.objective, "0"});  // declares the column
        }
        if (in_marker)
            data({"MARKER", "'MARKER'", "'INTEND'"});
    }

    void rhs_and_ranges()
    {
        section("RHS");
        if (m_.objectives[0].constant != 0.0)
            data({"rhs", names_.objective, num(-m_.objectives[0].constant)});
        for (int r = 0; r < m_.nrows(); ++r)
            if (m_.rowtype[r] != 'N' && m_.rhs[r] != 0.0)
                data({"rhs", names_.rows[r], num(m_.rhs[r])});
        bool any = false;
        for (int r = 0; r < m_.nrows(); ++r) {
            if (m_.rowtype[r] != 'R')
                continue;
            if (!any)
                section("RANGES");
            any = true;
            data({"rng", names_.rows[r], num(m_.range[r])});
        }
    }

    void bounds()
    {
        section("BOUNDS");
        for (int j = 0; j < m_.ncols(); ++j) {
            const std::string &c = names_.cols[j];
            const double lb = m_.lb[j], ub = m_.ub[j];
            const char t = m_.coltype[j];
            if (t == 'S' || t == 'R') {  // the lower bound is in SEMILOWER
                data({t == 'S' ? "SC" : "SI", "bnd", c, num(ub)});
                if (m_.limit[j] != 0.0)
                    data({"LO", "bnd", c, num(m_.limit[j])});
                continue;
            }
            if (t == 'I' && lb == 0.0 && ub == 1.0)
                continue;  // the default of integers
            if (t == 'B')
                data({"BV", "bnd", c});
            if (t == 'P')
                data({"PI", "bnd", c, num(m_.limit[j])});
            // The bounds the earlier lines of this column leave.
            const double dlb = 0.0, dub = t == 'B' ? 1.0 : kInfinity;
            if (lb == dlb && ub == dub) {
                if (t == 'I')
                    data({"PL", "bnd", c});  // any entry ends the default [0, 1]
                continue;
            }
            if (lb == ub) {
                data({"FX", "bnd", c, num(lb)});
            }
            else if (lb == -kInfinity && ub == kInfinity) {
                data({"FR", "bnd", c});
            }
            else {
                // Lower bound first: readers take an upper bound that comes while the lower
                // bound is still 0 in their own ways (a negative one makes it -infinity, SCIP
                // takes UP 0 of an integer column as no upper bound). Only an empty domain
                // [0, ub < 0] has its upper bound first, then the lower bound 0 again.
                const bool empty_at_zero = lb == 0.0 && ub < 0.0;
                auto lower = [&] {
                    if (lb == -kInfinity)
                        data({"MI", "bnd", c});
                    else if (lb != dlb || empty_at_zero)
                        data({"LO", "bnd", c, num(lb)});
                };
                if (!empty_at_zero)
                    lower();
                if (ub == kInfinity && dub != kInfinity)
                    data({"PL", "bnd", c});
                else if (ub != dub)
                    data({"UP", "bnd", c, num(ub)});
                if (empty_at_zero)
                    lower();
            }
        }
    }

    // Lower bounds of semi-continuous and semi-integer columns other than 0.
    void semi_lower()
    {
        bool any = false;
        for (int j = 0; j < m_.ncols(); ++j) {
            if ((m_.coltype[j] != 'S' && m_.coltype[j] != 'R') || m_.lb[j] == 0.0)
                continue;
            if (!any)
                section("SEMILOWER");
            any = true;
            data({names_.cols[j], num(m_.lb[j])});
        }
    }

    void quadratic()
    {
        if (!m_.objq.empty()) {
            section("QUADOBJ");
            for (const QTerm &t : m_.objq.terms())
                data({names_.cols[t.i], names_.cols[t.j], num(t.value)});
        }
        for (int r = 0; r < m_.nrows(); ++r) {
            if (m_.rowq[r].empty())
                continue;
            out_ += "QCMATRIX " + names_.rows[r] + "\n";
            for (const QTerm &t : m_.rowq[r].terms()) {
                data({names_.cols[t.i], names_.cols[t.j], num(t.value)});
                if (t.i != t.j)
                    data({names_.cols[t.j], names_.cols[t.i], num(t.value)});
            }
        }
    }

    void sets_and_indicators()
    {
        if (!m_.sets.empty()) {
            section("SOS");
            for (int s = 0; s < m_.nsets(); ++s) {
                const SosSet &set = m_.sets[s];
                data({set.type == '1' ? "S1" : "S2", "SOS", encode_name(m_.setnames.get(s))});
                for (size_t k = 0; k < set.cols.size(); ++k)
                    data({names_.cols[set.cols[k]], num(set.refs[k])});
            }
        }
        bool any = false;
        for (int r = 0; r < m_.nrows(); ++r) {
            if (m_.ind_comp[r] == 0)
                continue;
            if (!any)
                section("INDICATORS");
            any = true;
            data(
                {"IF", names_.rows[r], names_.cols[m_.ind_col[r]], m_.ind_comp[r] > 0 ? "1" : "0"});
        }
    }

    // Every objective's settings; the coefficients and constant of objective 0 are in COLUMNS
    // and RHS, those of the others follow their header.
    void objectives()
    {
        const Objective &first = m_.objectives[0];
        if (m_.nobjectives() == 1 && first.priority == 0 && first.weight == 1.0 &&
            first.abstol == 0.0 && first.reltol == 0.0)
            return;
        section("OBJECTIVES");
        for (int k = 0; k < m_.nobjectives(); ++k) {
            const Objective &o = m_.objectives[k];
            data({"OBJECTIVE", std::to_string(k), encode_name(m_.objnames.get(k)),
                  std::to_string(o.priority), num(o.weight), num(o.abstol), num(o.reltol),
                  num(o.constant)});
            if (k == 0)
                continue;
            for (int j = 0; j < m_.ncols(); ++j)
                if (o.coef[j] != 0.0)
                    data({names_.cols[j], num(o.coef[j])});
        }
    }

    void pwl_and_gencons()
    {
        if (!m_.pwl.empty()) {
            section("PWLCONS");
            for (int k = 0; k < m_.npwl(); ++k) {
                const PwlCons &c = m_.pwl[k];
                data({"PWL", encode_name(m_.pwlnames.get(k)), names_.cols[c.col],
                      names_.cols[c.resultant]});
                for (size_t i = 0; i < c.x.size(); ++i)
                    data({num(c.x[i]), num(c.y[i])});
            }
        }
        if (!m_.gencons.empty()) {
            section("GENCONS");
            for (int k = 0; k < m_.ngencons(); ++k) {
                const GenCons &g = m_.gencons[k];
                data({"GC", encode_name(m_.gcnames.get(k)), kGenConsTypes[g.type],
                      names_.cols[g.resultant]});
                for (int c : g.cols)
                    data({"COL", names_.cols[c]});
                for (double v : g.vals)
                    data({"VAL", num(v)});
            }
        }
    }

    void row_flags()
    {
        const struct {
            int bit;
            const char *name;
        } kinds[] = {{2, "DELAYEDROWS"}, {1, "MODELCUTS"}};
        for (const auto &kind : kinds) {
            bool any = false;
            for (int r = 0; r < m_.nrows(); ++r) {
                if (!(m_.rowflags[r] & kind.bit))
                    continue;
                if (!any)
                    section(kind.name);
                any = true;
                data({names_.rows[r]});
            }
        }
    }

    void formulas()
    {
        if (m_.nlp.pieces.empty())
            return;
        nl::FormulaContext ctx = nl::context_of(m_);
        ctx.column_name = [this](int c) { return names_.cols[c]; };
        section("FORMULAS");
        for (const FormulaPiece &q : m_.nlp.pieces) {
            std::string text = nl::to_text(q.tokens, ctx);
            out_ += ' ' + names_.rows[q.row] + ' ' + (q.col < 0 ? "-" : names_.cols[q.col]) + ' ' +
                    num(q.factor);
            if (!text.empty())
                out_ += ' ' + text;
            out_ += '\n';
        }
    }

    void slp_vars()
    {
        const NonlinearStore &s = m_.nlp;
        std::string body;
        auto add = [&](const char *kind, const std::string &who, const std::string &value) {
            body += std::string(" ") + kind + ' ' + who + ' ' + value + '\n';
        };
        for (size_t r = 0; r < s.row_status.size(); ++r)
            if (s.row_status[r] != 0)
                add("ROWSTATUS", names_.rows[r], std::to_string(s.row_status[r]));
        for (int r = 0; r < m_.nrows(); ++r)
            if (s.has_row_weight(r))
                add("ROWWEIGHT", names_.rows[r], num(s.row_weight_of(r)));
        for (size_t c = 0; c < s.det_row.size(); ++c)
            if (s.det_row[c] >= 0)
                add("DETROW", names_.cols[c], names_.rows[s.det_row[c]]);
        for (size_t c = 0; c < s.initial_value.size(); ++c)
            if (!std::isnan(s.initial_value[c]))
                add("INITIAL", names_.cols[c], num(s.initial_value[c]));
        if (body.empty())
            return;
        section("SLPVARS");
        out_ += body;
    }

    void name_list()
    {
        if (names_.renamed.empty())
            return;
        section("NAMES");
        for (const auto &e : names_.renamed)
            data({std::to_string(e.first), std::to_string(e.second),
                  encode_name(m_.names(e.first).get(e.second))});
    }

    const Problem &p_;
    const Model &m_;
    WriteOptions o_;
    BodyNames names_;
    std::string out_;
};

}  // namespace

std::string write_mps(const Problem &p, const WriteOptions &o)
{
    return MpsWriter(p, o).run();
}

}  // namespace files
}  // namespace krvn
