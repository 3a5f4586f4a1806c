// Conversion of modelling operands into the library's row input (a constant, linear entries
// sorted by column, quadratic triplets sorted by column pair, reverse Polish token formulas for
// the nonlinear part) and of a token formula back into modelling objects.
#pragma once

#include <Python.h>

#include <cstdint>
#include <vector>

namespace korvex {

struct ProblemObject;

// Token types of a formula.
enum FormulaTokenType : int32_t {
    kTokEnd = 0,
    kTokConstant = 1,
    kTokColumn = 10,
    kTokUserFunction = 11,
    kTokFunction = 12,
    kTokArgumentMarker = 22,
    kTokReserved = 24,
    kTokOperator = 31,
};

// Operator codes of kTokOperator.
enum FormulaOperator : int32_t {
    kOpUnaryMinus = 1,
    kOpPower = 2,
    kOpMultiply = 3,
    kOpDivide = 4,
    kOpPlus = 5,
    kOpMinus = 6,
};

/// Column written for a row formula when the problem names no nonlinear column.
constexpr int32_t kRowFormulaColumn = -1000;
/// Depth at which the conversion of a nonlinear tree starts.
constexpr int kMaxFormulaDepth = 64;

/// One or more reverse Polish formulas, each closed by one End token.
struct FormulaTokens {
    std::vector<int32_t> type;
    std::vector<double> value;

    void push(int32_t t, double v)
    {
        type.push_back(t);
        value.push_back(v);
    }
    size_t size() const { return type.size(); }
};

class SharedRowColumns;

/// Everything one row or objective gives the library.
struct RowData {
    double constant = 0.0;
    std::vector<int32_t> cols;  // linear part, sorted by column
    std::vector<double> coefs;
    std::vector<int32_t> qcol1;  // quadratic triplets, sorted by (qcol1, qcol2)
    std::vector<int32_t> qcol2;
    std::vector<double> qcoef;
    std::vector<int32_t> formula_cols;  // per formula: column and factor
    std::vector<double> formula_factors;
    std::vector<int32_t> formula_start{0};  // one more entry than formulas, from 0
    FormulaTokens tokens;
    // Set by a caller that converts many rows while no Python code runs: the columns of a
    // sparse product's variables are then read once per block, not once per entry. Not owned;
    // kept by clear().
    SharedRowColumns *block_columns = nullptr;

    size_t nformulas() const { return formula_cols.size(); }
    void clear();
};

/// Converts any modelling operand (number, var, linterm, quadterm, expression, nonlinear) into
/// row data appended to `out` (cleared first). `objective` selects the objective's quadratic
/// convention (diagonal doubled, off-diagonal as written) instead of the row's (diagonal as
/// written, off-diagonal halved). 0, or -1 with an exception set.
int conv_expr2rowdata(ProblemObject *prob, PyObject *operand, RowData &out, bool objective);

/// Reads one reverse Polish formula back into a modelling object. New reference or null.
PyObject *conv_formula2expr(ProblemObject *prob, const int32_t *type, const double *value,
                            size_t count);

}  // namespace korvex
