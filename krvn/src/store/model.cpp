// Model basics: renumbering, names, the quadratic triplet store, counts, the column view and the
// shared validation helpers.
#include "store/model.h"

#include "base/error.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace krvn {

// ---- validation helpers ----------------------------------------------------------------------

void fail_index(const char *what, int64_t k, int64_t n)
{
    fail(kInvalid, "%s index %lld out of range [0,%lld)", what, static_cast<long long>(k),
         static_cast<long long>(n));
}

void fail_nan(const char *what)
{
    fail(kInvalid, "%s is NaN", what);
}

void fail_coefficient(const char *what, double v)
{
    // NaN gets its own message, which leaves the infinities for the one below.
    if (std::isnan(v))
        fail_nan(what);
    fail(kInvalid, "%s %g is not finite", what, v);
}

void check_point_value(const char *what, double v)
{
    if (std::isnan(v))
        fail_nan(what);
    if (!is_point_value(v))
        fail(kInvalid, "%s %g is outside (-1e20, 1e20)", what, v);
}

// Returns 'U' or 'L' for the side that cannot be met, or 0. An R row spans rhs - range to rhs, so
// rhs 10 with range 4 means 6 to 10. With a range of kInfinity or more it has no lower side and
// the subtraction is not used.
char impossible_row_side(char type, double rhs, double range)
{
    const bool upper = type == 'L' || type == 'E' || type == 'R';
    const bool lower = type == 'G' || type == 'E' || (type == 'R' && range < kInfinity);
    if (upper && rhs <= -kInfinity)
        return 'U';
    if (lower && rhs - (type == 'R' ? range : 0.0) >= kInfinity)
        return 'L';
    return 0;
}

void check_row_sides(const char *row, int64_t k, char type, double rhs, double range)
{
    const char side = impossible_row_side(type, rhs, range);
    if (side != 0) [[unlikely]]
        fail(kInvalid, "%s %lld has the %s, which no value satisfies", row,
             static_cast<long long>(k),
             side == 'U' ? "upper side -infinity" : "lower side +infinity");
}

// Rejects out-of-range and repeated indices. Each index is checked before it is used as a
// subscript of seen. The marker array makes the cost grow with count even for a short list.
void check_index_list(const char *what, const int *idx, int n, int count)
{
    if (n < 0)
        fail(kInvalid, "negative count %d", n);
    std::vector<char> seen(static_cast<size_t>(count), 0);
    for (int i = 0; i < n; ++i) {
        check_index(what, idx[i], count);
        if (seen[idx[i]])
            fail(kInvalid, "%s index %d listed twice", what, idx[i]);
        seen[idx[i]] = 1;
    }
}

int check_range(int first, int last, int count)
{
    // An empty range is written first == last + 1 and yields 0: with count 5, 5..4 is accepted but
    // 3..1 fails. The sum is done in 64 bits because last + 1 could overflow an int.
    if (static_cast<int64_t>(first) == static_cast<int64_t>(last) + 1 && first >= 0 &&
        first <= count)
        return 0;
    if (first < 0 || last >= count || first > last)
        fail(kInvalid, "range %d..%d outside [0,%d)", first, last, count);
    return last - first + 1;
}

// ---- Renumbering ---------------------------------------------------------------------------

Renumbering Renumbering::deleting(int count, const std::vector<int> &deleted)
{
    // Marks the deleted entries with -1, then numbers the others in order. For count 5 with 1 and
    // 3 deleted, to becomes {0, -1, 1, -1, 2} and kept is 3. The deleted indices must already lie
    // within range.
    Renumbering r;
    r.to.assign(static_cast<size_t>(count), 0);
    for (int k : deleted)
        r.to[k] = -1;
    for (int k = 0; k < count; ++k)
        if (r.to[k] >= 0)
            r.to[k] = r.kept++;
    return r;
}

// ---- NameTable -----------------------------------------------------------------------------

