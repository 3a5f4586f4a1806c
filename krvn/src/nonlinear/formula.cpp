// Token validation and the conversions between RPN, infix tokens and formula text.
//
// Validation and evaluation work on RPN directly with an explicit stack. Conversions go through
// an expression tree; long left-associative chains (sums of many terms) are handled without
// recursion, and genuinely nested input (brackets, function calls, powers) is limited to
// kMaxDepth levels so that no input can exhaust the thread's stack.
#include "nonlinear/formula.h"

#include "base/error.h"
#include "base/text.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace krvn {
namespace nl {

namespace {

// Codes and names map one to one here, and the lookups below scan the table in order. The flag
// marks functions that take exactly one argument, which check_arity enforces; the others accept
// one or more, with an extra rule for pwl. Text output takes its spelling from the name field, so
// renaming an entry changes what is written as well as what is read.
constexpr FunctionInfo kFunctions[] = {
    {kLog10, "log10", true}, {kLn, "ln", true},     {kExp, "exp", true},   {kAbs, "abs", true},
    {kSqrt, "sqrt", true},   {kSin, "sin", true},   {kCos, "cos", true},   {kTan, "tan", true},
    {kAsin, "asin", true},   {kAcos, "acos", true}, {kAtan, "atan", true}, {kMin, "min", false},
    {kMax, "max", false},    {kPwl, "pwl", false},  {kSum, "sum", false},  {kProd, "prod", false},
    {kSign, "sign", true},   {kErf, "erf", true},   {kErfc, "erfc", true},
};

// One limit with three uses: argument markers open at once in RPN, nested constructs in the
// parser, and recursion levels in the printer. Raising it makes the parser and printer recurse
// deeper on the calling thread's stack.
constexpr int kMaxDepth = 2000;

// Tests that v is a whole number in [lo, hi]. The finiteness test rejects NaN and infinities, and
// an empty range such as [0, -1], which a problem without columns produces, accepts nothing.
bool integral(double v, double lo, double hi)
{
    return std::isfinite(v) && v == std::floor(v) && v >= lo && v <= hi;
}

}  // namespace

// Returns a pointer into the constant table, so callers may keep it and must not free it. An
// unknown code gives nullptr, which token validation uses as its test for a valid function.
const FunctionInfo *function_by_code(int code)
{
    for (const FunctionInfo &f : kFunctions)
        if (f.code == code)
            return &f;
    return nullptr;
}

const FunctionInfo *function_by_name(const std::string &name)
{
    // "log" is an alias for the natural logarithm, not for log10. It has no table entry, so text
    // read as "log(x)" is written back as "ln(x)".
    if (name == "log")
        return function_by_code(kLn);
    for (const FunctionInfo &f : kFunctions)
        if (name == f.name)
            return &f;
    return nullptr;
}

// ---- validation of single tokens -------------------------------------------------------------

namespace {

// Checks one token's type and value; `rpn` selects which bracket tokens are allowed.
void check_token(int t, double v, bool rpn, const FormulaContext &ctx, const std::string &what,
                 int64_t i)
{
    auto bad = [&](const char *fmt, auto... args) {
        std::string msg = format(fmt, args...);
        fail(kInvalid, "%s, token %lld: %s", what.c_str(), (long long)i, msg.c_str());
    };
    switch (t) {
    case kEnd:
    case kLeftBracket:
    case kMarker:
    case kDelimiter:
        // The marker type is accepted in both notations because it has two roles: in RPN it opens
        // an argument list, in infix it is the closing bracket. Only the left bracket and the
        // delimiter have no meaning in RPN.
        if (rpn && (t == kLeftBracket || t == kDelimiter))
            bad("token type %d is only valid in infix formulas", t);
        if (v != 0.0)
            bad("token type %d must have value 0, not %g", t, v);
        return;
    case kConstant:
        if (!std::isfinite(v))
            bad("constant %g is not a finite number", v);
        return;
    case kColumn:
        // Column indices count from 0, so with 3 columns the values 0, 1 and 2 pass while 3, 1.5
        // and NaN fail. Later code casts the value to int and relies on this check.
        if (!integral(v, 0, ctx.ncols - 1.0))
            bad("column %g is not a column index in [0,%d)", v, ctx.ncols);
        return;
    case kUserFunction: {
        const int n = static_cast<int>(ctx.userfunc_nargs.size());
        // User functions count from 1, unlike columns, so index v is stored at v - 1. The range
        // test has to come before the array access that follows it.
        if (!integral(v, 1, n))
            bad("user function %g is not registered", v);
        // A negative argument count marks an entry that exists but cannot be used in this problem.
        // It gets its own message so that it is not confused with an index out of range.
        if (ctx.userfunc_nargs[static_cast<size_t>(v) - 1] < 0)
            bad("user function %g is not available in this problem", v);
        return;
    }
    case kFunction:
        if (!std::isfinite(v) || v != std::floor(v) || !function_by_code(static_cast<int>(v)))
            bad("unknown function code %g", v);
        return;
    case kOperator:
        if (!integral(v, kUminus, kMinus))
            bad("unknown operator code %g", v);
        return;
    default: bad("unknown token type %d", t);
    }
}

// Argument count check of a function or user-function call.
void check_arity(int t, double v, int nargs, const FormulaContext &ctx, const std::string &what,
                 int64_t i, const char *unit = "token")
{
    if (t == kFunction) {
        // The result is used without a null test, so the code must already be known to the table:
        // check_token ensures that for tokens, and the text lexer takes its codes from the table.
        const FunctionInfo *f = function_by_code(static_cast<int>(v));
        if (f->unary && nargs != 1)
            fail(kInvalid, "%s, %s %lld: function %s takes 1 argument, not %d", what.c_str(), unit,
                 (long long)i, f->name, nargs);
        if (nargs < 1)
            fail(kInvalid, "%s, %s %lld: function %s needs at least 1 argument", what.c_str(), unit,
                 (long long)i, f->name);
        // One argument plus k breakpoint pairs makes 1 + 2k, so 3, 5 and 7 arguments pass. Four
        // fail because a breakpoint would lack its y, and one fails because there would be no
        // breakpoint at all.
        if (f->code == kPwl && (nargs < 3 || nargs % 2 == 0))
            fail(kInvalid,
                 "%s, %s %lld: pwl takes its argument followed by (x, y) breakpoint pairs, "
                 "not %d arguments",
                 what.c_str(), unit, (long long)i, nargs);
    }
    else {
        const int want = ctx.userfunc_nargs[static_cast<size_t>(v) - 1];
        if (nargs != want)
            fail(kInvalid, "%s, %s %lld: user function %d takes %d arguments, not %d", what.c_str(),
                 unit, (long long)i, static_cast<int>(v), want, nargs);
    }
}

// Stack discipline of an RPN token sequence (types and values already checked). `at(i)` gives
// token i of n; the last token is End.
template <class At>
void check_stack(int64_t n, At at, const FormulaContext &ctx, const std::string &what)
{
    // Entries: values, and argument markers (counted separately by position).
    int64_t values = 0;                 // values above the innermost marker
    // Each open call saves the count of values that were waiting before it. An operator inside an
    // argument list therefore cannot consume operands that belong to the surrounding expression.
    std::vector<int64_t> outer_values;  // values below each open marker
    for (int64_t i = 0; i < n; ++i) {
        const Token tok = at(i);
        // Tests only the values above the innermost marker. For "a b -" the count runs 1, 2 and,
        // after the operator, 1; for "a -" it is 1 where 2 are needed, and the formula is
        // rejected.
        auto need = [&](int64_t k) {
            if (values < k)
                fail(kInvalid, "%s, token %lld: operator %d is missing an operand", what.c_str(),
                     (long long)i, static_cast<int>(tok.value));
        };
        switch (tok.type) {
        case kConstant:
        case kColumn: ++values; break;
        case kMarker:
            if (outer_values.size() >= static_cast<size_t>(kMaxDepth))
                fail(kInvalid, "%s, token %lld: functions nested more than %d deep", what.c_str(),
                     (long long)i, kMaxDepth);
            outer_values.push_back(values);
            values = 0;
            break;
        case kOperator:
            need(tok.value == kUminus ? 1 : 2);
            // A binary operator replaces two values with one, a net loss of one. Unary minus
            // replaces one with one, so the count stays as it is.
            if (tok.value != kUminus)
                --values;
            break;
        case kFunction:
        case kUserFunction:
            if (outer_values.empty())
                fail(kInvalid,
                     "%s, token %lld: function without an argument marker before "
                     "its arguments",
                     what.c_str(), (long long)i);
            // At this point the count above the marker is exactly the number of arguments. It is
            // capped before the narrowing to int so that a huge formula cannot overflow the
            // conversion.
            check_arity(tok.type, tok.value, static_cast<int>(std::min<int64_t>(values, 1 << 30)),
                        ctx, what, i);
            // The call's arguments vanish and its single result joins the values saved at the
            // marker. For "marker b a max" at the start of a formula the saved count is 0, the
            // inner count reaches 2, and the new count is 0 + 1 = 1.
            values = outer_values.back() + 1;
            outer_values.pop_back();
            break;
        case kEnd:
            if (!outer_values.empty())
                fail(kInvalid, "%s, token %lld: argument marker without its function", what.c_str(),
                     (long long)i);
            if (values != 1 && i > 0)  // End alone is the empty formula (F = 1)
                fail(kInvalid, "%s, token %lld: the formula leaves %lld values instead of 1",
                     what.c_str(), (long long)i, (long long)values);
            break;
        default: break;
        }
    }
}

// ---- expression tree ---------------------------------------------------------------------

struct Node {
    int type;               // kConstant, kColumn, kOperator, kFunction, kUserFunction
    double value;           // number, column, operator or function code, user-function index
    std::vector<int> args;  // argument order (left operand first, argument 1 first)
    size_t pos = 0;         // parsed input: token index or character offset of a call
};

// Nodes refer to each other by index, not by pointer, because the vector may reallocate while it
// grows. The builders add children before their parent, so a child has the smaller index. A root
// of -1 stands for the empty formula.
struct Tree {
    std::vector<Node> nodes;
    int root = -1;
    int add(int type, double value, std::vector<int> args = {})
    {
        nodes.push_back(Node{type, value, std::move(args)});
        return static_cast<int>(nodes.size()) - 1;
    }
};

// Validated RPN -> tree (iterative).
Tree tree_from_rpn(const Formula &f)
{
    Tree tr;
    std::vector<int> stack;  // node indices, -1 = argument marker
    for (const Token &t : f) {
        switch (t.type) {
        case kConstant:
        case kColumn: stack.push_back(tr.add(t.type, t.value)); break;
        case kMarker: stack.push_back(-1); break;
        case kOperator:
            if (t.value == kUminus) {
                int a = stack.back();
                stack.back() = tr.add(kOperator, kUminus, {a});
            }
            else {
                // The right operand was pushed last and so lies on top. For "a b -" this takes r =
                // b and l = a, giving a - b; swapping them would alter differences, quotients and
                // powers.
                int r = stack.back();
                stack.pop_back();
                int l = stack.back();
                stack.back() = tr.add(kOperator, t.value, {l, r});
            }
            break;
        case kFunction:
        case kUserFunction: {
            std::vector<int> args;
            while (stack.back() != -1) {
                args.push_back(stack.back());  // topmost first = argument 1
                stack.pop_back();
            }
            stack.back() = tr.add(t.type, t.value, std::move(args));
            break;
        }
        default: break;
        }
    }
    // At the end the stack holds the one remaining value, or nothing if the formula was End alone.
    // The End token itself adds no node.
    tr.root = stack.empty() ? -1 : stack.back();
    return tr;
}

// Tree -> RPN (iterative post-order; function arguments written last-to-first after a marker).
Formula rpn_from_tree(const Tree &tr)
{
    Formula out;
    if (tr.root >= 0) {
        struct Frame {
            int node;
            size_t next;
        };
        // An explicit stack replaces recursion because a sum of many terms forms a tree as deep as
        // it has terms. Each frame remembers how many of its node's arguments have already been
        // started.
        std::vector<Frame> st{{tr.root, 0}};
        while (!st.empty()) {
            Frame &fr = st.back();
            const Node &n = tr.nodes[fr.node];
            const bool call = n.type == kFunction || n.type == kUserFunction;
            // The marker goes out on the first visit only, before any argument. Calls have at
            // least one argument, so the counter has moved on by the time the frame is seen again.
            if (fr.next == 0 && call)
                out.push_back(Token{kMarker, 0.0});
            if (fr.next < n.args.size()) {
                // Calls write their last argument first, so that argument 1 ends up on top of the
                // RPN stack; operators keep left before right. max(a, b) becomes marker, b, a,
                // max, the order tree_from_rpn reads back.
                size_t k = call ? n.args.size() - 1 - fr.next : fr.next;
                // Advance before the push below: push_back may reallocate the stack and leave fr
                // dangling. The loop then restarts and fetches a fresh reference.
                ++fr.next;
                st.push_back(Frame{n.args[k], 0});
                continue;
            }
            out.push_back(Token{n.type, n.value});
            st.pop_back();
        }
    }
    out.push_back(Token{kEnd, 0.0});
    return out;
}

// ---- parser (infix tokens and text) ------------------------------------------------------

struct Lexeme {
    enum Kind { Number, Column, Func, UserFunc, Op, LPar, RPar, Comma, End } kind;
    double value = 0.0;  // number, column, function code, user-function index, operator code
    size_t pos = 0;      // token index or character offset, for messages
};

// Operator code 0 = a text '-' (unary or binary by position).
class Parser {
public:
    Parser(std::vector<Lexeme> lex, bool text, std::string what)
        : lex_(std::move(lex)), text_(text), what_(std::move(what))
    {
    }

