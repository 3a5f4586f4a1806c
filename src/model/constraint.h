// korvex.constraint: lb <= body <= ub. An unlinked constraint keeps its body, bounds and name
// in a small array of cells; a linked one holds only its problem and row, and its data lives in
// the optimizer library; a deleted one answers only its name and index.
#pragma once

#include <Python.h>

#include <cstdint>

#define KORVEX_CONSTRAINT_DECLARED 1

namespace korvex {

struct ProblemObject;

/// Row types, as the `type` attribute and constructor argument give them.
enum ConstraintType : int32_t {
    kLeq = 1,         // 'L': lb = -1e20, ub finite
    kGeq = 2,         // 'G'
    kEq = 3,          // 'E'
    kRange = 4,       // 'R'
    kNonbinding = 5,  // 'N': both bounds infinite
};

/// One 8-byte cell of an unlinked constraint: cell 0 holds the body (owned, may be null), the
/// name cell an owned str, the cells named by a bound code of 3 or more a double.
union ConstraintCell {
    PyObject *object;
    double value;
};

/// Bound codes: 0 infinite (-1e20 lower, +1e20 upper), 1 zero, 2 one, k >= 3 the double in
/// cell k - 2.
struct ConstraintObject {
    PyObject_HEAD
    void *link;           // cells of an unlinked constraint, owning problem, 0xDEAD, or null
    uint32_t index;       // row, or the low 32 bits of the serial id
    uint16_t id_high;     // bits 32..47 of the serial id
    uint8_t bound_codes;  // bits 0-2 lower code, 3-5 upper code, 6-7 link kind
    uint8_t slot_info;    // bits 0-2 name cell, 3-5 cell count, 6 queued in an add call

    bool deleted() const { return reinterpret_cast<uintptr_t>(link) == 0xDEAD; }
    bool initialized() const { return link != nullptr; }
    int cell_count() const { return (slot_info >> 3) & 7; }
    int name_cell() const { return slot_info & 7; }
    /// Set while a problem's constraint adder holds the constraint for its next rows.
    bool queued() const { return (slot_info & 0x40) != 0; }
    void set_queued(bool on)
    {
        slot_info = static_cast<uint8_t>(on ? slot_info | 0x40 : slot_info & ~0x40);
    }
    bool unlinked() const { return link && !deleted() && cell_count() != 0; }
    bool linked() const { return link && !deleted() && cell_count() == 0; }
    ConstraintCell *cells() const { return static_cast<ConstraintCell *>(link); }
    ProblemObject *problem() const { return static_cast<ProblemObject *>(link); }
    int lb_code() const { return bound_codes & 7; }
    int ub_code() const { return (bound_codes >> 3) & 7; }
    /// 0 no variable seen in the body, 1 unlinked variables (serial id), 2 linked variables.
    int link_kind() const { return (bound_codes >> 6) & 3; }
    uint64_t serial_id() const { return (uint64_t{id_high} << 32) | index; }
    /// Body of an unlinked constraint (borrowed, may be null).
    PyObject *body() const { return unlinked() ? cells()[0].object : nullptr; }
};

extern PyTypeObject constraint_type;

inline ConstraintObject *as_constraint(PyObject *obj)
{
    return reinterpret_cast<ConstraintObject *>(obj);
}

/// -1 with ModelError "Constraint has been deleted from the problem" / "Constraint is not
/// initialized"; 0 for unlinked and linked constraints.
int check_constraint_state(PyObject *con);

/// Gives a not-initialised constraint its body (borrowed: the constraint takes its own
/// reference; may be null), bounds and name (borrowed, may be null). The body is stored as
/// given, not copied. 0, or -1 with an error and the constraint still not initialised.
int set_constraint_parts(PyObject *con, double lb, double ub, PyObject *body, PyObject *name);

/// The always-true (0 == 0) or always-false (0 == 1) constraint, after a ModelWarning
/// "Creating always-true/false constraint". New reference or null.
PyObject *make_constant_constraint(bool truth);

/// Decoded bounds, type and right-hand side of an unlinked constraint.
double get_constraint_lb(PyObject *con);
double get_constraint_ub(PyObject *con);
ConstraintType get_constraint_type_code(PyObject *con);
double get_constraint_rhs(PyObject *con);

/// Store a bound into an unlinked constraint (ModelError for deleted, not initialised and
/// linked constraints). 0 or -1.
int set_constraint_lb(PyObject *con, double x);
int set_constraint_ub(PyObject *con, double x);

/// Index of a free cell (the array grows when none is free), or -1 with MemoryError.
int acquire_constraint_slot(PyObject *con);

/// Name of any constraint: a new str, or null with an error.
PyObject *constraint_name(PyObject *con);
/// Renames a constraint (a str); linked ones through the library. 0 or -1.
int set_constraint_name(PyObject *con, PyObject *name);

/// Row of a linked constraint whose properties may be used now: refuses a callback's
/// temporary problem, a problem in use and a presolved one with InterfaceError. 0 or -1.
int get_linked_constraint_row(PyObject *con, int32_t *row);

/// Turns a constraint into the linked constraint of row `row` of `prob`: releases its body,
/// name and cells. For the problem's constraint adder.
void link_constraint(PyObject *con, ProblemObject *prob, uint32_t row) noexcept;
/// Marks a linked constraint deleted (its row was deleted or its problem torn down).
void mark_constraint_deleted(PyObject *con) noexcept;

// Within the constraint type's own files.
/// set_constraint_parts with the link kind given instead of found in the body.
int set_constraint_parts_with_kind(PyObject *con, double lb, double ub, PyObject *body,
                                   PyObject *name, int link_kind);
/// Releases the body, name and cells of an unlinked constraint (deallocation).
void release_constraint_cells(PyObject *con) noexcept;
/// Attribute slots and the solution queries (constraint_attrs.cpp).
PyObject *constraint_getattro(PyObject *self, PyObject *attr);
int constraint_setattro(PyObject *self, PyObject *attr, PyObject *value);
PyObject *constraint_getSlack(PyObject *self, PyObject *unused);
PyObject *constraint_getDual(PyObject *self, PyObject *unused);

}  // namespace korvex