// The lookup index and the longest length are kept up to date by append() and set() where that
// is cheap, and rebuilt on the next query otherwise.
void NameTable::append(int n)
{
    count_ += n;
    // The dense vector needs one slot per entity. In the sparse map a missing key already means a
    // default name.
    if (!given_.empty())
        given_.resize(static_cast<size_t>(count_));
    // New entities carry default names; the given-name index is unaffected.
    if (longest_valid_ && n > 0)
        longest_ = std::max(longest_, std::strlen(prefix_) + std::to_string(count_).size());
}

// Gives the same length as get(k).size() without building a default name. For k = 9 the number
// shown is 10, so two digits are counted.
size_t NameTable::length(int k) const
{
    if (has_given(k))
        return given(k).size();
    size_t digits = 1;
    for (int v = k + 1; v >= 10; v /= 10)
        ++digits;
    return std::strlen(prefix_) + digits;
}

std::string NameTable::get(int k) const
{
    if (has_given(k))
        return given(k);
    return prefix_ + std::to_string(k + 1);
}

const std::string &NameTable::given(int k) const
{
    // Entities without a given name share this one empty string, so the method can return a
    // reference in either case. Other results point into the name storage and last only until it
    // changes.
    static const auto *none = new std::string();  // never destroyed, as the control tables
    if (!has_given(k))
        return *none;
    return given_.empty() ? few_.find(k)->second : given_[k];
}

// Moves the names from the sparse map to one slot per entity. The map is emptied, so a filled
// given_ means that few_ is not consulted. It is const because the logical content stays the same.
void NameTable::make_dense() const
{
    if (!given_.empty() || count_ == 0)
        return;
    given_.resize(static_cast<size_t>(count_));
    for (auto &e : few_)
        given_[static_cast<size_t>(e.first)] = std::move(e.second);
    few_.clear();
}

// Splits z into zero-based subscripts with the last dimension running fastest. With dims {2, 3}, z
// = 4 gives 4 % 3 = 1, then 1 % 2 = 1, so the name ends in "(1,1)". At most 32 dimensions fit in
// the buffer.
std::string IndexedNames::name(int z) const
{
    // The indices from the last dimension backwards, then written in order.
    int index[32];
    const int n = static_cast<int>(dims.size());
    for (int d = n - 1; d >= 0; --d) {
        index[d] = z % dims[static_cast<size_t>(d)];
        z /= dims[static_cast<size_t>(d)];
    }
    std::string out = prefix;
    for (int d = 0; d < n; ++d) {
        out += d == 0 ? '(' : ',';
        out += std::to_string(index[d]);
    }
    out += ')';
    return out;
}

void NameTable::set_indexed(IndexedNames block)
{
    if (block.count <= 0)
        return;
    // The block is stored as a rule and its names are not built here; write_indexed() expands it
    // later.
    indexed_.push_back(std::move(block));
    invalidate();
}

// Expands the waiting blocks into real strings. They replace names already stored for the same
// entities, and where blocks overlap the later one wins. Dense storage is made first because the
// loop assigns given_ directly, so each block must lie within the table's count.
void NameTable::write_indexed() const
{
    std::vector<IndexedNames> blocks;
    blocks.swap(indexed_);
    make_dense();
    for (const IndexedNames &b : blocks)
        for (int z = 0; z < b.count; ++z)
            given_[static_cast<size_t>(b.first + z)] = b.name(z);
}

// Stores the name, or returns entity k to its default when the name is empty, and repairs the
// caches where it can. The old length and name are read before the overwrite, because current
// refers into the storage that is about to change.
void NameTable::set(int k, std::string name)
{
    materialize_for(k);
    // The map holds up to one name in eight entities (and at least a few hundred).
    if (given_.empty() && !name.empty() && few_.count(k) == 0 &&
        few_.size() + 1 > std::max<size_t>(256, static_cast<size_t>(count_) / 8))
        make_dense();
    const size_t old_len = length(k);
    const std::string &current = given(k);
    // If k was the recorded holder of its old name, another entity may share that name, and only a
    // rebuild would find it. Otherwise the new name is added, and the smallest index holding it
    // wins, as in find().
    if (index_valid_) {
        auto old = index_.find(current);
        if (!current.empty() && old != index_.end() && old->second == k) {
            index_valid_ = false;  // the next holder of the old name is not known here
        }
        else if (!name.empty()) {
            auto it = index_.emplace(name, k).first;
            it->second = std::min(it->second, k);
        }
    }
    // This comes after the index update, since the name is moved from here.
    if (!given_.empty())
        given_[k] = std::move(name);
    else if (name.empty())
        few_.erase(k);
    else
        few_[k] = std::move(name);
    if (longest_valid_) {
        // The replaced name may have been the sole longest one, so the maximum is recomputed on
        // the next query. A shorter old name cannot have set it.
        if (old_len >= longest_)
            longest_valid_ = false;
        else
            longest_ = std::max(longest_, length(k));
    }
}

