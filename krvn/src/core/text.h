// Small text helpers of the core: printf-style formatting into std::string and copying into
// caller buffers without splitting a UTF-8 sequence.
#pragma once

#include <cstdarg>
#include <string>

namespace krvn {

std::string vformat(const char *fmt, va_list ap);
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Length of the longest prefix of `s` of at most `max_bytes` bytes that ends on a character
// boundary.
size_t utf8_prefix(const std::string &s, size_t max_bytes);

// Copies at most maxbytes - 1 bytes of `s` (whole characters) + NUL into buf (maxbytes >= 1).
void copy_text(const std::string &s, char *buf, size_t maxbytes);

}  // namespace krvn
