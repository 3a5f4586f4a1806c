// Current values of the controls of one problem pair (optimizer and nonlinear lists).
//
// Values are indexed by the catalogue's per-type slot. Every setter validates (type, range,
// NaN, length) before it stores and throws krvn::Error on refusal, e.g.
// "control presolve: value 7 out of range [0,1]". The objective controls 20001-20005 live with
// the objectives in the model; the objective sense 12146 is the model's sense. ControlValues
// stores neither: the C API routes those ids to the model (api/control_calls.cpp).
#pragma once

#include "catalogue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace krvn {

class ControlValues {
public:
    ControlValues();  // every control at its default

    // Typed reads of a control of the matching type (the caller has checked the type).
    int64_t get_int(const ControlDef &c) const { return ints_[c.slot]; }
    double get_double(const ControlDef &c) const { return dbls_[c.slot]; }
    const std::string &get_string(const ControlDef &c) const { return strs_[c.slot]; }

    // Reads by id for the solver and the other library parts; the id must be an integer
    // (double, string) control of the catalogue stored here.
    int64_t int_value(int id) const;
    double double_value(int id) const;
    const std::string &string_value(int id) const;

    // Range-checked sets. Fail with code 1 on a type mismatch, NaN, out-of-range value or a
    // string longer than kMaxStringControl bytes.
    void set_int(const ControlDef &c, int64_t v);
    void set_double(const ControlDef &c, double v);
    void set_string(const ControlDef &c, const char *v);

    void reset(const ControlDef &c);
    void reset_all();
    // Copies the values of one list (Optimizer or Nonlinear) from another record.
    void copy_from(const ControlValues &src, ListKind list);

    bool is_default(const ControlDef &c) const;
    // "<NAME> = <value>" for each stored control that differs from its default, in catalogue
    // order.
    std::vector<std::string> dump_lines() const;

    // True for the controls this record stores (every listed control except the objective
    // sense, which belongs to the model).
    static bool stored_here(const ControlDef &c);

private:
    std::vector<int64_t> ints_;
    std::vector<double> dbls_;
    std::vector<std::string> strs_;
};

// Checks a value against a control's range without storing it (used for the objective
// controls as well). Throws krvn::Error with the "control <name>: ..." text.
void check_int_value(const ControlDef &c, int64_t v);
void check_double_value(const ControlDef &c, double v);

}  // namespace krvn
