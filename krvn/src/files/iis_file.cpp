// IIS files (see iis_file.h).
#include "files/iis_file.h"

#include "core/iis_state.h"
#include "core/problem.h"
#include "files/file_io.h"
#include "files/problem_file.h"
#include "krvn.h"
#include "nonlinear/formula.h"

#include <algorithm>

namespace krvn {
namespace files {
namespace {

// The subsystem as a model of its own (names kept).
void build_subsystem(const Problem &p, const IisRecord &r, Problem &sub)
{
    const Model &m = p.model;
    const IisScope &scope = p.iis.scope;
    sub.name = p.name;
    Model s = m;
    const int nrows = m.nrows(), ncols = m.ncols();

    std::vector<char> keep_row(nrows, 0);
    for (int i = 0; i < nrows; ++i)
        keep_row[i] = !scope.row_item(m.rowtype[i]);
    for (size_t k = 0; k < r.iis.rows.size(); ++k) {
        const int i = r.iis.rows[k];
        keep_row[i] = 1;
        // With multipliers only the side they name is needed.
        if (s.rowtype[i] == 'R' && r.iis.has_multipliers) {
            if (r.iis.rowside[k] == 'G') {
                s.rowtype[i] = 'G';
                s.rhs[i] = m.rhs[i] - m.range[i];
            }
            else {
                s.rowtype[i] = 'L';
            }
        }
    }
    // The objective's rows: the subsystem's objective is zero. The row that carries the
    // objective's nonlinear part goes with it unless the set holds it.
    for (int i = 0; i < nrows; ++i) {
        const bool transfer = static_cast<size_t>(i) < m.nlp.row_status.size() &&
                              (m.nlp.row_status[i] & KRVN_NLPROWSTATUS_TRANSFER);
        if (m.rowtype[i] == 'N' || (transfer && !scope.row_item(m.rowtype[i])))
            keep_row[i] = 0;
    }

    std::vector<char> lb_in(ncols, 0), ub_in(ncols, 0), integ_in(ncols, 0);
    for (size_t k = 0; k < r.iis.cols.size(); ++k) {
        const char t = r.iis.bndtype[k];
        (t == 'U' ? ub_in : t == 'I' ? integ_in : lb_in)[r.iis.cols[k]] = 1;
    }
    for (int j = 0; j < ncols; ++j)
        IisScope::lift_column(s.coltype[j], s.lb[j], s.ub[j],
                              scope.bound_item(m.coltype[j], m.lb[j], false) && !lb_in[j],
                              scope.bound_item(m.coltype[j], m.ub[j], true) && !ub_in[j],
                              scope.integrality_item(m.coltype[j]) && !integ_in[j]);
    // The sets of the subsystem: those of the set, or all when sets are not items.
    std::vector<char> set_in(m.nsets(), !scope.sets_are_items());
    for (int k : r.iis.sets)
        set_in[k] = 1;

    s.zero_objective();
    // Of the nonlinear store the subsystem keeps its formulas and the user functions they call:
    // row statuses and weights, initial values and the other SLP settings say how to solve,
    // not which points are feasible (and LP text, which holds none of them, can then hold a
    // subsystem without formulas).
    NonlinearStore nl;
    nl.pieces = std::move(s.nlp.pieces);
    nl.keep_user_functions(s.nlp);
    s.nlp = std::move(nl);

    std::vector<int> drop_rows;
    for (int i = 0; i < nrows; ++i)
        if (!keep_row[i])
            drop_rows.push_back(i);
    // Columns the subsystem uses: in a kept row (linear, quadratic or formula part), with a
    // bound of the set, in a set, or the indicator column of a kept row.
    std::vector<char> used(ncols, 0);
    for (int i = 0; i < nrows; ++i) {
        if (!keep_row[i])
            continue;
        for (const Entry &e : m.rowcoefs[i])
            used[e.index] = 1;
        for (const QTerm &t : m.rowq[i].terms())
            used[t.i] = used[t.j] = 1;
        if (!m.ind_col.empty() && m.ind_col[i] >= 0)
            used[m.ind_col[i]] = 1;
    }
    for (const FormulaPiece &q : m.nlp.pieces) {
        if (!keep_row[q.row])
            continue;
        if (q.col >= 0)
            used[q.col] = 1;
        for (const Token &t : q.tokens)
            if (t.type == nl::kColumn)
                used[static_cast<int>(t.value)] = 1;
    }
    for (int j = 0; j < ncols; ++j)
        used[j] = used[j] || lb_in[j] || ub_in[j];
    // The piecewise-linear and general constraints of the set, and their columns.
    std::vector<char> pwl_in(m.npwl(), 0), gc_in(m.ngencons(), 0);
    for (int k : r.iis.pwl) {
        pwl_in[k] = 1;
        used[m.pwl[k].col] = used[m.pwl[k].resultant] = 1;
    }
    for (int k : r.iis.gencons) {
        gc_in[k] = 1;
        used[m.gencons[k].resultant] = 1;
        for (int j : m.gencons[k].cols)
            used[j] = 1;
    }
    std::vector<int> drop_pwl, drop_gc;
    for (int k = 0; k < m.npwl(); ++k)
        if (!pwl_in[k])
            drop_pwl.push_back(k);
    for (int k = 0; k < m.ngencons(); ++k)
        if (!gc_in[k])
            drop_gc.push_back(k);
    s.delete_pwl(drop_pwl);
    s.delete_gencons(drop_gc);
    std::vector<int> drop_sets;
    for (int k = 0; k < m.nsets(); ++k) {
        if (!set_in[k])
            drop_sets.push_back(k);
        else
            for (int j : m.sets[k].cols)
                used[j] = 1;
    }
    s.delete_sets(drop_sets);
    std::vector<int> drop_cols;
    for (int j = 0; j < ncols; ++j)
        if (!used[j])
            drop_cols.push_back(j);
    s.delete_rows(drop_rows);
    s.delete_cols(drop_cols);
    sub.model.swap(s);
}

std::string csv_field(const std::string &text)
{
    if (text.find_first_of(",\"\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::string csv_listing(const Problem &p, const IisRecord &r)
{
    const Model &m = p.model;
    WriteOptions o;
    std::string text = "kind,index,name,type,dual,isolation\n";
    for (size_t k = 0; k < r.iis.rows.size(); ++k) {
        const int i = r.iis.rows[k];
        text += "R," + std::to_string(i) + "," + csv_field(m.name_of(1, i)) + "," +
                r.iis.rowside[k] + "," + number(r.iis.rowmult[k], o) + "," +
                std::to_string(r.isorows[k]) + "\n";
    }
    for (size_t k = 0; k < r.iis.cols.size(); ++k) {
        const int j = r.iis.cols[k];
        text += "C," + std::to_string(j) + "," + csv_field(m.name_of(2, j)) + "," +
                r.iis.bndtype[k] + "," + number(r.iis.colmult[k], o) + "," +
                std::to_string(r.isocols[k]) + "\n";
    }
    // Sets ('S'), piecewise-linear ('P') and general ('G') constraints follow the rows in the
    // isolations.
    size_t iso = r.iis.rows.size();
    for (int k : r.iis.sets)
        text += "S," + std::to_string(k) + "," + csv_field(m.name_of(kSetNames, k)) + "," +
                m.sets[k].type + ",0," + std::to_string(r.isorows[iso++]) + "\n";
    for (int k : r.iis.pwl)
        text += "P," + std::to_string(k) + "," + csv_field(m.name_of(kPwlNames, k)) + ",W,0," +
                std::to_string(r.isorows[iso++]) + "\n";
    for (int k : r.iis.gencons)
        text += "G," + std::to_string(k) + "," + csv_field(m.name_of(kGenConsNames, k)) +
                ",X,0," + std::to_string(r.isorows[iso++]) + "\n";
    return text;
}

}  // namespace

void write_iis(const Problem &p, const IisRecord &r, const char *filename, int filetype,
               const std::string &flags)
{
    const bool mps = flags == "mps";
    if (!mps && !flags.empty() && flags != "lp")
        fail(kInvalid, "flags '%s' are not \"lp\" or \"mps\"", flags.c_str());
    std::string file = filename ? filename : "";
    if (file.empty())
        file = p.name + (filetype == 1 ? ".iis.csv" : mps ? ".iis.mps" : ".iis.lp");
    if (filetype == 1) {
        write_file(file, csv_listing(p, r));
        return;
    }
    Problem sub;
    build_subsystem(p, r, sub);
    if (!mps && !sub.model.nlp.pieces.empty())
        fail(kUnsupported, "LP text cannot hold the formulas of this IIS; write it with flags "
                           "\"mps\"");
    const WriteOptions o;
    write_file(file, mps ? write_mps(sub, o) : write_lp(sub, o));
}

}  // namespace files
}  // namespace krvn
