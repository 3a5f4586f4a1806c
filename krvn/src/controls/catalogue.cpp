// Catalogue records and lookups, built once from catalogue.def.
#include "catalogue.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

namespace krvn {
namespace {

constexpr ListKind Optimizer = ListKind::Optimizer;
constexpr ListKind Nonlinear = ListKind::Nonlinear;
constexpr ListKind Objective = ListKind::Objective;
constexpr ValueType Int = ValueType::Int;
constexpr ValueType Int64 = ValueType::Int64;
constexpr ValueType Double = ValueType::Double;
constexpr ValueType String = ValueType::String;

const ControlDef kControls[] = {
#define KRVN_CTRL_INT(id, name, def, lo, hi, list) \
    {id, #name, Int, list, def, lo, hi, 0.0, 0.0, 0.0, false, nullptr, -1},
#define KRVN_CTRL_DBL(id, name, def, lo, hi, open, list) \
    {id, #name, Double, list, 0, 0, 0, def, lo, hi, open, nullptr, -1},
#define KRVN_CTRL_STR(id, name, def, list) \
    {id, #name, String, list, 0, 0, 0, 0.0, 0.0, 0.0, false, def, -1},
#include "catalogue.def"
};

const AttribDef kAttribs[] = {
#define KRVN_ATTR(id, name, type, list) {id, #name, type, list},
#include "catalogue.def"
};

std::string to_upper(const char *s)
{
    std::string u(s);
    for (char &ch : u)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return u;
}

struct Tables {
    Catalogue cat{};
    std::vector<ControlDef> controls;
    std::vector<std::string> control_upper;
    std::vector<std::string> attrib_upper;
    std::vector<const ControlDef *> controls_by_id;
    std::vector<const AttribDef *> attribs_by_id;

    Tables() : controls(std::begin(kControls), std::end(kControls))
    {
        size_t counts[5] = {0, 0, 0, 0, 0};
        for (ControlDef &c : controls)
            c.slot = static_cast<int>(counts[int(c.type)]++);
        cat.controls = controls.data();
        cat.ncontrols = controls.size();
        cat.attribs = kAttribs;
        cat.nattribs = std::size(kAttribs);
        cat.nint = counts[int(Int)];
        cat.ndbl = counts[int(Double)];
        cat.nstr = counts[int(String)];
        for (const ControlDef &c : controls) {
            control_upper.push_back(to_upper(c.name));
            controls_by_id.push_back(&c);
        }
        for (const AttribDef &a : kAttribs) {
            attrib_upper.push_back(to_upper(a.name));
            attribs_by_id.push_back(&a);
        }
        auto by_id = [](auto *x, auto *y) { return x->id < y->id; };
        std::sort(controls_by_id.begin(), controls_by_id.end(), by_id);
        std::sort(attribs_by_id.begin(), attribs_by_id.end(), by_id);
    }
};

// Never destroyed: a solve still running on another thread while the process exits reads it.
const Tables &tables()
{
    static const auto *t = new Tables();
    return *t;
}

template <class Def>
const Def *find_by_id(const std::vector<const Def *> &v, int id)
{
    auto it =
        std::lower_bound(v.begin(), v.end(), id, [](const Def *d, int key) { return d->id < key; });
    return it != v.end() && (*it)->id == id ? *it : nullptr;
}

}  // namespace

const Catalogue &catalogue()
{
    return tables().cat;
}

const ControlDef *find_control(int id)
{
    return find_by_id(tables().controls_by_id, id);
}

const AttribDef *find_attrib(int id)
{
    return find_by_id(tables().attribs_by_id, id);
}

const ControlDef *find_control(std::string_view name)
{
    const Tables &t = tables();
    for (size_t i = 0; i < t.controls.size(); ++i)
        if (name == t.controls[i].name || name == t.control_upper[i])
            return &t.controls[i];
    return nullptr;
}

const AttribDef *find_attrib(std::string_view name)
{
    const Tables &t = tables();
    for (size_t i = 0; i < std::size(kAttribs); ++i)
        if (name == kAttribs[i].name || name == t.attrib_upper[i])
            return &kAttribs[i];
    return nullptr;
}

const char *upper_name(const ControlDef &c)
{
    const Tables &t = tables();
    return t.control_upper[static_cast<size_t>(&c - t.controls.data())].c_str();
}

const char *upper_name(const AttribDef &a)
{
    return tables().attrib_upper[static_cast<size_t>(&a - kAttribs)].c_str();
}

}  // namespace krvn
