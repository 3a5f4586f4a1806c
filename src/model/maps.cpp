// Coefficient maps: the ownership rules (one reference per variable key) and the rule that an
// exact zero coefficient is never stored.
#include "model/maps.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace korvex {

namespace {

inline void take(VarObject *v)
{
    Py_INCREF(reinterpret_cast<PyObject *>(v));
}
inline void drop(VarObject *v)
{
    Py_DECREF(reinterpret_cast<PyObject *>(v));
}

}  // namespace

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Free lists of the small blocks that expressions allocate and free by the million while a
// model is built operator by operator (the map objects and the bucket arrays of maps of a few
// terms): a block freed goes onto the list of its size class and the next request of that class
// takes it back, instead of a round trip through malloc. Maps are made and freed only by
// code holding the interpreter lock (their keys are Python objects), which keeps the lists to
// one thread at a time; each list keeps a bounded number of blocks.
class SmallBlocks {
public:
    static constexpr std::size_t kGranule = 16;
    static constexpr std::size_t kMaxBytes = 512;

    void *get(std::size_t bytes)
    {
        const std::size_t c = size_class(bytes);
        if (Node *node = heads_[c]) {
            heads_[c] = node->next;
            --counts_[c];
            return node;
        }
        return allocate_block(c * kGranule);
    }
    void put(void *p, std::size_t bytes) noexcept
    {
        const std::size_t c = size_class(bytes);
        if (counts_[c] >= kMaxKept) {
            free_block(p);
            return;
        }
        auto *node = static_cast<Node *>(p);
        node->next = heads_[c];
        heads_[c] = node;
        ++counts_[c];
    }

private:
    struct Node {
        Node *next;
    };
    // Beyond the lists, blocks come from Python's small-object allocator: denser than malloc
    // (no header per block) and cheaper. Under AddressSanitizer every block goes to the
    // checked allocator instead.
    static void *allocate_block(std::size_t bytes)
    {
#ifdef __SANITIZE_ADDRESS__
        return ::operator new(bytes);
#else
        void *p = PyObject_Malloc(bytes);
        if (!p)
            throw std::bad_alloc();
        return p;
#endif
    }
    static void free_block(void *p) noexcept
    {
#ifdef __SANITIZE_ADDRESS__
        ::operator delete(p);
#else
        PyObject_Free(p);
#endif
    }
    static constexpr std::size_t kClasses = kMaxBytes / kGranule + 1;
#ifdef __SANITIZE_ADDRESS__
    static constexpr std::uint32_t kMaxKept = 0;  // every block back to the checked allocator
#else
    static constexpr std::uint32_t kMaxKept = 2048;
#endif
    static std::size_t size_class(std::size_t bytes)
    {
        return (std::max(bytes, sizeof(Node)) + kGranule - 1) / kGranule;
    }

    Node *heads_[kClasses] = {};
    std::uint32_t counts_[kClasses] = {};
};

// Never destroyed: blocks still listed at exit go with the process.
#ifdef Py_GIL_DISABLED
thread_local
#endif
    SmallBlocks &small_blocks = *new SmallBlocks();
}  // namespace

