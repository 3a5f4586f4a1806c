// Old-style row and column addition of the lower-case API: one library call adds the batch,
// the problem's object registry gets a var per new column or a constraint per new row (linked,
// or unlinked with a serial id in the problem's id map), and the new columns and rows get
// their names (and the columns their types). A failure leaves neither new library rows or
// columns nor new objects behind.
#include "legacy/legacy_frame.h"
#include "model/constraint.h"
#include "model/var.h"
#include "module/guarded_call.h"
#include "module/state.h"
#include "problem/add_common.h"
#include "problem/id_index_map.h"
#include "problem/problem_object.h"
#include "problem/registry.h"

#include <cstring>
#include <vector>

namespace korvex::legacy {

namespace {

/// The element count of an array that was given, 0 for one that was not.
int64_t given_size(const LegacyArray &array, int64_t n)
{
    return array.as<void>() ? n : 0;
}

/// Runs a naming or typing step; when it fails, the new rows or columns of this call are
/// deleted again (with their objects) and the step's error is raised.
template <class F>
void name_or_undo(ProblemObject *p, ObjectKind kind, int64_t first, int count_attribute, F &&step)
{
    if (step())
        return;
    if (!PyErr_Occurred())
        raise_lib_error(reinterpret_cast<PyObject *>(p), nullptr);
    StashSlot error = nullptr;
    stash_pending_error(&error);
    const int64_t total = frame::read_count(p, count_attribute);
    const int rc = delete_and_renumber(p, first, total - 1, nullptr, kind);
    if (rc > 0)
        PyErr_Clear();  // the step's error is the one the caller sees
    restore_stashed_error(&error);
    throw_pending();
}

/// Names of name type `type` for `count` new items from `first` on; true on success.
bool add_names(ProblemObject *p, int type, PyObject *names, int64_t first, int64_t count)
{
    if (!names || names == Py_None || count == 0)
        return true;
    std::vector<char> buffer;
    if (conv_seq2namebuf(names, count, buffer) != 0)
        return false;
    return guarded_call_KRVNaddnames(p, type, buffer.data(), static_cast<int>(first),
                                     static_cast<int>(first + count - 1)) == 0;
}

bool set_column_types(ProblemObject *p, const char *letters, int64_t first, int64_t count)
{
    if (!letters || count == 0)
        return true;
    std::vector<int> columns(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        columns[static_cast<size_t>(i)] = static_cast<int>(first + i);
    return guarded_call_KRVNchgcoltype(p, static_cast<int>(count), columns.data(), letters) == 0;
}

/// `names` and `types` of addcols: None or a list of one item per new column.
void check_column_lists(PyObject *names, PyObject *types, int64_t count)
{
    const auto wrong = [count](PyObject *list) {
        return list && list != Py_None && (!PyList_Check(list) || PyList_GET_SIZE(list) != count);
    };
    if (wrong(names)) {
        PyErr_SetString(ModelError, "Incorrect length of variable name list");
        throw_pending();
    }
    if (wrong(types)) {
        PyErr_SetString(ModelError, "Incorrect length of variable type list");
        throw_pending();
    }
}

/// The `unlinked` argument: None follows the problem's mode, anything but a bool is refused,
/// True needs a problem without linked objects (and warns that unlinked objects are
/// deprecated), False one without unlinked objects. True for unlinked mode.
bool resolve_unlinked_flag(ProblemObject *p, PyObject *arg)
{
    if (!arg || arg == Py_None)
        return has_unlinked_objects(p);
    if (!PyBool_Check(arg)) {
        PyErr_SetString(ModelError, "The unlinked argument must be a Boolean value");
        throw_pending();
    }
    if (arg == Py_False) {
        if (has_unlinked_objects(p)) {
            PyErr_SetString(ModelError,
                            "Argument unlinked=False not permitted: the problem "
                            "already contains unlinked objects");
            throw_pending();
        }
        return false;
    }
    if (has_linked_objects(p)) {
        PyErr_SetString(ModelError,
                        "Argument unlinked=True not permitted: the problem "
                        "already contains linked objects");
        throw_pending();
    }
    if (warn_deprecated(9, 5, "unlinked variables and constraints are deprecated") < 0)
        throw_pending();
    return true;
}

/// The new objects of an addition in unlinked mode: made before the library call and entered
/// in the problem's id map; taken off the list and out of the map again unless kept.
class UnlinkedObjects {
public:
    UnlinkedObjects(ProblemObject *p, ObjectKind kind)
        : p_(p),
          kind_(kind),
          list_(kind == kColumnKind ? p->vars : p->constraints),
          old_size_(PyList_GET_SIZE(list_))
    {
    }
    UnlinkedObjects(const UnlinkedObjects &) = delete;
    UnlinkedObjects &operator=(const UnlinkedObjects &) = delete;
    ~UnlinkedObjects()
    {
        if (kept_)
            return;
        SavedError saved;
        truncate_list(list_, PyList_GET_SIZE(list_) - old_size_);
        IdIndexMap *&map = this->map();
        if (map) {
            for (uint64_t id : ids_)
                map->ids.erase(id);
            // A map this call made goes again: the problem keeps the mode it had.
            if (created_map_)
                idmap_free(&map);
        }
        PyErr_Clear();
    }
    void keep() { kept_ = true; }

    /// Variables for columns first ..: names (a list) and type letters as given.
    void append_vars(int64_t first, int64_t count, PyObject *names, const char *letters,
                     const double *lb, const double *ub)
    {
        for (int64_t i = 0; i < count; ++i) {
            const char letter = letters ? letters[i] : 'C';
            if (!std::strchr("CBISRP", letter) || letter == '\0') {
                PyErr_SetString(ModelError, "Incorrect variable type");
                throw_pending();
            }
            PyObject *obj = new_object(&var_type);
            VarObject *v = as_var(obj);
            const auto id = static_cast<uint64_t>(module_state.next_var_id++);
            v->index = static_cast<uint32_t>(id & 0xFFFFFFFFu);
            v->id_high = static_cast<uint16_t>((id >> 32) & 0xFFFFu);
            v->type_byte = static_cast<uint8_t>(conv_coltype2vartype(letter) & kVarTypeMask) |
                           kVarAddedToProblem;
            if (lb)
                set_unlinked_var_lb(v, lb[i]);
            if (ub)
                set_unlinked_var_ub(v, ub[i]);
            if (names && names != Py_None && set_var_name(v, PyList_GET_ITEM(names, i)) < 0)
                throw_pending();
            enter(id, first + i);
        }
    }

    /// Constraints without body for rows first ..; names (a list) as given.
    void append_constraints(int64_t first, int64_t count, PyObject *names)
    {
        for (int64_t i = 0; i < count; ++i) {
            PyObject *name = nullptr;
            if (names && names != Py_None) {
                name = PySequence_GetItem(names, i);
                if (!name)
                    throw_pending();
            }
            PyObject *obj = new_object(&constraint_type);
            const int rc = set_constraint_parts(obj, -1e20, 1e20, nullptr, name);
            Py_XDECREF(name);
            if (rc < 0)
                throw_pending();
            enter(as_constraint(obj)->serial_id(), first + i);
        }
    }

private:
    IdIndexMap *&map()
    {
        return kind_ == kColumnKind ? p_->unlinked_var_ids : p_->unlinked_con_ids;
    }

    /// A new object appended to the list (which holds the only reference).
    PyObject *new_object(PyTypeObject *type)
    {
        PyObject *obj = type->tp_alloc(type, 0);
        if (!obj)
            throw_pending();
        const int rc = PyList_Append(list_, obj);
        Py_DECREF(obj);
        if (rc < 0)
            throw_pending();
        return obj;
    }

    void enter(uint64_t id, int64_t index)
    {
        IdIndexMap *&map = this->map();
        if (!map) {
            map = idmap_new();
            created_map_ = map != nullptr;
        }
        if (!map) {
            if (kind_ == kColumnKind)
                PyErr_SetString(ModelError, "Could not amend variable map");
            else
                PyErr_SetString(InterfaceError, "Internal error -- Could not amend constraint map");
            throw_pending();
        }
        map->ids[id] = static_cast<int32_t>(index);
        ids_.push_back(id);
    }

    ProblemObject *p_;
    ObjectKind kind_;
    PyObject *list_;
    Py_ssize_t old_size_;
    std::vector<uint64_t> ids_;
    bool created_map_ = false;
    bool kept_ = false;
};

}  // namespace

PyObject *run_legacy_addcols(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"objcoef", "start", "rowind", "rowcoef",  "lb",
                                               "ub",      "names", "types",  "unlinked", nullptr};
        static const char *const old_keywords[] = {"objx", "mstart", "mrwind", "dmatval",  "bdl",
                                                   "bdu",  "names",  "types",  "unlinked", nullptr};
        PyObject *o_obj = nullptr, *o_start = nullptr, *o_rowind = nullptr, *o_coef = nullptr,
                 *o_lb = nullptr, *o_ub = nullptr, *o_names = nullptr, *o_types = nullptr,
                 *o_unlinked = nullptr;
        if (!parse_args_with_old_names(args, kwargs, "OOOOOO|OOO", keywords, old_keywords, &o_obj,
                                       &o_start, &o_rowind, &o_coef, &o_lb, &o_ub, &o_names,
                                       &o_types, &o_unlinked))
            throw_pending();
        const bool unlinked = resolve_unlinked_flag(p, o_unlinked);
        // A missing required array is the error of the call, whatever else is wrong.
        require_given({"objcoef", "start", "rowind", "rowcoef", "lb", "ub"},
                      {o_obj, o_start, o_rowind, o_coef, o_lb, o_ub}, true);
        int64_t n = -1, m = -1, nstart = 0;
        LegacyArray obj, start, rowind, coef, lb, ub, types;
        ok(conv_obj2arr(p, &n, o_obj, obj.slot(), LegacyItemType::Double));
        if (n != 0) {
            nstart = n + 1;
            ok(conv_obj2arr(p, &nstart, o_start, start.slot(), LegacyItemType::Int64));
        }
        ok(conv_obj2arr(p, &m, o_rowind, rowind.slot(), LegacyItemType::Row));
        ok(conv_obj2arr(p, &m, o_coef, coef.slot(), LegacyItemType::Double));
        // The offsets must not fall below 0 or run backwards, and end at the coefficient count.
        if (n > 0) {
            check_offsets(start.as<int64_t>(), n);
            if (start.as<int64_t>()[n] != (m < 0 ? 0 : m)) {
                PyErr_SetString(InterfaceError, "Invalid start array");
                throw_pending();
            }
        }
        int64_t nbounds = n;
        ok(conv_obj2arr(p, &nbounds, o_lb, lb.slot(), LegacyItemType::Double));
        ok(conv_obj2arr(p, &nbounds, o_ub, ub.slot(), LegacyItemType::Double));
        int64_t ntypes = n;
        ok(conv_obj2arr(p, &ntypes, o_types, types.slot(), LegacyItemType::Char));
        check_column_lists(o_names, o_types, n);
        const int64_t first = frame::read_count(p, kAttrOriginalCols);
        VarManager linked(p);
        UnlinkedObjects objects(p, kColumnKind);
        if (unlinked)
            objects.append_vars(first, n, o_names, types.as<char>(), lb.as<double>(),
                                ub.as<double>());
        else
            linked.append_new(n);
        frame::check(p, guarded_call_KRVNaddcols64_witharraysizes(
                            p, static_cast<int>(n), m, obj.as<double>(), n, start.as<int64_t>(),
                            given_size(start, nstart), rowind.as<int>(), m, coef.as<double>(), m,
                            lb.as<double>(), n, ub.as<double>(), n));
        linked.commit();
        objects.keep();
        name_or_undo(p, kColumnKind, first, kAttrOriginalCols, [&] {
            return add_names(p, 2, o_names, first, n) &&
                   set_column_types(p, types.as<char>(), first, n);
        });
        return frame::none();
    });
}

