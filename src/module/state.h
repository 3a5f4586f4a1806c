// The module's one global record. It is all zero before start-up and zeroed again by the
// module's free function; every access happens with the interpreter lock held.
#pragma once

#include <Python.h>

#include <cstdint>

typedef struct _PyArray_Descr PyArray_Descr;

namespace korvex {

struct ProblemObject;
struct VarAttributeMap;
struct VarNameMap;

struct ModuleState {
    PyObject *module;     // borrowed; non-null while the module exists
    int64_t next_var_id;  // serial ids of unlinked var, constraint, sos
    int64_t next_con_id;
    int64_t next_sos_id;
    PyObject *module_controls;             // module-level korvex.control (owned)
    PyObject *control_name_table;          // lower-case name -> (id, type, source)
    PyObject *attribute_name_table;        // empty while the tables are not built
    PyObject *module_defaults;             // control name -> value applied to new problems
    PyObject *msghandler_keepalive;        // [handler, data] entries of addcbmsghandler
    int32_t start_count;                   // environment starts not yet undone, never < 0
    uint8_t output_enabled;                // library messages go to sys.stdout
    uint8_t constraint_operators_enabled;  // comparisons build constraints
    VarAttributeMap *unlinked_lb;          // per-id values of unlinked variables
    VarAttributeMap *unlinked_ub;
    VarAttributeMap *unlinked_threshold;
    VarNameMap *unlinked_names;
    PyArray_Descr *np_descr[3];  // _npvar, _npexpr, _npconstraint (owned)
    PyObject *scipy_sparse;      // scipy.sparse, sparray, spmatrix or null
    PyObject *scipy_sparray;
    PyObject *scipy_spmatrix;
    PyObject *ndarray_class;       // korvex.ndarray, cached by get_package_ndarray
    ProblemObject *live_problems;  // head of the list of live problems (borrowed)
};

extern ModuleState module_state;

/// Borrowed reference to korvex.ndarray, or NULL with an exception set. Cached after the
/// first successful import.
PyObject *get_package_ndarray();

}  // namespace korvex