    Tree run()
    {
        tr_.root = expr();
        // expr() stops at the first lexeme it cannot use, so leftovers have to be caught here. "2
        // x" parses as the constant 2 and would otherwise silently lose the x.
        if (peek().kind != Lexeme::End)
            error(peek(), "unexpected token after the formula");
        return std::move(tr_);
    }

private:
    // The position is clamped to the last lexeme, which both lexers make an End. Looking ahead or
    // taking past the end therefore yields End again instead of reading out of range.
    const Lexeme &peek(size_t k = 0) const { return lex_[std::min(i_ + k, lex_.size() - 1)]; }
    const Lexeme &take() { return lex_[std::min(i_++, lex_.size() - 1)]; }
    bool is_op(const Lexeme &l, int a, int b = -1, int c = -1) const
    {
        if (l.kind != Lexeme::Op)
            return false;
        int v = static_cast<int>(l.value);
        return v == a || v == b || v == c;
    }
    [[noreturn]] void error(const Lexeme &l, const char *msg) const
    {
        fail(kInvalid, "%s, %s %zu: %s", what_.c_str(), text_ ? "position" : "token", l.pos, msg);
    }
    // Counts one level for each bracket, call, unary minus or power being parsed. The callers
    // decrement it after the construct; on an error the exception abandons the parser, so no
    // restoring is needed.
    void enter(const Lexeme &l)
    {
        if (++depth_ > kMaxDepth)
            error(l, "formula nested too deeply");
    }

