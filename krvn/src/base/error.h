// The error of the library: a failing body throws it (fail), and the call frame turns it into the
// result code and the last-error text.
#pragma once

#include <string>

namespace krvn {

// Thrown by implementation bodies; the frame turns it into a result code + last-error text.
struct Error {
    int code;
    std::string text;
};

// printf-style; throws Error{code, text}.
[[noreturn]] void fail(int code, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

enum Code {
    kOk = 0,
    kInvalid = 1,  // bad argument or handle
    kState = 2,    // wrong state: no solution, not started, modified during a solve, ...
    kFile = 3,     // file or parse error
    kNoMemory = 4,
    kUnsupported = 5,
    kNumerical = 6,
    kInternal = 7,
    kBusy = 1056,  // called from another thread while a long operation runs
};

}  // namespace krvn
