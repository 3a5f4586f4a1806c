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

// The text after the first `skip` characters without surrounding whitespace.
std::string trimmed(const std::string &text, size_t skip = 0);

// Length of the well-formed UTF-8 sequence that starts at s[0] (n bytes available), 0 if the
// bytes there are not one (a stray continuation byte, a cut sequence, an overlong form, a
// surrogate or a code point above U+10FFFF).
size_t utf8_length(const char *s, size_t n);

// Whether the n bytes at s are well-formed UTF-8.
bool is_valid_utf8(const char *s, size_t n);

// The text with every byte that is not part of a well-formed UTF-8 sequence replaced by '?'.
std::string valid_utf8(const std::string &text);

// An error text as kept: valid UTF-8 (see valid_utf8) cut to at most max_bytes whole characters.
// Error texts may echo caller bytes.
std::string error_text(const std::string &text, size_t max_bytes);

// The character that starts at s (a NUL-terminated text): its whole UTF-8 sequence, or the
// single byte there when it does not start one. For echoing one character of a text.
std::string utf8_char(const char *s);

}  // namespace krvn
