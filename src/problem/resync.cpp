// Reset and rebuild of the object lists after the library problem was replaced as a whole
// (loaders, reading a file, restoring), and at teardown.
#include "model/constraint.h"
#include "model/sos.h"
#include "model/var.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "module/state.h"
#include "problem/adders.h"
#include "problem/problem_object.h"
#include "problem/registry.h"
#include "problem/user_function_registry.h"

#include <cmath>
#include <string>
#include <vector>

namespace korvex {

namespace {

// Drops the Python lists of variables, constraints and sets of a problem and fills them again from
// what the library now holds. The reset marks linked objects deleted, empties the lists and id
// maps and clears cached state; the rebuild asks the library for its counts and appends one new
// object per column, row and set. Linked objects get a link to their position, unlinked ones an
// id, a name and, for columns and rows, bounds, with a map from id to position. The builders
// append, so a reset must come first. Failures travel as -1 until resync_model_objects throws.
constexpr double kInfinity = 1e20;
constexpr int kNameBlock = 256;

void mark_list(PyObject *list, bool linked, ObjectKind kind)
{
    // Unlinked objects do not depend on the library problem, so they are not marked; a null list,
    // as after a final reset, is skipped.
    if (!list || !linked)
        return;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i)
        mark_object_deleted(PyList_GET_ITEM(list, i), kind);
}

// Names of entries first .. first + count - 1 of a name space, read in blocks of 256.
class NameReader {
public:
    // With a namelength of 8 a slot takes 8 * 8 + 1 = 65 bytes, and the buffer 65 * 256 + 256 =
    // 16896.
    NameReader(ProblemObject *p, int type, int count, int namelength)
        : p_(p),
          type_(type),
          count_(count),
          stride_(8 * namelength + 1),
          buf_(static_cast<size_t>(stride_) * kNameBlock + 256, '\0')
    {
    }
    /// New str with the name of entry j (entries are visited in increasing order).
    PyObject *name(int j)
    {
        // A block is read when its first entry is asked for, so a caller must start at 0 and skip
        // no multiple of 256. With 300 entries, j = 0 reads 0 .. 255 and j = 256 reads 256 .. 299;
        // entry 299 is then slot 43.
        if (j % kNameBlock == 0) {
            // Wiping the previous block keeps its names from showing up under the new entries when
            // the read fails.
            std::fill(buf_.begin(), buf_.end(), '\0');
            const int last = std::min(count_, j + kNameBlock) - 1;
            // Names are a courtesy here: a failed read leaves the names empty.
            if (guarded_call_KRVNgetnames(p_, type_, buf_.data(), j, last) != 0)
                PyErr_Clear();
        }
        // One slot of 8 * namelength + 1 bytes per name.
        const size_t start = static_cast<size_t>(j % kNameBlock) * static_cast<size_t>(stride_);
        return library_text(buf_.data() + start);
    }

private:
    ProblemObject *p_;
    int type_, count_, stride_;
    std::vector<char> buf_;
};

int fail(ProblemObject *p)
{
    raise_lib_error(reinterpret_cast<PyObject *>(p), nullptr);
    return -1;
}

// Creates the map on first need and keeps an existing one. A map that is present also tells
// reset_model_objects that the list holds unlinked objects.
int ensure_map(IdIndexMap **map, const char *text)
{
    if (!*map)
        *map = idmap_new();
    if (!*map) {
        PyErr_SetString(ModelError, text);
        return -1;
    }
    return 0;
}

int rebuild_columns(ProblemObject *p, int ncols, bool unlinked, int namelength)
{
    std::vector<double> lb, ub;
    std::vector<char> types;
    uint64_t base = 0;
    if (unlinked) {
        lb.resize(ncols);
        ub.resize(ncols);
        types.resize(ncols);
        // The bounds and types of all columns are fetched before any object is made, so a failed
        // read leaves the list as it was. The last index is inclusive, hence ncols must be at
        // least 1.
        if (guarded_call_KRVNgetlb(p, lb.data(), 0, ncols - 1) != 0 ||
            guarded_call_KRVNgetub(p, ub.data(), 0, ncols - 1) != 0 ||
            guarded_call_KRVNgetcoltype(p, types.data(), 0, ncols - 1) != 0)
            return fail(p);
        // Reserves the whole run of ids at once: with next_var_id at 100 and 3 columns, they get
        // 100 .. 102 and the next variable 103. A later failure leaves the ids used up.
        base = static_cast<uint64_t>(module_state.next_var_id);
        module_state.next_var_id += ncols;
        if (ensure_map(&p->unlinked_var_ids, "Could not amend variable map") < 0)
            return -1;
    }
    NameReader names(p, 2, ncols, namelength);
    for (int j = 0; j < ncols; ++j) {
        PyObject *obj = var_type.tp_alloc(&var_type, 0);
        if (!obj)
            return -1;
        VarObject *v = as_var(obj);
        if (!unlinked) {
            set_object_link(obj, kColumnKind, p, j);
        }
        else {
            const uint64_t id = base + static_cast<uint64_t>(j);
            // The id is split into its low 32 bits and the next 16: 0x100000005 gives index 5 and
            // id_high 1.
            v->index = static_cast<uint32_t>(id & 0xFFFFFFFFu);
            v->id_high = static_cast<uint16_t>((id >> 32) & 0xFFFFu);
            v->type_byte = static_cast<uint8_t>(conv_coltype2vartype(types[j]) & kVarTypeMask);
            PyObject *name = names.name(j);
            int rc = name ? set_var_name(v, name) : -1;
            Py_XDECREF(name);
            if (rc < 0) {
                Py_DECREF(obj);
                return -1;
            }
            // An allocation failure becomes a Python error here, so that the object not yet in the
            // list is released.
            try {
                set_unlinked_var_lb(v, lb[j]);
                set_unlinked_var_ub(v, ub[j]);
                p->unlinked_var_ids->ids[id] = j;
            }
            catch (const std::bad_alloc &) {
                Py_DECREF(obj);
                PyErr_SetString(ModelError, "Could not amend variable map");
                return -1;
            }
        }
        // The list takes its own reference, so ours is dropped whether or not the append worked.
        int rc = PyList_Append(p->vars, obj);
        Py_DECREF(obj);
        if (rc < 0)
            return -1;
    }
    return 0;
}

// Turns a row's type, right-hand side and range into a pair of bounds. For 'R' the sign of the
// range does not matter: rhs 10 with range 4 or -4 gives 6 .. 10. Any other type letter sets an
// error and leaves the bounds unwritten.
int row_bounds(char type, double rhs, double range, int row, double *lb, double *ub)
{
    switch (type) {
    case 'L': *lb = -kInfinity, *ub = rhs; return 0;
    case 'G': *lb = rhs, *ub = kInfinity; return 0;
    case 'E': *lb = *ub = rhs; return 0;
    case 'R': *lb = rhs - std::fabs(range), *ub = rhs; return 0;
    default:
        PyErr_Format(InterfaceError, "Unexpected constraint type %c in row %d", type, row);
        return -1;
    }
}

int rebuild_rows(ProblemObject *p, int nrows, bool unlinked, int namelength)
{
    std::vector<double> rhs, range;
    std::vector<char> types;
    if (unlinked) {
        rhs.resize(nrows);
        range.resize(nrows);
        types.resize(nrows);
        if (guarded_call_KRVNgetrhs(p, rhs.data(), 0, nrows - 1) != 0 ||
            guarded_call_KRVNgetrhsrange(p, range.data(), 0, nrows - 1) != 0 ||
            guarded_call_KRVNgetrowtype(p, types.data(), 0, nrows - 1) != 0)
            return fail(p);
        if (ensure_map(&p->unlinked_con_ids, "Could not amend constraint map") < 0)
            return -1;
    }
    NameReader names(p, 1, nrows, namelength);
    for (int j = 0; j < nrows; ++j) {
        PyObject *obj = constraint_type.tp_alloc(&constraint_type, 0);
        if (!obj)
            return -1;
        if (!unlinked) {
            set_object_link(obj, kRowKind, p, j);
        }
        else {
            double lb = 0, ub = 0;
            PyObject *name = names.name(j);
            // A missing name or an unexpected row type gives -1 and skips set_constraint_parts;
            // the name is released on either path.
            int rc = name ? row_bounds(types[j], rhs[j], range[j], j, &lb, &ub) : -1;
            if (rc == 0)
                rc = set_constraint_parts(obj, lb, ub, nullptr, name);
            Py_XDECREF(name);
            if (rc < 0) {
                Py_DECREF(obj);
                return -1;
            }
            try {
                // The serial id is read after the parts are set and leads back to the row's
                // position in the list.
                p->unlinked_con_ids->ids[as_constraint(obj)->serial_id()] = j;
            }
            catch (const std::bad_alloc &) {
                Py_DECREF(obj);
                PyErr_SetString(ModelError, "Could not amend constraint map");
                return -1;
            }
        }
        int rc = PyList_Append(p->constraints, obj);
        Py_DECREF(obj);
        if (rc < 0)
            return -1;
    }
    return 0;
}

int rebuild_sets(ProblemObject *p, int nsets, bool unlinked, int namelength)
{
    if (unlinked && ensure_map(&p->unlinked_sos_ids, "Could not amend SOS map") < 0)
        return -1;
    NameReader names(p, 3, nsets, namelength);
    for (int j = 0; j < nsets; ++j) {
        PyObject *obj = sos_type.tp_alloc(&sos_type, 0);
        if (!obj)
            return -1;
        auto *s = reinterpret_cast<SOSObject *>(obj);
        if (!unlinked) {
            set_object_link(obj, kSetKind, p, j);
        }
        else {
            // Ids are drawn one at a time here, not reserved as a run as for columns.
            s->index = module_state.next_sos_id++;
            PyObject *name = names.name(j);
            int rc = name ? set_sos_name(obj, name) : -1;
            Py_XDECREF(name);
            if (rc != 0) {
                Py_DECREF(obj);
                // set_sos_name can fail without a Python error being set; the library's error is
                // raised then, as -1 must come with one.
                if (!PyErr_Occurred())
                    fail(p);
                return -1;
            }
            try {
                p->unlinked_sos_ids->ids[static_cast<uint64_t>(s->index)] = j;
            }
            catch (const std::bad_alloc &) {
                Py_DECREF(obj);
                PyErr_SetString(ModelError, "Could not amend SOS map");
                return -1;
            }
        }
        int rc = PyList_Append(p->sets, obj);
        Py_DECREF(obj);
        if (rc < 0)
            return -1;
    }
    return 0;
}

// Whether the library still holds user-function registrations of the problem. It keeps them
// when the problem is replaced by a read or a load and calls a registration's entry whenever it
// evaluates a formula naming it, so the entries must live as long as it holds any. A count that
// cannot be read counts as held.
bool library_holds_user_functions(ProblemObject *p)
{
    // Without a nonlinear handle nothing can have been registered.
    if (!p->knlp)
        return false;
    SavedError saved;
    int count = 0;
    const int rc = guarded_call_KNLPgetintattrib(p, KRVN_ATTR_KNLP_USERFUNCS, &count);
    // An error left by the attribute read is dropped, since rc already makes the failure count as
    // held.
    PyErr_Clear();
    return rc != 0 || count > 0;
}

}  // namespace

