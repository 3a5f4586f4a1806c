// Directive files: KRVNwritedirs, KRVNreaddirs (the format and the items they share with save
// files in files/directive_file.cpp).
#include "base/text.h"
#include "core/frame.h"
#include "core/problem.h"
#include "files/directive_file.h"
#include "files/file_io.h"
#include "krvn.h"

#include <cmath>

using namespace krvn;

namespace {

// The file of a directive call: "" or NULL is <problem name>.dir, a name without an extension
// gets ".dir" (on reading only when the name itself cannot be read).
std::string dirs_file(const Problem &p, const char *filename)
{
    if (!filename || !*filename)
        return p.name + ".dir";
    const std::string file = filename;
    return files::extension(file).empty() ? file + ".dir" : file;
}

}  // namespace

extern "C" {

int KRVNwritedirs(KRVNprob prob, const char *filename)
{
    return problem_call(prob, "KRVNwritedirs", Access::Query, [&](Problem &p) {
        files::write_file(dirs_file(p, filename),
                          "# branching directives\n" + files::directive_items(p.model, ""));
    });
}

// Like KRVNloaddirs, which it follows: a directive change, not a structural one.
int KRVNreaddirs(KRVNprob prob, const char *filename)
{
    return problem_call(prob, "KRVNreaddirs", Access::Change, [&](Problem &p) {
        std::string file = filename && *filename ? filename : "";
        std::string text;
        if (file.empty() || !files::read_file(file, text)) {
            file = dirs_file(p, filename);
            if (!files::read_file(file, text))
                fail(kFile, "cannot open '%s'", valid_utf8(file).c_str());
        }
        files::DirectiveItems items(file, p.model);
        files::LineSplitter lines(text);
        files::Line l;
        while (lines.next(l))
            if (!l.fields.empty() && l.fields[0][0] != '#')
                items.read(l);
        items.apply(p.model);
    });
}

}  // extern "C"
