// Deleting rows, columns, sets, piecewise-linear and general constraints and objectives. Every
// structure that refers to the deleted entities drops those references, and every surviving
// index is renumbered in its old relative order.
#include "base/error.h"
#include "store/model.h"

#include <algorithm>

namespace krvn {

namespace {

// Drops deleted indices from a list of indices and renumbers the rest.
void renumber_list(std::vector<int> &v, const Renumbering &r)
{
    // w does not pass the read position, so the list is compacted in place. With index 1 of four
    // deleted, {3, 1, 0} becomes {2, 0}.
    size_t w = 0;
    for (int k : v)
        if (!r.removes(k))
            v[w++] = r.to[k];
    v.resize(w);
}

// Drops entries on deleted indices from a sorted sparse vector and renumbers the rest.
void renumber_sparse(SparseVec &v, const Renumbering &r)
{
    // The new indices keep the old relative order, so a vector sorted by index stays sorted
    // without another sort.
    size_t w = 0;
    for (const Entry &e : v)
        if (!r.removes(e.index))
            v[w++] = Entry{r.to[e.index], e.value};
    v.resize(w);
}

// Distribution factors follow their rows (cols false) or columns (cols true); those of deleted
// entities go.
void renumber_dfs(std::vector<DistFactor> &dfs, const Renumbering &r, bool cols)
{
    size_t w = 0;
    for (DistFactor d : dfs) {
        // k refers into the copy d, so the stored factor is untouched until the renumbered copy is
        // written back at w.
        int &k = cols ? d.col : d.row;
        if (r.removes(k))
            continue;
        k = r.to[k];
        dfs[w++] = d;
    }
    dfs.resize(w);
}

}  // namespace

// The list is checked first because Renumbering::deleting() writes at each listed index without a
// range test. The renumbering is built once from the old row count and serves every later step,
// even as the arrays shrink.
void Model::delete_rows(const std::vector<int> &rows)
{
    check_index_list("row", rows.data(), static_cast<int>(rows.size()), nrows());
    if (rows.empty())
        return;
    Renumbering r = Renumbering::deleting(nrows(), rows);
    r.compact(rowtype);
    r.compact(rhs);
    r.compact(range);
    r.compact(rowflags);
    rowcoefs.keep_rows(r);
    rowq.keep_rows(r);
    r.compact(ind_col);
    r.compact(ind_comp);
    r.compact(rowscale);
    r.compact(nlp.row_status);
    r.compact(nlp.row_weight);
    renumber_list(secure_rows, r);
    rownames.renumber(r);
    // Formula pieces of deleted rows go with them.
    auto &pieces = nlp.pieces;
    pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                                [&](const FormulaPiece &p) { return r.removes(p.row); }),
                 pieces.end());
    // The pieces of deleted rows are already gone, so r.to yields a valid new row here and not -1.
    for (FormulaPiece &p : pieces)
        p.row = r.to[p.row];
    // det_row is indexed by column and holds row numbers, so its values are renumbered while its
    // length stays.
    for (int &d : nlp.det_row)
        if (d >= 0)
            d = r.to[d];  // a deleted determining row becomes -1
    renumber_dfs(nlp.dfs, r, false);
    // A column view cached by column_view() would still carry the old row numbers, so the matrix
    // change is signalled last.
    matrix_changed();
}

