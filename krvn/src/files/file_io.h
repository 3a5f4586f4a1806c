// Whole-file reads and writes shared by the file functions, and their file-name rules.
#pragma once

#include <string>

namespace krvn {
namespace files {

// Extension of the last path component including the dot, lower case; "" when there is none.
std::string extension(const std::string &path);

// The whole file as text; false when it cannot be opened or read.
bool read_file(const std::string &path, std::string &text);

// Writes the text as the whole file. Fails with code 3: "cannot open 'f'" / "cannot write 'f'".
void write_file(const std::string &path, const std::string &text);

// Refuses a flag letter outside `allowed` with code 1.
void check_flags(const std::string &flags, const char *allowed);

}  // namespace files
}  // namespace krvn
