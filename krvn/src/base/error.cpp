// The library's error (see error.h).
#include "base/error.h"

#include "base/text.h"

#include <cstdarg>

namespace krvn {

void fail(int code, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(fmt, ap);
    va_end(ap);
    throw Error{code, std::move(text)};
}

}  // namespace krvn
