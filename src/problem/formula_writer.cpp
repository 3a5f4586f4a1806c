// Reverse Polish token formulas of nonlinear trees. n-ary sums and products become balanced
// chains of binary operators; functions get an argument marker before their arguments; the
// arguments of max, min, pwl, and, or are written last to first.
#include "model/expression.h"
#include "model/nonlinear.h"
#include "model/operands.h"
#include "module/convert.h"
#include "module/errors.h"
#include "problem/formula_internal.h"
#include "problem/problem_object.h"
#include "problem/user_functions.h"
#include "sort/sort.h"

#include <vector>

namespace korvex {

namespace {

// Turns a nonlinear tree into postfix tokens by walking it recursively and writing arguments
// before the operator or function that uses them. kOpTokens gives the token, the arity class and
// the argument order for an operation, and node_arguments checks the node's container against that
// class before the walk goes on. Operands that are not nonlinear nodes are written directly, with
// expressions expanded into sums sorted by column. Chain places the binary operators of sums and
// products, and needs the exact number of parts in advance. append_formula starts the walk, closes
// the token run and records the column and factor that a product at the root may have given up.
enum class Arity { Nary, Unary, Binary };

// For user functions the value 0 in the table is a placeholder: the index obtained at registration
// is written instead.
struct OpToken {
    int32_t type;
    int32_t value;
    Arity arity;
    bool reversed;  // arguments written last to first
};

// Indexed by NonlinearOp.
const OpToken kOpTokens[kNonlinearOpCount] = {
    {kTokOperator, kOpPlus, Arity::Nary, false},         // Sum
    {kTokOperator, kOpMinus, Arity::Binary, false},      // Minus
    {kTokOperator, kOpUnaryMinus, Arity::Unary, false},  // Negate
    {kTokOperator, kOpMultiply, Arity::Nary, false},     // Product
    {kTokOperator, kOpDivide, Arity::Binary, false},     // Divide
    {kTokOperator, kOpPower, Arity::Binary, false},      // Power
    {kTokFunction, 16, Arity::Unary, false},             // Exp
    {kTokFunction, 15, Arity::Unary, false},             // Log
    {kTokFunction, 14, Arity::Unary, false},             // Log10
    {kTokFunction, 27, Arity::Unary, false},             // Sin
    {kTokFunction, 28, Arity::Unary, false},             // Cos
    {kTokFunction, 29, Arity::Unary, false},             // Tan
    {kTokFunction, 30, Arity::Unary, false},             // Asin
    {kTokFunction, 31, Arity::Unary, false},             // Acos
    {kTokFunction, 32, Arity::Unary, false},             // Atan
    {kTokFunction, 34, Arity::Nary, true},               // Max
    {kTokFunction, 33, Arity::Nary, true},               // Min
    {kTokFunction, 17, Arity::Unary, false},             // Abs
    {kTokFunction, 46, Arity::Unary, false},             // Sign
    {kTokFunction, 49, Arity::Unary, false},             // Erf
    {kTokFunction, 50, Arity::Unary, false},             // Erfc
    {kTokFunction, 18, Arity::Unary, false},             // Sqrt
    {kTokFunction, 35, Arity::Nary, true},               // Pwl
    {kTokFunction, 36, Arity::Nary, false},              // sum function
    {kTokFunction, 37, Arity::Nary, false},              // product function
    {kTokFunction, 33, Arity::Nary, true},               // And (as min)
    {kTokFunction, 34, Arity::Nary, true},               // Or (as max)
    {kTokUserFunction, 0, Arity::Nary, true},            // user functions
    {kTokUserFunction, 0, Arity::Nary, true},
    {kTokUserFunction, 0, Arity::Nary, true},
};

/// Operators written after argument p (0-based) of n for a balanced chain: one per trailing
/// zero bit of p + 1 while p + 1 < n.
int chain_operators_after(size_t p, size_t n)
{
    // After q parts the stack holds one subtotal per set bit of q, so its depth grows with the
    // logarithm of n. For n = 5 the operators after the five parts number 0, 1, 0, 2, 0, which
    // gives a b + c d + + e, and finish() adds the last one.
    size_t q = p + 1;
    if (q >= n)
        return 0;
    int count = 0;
    while ((q & 1) == 0) {
        ++count;
        q >>= 1;
    }
    return count;
}

/// Writes the chain step for the parts of a sum or product.
class Chain {
public:
    // n must equal the number of after_part() calls that follow. A larger n would make finish()
    // write operators that have no operands.
    Chain(FormulaTokens &tokens, int32_t op, size_t n) : tokens_(tokens), op_(op), n_(n) {}
    void after_part()
    {
        for (int k = chain_operators_after(written_, n_); k > 0; --k)
            emit();
        ++written_;
    }
    void finish()
    {
        // n parts need n - 1 binary operators, and this loop writes those still owed. For n = 4
        // after_part() has written one, so two follow here; a single part gets none. The n_ > 0
        // test keeps the unsigned n_ - 1 from wrapping around.
        while (n_ > 0 && operators_ < n_ - 1)
            emit();
    }

private:
    void emit()
    {
        tokens_.push(kTokOperator, op_);
        ++operators_;
    }
    FormulaTokens &tokens_;
    int32_t op_;
    size_t n_;
    size_t written_ = 0;
    size_t operators_ = 0;
};

int write_column(ProblemObject *prob, PyObject *var, FormulaTokens &tokens, const char *context)
{
    int32_t col;
    if (conv_var2colidx(prob, var, &col, context) != 0)
        return -1;
    tokens.push(kTokColumn, col);
    return 0;
}

/// Coefficient tokens of c * x (* y).
int write_coefficient_term(ProblemObject *prob, double c, PyObject *x, PyObject *y,
                           FormulaTokens &tokens, const char *context)
{
    // Coefficients 1 and -1 save a constant and a multiplication. For 2.5 * x * y the tokens are
    // 2.5, x, y, multiply, multiply; for -x they are x, unary minus.
    bool unit = c == 1.0 || c == -1.0;
    if (!unit)
        tokens.push(kTokConstant, c);
    if (write_column(prob, x, tokens, context) != 0)
        return -1;
    if (y) {
        if (write_column(prob, y, tokens, context) != 0)
            return -1;
        // Joins the two columns first, so that the coefficient step below applies to the whole
        // product x * y.
        tokens.push(kTokOperator, kOpMultiply);
    }
    if (c == -1.0)
        tokens.push(kTokOperator, kOpUnaryMinus);
    else if (!unit)
        tokens.push(kTokOperator, kOpMultiply);
    return 0;
}

int write_expression(ProblemObject *prob, ExpressionObject *e, FormulaTokens &tokens)
{
    constexpr const char *context = "nonlinear expression";
    // Linear terms by column, quadratic terms by column pair.
    std::vector<int32_t> lin_cols;
    // The sort carries doubles along with the columns, so the original position travels as a
    // double. lin_vars and lin_coefs stay in insertion order and are reached through the sorted
    // positions.
    std::vector<double> lin_pos;  // position into lin_vars, carried as payload
    std::vector<PyObject *> lin_vars;
    std::vector<double> lin_coefs;
    if (e->linear()) {
        for (const auto &entry : *e->linear()) {
            int32_t col;
            PyObject *v = reinterpret_cast<PyObject *>(entry.first);
            if (conv_var2colidx(prob, v, &col, context) != 0)
                return -1;
            lin_pos.push_back(static_cast<double>(lin_vars.size()));
            lin_cols.push_back(col);
            lin_vars.push_back(v);
            lin_coefs.push_back(entry.second);
        }
    }
    std::vector<int32_t> q1, q2;
    std::vector<double> q_pos;
    std::vector<PyObject *> q_vars1, q_vars2;
    std::vector<double> q_coefs;
    if (e->quadratic) {
        for (const auto &outer : *e->quadratic) {
            // An outer entry may have no inner map, and it then contributes no terms.
            if (!outer.second)
                continue;
            for (const auto &inner : *outer.second) {
                int32_t c1, c2;
                PyObject *u = reinterpret_cast<PyObject *>(outer.first);
                PyObject *w = reinterpret_cast<PyObject *>(inner.first);
                if (conv_var2colidx(prob, u, &c1, context) != 0 ||
                    conv_var2colidx(prob, w, &c2, context) != 0)
                    return -1;
                q_pos.push_back(static_cast<double>(q_vars1.size()));
                q1.push_back(c1);
                q2.push_back(c2);
                q_vars1.push_back(u);
                q_vars2.push_back(w);
                q_coefs.push_back(inner.second);
            }
        }
    }
    // Sorting makes the token order depend on column indices and not on the iteration order of the
    // term maps.
    if (lin_cols.size() > 1)
        sort_cols_with_doubles(lin_cols.data(), lin_pos.data(), lin_cols.size());
    if (q1.size() > 1)
        sort_col_pairs_with_doubles(q1.data(), q2.data(), q_pos.data(), q1.size());

    // The count must match the parts written below, so a zero constant is left out in both places,
    // while terms with a zero coefficient are kept and counted. For 3 + 2x - y there are 3 parts:
    // 3, 2, x, multiply, plus, y, unary minus, and a final plus from finish().
    size_t parts = (e->constant != 0.0 ? 1 : 0) + lin_cols.size() + q1.size();
    // An empty expression must still leave one value for the operator or function that takes it as
    // an argument.
    if (parts == 0) {
        tokens.push(kTokConstant, 0.0);
        return 0;
    }
    Chain chain(tokens, kOpPlus, parts);
    if (e->constant != 0.0) {
        tokens.push(kTokConstant, e->constant);
        chain.after_part();
    }
    for (double pos : lin_pos) {
        size_t i = static_cast<size_t>(pos);
        if (write_coefficient_term(prob, lin_coefs[i], lin_vars[i], nullptr, tokens, context))
            return -1;
        chain.after_part();
    }
    for (double pos : q_pos) {
        size_t i = static_cast<size_t>(pos);
        if (write_coefficient_term(prob, q_coefs[i], q_vars1[i], q_vars2[i], tokens, context))
            return -1;
        chain.after_part();
    }
    chain.finish();
    return 0;
}

int conv_operand2tokens(ProblemObject *prob, PyObject *operand, FormulaTokens &tokens)
{
    switch (operand_kind(operand)) {
    case kNumberOperand: {
        double v = number_value(operand);
        // -1.0 is both a valid number and the error result, so the pending exception tells them
        // apart.
        if (v == -1.0 && PyErr_Occurred())
            return -1;
        tokens.push(kTokConstant, v);
        return 0;
    }
    case kVarOperand: return write_column(prob, operand, tokens, "nonlinear part of constraint");
    case kLintermOperand:
        return write_coefficient_term(prob, as_linterm(operand)->coef, as_linterm(operand)->var,
                                      nullptr, tokens, "nonlinear expression");
    case kQuadtermOperand: {
        QuadtermObject *q = as_quadterm(operand);
        return write_coefficient_term(prob, q->coef, q->var1, q->var2, tokens,
                                      "nonlinear expression");
    }
    case kExpressionOperand: return write_expression(prob, as_expression(operand), tokens);
    default: PyErr_SetString(ModelError, "Incorrect argument of nonlinear function"); return -1;
    }
}

/// Borrowed arguments of a node, validated against its arity class.
int node_arguments(PyObject *node, std::vector<PyObject *> &args)
{
    // The collected pointers are borrowed from n->args, so the node must stay alive and its
    // container unchanged while they are in use.
    NonlinearObject *n = as_nonlinear(node);
    const int32_t op = n->op;
    // The range check has to come before op is used as an index into kOpTokens.
    if (op < 0 || op >= kNonlinearOpCount || !n->args) {
        PyErr_SetString(ModelError, "Unrecognized member of a nonlinear expression");
        return -1;
    }
    const OpToken &info = kOpTokens[op];
    PyObject *a = n->args;
    bool is_list = PyList_Check(a), is_tuple = PyTuple_Check(a);
    if (op == static_cast<int32_t>(NonlinearOp::Sum) && !is_list) {
        PyErr_SetString(ModelError, "Erroneous type for argument of sum");
        return -1;
    }
    if (op == static_cast<int32_t>(NonlinearOp::Minus) && !is_tuple) {
        PyErr_SetString(ModelError, "Erroneous type for argument of difference expression");
        return -1;
    }
    if (info.arity == Arity::Nary && !is_list && !is_tuple) {
        PyErr_SetString(ModelError, "N-ary operator should have list or tuple of arguments");
        return -1;
    }
    if (info.arity == Arity::Binary && (!is_tuple || PyTuple_GET_SIZE(a) != 2)) {
        PyErr_SetString(ModelError, "Binary operator should have tuple for arguments");
        return -1;
    }
    // A unary node stores its argument directly, not in a container, so it is taken as it is.
    if (info.arity == Arity::Unary || (!is_list && !is_tuple)) {
        args.push_back(a);
        return 0;
    }
    Py_ssize_t count = PySequence_Fast_GET_SIZE(a);
    PyObject **items = PySequence_Fast_ITEMS(a);
    args.assign(items, items + count);
    return 0;
}

// Results that only the root of the tree can set. Column -1 means that no variable was lifted out,
// and factor 1 that no number was folded in.
struct TopLevel {
    int32_t column = -1;
    double factor = 1.0;
};

int conv_nonlinear2tokens(ProblemObject *prob, PyObject *node, TopLevel *top, FormulaTokens &tokens,
                          int depth)
{
    // Leaves count as a level as well, because this test comes before the operand check. Starting
    // from 64, a tree of 64 levels passes and the 65th level raises the error, which also bounds
    // the recursion.
    if (depth <= 0) {
        PyErr_SetString(ModelError,
                        "The expression tree depth reached the maximum limit, "
                        "please reformulate or simplify the expression");
        return -1;
    }
    if (!is_nonlinear(node)) {
        if (operand_kind(node) == kInvalidOperand) {
            PyErr_SetString(ModelError, "Unrecognized member of a nonlinear expression");
            return -1;
        }
        return conv_operand2tokens(prob, node, tokens);
    }
    std::vector<PyObject *> args;
    if (node_arguments(node, args) != 0)
        return -1;
    const int32_t op = as_nonlinear(node)->op;
    const OpToken &info = kOpTokens[op];
    const bool is_sum = op == static_cast<int32_t>(NonlinearOp::Sum);
    const bool is_product = op == static_cast<int32_t>(NonlinearOp::Product);

    // A user function's first argument is its callable: registered with the nonlinear solver,
    // it gives the function index and writes no token.
    std::vector<bool> skip(args.size(), false);
    int32_t token_value = info.value;
    if (is_user_op(op)) {
        if (args.empty() || !PyCallable_Check(args[0])) {
            PyErr_SetString(ModelError,
                            "First argument of a user() operator must be the function itself");
            return -1;
        }
        // This sets token_value to the function's index, so it must run before the closing token
        // is written.
        if (register_user_function(prob, as_nonlinear(node)->args, &token_value, op) != 0)
            return -1;
        skip[0] = true;
    }

    // At the top of a product the first variable factor becomes the formula's column, and with
    // a column the numeric factors are folded into the formula's factor.
    if (top && is_product) {
        // Just the first variable is lifted. In x * x * 3 the column is x, the factor 3, and the
        // second x remains as the formula's token.
        for (size_t i = 0; i < args.size(); ++i) {
            if (is_var(args[i])) {
                if (conv_var2colidx(prob, args[i], &top->column, "nonlinear term") != 0)
                    return -1;
                skip[i] = true;
                break;
            }
        }
        // With neither a lifted column nor a value other than -1 in cached_control_12013, the
        // numbers stay in the formula: 3 * sin(y) is then written with the constant 3 and a
        // multiplication, and the factor stays 1.
        if (top->column != -1 || prob->cached_control_12013 != -1) {
            for (size_t i = 0; i < args.size(); ++i) {
                if (!skip[i] && is_number_operand(args[i])) {
                    double v = number_value(args[i]);
                    if (v == -1.0 && PyErr_Occurred())
                        return -1;
                    top->factor *= v;
                    skip[i] = true;
                }
            }
        }
    }
    // Skipped arguments write no tokens, so the chain must be sized by what remains. In x * 3 *
    // sin(y) at the root, n is 1 and no multiplication is written.
    size_t n = 0;
    for (bool s : skip)
        n += s ? 0 : 1;

    // The marker shows where a function's arguments begin, since the function token does not carry
    // their number. Operators take a fixed number of operands and need none.
    if (info.type != kTokOperator)
        tokens.push(kTokArgumentMarker, 0.0);

    if (n == 0 && (is_sum || is_product)) {
        // Nothing left to write (e.g. every factor of a product was folded into the formula's
        // factor): the empty sum is 0, the empty product 1.
        tokens.push(kTokConstant, is_product ? 1.0 : 0.0);
    }
    else {
        Chain chain(tokens, info.value, n);
        for (size_t k = 0; k < args.size(); ++k) {
            // For max(a, b, c) the reversed order gives marker, c, b, a, function 34.
            size_t i = info.reversed ? args.size() - 1 - k : k;
            if (skip[i])
                continue;
            // Children get a null top, because a variable or number inside a nested product
            // belongs to that subtree alone and cannot be moved to the whole formula.
            if (conv_nonlinear2tokens(prob, args[i], nullptr, tokens, depth - 1) != 0)
                return -1;
            if (is_sum || is_product)
                chain.after_part();
        }
        if (is_sum || is_product)
            chain.finish();
    }
    // Sums and products have already received their operators from the chain. Other nodes close
    // with one token after their arguments.
    if (!is_sum && !is_product)
        tokens.push(info.type, token_value);
    return 0;
}

}  // namespace

int append_formula(ProblemObject *prob, PyObject *node, RowData &out)
{
    TopLevel top;
    if (conv_nonlinear2tokens(prob, node, &top, out.tokens, kMaxFormulaDepth) != 0)
        return -1;
    // The fallback applies when the root is not a product or has no variable factor: the column in
    // cached_control_12013 if it is not -1, otherwise kRowFormulaColumn.
    if (top.column == -1)
        top.column =
            prob->cached_control_12013 != -1 ? prob->cached_control_12013 : kRowFormulaColumn;
    // The End token must be pushed before the size is recorded, so that formula k covers the
    // tokens from formula_start[k] up to formula_start[k + 1], End included. A first formula of
    // four tokens plus End gives starts 0 and 5. After a failed walk none of these lists grow,
    // though out.tokens may already hold part of the formula.
    out.tokens.push(kTokEnd, 0.0);
    out.formula_cols.push_back(top.column);
    out.formula_factors.push_back(top.factor);
    out.formula_start.push_back(static_cast<int32_t>(out.tokens.size()));
    return 0;
}

}  // namespace korvex
