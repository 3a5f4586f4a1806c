// Whole-file reads and writes shared by the file functions.
#include "files/file_io.h"

#include "base/error.h"
#include "base/text.h"
#include "files/problem_file.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace krvn {
namespace files {

// Reads and writes files in one go, takes the lower-case extension of a path and checks flag
// letters. read_file reports failure by its result, which the caller must test, while write_file
// and check_flags go through fail(). A dot that opens the last path component starts no extension:
// "a/.lp" gives "", "a/M.LP" gives ".lp".
std::string extension(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        return "";
    std::string ext = path.substr(dot);
    for (char &c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool read_file(const std::string &path, std::string &text)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    text.clear();
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

void write_file(const std::string &path, const std::string &text)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        fail(kFile, "cannot open '%s'", valid_utf8(path).c_str());
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Closes even after a short write, to release the handle; buffered data may fail only at this
    // flush, so its result counts.
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        fail(kFile, "cannot write '%s'", valid_utf8(path).c_str());
}

void check_flags(const std::string &flags, const char *allowed)
{
    // strchr also finds the terminating NUL, so a NUL byte needs its own test.
    for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i] == '\0' || !std::strchr(allowed, flags[i]))
            fail(kInvalid, "unknown flag '%s' in flags \"%s\"",
                 utf8_char(flags.c_str() + i).c_str(), valid_utf8(flags).c_str());
}

}  // namespace files
}  // namespace krvn
