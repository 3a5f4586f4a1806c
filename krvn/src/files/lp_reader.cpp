// LP text reader: the files of lp_text.cpp's writer and the common LP format as other tools
// write it (HiGHS, SCIP, Gurobi, CPLEX, and by hand).
//
// Sections start with a keyword line: Minimize / Minimise / Minimum / Min, Maximize /
// Maximise / Maximum / Max, Subject To / Such That / St / S.t., Bounds / Bound, Generals /
// General / Gen / Integers / Integer, Binaries / Binary / Bin, Semi-continuous /
// Semicontinuous / Semis / Semi, SOS, General Constraints, Ranges (written by lp_text.cpp),
// End (case does not matter). The keyword starts the line; text after it on the same line
// belongs to the section. An indented line is a keyword line only when it holds nothing but
// the keyword, and never in the name lists (Generals, Binaries, Semi-continuous), where it
// names a column. The objective comes first; the other sections follow in any order. '\'
// starts a comment; "\Problem name: <name>" on a line of its own names the problem.
//
// Statements run over as many lines as they need:
//   objective    [name:] expression, with an optional constant and quadratic terms in
//                "[ ... ] / 2" (the bracket's terms halved) or "[ ... ]"
//   rows         [name:] expression <= | >= | = | < | > | =< | => value, quadratic terms in
//                "[ ... ]"; also "value <= expression <= value" (a range), "value >=
//                expression" and, from older files, "expression free" (a free row); an
//                infinite right-hand side on the free side makes a free row; an
//                indicator "b = 1 -> row" (or "b = 0 ->") before a row of one relation
//   bounds       x free | x <= v | x >= v | x = v | v <= x | v <= x <= w (also with >=),
//                values "inf", "infinity" with a sign, or numbers of 1e20 and more
//   name lists   columns declared integer, binary ([0, 1] within its bounds) or
//                semi-continuous (x = 0 or lb <= x <= ub); integer and semi-continuous
//                make a semi-integer column
//   SOS          [name:] S1:: | S2:: followed by column:weight pairs
//   General Constraints  [name:] r = MAX ( x , y , 3 ) | MIN ( ... ) | ABS ( x ) |
//                AND ( b1 , b2 ) | OR ( ... ), and [name:] y = PWL ( x ) : ( x1 , y1 ) ...
//   Ranges       row width (a <= row becomes rhs - width <= row <= rhs), from older files
// A ranged row may also be an equation with a range column, "r: ... + Rgr = up" with
// 0 <= Rgr <= w in Bounds: see take_range_columns.
// Terms are "[sign] [number] [*] name"; a number directly before a name needs no space ("3x").
// A quadratic term is "[sign] [number] x ^ 2" or "[sign] [number] x * y". Columns are
// numbered in the order of their first appearance anywhere in the file; unnamed rows get
// default names. A term repeated in one expression adds up.
#include "base/error.h"
#include "files/problem_file.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>

