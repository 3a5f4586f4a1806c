// Adding and replacing batches of formula pieces.
#include "nonlinear/batch.h"

#include "base/error.h"
#include "base/text.h"
#include "nonlinear/pieces.h"
#include "store/model.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace krvn {
namespace nl {

namespace {

// Tells pieces apart by the sign of the stored column, since row formulas are kept with column -1.
// Under Scope::Any each piece matches, so a replacing batch clears them all.
bool in_scope(const FormulaPiece &q, Scope s)
{
    return s == Scope::Any || (s == Scope::Coefficients ? q.col >= 0 : q.col < 0);
}

}  // namespace

// Checks and parses the whole batch before it touches the stored pieces, so a bad entry halfway
// through leaves the model's formulas as they were.
void store_batch(Problem &p, const BatchArgs &a, Scope scope, bool replace, bool unique)
{
    Model &m = p.model;
    if (a.n < 0)
        fail(kInvalid, "negative formula count (%d)", a.n);
    if (a.parsed != 0 && a.parsed != 1)
        fail(kInvalid, "parsed must be 0 or 1, not %d", a.parsed);
    if (a.n > 0) {
        if (!a.rows)
            fail(kInvalid, "row indices are NULL");
        if (scope != Scope::RowFormulas && !a.cols)
            fail(kInvalid, "column indices are NULL");
        if (!a.start)
            fail(kInvalid, "formula starts are NULL");
        if (!a.type || !a.value)
            fail(kInvalid, "token arrays are NULL");
    }
    std::set<std::pair<int, int>> listed, existing;
    // With `replace` set, `existing` stays empty and only repeats within the batch itself are
    // refused.
    if (unique && !replace)
        for (const FormulaPiece &q : m.nlp.pieces)
            existing.emplace(q.row, q.col < 0 ? -1 : q.col);
    for (int k = 0; k < a.n; ++k) {
        const int r = a.rows[k];
        const int c = a.cols ? a.cols[k] : -1;
        check_index("row", r, m.nrows());
        if (scope == Scope::Coefficients && c < 0)
            fail(kInvalid, "column index %d of formula %d is negative", c, k);
        if (c >= 0)
            check_index("column", c, m.ncols());
        if (a.factor && !std::isfinite(a.factor[k]))
            fail(kInvalid, "factor %g of formula %d is not a finite number", a.factor[k], k);
        if (!unique)
            continue;
        // Negative columns all mean the row formula, so they share the key -1: columns -1 and -4
        // given for row 3 count as the same position.
        const int key = c < 0 ? -1 : c;
        const std::string where = c < 0 ? format("row %d", r) : format("(row %d, column %d)", r, c);
        if (!listed.emplace(r, key).second)
            fail(kInvalid, "formula %d: %s is listed twice", k, where.c_str());
        if (existing.count({r, key}))
            fail(kInvalid, "formula %d: %s already has a formula", k, where.c_str());
    }
    std::vector<Formula> formulas =
        read_batch(p, a.n, a.start, a.parsed, a.type, a.value, a.ntoken);

    std::vector<FormulaPiece> fresh;
    fresh.reserve(static_cast<size_t>(a.n));
    for (int k = 0; k < a.n; ++k) {
        const int c = a.cols ? a.cols[k] : -1;
        fresh.push_back(FormulaPiece{a.rows[k], c < 0 ? -1 : c, a.factor ? a.factor[k] : 1.0,
                                     std::move(formulas[static_cast<size_t>(k)])});
    }
    std::vector<FormulaPiece> &pieces = m.nlp.pieces;
    if (replace) {
        // Pieces outside the scope keep their relative order and end up ahead of the new ones.
        std::vector<FormulaPiece> kept;
        for (FormulaPiece &q : pieces)
            if (!in_scope(q, scope))
                kept.push_back(std::move(q));
        kept.insert(kept.end(), std::make_move_iterator(fresh.begin()),
                    std::make_move_iterator(fresh.end()));
        pieces.swap(kept);
    }
    else {
        pieces.insert(pieces.end(), std::make_move_iterator(fresh.begin()),
                      std::make_move_iterator(fresh.end()));
    }
}

void replace_position(Problem &p, int row, int col, const double *factor, Formula f)
{
    NonlinearStore &s = p.model.nlp;
    if (factor && !std::isfinite(*factor))
        fail(kInvalid, "factor %g is not a finite number", *factor);
    // `combined` is called here for the factor it reports through `keep`. At a position without
    // pieces the factor is reset to 1.
    double keep = 1.0;
    combined(s, row, col, &keep);
    if (!has_pieces(s, row, col))
        keep = 1.0;
    FormulaPiece q{row, col < 0 ? -1 : col, factor ? *factor : keep, std::move(f)};
    // Room for the new piece is reserved before the old ones are erased, so the push_back below
    // needs no allocation that could fail once they are gone.
    s.pieces.reserve(s.pieces.size() + 1);
    erase_pieces(s, row, col);
    s.pieces.push_back(std::move(q));
}

}  // namespace nl
}  // namespace krvn