void NameTable::renumber(const Renumbering &r)
{
    // Waiting blocks use the old numbering, so they are written out before the entities are
    // renumbered.
    materialize();
    r.compact(given_);
    std::unordered_map<int, std::string> kept;
    for (auto &e : few_)
        if (r.to[static_cast<size_t>(e.first)] >= 0)
            kept.emplace(r.to[static_cast<size_t>(e.first)], std::move(e.second));
    few_.swap(kept);
    count_ = r.kept;
    // The lookup index still maps names to old entity numbers and must not be used again.
    invalidate();
}

// Returns the lowest entity that bears the name, given or default, or -1 if there is none.
int NameTable::find(const std::string &name) const
{
    materialize();
    int best = -1;
    if (!given_.empty() || !few_.empty()) {
        if (!index_valid_) {
            index_.clear();
            for (int k = 0; k < static_cast<int>(given_.size()); ++k)
                if (!given_[k].empty())
                    index_.emplace(given_[k], k);  // keeps the first index
            // The map has no useful order, so the smallest index is kept explicitly. The vector
            // loop above runs upwards and needs no such step.
            for (const auto &e : few_) {
                auto it = index_.emplace(e.second, e.first).first;
                it->second = std::min(it->second, e.first);
            }
            index_valid_ = true;
        }
        auto it = index_.find(name);
        if (it != index_.end())
            best = it->second;
    }
    // A default name "<prefix><k+1>" names entity k unless k carries a given name.
    size_t plen = std::strlen(prefix_);
    // Default numbers have no leading zero and at most ten digits, which also keeps v well within
    // long long. With prefix "R", "R12" can mean entity 11, while "R012" can only be a given name.
    if (name.size() > plen && name.size() <= plen + 10 && name.compare(0, plen, prefix_) == 0 &&
        name[plen] != '0') {
        long long v = 0;
        for (size_t i = plen; i < name.size(); ++i) {
            // With a non-digit in the tail this is no default name, so the result of the
            // given-name lookup stands.
            if (name[i] < '0' || name[i] > '9')
                return best;
            v = v * 10 + (name[i] - '0');
        }
        if (v >= 1 && v <= count_) {
            int k = static_cast<int>(v - 1);
            // An entity with a given name no longer answers to its default one.
            if (!has_given(k) && (best < 0 || k < best))
                best = k;
        }
    }
    return best;
}

size_t NameTable::longest() const
{
    materialize();
    if (longest_valid_)
        return longest_;
    size_t len = 0;
    // Among default names the highest index has the longest number, so just the last such entity
    // matters. The backward search stops at the first entity missing from the map.
    int last_default = -1;
    if (given_.empty()) {
        for (const auto &e : few_)
            len = std::max(len, e.second.size());
        for (int k = count_ - 1; k >= 0 && last_default < 0; --k)
            if (few_.count(k) == 0)
                last_default = k;
    }
    for (int k = 0; k < static_cast<int>(given_.size()); ++k) {
        if (!given_[k].empty())
            len = std::max(len, given_[k].size());
        else
            last_default = k;
    }
    if (last_default >= 0)
        len = std::max(len, std::strlen(prefix_) + std::to_string(last_default + 1).size());
    longest_ = len;
    longest_valid_ = true;
    return len;
}

// ---- QMatrix -------------------------------------------------------------------------------

