// Live-handle registry (see registry.h).
#include "core/registry.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace krvn {
namespace {

constexpr uint64_t kProblemMagic = 0x6b72766e50524f42ull;    // "krvnPROB"
constexpr uint64_t kCompanionMagic = 0x6b6e6c7050524f42ull;  // "knlpPROB"
constexpr uint64_t kBranchMagic = 0x6b72766e42524f42ull;     // "krvnBROB"

// The map's key is the address of the struct that shell owns, so a key cannot be reused by a new
// handle while its entry exists.
struct HandleEntry {
    ObjectKind kind;
    std::shared_ptr<void> shell;  // owns the handle struct
};

std::mutex &registry_mutex()
{
    static std::mutex m;
    return m;
}

// Never destroyed: handles may still be looked up from threads running during process exit.
std::unordered_map<const void *, HandleEntry> &entries()
{
    static auto *map = new std::unordered_map<const void *, HandleEntry>();
    return *map;
}

// Looks the address up before anything reads through it, so a destroyed or foreign pointer is only
// compared, never dereferenced. Call it with the registry mutex held; the raw pointer it returns
// is good only until that mutex is released, because another thread may then erase the entry.
template <class Shell>
Shell *live(const void *handle, ObjectKind kind)
{
    if (!handle)
        return nullptr;
    auto it = entries().find(handle);
    if (it == entries().end() || it->second.kind != kind)
        return nullptr;
    return static_cast<Shell *>(it->second.shell.get());
}

}  // namespace

namespace registry {

KRVNprob add_problem(std::shared_ptr<Problem> pair)
{
    // The shell shares ownership of the record, so the record lives at least as long as this
    // entry. The companion's shell holds a share too, and removing one handle leaves the other
    // usable.
    auto shell = std::make_shared<krvn_problem>(krvn_problem{kProblemMagic, std::move(pair)});
    std::lock_guard<std::mutex> g(registry_mutex());
    entries().emplace(shell.get(), HandleEntry{ObjectKind::Problem, shell});
    return shell.get();
}

KNLPprob add_companion(std::shared_ptr<Problem> pair)
{
    auto shell = std::make_shared<knlp_problem>(knlp_problem{kCompanionMagic, std::move(pair)});
    std::lock_guard<std::mutex> g(registry_mutex());
    entries().emplace(shell.get(), HandleEntry{ObjectKind::Companion, shell});
    return shell.get();
}

KRVNbranchobject add_branch_object(std::shared_ptr<Problem> owner, int id)
{
    auto shell = std::make_shared<krvn_branchobject>();
    shell->magic = kBranchMagic;
    // The owner is kept as a weak reference: a branching object does not keep its problem alive,
    // and users must lock() it and expect null.
    shell->owner = owner;
    shell->id = id;
    std::lock_guard<std::mutex> g(registry_mutex());
    entries().emplace(shell.get(), HandleEntry{ObjectKind::BranchObject, shell});
    return shell.get();
}

std::shared_ptr<Problem> problem(KRVNprob p)
{
    std::lock_guard<std::mutex> g(registry_mutex());
    auto *shell = live<krvn_problem>(p, ObjectKind::Problem);
    if (!shell || shell->magic != kProblemMagic)
        return nullptr;
    // Returns a counted copy made under the mutex, so a call already running keeps its record even
    // if the handle is removed meanwhile.
    return shell->pair;
}

std::shared_ptr<Problem> companion(KNLPprob k)
{
    std::lock_guard<std::mutex> g(registry_mutex());
    auto *shell = live<knlp_problem>(k, ObjectKind::Companion);
    if (!shell || shell->magic != kCompanionMagic)
        return nullptr;
    return shell->pair;
}

// Hands out the shell itself rather than a raw pointer, which is why it does its own lookup
// instead of using live(): the caller's copy outlives a later removal.
std::shared_ptr<krvn_branchobject> branch_object(KRVNbranchobject bo)
{
    std::lock_guard<std::mutex> g(registry_mutex());
    if (!bo)
        return nullptr;
    auto it = entries().find(bo);
    if (it == entries().end() || it->second.kind != ObjectKind::BranchObject)
        return nullptr;
    auto shell = std::static_pointer_cast<krvn_branchobject>(it->second.shell);
    if (shell->magic != kBranchMagic)
        return nullptr;
    return shell;
}

// Leaves *kind untouched when it returns false.
bool kind_of(const void *object, ObjectKind *kind)
{
    std::lock_guard<std::mutex> g(registry_mutex());
    if (!object)
        return false;
    auto it = entries().find(object);
    if (it == entries().end())
        return false;
    *kind = it->second.kind;
    return true;
}

namespace {
// Erase under the lock, release the shell (and possibly the record) outside it.
void erase(const void *handle, ObjectKind kind)
{
    // Declared outside the block so that it is destroyed after the guard. Dropping the last
    // reference can run ~Problem, which closes the log file, and that should not happen under the
    // mutex every handle lookup needs.
    std::shared_ptr<void> released;
    {
        std::lock_guard<std::mutex> g(registry_mutex());
        auto it = entries().find(handle);
        if (it == entries().end() || it->second.kind != kind)
            return;
        released = std::move(it->second.shell);
        entries().erase(it);
    }
}
}  // namespace

void remove_problem(KRVNprob p)
{
    erase(p, ObjectKind::Problem);
}

void remove_companion(KNLPprob k)
{
    erase(k, ObjectKind::Companion);
}

bool remove_branch_object(KRVNbranchobject bo)
{
    // The lookup takes and releases the registry mutex itself; erase() locks it again, as it is
    // not recursive.
    if (!branch_object(bo))
        return false;
    erase(bo, ObjectKind::BranchObject);
    return true;
}

void remove_branch_objects_of(const Problem *owner)
{
    // Declared before the guard, so it is destroyed after it and the collected shells are freed
    // with the mutex released.
    std::vector<std::shared_ptr<void>> released;
    std::lock_guard<std::mutex> g(registry_mutex());
    for (auto it = entries().begin(); it != entries().end();) {
        if (it->second.kind == ObjectKind::BranchObject) {
            auto *bo = static_cast<krvn_branchobject *>(it->second.shell.get());
            auto o = bo->owner.lock();
            // Objects whose owner is already gone are swept up too, whichever problem was asked
            // for.
            if (!o || o.get() == owner) {
                bo->magic = 0;
                released.push_back(std::move(it->second.shell));
                // erase() returns the next entry, so the continue must skip the increment below or
                // one entry would be missed.
                it = entries().erase(it);
                continue;
            }
        }
        ++it;
    }
}

}  // namespace registry
}  // namespace krvn