PyObject *run_legacy_addrows(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"rowtype", "rhs",   "start",    "colind", "rowcoef",
                                               "range",   "names", "unlinked", nullptr};
        static const char *const old_keywords[] = {
            "qrtype", "rhs", "mstart", "mclind", "dmatval", "range", "names", "unlinked", nullptr};
        PyObject *o_type = nullptr, *o_rhs = nullptr, *o_start = nullptr, *o_colind = nullptr,
                 *o_coef = nullptr, *o_range = nullptr, *o_names = nullptr, *o_unlinked = nullptr;
        const bool parsed = parse_args_with_old_names(
            args, kwargs, "OOOOO|OOO", keywords, old_keywords, &o_type, &o_rhs, &o_start, &o_colind,
            &o_coef, &o_range, &o_names, &o_unlinked);
        if (!parsed || o_type == Py_None || o_rhs == Py_None || o_start == Py_None ||
            o_colind == Py_None || o_coef == Py_None) {
            PyErr_Clear();
            raise_missing_kwlist_args(keywords, 0, 5);
            throw_pending();
        }
        const bool unlinked = resolve_unlinked_flag(p, o_unlinked);
        int64_t n = -1;
        LegacyArray rowtype, start, rhs, range, colind, coef;
        ok(conv_obj2arr(p, &n, o_type, rowtype.slot(), LegacyItemType::Char));
        if (n == 0)
            return frame::none();  // no rows: nothing to add
        int64_t nstart = n + 1;
        ok(conv_obj2arr(p, &nstart, o_start, start.slot(), LegacyItemType::Int64));
        ok(conv_obj2arr(p, &n, o_rhs, rhs.slot(), LegacyItemType::Double));
        ok(conv_obj2arr(p, &n, o_range, range.slot(), LegacyItemType::Double));
        // The coefficient count is the end of the last row; offsets below 0 or running
        // backwards are refused before they could disable the length checks below.
        check_offsets(start.as<int64_t>(), n);
        const int64_t m = start.as<int64_t>()[n];
        int64_t ncolind = m, ncoef = m;
        if (m != 0)
            ok(conv_obj2arr(p, &ncolind, o_colind, colind.slot(), LegacyItemType::Column));
        ok(conv_obj2arr(p, &ncoef, o_coef, coef.slot(), LegacyItemType::Double));
        const int64_t first = frame::read_count(p, kAttrOriginalRows);
        ConstraintManager linked(p);
        UnlinkedObjects objects(p, kRowKind);
        if (unlinked)
            objects.append_constraints(first, n, o_names);
        else
            linked.append_new(n);
        frame::check(p, guarded_call_KRVNaddrows64_witharraysizes(
                            p, static_cast<int>(n), m, rowtype.as<char>(), n, rhs.as<double>(), n,
                            range.as<double>(), given_size(range, n), start.as<int64_t>(), n + 1,
                            colind.as<int>(), given_size(colind, m), coef.as<double>(),
                            given_size(coef, m)));
        linked.commit();
        objects.keep();
        name_or_undo(p, kRowKind, first, kAttrOriginalRows,
                     [&] { return add_names(p, 1, o_names, first, n); });
        return frame::none();
    });
}

}  // namespace korvex::legacy
