// The nodes the search lends to the node functions of the cut pool (api/node_cuts.cpp) through a
// NodeScope (cuts/pool.h) while that node's callbacks run on the calling thread.
#include "base/error.h"
#include "cuts/cut_args.h"
#include "store/args.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace krvn {
namespace cuts {
namespace {

// Nodes lent on this thread, innermost last (a worker thread lends its own).
thread_local std::vector<std::pair<const Problem *, NodeCuts *>> t_nodes;

}  // namespace

NodeScope::NodeScope(const Problem &p, NodeCuts &nc) : p_(&p)
{
    t_nodes.emplace_back(&p, &nc);
}

NodeScope::~NodeScope()
{
    for (auto it = t_nodes.rbegin(); it != t_nodes.rend(); ++it)
        if (it->first == p_) {
            t_nodes.erase(std::next(it).base());
            return;
        }
}

NodeCuts *current_node(const Problem &p)
{
    for (auto it = t_nodes.rbegin(); it != t_nodes.rend(); ++it)
        if (it->first == &p)
            return it->second;
    return nullptr;
}

}  // namespace cuts
}  // namespace krvn
