// Catalogue of controls and attributes: one record per item, built from catalogue.def.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace krvn {

// Value type of an item; the numbers are the public ParameterType codes.
enum class ValueType : int { Int = 1, Int64 = 2, Double = 3, String = 4 };

// Where an item is listed: KRVNgetcalist, KNLPgetcalist, or per objective (no list).
enum class ListKind : int { Optimizer, Nonlinear, Objective };

struct ControlDef {
    int id;
    const char *name;  // lower case
    ValueType type;    // Int, Double or String
    ListKind list;
    int64_t int_default;  // Int
    int64_t int_min, int_max;
    double dbl_default;  // Double
    double dbl_min, dbl_max;
    bool dbl_max_open;        // the upper bound itself is excluded
    const char *str_default;  // String
    int slot;                 // index among the controls of the same type
};

struct AttribDef {
    int id;
    const char *name;
    ValueType type;  // Int, Int64, Double or String
    ListKind list;
};

// Named ids, e.g. ctrl::outputlog, attr::rows.
namespace ctrl {
enum : int {
#define KRVN_CTRL_INT(id, name, def, lo, hi, list) name = id,
#define KRVN_CTRL_DBL(id, name, def, lo, hi, open, list) name = id,
#define KRVN_CTRL_STR(id, name, def, list) name = id,
#include "catalogue.def"
};
}  // namespace ctrl

namespace attr {
enum : int {
#define KRVN_ATTR(id, name, type, list) name = id,
#include "catalogue.def"
    // Not listed: the companion's optimizer problem, read with KNLPgetptrattrib only.
    knlp_problem = 12601,
};
}  // namespace attr

// Longest string value a string control holds, in bytes.
constexpr size_t kMaxStringControl = 1023;

struct Catalogue {
    const ControlDef *controls;
    size_t ncontrols;
    const AttribDef *attribs;
    size_t nattribs;
    size_t nint, ndbl, nstr;  // controls per type (sizes of the value arrays)
};

const Catalogue &catalogue();

// Lookups; NULL when unknown. By-name lookups take the lower-case or the upper-case form.
const ControlDef *find_control(int id);
const AttribDef *find_attrib(int id);
const ControlDef *find_control(std::string_view name);
const AttribDef *find_attrib(std::string_view name);

// The name in the upper-case form the lists show.
const char *upper_name(const ControlDef &c);
const char *upper_name(const AttribDef &a);

}  // namespace krvn
