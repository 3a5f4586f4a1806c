#include "control_values.h"

#include "base/error.h"
#include "krvn.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace krvn {

namespace {

// Shortest text that reads back as the same double ("1e-06", "0.5", "inf").
std::string format_double(double v)
{
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

const ControlDef &control_of_type(int id, ValueType type)
{
    const ControlDef *c = find_control(id);
    if (!c || c->type != type || !ControlValues::stored_here(*c))
        fail(kInternal, "control %d is not a stored control of the requested type", id);
    return *c;
}

}  // namespace

void check_int_value(const ControlDef &c, int64_t v)
{
    if (c.type != ValueType::Int)
        fail(kInvalid, "control %s is not an integer control", c.name);
    if (v < c.int_min || v > c.int_max)
        fail(kInvalid, "control %s: value %lld out of range [%lld,%lld]", c.name,
             static_cast<long long>(v), static_cast<long long>(c.int_min),
             static_cast<long long>(c.int_max));
    // iisops: 4 is taken as the integrality bit as well (the value it had before 16).
    const int64_t iisops_bits = KRVN_IISOPS_BOUNDS | KRVN_IISOPS_ROWS | KRVN_IISOPS_INTEGRALITY |
                                KRVN_IISOPS_INTEGRALITY_OLD;
    if (c.id == ctrl::iisops && (v & ~iisops_bits) != 0)
        fail(kInvalid, "control %s: value %lld sets bits other than 1, 2, 4 and 16", c.name,
             static_cast<long long>(v));
}

void check_double_value(const ControlDef &c, double v)
{
    if (c.type != ValueType::Double)
        fail(kInvalid, "control %s is not a double control", c.name);
    if (std::isnan(v))
        fail(kInvalid, "control %s: value is NaN", c.name);
    if (v < c.dbl_min || v > c.dbl_max || (c.dbl_max_open && v == c.dbl_max))
        fail(kInvalid, "control %s: value %s out of range [%s,%s%c", c.name,
             format_double(v).c_str(), format_double(c.dbl_min).c_str(),
             format_double(c.dbl_max).c_str(), c.dbl_max_open ? ')' : ']');
    if (c.id == ctrl::knlp_objsense && v != 1.0 && v != -1.0)
        fail(kInvalid, "control %s: value %s is not 1 or -1", c.name, format_double(v).c_str());
}

bool ControlValues::stored_here(const ControlDef &c)
{
    return c.list != ListKind::Objective && c.id != ctrl::knlp_objsense;
}

ControlValues::ControlValues()
{
    const Catalogue &cat = catalogue();
    ints_.resize(cat.nint);
    dbls_.resize(cat.ndbl);
    strs_.resize(cat.nstr);
    reset_all();
}

int64_t ControlValues::int_value(int id) const
{
    return get_int(control_of_type(id, ValueType::Int));
}

double ControlValues::double_value(int id) const
{
    return get_double(control_of_type(id, ValueType::Double));
}

const std::string &ControlValues::string_value(int id) const
{
    return get_string(control_of_type(id, ValueType::String));
}

void ControlValues::set_int(const ControlDef &c, int64_t v)
{
    check_int_value(c, v);
    ints_[c.slot] = v;
}

void ControlValues::set_double(const ControlDef &c, double v)
{
    check_double_value(c, v);
    dbls_[c.slot] = v;
}

void ControlValues::set_string(const ControlDef &c, const char *v)
{
    if (c.type != ValueType::String)
        fail(kInvalid, "control %s is not a string control", c.name);
    if (!v)
        fail(kInvalid, "control %s: value is NULL", c.name);
    size_t len = std::strlen(v);
    if (len > kMaxStringControl)
        fail(kInvalid, "control %s: text of %zu bytes is longer than %zu bytes", c.name, len,
             kMaxStringControl);
    strs_[c.slot].assign(v, len);
}

void ControlValues::reset(const ControlDef &c)
{
    switch (c.type) {
    case ValueType::Int: ints_[c.slot] = c.int_default; break;
    case ValueType::Double: dbls_[c.slot] = c.dbl_default; break;
    case ValueType::String: strs_[c.slot] = c.str_default; break;
    case ValueType::Int64: break;  // no control has this type
    }
}

void ControlValues::reset_all()
{
    const Catalogue &cat = catalogue();
    for (size_t i = 0; i < cat.ncontrols; ++i)
        reset(cat.controls[i]);
}

void ControlValues::copy_from(const ControlValues &src, ListKind list)
{
    const Catalogue &cat = catalogue();
    for (size_t i = 0; i < cat.ncontrols; ++i) {
        const ControlDef &c = cat.controls[i];
        if (c.list != list || !stored_here(c))
            continue;
        switch (c.type) {
        case ValueType::Int: ints_[c.slot] = src.ints_[c.slot]; break;
        case ValueType::Double: dbls_[c.slot] = src.dbls_[c.slot]; break;
        case ValueType::String: strs_[c.slot] = src.strs_[c.slot]; break;
        case ValueType::Int64: break;
        }
    }
}

bool ControlValues::is_default(const ControlDef &c) const
{
    switch (c.type) {
    case ValueType::Int: return ints_[c.slot] == c.int_default;
    case ValueType::Double: return dbls_[c.slot] == c.dbl_default;
    case ValueType::String: return strs_[c.slot] == c.str_default;
    case ValueType::Int64: break;
    }
    return true;
}

std::vector<std::string> ControlValues::dump_lines() const
{
    std::vector<std::string> lines;
    const Catalogue &cat = catalogue();
    for (size_t i = 0; i < cat.ncontrols; ++i) {
        const ControlDef &c = cat.controls[i];
        if (!stored_here(c) || is_default(c))
            continue;
        std::string line = std::string(upper_name(c)) + " = ";
        switch (c.type) {
        case ValueType::Int: line += std::to_string(ints_[c.slot]); break;
        case ValueType::Double: line += format_double(dbls_[c.slot]); break;
        case ValueType::String: line += strs_[c.slot]; break;
        case ValueType::Int64: break;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace krvn
