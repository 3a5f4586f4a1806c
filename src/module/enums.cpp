/*
 * Turns integer codes into members of the Python enumeration classes in korvex.enums. A single
 * value takes two steps: its id is looked up in a fixed table for a class name, and that class is
 * then called with the value. A list of codes instead goes through a map built once per
 * conversion, so the class is iterated once rather than called for each code. Single-value
 * failures come back as NULL with an exception set, while the list conversion mostly throws.
 */
#include "module/enums.h"

#include "module/errors.h"

#include <tsl/robin_map.h>

#include <climits>

namespace korvex {

// Each exit either releases `value` or returns it, so the caller must not use its reference
// afterwards. A null `value` passes straight through, which lets the result of a failed
// constructor be handed in unchecked.
PyObject *wrap_in_enum_class(const char *cls, PyObject *value)
{
    if (!value)
        return nullptr;
    PyObject *enums = PyImport_ImportModule("korvex.enums");
    if (!enums) {
        Py_DECREF(value);
        return nullptr;
    }
    PyObject *type = PyObject_GetAttrString(enums, cls);
    Py_DECREF(enums);
    if (!type) {
        Py_DECREF(value);
        return nullptr;
    }
    PyObject *member = PyObject_CallOneArg(type, value);
    Py_DECREF(type);
    if (!member) {
        // A failing class call ("not a member", ValueError, or any other error of the class)
        // gives the plain value. What must never be swallowed goes on to the caller: the
        // exceptions that are no Exception (a KeyboardInterrupt or SystemExit raised
        // meanwhile) and MemoryError.
        if (!PyErr_ExceptionMatches(PyExc_Exception) ||
            PyErr_ExceptionMatches(PyExc_MemoryError)) {
            Py_DECREF(value);
            return nullptr;
        }
        // The error has to go before a non-null result is returned. `value` is not released here
        // because its reference passes back to the caller.
        PyErr_Clear();
        return value;
    }
    Py_DECREF(value);
    return member;
}

namespace {

struct EnumClassOfId {
    int32_t id;
    const char *cls;
};

// Attribute ids (below 8000) and control ids whose values are enumeration members.
constexpr EnumClassOfId kEnumClassOfId[] = {
    {1010, "LPStatus"},
    {1011, "MIPStatus"},
    {1053, "SolStatus"},
    {1268, "OptimizeType"},
    {1394, "SolveStatus"},
    {1406, "IISSolStatus"},
    {8011, "Presolve"},
    {8013, "Pricing"},
    {8023, "DefaultAlg"},
    {8025, "VariableSelection"},
    {8026, "NodeSelectionCriteria"},
    {8027, "BacktrackAlg"},
    {8035, "OutputDetail"},
    {8044, "AlwaysNeverAutomatic"},
    {8046, "CholeskyAlgorithm"},
    {8080, "BarOrder"},
    {8084, "OnOff"},
    {8138, "CutStrategy"},
    {8144, "AlwaysNeverAutomatic"},
    {8145, "DualGradient"},
    {8162, "BranchChoice"},
    {8174, "DualStrategy"},
    {8193, "FeasibilityPump"},
    {8194, "PresolveCoefElim"},
    {8195, "PresolveDomColumn"},
    {8216, "HeuristicSearchSelect"},
    {8217, "HeuristicSearchSelect"},
    {8224, "AlwaysNeverAutomatic"},
    {8238, "PreProbing"},
    {8251, "OnOff"},
    {8252, "PrimalUnshift"},
    {8254, "RepairIndefiniteQuadratic"},
    {8266, "BacktrackAlg"},
    {8281, "PresolveDomRow"},
    {8282, "AlwaysNeverAutomatic"},
    {8284, "AlwaysNeverAutomatic"},
    {8286, "BarPresolveOps"},
    {8290, "MipRestart"},
    {8359, "TunerMode"},
    {8360, "TunerMethod"},
    {8362, "TunerTarget"},
    {8365, "TunerHistory"},
    {8385, "LPFlags"},
    {8434, "ComputeLog"},
    {8457, "MultiObjOps"},
    {8472, "IISOps"},
    {8483, "BARHGOps"},
    {8497, "SDPCutStrategy"},
    {8507, "BarHGPrecision"},
    {8520, "MIPStopStage"},
};

// Code -> GenConsType member (strong references), for one conversion.
class GenConsTypeMap {
public:
    GenConsTypeMap() = default;
    // A copy would hold the same pointers without references of its own, and both destructors
    // would release them.
    GenConsTypeMap(const GenConsTypeMap &) = delete;
    GenConsTypeMap &operator=(const GenConsTypeMap &) = delete;
    ~GenConsTypeMap()
    {
        // The map stores raw pointers, so its own destructor would not drop the references. This
        // also covers a build() that throws halfway: the members inserted so far are released
        // here.
        for (auto &item : members_)
            Py_DECREF(item.second);
    }