    int expr()
    {
        int t = term();
        // The loop builds sums leftwards without adding depth: a - b + c becomes (a - b) + c. Code
        // 0 is accepted because a text '-' standing after a complete term is a subtraction.
        while (is_op(peek(), kPlus, kMinus, 0)) {
            int op = take().value == kPlus ? kPlus : kMinus;
            int r = term();
            t = tr_.add(kOperator, op, {t, r});
        }
        return t;
    }
    int term()
    {
        int t = unary();
        while (is_op(peek(), kMultiply, kDivide)) {
            int op = static_cast<int>(take().value);
            int r = unary();
            t = tr_.add(kOperator, op, {t, r});
        }
        return t;
    }
    int unary()
    {
        if (is_op(peek(), kUminus, 0)) {
            enter(take());
            // The operand is another unary, so "--a" is accepted, and it reaches down to power.
            // "-a ^ b" is therefore -(a ^ b), while "-a * b" is (-a) * b because products are
            // handled one level up.
            int a = unary();
            --depth_;
            return tr_.add(kOperator, kUminus, {a});
        }
        return power();
    }
    int power()
    {
        int b = primary();
        if (is_op(peek(), kPower)) {
            enter(take());
            // Parsing the exponent through unary allows "a ^ -b" and makes the operator
            // right-associative: a ^ b ^ c becomes a ^ (b ^ c). Each further power recurses, so
            // the depth is counted.
            int e = unary();
            --depth_;
            return tr_.add(kOperator, kPower, {b, e});
        }
        return b;
    }
    int primary()
    {
        const Lexeme &l = take();
        switch (l.kind) {
        case Lexeme::Number: return tr_.add(kConstant, l.value);
        case Lexeme::Column: return tr_.add(kColumn, l.value);
        case Lexeme::Func:
        case Lexeme::UserFunc: {
            enter(l);
            if (peek().kind != Lexeme::LPar)
                error(peek(), "expected '(' after a function");
            take();
            // The first argument is parsed unconditionally, so an empty list such as "sin()" fails
            // in primary at the closing bracket. Further arguments are read only after a comma.
            std::vector<int> args{expr()};
            while (peek().kind == Lexeme::Comma) {
                take();
                args.push_back(expr());
            }
            if (peek().kind != Lexeme::RPar)
                error(peek(), "expected ',' or ')'");
            take();
            --depth_;
            const int type = l.kind == Lexeme::Func ? kFunction : kUserFunction;
            const int k = tr_.add(type, l.value, std::move(args));
            // The position is kept because argument counts are checked only after the whole
            // formula has been parsed, and the message must still point at the call.
            tr_.nodes[k].pos = l.pos;
            return k;
        }
        case Lexeme::LPar: {
            // Formula text writes a negative constant as "(-c)".
            if (text_ && is_op(peek(), 0) && peek(1).kind == Lexeme::Number &&
                peek(2).kind == Lexeme::RPar) {
                take();
                // The sign goes into the value, so "(-2)" is the single constant -2. A plain "-2"
                // becomes a unary minus applied to 2, which is a different tree.
                double v = -take().value;
                take();
                return tr_.add(kConstant, v);
            }
            enter(l);
            int e = expr();
            if (peek().kind != Lexeme::RPar)
                error(peek(), "expected ')'");
            take();
            --depth_;
            return e;
        }
        default: error(l, "expected a number, column, function or '('");
        }
    }