// Order matters: the marking needs both the lists and the id maps, whose absence means linked, so
// it runs before either is released. Marking reaches objects that Python code still refers to
// after the list is gone.
int reset_model_objects(ProblemObject *p, bool final)
{
    mark_list(p->vars, !p->unlinked_var_ids, kColumnKind);
    mark_list(p->constraints, !p->unlinked_con_ids, kRowKind);
    mark_list(p->sets, !p->unlinked_sos_ids, kSetKind);
    Py_CLEAR(p->vars);
    Py_CLEAR(p->constraints);
    Py_CLEAR(p->sets);
    idmap_free(&p->unlinked_var_ids);
    idmap_free(&p->unlinked_con_ids);
    idmap_free(&p->unlinked_sos_ids);
    // At teardown the library problem is gone already; otherwise the registry (and with it the
    // callables and the index of each registration) stays while the library may call it.
    if (final || (p->userfuncs && !library_holds_user_functions(p)))
        free_user_functions(&p->userfuncs);
    // At teardown the lists stay null, so the problem must not be used for list access afterwards.
    if (final)
        return 0;
    p->vars = PyList_New(0);
    p->constraints = PyList_New(0);
    p->sets = PyList_New(0);
    // These values describe the replaced problem. nonlinear_count is computed again by the
    // rebuild.
    p->cached_control_12013 = -1;
    p->transfer_column = p->transfer_row = -1;
    p->nonlinear_count = p->nonlinear_objective = 0;
    // One test covers the three allocations; if one failed, its list is null and the others may
    // exist.
    return p->vars && p->constraints && p->sets ? 0 : -1;
}