// Works in two phases: first it refuses columns that indicators, piecewise-linear or general
// constraints or formulas depend on, then it changes the data. A refusal therefore leaves the
// model as it was, so a new check belongs before the first compact().
void Model::delete_cols(const std::vector<int> &cols)
{
    const int nc = ncols();
    check_index_list("column", cols.data(), static_cast<int>(cols.size()), nc);
    if (cols.empty())
        return;
    Renumbering r = Renumbering::deleting(nc, cols);
    // Columns that other constraints are built on cannot be deleted.
    for (int i = 0; i < nrows(); ++i)
        if (ind_comp[i] != 0 && r.removes(ind_col[i]))
            fail(kInvalid, "column %d is the indicator column of row %d", ind_col[i], i);
    // Both the argument column and the resultant count as uses.
    for (int k = 0; k < npwl(); ++k)
        for (int c : {pwl[k].col, pwl[k].resultant})
            if (r.removes(c))
                fail(kInvalid, "column %d is used by piecewise-linear constraint %d", c, k);
    for (int k = 0; k < ngencons(); ++k) {
        if (r.removes(gencons[k].resultant))
            fail(kInvalid, "column %d is used by general constraint %d", gencons[k].resultant, k);
        for (int c : gencons[k].cols)
            if (r.removes(c))
                fail(kInvalid, "column %d is used by general constraint %d", c, k);
    }
    // A negative p.col means the piece has no column. Tokens of type 10 hold a column index in
    // their floating-point value, hence the casts.
    for (const FormulaPiece &p : nlp.pieces) {
        if (p.col >= 0 && r.removes(p.col))
            fail(kInvalid, "column %d has a formula coefficient in row %d", p.col, p.row);
        for (const Token &t : p.tokens)
            if (t.type == 10 && r.removes(static_cast<int>(t.value)))
                fail(kInvalid, "column %d is used in a formula of row %d",
                     static_cast<int>(t.value), p.row);
    }

    r.compact(lb);
    r.compact(ub);
    r.compact(coltype);
    r.compact(limit);
    r.compact(colscale);
    // These arrays are compacted by column. The row numbers stored in det_row do not change when
    // columns go.
    r.compact(nlp.det_row);
    r.compact(nlp.initial_value);
    r.compact(nlp.slp_cols);
    renumber_dfs(nlp.dfs, r, true);
    for (Objective &o : objectives)
        r.compact(o.coef);
    rowcoefs.renumber_columns(r);
    objq.renumber_columns(r);
    rowq.renumber_columns(r);
    // Rows with ind_comp 0 are skipped: the check above covered just the rows with an indicator,
    // so only for those is r.to known to give a kept column.
    for (int i = 0; i < nrows(); ++i)
        if (ind_comp[i] != 0)
            ind_col.set(i, r.to[ind_col[i]]);
    // cols and refs are parallel arrays and must be compacted together. A set that loses its last
    // member stays as an empty set, so set indices, and the directives that use them, remain
    // valid.
    for (SosSet &s : sets) {
        size_t w = 0;
        for (size_t k = 0; k < s.cols.size(); ++k)
            if (!r.removes(s.cols[k])) {
                s.cols[w] = r.to[s.cols[k]];
                s.refs[w] = s.refs[k];
                ++w;
            }
        s.cols.resize(w);
        s.refs.resize(w);
    }
    // The checks above ruled out deleted columns here, so r.to cannot give -1 for these
    // constraints.
    for (PwlCons &p : pwl) {
        p.col = r.to[p.col];
        p.resultant = r.to[p.resultant];
    }
    for (GenCons &g : gencons) {
        g.resultant = r.to[g.resultant];
        for (int &c : g.cols)
            c = r.to[c];
    }
    // The sign test comes first because a negative entity stands for a set and must not be looked
    // up as a column.
    directives.erase(
        std::remove_if(directives.begin(), directives.end(),
                       [&](const Directive &d) { return d.entity >= 0 && r.removes(d.entity); }),
        directives.end());
    for (Directive &d : directives)
        if (d.entity >= 0)
            d.entity = r.to[d.entity];
    // A start loses its values on deleted columns and keeps the others; cols and vals move in
    // step.
    for (MipStart &m : mipstarts) {
        size_t w = 0;
        for (size_t k = 0; k < m.cols.size(); ++k)
            if (!r.removes(m.cols[k])) {
                m.cols[w] = r.to[m.cols[k]];
                m.vals[w] = m.vals[k];
                ++w;
            }
        m.cols.resize(w);
        m.vals.resize(w);
    }
    // Pool cuts on a deleted column are deleted (their handles become dead).
    cutpool.erase(std::remove_if(cutpool.begin(), cutpool.end(),
                                 [&](const PoolCut &c) {
                                     for (const Entry &e : c.coefs)
                                         if (r.removes(e.index))
                                             return true;
                                     return false;
                                 }),
                  cutpool.end());
    // The cuts that are left mention no deleted column, so this call just renumbers their entries.
    for (PoolCut &c : cutpool)
        renumber_sparse(c.coefs, r);
    for (FormulaPiece &p : nlp.pieces) {
        if (p.col >= 0)
            p.col = r.to[p.col];
        for (Token &t : p.tokens)
            if (t.type == 10)
                t.value = r.to[static_cast<int>(t.value)];
    }
    renumber_list(secure_cols, r);
    colnames.renumber(r);
    matrix_changed();
}