    std::vector<Lexeme> lex_;
    bool text_;
    std::string what_;
    size_t i_ = 0;
    int depth_ = 0;
    Tree tr_;
};

// Argument counts of the calls in a parsed tree.
void check_tree_calls(const Tree &tr, const FormulaContext &ctx, const std::string &what,
                      const char *unit)
{
    for (const Node &n : tr.nodes)
        if (n.type == kFunction || n.type == kUserFunction)
            check_arity(n.type, n.value, static_cast<int>(n.args.size()), ctx, what,
                        static_cast<int64_t>(n.pos), unit);
}

// ---- printer (infix tokens and text) -----------------------------------------------------

int precedence(const Node &n)
{
    if (n.type != kOperator)
        return 5;
    switch (static_cast<int>(n.value)) {
    case kPower: return 4;
    case kUminus: return 3;
    case kMultiply:
    case kDivide: return 2;
    default: return 1;
    }
}

// Accepts exactly the names that lex_text scans as one unquoted word. Names such as "x 1" or "2a"
// fail and have to be written in quotes.
bool is_identifier(const std::string &s)
{
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

std::string quoted(const std::string &s)
{
    std::string q = "\"";
    for (char c : s) {
        // Quotes and backslashes get a backslash in front, which lex_text removes again, so a name
        // containing them survives the round trip.
        if (c == '"' || c == '\\')
            q += '\\';
        q += c;
    }
    return q + "\"";
}

// Shortest decimal text that reads back as exactly v.
std::string number_text(double v)
{
    char buf[40];
    // Tries increasing precision and stops at the first exact match: 0.5 is done with one digit,
    // while 1/3 needs many more. Seventeen significant digits are enough for every finite double,
    // so the loop ends with an exact text.
    for (int prec = 1; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, v);
        if (std::strtod(buf, nullptr) == v)
            break;
    }
    return buf;
}

// Writes a tree as text (`tokens` == nullptr) or as infix tokens.
class Printer {
public:
    Printer(const Tree &tr, const FormulaContext *ctx, Formula *tokens)
        : tr_(tr), ctx_(ctx), tokens_(tokens)
    {
    }

