// Handle registry: which handle values are live, and what they refer to.
//
// A handle passed in by a caller is never dereferenced before it has been found in the registry
// (under the registry lock), so NULL, destroyed, foreign or stale values are refused cleanly.
// Handles hold the problem record through a shared_ptr: a call that has looked up its record keeps
// it alive even if another thread destroys the problem meanwhile.
#pragma once

#include "core/problem.h"
#include "solve/branching.h"

#include <cstdint>
#include <memory>

struct krvn_problem {
    uint64_t magic;
    std::shared_ptr<krvn::Problem> pair;
};

struct knlp_problem {
    uint64_t magic;
    std::shared_ptr<krvn::Problem> pair;
};

struct krvn_branchobject {
    uint64_t magic;
    std::weak_ptr<krvn::Problem> owner;
    krvn::ErrorRecord error;
    int id = 0;
    bool library_owned = false;  // a candidate lent to a callback, or handed over
    krvn::Branching content;     // branches, priority, preferred branch
};

namespace krvn {

enum class ObjectKind { Problem, Companion, BranchObject };

namespace registry {

// New handles, registered as live.
KRVNprob add_problem(std::shared_ptr<Problem> pair);
KNLPprob add_companion(std::shared_ptr<Problem> pair);
KRVNbranchobject add_branch_object(std::shared_ptr<Problem> owner, int id);

// The record of a live handle, or nullptr (no dereference of unknown values).
std::shared_ptr<Problem> problem(KRVNprob p);
std::shared_ptr<Problem> companion(KNLPprob k);
// The live branching object; the caller's reference keeps it valid even if it is destroyed.
std::shared_ptr<krvn_branchobject> branch_object(KRVNbranchobject bo);

// Kind of a live handle of any type; false if the value is not a live handle.
bool kind_of(const void *object, ObjectKind *kind);

// Removes the handle and frees its shell; the record lives on while calls still use it.
void remove_problem(KRVNprob p);
void remove_companion(KNLPprob k);
// Removes every branching object owned by `owner` (problem destruction).
void remove_branch_objects_of(const Problem *owner);
bool remove_branch_object(KRVNbranchobject bo);

}  // namespace registry
}  // namespace krvn