namespace {
bool key_less(const QTerm &a, const QTerm &b)
{
    return a.i != b.i ? a.i < b.i : a.j < b.j;
}
bool key_equal(const QTerm &a, const QTerm &b)
{
    return a.i == b.i && a.j == b.j;
}
// Puts the smaller column first, so (5, 2) and (2, 5) become the same key. The store relies on
// this: terms are sorted by (i, j) with i <= j, without duplicates.
QTerm make_term(int a, int b, double v)
{
    return a <= b ? QTerm{a, b, v} : QTerm{b, a, v};
}
}  // namespace

double QMatrix::get(int i, int j) const
{
    QTerm key = make_term(i, j, 0.0);
    auto it = std::lower_bound(terms_.begin(), terms_.end(), key, key_less);
    return (it != terms_.end() && key_equal(*it, key)) ? it->value : 0.0;
}

void QMatrix::set(int i, int j, double v)
{
    QTerm key = make_term(i, j, v);
    auto it = std::lower_bound(terms_.begin(), terms_.end(), key, key_less);
    bool found = it != terms_.end() && key_equal(*it, key);
    // Zero means absent, so setting it removes the term. Insertion and removal shift the terms
    // behind, which is why many changes go through merge() instead.
    if (v == 0.0) {
        if (found)
            terms_.erase(it);
    }
    else if (found) {
        it->value = v;
    }
    else {
        terms_.insert(it, key);
    }
}

// Merges a batch into the sorted store. The batch is stably sorted first, so for `assign` the
// last occurrence of a key wins, and for `accumulate` all occurrences are summed in order.
void QMatrix::merge(std::vector<QTerm> &batch, bool accumulate)
{
    // Sorting reorders the caller's batch. As an example, take a stored 2 and batch values 3 and
    // -5 on one key: accumulating gives 0 and drops the term, while assigning leaves -5.
    std::stable_sort(batch.begin(), batch.end(), key_less);
    std::vector<QTerm> out;
    out.reserve(terms_.size() + batch.size());
    size_t a = 0, b = 0;
    while (a < terms_.size() || b < batch.size()) {
        QTerm t;
        // Stored terms that sort before the next batch key are copied unchanged.
        if (b == batch.size() || (a < terms_.size() && key_less(terms_[a], batch[b]))) {
            out.push_back(terms_[a++]);
            continue;
        }
        if (a < terms_.size() && key_equal(terms_[a], batch[b])) {
            t = terms_[a++];
            t.value = accumulate ? t.value + batch[b].value : batch[b].value;
        }
        else {
            t = batch[b];
        }
        ++b;
        // Further batch entries with the same key are folded into t, so the output holds each key
        // once.
        while (b < batch.size() && key_equal(batch[b], t)) {
            t.value = accumulate ? t.value + batch[b].value : batch[b].value;
            ++b;
        }
        // Dropping zeros keeps the store free of explicit zero terms and lets an assignment of 0
        // delete one.
        if (t.value != 0.0)
            out.push_back(t);
    }
    terms_.swap(out);
}

void QMatrix::add_batch(size_t n, const int *c1, const int *c2, const double *v)
{
    std::vector<QTerm> batch;
    batch.reserve(n);
    for (size_t k = 0; k < n; ++k)
        batch.push_back(make_term(c1[k], c2[k], v[k]));
    merge(batch, true);
}

void QMatrix::set_batch(size_t n, const int *c1, const int *c2, const double *v)
{
    std::vector<QTerm> batch;
    batch.reserve(n);
    for (size_t k = 0; k < n; ++k)
        batch.push_back(make_term(c1[k], c2[k], v[k]));
    merge(batch, false);
}

// A term goes if either of its columns does. The order-preserving renumbering keeps the rest
// sorted and i <= j, so no sort follows.
void QMatrix::renumber_columns(const Renumbering &r)
{
    size_t w = 0;
    for (const QTerm &t : terms_) {
        if (r.removes(t.i) || r.removes(t.j))
            continue;
        terms_[w++] = QTerm{r.to[t.i], r.to[t.j], t.value};
    }
    terms_.resize(w);
}

bool QMatrix::uses_column(int c) const
{
    for (const QTerm &t : terms_)
        if (t.i == c || t.j == c)
            return true;
    return false;
}

