// Branching directives as text: the lines of a directive file (KRVNwritedirs / KRVNreaddirs) and
// of the DIRECTIVES section of a save file. One item per line:
//
//   PR <entity> <priority>      UP <entity>      DN <entity>
//   PU <entity> <up pseudo cost>                 PD <entity> <down pseudo cost>
//
// <entity> is a column name or SET:<set name>, percent-encoded. An entity whose current name
// does not find it (the name belongs to a lower index too, or is another entity's default name)
// is written "%%<index + 1>" instead; "%%" never starts an encoded name. A column name starting
// with "SET:" is written "SET%3A...". Every directive gets a PR line, so that one holding only
// defaults is kept too.
#pragma once

#include "files/problem_file.h"
#include "store/model.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace krvn {
namespace files {

// The item lines of every directive of the model, in load order, each line starting with
// `indent`.
std::string directive_items(const Model &m, const std::string &indent);

// Collects the directives of item lines against a model (entities looked up by name). Items of
// one entity make up its whole directive; what they leave out takes the default of KRVNloaddirs
// (priority 0, no direction, pseudo costs 0). An entity may have one item of each kind.
class DirectiveItems : FileReader {
public:
    DirectiveItems(const std::string &file, const Model &m) : FileReader(file), m_(m) {}
    void read(const Line &l);  // one item line (fails with "<file>:<line>: <reason>")
    // Adds or replaces the directives read (like KRVNloaddirs), in order of first mention.
    void apply(Model &m) const;
    bool empty() const { return read_.empty(); }

private:
    int entity(const std::string &token);
    int index(const std::string &token, int space, const char *what);

    const Model &m_;
    std::vector<Directive> read_;
    std::vector<int> seen_;                  // item kinds given per directive read (bits)
    std::unordered_map<int, size_t> where_;  // entity -> position in read_
};

}  // namespace files
}  // namespace krvn