int rebuild_model_objects(ProblemObject *p, bool unlinked)
{
    int ncols = 0, nrows = 0, nsets = 0, namelength = 0;
    if (guarded_call_KRVNgetintattrib(p, KRVN_ATTR_ORIGINALCOLS, &ncols) != 0 ||
        guarded_call_KRVNgetintattrib(p, KRVN_ATTR_ORIGINALROWS, &nrows) != 0 ||
        guarded_call_KRVNgetintattrib(p, KRVN_ATTR_ORIGINALSETS, &nsets) != 0 ||
        guarded_call_KRVNgetintattrib(p, KRVN_ATTR_NAMELENGTH, &namelength) != 0)
        return fail(p);
    // For an empty problem the values set by the reset stand.
    if (ncols == 0 && nrows == 0 && nsets == 0)
        return 0;
    // The builders read up to index count - 1, so a count of zero must not reach them.
    if (ncols > 0 && rebuild_columns(p, ncols, unlinked, namelength) < 0)
        return -1;
    if (nrows > 0 && rebuild_rows(p, nrows, unlinked, namelength) < 0)
        return -1;
    if (nsets > 0 && rebuild_sets(p, nsets, unlinked, namelength) < 0)
        return -1;
    int formulas = 0, coefs = 0;
    if (guarded_call_KNLPgetintattrib(p, KRVN_ATTR_KNLP_COEFS, &coefs) != 0 ||
        guarded_call_KNLPgetintattrib(p, KRVN_ATTR_KNLP_FORMULAROWS, &formulas) != 0)
        return fail(p);
    p->nonlinear_count = formulas + coefs;
    // The search for the objective transfer is made for linked objects with formulas or nonlinear
    // coefficients, once the rows are in the list.
    if (!unlinked && p->nonlinear_count > 0 && find_objective_transfer(p, nrows) != 0)
        return -1;
    return 0;
}

