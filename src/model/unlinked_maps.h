// Module-wide values of unlinked variables, keyed by the variable's 48-bit id (var_id).
// Created by module start-up, deleted by its teardown.
#pragma once

#include <Python.h>

#include "model/maps.h"

#include <tsl/robin_map.h>

#include <cstdint>

namespace korvex {

struct VarAttributeMap {
    tsl::robin_map<uint64_t, double, MixHash> values;
};

struct VarNameMap {
    tsl::robin_map<uint64_t, PyObject *, MixHash> names;  // strong references to str objects
    ~VarNameMap()
    {
        for (auto &item : names)
            Py_XDECREF(item.second);
    }
};

/// Drops the name stored for id (which must be present) and removes the entry.
int varname_erase(VarNameMap *map, uint64_t id) noexcept;

}  // namespace korvex
