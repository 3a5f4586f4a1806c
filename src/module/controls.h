// Controls and attributes: the process-wide name tables learnt from the library's own lists,
// value access by name or id, and the four view types (`control`, `attribute`, `objcontrol`,
// `objattrib`) through which Python reads and writes them.
#pragma once

#include <Python.h>

#include "krvn.h"

#include <cstdint>

namespace korvex {

struct ProblemObject;

enum ControlType : int { kTypeInt = 1, kTypeDouble = 2, kTypeString = 3 };
enum ControlSource : int { kSourceOptimizer = 0, kSourceNlp = 1, kSourceNlpKtr = 2 };

/// Longest control or attribute name accepted by a lookup, in bytes.
constexpr size_t kMaxControlNameLen = 1024;

// ---- Name tables (controls_tables.cpp) --------------------------------------------------

/// Fills `control_name_table`, `attribute_name_table` and the module control object's dict of
/// library defaults from the library's three lists, read on a temporary problem inside a
/// nested KRVNinit/KNLPinit pair. Returns 0 on success, or when the library cannot be started
/// and `report_failure` is 0 (tables left empty, no error). Nonzero with an exception set on
/// failure; the tables and defaults are then empty again and every start, problem and
/// companion the build made is undone, so that the next environment start rebuilds.
int build_name_tables(int report_failure);

/// The table entry (borrowed, or null when absent) for a name given all lower or all upper
/// case. -1 with ModelError when the name is too long or of mixed case.
int lookup_control_name(PyObject *table, const char *name, PyObject **entry);
/// Stores `value` under the normalised form of the str `name`. 0 or -1.
int store_control_name(PyObject *dict, PyObject *name, PyObject *value);
/// The normalised name (all lower case) as a new str, or null with ModelError set.
PyObject *normalised_control_name(PyObject *name);

// ---- Value access (problem/controls_values.cpp) -----------------------------------------

/// ModelError "Problem is not initialized" (-1) when the problem has no library handle.
int require_problem_handle(ProblemObject *prob);
/// As lookup_control_name, for a str name (a name holding a NUL is of mixed case).
int lookup_control_key(PyObject *table, PyObject *name, PyObject **entry);
/// Id and type of a name-table entry. 0 or -1.
int entry_id_type(PyObject *entry, int32_t *id, int *type);

/// Id and type of a key: a str looked up in the control or attribute table (the five
/// objective controls included for controls), or an int id resolved through the library.
int resolve_control_key(bool is_control, PyObject *key, int32_t *id, int *type, bool *keyed_by_id);
PyObject *get_value_by_id(ProblemObject *prob, int32_t id, int type, bool is_control,
                          int32_t objidx);
PyObject *get_value_by_key(ProblemObject *prob, PyObject *key, bool is_control, int32_t objidx);
/// The library function getControl (set false) or setControl (set true) calls first with these
/// arguments, for the busy error of a refused call. Only a named first control is looked up
/// (in the name table, without a library call); anything else gives the name of an integer
/// control's call, the first control read when all are. Never raises.
const char *control_busy_name(PyObject *args, PyObject *kwds, bool set);
/// keys null or empty: dict of every value; one tuple/list/iterator key: dict of those;
/// one other key: the plain value; several keys: dict.
PyObject *get_values(ProblemObject *prob, PyObject *keys, bool is_control, int32_t objidx);
/// ModelError with the type's check text when `value` does not fit a control of `type`.
int check_control_value(int type, PyObject *value);
/// 0, -1 with an exception set, or the library's failure code (no exception set).
int set_control_by_id(ProblemObject *prob, int32_t id, int type, PyObject *value, int32_t objidx);
int set_control_by_key(ProblemObject *prob, PyObject *key, PyObject *value, int32_t objidx);

/// The `problem` methods getAttrib, getControl and setControl (METH_VARARGS | METH_KEYWORDS).
PyObject *problem_getAttrib(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *problem_getControl(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *problem_setControl(PyObject *self, PyObject *args, PyObject *kwds);

// ---- Views (problem/control_views.cpp, problem/control_views_seq.cpp) -------------------

extern PyTypeObject control_type;
extern PyTypeObject attribute_type;
extern PyTypeObject objcontrol_type;
extern PyTypeObject objattrib_type;

/// `korvex.control`: a problem's controls (objidx -1), one objective's controls, or the
/// module-level control object (no problem; its dict holds the library defaults).
struct ControlObject {
    PyObject_HEAD
    ProblemObject *problem;  // borrowed; null for the module object and for a detached view
    PyObject *dict;          // owned: the name table, or the module object's defaults
    int32_t objidx;
    uint8_t detached;  // its problem went away: every use fails
};
/// `korvex.attribute` has the same layout (dict = the attribute name table).
using AttributeObject = ControlObject;

/// `korvex.objcontrol` / `korvex.objattrib`: per-objective views made on first subscript.
struct ObjviewsObject {
    PyObject_HEAD
    ProblemObject *problem;  // borrowed; null once detached
    PyObject *cache;         // owned list of ControlObject, element i for objective i
};

/// New views, made with the type's allocator. `problem` is borrowed (null: module object).
PyObject *new_control_object(ProblemObject *problem, int32_t objidx);
PyObject *new_attribute_object(ProblemObject *problem, int32_t objidx);
PyObject *new_objcontrol_object(ProblemObject *problem);
PyObject *new_objattrib_object(ProblemObject *problem);

/// Cuts a view (any of the four kinds, and the per-objective views it cached) loose from its
/// problem, which is going away; later use answers "Object is not initialized".
/// Null and non-view objects are ignored.
void detach_view(PyObject *view);

/// Readies the four view types. 0 or -1.
int ready_view_types();

}  // namespace korvex