    std::string run()
    {
        if (tr_.root >= 0)
            node(tr_.root, 0);
        if (tokens_)
            tokens_->push_back(Token{kEnd, 0.0});
        return out_;
    }

private:
    void tok(int type, double value) { tokens_->push_back(Token{type, value}); }
    void open() { tokens_ ? tok(kLeftBracket, 0) : void(out_ += '('); }
    // The infix closing bracket is the marker token, matching what lex_infix reads as a right
    // bracket.
    void close() { tokens_ ? tok(kMarker, 0) : void(out_ += ')'); }

    void operand(int k, bool parens, int depth)
    {
        if (parens)
            open();
        node(k, depth);
        if (parens)
            close();
    }

    void binary_op(int op)
    {
        if (tokens_)
            return tok(kOperator, op);
        // Indexed by operator code, so the order of the strings has to follow the numeric values
        // of the codes. Unary minus has no spaces because it stands directly before its operand.
        static const char *const names[] = {"", "-", " ^ ", " * ", " / ", " + ", " - "};
        out_ += names[op];
    }

    void node(int k, int depth)
    {
        // RPN validation limits only open markers, so RPN with deeply right-nested operators can
        // still arrive here and is stopped before the recursion grows too far.
        if (depth > kMaxDepth)
            fail(kInvalid, "formula nested too deeply to be printed");
        const Node &n = tr_.nodes[k];
        switch (n.type) {
        case kConstant:
            if (tokens_)
                return tok(kConstant, n.value);
            // A negative constant is written "(-c)" so that it reads back as one constant.
            if (std::signbit(n.value))
                out_ += "(-" + number_text(-n.value) + ")";
            else
                out_ += number_text(n.value);
            return;
        case kColumn: {
            if (tokens_)
                return tok(kColumn, n.value);
            std::string name = ctx_->column_name(static_cast<int>(n.value));
            // A column that shares its name with a built-in or user function is quoted even if it
            // is a plain identifier, as is one whose name is not an identifier.
            bool bare =
                is_identifier(name) && !function_by_name(name) && ctx_->find_userfunc(name) == 0;
            out_ += bare ? name : quoted(name);
            return;
        }
        case kFunction:
        case kUserFunction: {
            if (tokens_) {
                tok(n.type, n.value);
            }
            else if (n.type == kFunction) {
                out_ += function_by_code(static_cast<int>(n.value))->name;
            }
            else {
                std::string name = ctx_->userfunc_name(static_cast<int>(n.value));
                // A user function named like a built-in needs the quotes: the lexer tries
                // built-ins first for a bare name and skips them for a quoted one.
                out_ += is_identifier(name) && !function_by_name(name) ? name : quoted(name);
            }
            open();
            for (size_t a = 0; a < n.args.size(); ++a) {
                if (a > 0)
                    tokens_ ? tok(kDelimiter, 0) : void(out_ += ", ");
                node(n.args[a], depth + 1);
            }
            close();
            return;
        }
        default: break;
        }
        const int op = static_cast<int>(n.value);
        if (op == kUminus) {
            binary_op(kUminus);
            // "-(2)": a bracketed "-2" would read back as the negative constant "(-2)".
            const Node &a = tr_.nodes[n.args[0]];
            // Operands that bind less tightly need brackets: minus (a + b) is "-(a + b)", but
            // minus a power is "-a ^ b". The extra brackets around constants apply to text only,
            // as infix tokens keep a constant and a minus sign distinct.
            operand(n.args[0], precedence(a) < 3 || (!tokens_ && a.type == kConstant), depth + 1);
            return;
        }
        if (op == kPower) {
            // Right-associative: a left operand of the same level needs brackets.
            operand(n.args[0], precedence(tr_.nodes[n.args[0]]) <= 4, depth + 1);
            binary_op(op);
            // The exponent needs brackets only for sums and products. A nested power or a unary
            // minus reads back correctly without them, because the parser takes the exponent
            // through unary().
            operand(n.args[1], precedence(tr_.nodes[n.args[1]]) < 3, depth + 1);
            return;
        }
        // Left-associative levels: walk down the left spine of same-level operators without
        // recursion (long sums and products), then print the right operands bottom-up.
        const int level = precedence(n);
        // The spine holds the operators from the outermost to the innermost. For a - b - (c + d)
        // it is the second minus, then the first, and the leftmost operand is a.
        std::vector<int> spine{k};
        for (int s = n.args[0]; tr_.nodes[s].type == kOperator && precedence(tr_.nodes[s]) == level;
             s = tr_.nodes[s].args[0])
            spine.push_back(s);
        const int first = tr_.nodes[spine.back()].args[0];
        operand(first, precedence(tr_.nodes[first]) < level, depth + 1);
        for (size_t s = spine.size(); s-- > 0;) {
            const Node &m = tr_.nodes[spine[s]];
            binary_op(static_cast<int>(m.value));
            // A right operand of the same level needs brackets, or it would regroup to the left: a
            // - (b - c) would read back as (a - b) - c. Only this recursion adds depth, so long
            // flat sums print without nesting.
            operand(m.args[1], precedence(tr_.nodes[m.args[1]]) <= level, depth + 1);
        }
    }

