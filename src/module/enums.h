// Integer results wrapped into the enumeration classes of korvex.enums.
#pragma once

#include <Python.h>

#include <cstdint>
#include <vector>

namespace korvex {

/// The member of korvex.enums.<cls> for `value` (whose reference is taken over), or the value
/// itself when the class does not know it or its call fails with an Exception. NULL with the
/// exception when `value` is NULL, the package module cannot be imported or has no such class,
/// or the class call raises what is no Exception (KeyboardInterrupt, SystemExit) or MemoryError.
PyObject *wrap_in_enum_class(const char *cls, PyObject *value);

/// Name of the enumeration class of a control or attribute id, or NULL.
const char *enum_class_name_of_id(int32_t id);

/// One GenConsType member per code, in order (an unknown code gives a plain int). Throws
/// nanobind::python_error on Python failures and an IndexError for a member value outside the
/// 32-bit range; run it inside an entry frame.
PyObject *conv_genconstypes2list(const std::vector<int32_t> &codes);

}  // namespace korvex