// Expands the stored triangle into full symmetric columns for first..last, with starts relative to
// first. Terms (0,0) and (0,2) over columns 0..2 give starts {0, 2, 2, 3}: column 0 has rows 0 and
// 2, column 1 none, column 2 row 0.
void QMatrix::full_columns(int first, int last, std::vector<int64_t> &start,
                           std::vector<int> &index, std::vector<double> &value) const
{
    int n = last - first + 1;
    start.assign(static_cast<size_t>(n) + 1, 0);
    auto inside = [&](int c) { return c >= first && c <= last; };
    for (const QTerm &t : terms_) {
        if (inside(t.j))
            ++start[t.j - first + 1];
        // An off-diagonal term appears in both of its columns, a diagonal one just once.
        if (t.i != t.j && inside(t.i))
            ++start[t.i - first + 1];
    }
    for (int k = 0; k < n; ++k)
        start[k + 1] += start[k];
    index.assign(static_cast<size_t>(start[n]), 0);
    value.assign(static_cast<size_t>(start[n]), 0.0);
    std::vector<int64_t> pos(start.begin(), start.end() - 1);
    // Column c holds (row i, c) for i <= c from terms with j == c, and (row j, c) for j > c from
    // terms with i == c. Visiting terms in (i, j) order, rows within each column come out
    // ascending: first all terms (i, c) with i < c in increasing i, then the diagonal and the
    // terms (c, j) in increasing j.
    for (const QTerm &t : terms_) {
        if (inside(t.j)) {
            int64_t p = pos[t.j - first]++;
            index[p] = t.i;
            value[p] = t.value;
        }
        if (t.i != t.j && inside(t.i)) {
            int64_t p = pos[t.i - first]++;
            index[p] = t.j;
            value[p] = t.value;
        }
    }
}

// ---- NonlinearStore ------------------------------------------------------------------------

bool NonlinearStore::uses_column(int c) const
{
    for (const FormulaPiece &p : pieces) {
        if (p.col == c)
            return true;
        for (const Token &t : p.tokens)
            if (t.type == 10 && static_cast<int>(t.value) == c)
                return true;
    }
    return false;
}

// Weights are stored negated, so the sign bit marks a given weight. A weight of 0 becomes -0.0 and
// still differs from the default +0.0, which a test for < 0 would miss.
bool NonlinearStore::has_row_weight(int row) const
{
    return !row_weight.empty() && std::signbit(row_weight[static_cast<size_t>(row)]);
}

double NonlinearStore::row_weight_of(int row) const
{
    // A row without a given weight counts as weight 1.
    return has_row_weight(row) ? -row_weight[static_cast<size_t>(row)] : 1.0;
}

namespace {
// Entry k of a lazily sized vector of n entries whose default is `none`.
template <class T>
void set_lazy(std::vector<T> &v, int k, int n, T value, bool is_default, T none)
{
    // An empty vector stands for n defaults, so storing a default in it needs no allocation. Once
    // allocated, defaults are written like other values and the vector stays.
    if (v.empty()) {
        if (is_default)
            return;
        v.assign(static_cast<size_t>(n), none);
    }
    v[static_cast<size_t>(k)] = value;
}
}  // namespace

void NonlinearStore::set_row_weight(int row, int nrows, const double *weight)
{
    // A null weight takes the row back to "not given".
    set_lazy(row_weight, row, nrows, weight ? -*weight : 0.0, !weight, 0.0);
}

void NonlinearStore::set_row_status(int row, int nrows, int status)
{
    set_lazy(row_status, row, nrows, status, status == 0, 0);
}

void NonlinearStore::set_det_row(int col, int ncols, int row)
{
    set_lazy(det_row, col, ncols, row, row < 0, -1);
}

void NonlinearStore::set_initial_value(int col, int ncols, double value)
{
    // NaN means no initial value. NaN does not compare equal to itself, which is why set_lazy()
    // receives the default test as a flag.
    set_lazy(initial_value, col, ncols, value, std::isnan(value), std::nan(""));
}

// ---- structure rules -----------------------------------------------------------------------