    const Tree &tr_;
    const FormulaContext *ctx_;
    Formula *tokens_;
    std::string out_;
};

// ---- text lexer --------------------------------------------------------------------------

std::vector<Lexeme> lex_text(const std::string &s, const FormulaContext &ctx)
{
    std::vector<Lexeme> out;
    size_t i = 0;
    auto err = [&](size_t pos, const char *msg, const std::string &arg = "") {
        fail(kInvalid, "formula text, position %zu: %s%s", pos, msg, arg.c_str());
    };
    auto next_nonspace = [&](size_t j) {
        while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j])))
            ++j;
        return j;
    };
    // Name followed by '(' is a function, anything else a column.
    auto name = [&](const std::string &nm, size_t pos, bool quote, size_t after) {
        // A bare name before '(' is tried as a built-in and then as a user function; a quoted one
        // only as a user function. User-function lookup returns 0 for no match, because indices
        // start at 1, while a missing column is negative.
        if (after < s.size() && s[after] == '(') {
            if (!quote)
                if (const FunctionInfo *f = function_by_name(nm))
                    return out.push_back(Lexeme{Lexeme::Func, double(f->code), pos});
            int u = ctx.find_userfunc(nm);
            if (u <= 0)
                err(pos, "unknown function ", quoted(nm));
            return out.push_back(Lexeme{Lexeme::UserFunc, double(u), pos});
        }
        int c = ctx.find_column(nm);
        if (c < 0)
            err(pos, "unknown column ", quoted(nm));
        out.push_back(Lexeme{Lexeme::Column, double(c), pos});
    };
    while ((i = next_nonspace(i)) < s.size()) {
        const size_t pos = i;
        const char c = s[i];
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            const char *begin = s.c_str() + i;
            char *end = nullptr;
            double v = std::strtod(begin, &end);
            // Catches a lone "." that strtod cannot read, and a literal such as 1e999 that
            // overflows to infinity.
            if (end == begin || !std::isfinite(v))
                err(pos, "bad number");
            // strtod also reads hexadecimal, infinities and NaN; plain decimals only.
            for (const char *q = begin; q < end; ++q)
                if (!(std::isdigit(static_cast<unsigned char>(*q)) || *q == '.' || *q == 'e' ||
                      *q == 'E' || *q == '+' || *q == '-'))
                    err(pos, "bad number");
            i += static_cast<size_t>(end - begin);
            out.push_back(Lexeme{Lexeme::Number, v, pos});
        }
        else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t j = i;
            while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_'))
                ++j;
            // Passes the first non-blank position after the name, so "sin (x)" is still recognised
            // as a call. The scan itself resumes right behind the name.
            name(s.substr(i, j - i), pos, false, next_nonspace(j));
            i = j;
        }
        else if (c == '"') {
            std::string nm;
            size_t j = i + 1;
            for (; j < s.size() && s[j] != '"'; ++j) {
                // A backslash makes the next character literal, so an escaped quote does not end
                // the name. A backslash as the very last character has nothing to escape, and the
                // name is then reported as unterminated.
                if (s[j] == '\\' && j + 1 < s.size())
                    ++j;
                nm += s[j];
            }
            if (j >= s.size())
                err(pos, "unterminated quoted name");
            name(nm, pos, true, next_nonspace(j + 1));
            i = j + 1;
        }
        else {
            Lexeme l{Lexeme::Op, 0.0, pos};
            switch (c) {
            case '+': l.value = kPlus; break;
            case '-': l.value = 0; break;
            case '/': l.value = kDivide; break;
            case '^': l.value = kPower; break;
            case '*':
                if (i + 1 < s.size() && s[i + 1] == '*') {
                    l.value = kPower;
                    // Steps over the second star of "**", which means the same as "^". The common
                    // increment below consumes the other one.
                    ++i;
                }
                else {
                    l.value = kMultiply;
                }
                break;
            case '(': l.kind = Lexeme::LPar; break;
            case ')': l.kind = Lexeme::RPar; break;
            case ',': l.kind = Lexeme::Comma; break;
            default: err(pos, "unexpected character ", std::string("'") + c + "'");
            }
            ++i;
            out.push_back(l);
        }
    }
    // The closing End lexeme is what Parser's clamped lookahead relies on. Blank text yields this
    // lexeme alone, which parse_text recognises as the empty formula.
    out.push_back(Lexeme{Lexeme::End, 0.0, s.size()});
    return out;
}