namespace krvn {
namespace files {

namespace {

const char kNameComment[] = "\\Problem name:";

enum class Part {
    None,
    Objective,
    Rows,
    Bounds,
    Generals,
    Binaries,
    Semis,
    Sos,
    GenCons,
    Ranges,
    End
};

struct Keyword {
    const char *text;  // lower case, words separated by one space
    Part part;
    int sense;  // objective keywords: 1 minimise, -1 maximise
};

const Keyword kKeywords[] = {
    {"minimize", Part::Objective, 1},
    {"minimise", Part::Objective, 1},
    {"minimum", Part::Objective, 1},
    {"min", Part::Objective, 1},
    {"maximize", Part::Objective, -1},
    {"maximise", Part::Objective, -1},
    {"maximum", Part::Objective, -1},
    {"max", Part::Objective, -1},
    {"subject to", Part::Rows, 0},
    {"such that", Part::Rows, 0},
    {"st", Part::Rows, 0},
    {"s.t.", Part::Rows, 0},
    {"bounds", Part::Bounds, 0},
    {"bound", Part::Bounds, 0},
    {"general constraints", Part::GenCons, 0},  // before "general"
    {"generals", Part::Generals, 0},
    {"general", Part::Generals, 0},
    {"gen", Part::Generals, 0},
    {"integers", Part::Generals, 0},
    {"integer", Part::Generals, 0},
    {"binaries", Part::Binaries, 0},
    {"binary", Part::Binaries, 0},
    {"bin", Part::Binaries, 0},
    {"semi-continuous", Part::Semis, 0},
    {"semicontinuous", Part::Semis, 0},
    {"semis", Part::Semis, 0},
    {"semi", Part::Semis, 0},
    {"sos", Part::Sos, 0},
    {"ranges", Part::Ranges, 0},
    {"end", Part::End, 0},
};

bool is_list(Part p)
{
    return p == Part::Generals || p == Part::Binaries || p == Part::Semis;
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

enum class Tok {
    Name,
    Number,
    Plus,
    Minus,
    Colon,
    Relation,
    Open,
    Close,
    Star,
    Caret,
    Slash,
    Arrow,  // "->"
    LParen,
    RParen,
    Comma  // general constraints only
};

struct Token {
    Tok kind;
    std::string text;
    double value = 0.0;  // numbers
    char rel = 0;        // relations: 'L' (<=, <, =<), 'G' (>=, >, =>), 'E' (=)
    int line = 0;
};

// Characters that end a name. '[', ']' and '/' are tokens only where a token starts, so that
// names such as "x[1]" or "a/b" stay whole. Every character that ends a name starts a token of
// its own, so the tokenizer moves on at each step (run() refuses NUL bytes before).
bool ends_name(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) ||
           (c != '\0' && std::strchr(":+-*^<>=\\", c));
}

// Tokens of text[from..] (the line `line`) appended to `out`; a '\' ends the line. With
// `calls` (general constraints), '(', ')' and ',' are tokens of their own, not name characters.
void tokenize(const std::string &text, size_t from, int line, std::vector<Token> &out, bool calls)
{
    const char *s = text.c_str();
    size_t i = from;
    const size_t n = text.size();
    while (i < n) {
        const char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '\\')
            break;
        Token t;
        t.line = line;
        const size_t b = i;
        if (calls && (c == '(' || c == ')' || c == ',')) {
            t.kind = c == '(' ? Tok::LParen : c == ')' ? Tok::RParen : Tok::Comma;
            t.text.assign(1, c);
            ++i;
            out.push_back(std::move(t));
            continue;
        }
        switch (c) {
        case ':':
            t.kind = Tok::Colon;
            ++i;
            break;
        case '+':
            t.kind = Tok::Plus;
            ++i;
            break;
        case '-':
            t.kind = i + 1 < n && s[i + 1] == '>' ? Tok::Arrow : Tok::Minus;
            i += t.kind == Tok::Arrow ? 2 : 1;
            break;
        case '*':
            t.kind = Tok::Star;
            ++i;
            break;
        case '^':
            t.kind = Tok::Caret;
            ++i;
            break;
        case '[':
            t.kind = Tok::Open;
            ++i;
            break;
        case ']':
            t.kind = Tok::Close;
            ++i;
            break;
        case '/':
            t.kind = Tok::Slash;
            ++i;
            break;
        case '<':
        case '>':
        case '=':
            // <, <=, =<: 'L'; >, >=, =>: 'G'; =: 'E'.
            t.kind = Tok::Relation;
            ++i;
            if (c == '=' && i < n && (s[i] == '<' || s[i] == '>'))
                t.rel = s[i++] == '<' ? 'L' : 'G';
            else if (c != '=' && i < n && s[i] == '=' && ++i)
                t.rel = c == '<' ? 'L' : 'G';
            else
                t.rel = c == '<' ? 'L' : c == '>' ? 'G' : 'E';
            break;
        default:
            if (std::isdigit(static_cast<unsigned char>(c)) ||
                (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
                char *end = nullptr;
                t.kind = Tok::Number;
                t.value = std::strtod(s + i, &end);
                i = static_cast<size_t>(end - s);
            }
            else {
                while (i < n && !ends_name(s[i]) && !(calls && std::strchr("(),", s[i])))
                    ++i;
                t.kind = Tok::Name;
                const std::string l = lower(text.substr(b, i - b));
                if (l == "inf" || l == "infinity") {
                    t.kind = Tok::Number;
                    t.value = kInfinity;
                }
            }
        }
        t.text.assign(text, b, i - b);
        out.push_back(std::move(t));
    }
}

struct Term {
    int i, j;  // columns; j < 0 for a linear term
    double value;
};

// An expression: linear terms (a repeated column adds up), quadratic terms and a constant.
struct Expression {
    std::vector<Entry> linear;
    std::vector<Term> quadratic;
    double constant = 0.0;
    std::unordered_map<int, size_t> at;  // column -> position in linear

    void add(int col, double v)
    {
        auto it = at.emplace(col, linear.size());
        if (it.second)
            linear.push_back(Entry{col, v});
        else
            linear[it.first->second].value += v;
    }
};

class LpReader : FileReader {
public:
    LpReader(const Problem &p, const std::string &file, ReadResult &out)
        : FileReader(file), out_(out), stop_(&p.stop_request)
    {
        out.model.sense = p.model.sense;
        out.model.nlp.keep_user_functions(p.model.nlp);
    }

    void run(const std::string &file_text)
    {
        // A UTF-8 byte order mark some editors put first is no part of the text.
        const bool bom = file_text.compare(0, 3, "\xEF\xBB\xBF") == 0;
        const std::string text = bom ? file_text.substr(3) : std::string();
        LineSplitter lines(bom ? text : file_text, stop_);
        Line l;
        while (lines.next(l)) {
            line_ = l.number;
            if (l.text.find('\0') != std::string::npos)
                error("NUL byte in the text");
            if (l.fields.empty())
                continue;
            if (l.text.compare(0, sizeof kNameComment - 1, kNameComment) == 0) {
                if (l.fields.size() != 3 || !read_name(l.fields[2], out_.name, 1024, true))
                    error("malformed problem name");
                continue;
            }
            size_t rest = 0;
            Part next = Part::None;
            if (keyword(l, next, rest)) {
                finish_section();
                line_ = l.number;
                if (part_ == Part::None && next != Part::Objective)
                    error("the file must start with Minimize or Maximize");
                if (next == Part::Objective && part_ != Part::None)
                    error("second objective section");
                part_ = next;
                if (part_ == Part::End)
                    break;
            }
            else if (part_ == Part::None) {
                if (l.fields[0][0] == '\\')
                    continue;
                error("the file must start with Minimize or Maximize");
            }
            line_tokens_.clear();
            tokenize(l.text, rest, l.number, line_tokens_, part_ == Part::GenCons);
            // Statements read so far are taken as soon as a line starts a new one, so that
            // the tokens of a large section are not all held at once.
            if (!tokens_.empty() && starts_statement())
                finish_section();
            for (Token &t : line_tokens_)
                tokens_.push_back(std::move(t));
        }
        if (part_ != Part::End) {
            line_ = lines.last();
            error("missing End");
        }
        build();
    }

private:
    // ---- lines and sections ------------------------------------------------------------

