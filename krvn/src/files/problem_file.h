// Problem files: free MPS with extension sections, and LP text.
//
// Both writers name every row and column in the file body by a name that is unique within its
// name space (see BodyNames); names that cannot be used there (duplicates, and in MPS "-" and
// names starting with an apostrophe) are replaced in the body by "%%<index>" and listed in a
// NAMES section (MPS only; LP text refuses problems with duplicate names). Numbers are written
// with 17 significant digits, or as exact hexadecimal floats on request, so that the reader
// restores every double bit for bit.
#pragma once

#include "base/error.h"
#include "core/problem.h"
#include "store/model.h"

#include <atomic>
#include <string>
#include <vector>

namespace krvn {
namespace files {

struct WriteOptions {
    bool hex = false;  // numbers as hexadecimal floats ("%a")
};

// The whole problem as file text. Throws Error (code 5) for content the format cannot hold.
std::string write_mps(const Problem &p, const WriteOptions &o);
std::string write_lp(const Problem &p, const WriteOptions &o);

// What a reader produces: the new model and the problem name, swapped in by the caller, and
// warnings ("<file>:<line>: <text>") the caller reports once the file was read.
struct ReadResult {
    Model model;
    std::string name;
    std::vector<std::string> warnings;
};

// Message code of the warnings of file readers.
constexpr int kFileWarning = 601;

// Parse file text; `file` names the file in error texts ("<file>:<line>: <reason>", code 3).
// `p` supplies what survives a read: the objective sense default and the user functions.
void read_mps(const Problem &p, const std::string &file, const std::string &text, ReadResult &out);
void read_lp(const Problem &p, const std::string &file, const std::string &text, ReadResult &out);

// ---- shared text helpers (text_format.cpp) ----------------------------------------------------

// "%.17g" or "%a"; -0.0 is written as 0.
std::string number(double v, const WriteOptions &o);
// Whitespace and '%' percent-encoded (%20, %25, ...); everything else verbatim.
std::string encode_name(const std::string &name);
// Inverse of encode_name; false for a malformed escape.
bool decode_name(const std::string &token, std::string &name);
// decode_name, and the result is a usable name: 1 to max_bytes bytes of valid UTF-8 without NUL
// (max_bytes 1023 for entity names, 1024 with empty allowed for the problem name).
bool read_name(const std::string &token, std::string &name, size_t max_bytes = 1023,
               bool allow_empty = false);
// A whole token as a number (decimal or hexadecimal float, "inf" allowed, "nan" refused); a
// Fortran exponent letter D is read as E ("1.5D3", "2d-4").
bool parse_number(const std::string &token, double &v);

// Lines of a file split into whitespace-separated fields, one at a time.
struct Line {
    int number = 0;
    bool indented = false;  // starts with whitespace: a data line
    std::vector<std::string> fields;
    std::string text;  // the line without its end of line
};
// With a stop request (a problem's), a request made while the lines are read ends the reading
// with an error (checked every kStopCheckLines lines).
class LineSplitter {
public:
    explicit LineSplitter(const std::string &text, const std::atomic<int> *stop = nullptr)
        : text_(text), stop_(stop)
    {
    }
    bool next(Line &line);                                  // false after the last line
    int last() const { return number_ > 0 ? number_ : 1; }  // number of the last line read

    static constexpr int kStopCheckLines = 4096;

private:
    const std::string &text_;
    const std::atomic<int> *stop_;
    size_t pos_ = 0;
    int number_ = 0;
};

// Throws Error{kFile, "<file>:<line>: <reason>"}.
[[noreturn]] void fail_at(const std::string &file, int line, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

// What the MPS and LP readers share: the file and current line for error texts, and token
// conversions that fail at that line.
class FileReader {
protected:
    explicit FileReader(const std::string &file) : file_(file) {}

    // fail_at the current line.
    [[noreturn]] void error(const char *fmt, ...) const __attribute__((format(printf, 2, 3)));
    // Runs a store operation or check, turning its failure into an error at the current line.
    template <class F>
    void at_line(F &&f) const
    {
        try {
            f();
        }
        catch (const Error &e) {
            error("%s", e.text.c_str());
        }
    }
    double value(const std::string &token) const;  // parse_number or error
    // value, finite or error "<what> '<token>' is not finite"
    double finite(const std::string &token, const char *what) const;
    std::string decoded(const std::string &token) const;  // read_name or error

    std::string file_;
    int line_ = 0;
};

// Unique names of rows, columns and objective 0 for the file body.
struct BodyNames {
    std::vector<std::string> rows, cols;  // encoded
    std::string objective;                // encoded; unique among the row names too
    // Entities whose body name is not their (encoded) current name: (space, index).
    std::vector<std::pair<int, int>> renamed;
};
// `lp`: for LP text, which holds every name once it is unique (see holds).
BodyNames body_names(const Model &m, bool lp = false);
// Whether the body of an MPS file (lp false) or of LP text can hold the encoded name `enc`.
bool holds(const std::string &enc, bool lp);

// Sets the name of entity k of `space` unless it equals the entity's default name.
void set_read_name(Model &m, int space, int k, const std::string &name);

}  // namespace files
}  // namespace krvn
