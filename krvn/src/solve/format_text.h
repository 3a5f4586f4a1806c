// printf-style formatting of the solve engine's messages. The engine builds on its own (without
// the library core), so it keeps this small helper of its own.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace krvn {

/// The formatted text, cut at 511 bytes.
inline std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
inline std::string fmt(const char *f, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

}  // namespace krvn
