// C API of problem files: KRVNreadprob, KRVNwriteprob, KNLPwriteprob. File names, formats and
// flags are decided here; the formats live in mps_*.cpp and lp_text.cpp.
#include "base/text.h"
#include "core/frame.h"
#include "core/problem.h"
#include "files/file_io.h"
#include "files/problem_file.h"
#include "krvn.h"

using namespace krvn;

namespace {

bool has_flag(const std::string &flags, char c)
{
    return flags.find(c) != std::string::npos;
}

void read_problem(Problem &p, const char *filename, const char *flags)
{
    std::string fl = flags ? flags : "";
    files::check_flags(fl, "ml");
    // Reading is an operation of its own that an interrupt stops: a request left from an
    // earlier operation does not.
    p.stop_request.store(0);
    if (has_flag(fl, 'm') && has_flag(fl, 'l'))
        fail(kInvalid, "flags 'm' and 'l' exclude each other");
    std::string file = filename && *filename ? filename : p.name;
    std::string text;
    bool found = files::read_file(file, text);
    if (!found && files::extension(file).empty()) {
        // Without an extension: <name>.mps, then <name>.lp (or only the forced format).
        for (const char *ext : {".mps", ".lp"}) {
            if ((has_flag(fl, 'l') && ext[1] == 'm') || (has_flag(fl, 'm') && ext[1] == 'l'))
                continue;
            if (files::read_file(file + ext, text)) {
                file += ext;
                found = true;
                break;
            }
        }
    }
    if (!found)
        fail(kFile, "cannot open '%s'", valid_utf8(file).c_str());
    const bool lp = has_flag(fl, 'l') || (!has_flag(fl, 'm') && files::extension(file) == ".lp");
    files::ReadResult r;
    if (lp)
        files::read_lp(p, file, text, r);
    else
        files::read_mps(p, file, text, r);
    p.model.swap(r.model);
    p.name = std::move(r.name);
    for (const std::string &w : r.warnings)
        p.log(3, files::kFileWarning, "%s", w.c_str());
}

void write_problem(const Problem &p, const char *filename, const std::string &fl)
{
    if (has_flag(fl, 'm') && has_flag(fl, 'l'))
        fail(kInvalid, "flags 'm' and 'l' exclude each other");
    std::string file = filename ? filename : "";
    if (file.empty())
        file = p.name;
    const std::string ext = files::extension(file);
    const bool lp = has_flag(fl, 'l') || (!has_flag(fl, 'm') && ext == ".lp");
    if (ext.empty())
        file += lp ? ".lp" : ".mps";
    files::WriteOptions o;
    o.hex = has_flag(fl, 'x');
    const std::string text = lp ? files::write_lp(p, o) : files::write_mps(p, o);
    files::write_file(file, text);
}

}  // namespace

extern "C" {

int KRVNreadprob(KRVNprob prob, const char *filename, const char *flags)
{
    return problem_call(prob, "KRVNreadprob", Access::Structural,
                        [&](Problem &p) { read_problem(p, filename, flags); });
}

int KRVNwriteprob(KRVNprob prob, const char *filename, const char *flags)
{
    return problem_call(prob, "KRVNwriteprob", Access::Query, [&](Problem &p) {
        std::string fl = flags ? flags : "";
        files::check_flags(fl, "mlx");
        write_problem(p, filename, fl);
    });
}

// The pair shares one store, so the companion writes the same file ('g' is accepted).
int KNLPwriteprob(KNLPprob nlp, const char *filename, const char *flags)
{
    return nlp_call(nlp, "KNLPwriteprob", Access::Query, [&](Problem &p) {
        std::string fl = flags ? flags : "";
        files::check_flags(fl, "mlxg");
        write_problem(p, filename, fl);
    });
}

}  // extern "C"