    // Whether line `l` starts a section: `part` gets it (and the sense), `rest` the offset of
    // the text after the keyword.
    bool keyword(const Line &l, Part &part, size_t &rest)
    {
        if (l.fields[0][0] == '\\' || l.fields[0].size() > 19)
            return false;
        const std::string one = lower(l.fields[0]);
        const std::string two = l.fields.size() > 1 ? one + ' ' + lower(l.fields[1]) : one;
        for (const Keyword &k : kKeywords) {
            const size_t words = std::strchr(k.text, ' ') ? 2 : 1;
            if (l.fields.size() < words || (words == 2 ? two : one) != k.text)
                continue;
            if (l.indented && (l.fields.size() != words || is_list(part_)))
                return false;
            // Offset after the keyword's last word.
            size_t at = 0;
            for (size_t f = 0; f < words; ++f) {
                at = l.text.find(l.fields[f], at);
                at += l.fields[f].size();
            }
            const size_t next = l.text.find_first_not_of(" \t", at);
            if (next != std::string::npos && std::strchr(":<>=", l.text[next]) &&
                l.text[next] != '\0')
                return false;  // a label or a bound of a column with that name
            part = k.part;
            if (k.part == Part::Objective)
                out_.model.sense = k.sense;
            rest = at;
            return true;
        }
        return false;
    }

    // Whether the tokens of the line just read begin a new statement of the section for sure:
    // a labelled row, a bound "x <rel>", "x free" or "v <rel>", any line of a name list.
    bool starts_statement() const
    {
        const std::vector<Token> &t = line_tokens_;
        auto kind = [&](size_t k, Tok want) { return k < t.size() && t[k].kind == want; };
        switch (part_) {
        case Part::Rows: return kind(0, Tok::Name) && kind(1, Tok::Colon);
        case Part::Bounds: {
            if (kind(0, Tok::Name))
                return kind(1, Tok::Relation) || (kind(1, Tok::Name) && lower(t[1].text) == "free");
            size_t k = 0;
            while (kind(k, Tok::Plus) || kind(k, Tok::Minus))
                ++k;
            return kind(k, Tok::Number) && kind(k + 1, Tok::Relation);
        }
        case Part::Generals:
        case Part::Binaries:
        case Part::Semis: return true;
        case Part::GenCons: return kind(0, Tok::Name) && kind(1, Tok::Colon);
        default: return false;
        }
    }

    void finish_section()
    {
        pos_ = 0;
        switch (part_) {
        case Part::Objective: objective(); break;
        case Part::Rows:
            while (pos_ < tokens_.size())
                row();
            break;
        case Part::Bounds:
            while (pos_ < tokens_.size())
                bound();
            break;
        case Part::Generals:
        case Part::Binaries:
        case Part::Semis: names_list(); break;
        case Part::Sos:
            while (pos_ < tokens_.size())
                sos();
            break;
        case Part::GenCons:
            while (pos_ < tokens_.size())
                general_constraint();
            break;
        case Part::Ranges:
            while (pos_ < tokens_.size())
                range();
            break;
        case Part::None:
        case Part::End: break;
        }
        tokens_.clear();
    }

    // ---- tokens ------------------------------------------------------------------------

    bool at(Tok kind, size_t ahead = 0) const
    {
        return pos_ + ahead < tokens_.size() && tokens_[pos_ + ahead].kind == kind;
    }
    bool at_name(const char *lower_text) const
    {
        return at(Tok::Name) && lower(tokens_[pos_].text) == lower_text;
    }
    bool at_label() const { return at(Tok::Name) && at(Tok::Colon, 1); }
    const Token &take() { return tokens_[pos_++]; }

    [[noreturn]] void error_here(const char *what)
    {
        if (pos_ < tokens_.size()) {
            line_ = tokens_[pos_].line;
            error("%s at '%s'", what, tokens_[pos_].text.c_str());
        }
        if (!tokens_.empty())
            line_ = tokens_.back().line;
        error("%s at the end of the section", what);
    }

    void expect(Tok kind, const char *what)
    {
        if (!at(kind))
            error_here(what);
        ++pos_;
    }

    // A number with optional signs in front; false (nothing taken) when there is none.
    bool signed_number(double &v)
    {
        size_t p = pos_;
        double sign = 1.0;
        while (p < tokens_.size() &&
               (tokens_[p].kind == Tok::Plus || tokens_[p].kind == Tok::Minus))
            sign *= tokens_[p++].kind == Tok::Minus ? -1.0 : 1.0;
        if (p >= tokens_.size() || tokens_[p].kind != Tok::Number)
            return false;
        v = clamp_infinity(sign * tokens_[p].value);
        pos_ = p + 1;
        return true;
    }

    double value(const char *what)
    {
        double v;
        if (!signed_number(v))
            error_here(what);
        return v;
    }

    // ---- columns and rows --------------------------------------------------------------