void check_pwl_size(int k, int64_t npoints)
{
    if (npoints < 2)
        fail(kInvalid, "piecewise-linear constraint %d has %lld points (at least 2)", k,
             (long long)npoints);
}

// Checks point i against its predecessors, so it has to run for each point. Two equal x values are
// allowed, as in 0, 1, 1, 2, but 0, 1, 1, 1 fails at i = 3.
void check_pwl_point(int k, const double *x, int64_t i)
{
    if (i > 0 && x[i] < x[i - 1])
        fail(kInvalid, "piecewise-linear constraint %d: x values decrease at point %lld", k,
             (long long)i);
    if (i > 1 && x[i] == x[i - 1] && x[i] == x[i - 2])
        fail(kInvalid, "piecewise-linear constraint %d has three points with x = %g", k, x[i]);
}

// Column indices must be validated beforehand, because they are used directly as subscripts of
// coltype.
void check_gencons(const Model &m, const GenCons &g, int k)
{
    constexpr int kGenAnd = 2, kGenOr = 3, kGenAbs = 4;
    if (g.type == kGenAnd || g.type == kGenOr) {
        if (!g.vals.empty())
            fail(kInvalid, "AND/OR constraint %d cannot have constants", k);
        for (int c : g.cols)
            if (m.coltype[c] != 'B')
                fail(kInvalid, "column %d of AND/OR constraint %d is not binary", c, k);
        if (m.coltype[g.resultant] != 'B')
            fail(kInvalid, "resultant %d of AND/OR constraint %d is not binary", g.resultant, k);
    }
    if (g.type == kGenAbs && (g.cols.size() != 1 || !g.vals.empty()))
        fail(kInvalid, "ABS constraint %d needs exactly one column and no constants", k);
    // This also catches an AND or OR constraint with an empty column list, which passes the loop
    // above.
    if (g.cols.empty() && g.vals.empty())
        fail(kInvalid, "general constraint %d has no arguments", k);
}

void check_row_weight(double weight)
{
    // The negated test rejects NaN too. A negative weight must not get through: -2 would be stored
    // as 2 and read back as not given.
    if (!(weight >= 0 && std::isfinite(weight)))
        fail(kInvalid, "weight %g is not a finite number >= 0", weight);
}

// ---- Model ---------------------------------------------------------------------------------

int64_t Model::nnz() const
{
    return rowcoefs.nnz();
}

int64_t Model::nsetmembers() const
{
    int64_t n = 0;
    for (const SosSet &s : sets)
        n += static_cast<int64_t>(s.cols.size());
    return n;
}

int Model::nqrows() const
{
    return rowq.count();
}

int Model::nentities() const
{
    int n = 0;
    for (char t : coltype)
        n += t != 'C';
    return n;
}

// Gives the longest name in units of 8 characters, rounded up and at least 1: length 8 gives 1 and
// length 9 gives 2. The loop needs the name space codes from rows to objectives to be consecutive.
int Model::namelength() const
{
    size_t len = 0;
    for (int s = kRowNames; s <= kObjectiveNames; ++s)
        len = std::max(len, names(s).longest());
    for (const std::string &u : nlp.userfunc_names)
        len = std::max(len, u.size());
    return std::max<int>(1, static_cast<int>((len + 7) / 8));
}

bool Model::is_mip() const
{
    if (nentities() > 0 || !sets.empty() || !pwl.empty() || !gencons.empty())
        return true;
    // Without storage each row has the default indicator, so the scan can be skipped. A stored
    // array may still hold nothing but zeros, hence the loop.
    if (!ind_comp.stored())
        return false;
    for (size_t r = 0; r < ind_comp.size(); ++r)
        if (ind_comp[r] != 0)
            return true;
    return false;
}

NameTable &Model::names(int space)
{
    // Reuses the const overload. Removing const is valid because this object is not const here.
    return const_cast<NameTable &>(static_cast<const Model *>(this)->names(space));
}