// Infix tokens (checked one by one) -> lexemes.
std::vector<Lexeme> lex_infix(const std::vector<Token> &toks)
{
    std::vector<Lexeme> out;
    for (size_t i = 0; i < toks.size(); ++i) {
        const Token &t = toks[i];
        Lexeme::Kind k = Lexeme::End;
        switch (t.type) {
        case kConstant: k = Lexeme::Number; break;
        case kColumn: k = Lexeme::Column; break;
        case kFunction: k = Lexeme::Func; break;
        case kUserFunction: k = Lexeme::UserFunc; break;
        case kOperator: k = Lexeme::Op; break;
        case kLeftBracket: k = Lexeme::LPar; break;
        case kMarker: k = Lexeme::RPar; break;
        case kDelimiter: k = Lexeme::Comma; break;
        default: break;
        }
        out.push_back(Lexeme{k, t.value, i});
    }
    return out;
}

}  // namespace

// The callbacks capture the model and its nonlinear store by reference, so the context must not
// outlive the model, and later changes to names are seen through it.
FormulaContext context_of(const Model &m)
{
    FormulaContext ctx;
    ctx.ncols = m.ncols();
    const NonlinearStore &s = m.nlp;
    ctx.column_name = [&m](int c) { return m.colnames.get(c); };
    ctx.userfunc_name = [&s](int k) { return s.userfunc_names[static_cast<size_t>(k) - 1]; };
    ctx.find_column = [&m](const std::string &nm) { return m.colnames.find(nm); };
    ctx.find_userfunc = [&s](const std::string &nm) {
        // Indices are returned from 1 so that 0 can mean not found. If two user functions shared a
        // name, the first would be chosen.
        for (size_t k = 0; k < s.userfunc_names.size(); ++k)
            if (s.userfunc_names[k] == nm)
                return static_cast<int>(k) + 1;
        return 0;
    };
    return ctx;
}

