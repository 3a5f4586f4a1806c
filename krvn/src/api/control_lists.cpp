// The control/attribute list functions: library-owned parallel arrays (ids, names, flags) that
// stay valid for the life of the process, and the name lookups.
#include "controls/catalogue.h"
#include "core/frame.h"
#include "core/problem.h"
#include "krvn.h"

#include <cctype>
#include <vector>

namespace krvn {
namespace {

// Flag words of KRVNgetcalist and KRVNgetcalist_d; the nonlinear lists use the words of
// KNLPcontrolcode. The type bits are the same in both.
constexpr int kFlagInt = KRVN_CALIST_INT, kFlagDouble = KRVN_CALIST_DOUBLE,
              kFlagString = KRVN_CALIST_STRING, kFlagControl = KRVN_CALIST_CONTROL;
constexpr int kNlpTyped = KRVN_NLPCODE_TYPED, kNlpControl = KRVN_NLPCODE_CONTROL;
// type_bits returns the KRVN_CALIST bits and AllLists puts them into the nonlinear flag words as
// well, so a difference between the two sets must stop the build.
static_assert(KRVN_NLPCODE_INT == KRVN_CALIST_INT && KRVN_NLPCODE_DOUBLE == KRVN_CALIST_DOUBLE &&
              KRVN_NLPCODE_STRING == KRVN_CALIST_STRING);

int type_bits(ValueType t)
{
    switch (t) {
    case ValueType::Int:
    case ValueType::Int64: return kFlagInt;
    case ValueType::Double: return kFlagDouble;
    case ValueType::String: return kFlagString;
    }
    return 0;
}

// Three arrays of equal length, kept in step by add. Callers receive the raw data pointers, so
// nothing may be added once a list has been handed out: a growing vector would move its storage.
struct CaList {
    std::vector<int> ids;
    std::vector<const char *> names;
    std::vector<int> flags;
    void add(int id, const char *name, int fl)
    {
        ids.push_back(id);
        names.push_back(name);
        flags.push_back(fl);
    }
};

struct AllLists {
    CaList optimizer, nonlinear, ktr, all;

    // Fills the lists in one pass over the controls and one over the attributes, so controls come
    // before attributes. nonlinear and ktr open with a "-" entry of id 0, and ktr holds nothing
    // else before its terminator.
    AllLists()
    {
        const Catalogue &cat = catalogue();
        nonlinear.add(0, "-", 0);
        ktr.add(0, "-", 0);
        for (size_t i = 0; i < cat.ncontrols; ++i) {
            const ControlDef &c = cat.controls[i];
            int fl = type_bits(c.type) | kFlagControl;
            if (c.list == ListKind::Optimizer)
                optimizer.add(c.id, upper_name(c), fl);
            if (c.list == ListKind::Nonlinear)
                nonlinear.add(c.id, upper_name(c), kNlpTyped | type_bits(c.type) | kNlpControl);
            // Per-objective controls match none of the three tests and so appear in no list.
            if (c.list != ListKind::Objective)
                all.add(c.id, c.name, fl);
        }
        for (size_t i = 0; i < cat.nattribs; ++i) {
            const AttribDef &a = cat.attribs[i];
            int fl = type_bits(a.type);
            if (a.list == ListKind::Optimizer)
                optimizer.add(a.id, upper_name(a), fl);
            if (a.list == ListKind::Nonlinear)
                nonlinear.add(a.id, upper_name(a), kNlpTyped | type_bits(a.type));
            all.add(a.id, a.name, fl);
        }
        optimizer.add(0, "", 0);
        nonlinear.add(0, "", 0);
        ktr.add(0, "", 0);
        // This list ends with a null name while the others end with an empty string, so a loop
        // over the names needs the matching test.
        all.add(0, nullptr, 0);
    }
};

const AllLists &lists()
{
    // Built on first use; C++ lets one thread initialise a local static while others wait.
    static const auto *l = new AllLists();  // never destroyed, as the control tables
    return *l;
}

// All three pointers are checked before any is written, so a failing call leaves the caller's
// pointers as they were. No count is returned; the caller has to walk the names to the terminating
// entry.
void hand_out(const CaList &l, const int **ids, const char *const **names, const int **flags)
{
    if (!ids)
        fail(kInvalid, "argument 'ids' is NULL");
    if (!names)
        fail(kInvalid, "argument 'names' is NULL");
    if (!flags)
        fail(kInvalid, "argument 'flags' is NULL");
    *ids = l.ids.data();
    *names = l.names.data();
    *flags = l.flags.data();
}

bool equal_nocase(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b)))
            return false;
    // True only when both strings ended together: for "ab" and "ABC" the loop stops after two
    // letters with a terminator against 'C', which gives false.
    return *a == *b;
}

}  // namespace
}  // namespace krvn

using namespace krvn;

extern "C" {

int KRVNgetcalist(const int **ids, const char *const **names, const int **flags)
{
    return env_call("KRVNgetcalist", [&] { hand_out(lists().optimizer, ids, names, flags); });
}

int KNLPgetcalist(const int **ids, const char *const **names, const int **flags)
{
    return env_call("KNLPgetcalist", [&] { hand_out(lists().nonlinear, ids, names, flags); });
}

int KNLPgetKTRcalist(const int **ids, const char *const **names, const int **flags)
{
    return env_call("KNLPgetKTRcalist", [&] { hand_out(lists().ktr, ids, names, flags); });
}

int KRVNgetcalist_d(const int **ids, const char *const **names, const int **flags)
{
    return env_call("KRVNgetcalist_d", [&] { hand_out(lists().all, ids, names, flags); });
}

int KNLPcontrolcode(int *id, const char *name, int *flags)
{
    return env_call("KNLPcontrolcode", [&] {
        // Cleared before the checks, so an unknown or NULL name leaves flags at 0, while id keeps
        // its old value.
        if (flags)
            *flags = 0;
        if (!name)
            fail(kInvalid, "argument 'name' is NULL");
        const CaList &l = lists().nonlinear;
        // Starts past the "-" entry and stops at the empty terminator, so neither can be matched
        // by a caller's name.
        for (size_t i = 1; l.names[i][0] != '\0'; ++i) {
            if (!equal_nocase(l.names[i], name))
                continue;
            if (id)
                *id = l.ids[i];
            if (flags)
                *flags = l.flags[i];
            return;
        }
        fail(kInvalid, "unknown nonlinear control or attribute name '%s'", name);
    });
}

int KRVNgetcontrolinfo(KRVNprob prob, const char *name, int *id, int *type)
{
    return problem_call(prob, "KRVNgetcontrolinfo", Access::NeverBusy, [&](Problem &) {
        if (!name)
            fail(kInvalid, "argument 'name' is NULL");
        const ControlDef *c = find_control(std::string_view(name));
        // An unknown name is no error here, unlike in KNLPcontrolcode: the call succeeds with id
        // -1 and type 0.
        if (id)
            *id = c ? c->id : -1;
        if (type)
            *type = c ? static_cast<int>(c->type) : 0;
    });
}

int KRVNgetattribinfo(KRVNprob prob, const char *name, int *id, int *type)
{
    return problem_call(prob, "KRVNgetattribinfo", Access::NeverBusy, [&](Problem &) {
        if (!name)
            fail(kInvalid, "argument 'name' is NULL");
        const AttribDef *a = find_attrib(std::string_view(name));
        if (id)
            *id = a ? a->id : -1;
        if (type)
            *type = a ? static_cast<int>(a->type) : 0;
    });
}

}  // extern "C"
