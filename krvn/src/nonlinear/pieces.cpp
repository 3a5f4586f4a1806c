// Formula pieces of the nonlinear store.
#include "nonlinear/pieces.h"

#include "base/error.h"
#include "base/text.h"
#include "nonlinear/userfunc.h"
#include "store/model.h"

#include <algorithm>
#include <set>

namespace krvn {
namespace nl {

namespace {

// All negative columns name the same position, so -1 and kRowFormulaColumn both find a row
// formula.
bool at(const FormulaPiece &q, int row, int col)
{
    return q.row == row && (col < 0 ? q.col < 0 : q.col == col);
}

// Appends f * F as RPN: F, then "f *" unless f is 1; the empty formula gives the constant f.
void append_scaled(Formula &out, const FormulaPiece &q)
{
    if (q.tokens.size() <= 1) {
        out.push_back(Token{kConstant, q.factor});
        return;
    }
    // The closing End token is dropped so that pieces can be joined; combined() adds a single one
    // at the end.
    out.insert(out.end(), q.tokens.begin(), q.tokens.end() - 1);
    if (q.factor != 1.0) {
        out.push_back(Token{kConstant, q.factor});
        out.push_back(Token{kOperator, kMultiply});
    }
}

}  // namespace

// Argument counts of user functions are taken from the problem, not the model, so they are filled
// in separately.
FormulaContext formula_context(const Problem &p)
{
    FormulaContext ctx = context_of(p.model);
    ctx.userfunc_nargs = user_function_nargs(p);
    return ctx;
}

// Changes nothing in the problem: the formulas are only returned, so a bad batch cannot leave some
// of them stored.
std::vector<Formula> read_batch(const Problem &p, int n, const int *start, int parsed,
                                const int *type, const double *value, int64_t ntoken)
{
    std::vector<Formula> out;
    // An empty batch returns before start is read, so start may be NULL then.
    if (n == 0)
        return out;
    // All spans are checked before the first formula is read. Starts 0, 3, 5 with 5 tokens give
    // the spans [0, 3) and [3, 5); equal neighbours are rejected, since a formula has at least one
    // token.
    for (int k = 0; k < n; ++k)
        if (start[k] < 0 || start[k + 1] <= start[k] || start[k + 1] > ntoken)
            fail(kInvalid,
                 "formula starts must increase within [0,%lld]: formula %d spans %d to %d",
                 (long long)ntoken, k, start[k], start[k + 1]);
    // Built once and shared by the whole batch.
    const FormulaContext ctx = formula_context(p);
    out.reserve(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        out.push_back(read_formula(type, value, start[k], start[k + 1], true, parsed, ctx,
                                   format("formula %d", k)));
    return out;
}

Formula read_single(const Problem &p, int parsed, const int *type, const double *value,
                    int64_t ntoken)
{
    if (!type || !value)
        fail(kInvalid, "token arrays are NULL");
    return read_formula(type, value, 0, ntoken, false, parsed, formula_context(p), "formula");
}

void check_position(const Model &m, int row, int col)
{
    check_index("row", row, m.nrows());
    if (col >= 0)
        check_index("column", col, m.ncols());
}

bool has_pieces(const NonlinearStore &s, int row, int col)
{
    for (const FormulaPiece &q : s.pieces)
        if (at(q, row, col))
            return true;
    return false;
}

// The remaining pieces keep their order, which is the order in which combined() adds them up.
void erase_pieces(NonlinearStore &s, int row, int col)
{
    s.pieces.erase(std::remove_if(s.pieces.begin(), s.pieces.end(),
                                  [&](const FormulaPiece &q) { return at(q, row, col); }),
                   s.pieces.end());
}

void erase_pieces(NonlinearStore &s, int n, const int *rows, const int *cols)
{
    // Duplicate positions collapse in the set, and each piece costs one lookup instead of a scan
    // over all n positions.
    std::set<std::pair<int, int>> gone;
    for (int k = 0; k < n; ++k)
        gone.emplace(rows[k], cols && cols[k] >= 0 ? cols[k] : -1);
    s.pieces.erase(std::remove_if(s.pieces.begin(), s.pieces.end(),
                                  [&](const FormulaPiece &q) {
                                      // Must map negative columns to -1 exactly as the set was
                                      // filled, or row formulas stored under another negative
                                      // column would survive.
                                      return gone.count({q.row, q.col < 0 ? -1 : q.col}) > 0;
                                  }),
                   s.pieces.end());
}

// The pieces are gathered in store order and then either handed out unchanged or joined into one
// sum.
Formula combined(const NonlinearStore &s, int row, int col, double *factor)
{
    std::vector<const FormulaPiece *> found;
    for (const FormulaPiece &q : s.pieces)
        if (at(q, row, col))
            found.push_back(&q);
    if (factor)
        *factor = found.empty() ? 0.0 : 1.0;
    if (found.empty())
        return Formula{};
    // A lone piece can be copied unchanged if its factor is reported separately or is 1. A factor
    // of 3 without a factor output takes the path below and is written into the formula.
    if (found.size() == 1 && (factor || found[0]->factor == 1.0)) {
        if (factor)
            *factor = found[0]->factor;
        // Without a factor output an empty formula would read as "nothing": give F = 1.
        if (!factor && found[0]->tokens.size() <= 1)
            return Formula{Token{kConstant, 1.0}, Token{kEnd, 0.0}};
        return found[0]->tokens;
    }
    Formula out;
    // A plus follows each piece after the first, so the sum groups from the left. Pieces 2 * F1
    // and F2 give F1 2 * F2 +, and a third piece appends F3 +.
    for (size_t k = 0; k < found.size(); ++k) {
        append_scaled(out, *found[k]);
        if (k > 0)
            out.push_back(Token{kOperator, kPlus});
    }
    out.push_back(Token{kEnd, 0.0});
    return out;
}

// The set removes duplicates and sorts. As kRowFormulaColumn is negative, a row formula is listed
// before the coefficients of its row.
std::vector<std::pair<int, int>> positions(const NonlinearStore &s, bool with_rows)
{
    std::set<std::pair<int, int>> seen;
    for (const FormulaPiece &q : s.pieces)
        if (q.col >= 0)
            seen.emplace(q.row, q.col);
        else if (with_rows)
            seen.emplace(q.row, kRowFormulaColumn);
    return std::vector<std::pair<int, int>>(seen.begin(), seen.end());
}

std::vector<int> formula_rows(const NonlinearStore &s)
{
    std::set<int> rows;
    for (const FormulaPiece &q : s.pieces)
        if (q.col < 0)
            rows.insert(q.row);
    return std::vector<int>(rows.begin(), rows.end());
}

// All arguments are checked before the first write, so a rejected call leaves the output arrays
// alone. Capacity 0 with NULL arrays is a valid way to ask for the count.
void write_tokens(const Formula &rpn, int parsed, int capacity, int *count, int *type,
                  int64_t ntype, double *value, int64_t nvalue)
{
    if (parsed != 0 && parsed != 1)
        fail(kInvalid, "parsed must be 0 or 1, not %d", parsed);
    if (capacity < 0)
        fail(kInvalid, "negative capacity (%d)", capacity);
    if (ntype < 0 || nvalue < 0)
        fail(kInvalid, "negative array size");
    if ((!type && ntype > 0) || (!value && nvalue > 0))
        fail(kInvalid, "token array is NULL but its size is not 0");
    if (!count)
        fail(kInvalid, "count is NULL");
    // An empty list has no End token and is not passed to the infix conversion. The count is taken
    // from the converted form, so it belongs to the notation asked for.
    const Formula f = rpn.empty() || parsed ? rpn : to_infix(rpn);
    const int64_t n = static_cast<int64_t>(f.size());
    // Each array has its own limit. With 7 tokens, capacity 5, ntype 4 and nvalue 10, 4 types and
    // 5 values are written and the count is 7.
    if (type)
        for (int64_t i = 0; i < std::min<int64_t>({n, capacity, ntype}); ++i)
            type[i] = f[i].type;
    if (value)
        for (int64_t i = 0; i < std::min<int64_t>({n, capacity, nvalue}); ++i)
            value[i] = f[i].value;
    *count = static_cast<int>(n);
}

// The reported length leaves out the NUL, so a caller needs a buffer of length + 1.
bool write_text(const std::string &text, char *buf, int capacity, int *length)
{
    if (capacity < 0)
        fail(kInvalid, "negative capacity (%d)", capacity);
    if (!buf && capacity > 0)
        fail(kInvalid, "buf is NULL but capacity is %d", capacity);
    if (length)
        *length = static_cast<int>(text.size());
    if (buf && capacity > 0)
        copy_text(text, buf, static_cast<size_t>(capacity));
    // The NUL counts towards the space needed: "abc" with capacity 3 needs 4 bytes and is
    // truncated. Without a buffer, non-empty text counts as truncated.
    return buf ? text.size() + 1 > static_cast<size_t>(capacity) : !text.empty();
}

}  // namespace nl
}  // namespace krvn