// Reads tokens from begin up to the first End and returns RPN whichever notation came in. The
// range is half-open, and token numbers in messages count from begin, not from the start of the
// arrays.
Formula read_formula(const int *type, const double *value, int64_t begin, int64_t end, bool exact,
                     int parsed, const FormulaContext &ctx, const std::string &what)
{
    if (parsed != 0 && parsed != 1)
        fail(kInvalid, "parsed must be 0 or 1, not %d", parsed);
    const bool rpn = parsed == 1;
    Formula f;
    int64_t i = begin;
    for (;; ++i) {
        // Tested before each read, so neither array is accessed at or beyond end, and an empty
        // range is reported as unterminated.
        if (i >= end)
            fail(kInvalid, "%s is not terminated by an End token within its %lld tokens",
                 what.c_str(), (long long)(end - begin));
        check_token(type[i], value[i], rpn, ctx, what, i - begin);
        f.push_back(Token{type[i], value[i]});
        if (type[i] == kEnd)
            break;
    }
    // With exact set, End must be the last token of the range. Without it, whatever follows the
    // first End is left unread.
    if (exact && i != end - 1)
        fail(kInvalid, "%s, token %lld: End token before the end of the formula", what.c_str(),
             (long long)(i - begin));
    if (f.size() == 1)
        return f;  // End alone: the empty formula
    if (rpn) {
        // Types and values were checked in the loop above, which check_stack depends on when it
        // uses a function code or a user-function index.
        check_stack(
            static_cast<int64_t>(f.size()), [&](int64_t k) { return f[k]; }, ctx, what);
        return f;
    }
    // Infix goes through the parser, and argument counts are checked before the tree becomes RPN.
    // No stack check follows, since a tree always yields one value and balanced markers.
    Tree tr = Parser(lex_infix(f), false, what).run();
    check_tree_calls(tr, ctx, what, "token");
    return rpn_from_tree(tr);
}

// Checks a formula that is already stored as RPN, without converting or copying it. All tokens are
// checked before the stack pass, because that pass looks up functions by their value.
void check_rpn(const Formula &f, const FormulaContext &ctx, const std::string &what)
{
    for (size_t i = 0; i < f.size(); ++i) {
        check_token(f[i].type, f[i].value, true, ctx, what, static_cast<int64_t>(i));
        if (f[i].type == kEnd && i + 1 != f.size())
            fail(kInvalid, "%s, token %zu: End token before the end of the formula", what.c_str(),
                 i);
    }
    if (f.empty() || f.back().type != kEnd)
        fail(kInvalid, "%s is not terminated by an End token", what.c_str());
    check_stack(
        static_cast<int64_t>(f.size()), [&](int64_t k) { return f[k]; }, ctx, what);
}

Formula parse_text(const std::string &text, const FormulaContext &ctx)
{
    std::vector<Lexeme> lex = lex_text(text, ctx);
    if (lex.size() == 1)
        return Formula{Token{kEnd, 0.0}};
    Tree tr = Parser(std::move(lex), true, "formula text").run();
    check_tree_calls(tr, ctx, "formula text", "position");
    return rpn_from_tree(tr);
}

// Expects validated RPN, as tree_from_rpn does not check its stack. The empty formula gives an
// empty string, which parse_text reads back as End alone.
std::string to_text(const Formula &f, const FormulaContext &ctx)
{
    return Printer(tree_from_rpn(f), &ctx, nullptr).run();
}

// Converts validated RPN without needing names, hence the null context. The result always ends
// with End, and the empty formula gives just that token.
Formula to_infix(const Formula &f)
{
    Formula out;
    Printer(tree_from_rpn(f), nullptr, &out).run();
    return out;
}

}  // namespace nl
}  // namespace krvn
