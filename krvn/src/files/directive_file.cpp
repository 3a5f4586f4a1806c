// The directive items of directive files (KRVNwritedirs, KRVNreaddirs: api/file_directives.cpp)
// and save files. See directive_file.h for the format.
#include "files/directive_file.h"

#include "base/error.h"
#include "base/text.h"
#include "core/problem.h"
#include "files/file_io.h"
#include "krvn.h"

#include <cmath>

namespace krvn {
namespace files {

namespace {

// Turns branching directives into item lines and back. Writing walks the model's directives and
// names each entity by a token that leads back to the same index. Reading gathers the items per
// entity in read_, seen_ and where_ and changes the model only in apply(), so a malformed line
// leaves the loaded directives as they were. Columns and sets share one int: column k is k, set k
// is -1 - k.
constexpr const char *kSetPrefix = "SET:";

// Token of entity k of a name space (see directive_file.h).
std::string name_token(const Model &m, int space, int k)
{
    const std::string name = m.names(space).get(k);
    // The name is looked up again to prove it leads back here: if column 5's name finds column 2,
    // the token is "%%6", which index() turns back into 5.
    if (m.find_name(space, name) != k)
        return "%%" + std::to_string(k + 1);
    std::string enc = encode_name(name);
    // entity() tests for the prefix before it looks up a column, so a column "SET:a" written
    // unescaped would be read as set "a".
    if (space == kColumnNames && enc.compare(0, 4, kSetPrefix) == 0)
        enc = "SET%3A" + enc.substr(4);
    return enc;
}

std::string entity_token(const Model &m, int entity)
{
    // Set 2 is stored as -3, and -1 - (-3) gives 2 again.
    return entity >= 0 ? name_token(m, kColumnNames, entity)
                       : kSetPrefix + name_token(m, kSetNames, -1 - entity);
}

// Separate bits, because read() ORs them into one mask per entity. UP and DN share a bit, so
// giving both for one entity counts as a duplicate.
enum ItemKind { kPriority = 1, kDirection = 2, kUpPseudo = 4, kDownPseudo = 8 };

}  // namespace

std::string directive_items(const Model &m, const std::string &indent)
{
    const WriteOptions o;
    std::string out;
    for (const Directive &d : m.directives) {
        const std::string e = entity_token(m, d.entity);
        out += indent + "PR " + e + ' ' + std::to_string(d.priority) + '\n';
        if (d.dir == 'U' || d.dir == 'D')
            out += indent + (d.dir == 'U' ? "UP " : "DN ") + e + '\n';
        if (d.up_pseudo != 0.0)
            out += indent + "PU " + e + ' ' + number(d.up_pseudo, o) + '\n';
        if (d.down_pseudo != 0.0)
            out += indent + "PD " + e + ' ' + number(d.down_pseudo, o) + '\n';
    }
    return out;
}

int DirectiveItems::index(const std::string &token, int space, const char *what)
{
    const int count = m_.count(space);
    if (token.compare(0, 2, "%%") == 0) {
        double v;
        const std::string digits = token.substr(2);
        // Only plain digits from 1 to count pass, so "+3" or "1e1" is refused even if it parses as
        // a number. The range test also keeps the cast below within int.
        if (!parse_number(digits, v) || v != std::floor(v) || v < 1 || v > count ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            error("unknown %s '%s'", what, token.c_str());
        return static_cast<int>(v) - 1;
    }
    const int k = m_.find_name(space, decoded(token));
    if (k < 0)
        error("unknown %s '%s'", what, token.c_str());
    return k;
}

int DirectiveItems::entity(const std::string &token)
{
    if (token.compare(0, 4, kSetPrefix) == 0)
        return -1 - index(token.substr(4), kSetNames, "set");
    const int c = index(token, kColumnNames, "column");
    if (m_.coltype[c] == 'C')
        error("column '%s' is continuous", token.c_str());
    return c;
}

void DirectiveItems::read(const Line &l)
{
    line_ = l.number;
    struct Kind {
        const char *word;
        int bit;
        bool value;
    };
    static const Kind kinds[] = {{"PR", kPriority, true},
                                 {"UP", kDirection, false},
                                 {"DN", kDirection, false},
                                 {"PU", kUpPseudo, true},
                                 {"PD", kDownPseudo, true}};
    const Kind *kind = nullptr;
    for (const Kind &k : kinds)
        if (!l.fields.empty() && l.fields[0] == k.word)
            kind = &k;
    if (!kind)
        error("unknown directive item '%s' (PR, UP, DN, PU or PD)", l.fields[0].c_str());
    // Fixes the field count before l.fields[1] and l.fields[2] are indexed below.
    if (l.fields.size() != (kind->value ? 3u : 2u))
        error("malformed %s line", kind->word);
    const std::string &token = l.fields[1];
    const int e = entity(token);
    auto it = where_.find(e);
    if (it == where_.end()) {
        // The position is read_.size() before the push, so read_ and seen_ must grow together.
        it = where_.emplace(e, read_.size()).first;
        Directive d;
        d.entity = e;
        read_.push_back(d);
        seen_.push_back(0);
    }
    // Bound after the push_backs, which may move the storage and leave earlier references
    // dangling.
    Directive &d = read_[it->second];
    int &seen = seen_[it->second];
    if (seen & kind->bit)
        error("second %s item for '%s'", kind->bit == kDirection ? "UP/DN" : kind->word,
              token.c_str());
    seen |= kind->bit;
    switch (kind->bit) {
    case kPriority: {
        const double v = value(l.fields[2]);
        // NaN fails the first test, being unequal to itself, and infinity the second. -2147483648
        // is refused too.
        if (v != std::floor(v) || std::fabs(v) > 2147483647.0)
            error("priority '%s' is not an integer", l.fields[2].c_str());
        d.priority = static_cast<int>(v);
        break;
    }
    case kDirection: d.dir = l.fields[0] == "UP" ? 'U' : 'D'; break;
    case kUpPseudo: d.up_pseudo = value(l.fields[2]); break;
    case kDownPseudo: d.down_pseudo = value(l.fields[2]); break;
    }
}

void DirectiveItems::apply(Model &m) const
{
    // Assigns the whole directive, so kinds the items left out overwrite earlier values.
    for (const Directive &d : read_)
        directive_of(m, d.entity) = d;
}

}  // namespace files
}  // namespace krvn
