// Storage of constraints: the cells of an unlinked constraint and its bound codes, names,
// set_constraint_parts, constant constraints, and the access test of a linked constraint.
#include "model/constraint.h"
#include "model/operands.h"
#include "model/var.h"
#include "module/allocator.h"
#include "module/convert.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "module/problem_hold.h"
#include "module/state.h"

#include <cmath>
#include <cstring>
#include <string>

namespace korvex {

namespace {
// The cells of a constraint are made and freed with the interpreter held (they hold Python
// objects): Python's small-object allocator serves them faster than malloc, and close together.
const Allocator cell_allocator = {&object_allocator_table, nullptr};
}  // namespace

namespace {

// A bound at or beyond this magnitude on its own side gets code 0 and takes no cell.
constexpr double kInfinity = 1e20;
// Cell 0 is reserved for the body even when that is null, which lets a name cell of 0 mean "no
// name".
constexpr int kBodyCell = 0;

// The field setters replace their own bits and keep the rest. `code` must fit in three bits, which
// holds because a cell index is at most 6 and the code is that index plus 2, with no more than
// four cells in use.
void set_lb_code(ConstraintObject *c, int code)
{
    c->bound_codes = static_cast<uint8_t>((c->bound_codes & ~0x07) | code);
}

// 0x38 covers bits 3 to 5: upper code 4 is stored as 32, beside the lower code and the link kind.
void set_ub_code(ConstraintObject *c, int code)
{
    c->bound_codes = static_cast<uint8_t>((c->bound_codes & ~0x38) | (code << 3));
}

// The mask 0x3F keeps both bound codes, so the kind can be set after the bounds have been stored.
void set_link_kind(ConstraintObject *c, int kind)
{
    c->bound_codes = static_cast<uint8_t>((c->bound_codes & 0x3F) | (kind << 6));
}

// 0x47 keeps the name cell and the queued bit. The count also marks the state: nonzero means
// unlinked, so it must be set before any call that tests for that.
void set_cell_count(ConstraintObject *c, int count)
{
    c->slot_info = static_cast<uint8_t>((c->slot_info & 0x47) | (count << 3));
}

// 0x78 keeps the cell count and the queued bit.
void set_name_cell(ConstraintObject *c, int cell)
{
    c->slot_info = static_cast<uint8_t>((c->slot_info & 0x78) | cell);
}

// `infinite` supplies the sign that code 0 lacks, so one function serves both bounds. Code 5 reads
// cell 3.
double decode_bound(const ConstraintObject *c, int code, double infinite)
{
    switch (code) {
    case 0: return infinite;
    case 1: return 0.0;
    case 2: return 1.0;
    default: return c->cells()[code - 2].value;
    }
}

/// Releases the body and the name of an unlinked constraint, frees its cells and clears the
/// codes and cell information. The link kind and serial id are left to the caller.
void release_cells(ConstraintObject *c) noexcept
{
    // Makes the call a no-op for linked, deleted and uninitialised constraints, whose link does
    // not point to cells.
    if (!c->unlinked())
        return;
    ConstraintCell *cells = c->cells();
    PyObject *body = cells[kBodyCell].object;
    PyObject *name = c->name_cell() ? cells[c->name_cell()].object : nullptr;
    void *block = cells;
    // The constraint is made uninitialised and its block freed before the references are dropped:
    // releasing an object can run Python code, which must not find pointers to freed cells here.
    c->link = nullptr;
    c->bound_codes &= 0xC0;
    c->slot_info = 0;
    cell_allocator.free(&block);
    Py_XDECREF(body);
    Py_XDECREF(name);
}

// The one place that words the two state errors. The deleted test comes first; the marker is not
// null, so a deleted constraint would otherwise pass as initialised.
int state_error(const ConstraintObject *c)
{
    if (c->deleted())
        PyErr_SetString(ModelError, "Constraint has been deleted from the problem");
    else if (!c->initialized())
        PyErr_SetString(ModelError, "Constraint is not initialized");
    else
        return 0;
    return -1;
}

// The checks of a bound store: only an unlinked constraint keeps its own bounds.
int check_bounds_writable(const ConstraintObject *c)
{
    if (state_error(c) < 0)
        return -1;
    if (c->linked()) {
        PyErr_SetString(ModelError,
                        "Constraint bounds cannot be modified once it has been added to a "
                        "problem");
        return -1;
    }
    return 0;
}

// Stores x under the bound whose code is `code`: one of the fixed codes, or a cell.
// Returns the new code, or -1 with an error.
int store_bound(PyObject *con, int code, double x, int fixed_code)
{
    ConstraintObject *c = as_constraint(con);
    // A cell the bound used before is simply left behind: once the caller stores the fixed code,
    // no code names that cell and acquire_constraint_slot can hand it out again.
    if (fixed_code >= 0)
        return fixed_code;
    if (code >= 3) {
        c->cells()[code - 2].value = x;
        return code;
    }
    int cell = acquire_constraint_slot(con);
    if (cell < 0)
        return -1;
    // The cells are fetched again through the constraint, because acquiring one may have moved the
    // array.
    c->cells()[cell].value = x;
    // The caller must store this code in bound_codes; until then the cell still counts as free.
    return cell + 2;
}

/// Allocates and fills the cells of a not-initialised constraint; the link kind is given.
int init_constraint(PyObject *con, double lb, double ub, PyObject *body, PyObject *name,
                    int link_kind)
{
    ConstraintObject *c = as_constraint(con);
    if (lb < -kInfinity)
        lb = -kInfinity;
    if (ub > kInfinity)
        ub = kInfinity;
    // Sizes the array so that the stores below need not grow it: one cell for the body, one for a
    // name and one for each bound without a fixed code. Bounds 2 and 5 with a name take four
    // cells: body, lb (code 3), ub (code 4) and name.
    int count = 1 + (name ? 1 : 0);
    if (!(lb == 0.0 || lb == 1.0 || lb == -kInfinity))
        ++count;
    if (!(ub == 0.0 || ub == 1.0 || ub == kInfinity))
        ++count;
    void *block = nullptr;
    if (cell_allocator.alloc(sizeof(ConstraintCell) * count, &block) != 0)
        return -1;
    // Clears the body and name pointers, so a release after a failed store finds nothing but null
    // or owned objects.
    std::memset(block, 0, sizeof(ConstraintCell) * count);
    c->link = block;
    c->bound_codes = 0;
    c->slot_info = 0;
    // Has to precede the setters: with a count of 0 the constraint would pass for a linked one and
    // they would refuse it.
    set_cell_count(c, count);
    Py_XINCREF(body);
    c->cells()[kBodyCell].object = body;
    if (set_constraint_lb(con, lb) < 0 || set_constraint_ub(con, ub) < 0 ||
        (name && set_constraint_name(con, name) < 0)) {
        // Gives back the body reference and any name already stored, and leaves the constraint
        // uninitialised, so it can be set up again.
        release_cells(c);
        c->bound_codes = 0;
        return -1;
    }
    set_link_kind(c, link_kind);
    // Only this kind draws a serial id, which constraint_name turns into the default name. Its 48
    // bits are split: id 4294967301 is stored as index 5 and id_high 1.
    if (link_kind == 1) {
        const uint64_t id = static_cast<uint64_t>(module_state.next_con_id++);
        c->index = static_cast<uint32_t>(id & 0xFFFFFFFFu);
        c->id_high = static_cast<uint16_t>((id >> 32) & 0xFFFFu);
    }
    return 0;
}

}  // namespace

int check_constraint_state(PyObject *con)
{
    return state_error(as_constraint(con));
}

// A cell is free when neither the name cell nor a bound code refers to it; there is no separate
// list of free cells. The caller must record the returned index before asking again, or it may get
// the same cell twice.
int acquire_constraint_slot(PyObject *con)
{
    ConstraintObject *c = as_constraint(con);
    const int count = c->cell_count();
    for (int i = 1; i < count; ++i) {
        // Cell i belongs to bound code i + 2, the reverse of the lookup in decode_bound.
        if (i != c->name_cell() && c->lb_code() != i + 2 && c->ub_code() != i + 2)
            return i;
    }
    if (count >= 7) {
        // Never reached: at most four cells are live at a time.
        PyErr_SetString(PyExc_MemoryError, "constraint cells exhausted");
        return -1;
    }
    // The link is replaced only after success, so a failure leaves the constraint's fields as they
    // were.
    void *block = c->link;
    if (cell_allocator.realloc(&block, sizeof(ConstraintCell) * (count + 1)) != 0)
        return -1;
    c->link = block;
    c->cells()[count].value = 0.0;
    set_cell_count(c, count + 1);
    return count;
}

double get_constraint_lb(PyObject *con)
{
    const ConstraintObject *c = as_constraint(con);
    return decode_bound(c, c->lb_code(), -kInfinity);
}

double get_constraint_ub(PyObject *con)
{
    const ConstraintObject *c = as_constraint(con);
    return decode_bound(c, c->ub_code(), kInfinity);
}

// The type is derived from the bounds at each call, so it cannot disagree with them. Equality is
// tested first; then 2..1e20 is kGeq, -1e20..5 is kLeq and 2..5 is kRange.
ConstraintType get_constraint_type_code(PyObject *con)
{
    const double lb = get_constraint_lb(con), ub = get_constraint_ub(con);
    if (lb == ub)
        return kEq;
    if (ub >= kInfinity)
        return lb <= -kInfinity ? kNonbinding : kGeq;
    return lb <= -kInfinity ? kLeq : kRange;
}

// The upper bound wins when it is finite, then the lower one, and 0 stands in when both are
// infinite. So 2..5 gives 5, and a lower bound of 2 alone gives 2.
double get_constraint_rhs(PyObject *con)
{
    const ConstraintObject *c = as_constraint(con);
    const int ucode = c->ub_code();
    if (ucode == 1 || ucode == 2 || (ucode >= 3 && c->cells()[ucode - 2].value < kInfinity))
        return get_constraint_ub(con);
    const double lb = get_constraint_lb(con);
    return lb > -kInfinity ? lb : 0.0;
}

int set_constraint_lb(PyObject *con, double x)
{
    ConstraintObject *c = as_constraint(con);
    if (check_bounds_writable(c) < 0)
        return -1;
    // Anything at or below -1e20 becomes code 0, so later reads give exactly -1e20. -1 means the
    // value needs a cell.
    const int fixed = x <= -kInfinity ? 0 : x == 0.0 ? 1 : x == 1.0 ? 2 : -1;
    const int code = store_bound(con, c->lb_code(), x, fixed);
    if (code < 0)
        return -1;
    // Reached only after the value is in place, so a failed store leaves the old bound in force.
    set_lb_code(c, code);
    return 0;
}

int set_constraint_ub(PyObject *con, double x)
{
    ConstraintObject *c = as_constraint(con);
    if (check_bounds_writable(c) < 0)
        return -1;
    // Mirror of the lower bound: here it is values from +1e20 upwards that become infinite.
    const int fixed = x >= kInfinity ? 0 : x == 0.0 ? 1 : x == 1.0 ? 2 : -1;
    const int code = store_bound(con, c->ub_code(), x, fixed);
    if (code < 0)
        return -1;
    set_ub_code(c, code);
    return 0;
}

// The caller must know the constraint is linked, because its link is used as a problem without a
// test. `row` is written only on success.
int get_linked_constraint_row(PyObject *con, int32_t *row)
{
    ConstraintObject *c = as_constraint(con);
    if (require_modifiable_problem(c->problem(), "Constraint") < 0)
        return -1;
    *row = static_cast<int32_t>(c->index);
    return 0;
}

PyObject *constraint_name(PyObject *con)
{
    ConstraintObject *c = as_constraint(con);
    if (!c->initialized()) {
        PyErr_SetString(ModelError, "Constraint is not initialized");
        return nullptr;
    }
    // The name is still answered after deletion, as a fixed text, so printing a deleted constraint
    // does not raise.
    if (c->deleted())
        return PyUnicode_FromString("(deleted constraint)");
    if (c->unlinked()) {
        // Without a name of its own, the constraint gets one made from its serial id at each read,
        // which takes no cell.
        if (c->name_cell())
            return new_ref(c->cells()[c->name_cell()].object);
        return PyUnicode_FromFormat("R%llu", static_cast<unsigned long long>(c->serial_id()));
    }
    // Every name read (attribute, str) asks for the row the constraint has now: no other
    // thread renumbers while the mark is held.
    ProblemHold hold(c->problem(), "korvex.constraint.name");
    if (!hold)
        return nullptr;
    int32_t row = 0;
    if (conv_con2rowidx(c->problem(), con, &row) < 0)
        return nullptr;
    PyObject *name = get_library_name(c->problem(), 1, row);
    raise_lib_error(reinterpret_cast<PyObject *>(c->problem()), name);
    return name;
}

// An unlinked constraint keeps the str object itself; a linked one hands its text to the library
// for its row. Other types than str are refused in both cases.
int set_constraint_name(PyObject *con, PyObject *name)
{
    ConstraintObject *c = as_constraint(con);
    if (state_error(c) < 0)
        return -1;
    if (!PyUnicode_Check(name)) {
        PyErr_SetString(ModelError, "Constraint name must be a string");
        return -1;
    }
    if (c->linked()) {
        int32_t row = 0;
        if (get_linked_constraint_row(con, &row) < 0)
            return -1;
        std::string text;
        if (conv_str2string(name, &text) < 0)
            return -1;
        int rc = guarded_call_KRVNaddnames(c->problem(), 1, text.c_str(), row, row);
        if (rc != 0) {
            raise_lib_error(reinterpret_cast<PyObject *>(c->problem()), nullptr);
            return -1;
        }
        return 0;
    }
    int cell = c->name_cell();
    if (cell) {
        // An existing name is replaced in its own cell. The new reference is taken first, in case
        // the same object is assigned again.
        Py_INCREF(name);
        Py_SETREF(c->cells()[cell].object, name);
        return 0;
    }
    cell = acquire_constraint_slot(con);
    if (cell < 0)
        return -1;
    // Plain assignment, with no release of the old content: a reused cell may still hold the bits
    // of a former bound, which are not an object pointer.
    c->cells()[cell].object = new_ref(name);
    set_name_cell(c, cell);
    return 0;
}

int set_constraint_parts(PyObject *con, double lb, double ub, PyObject *body, PyObject *name)
{
    ConstraintObject *c = as_constraint(con);
    if (c->initialized()) {
        // The cells, problem link or deleted marker would be lost.
        PyErr_SetString(InterfaceError, "Cannot re-initialize a constraint");
        return -1;
    }
    // Stays as it was when there is no body or the body has no variable; a freshly allocated
    // constraint has kind 0.
    int link_kind = c->link_kind();
    if (body) {
        VarObject *v = nullptr;
        if (find_operand_variable(body, &v) < 0)
            return -1;
        // One variable found in the body decides the kind, by whether it already belongs to a
        // problem.
        if (v)
            link_kind = v->problem ? 2 : 1;
    }
    return init_constraint(con, lb, ub, body, name, link_kind);
}

/// Like set_constraint_parts with the link kind given (copy keeps its source's kind).
int set_constraint_parts_with_kind(PyObject *con, double lb, double ub, PyObject *body,
                                   PyObject *name, int link_kind)
{
    // Skips the test for an earlier initialisation, so `con` must have no link yet:
    // init_constraint overwrites that field without releasing it.
    return init_constraint(con, lb, ub, body, name, link_kind);
}

PyObject *make_constant_constraint(bool truth)
{
    // Comes before anything is allocated; if the warning is turned into an exception, no
    // constraint is made.
    if (warn_format(ModelWarning, 1, "Creating always-%s constraint",
                    truth ? "true" : "false") < 0)
        return nullptr;
    // tp_alloc returns zeroed memory, so the link is null and set_constraint_parts accepts the
    // object.
    Ref con(constraint_type.tp_alloc(&constraint_type, 0));
    Ref zero(PyFloat_FromDouble(0.0));
    if (!con || !zero)
        return nullptr;
    // The body is the constant 0.0, so bounds of 0 hold and bounds of 1 cannot. Both values have
    // fixed codes, leaving the body as the only cell.
    const double bound = truth ? 0.0 : 1.0;
    if (set_constraint_parts(con.get(), bound, bound, zero.get(), nullptr) < 0)
        return nullptr;
    return con.release();
}

void release_constraint_cells(PyObject *con) noexcept
{
    release_cells(as_constraint(con));
}

void link_constraint(PyObject *con, ProblemObject *prob, uint32_t row) noexcept
{
    ConstraintObject *c = as_constraint(con);
    // Must come before the link is overwritten, since that pointer is the only way to the cells
    // and the objects they own.
    release_cells(c);
    // Stored without taking a reference to the problem here.
    c->link = prob;
    c->index = row;
    c->id_high = 0;
    c->bound_codes = 0;
    // A cell count of 0 is what makes the constraint linked; this also clears the queued mark.
    c->slot_info = 0;
    set_link_kind(c, 2);
}

void mark_constraint_deleted(PyObject *con) noexcept
{
    ConstraintObject *c = as_constraint(con);
    release_cells(c);
    // The marker replaces the problem pointer, so later calls see a deleted constraint and do not
    // reach for the problem. With the count at 0 there are no cells to release later either.
    c->link = reinterpret_cast<void *>(uintptr_t{0xDEAD});
    c->index = 0;
    c->id_high = 0;
    c->bound_codes = static_cast<uint8_t>(2 << 6);
    c->slot_info = 0;
}

}  // namespace korvex
