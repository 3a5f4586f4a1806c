// The cut rows of the node relaxation in the backend: the global cuts (rows in_.nrows ..
// in_.nrows + loaded_global_ - 1, kept for the whole search), then the node's cuts. Rows a
// node shares with the node solved before it stay loaded; only those that leave are deleted
// and the new ones added in one call. The starting basis follows the rows: rows new to it
// are basic slacks, the node's rows that come back keep their statuses.

#include "solve/mip/backend_rows.h"
#include "solve/mip/held_rows_basis.h"
#include "solve/mip/search.h"

namespace krvn::mip {

// The parent's basis as the node records it (over the input's rows, node.basis_global global
// rows and a leading part of the node's cuts), fitted to the rows now loaded; false when the
// node has none that fits.
bool Search::recorded_basis(const Node &node, std::vector<HighsInt> &cs,
                            std::vector<HighsInt> &rs) const
{
    const int n = in_.ncols, m = in_.nrows;
    const int g = node.basis_global;
    const int l = int(node.rowstat.size()) - m - g;
    if (int(node.colstat.size()) != n || g < 0 || g > loaded_global_ || l < 0 ||
        l > int(loaded_local_.size()))
        return false;
    cs = node.colstat;
    rs.assign(node.rowstat.begin(), node.rowstat.begin() + m + g);
    rs.resize(m + loaded_global_, kHighsBasisStatusBasic);
    rs.insert(rs.end(), node.rowstat.begin() + m + g, node.rowstat.end());
    rs.resize(m + loaded_global_ + loaded_local_.size(), kHighsBasisStatusBasic);
    return true;
}

void Search::load_node_rows(const Node &node)
{
    void *h = inst_.get();
    const int n = in_.ncols, m = in_.nrows;
    const bool held = !quadratic_ && loaded_basis_ != 0 &&
                      (loaded_basis_ == node.parent || loaded_basis_ == node.id);
    const std::vector<LocalCut> fresh = new_global_cuts();
    const int g0 = loaded_global_, l0 = int(loaded_local_.size());
    // The node's cuts already loaded in its order. They stay loaded unless new global rows
    // come (global rows come first: those move the node's rows behind them); either way
    // they keep their statuses in the held basis.
    const int same = loaded_prefix(loaded_local_, node.cuts);
    const int keep = fresh.empty() ? same : 0;
    const bool deletes = keep < l0;
    std::vector<HighsInt> cs, rs;
    bool reset = false;
    if (held && (deletes || !fresh.empty())) {
        cs.resize(n);
        rs.resize(m + g0 + l0);
        if (Highs_getBasis(h, cs.data(), rs.data()) != kHighsStatusError) {
            rs = held_rows_basis(rs, m + g0, int(fresh.size()), same, int(node.cuts.size()));
            reset = true;
        }
    }
    if (deletes)
        Highs_deleteRowsByRange(h, m + g0 + keep, m + g0 + l0 - 1);
    loaded_local_.resize(keep);
    add_cut_rows(h, fresh, 0);
    loaded_global_ += int(fresh.size());
    add_cut_rows(h, node.cuts, keep);
    loaded_local_.insert(loaded_local_.end(), node.cuts.begin() + keep, node.cuts.end());
    // Held and only rows added: the backend extends its basis with them as basic slacks.
    if (!held && !quadratic_)
        reset = recorded_basis(node, cs, rs);
    if (reset)
        Highs_setBasis(h, cs.data(), rs.data());
}

}  // namespace krvn::mip
