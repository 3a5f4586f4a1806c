// Storage of an unlinked variable's bounds, threshold and name: the usual bound values are
// coded in two bits each of the variable's flags, other values live in module-wide maps.
// Every setter stores a map entry before it switches the code to "stored", so a failed
// insertion leaves the previous value readable; readers look entries up with find.
#include "model/unlinked_maps.h"
#include "model/var.h"
#include "module/state.h"

#include <cmath>
#include <stdexcept>

namespace korvex {

namespace {

constexpr double kInfinity = 1e20;
constexpr uint8_t kStoredCode = 3;

double read_map(const VarAttributeMap *map, uint64_t id, double fallback)
{
    if (!map)
        return fallback;
    auto found = map->values.find(id);
    return found == map->values.end() ? fallback : found->second;
}

void erase_map(VarAttributeMap *map, uint64_t id)
{
    if (map)
        map->values.erase(id);
}

// The module-wide maps exist from module start-up to its teardown.
template <class Map>
Map *require(Map *map)
{
    if (!map)
        throw std::runtime_error("Korvex module is not initialized");
    return map;
}

// Stores x under the code that `encode` gives, in bits [shift, shift + 2) of the flags.
template <class Encode>
void store_bound(VarObject *v, double x, VarAttributeMap *map, int shift, Encode encode)
{
    const uint8_t mask = static_cast<uint8_t>(3u << shift);
    const uint8_t old_code = static_cast<uint8_t>((v->flags & mask) >> shift);
    const uint8_t code = encode(x);
    if (code == kStoredCode)
        require(map)->values[var_id(v)] = x;  // may throw: flags still describe the old value
    else if (old_code == kStoredCode)
        erase_map(map, var_id(v));
    v->flags = static_cast<uint8_t>((v->flags & ~mask) | (code << shift));
}

}  // namespace

double get_unlinked_var_lb(const VarObject *v)
{
    switch (v->flags & kVarLbCodeMask) {
    case 0: return 0.0;
    case 1: return -kInfinity;
    case 2: return 1.0;
    default: return read_map(module_state.unlinked_lb, var_id(v), 0.0);
    }
}

double get_unlinked_var_ub(const VarObject *v)
{
    switch ((v->flags & kVarUbCodeMask) >> 2) {
    case 0: return kInfinity;
    case 1: return 0.0;
    case 2: return 1.0;
    default: return read_map(module_state.unlinked_ub, var_id(v), kInfinity);
    }
}

double get_unlinked_var_threshold(const VarObject *v)
{
    if (!(v->flags & kVarHasThreshold))
        return -kInfinity;
    return read_map(module_state.unlinked_threshold, var_id(v), -kInfinity);
}

void set_unlinked_var_lb(VarObject *v, double x)
{
    store_bound(v, x, module_state.unlinked_lb, 0, [](double value) -> uint8_t {
        if (value == 0.0)
            return 0;
        if (value <= -kInfinity)
            return 1;
        if (value == 1.0)
            return 2;
        return kStoredCode;
    });
}

void set_unlinked_var_ub(VarObject *v, double x)
{
    store_bound(v, x, module_state.unlinked_ub, 2, [](double value) -> uint8_t {
        if (value >= kInfinity)
            return 0;
        if (value == 0.0)
            return 1;
        if (value == 1.0)
            return 2;
        return kStoredCode;
    });
}

void set_unlinked_var_threshold(VarObject *v, double x)
{
    VarAttributeMap *map = module_state.unlinked_threshold;
    if (x == -kInfinity) {
        if (v->flags & kVarHasThreshold)
            erase_map(map, var_id(v));
        v->flags &= static_cast<uint8_t>(~kVarHasThreshold);
        return;
    }
    require(map)->values[var_id(v)] = x;  // may throw: the flag is set only afterwards
    v->flags |= kVarHasThreshold;
}

int varname_erase(VarNameMap *map, uint64_t id) noexcept
{
    auto found = map->names.find(id);
    if (found == map->names.end())
        return 0;
    PyObject *name = found->second;
    map->names.erase(found);
    Py_XDECREF(name);
    return 0;
}

void release_unlinked_var_data(VarObject *v) noexcept
{
    const uint64_t id = var_id(v);
    if ((v->flags & kVarLbCodeMask) == kVarLbCodeMask)
        erase_map(module_state.unlinked_lb, id);
    if ((v->flags & kVarUbCodeMask) == kVarUbCodeMask)
        erase_map(module_state.unlinked_ub, id);
    if (v->flags & kVarHasThreshold)
        erase_map(module_state.unlinked_threshold, id);
    if ((v->flags & kVarHasName) && module_state.unlinked_names)
        varname_erase(module_state.unlinked_names, id);
    v->flags = 0;
}

}  // namespace korvex
