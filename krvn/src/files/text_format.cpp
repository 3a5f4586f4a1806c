// Text helpers shared by the problem-file writers and readers: numbers, name encoding, line
// splitting, error texts and the unique names of the file body.
#include "base/error.h"
#include "base/text.h"
#include "files/problem_file.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

namespace krvn {
namespace files {

// The text must read back as the same double: 17 significant digits are enough for that in
// decimal, and "%a" writes the bits exactly.
std::string number(double v, const WriteOptions &o)
{
    // Negative zero compares equal to 0.0 too, so it is written as "0" and loses its sign.
    if (v == 0.0)
        return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, o.hex ? "%a" : "%.17g", v);
    return buf;
}

namespace {
// Whitespace is escaped because LineSplitter cuts fields there, and '%' itself because decode_name
// takes each one as the start of an escape. The unsigned parameter keeps bytes above 127 valid
// arguments for std::isspace.
bool needs_escape(unsigned char c)
{
    return c == '%' || std::isspace(c) || c < 32 || c == 127;
}
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
}  // namespace

// Replaces each byte that needs it by '%' and two hex digits, so that the name stays one field: "a
// b%" becomes "a%20b%25".
std::string encode_name(const std::string &name)
{
    std::string out;
    out.reserve(name.size());
    for (unsigned char c : name) {
        if (needs_escape(c)) {
            // Room for '%', two digits and the terminating null.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
        else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Reverses encode_name and also takes lower-case hex digits. On a false return, name holds the
// part decoded so far.
bool decode_name(const std::string &token, std::string &name)
{
    name.clear();
    for (size_t i = 0; i < token.size(); ++i) {
        if (token[i] != '%') {
            name += token[i];
            continue;
        }
        // Both digits must lie inside the token: in "a%41" the '%' is at 1 and 1 + 2 < 4 passes,
        // while "a%4" is refused.
        if (i + 2 >= token.size())
            return false;
        int hi = hex_digit(token[i + 1]), lo = hex_digit(token[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        name += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// The byte limit applies to the decoded name, not to the longer token.
bool read_name(const std::string &token, std::string &name, size_t max_bytes, bool allow_empty)
{
    if (!decode_name(token, name) || (name.empty() && !allow_empty) || name.size() > max_bytes)
        return false;
    // These checks come after decoding because escapes can produce arbitrary bytes: "%00" gives a
    // null, and several escapes together may form one UTF-8 character.
    return name.find('\0') == std::string::npos && is_valid_utf8(name.data(), name.size());
}

namespace {
bool whole_number(const std::string &token, double &v)
{
    const char *s = token.c_str();
    char *end = nullptr;
    v = std::strtod(s, &end);
    // The whole token must be consumed, so "12abc" fails. NaN is refused, but infinity passes,
    // also when it comes from an overflow such as "1e999".
    return end == s + token.size() && !std::isnan(v);
}

// A decimal number with a Fortran exponent letter ("1.5D3", "-2.d-4"): its 'D' as 'e'.
bool fortran_exponent(const std::string &token, std::string &decimal)
{
    size_t d = token.find_first_of("dD");
    // The letter must be the only 'd' in the token and follow a digit or a point. A token with an
    // 'x' is left alone, since 'd' is a digit in hexadecimal.
    if (d == std::string::npos || token.find_first_of("dDxX", d + 1) != std::string::npos ||
        token.find_first_of("xX") != std::string::npos || d == 0 ||
        !(std::isdigit(static_cast<unsigned char>(token[d - 1])) || token[d - 1] == '.'))
        return false;
    decimal = token;
    decimal[d] = 'e';
    return true;
}
}  // namespace

// The plain reading goes first, so "0x1d" is 29 and only tokens that strtod can't consume are
// tried with a Fortran exponent. v may be overwritten even when the result is false.
bool parse_number(const std::string &token, double &v)
{
    if (token.empty())
        return false;
    if (whole_number(token, v))
        return true;
    std::string decimal;
    return fortran_exponent(token, decimal) && whole_number(decimal, v);
}

// Delivers one line with its fields, reusing the storage of `line`. Blank lines are delivered too,
// with no fields, so that the numbering matches the file.
bool LineSplitter::next(Line &line)
{
    if (pos_ >= text_.size())
        return false;
    if (stop_ && number_ % kStopCheckLines == 0 && stop_->load(std::memory_order_relaxed) != 0)
        fail(kState, "reading stopped by an interrupt after line %d", number_);
    size_t end = text_.find('\n', pos_);
    if (end == std::string::npos)
        end = text_.size();
    line.number = ++number_;
    line.text.assign(text_, pos_, end - pos_);
    if (!line.text.empty() && line.text.back() == '\r')
        line.text.pop_back();
    // Steps over the newline. For a last line without one, this lands past the end of the text,
    // and the next call returns false.
    pos_ = end + 1;
    const std::string &t = line.text;
    line.indented = !t.empty() && (t[0] == ' ' || t[0] == '\t');
    line.fields.clear();
    size_t i = 0;
    while (i < t.size()) {
        while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i])))
            ++i;
        size_t b = i;
        while (i < t.size() && !std::isspace(static_cast<unsigned char>(t[i])))
            ++i;
        // Trailing whitespace leaves i == b at the end of the line, which must not add an empty
        // field.
        if (i > b)
            line.fields.emplace_back(t, b, i - b);
    }
    return true;
}

constexpr size_t kMaxReasonBytes = 400;

void fail_at(const std::string &file, int line, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string reason = vformat(fmt, ap);
    va_end(ap);
    // A reason quotes tokens of the file, which may be megabytes long: keep the start.
    if (reason.size() > kMaxReasonBytes)
        reason.replace(kMaxReasonBytes, std::string::npos, "...");
    // The cut above counts bytes and may split a multi-byte character, so valid_utf8 is applied
    // after it.
    fail(kFile, "%s:%d: %s", valid_utf8(file).c_str(), line, valid_utf8(reason).c_str());
}

void FileReader::error(const char *fmt, ...) const
{
    va_list ap;
    va_start(ap, fmt);
    std::string reason = vformat(fmt, ap);
    va_end(ap);
    // The finished reason goes through "%s" because it may quote tokens with '%' in them, which
    // must not be read as format directives.
    fail_at(file_, line_, "%s", reason.c_str());
}

double FileReader::value(const std::string &token) const
{
    double v;
    if (!parse_number(token, v))
        error("'%s' is not a number", token.c_str());
    return v;
}

// Bounds and right-hand sides may be infinite; a coefficient may not.
double FileReader::finite(const std::string &token, const char *what) const
{
    const double v = value(token);
    if (std::isinf(v))
        error("%s '%s' is not finite", what, token.c_str());
    return v;
}

std::string FileReader::decoded(const std::string &token) const
{
    std::string name;
    if (!read_name(token, name))
        error("malformed name '%s'", token.c_str());
    return name;
}

namespace {
// Body names of one space: the encoded current name where it is unique (among `taken` too)
// and the format can hold it, "%%<k+1>" otherwise. "%%" never starts an encoded name, so the
// fallbacks cannot collide.
std::vector<std::string> unique_names(const NameTable &t, int space, bool lp,
                                      std::unordered_set<std::string> &taken,
                                      std::vector<std::pair<int, int>> &renamed)
{
    std::vector<std::string> out(static_cast<size_t>(t.size()));
    // Counting the whole table first makes every holder of a duplicate name fall back, not just
    // the later ones: x, y, x become "%%1", y, "%%3".
    std::unordered_map<std::string, int> count;
    for (int k = 0; k < t.size(); ++k)
        ++count[t.get(k)];
    for (int k = 0; k < t.size(); ++k) {
        std::string name = t.get(k);
        std::string enc = encode_name(name);
        if (count[name] == 1 && !taken.count(enc) && holds(enc, lp)) {
            out[k] = enc;
        }
        else {
            out[k] = "%%" + std::to_string(k + 1);
            renamed.emplace_back(space, k);
        }
        // Recorded so that names checked later against the same set, such as the objective's after
        // the rows, avoid this one.
        taken.insert(out[k]);
    }
    return out;
}
}  // namespace

bool holds(const std::string &enc, bool lp)
{
    // MPS reads "-" as an empty field and a field starting with an apostrophe as a marker;
    // the LP writer encodes what its format gives a meaning (lp_text.cpp).
    return lp || (enc != "-" && enc[0] != '\'');
}

// The objective must differ from the rows and gives way on a clash: with a row "cost", an
// objective "cost" becomes "%%obj". Columns get a set of their own, so a column may share a row's
// name.
BodyNames body_names(const Model &m, bool lp)
{
    BodyNames b;
    std::unordered_set<std::string> taken;
    b.rows = unique_names(m.rownames, kRowNames, lp, taken, b.renamed);
    std::string obj = encode_name(m.objnames.get(0));
    if (taken.count(obj) || !holds(obj, lp)) {
        b.objective = "%%obj";
        b.renamed.emplace_back(kObjectiveNames, 0);
    }
    else {
        b.objective = obj;
    }
    std::unordered_set<std::string> cols_taken;
    b.cols = unique_names(m.colnames, kColumnNames, lp, cols_taken, b.renamed);
    return b;
}

void set_read_name(Model &m, int space, int k, const std::string &name)
{
    NameTable &t = m.names(space);
    // k counts from 0 and default names from 1. A name equal to the default is not stored: with a
    // prefix "R", "R5" for k = 4 leaves the table untouched.
    if (name != std::string(t.prefix()) + std::to_string(k + 1))
        t.set(k, name);
}

}  // namespace files
}  // namespace krvn
