// Linear lists and quadratic triplets of a row or objective, and the top-level dispatch of the
// conversion (linear/quadratic parts here, nonlinear formulas in formula_writer.cpp).
#include "model/expression.h"
#include "model/nonlinear.h"
#include "model/operands.h"
#include "model/shared_rows.h"
#include "module/convert.h"
#include "module/errors.h"
#include "problem/formula_internal.h"
#include "problem/problem_object.h"
#include "sort/sort.h"

#include <algorithm>
#include <utility>

namespace korvex {

// Empties the lists while leaving their capacity in place, so one RowData can serve many rows
// without allocating each time. formula_start goes back to a single 0, not to empty, and
// block_columns is left as it is.
void RowData::clear()
{
    constant = 0.0;
    cols.clear();
    coefs.clear();
    qcol1.clear();
    qcol2.clear();
    qcoef.clear();
    formula_cols.clear();
    formula_factors.clear();
    formula_start.assign(1, 0);
    tokens.type.clear();
    tokens.value.clear();
}

namespace {

constexpr const char *kLinearTermContext = "linear term defining constraint";
constexpr const char *kQuadTermContext = "quadratic term defining constraint";
constexpr const char *kLinearPartContext = "linear part of constraint";
constexpr const char *kQuadPartContext = "quadratic part of constraint";

/// Coefficient of a quadratic term as the library takes it.
double quad_coefficient(double e, int32_t c1, int32_t c2, bool objective)
{
    // An off-diagonal term is stored once but stands for both (i, j) and (j, i), so each half
    // carries half of the coefficient. With coefficient 3 on columns 2 and 5, a constraint gets
    // 1.5.
    if (c1 != c2)
        e *= 0.5;
    // An objective needs twice the value. 3 on columns 2 and 5 comes out as 3 again, since halving
    // and doubling cancel, while 3 on the diagonal becomes 6.
    if (objective)
        e *= 2.0;
    return e;
}

// The three lists grow together, so entry k of each belongs to the same triplet. Ordering the pair
// here is what lets normalise_row_lists merge x*y with y*x.
void push_triplet(RowData &out, int32_t c1, int32_t c2, double coef)
{
    if (c1 > c2)
        std::swap(c1, c2);  // the library reads the upper triangle; (i, j) names (j, i) too
    out.qcol1.push_back(c1);
    out.qcol2.push_back(c2);
    out.qcoef.push_back(coef);
}

// Both variables are converted before the coefficient is looked at, so a term with coefficient 0
// on a variable that cannot be converted is still refused. The sign or scale in factor is applied
// last.
int append_quadterm(ProblemObject *prob, PyObject *u, PyObject *w, double e, double factor,
                    RowData &out, bool objective, const char *context)
{
    int32_t c1, c2;
    if (conv_var2colidx(prob, u, &c1, context) != 0 || conv_var2colidx(prob, w, &c2, context) != 0)
        return -1;
    e = quad_coefficient(e, c1, c2, objective);
    if (e != 0.0)
        push_triplet(out, c1, c2, e * factor);
    return 0;
}

// Room for `terms` more entries. The lists at least double when they grow: a row made of many
// expressions would otherwise be copied again for every one of them.
void ensure_room(RowData &out, size_t terms)
{
    // With 90 entries, capacity 100 and 20 more terms, need is 110 and room becomes 200. Only the
    // capacity of cols is tested, which relies on cols and coefs being filled in step.
    const size_t need = out.cols.size() + terms;
    if (out.cols.capacity() < need) {
        const size_t room = std::max(need, 2 * out.cols.capacity());
        out.cols.reserve(room);
        out.coefs.reserve(room);
    }
}

// Column of a variable of a linear part: its index when it is one of this problem's (deleted
// ones have 0xDEAD for problem), otherwise converted (and refused) as any variable. 0 or -1.
int linear_column(ProblemObject *prob, VarObject *v, int32_t *col)
{
    // The pointer comparison spares the full conversion for the common case, which matters because
    // this runs for each entry of a linear part.
    if (v->problem == prob) {
        *col = static_cast<int32_t>(v->index);
        return 0;
    }
    return conv_var2colidx(prob, reinterpret_cast<PyObject *>(v), col, kLinearPartContext);
}

// Adds factor times the expression: the constant, then the linear part from either the shared
// block or the term map, then the quadratic part. When a variable is refused it returns -1 with
// the entries appended so far still in out, so the caller must drop the row.
int append_expression(ProblemObject *prob, ExpressionObject *e, double factor, RowData &out,
                      bool objective)
{
    out.constant += factor * e->constant;
    if (e->rows) {
        // A row of a sparse product: read from its block, no term map built.
        const SharedRows *rows = e->rows;
        // Row r owns the entries from starts[r] up to, but not including, starts[r + 1]. With
        // starts 0, 3, 5, row 1 reads entries 3 and 4.
        const auto begin = static_cast<size_t>(rows->starts[static_cast<size_t>(e->row)]);
        const auto end = static_cast<size_t>(rows->starts[static_cast<size_t>(e->row) + 1]);
        ensure_room(out, end - begin);
        // The lookup from block position to column is shared through block_columns when the caller
        // set it. Without it known is null and each variable is resolved by itself.
        const int32_t *known =
            out.block_columns ? out.block_columns->columns(e->rows, prob) : nullptr;
        for (size_t k = begin; k < end; ++k) {
            const double c = rows->coefs[k];
            if (c == 0.0)
                continue;
            const auto position = static_cast<size_t>(rows->positions[k]);
            // A negative value means the column is not known yet, which sends the variable through
            // linear_column, where it is either resolved or refused.
            int32_t col = known ? known[position] : -1;
            if (col < 0 && linear_column(prob, rows->vars[position], &col) != 0)
                return -1;
            out.cols.push_back(col);
            out.coefs.push_back(c * factor);
        }
    }
    else if (e->linear_map) {
        // The map size is an upper bound, because entries with coefficient 0 are not appended.
        ensure_room(out, e->linear_map->size());
        for (const auto &entry : *e->linear_map) {
            int32_t col;
            if (linear_column(prob, entry.first, &col) != 0)
                return -1;
            // The zero test comes after the column lookup, so an unusable variable is refused even
            // when its coefficient has become 0.
            if (entry.second != 0.0) {
                out.cols.push_back(col);
                out.coefs.push_back(entry.second * factor);
            }
        }
    }
    // The quadratic part is a map of maps, first variable to second variable to coefficient. An
    // outer entry may have no inner map and is then passed over.
    if (e->quadratic) {
        for (const auto &outer : *e->quadratic) {
            if (!outer.second)
                continue;
            for (const auto &inner : *outer.second) {
                if (inner.second == 0.0)
                    continue;
                if (append_quadterm(prob, reinterpret_cast<PyObject *>(outer.first),
                                    reinterpret_cast<PyObject *>(inner.first), inner.second, factor,
                                    out, objective, kQuadPartContext) != 0)
                    return -1;
            }
        }
    }
    return 0;
}

}  // namespace

// Appends factor times one operand to out without sorting or merging, so a column may occur
// several times until normalise_row_lists runs. A factor of 0 returns before the operand is even
// classified.
int conv_term2rowdata(ProblemObject *prob, PyObject *term, double factor, RowData &out,
                      bool objective)
{
    if (factor == 0.0)
        return 0;
    switch (operand_kind(term)) {
    case kNumberOperand: {
        double value = number_value(term);
        // -1.0 is also a legitimate number, so it counts as a failure only when a Python error is
        // pending.
        if (value == -1.0 && PyErr_Occurred())
            return -1;
        out.constant += value * factor;
        return 0;
    }
    case kVarOperand:
    case kLintermOperand: {
        PyObject *v = term;
        // A bare variable is handled as a linear term with coefficient 1.
        double d = 1.0;
        if (is_linterm(term)) {
            v = as_linterm(term)->var;
            d = as_linterm(term)->coef;
        }
        int32_t col;
        if (conv_var2colidx(prob, v, &col, kLinearTermContext) != 0)
            return -1;
        if (d != 0.0) {
            out.cols.push_back(col);
            out.coefs.push_back(d * factor);
        }
        return 0;
    }
    case kQuadtermOperand: {
        QuadtermObject *q = as_quadterm(term);
        return append_quadterm(prob, q->var1, q->var2, q->coef, factor, out, objective,
                               kQuadTermContext);
    }
    case kExpressionOperand:
        return append_expression(prob, as_expression(term), factor, out, objective);
    // Nonlinear operands end here too: callers must send those to append_formula instead.
    default: PyErr_SetString(ModelError, "Invalid expression"); return -1;
    }
}

namespace {

// A long row over most of the columns (an objective summing every variable, say) is put in
// column order by adding each entry into a dense array and reading it back, instead of by
// sorting. Entries of one column are added in the order given, as the stable sort and merge
// would add them. False (nothing done) for short or scattered rows.
bool scatter_long_row(RowData &out)
{
    constexpr size_t kMinEntries = 512;
    const size_t n = out.cols.size();
    if (n < kMinEntries)
        return false;
    int32_t lowest = out.cols[0], highest = out.cols[0];
    for (size_t r = 1; r < n; ++r) {
        lowest = std::min(lowest, out.cols[r]);
        highest = std::max(highest, out.cols[r]);
    }
    // The dense arrays may be at most twice as long as the row: 600 entries allow a highest column
    // of 1199 but not 1200. A negative column could not index them, so it is left to the sort.
    if (lowest < 0 || static_cast<size_t>(highest) >= 2 * n)
        return false;
    const size_t width = static_cast<size_t>(highest) + 1;
    std::vector<double> sums(width);
    // seen tells a column whose coefficients add up to 0 from one that never occurred. The former
    // keeps its entry, just as in the sorting path.
    std::vector<uint8_t> seen(width, 0);
    for (size_t r = 0; r < n; ++r) {
        const auto c = static_cast<size_t>(out.cols[r]);
        if (seen[c]) {
            sums[c] += out.coefs[r];
        }
        else {
            seen[c] = 1;
            sums[c] = out.coefs[r];
        }
    }
    // Writing back over the input works because the sums are complete by now, and w cannot pass n:
    // each column seen came from at least one entry.
    size_t w = 0;
    for (size_t c = 0; c < width; ++c) {
        if (!seen[c])
            continue;
        out.cols[w] = static_cast<int32_t>(c);
        out.coefs[w] = sums[c];
        ++w;
    }
    out.cols.resize(w);
    out.coefs.resize(w);
    return true;
}

}  // namespace

// Leaves the linear columns strictly ascending and the triplets ordered by column pair, each
// without duplicates. Coefficients of equal keys are added, and an entry that cancels to 0 stays
// in the list.
void normalise_row_lists(RowData &out)
{
    size_t n = out.cols.size();
    // Rows read from a sorted matrix over variables in column order come strictly ascending:
    // nothing to sort or merge then.
    size_t ascending = 1;
    // The scan stops at the first column that is not greater than the one before, so a duplicate
    // counts as unordered too: for 1, 4, 4 it ends at 2, below n. Rows of zero or one entry skip
    // the work below.
    while (ascending < n && out.cols[ascending - 1] < out.cols[ascending])
        ++ascending;
    if (ascending < n && !scatter_long_row(out)) {
        sort_cols_with_doubles(out.cols.data(), out.coefs.data(), n);
        size_t w = 0;
        // Merges equal neighbours in place. Columns 2, 5, 2 with coefficients 1, 3, 4 are sorted
        // to 2, 2, 5 with 1, 4, 3 and end as 2, 5 with 5, 3.
        for (size_t r = 0; r < n; ++r) {
            if (w > 0 && out.cols[w - 1] == out.cols[r]) {
                out.coefs[w - 1] += out.coefs[r];
                continue;
            }
            out.cols[w] = out.cols[r];
            out.coefs[w] = out.coefs[r];
            ++w;
        }
        out.cols.resize(w);
        out.coefs.resize(w);
    }
    size_t m = out.qcol1.size();
    if (m > 1) {
        sort_col_pairs_with_doubles(out.qcol1.data(), out.qcol2.data(), out.qcoef.data(), m);
        size_t w = 0;
        for (size_t r = 0; r < m; ++r) {
            // Both columns must match for a merge. The write position w never overtakes the read
            // position r, so no unread triplet is overwritten.
            if (w > 0 && out.qcol1[w - 1] == out.qcol1[r] && out.qcol2[w - 1] == out.qcol2[r]) {
                out.qcoef[w - 1] += out.qcoef[r];
                continue;
            }
            out.qcol1[w] = out.qcol1[r];
            out.qcol2[w] = out.qcol2[r];
            out.qcoef[w] = out.qcoef[r];
            ++w;
        }
        out.qcol1.resize(w);
        out.qcol2.resize(w);
        out.qcoef.resize(w);
    }
}

// Splits an operand into linear and quadratic lists and nonlinear formulas. Only a sum or
// difference at the very top is taken apart; deeper ones stay inside their formula. The lists are
// normalised only on success, so after -1 the contents of out must not be used.
int conv_expr2rowdata(ProblemObject *prob, PyObject *operand, RowData &out, bool objective)
{
    out.clear();
    if (!operand) {
        PyErr_SetString(ModelError, "Cannot convert expression");
        return -1;
    }
    OperandKind kind = operand_kind(operand);
    if (kind == kInvalidOperand) {
        PyErr_SetString(ModelError, "Invalid expression");
        return -1;
    }
    int rc = 0;
    if (kind != kNonlinearOperand) {
        rc = conv_term2rowdata(prob, operand, 1.0, out, objective);
    }
    else if (is_node_of(operand, NonlinearOp::Sum)) {
        PyObject *args = as_nonlinear(operand)->args;
        if (!args || !PyList_Check(args)) {
            PyErr_SetString(ModelError, "Erroneous type for argument of sum");
            return -1;
        }
        for (Py_ssize_t i = 0; rc == 0 && i < PyList_GET_SIZE(args); ++i) {
            PyObject *item = PyList_GET_ITEM(args, i);
            OperandKind k = operand_kind(item);
            if (k == kInvalidOperand) {
                PyErr_SetString(ModelError, "Invalid expression in nonlinear sum");
                return -1;
            }
            // Summands that are not nonlinear go to the plain lists even inside a nonlinear sum.
            // For x + 2 plus a nonlinear node, x lands in cols, 2 in constant and only the node
            // becomes a formula.
            rc = k == kNonlinearOperand ? append_formula(prob, item, out)
                                        : conv_term2rowdata(prob, item, 1.0, out, objective);
        }
    }
    else if (is_node_of(operand, NonlinearOp::Minus)) {
        PyObject *args = as_nonlinear(operand)->args;
        if (!args || !PyTuple_Check(args) || PyTuple_GET_SIZE(args) != 2) {
            PyErr_SetString(ModelError, "Erroneous type for argument of difference expression");
            return -1;
        }
        PyObject *a = PyTuple_GET_ITEM(args, 0), *b = PyTuple_GET_ITEM(args, 1);
        // Both sides are checked before either is appended, so an invalid right side is reported
        // before any conversion work.
        if (operand_kind(a) == kInvalidOperand || operand_kind(b) == kInvalidOperand) {
            PyErr_SetString(ModelError, "Invalid expression");
            return -1;
        }
        rc = is_nonlinear(a) ? append_formula(prob, a, out)
                             : conv_term2rowdata(prob, a, 1.0, out, objective);
        if (rc == 0) {
            if (is_nonlinear(b)) {
                rc = append_formula(prob, b, out);
                // The subtraction is expressed by negating the factor of the formula just
                // appended, which relies on append_formula putting that factor last.
                if (rc == 0)
                    out.formula_factors.back() = -out.formula_factors.back();
            }
            else {
                // The factor -1 reaches each part of the operand: subtracting 3x + 2 appends -3
                // for x and adds -2 to the constant.
                rc = conv_term2rowdata(prob, b, -1.0, out, objective);
            }
        }
    }
    else {
        // Any other nonlinear node is handed over whole.
        rc = append_formula(prob, operand, out);
    }
    if (rc != 0)
        return -1;
    normalise_row_lists(out);
    return 0;
}

}  // namespace korvex