// The rebuild runs only if the reset succeeded; either failure leaves as a C++ exception, so
// callers need a frame that handles it.
void resync_model_objects(ProblemObject *p)
{
    if (reset_model_objects(p, false) < 0 || rebuild_model_objects(p, false) < 0)
        throw_pending();
}

// Compares counts, not contents: replacing one column by another still counts as in sync. The
// three lists must exist.
int check_model_objects_in_sync(ProblemObject *p, bool *in_sync)
{
    int ncols = 0, nrows = 0, nsets = 0;
    int rc = guarded_call_KRVNgetintattrib(p, KRVN_ATTR_ORIGINALCOLS, &ncols);
    if (rc == 0)
        rc = guarded_call_KRVNgetintattrib(p, KRVN_ATTR_ORIGINALROWS, &nrows);
    if (rc == 0)
        rc = guarded_call_KRVNgetintattrib(p, KRVN_ATTR_ORIGINALSETS, &nsets);
    // The library's own code is returned, not -1, and *in_sync stays unwritten, so callers must
    // test for nonzero.
    if (rc != 0) {
        raise_lib_error(reinterpret_cast<PyObject *>(p), nullptr);
        return rc;
    }
    *in_sync = PyList_GET_SIZE(p->vars) == ncols && PyList_GET_SIZE(p->constraints) == nrows &&
               PyList_GET_SIZE(p->sets) == nsets;
    return 0;
}

}  // namespace korvex
