/*
 * Formats printf-style text into strings of whatever length it needs, and copies strings into
 * fixed buffers, cutting them only between UTF-8 characters.
 */
#include "core/text.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace krvn {

std::string vformat(const char *fmt, va_list ap) {
    va_list copy;
    // Formatting uses up an argument list, so the first try works on a copy and keeps `ap` intact
    // for the second pass that text over 255 bytes needs.
    va_copy(copy, ap);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    return std::string(big.data(), static_cast<size_t>(n));
}

std::string format(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    return s;
}

size_t utf8_prefix(const std::string &s, size_t max_bytes) {
    if (s.size() <= max_bytes) return s.size();
    size_t n = max_bytes;
    // Step back over continuation bytes so the cut falls before a lead byte.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

void copy_text(const std::string &s, char *buf, size_t maxbytes) {
    if (!buf || maxbytes == 0) return;
    // One byte is kept for the NUL: with maxbytes 3, "aé" (3 bytes) is cut back to "a".
    size_t n = utf8_prefix(s, maxbytes - 1);
    std::memcpy(buf, s.data(), n);
    buf[n] = '\0';
}

}  // namespace krvn
