// C API of problem files: KRVNreadprob, KRVNwriteprob, KNLPwriteprob. File names, formats and
// flags are decided here; the formats live in mps_*.cpp and lp_text.cpp.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/frame.h"
#include "core/problem.h"
#include "core/text.h"
#include "files/problem_file.h"
#include "krvn.h"

using namespace krvn;

namespace {

bool has_flag(const std::string &flags, char c) { return flags.find(c) != std::string::npos; }

// The explicit NUL test is needed because strchr also matches the terminator of `allowed`, which
// would let an embedded NUL pass as a flag.
void check_flags(const std::string &flags, const char *allowed) {
    for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i] == '\0' || !std::strchr(allowed, flags[i]))
            fail(kInvalid, "unknown flag '%s' in flags \"%s\"",
                 utf8_char(flags.c_str() + i).c_str(), flags.c_str());
}

// Extension of the last path component including the dot, lower case; "" when there is none.
std::string extension(const std::string &path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot counts only inside the last component and not as its first character: "dir.d/model"
    // and "dir/.mps" both give "", while "dir/model.LP" gives ".lp".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        return "";
    std::string ext = path.substr(dot);
    // tolower is undefined for negative values, which bytes above 127 can be where char is signed,
    // hence the cast to unsigned char.
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Returns false both when the file cannot be opened and when reading fails midway; in the second
// case `text` holds the part read so far.
bool read_file(const std::string &path, std::string &text) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    text.clear();
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

void read_problem(Problem &p, const char *filename, const char *flags) {
    std::string fl = flags ? flags : "";
    check_flags(fl, "ml");
    if (has_flag(fl, 'm') && has_flag(fl, 'l'))
        fail(kInvalid, "flags 'm' and 'l' exclude each other");
    std::string file = filename && *filename ? filename : p.name;
    std::string text;
    // The name is tried exactly as given first, so an existing file "model" wins over "model.mps".
    bool found = read_file(file, text);
    if (!found && extension(file).empty()) {
        // Without an extension: <name>.mps, then <name>.lp (or only the forced format).
        for (const char *ext : {".mps", ".lp"}) {
            // ext[1] is the format letter, 'm' or 'l', so a forced format skips the other
            // extension.
            if ((has_flag(fl, 'l') && ext[1] == 'm') || (has_flag(fl, 'm') && ext[1] == 'l'))
                continue;
            if (read_file(file + ext, text)) {
                // The extension found becomes part of the name, because it decides the format
                // below and error texts should name the file really read.
                file += ext;
                found = true;
                break;
            }
        }
    }
    if (!found) fail(kFile, "cannot open '%s'", valid_utf8(file).c_str());
    // A flag outranks the extension; without one, anything but ".lp" is read as MPS, for example
    // "model.txt".
    const bool lp = has_flag(fl, 'l') || (!has_flag(fl, 'm') && extension(file) == ".lp");
    // The readers fill `r`, not `p`, so an Error thrown while parsing leaves the problem's model
    // and name as they were.
    files::ReadResult r;
    if (lp)
        files::read_lp(p, file, text, r);
    else
        files::read_mps(p, file, text, r);
    p.model.swap(r.model);
    p.name = std::move(r.name);
}

void write_problem(const Problem &p, const char *filename, const std::string &fl) {
    if (has_flag(fl, 'm') && has_flag(fl, 'l'))
        fail(kInvalid, "flags 'm' and 'l' exclude each other");
    std::string file = filename ? filename : "";
    if (file.empty()) file = p.name;
    const std::string ext = extension(file);
    const bool lp = has_flag(fl, 'l') || (!has_flag(fl, 'm') && ext == ".lp");
    // With no flags "model" becomes "model.mps", and with 'l' "model.lp"; an existing extension is
    // kept even if a flag picks the other format.
    if (ext.empty()) file += lp ? ".lp" : ".mps";
    files::WriteOptions o;
    o.hex = has_flag(fl, 'x');
    // The text is built before fopen truncates the file, so content the format cannot hold raises
    // its error while an existing file is still intact.
    const std::string text = lp ? files::write_lp(p, o) : files::write_mps(p, o);
    FILE *f = std::fopen(file.c_str(), "wb");
    if (!f) fail(kFile, "cannot open '%s'", valid_utf8(file).c_str());
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the condition so that it runs even after a short write; its result
    // matters because buffered data may fail to reach the disk only here.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) fail(kFile, "cannot write '%s'", valid_utf8(file).c_str());
}

}  // namespace

extern "C" {

int KRVNreadprob(KRVNprob prob, const char *filename, const char *flags) {
    return problem_call(prob, "KRVNreadprob", Access::Structural,
                        [&](Problem &p) { read_problem(p, filename, flags); });
}

int KRVNwriteprob(KRVNprob prob, const char *filename, const char *flags) {
    return problem_call(prob, "KRVNwriteprob", Access::Query, [&](Problem &p) {
        std::string fl = flags ? flags : "";
        check_flags(fl, "mlx");
        write_problem(p, filename, fl);
    });
}

// The pair shares one store, so the companion writes the same file ('g' is accepted).
int KNLPwriteprob(KNLPprob nlp, const char *filename, const char *flags) {
    return nlp_call(nlp, "KNLPwriteprob", Access::Query, [&](Problem &p) {
        std::string fl = flags ? flags : "";
        // write_problem looks only at 'm', 'l' and 'x', so 'g' passes the check and changes
        // nothing.
        check_flags(fl, "mlxg");
        write_problem(p, filename, fl);
    });
}

}  // extern "C"