    // The column named by `t`, made at its first mention; every mention outside Bounds is
    // counted (see take_range_columns).
    int column(const Token &t)
    {
        const int j = find_or_make_column(t);
        if (part_ != Part::Bounds)
            ++mentions_[j];
        return j;
    }

    int find_or_make_column(const Token &t)
    {
        line_ = t.line;
        auto it = cols_.find(t.text);
        if (it != cols_.end())
            return it->second;
        const int j = static_cast<int>(col_names_.size());
        col_names_.push_back(decoded(t.text));
        cols_.emplace(t.text, j);
        obj_.push_back(0.0);
        lb_.push_back(0.0);
        ub_.push_back(kInfinity);
        kind_.push_back('C');
        mentions_.push_back(0);
        return j;
    }

    int column_here()
    {
        if (!at(Tok::Name))
            error_here("expected a column name");
        return column(take());
    }

    // A coefficient or a set member's weight must be a finite number ("inf" or an overflowing
    // one is refused).
    double finite_value(double v, int line, const char *what)
    {
        if (!std::isfinite(v) || std::fabs(v) == kInfinity) {
            line_ = line;
            error("%s %s is not finite", what, std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf");
        }
        return v;
    }
    double coefficient(double v, int line) { return finite_value(v, line, "coefficient"); }

    // ---- expressions -------------------------------------------------------------------

    // Whether a signed number followed by a relation comes next (the left side of a row).
    bool at_left_side() const
    {
        size_t p = pos_;
        while (p < tokens_.size() &&
               (tokens_[p].kind == Tok::Plus || tokens_[p].kind == Tok::Minus))
            ++p;
        return p + 1 < tokens_.size() && tokens_[p].kind == Tok::Number &&
               tokens_[p + 1].kind == Tok::Relation;
    }

    // Terms up to a relation, a label, a name that follows a term without a sign, or the end;
    // with `closed`, also up to the left side of the next row ("-1 <= ...").
    Expression expression(bool closed = false)
    {
        Expression e;
        bool first = true;
        for (;;) {
            if (pos_ >= tokens_.size() || at(Tok::Relation) || at_label())
                break;
            if (closed && !first && at_left_side())
                break;
            double sign = 1.0;
            bool signed_term = false;
            while (at(Tok::Plus) || at(Tok::Minus)) {
                sign *= take().kind == Tok::Minus ? -1.0 : 1.0;
                signed_term = true;
            }
            if (!signed_term && !first)
                break;
            first = false;
            if (at(Tok::Open)) {
                quadratic(e, sign);
                continue;
            }
            double coef = 1.0;
            bool has_number = false;
            const int line = pos_ < tokens_.size() ? tokens_[pos_].line : line_;
            if (at(Tok::Number)) {
                coef = take().value;
                has_number = true;
                if (at(Tok::Star))
                    ++pos_;
            }
            if (at(Tok::Name) && !at_label()) {
                const int j = column(take());
                if (at(Tok::Caret) || at(Tok::Star))
                    error_here("quadratic term outside [ ]");
                e.add(j, sign * coefficient(coef, line));
            }
            else if (has_number) {
                e.constant += sign * coefficient(coef, line);
            }
            else {
                error_here("expected a term");
            }
        }
        return e;
    }

    // "[ terms ]" with an optional "/ divisor": x ^ 2 and x * y terms, each with its factor.
    // Without a divisor the bracket holds the quadratic part itself.
    void quadratic(Expression &e, double sign)
    {
        const size_t first = e.quadratic.size();
        ++pos_;  // '['
        bool first_term = true;
        while (!at(Tok::Close)) {
            if (pos_ >= tokens_.size())
                error_here("missing ']'");
            double s = 1.0;
            bool signed_term = false;
            while (at(Tok::Plus) || at(Tok::Minus)) {
                s *= take().kind == Tok::Minus ? -1.0 : 1.0;
                signed_term = true;
            }
            if (!signed_term && !first_term)
                error_here("expected '+' or '-'");
            first_term = false;
            double coef = 1.0;
            const int line = pos_ < tokens_.size() ? tokens_[pos_].line : line_;
            if (at(Tok::Number)) {
                coef = take().value;
                if (at(Tok::Star))
                    ++pos_;
            }
            const int i = column_here();
            int j;
            if (at(Tok::Caret)) {
                ++pos_;
                if (!at(Tok::Number) || tokens_[pos_].value != 2.0)
                    error_here("only squares may follow '^'");
                ++pos_;
                j = i;
            }
            else {
                expect(Tok::Star, "expected '^ 2' or '*' in a quadratic term");
                j = column_here();
            }
            e.quadratic.push_back(Term{i, j, sign * s * coefficient(coef, line)});
        }
        ++pos_;  // ']'
        if (at(Tok::Slash)) {
            ++pos_;
            const int line = pos_ < tokens_.size() ? tokens_[pos_].line : line_;
            if (!at(Tok::Number))
                error_here("expected a number after '/'");
            const double d = take().value;
            if (!(d > 0) || !std::isfinite(d)) {
                line_ = line;
                error("divisor %g of a quadratic part is not a positive number", d);
            }
            for (size_t k = first; k < e.quadratic.size(); ++k)
                e.quadratic[k].value /= d;
        }
    }

    std::string label()
    {
        if (!at_label())
            return std::string();
        const Token &t = take();
        ++pos_;  // ':'
        line_ = t.line;
        return decoded(t.text);
    }

    // ---- sections ----------------------------------------------------------------------

    void objective()
    {
        if (pos_ >= tokens_.size())
            return;
        objective_name_ = label();
        Expression e = expression();
        if (pos_ < tokens_.size()) {
            if (at_label())
                error_here("second objective");
            error_here("unexpected text in the objective");
        }
        for (const Entry &t : e.linear)
            obj_[t.index] += t.value;
        constant_ += e.constant;
        for (const Term &t : e.quadratic)  // (1/2) x'Qx: Q_ii = 2 a, Q_ij = a for a x_i x_j
            objq_.push_back(Term{t.i, t.j, t.i == t.j ? 2 * t.value : t.value});
    }

    void row()
    {
        const int line = tokens_[pos_].line;
        std::string name = label();
        // An indicator: "b = 1 ->" or "b = 0 ->" before the row.
        if (at(Tok::Name) && at(Tok::Relation, 1) && tokens_[pos_ + 1].rel == 'E' &&
            at(Tok::Number, 2) && at(Tok::Arrow, 3)) {
            const int col = column(take());
            const double v = tokens_[pos_ + 1].value;
            if (v != 0.0 && v != 1.0) {
                ++pos_;
                error_here("an indicator value must be 0 or 1");
            }
            pos_ += 3;
            indicators_.push_back(
                Indicator{static_cast<int>(rowtype_.size()), col, v == 1.0 ? 1 : -1, line});
        }
        double left = 0.0;
        char left_rel = 0;
        {
            const size_t saved = pos_;
            if (signed_number(left) && at(Tok::Relation))
                left_rel = take().rel;
            else
                pos_ = saved;
        }
        Expression e;
        if (!(left_rel == 0 && at_name("free") && !at(Tok::Relation, 1) && !at(Tok::Plus, 1) &&
              !at(Tok::Minus, 1)))
            e = expression(left_rel != 0);
        char type;
        double rhs = 0.0, rng = 0.0;
        if (left_rel == 0 && at_name("free")) {
            ++pos_;
            type = 'N';
        }
        else {
            double lo = -kInfinity, up = kInfinity;
            if (left_rel != 0) {
                // "left rel expression": the relation read from the expression's side.
                if (left_rel == 'L')
                    lo = left;
                else if (left_rel == 'G')
                    up = left;
                else
                    lo = up = left;
            }
            if (at(Tok::Relation) || left_rel == 0) {
                if (!at(Tok::Relation))
                    error_here("expected a relation");
                const char rel = take().rel;
                if (left_rel != 0 && (rel != left_rel || rel == 'E')) {
                    --pos_;
                    error_here("a range needs two relations of the same direction");
                }
                if (!at(Tok::Number) && !at(Tok::Plus) && !at(Tok::Minus)) {
                    if (pos_ < tokens_.size())
                        line_ = tokens_[pos_].line;
                    else
                        line_ = tokens_[pos_ - 1].line;
                    error("malformed right-hand side");
                }
                const double v = value("malformed right-hand side");
                if (rel == 'L')
                    up = v;
                else if (rel == 'G')
                    lo = v;
                else
                    lo = up = v;
            }
            lo -= std::fabs(lo) < kInfinity ? e.constant : 0.0;
            up -= std::fabs(up) < kInfinity ? e.constant : 0.0;
            if (lo <= -kInfinity && up >= kInfinity) {
                type = 'N';
            }
            else if (lo <= -kInfinity) {
                type = 'L';
                rhs = up;
            }
            else if (up >= kInfinity) {
                type = 'G';
                rhs = lo;
            }
            else if (lo == up) {
                type = 'E';
                rhs = lo;
            }
            else {
                type = 'R';
                rhs = up;
                rng = up - lo;
                if (rng < 0) {
                    line_ = line;
                    error("range [%g, %g] is empty", lo, up);
                }
            }
        }
        // A row whose sides no value satisfies is refused, as the library refuses it.
        if (const char side = impossible_row_side(type, rhs, rng)) {
            line_ = line;
            error("%s%s%s has the %s, which no value satisfies", name.empty() ? "a row" : "row '",
                  name.c_str(), name.empty() ? "" : "'",
                  side == 'U' ? "upper side -infinity" : "lower side +infinity");
        }
        const int r = static_cast<int>(rowtype_.size());
        if (!name.empty() && !rows_.emplace(name, r).second) {
            line_ = line;
            error("row '%s' defined twice", name.c_str());
        }
        row_names_.push_back(name);
        rowtype_.push_back(type);
        rhs_.push_back(rhs);
        rng_.push_back(rng);
        row_start_.push_back(static_cast<int64_t>(row_cols_.size()));
        for (const Entry &t : e.linear) {
            row_cols_.push_back(t.index);
            row_vals_.push_back(t.value);
        }
        for (const Term &t : e.quadratic)  // x'Ax: A_ii = a, A_ij = a / 2 for a x_i x_j
            rowq_.push_back(
                std::make_pair(r, Term{t.i, t.j, t.i == t.j ? t.value : 0.5 * t.value}));
    }

    void set_bound(int j, char rel, double v)
    {
        if (rel == 'L')
            ub_[j] = v;
        else if (rel == 'G')
            lb_[j] = v;
        else
            lb_[j] = ub_[j] = v;
    }

    static char flipped(char rel) { return rel == 'L' ? 'G' : rel == 'G' ? 'L' : 'E'; }

    void bound()
    {
        if (at(Tok::Name)) {
            const int j = column(take());
            if (at_name("free")) {
                ++pos_;
                lb_[j] = -kInfinity;
                ub_[j] = kInfinity;
                return;
            }
            if (!at(Tok::Relation))
                error_here("malformed bound");
            const char rel = take().rel;
            set_bound(j, rel, value("malformed bound"));
            return;
        }
        double left;
        if (!signed_number(left))
            error_here("malformed bound");
        if (!at(Tok::Relation))
            error_here("malformed bound");
        const char rel = take().rel;
        const int j = column_here();
        set_bound(j, flipped(rel), left);
        if (at(Tok::Relation)) {
            const char rel2 = take().rel;
            if (rel2 != rel || rel == 'E') {
                --pos_;
                error_here("malformed bound");
            }
            set_bound(j, rel2, value("malformed bound"));
        }
    }

    void names_list()
    {
        while (pos_ < tokens_.size()) {
            const int j = column_here();
            // A column both integer and semi-continuous is semi-integer ('R').
            char &k = kind_[j];
            if (part_ == Part::Binaries)
                k = 'B';
            else if (part_ == Part::Generals)
                k = k == 'S' || k == 'R' ? 'R' : 'I';
            else
                k = k == 'I' || k == 'R' ? 'R' : 'S';
            kind_line_.emplace(j, line_);
        }
    }

    bool at_set_type() const
    {
        return (at_name("s1") || at_name("s2")) && at(Tok::Colon, 1) && at(Tok::Colon, 2);
    }

    void sos()
    {
        std::string name = at_set_type() ? std::string() : label();
        if (pos_ < tokens_.size())
            line_ = tokens_[pos_].line;
        const int line = line_;
        const bool s1 = at_name("s1"), s2 = at_name("s2");
        if (!(s1 || s2) || !at(Tok::Colon, 1) || !at(Tok::Colon, 2))
            error_here("expected S1:: or S2::");
        pos_ += 3;
        std::vector<int> cols;
        std::vector<double> weights;
        while (at(Tok::Name) && at(Tok::Colon, 1) &&
               (at(Tok::Number, 2) || at(Tok::Plus, 2) || at(Tok::Minus, 2))) {
            cols.push_back(column(take()));
            ++pos_;
            const int weight_line = tokens_[pos_].line;
            weights.push_back(finite_value(value("expected a weight"), weight_line, "weight"));
        }
        if (cols.empty())
            error_here("a set without members");
        sets_.push_back(SetRead{name, s1 ? '1' : '2', line, std::move(cols), std::move(weights)});
    }

    // "[name:] r = MAX ( x , y , 3 )", MIN, ABS ( x ), AND ( b1 , b2 ), OR, and
    // "[name:] y = PWL ( x ) : ( x1 , y1 ) ( x2 , y2 ) ...", as gurobipy writes them.
    void general_constraint()
    {
        GenRead g;
        g.name = label();
        if (pos_ < tokens_.size())
            line_ = tokens_[pos_].line;
        g.line = line_;
        g.resultant = column_here();
        if (!at(Tok::Relation) || tokens_[pos_].rel != 'E')
            error_here("expected '='");
        ++pos_;
        if (!at(Tok::Name))
            error_here("expected a function");
        const std::string f = lower(tokens_[pos_].text);
        static const char *const kinds[] = {"max", "min", "and", "or", "abs", "pwl"};
        g.type = -1;
        for (int k = 0; k < 6; ++k)
            if (f == kinds[k])
                g.type = k;
        if (g.type < 0)
            error_here("unsupported general constraint");
        ++pos_;
        expect(Tok::LParen, "expected '('");
        for (bool first = true; !at(Tok::RParen); first = false) {
            if (!first)
                expect(Tok::Comma, "expected ',' or ')'");
            double v;
            if (signed_number(v))
                g.vals.push_back(v);
            else
                g.cols.push_back(column_here());
        }
        ++pos_;  // ')'
        if (g.type != kPwl) {
            gencons_.push_back(std::move(g));
            return;
        }
        if (g.cols.size() != 1 || !g.vals.empty())
            error_here("PWL takes one column");
        expect(Tok::Colon, "expected ':' before the points");
        while (at(Tok::LParen)) {
            ++pos_;
            g.px.push_back(value("expected a number"));
            expect(Tok::Comma, "expected ','");
            g.py.push_back(value("expected a number"));
            expect(Tok::RParen, "expected ')'");
        }
        gencons_.push_back(std::move(g));
    }

    void range()
    {
        if (!at(Tok::Name))
            error_here("malformed Ranges line");
        const Token &t = take();
        line_ = t.line;
        auto it = rows_.find(decoded(t.text));
        if (it == rows_.end())
            error("unknown row '%s'", t.text.c_str());
        const int r = it->second;
        if (rowtype_[r] != 'L')
            error("only <= rows can have a range");
        const double w = value("malformed Ranges line");
        if (w < 0)
            error("negative range %g", w);
        rowtype_[r] = 'R';
        rng_[r] = w;
    }

    // ---- range columns -------------------------------------------------------------------

    // Whether `col` is named as the writer names the range column of `row`: "Rg<row>", or
    // "Rg<row>_<k>" where that name was taken.
    static bool range_column_name(const std::string &col, const std::string &row)
    {
        if (row.empty() || col.compare(0, 2, "Rg") != 0 || col.compare(2, row.size(), row) != 0)
            return false;
        const size_t end = 2 + row.size();
        if (col.size() == end)
            return true;
        return col.size() > end + 1 && col[end] == '_' &&
               col.find_first_not_of("0123456789", end + 1) == std::string::npos;
    }

    // A ranged row written as an equation with a range column, "row: ... + Rgrow = up" with
    // 0 <= Rgrow <= w (lp_text.cpp's form and gurobipy's) or "... - Rgrow = lo", becomes the
    // range [up - w, up] (or [lo, lo + w]) again, and the column goes. A column is taken for a
    // range only when both its name and its use say so: named for its row, continuous, bounds
    // [0, w] with w finite, and mentioned nowhere but in that equation, with coefficient 1 or
    // -1 (the writer lists every column of the problem in the objective, so that no column of
    // the problem is ever taken).
    void take_range_columns()
    {
        const int n = static_cast<int>(obj_.size());
        std::vector<char> indicator_row(rowtype_.size(), 0), gone(static_cast<size_t>(n), 0);
        for (const Indicator &d : indicators_)
            indicator_row[d.row] = 1;
        std::vector<char> taken_entry(row_cols_.size(), 0);
        bool any = false;
        for (size_t r = 0; r < rowtype_.size(); ++r) {
            if (rowtype_[r] != 'E' || indicator_row[r])
                continue;
            const int64_t end = r + 1 < rowtype_.size() ? row_start_[r + 1]
                                                        : static_cast<int64_t>(row_cols_.size());
            for (int64_t k = row_start_[r]; k < end; ++k) {
                const int j = row_cols_[k];
                const double a = row_vals_[k];
                if (mentions_[j] != 1 || kind_[j] != 'C' || lb_[j] != 0.0 ||
                    !(ub_[j] >= 0.0 && ub_[j] < kInfinity) || (a != 1.0 && a != -1.0) ||
                    !range_column_name(col_names_[j], row_names_[r]))
                    continue;
                rowtype_[r] = 'R';
                rng_[r] = ub_[j];
                if (a < 0)
                    rhs_[r] += ub_[j];
                gone[j] = 1;
                taken_entry[k] = 1;
                any = true;
                break;
            }
        }
        if (any)
            drop_columns(gone, taken_entry);
    }

    // Removes the columns marked in `gone` and the row entries marked in `taken_entry`, and
    // renumbers the columns after them everywhere.
    void drop_columns(const std::vector<char> &gone, const std::vector<char> &taken_entry)
    {
        std::vector<int> to(gone.size(), -1);
        int kept = 0;
        for (size_t j = 0; j < gone.size(); ++j)
            if (!gone[j])
                to[j] = kept++;
        auto keep = [&](auto &v) {
            size_t w = 0;
            for (size_t j = 0; j < gone.size(); ++j)
                if (!gone[j] && w++ != j)
                    v[w - 1] = std::move(v[j]);
            v.resize(w);
        };
        keep(obj_);
        keep(lb_);
        keep(ub_);
        keep(kind_);
        keep(col_names_);
        keep(mentions_);
        std::map<int, int> lines;
        for (const auto &e : kind_line_)
            lines.emplace(to[e.first], e.second);
        kind_line_.swap(lines);
        size_t w = 0;
        for (size_t r = 0; r < row_start_.size(); ++r) {
            const size_t end = r + 1 < row_start_.size() ? static_cast<size_t>(row_start_[r + 1])
                                                         : row_cols_.size();
            const size_t begin = static_cast<size_t>(row_start_[r]);
            row_start_[r] = static_cast<int64_t>(w);
            for (size_t k = begin; k < end; ++k) {
                if (taken_entry[k])
                    continue;
                row_cols_[w] = to[row_cols_[k]];
                row_vals_[w++] = row_vals_[k];
            }
        }
        row_cols_.resize(w);
        row_vals_.resize(w);
        for (Term &t : objq_)
            t.i = to[t.i], t.j = to[t.j];
        for (auto &t : rowq_)
            t.second.i = to[t.second.i], t.second.j = to[t.second.j];
        for (SetRead &set : sets_)
            for (int &c : set.cols)
                c = to[c];
        for (Indicator &d : indicators_)
            d.col = to[d.col];
        for (GenRead &g : gencons_) {
            g.resultant = to[g.resultant];
            for (int &c : g.cols)
                c = to[c];
        }
        cols_.clear();  // no longer needed, and its indices are stale
    }

    // ---- the model ---------------------------------------------------------------------

    void build()
    {
        take_range_columns();
        Model &m = out_.model;
        const int n = static_cast<int>(obj_.size());
        for (int j = 0; j < n; ++j) {
            if (kind_[j] == 'B') {
                lb_[j] = std::max(lb_[j], 0.0);
                ub_[j] = std::min(ub_[j], 1.0);
            }
        }
        at_line([&] {
            m.add_cols(n, 0, obj_.data(), nullptr, nullptr, nullptr, lb_.data(), ub_.data());
            m.add_rows(static_cast<int>(rowtype_.size()), static_cast<int64_t>(row_cols_.size()),
                       rowtype_.data(), rhs_.data(), rng_.data(), row_start_.data(),
                       row_cols_.data(), row_vals_.data());
        });
        for (int j = 0; j < n; ++j) {
            if (kind_[j] == 'C')
                continue;
            m.coltype[j] = kind_[j];
            if (kind_[j] == 'S' || kind_[j] == 'R') {  // x = 0 or lb <= x <= ub: lb is the limit
                if (m.lb[j] < 0) {
                    line_ = kind_line_[j];
                    error("semi-continuous column '%s' has the negative lower bound %g",
                          col_names_[j].c_str(), m.lb[j]);
                }
                m.limit.set(j, m.lb[j]);
                m.lb[j] = 0.0;
            }
        }
        for (const Indicator &d : indicators_) {
            line_ = d.line;
            if (m.coltype[d.col] == 'I' && m.lb[d.col] >= 0 && m.ub[d.col] <= 1)
                m.coltype[d.col] = 'B';
            if (m.coltype[d.col] != 'B')
                error("indicator column '%s' is not binary", col_names_[d.col].c_str());
            if (!std::strchr("LGE", m.rowtype[d.row]))
                error("an indicator row needs one relation <=, >= or =");
            m.ind_col.set(d.row, d.col);
            m.ind_comp.set(d.row, d.comp);
        }
        for (const GenRead &g : gencons_) {
            line_ = g.line;
            const bool pwl = g.type == kPwl;
            at_line([&] {
                if (pwl) {
                    check_pwl_size(m.npwl(), static_cast<int64_t>(g.px.size()));
                    for (size_t k = 1; k < g.px.size(); ++k)
                        check_pwl_point(m.npwl(), g.px.data(), static_cast<int64_t>(k));
                    m.pwl.push_back(PwlCons{g.cols[0], g.resultant, g.px, g.py});
                }
                else {
                    GenCons c{g.type, g.resultant, g.cols, g.vals};
                    check_gencons(m, c, m.ngencons());
                    m.gencons.push_back(std::move(c));
                }
            });
            const int space = pwl ? kPwlNames : kGenConsNames;
            m.names(space).append(1);
            if (!g.name.empty())
                set_read_name(m, space, m.count(space) - 1, g.name);
        }
        m.objectives[0].constant = constant_;
        if (!objq_.empty())
            add_quadratic(m.objq, objq_);
        std::map<int, std::vector<Term>> by_row;
        for (const auto &t : rowq_)
            by_row[t.first].push_back(t.second);
        for (const auto &r : by_row)
            add_quadratic(m.rowq[r.first], r.second);
        for (const SetRead &s : sets_) {
            line_ = s.line;
            const int64_t start = 0;
            at_line([&] {
                m.add_sets(1, static_cast<int64_t>(s.cols.size()), &s.type, &start, s.cols.data(),
                           s.weights.data());
            });
            if (!s.name.empty())
                set_read_name(m, kSetNames, m.nsets() - 1, s.name);
        }
        if (!objective_name_.empty())
            set_read_name(m, kObjectiveNames, 0, objective_name_);
        for (int r = 0; r < m.nrows(); ++r)
            if (!row_names_[r].empty())
                set_read_name(m, kRowNames, r, row_names_[r]);
        for (int j = 0; j < n; ++j)
            set_read_name(m, kColumnNames, j, col_names_[j]);
    }

    void add_quadratic(QMatrix &q, const std::vector<Term> &terms)
    {
        std::vector<int> c1, c2;
        std::vector<double> v;
        for (const Term &t : terms) {
            c1.push_back(std::min(t.i, t.j));
            c2.push_back(std::max(t.i, t.j));
            v.push_back(t.value);
        }
        q.add_batch(v.size(), c1.data(), c2.data(), v.data());
    }

    // A general constraint: type 0 MAX, 1 MIN, 2 AND, 3 OR, 4 ABS, or kPwl with its points.
    static constexpr int kPwl = 5;
    struct GenRead {
        std::string name;
        int line = 0, type = 0, resultant = -1;
        std::vector<int> cols;
        std::vector<double> vals, px, py;
    };

    struct Indicator {
        int row, col, comp;  // comp 1: the row holds when col = 1; -1: when col = 0
        int line;
    };

    struct SetRead {
        std::string name;
        char type;
        int line;
        std::vector<int> cols;
        std::vector<double> weights;
    };

    ReadResult &out_;
    const std::atomic<int> *stop_;  // the problem's stop request
    Part part_ = Part::None;
    std::vector<Token> tokens_;       // of the current section, not yet taken
    std::vector<Token> line_tokens_;  // of the line just read
    size_t pos_ = 0;
    std::string objective_name_;
    double constant_ = 0.0;
    std::unordered_map<std::string, int> cols_;  // as written in the file
    std::unordered_map<std::string, int> rows_;  // decoded names
    std::vector<std::string> col_names_, row_names_;
    std::vector<double> obj_, lb_, ub_;
    std::vector<char> kind_;
    std::vector<int> mentions_;  // of each column outside Bounds
    std::map<int, int> kind_line_;
    std::vector<char> rowtype_;
    std::vector<double> rhs_, rng_, row_vals_;
    std::vector<int64_t> row_start_;
    std::vector<int> row_cols_;
    std::vector<Term> objq_;
    std::vector<std::pair<int, Term>> rowq_;
    std::vector<SetRead> sets_;
    std::vector<Indicator> indicators_;
    std::vector<GenRead> gencons_;
};

}  // namespace

void read_lp(const Problem &p, const std::string &file, const std::string &text, ReadResult &out)
{
    LpReader(p, file, out).run(text);
}

}  // namespace files
}  // namespace krvn
