/*
 * Formats, trims and copies text, keeping cuts on UTF-8 character boundaries. One routine,
 * utf8_length, decides what a well-formed sequence is; validation, repair and the echo of a single
 * character build on it. Cutting goes through utf8_prefix, which just steps back over continuation
 * bytes and therefore relies on well-formed input for a sensible result. The functions share no
 * state.
 */
#include "base/text.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace krvn {

std::string vformat(const char *fmt, va_list ap)
{
    // The first vsnprintf uses up the list it is given, and a second pass may be needed, so it
    // works on a copy.
    va_list copy;
    va_copy(copy, ap);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    // n leaves out the terminating NUL: 255 characters still fit the stack buffer, 256 need the
    // second pass.
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    return std::string(big.data(), static_cast<size_t>(n));
}

std::string format(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    return s;
}

size_t utf8_prefix(const std::string &s, size_t max_bytes)
{
    if (s.size() <= max_bytes)
        return s.size();
    // s[n] is the first byte left out. For "aé" (61 C3 A9) and a limit of 2 it is A9, a
    // continuation byte, so the cut moves back to 1 and keeps "a".
    size_t n = max_bytes;
    // Step back over continuation bytes so the cut falls before a lead byte.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

void copy_text(const std::string &s, char *buf, size_t maxbytes)
{
    if (!buf || maxbytes == 0)
        return;
    // One byte is held back for the NUL, so a buffer of one byte receives an empty string.
    size_t n = utf8_prefix(s, maxbytes - 1);
    std::memcpy(buf, s.data(), n);
    buf[n] = '\0';
}

std::string trimmed(const std::string &text, size_t skip)
{
    // skip must not exceed the length of the text, as substr throws for a start beyond the end.
    // Text that is all whitespace gives an empty string.
    size_t b = skip, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1])))
        --e;
    return text.substr(b, e - b);
}

size_t utf8_length(const char *s, size_t n)
{
    if (n == 0)
        return 0;
    const unsigned char c = static_cast<unsigned char>(s[0]);
    if (c < 0x80)
        return 1;
    // The second byte's range depends on the lead byte (no overlong forms, no surrogates,
    // nothing above U+10FFFF); the further bytes are plain continuation bytes.
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;
    }
    else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    }
    // A sequence cut off by the end of the text is refused before its further bytes are read.
    if (len == 0 || n < len)
        return 0;
    const unsigned char second = static_cast<unsigned char>(s[1]);
    if (second < lo || second > hi)
        return 0;
    for (size_t k = 2; k < len; ++k)
        if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80)
            return 0;
    return len;
}

bool is_valid_utf8(const char *s, size_t n)
{
    for (size_t i = 0; i < n;) {
        const size_t len = utf8_length(s + i, n - i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

std::string valid_utf8(const std::string &text)
{
    if (is_valid_utf8(text.data(), text.size()))
        return text;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t len = utf8_length(text.data() + i, text.size() - i);
        if (len == 0) {
            out += '?';
            // Moves on by one byte only, so a valid character after a broken lead byte survives:
            // E2 41 becomes "?A".
            ++i;
        }
        else {
            out.append(text, i, len);
            i += len;
        }
    }
    return out;
}

std::string error_text(const std::string &text, size_t max_bytes)
{
    // Repair comes before the cut: in raw bytes a long run of stray continuation bytes could pull
    // the cut back to the start. Each replaced byte becomes one '?', so the length does not grow.
    std::string t = valid_utf8(text);
    t.resize(utf8_prefix(t, max_bytes));
    return t;
}

std::string utf8_char(const char *s)
{
    const size_t len = utf8_length(s, std::strlen(s));
    return std::string(s, len == 0 ? 1 : len);
}

}  // namespace krvn
