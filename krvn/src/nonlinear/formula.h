// Formulas of the nonlinear store: token codes, validation of caller token arrays, and the
// expression tree used to convert between reverse Polish (RPN), infix tokens and text.
//
// Stored formulas are RPN token lists ending with exactly one End token. Binary operators take
// the left operand first (`a b /` is a / b). A Function or UserFunction token is preceded by an
// argument marker pushed before its arguments, and the arguments are written last-to-first, so
// the entry on top of the stack when the function token is reached is argument 1
// (`max(x, y, z)` is `22, z, y, x, 12:34`).
#pragma once

#include "store/model.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace krvn {
namespace nl {

enum TokenType : int {
    kEnd = 0,
    kConstant = 1,
    kColumn = 10,
    kUserFunction = 11,
    kFunction = 12,
    kLeftBracket = 21,  // infix only
    kMarker = 22,       // RPN argument marker; right bracket in infix
    kDelimiter = 23,    // infix only
    kOperator = 31,
};

enum Operator : int { kUminus = 1, kPower = 2, kMultiply = 3, kDivide = 4, kPlus = 5, kMinus = 6 };

enum FunctionCode : int {
    kLog10 = 14,
    kLn = 15,
    kExp = 16,
    kAbs = 17,
    kSqrt = 18,
    kSin = 27,
    kCos = 28,
    kTan = 29,
    kAsin = 30,
    kAcos = 31,
    kAtan = 32,
    kMin = 33,
    kMax = 34,
    kPwl = 35,
    kSum = 36,
    kProd = 37,
    kSign = 46,
    kErf = 49,
    kErfc = 50,
};

struct FunctionInfo {
    int code;
    const char *name;  // name in formula text
    bool unary;        // exactly one argument; otherwise one or more
};

const FunctionInfo *function_by_code(int code);
// Built-in function of a formula-text name ("log" is the natural log), or nullptr.
const FunctionInfo *function_by_name(const std::string &name);

using Formula = std::vector<Token>;  // RPN, End-terminated

// What validating and printing a formula needs to know about the problem.
struct FormulaContext {
    int ncols = 0;
    std::vector<int> userfunc_nargs;  // argument count of user function k+1; -1 unusable
    // Text only: current column and user-function names.
    std::function<std::string(int)> column_name;
    std::function<std::string(int)> userfunc_name;
    // Text only: lowest column / user function (1-based) of a name, -1 / 0 if none.
    std::function<int(const std::string &)> find_column;
    std::function<int(const std::string &)> find_userfunc;
};

FormulaContext context_of(const Model &m);

// Reads one caller formula of tokens [begin, end): parsed 1 RPN, 0 infix (converted to RPN).
// With `exact`, the formula must end with its only End token at end - 1; otherwise it ends at
// its first End token, which must come before `end`. Every token is validated (types, codes,
// integral column and user-function values in range, argument counts, stack discipline,
// bracket balance); failures name `what` and the token position. Returns the RPN formula.
Formula read_formula(const int *type, const double *value, int64_t begin, int64_t end, bool exact,
                     int parsed, const FormulaContext &ctx, const std::string &what);

// Validates a stored-form RPN formula (all of it); throws like read_formula.
void check_rpn(const Formula &f, const FormulaContext &ctx, const std::string &what);

// Formula text (infix with + - * / ^, functions, column names) to RPN; "" gives End only.
Formula parse_text(const std::string &text, const FormulaContext &ctx);
// RPN to formula text; End only gives "".
std::string to_text(const Formula &f, const FormulaContext &ctx);
// RPN to infix tokens (brackets 21/22, delimiters 23), End-terminated.
Formula to_infix(const Formula &f);

}  // namespace nl
}  // namespace krvn
