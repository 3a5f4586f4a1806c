// Module start-up, global state and teardown of _korvex.
#include <Python.h>

#include "api/solve/branchobj.h"
#include "model/constraint.h"
#include "model/expression.h"
#include "model/nonlinear.h"
#include "model/sos.h"
#include "model/unlinked_maps.h"
#include "model/var.h"
#include "module/controls.h"
#include "module/environment.h"
#include "module/errors.h"
#include "module/module_functions.h"
#include "module/opaque_types.h"
#include "module/running_calls.h"
#include "module/state.h"
#include "numpy/numpy_init.h"
#include "problem/problem_object.h"

#include <cstring>
#include <new>

namespace korvex {

// Starts and tears down the _korvex extension module around one global record, module_state. The
// import calls init_module, which readies the static types, creates the module object and then
// runs a fixed chain of steps that fill the record and add types, exceptions, constants and NumPy
// descriptors to the module. From the creation of the module object on, a failed step is undone by
// releasing the module, which runs module_free on whatever was built so far. The record must
// therefore be zero before the chain starts, and module_free zeroes it again at the end so that a
// later initialisation can begin afresh.
ModuleState module_state = {};

namespace {

// Casts for the method table.
template <class F>
PyCFunction method(F *fn)
{
    // The detour through void (*)() keeps the compiler from warning about a cast between unlike
    // function types. The cast also hides a wrong signature: the interpreter picks the call form
    // from the flags in the table, so an entry's flags must match the real parameters of its
    // function.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn));
}

constexpr int kVarargs = METH_VARARGS;
// A function with these flags takes a third argument, the keyword dictionary, which is null when
// the caller passed no keywords.
constexpr int kKeywords = METH_VARARGS | METH_KEYWORDS;

// The interpreter keeps pointers into this table for the functions it creates, so the table needs
// static lifetime, and it reads entries until the null one at the end. Several functions appear
// under a lower-case deprecated name and a camel-case one; the two entries point to different
// functions and may differ in flags, as getbanner (keywords) and getBanner (no arguments) do.
PyMethodDef module_methods[] = {
    {"Sum", method(fn_Sum), kVarargs, "Sum of the arguments."},
    {"Prod", method(fn_Prod), kVarargs, "Product of the arguments."},
    {"Dot", method(fn_Dot), kKeywords, "Dot product of arrays of numbers and model objects."},
    {"sin", method(fn_sin), METH_O, "Sine."},
    {"cos", method(fn_cos), METH_O, "Cosine."},
    {"tan", method(fn_tan), METH_O, "Tangent."},
    {"asin", method(fn_asin), METH_O, "Arc sine."},
    {"acos", method(fn_acos), METH_O, "Arc cosine."},
    {"atan", method(fn_atan), METH_O, "Arc tangent."},
    {"exp", method(fn_exp), METH_O, "Exponential."},
    {"log", method(fn_log), METH_O, "Natural logarithm."},
    {"log10", method(fn_log10), METH_O, "Decimal logarithm."},
    {"abs", method(fn_abs), METH_O, "Absolute value."},
    {"sqrt", method(fn_sqrt), METH_O, "Square root."},
    {"sign", method(fn_sign), METH_O, "Sign."},
    {"erf", method(fn_erf), METH_O, "Error function."},
    {"erfc", method(fn_erfc), METH_O, "Complementary error function."},
    {"max", method(fn_max), kVarargs, "Maximum of the arguments."},
    {"min", method(fn_min), kVarargs, "Minimum of the arguments."},
    {"user", method(fn_user), kKeywords, "A user function applied to expressions."},
    {"getlasterror", method(fn_getlasterror), METH_NOARGS,
     "Deprecated: the library environment's last error as (code, text)."},
    {"getversion", method(fn_getversion), METH_NOARGS, "Deprecated: use getVersion."},
    {"getversionnumbers", method(fn_getversionnumbers), METH_NOARGS,
     "Deprecated: use getVersionNumbers."},
    {"getcheckedmode", method(fn_getcheckedmode), METH_NOARGS, "Deprecated: use getCheckedMode."},
    {"setcheckedmode", method(fn_setcheckedmode), kKeywords, "Deprecated: use setCheckedMode."},
    {"setdefaultcontrol", method(fn_setdefaultcontrol), kKeywords,
     "Deprecated: use setDefaultControl."},
    {"setdefaults", method(fn_setdefaults), METH_NOARGS, "Deprecated: use setDefaults."},
    {"getbanner", method(fn_getbanner), kKeywords, "Deprecated: use getBanner."},
    {"addcbmsghandler", method(fn_addcbmsghandler), kKeywords,
     "Deprecated: adds a handler of the library environment's messages."},
    {"removecbmsghandler", method(fn_removecbmsghandler), kKeywords,
     "Removes handlers added with addcbmsghandler."},
    {"_init", method(module_init), kVarargs, "Starts the library environment once more."},
    {"free", method(stop_environment), METH_NOARGS,
     "Undoes one start of the library environment; True while starts remain."},
    {"vars", method(fn_vars), kKeywords, "Creates variables over index sets."},
    {"setarchconsistency", method(fn_setarchconsistency), kKeywords,
     "Deprecated: use setArchConsistency."},
    {"evaluate", method(fn_evaluate), kKeywords, "Values of model objects at a point."},
    {"pwl", method(fn_pwl), METH_O, "A piecewise-linear function."},
    {"And", method(fn_And), kVarargs, "Logical and of the arguments."},
    {"Or", method(fn_Or), kVarargs, "Logical or of the arguments."},
    {"getOutputEnabled", method(fn_getOutputEnabled), METH_NOARGS,
     "Whether library messages are printed."},
    {"setOutputEnabled", method(fn_setOutputEnabled), METH_O,
     "Enables or disables the printing of library messages."},
    {"getcomputeallowed", method(fn_getcomputeallowed), METH_NOARGS,
     "Deprecated: use getComputeAllowed."},
    {"setcomputeallowed", method(fn_setcomputeallowed), METH_O,
     "Deprecated: use setComputeAllowed."},
    {"getdebugmode", method(fn_getdebugmode), METH_NOARGS, "Deprecated: use getDebugMode."},
    {"setdebugmode", method(fn_setdebugmode), METH_O, "Deprecated: use setDebugMode."},
    {"_getcontrols", method(fn_getcontrols), METH_NOARGS, "The module-level controls."},
    {"getConstraintOperatorsEnabled", method(fn_getConstraintOperatorsEnabled), METH_NOARGS,
     "Whether comparisons of expressions build constraints."},
    {"_setConstraintOperatorsEnabled", method(fn_setConstraintOperatorsEnabled), METH_O,
     "Enables or disables building constraints by comparisons."},
    {"is_equal", method(fn_is_equal), kVarargs, "Deprecated: use isEqual."},
    {"isEqual", method(fn_isEqual), kVarargs, "Structural equality of two objects."},
    {"setDefaultControl", method(fn_setDefaultControl), kKeywords,
     "Removes a control from the module defaults."},
    {"setDefaults", method(fn_setDefaults), METH_NOARGS, "Removes every module default."},
    {"setCheckedMode", method(fn_setCheckedMode), kKeywords,
     "Enables or disables the library's checked mode."},
    {"getCheckedMode", method(fn_getCheckedMode), METH_NOARGS,
     "Whether the library's checked mode is on."},
    {"getBanner", method(fn_getBanner), METH_NOARGS, "The library's banner."},
    {"getVersion", method(fn_getVersion), METH_NOARGS, "The library's version."},
    {"getVersionNumbers", method(fn_getVersionNumbers), METH_NOARGS,
     "The library's version as (major, minor, build)."},
    {"setArchConsistency", method(fn_setArchConsistency), kKeywords,
     "Requests results that are reproducible across machines."},
    {"setDebugMode", method(fn_setDebugMode), kKeywords, "Sets the library's debug mode."},
    {"getDebugMode", method(fn_getDebugMode), METH_NOARGS, "The library's debug mode."},
    {"setComputeAllowed", method(fn_setComputeAllowed), kKeywords,
     "Allows or forbids remote solving."},
    {"getComputeAllowed", method(fn_getComputeAllowed), METH_NOARGS,
     "Whether remote solving is allowed."},
    {nullptr, nullptr, 0, nullptr},
};

// Declared ahead because module_def below needs its address, while its body uses the record and
// the exceptions set up further down.
void module_free(void *);

// The size of -1 tells the interpreter that the module keeps its state in globals and so does not
// support several copies, one per sub-interpreter. The three null fields are slots, traverse and
// clear: without slots the module is built in a single phase by init_module, and without traverse
// the garbage collector does not see the references held in module_state.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_korvex",
    "Module for creating, solving, querying, and handling optimization problems with the Drevik "
    "Korvex Optimizer.",
    -1,
    module_methods,
    nullptr,
    nullptr,
    nullptr,
    module_free,
};

// Runs before the module object exists, so a failure here has nothing to tear down. PyType_Ready
// leaves its exception pending, and calling it again on a type that is already ready does nothing,
// which lets a later attempt repeat the whole sequence.
int ready_types()
{
    PyTypeObject *const before_views[] = {&var_type, &sos_type, &expression_type, &constraint_type};
    // krvnobject_type and generic_type are readied here although add_types_and_exceptions does not
    // publish them under a name in the module.
    PyTypeObject *const after_views[] = {&problem_type,    &branchobj_type, &poolcut_type,
                                         &krvnobject_type, &generic_type,   &linterm_type,
                                         &quadterm_type,   &nonlinear_type};
    for (PyTypeObject *type : before_views)
        if (PyType_Ready(type) < 0)
            return -1;
    if (ready_view_types() < 0)  // control, attribute, objcontrol, objattrib
        return -1;
    for (PyTypeObject *type : after_views)
        if (PyType_Ready(type) < 0)
            return -1;
    return 0;
}

// Assigns the fields without releasing old values, so it relies on a zeroed record. On failure it
// frees nothing itself: what was already created stays in the record for module_free.
int fill_state()
{
    ModuleState &s = module_state;
    s.module_controls = new_control_object(nullptr, -1);
    s.module_defaults = PyDict_New();
    s.control_name_table = PyDict_New();
    s.attribute_name_table = PyDict_New();
    s.msghandler_keepalive = PyList_New(0);
    if (!s.module_controls || !s.module_defaults || !s.control_name_table ||
        !s.attribute_name_table || !s.msghandler_keepalive)
        return -1;
    // The nothrow form returns null instead of throwing through the interpreter's C frames. It
    // sets no Python exception, so a failure here leaves init_module to supply one.
    s.unlinked_lb = new (std::nothrow) VarAttributeMap();
    s.unlinked_ub = new (std::nothrow) VarAttributeMap();
    s.unlinked_threshold = new (std::nothrow) VarAttributeMap();
    s.unlinked_names = new (std::nothrow) VarNameMap();
    if (!s.unlinked_lb || !s.unlinked_ub || !s.unlinked_threshold || !s.unlinked_names)
        return -1;
    s.start_count = 0;
    // Both switches are on by default and have to be set explicitly, since the zeroed record would
    // mean off.
    s.output_enabled = 1;
    s.constraint_operators_enabled = 1;
    return 0;
}

// Stores the new class before dropping the old one. A class may still be in the slot from an
// earlier initialisation: module_free leaves ModelWarning and DeprecationWarning in place, and
// their old references are released here. When creation fails the slot becomes null.
int create_exception(PyObject **slot, const char *name, PyObject *base)
{
    Py_XSETREF(*slot, PyErr_NewException(name, base, nullptr));
    return *slot ? 0 : -1;
}

// The three errors derive directly from Exception, so catching one does not catch another.
// DeprecationWarning here is the module's own class, based on FutureWarning: Python shows that
// category by default, while it hides most built-in deprecation warnings.
int create_exceptions()
{
    if (create_exception(&ModelError, "korvex.ModelError", PyExc_Exception) < 0 ||
        create_exception(&InterfaceError, "korvex.InterfaceError", PyExc_Exception) < 0 ||
        create_exception(&SolverError, "korvex.SolverError", PyExc_Exception) < 0 ||
        create_exception(&ModelWarning, "korvex.ModelWarning", PyExc_Warning) < 0 ||
        create_exception(&DeprecationWarning, "korvex.DeprecationWarning", PyExc_FutureWarning) < 0)
        return -1;
    return 0;
}

// PyModule_AddObject takes over a reference only when it succeeds. The extra reference taken first
// is the one it consumes, and on failure it is given back here, so in both cases the caller's own
// reference is untouched.
int add_module_object(PyObject *module, const char *name, PyObject *obj)
{
    Py_INCREF(obj);
    if (PyModule_AddObject(module, name, obj) < 0) {
        Py_DECREF(obj);
        return -1;
    }
    return 0;
}

int add_int_constant(PyObject *module, const char *name, int32_t value)
{
    PyObject *obj = PyLong_FromLong(value);
    if (!obj)
        return -1;
    int rc = add_module_object(module, name, obj);
    // Right on both paths: after success the count goes from 2 to 1 and the module holds the
    // object, after failure it goes from 1 to 0 and the object is freed.
    Py_DECREF(obj);
    return rc;
}

int add_module_constants(PyObject *module)
{
    static const struct {
        const char *name;
        int32_t value;
    } ints[] = {{"continuous", 0},  {"binary", 1},           {"integer", 2},  {"semicontinuous", 3},
                {"semiinteger", 4}, {"partiallyinteger", 5}, {"minimize", 1}, {"maximize", -1}};
    for (const auto &c : ints)
        if (add_int_constant(module, c.name, c.value) < 0)
            return -1;
    // A finite number, not the floating-point infinity: in Python, korvex.infinity == float("inf")
    // is false.
    PyObject *infinity = PyFloat_FromDouble(1e20);
    if (!infinity)
        return -1;
    int rc = add_module_object(module, "infinity", infinity);
    Py_DECREF(infinity);
    if (rc < 0)
        return -1;
    // The serial numbers start at 1, not at the 0 of the zeroed record. This must be repeated at
    // each initialisation because module_free resets the counters.
    module_state.next_var_id = module_state.next_con_id = module_state.next_sos_id = 1;
    return 0;
}

int add_types_and_exceptions(PyObject *module)
{
    // Built anew at each call, unlike the static table of integers above: the exception pointers
    // are variables that create_exceptions fills, and a static table would keep the classes of the
    // first initialisation. For the same reason create_exceptions has to run first.
    const struct {
        const char *name;
        PyObject *obj;
    } items[] = {
        {"var", reinterpret_cast<PyObject *>(&var_type)},
        {"expression", reinterpret_cast<PyObject *>(&expression_type)},
        {"sos", reinterpret_cast<PyObject *>(&sos_type)},
        {"constraint", reinterpret_cast<PyObject *>(&constraint_type)},
        {"problem", reinterpret_cast<PyObject *>(&problem_type)},
        {"branchobj", reinterpret_cast<PyObject *>(&branchobj_type)},
        {"poolcut", reinterpret_cast<PyObject *>(&poolcut_type)},
        {"linterm", reinterpret_cast<PyObject *>(&linterm_type)},
        {"quadterm", reinterpret_cast<PyObject *>(&quadterm_type)},
        {"nonlin", reinterpret_cast<PyObject *>(&nonlinear_type)},
        {"ModelError", ModelError},
        {"InterfaceError", InterfaceError},
        {"SolverError", SolverError},
        {"ModelWarning", ModelWarning},
        {"DeprecationWarning", DeprecationWarning},
    };
    for (const auto &item : items)
        if (add_module_object(module, item.name, item.obj) < 0)
            return -1;
    return 0;
}

int add_numpy_types(PyObject *module)
{
    static const char *const names[3] = {"_npvar", "_npexpr", "_npconstraint"};
    // The names follow the order of np_descr, so index 0 is _npvar. A null descriptor is skipped
    // without an error and the module then lacks that name. The module gets its own reference; the
    // one in the record stays until module_free.
    for (int i = 0; i < 3; ++i) {
        auto *descr = reinterpret_cast<PyObject *>(module_state.np_descr[i]);
        if (descr && add_module_object(module, names[i], descr) < 0)
            return -1;
    }
    return 0;
}

// On a free-threaded Python this declares that the module relies on the interpreter lock, as the
// unguarded accesses to module_state do. Other builds always have the lock, so nothing needs to be
// declared.
int declare_gil_use(PyObject *module)
{
#ifdef Py_GIL_DISABLED
    return PyUnstable_Module_SetGIL(module, Py_MOD_GIL_USED);
#else
    (void)module;
    return 0;
#endif
}

PyObject *init_module()
{
    // The pointer is set only at the end of a successful start, so this refuses a second module
    // that would overwrite the live record, yet allows another attempt after a failed one.
    if (module_state.module) {
        PyErr_SetString(PyExc_ImportError,
                        "The Korvex module is already initialized in this process");
        return nullptr;
    }
    if (ready_types() < 0)
        return nullptr;
    PyObject *module = PyModule_Create2(&module_def, 1013);
    if (!module)
        return nullptr;
    // The chain stops at the first failure, and its order matters: the exceptions exist before
    // they are added to the module, and the NumPy descriptors are added after the NumPy set-up
    // steps. The exit handler comes last, so a failure in an earlier step leaves nothing
    // registered with atexit.
    if (declare_gil_use(module) < 0 || fill_state() < 0 || create_exceptions() < 0 ||
        add_types_and_exceptions(module) < 0 || init_numpy_types() < 0 ||
        init_integer_scalar_types() < 0 || add_module_constants(module) < 0 ||
        import_scipy_sparse() != 0 || add_object_comparison_ufuncs(module) != 0 ||
        add_numpy_types(module) < 0 || register_exit_handler() < 0) {
        // Some failures set no exception, such as a failed allocation of the maps in fill_state.
        // Returning null without one would make the interpreter report a SystemError instead of a
        // useful message.
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_RuntimeError, "Error initializing the Korvex module");
        // Releasing the module runs module_free, which undoes the partial state.
        Py_DECREF(module);
        return nullptr;
    }
    // No reference is taken: an owned one would keep the module's count above zero, and
    // module_free would never run.
    module_state.module = module;
    return module;
}