void *LinearTermMap::operator new(std::size_t bytes)
{
    return small_blocks.get(bytes);
}
void *LinearTermMap::operator new(std::size_t bytes, const std::nothrow_t &) noexcept
{
    try {
        return small_blocks.get(bytes);
    }
    catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void LinearTermMap::operator delete(void *p, std::size_t bytes) noexcept
{
    small_blocks.put(p, bytes);
}

void *allocate_buckets(std::size_t bytes)
{
    if (bytes <= SmallBlocks::kMaxBytes)
        return small_blocks.get(bytes);
    if (bytes < kHugePage)
        return ::operator new(bytes);
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void *p = std::aligned_alloc(kHugePage, rounded);
    if (!p)
        throw std::bad_alloc();
    madvise(p, rounded, MADV_HUGEPAGE);  // a hint: failure changes nothing
    return p;
}

void free_buckets(void *p, std::size_t bytes) noexcept
{
    if (bytes <= SmallBlocks::kMaxBytes)
        small_blocks.put(p, bytes);
    else if (bytes < kHugePage)
        ::operator delete(p);
    else
        std::free(p);
}

// A map object is the 16-byte header and the inline terms: 112 bytes with six.
static_assert(sizeof(LinearTermMap) ==
              16 + LinearTermMap::kInline * sizeof(LinearTermMap::value_type));

namespace {
constexpr std::size_t kFlatBytes = LinearTermMap::kFlatMax * sizeof(LinearTermMap::value_type);
}

static_assert(sizeof(LinearTermMap::Table) <=
              sizeof(LinearTermMap::value_type[LinearTermMap::kInline]));

LinearTermMap::LinearTermMap(const LinearTermMap &other, std::size_t extra)
{
    const std::size_t count = other.size() + extra;
    if (count > kFlatMax) {
        // The table's own rule: it grows on an insert that finds size() >= the load threshold.
        const Table *source = other.is_table() ? other.table() : nullptr;
        if (source && count <= static_cast<std::size_t>(static_cast<float>(source->bucket_count()) *
                                                        source->max_load_factor())) {
            adopt_table(Table(*source));  // the buckets as they are, nothing hashed again
            return;
        }
        Table table(static_cast<std::size_t>(static_cast<float>(count) / kLoadFactor) + 1);
        table.max_load_factor(kLoadFactor);
        for (const auto &item : other)
            table.emplace(item.first, item.second);
        adopt_table(std::move(table));
        return;
    }
    if (count > kInline)
        ptr_ = allocate_buckets(kFlatBytes);
    value_type *out = entries();
    for (const auto &item : other)
        out[size_++] = item;
}

LinearTermMap::LinearTermMap(std::size_t count, float load_factor)
{
    if (count > kFlatMax)
        make_table(count, load_factor);
    else if (count > kInline)
        ptr_ = allocate_buckets(kFlatBytes);
}

LinearTermMap::~LinearTermMap()
{
    if (is_table())
        table_.~Table();
    else if (ptr_)
        free_buckets(ptr_, kFlatBytes);
}

void LinearTermMap::adopt_table(Table &&table) noexcept
{
    if (ptr_)
        free_buckets(ptr_, kFlatBytes);
    ptr_ = nullptr;
    new (&table_) Table(std::move(table));
    size_ = kTableMark;
}

void LinearTermMap::make_table(std::size_t count, float load_factor)
{
    Table table(static_cast<std::size_t>(static_cast<float>(count) / load_factor) + 1);
    table.max_load_factor(load_factor);
    for (value_type *p = entries(), *last = p + size_; p != last; ++p)
        table.emplace(p->first, p->second);  // may throw: the map is unchanged
    adopt_table(std::move(table));
}

bool LinearTermMap::grow()
{
    if (!ptr_) {
        auto *array = static_cast<value_type *>(allocate_buckets(kFlatBytes));
        std::copy(inline_, inline_ + size_, array);
        ptr_ = array;
        return true;
    }
    // Room for half as many again: the table of 16 buckets that a map growing term by term
    // would have reached by now.
    make_table(kFlatMax + kFlatMax / 2, kLoadFactor);
    return false;
}

void LinearTermMap::ensure_room(std::size_t count)
{
    if (is_table()) {
        Table *table = this->table();
        const float room = static_cast<float>(table->bucket_count()) * table->max_load_factor();
        if (static_cast<float>(count) > room)
            table->reserve(count);
        return;
    }
    // Counts up to twice the flat size are often sums of maps sharing variables: those stay
    // flat until a term finds no room.
    if (count <= 2 * kFlatMax && !(count > kFlatMax && size_ == kFlatMax))
        return;
    make_table(std::max<std::size_t>(count, kFlatMax + kFlatMax / 2), kLoadFactor);
}

LinearTermMap *linmap_new() noexcept
{
    return new (std::nothrow) LinearTermMap();
}
LinearTermMap *linmap_new_sized(std::size_t count, float load_factor) noexcept
{
    try {
        return new LinearTermMap(count, load_factor);
    }
    catch (const std::bad_alloc &) {
        return nullptr;
    }
}
QuadraticTermMap *quadmap_new() noexcept
{
    return new (std::nothrow) QuadraticTermMap();
}
VarIdSet *idset_new() noexcept
{
    return new (std::nothrow) VarIdSet();
}

namespace {

// c added to v's coefficient in a map or table: an entry inserted takes a reference, one
// that sums to zero leaves and drops it. May throw before anything is taken.
template <class Map>
void add_term(Map *map, VarObject *v, double c)
{
    auto [found, inserted] = map->try_emplace(v, c);
    if (inserted) {
        take(v);
        return;
    }
    const double sum = found->second + c;
    if (sum == 0.0) {
        map->erase(found);
        drop(v);
    }
    else {
        found.value() = sum;
    }
}

[[gnu::noinline]] void add_flat_term(LinearTermMap *map, VarObject *v, double c)
{
    add_term(map, v, c);
}

}  // namespace

// Flattened: the table's insertion inlined, so that the lookups of a run of calls overlap.
[[gnu::flatten]] int linmap_add(LinearTermMap *map, VarObject *v, double c)
{
    if (c == 0.0)
        return 0;
    // Large sums go to the table itself, as fast as a plain table (the flat case out of line
    // lets the compiler inline the table's insertion here).
    if (LinearTermMap::Table *table = map->hash_table())
        add_term(table, v, c);
    else
        add_flat_term(map, v, c);
    return 0;
}

int linmap_set(LinearTermMap *map, VarObject *v, double c) noexcept
{
    auto found = map->find(v);
    if (found != map->end()) {
        if (c == 0.0) {
            map->erase(found);
            drop(v);
        }
        else {
            found.value() = c;
        }
        return 0;
    }
    if (c == 0.0)
        return 0;
    try {
        map->try_emplace(v, c);
    }
    catch (...) {
        return -1;
    }
    take(v);
    return 0;
}

int linmap_erase(LinearTermMap *map, VarObject *v) noexcept
{
    if (map->erase(v))
        drop(v);
    return 0;
}

int linmap_copy(LinearTermMap **out, const LinearTermMap *src)
{
    return linmap_copy_with_room(out, src, 0);
}

int linmap_copy_with_room(LinearTermMap **out, const LinearTermMap *src, std::size_t extra)
{
    auto *copy = new LinearTermMap(*src, extra);  // may throw: nothing taken yet
    for (auto &item : *copy)
        take(item.first);
    *out = copy;
    return 0;
}

void linmap_free(LinearTermMap **slot) noexcept
{
    LinearTermMap *map = *slot;
    *slot = nullptr;
    if (map->sharers > 0) {
        --map->sharers;
        return;
    }
    for (auto &item : *map)
        drop(item.first);
    delete map;
}

int linmap_unshare(LinearTermMap **slot) noexcept
{
    LinearTermMap *map = *slot;
    if (!map || map->sharers == 0)
        return 0;
    LinearTermMap *copy = nullptr;
    try {
        linmap_copy(&copy, map);
    }
    catch (const std::bad_alloc &) {
        return -1;
    }
    --map->sharers;
    *slot = copy;
    return 0;
}

void linmap_scale(LinearTermMap *map, double x) noexcept
{
    for (auto it = map->begin(); it != map->end();) {
        const double c = it->second * x;
        if (c == 0.0) {
            VarObject *v = it->first;
            it = map->erase(it);
            Py_DECREF(reinterpret_cast<PyObject *>(v));
        }
        else {
            it.value() = c;
            ++it;
        }
    }
}

int quadmap_add(QuadraticTermMap *qmap, VarObject *first, VarObject *second, double c) noexcept
{
    if (c == 0.0)
        return 0;
    auto outer = qmap->find(first);
    if (outer == qmap->end()) {
        LinearTermMap *inner = linmap_new();
        if (!inner)
            return -1;
        try {
            outer = qmap->emplace(first, inner).first;
        }
        catch (...) {
            delete inner;
            return -1;
        }
        take(first);
        return linmap_set(inner, second, c);
    }
    LinearTermMap *inner = outer->second;
    auto found = inner->find(second);
    if (found == inner->end())
        return linmap_set(inner, second, c);
    const double sum = found->second + c;
    if (sum != 0.0) {
        found.value() = sum;
        return 0;
    }
    inner->erase(found);
    drop(second);
    if (inner->empty()) {
        qmap->erase(outer);
        delete inner;
        drop(first);
    }
    return 0;
}

int quadmap_put_inner(QuadraticTermMap *qmap, VarObject *first, LinearTermMap *inner)
{
    try {
        qmap->emplace(first, inner);
    }
    catch (...) {
        linmap_free(&inner);
        throw;
    }
    take(first);
    return 0;
}

int64_t quadmap_count_terms(const QuadraticTermMap *qmap) noexcept
{
    int64_t count = 0;
    for (const auto &item : *qmap)
        count += static_cast<int64_t>(item.second->size());
    return count;
}

void quadmap_free(QuadraticTermMap **slot) noexcept
{
    QuadraticTermMap *qmap = *slot;
    *slot = nullptr;
    for (auto &item : *qmap) {
        LinearTermMap *inner = item.second;
        linmap_free(&inner);
        drop(item.first);
    }
    delete qmap;
}

int idset_insert(VarIdSet *set, const VarObject *v)
{
    set->insert({var_id(v), true});
    return 0;
}

void idset_free(VarIdSet **slot) noexcept
{
    delete *slot;
    *slot = nullptr;
}

}  // namespace korvex