    void build()
    {
        PyObject *enums = PyImport_ImportModule("korvex.enums");
        if (!enums)
            throw_pending();
        PyObject *cls = PyObject_GetAttrString(enums, "GenConsType");
        Py_DECREF(enums);
        if (!cls)
            throw_pending();
        PyObject *iter = PyObject_GetIter(cls);
        Py_DECREF(cls);
        if (!iter)
            throw_pending();
        // Null means either exhaustion or an error, which is why the pending error is checked
        // after the loop. Each new reference to a member passes into the map.
        while (PyObject *member = PyIter_Next(iter)) {
            long long value = to_int(member);
            // -1 is also a legitimate member value, so only a pending error marks a failure.
            if (value == -1 && PyErr_Occurred()) {
                Py_DECREF(member);
                Py_DECREF(iter);
                throw_pending();
            }
            // Must precede the cast: 4294967301 would otherwise narrow to 5 and be filed under the
            // wrong code.
            if (value < INT32_MIN || value > INT32_MAX) {
                Py_DECREF(member);
                Py_DECREF(iter);
                throw nanobind::index_error("GenConsType value does not fit a 32-bit integer");
            }
            auto [it, inserted] = members_.insert({static_cast<int32_t>(value), member});
            if (!inserted) {
                // For members of equal value the last one iterated wins, and the reference to the
                // earlier one is dropped.
                Py_DECREF(it->second);
                it.value() = member;
            }
        }
        Py_DECREF(iter);
        if (PyErr_Occurred())
            throw_pending();
    }

    /// New reference: the member of `code`, or a plain int.
    PyObject *member(int32_t code) const
    {
        // Both outcomes give the caller a reference to release, so known and unknown codes are
        // handled alike.
        auto it = members_.find(code);
        if (it == members_.end())
            return PyLong_FromLong(code);
        Py_INCREF(it->second);
        return it->second;
    }

private:
    static long long to_int(PyObject *member)
    {
        PyObject *number = PyNumber_Long(member);
        if (!number)
            return -1;
        long long value = PyLong_AsLongLong(number);
        Py_DECREF(number);
        // Overflow in either direction, such as 2**70 or -2**70, becomes LLONG_MAX, which build()
        // then rejects with its index error. Other failures keep their exception and return -1.
        if (value == -1 && PyErr_Occurred() && PyErr_ExceptionMatches(PyExc_OverflowError)) {
            PyErr_Clear();
            return LLONG_MAX;  // reported as out of range
        }
        return value;
    }

    tsl::robin_map<int32_t, PyObject *> members_;
};

}  // namespace

const char *enum_class_name_of_id(int32_t id)
{
    for (const auto &entry : kEnumClassOfId)
        if (entry.id == id)
            return entry.cls;
    return nullptr;
}

// Failing to create the list returns null with the error pending, but later failures throw, so a
// caller has to expect both.
PyObject *conv_genconstypes2list(const std::vector<int32_t> &codes)
{
    PyObject *list = PyList_New(0);
    if (!list)
        return nullptr;
    try {
        GenConsTypeMap map;
        // Runs even for empty `codes`, so a failing import shows up there too.
        map.build();
        for (int32_t code : codes) {
            PyObject *item = map.member(code);
            if (!item || PyList_Append(list, item) < 0) {
                Py_XDECREF(item);
                throw_pending();
            }
            // PyList_Append took its own reference, so this one is surplus.
            Py_DECREF(item);
        }
    }
    catch (...) {
        // `map` has already been destroyed by unwinding; only the partly filled list is left to
        // release.
        Py_DECREF(list);
        throw;
    }
    return list;
}

}  // namespace korvex