// Also runs after a failed start, when later fields are still null; Py_CLEAR and delete both
// accept null, so no step needs to know how far initialisation came.
void module_free(void *)
{
    ModuleState &s = module_state;
    // The environment goes first: tearing problems down may still report SolverError.
    stop_environment_completely();

    // Py_CLEAR sets the field to null before it drops the reference, so code run by an object's
    // destruction finds null in the record rather than a dying object.
    Py_CLEAR(s.module_controls);
    Py_CLEAR(s.module_defaults);
    Py_CLEAR(s.control_name_table);
    Py_CLEAR(s.attribute_name_table);
    Py_CLEAR(s.msghandler_keepalive);
    Py_CLEAR(s.ndarray_class);
    for (PyArray_Descr *&descr : s.np_descr) {
        PyObject *obj = reinterpret_cast<PyObject *>(descr);
        // Clears only the local copy, because the macro works on a PyObject pointer; the field
        // itself is reset by the next line.
        Py_CLEAR(obj);
        descr = nullptr;
    }
    Py_CLEAR(s.scipy_sparse);
    Py_CLEAR(s.scipy_sparray);
    Py_CLEAR(s.scipy_spmatrix);
    release_integer_scalar_types();

    Py_CLEAR(ModelError);
    Py_CLEAR(InterfaceError);
    Py_CLEAR(SolverError);

    delete s.unlinked_lb;
    delete s.unlinked_ub;
    delete s.unlinked_threshold;
    delete s.unlinked_names;

    // Resets what was not cleared one by one: the pointers to the deleted maps, the counters, the
    // switches and the module pointer, whose null value lets init_module run again.
    std::memset(static_cast<void *>(&s), 0, sizeof s);
}

}  // namespace

// The package is looked up at the first call rather than during start-up. The cache owns the
// reference and callers borrow it, so it is valid until module_free clears it.
PyObject *get_package_ndarray()
{
    if (module_state.ndarray_class)
        return module_state.ndarray_class;
    PyObject *package = PyImport_ImportModule("korvex");
    if (!package)
        return nullptr;
    // If the attribute is missing, null is stored and returned with the exception pending; the
    // cache still counts as empty, and the next call tries again.
    module_state.ndarray_class = PyObject_GetAttrString(package, "ndarray");
    Py_DECREF(package);
    return module_state.ndarray_class;
}

}  // namespace korvex

// The interpreter finds this function by name, PyInit_ followed by the module name _korvex, so it
// stands outside the namespace and has to be renamed together with the module. A null result with
// an exception set makes the import fail.
PyMODINIT_FUNC PyInit__korvex()
{
    return korvex::init_module();
}