const NameTable &Model::names(int space) const
{
    switch (space) {
    case kRowNames: return rownames;
    case kColumnNames: return colnames;
    case kSetNames: return setnames;
    case kPwlNames: return pwlnames;
    case kGenConsNames: return gcnames;
    case kObjectiveNames: return objnames;
    default: fail(kInvalid, "name space %d is not one of 1-6", space);
    }
}

int Model::count(int space) const
{
    // User function names live in a plain vector outside the name tables, so names() would reject
    // this space.
    if (space == kUserFunctionNames)
        return static_cast<int>(nlp.userfunc_names.size());
    return names(space).size();
}

std::string Model::name_of(int space, int k) const
{
    if (space == kUserFunctionNames)
        return nlp.userfunc_names[k];
    return names(space).get(k);
}

namespace {
// Built-in formula functions by name (the function codes of the token format).
int internal_function_code(const std::string &name)
{
    static const std::pair<const char *, int> table[] = {
        {"log10", 14}, {"ln", 15},  {"log", 15},  {"exp", 16},  {"abs", 17},  {"sqrt", 18},
        {"sin", 27},   {"cos", 28}, {"tan", 29},  {"asin", 30}, {"acos", 31}, {"atan", 32},
        {"min", 33},   {"max", 34}, {"pwl", 35},  {"sum", 36},  {"prod", 37}, {"product", 37},
        {"sign", 46},  {"erf", 49}, {"erfc", 50},
    };
    // The table is in lower case, so built-in names match in any case. Several names share a code,
    // such as "ln" and "log" with 15.
    std::string lower = name;
    for (char &ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const auto &e : table)
        if (lower == e.first)
            return e.second;
    return -1;
}
}  // namespace

int Model::find_name(int space, const std::string &name) const
{
    if (space == kInternalFunctionNames)
        return internal_function_code(name);
    if (space == kUserFunctionNames) {
        for (size_t k = 0; k < nlp.userfunc_names.size(); ++k)
            if (nlp.userfunc_names[k] == name)
                return static_cast<int>(k);
        return -1;
    }
    return names(space).find(name);
}

double Model::coef(int row, int col) const
{
    return rowcoefs.get(row, col);
}

void Model::set_coef(int row, int col, double v)
{
    rowcoefs.set(row, col, v);
    matrix_changed();
}

// Builds the column-wise copy on first use and returns the cached one until the matrix changes.
// The reference stays the same, but a rebuild replaces its contents.
const ColumnView &Model::column_view() const
{
    if (colview_valid_)
        return colview_;
    column_arrays(colview_.start, colview_.row, colview_.value);
    colview_valid_ = true;
    return colview_;
}

// Converts rows to columns by counting. Column sizes are counted one slot ahead, so the running
// sum turns them into starts: sizes 2, 0, 1 give {0, 2, 2, 3}. Rows are visited upwards, so row
// indices ascend within each column.
void Model::column_arrays(std::vector<int64_t> &start, std::vector<int> &row,
                          std::vector<double> &value) const
{
    const int n = ncols();
    start.assign(static_cast<size_t>(n) + 1, 0);
    for (int i = 0; i < nrows(); ++i)
        for (const Entry &e : rowcoefs[i])
            ++start[e.index + 1];
    for (int j = 0; j < n; ++j)
        start[j + 1] += start[j];
    // Exact sizes, without keeping a larger buffer a previous call left behind.
    std::vector<int>(static_cast<size_t>(start[n])).swap(row);
    std::vector<double>(static_cast<size_t>(start[n])).swap(value);
    // pos holds the next free slot of each column, leaving start intact for the caller.
    std::vector<int64_t> pos(start.begin(), start.end() - 1);
    for (int i = 0; i < nrows(); ++i)
        for (const Entry &e : rowcoefs[i]) {
            int64_t p = pos[e.index]++;
            row[p] = i;
            value[p] = e.value;
        }
}

void Model::clear()
{
    Model fresh;
    fresh.sense = sense;  // the objective sense belongs to the pair, not to the loaded data
    swap(fresh);
}

void Model::swap(Model &other)
{
    std::swap(*this, other);
    // Both cached views are dropped, so each model rebuilds its own from the data it now holds.
    colview_valid_ = false;
    other.colview_valid_ = false;
}

}  // namespace krvn