void Model::delete_sets(const std::vector<int> &ids)
{
    check_index_list("set", ids.data(), static_cast<int>(ids.size()), nsets());
    if (ids.empty())
        return;
    Renumbering r = Renumbering::deleting(nsets(), ids);
    r.compact(sets);
    setnames.renumber(r);
    // Directives on sets use -1-k.
    directives.erase(std::remove_if(directives.begin(), directives.end(),
                                    [&](const Directive &d) {
                                        return d.entity < 0 && r.removes(-1 - d.entity);
                                    }),
                     directives.end());
    // Set k is stored as -1-k. When set 0 of three is deleted, a directive with entity -3 (set 2)
    // moves to set 1 and becomes -2.
    for (Directive &d : directives)
        if (d.entity < 0)
            d.entity = -1 - r.to[-1 - d.entity];
}

void Model::delete_pwl(const std::vector<int> &ids)
{
    check_index_list("piecewise-linear constraint", ids.data(), static_cast<int>(ids.size()),
                     npwl());
    if (ids.empty())
        return;
    Renumbering r = Renumbering::deleting(npwl(), ids);
    // The constraints and their names go through the same renumbering, so each name stays with its
    // constraint.
    r.compact(pwl);
    pwlnames.renumber(r);
}

void Model::delete_gencons(const std::vector<int> &ids)
{
    check_index_list("general constraint", ids.data(), static_cast<int>(ids.size()), ngencons());
    if (ids.empty())
        return;
    Renumbering r = Renumbering::deleting(ngencons(), ids);
    r.compact(gencons);
    gcnames.renumber(r);
}

void Model::delete_objective(int k)
{
    check_index("objective", k, nobjectives());
    if (nobjectives() == 1) {
        // The only objective is cleared rather than removed: a problem always has objective 0.
        Objective empty;
        // The cleared objective still needs one coefficient per column, because delete_cols()
        // compacts this array by column.
        empty.coef.assign(static_cast<size_t>(ncols()), 0.0);
        objectives[0] = std::move(empty);
        objq.clear();
        // An empty name removes the given one, so the objective shows its default name again.
        objnames.set(0, "");
        return;
    }
    // Later objectives move down by one. If objective 0 goes, the old objective 1 takes its place
    // with no quadratic part.
    Renumbering r = Renumbering::deleting(nobjectives(), {k});
    r.compact(objectives);
    objnames.renumber(r);
    if (k == 0)
        objq.clear();  // the quadratic part belonged to the deleted objective
}

void Model::zero_objective()
{
    // Going backwards keeps the remaining loop indices valid, since a deletion shifts just the
    // higher ones.
    for (int k = nobjectives() - 1; k >= 1; --k)
        delete_objective(k);
    // Objective 0 is emptied in place, so its name survives, unlike in delete_objective() on a
    // sole objective.
    std::fill(objectives[0].coef.begin(), objectives[0].coef.end(), 0.0);
    objectives[0].constant = 0.0;
    objq.clear();
}

}  // namespace krvn
