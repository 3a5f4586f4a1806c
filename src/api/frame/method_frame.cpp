// Pieces of the problem method frame (see method_frame.h).
#include "api/frame/method_frame.h"

#include "api/solve/branchobj.h"
#include "module/enums.h"

namespace korvex::frame {

namespace {

// Turns the Python arguments of a problem method into C++ values and C++ results into new Python
// objects, reporting failure by a C++ throw that carries the pending Python error. The result of
// refuse_objects is handed to the column, row and set converters as `refuse`, so it is taken
// before they run. A failing scalar converter leaves an error that is rewritten with the
// argument's name and then thrown; a failing sequence converter's error is thrown unchanged.
// Output space is sized by reported_size before the filling library call and confirmed by
// filled_size after it.
[[noreturn]] void rethrow_argument_error(const char *name)
{
    rewrite_argument_error(name);
    throw_pending();
}

// Passes a new reference through. A null must come with a Python error already set by the call
// that produced it, because throw_pending only picks that error up.
PyObject *checked(PyObject *obj)
{
    if (!obj)
        throw_pending();
    return obj;
}

// The fallback applies: not given, or None for an optional argument (a required None goes to
// the converter, which refuses it).
inline bool absent(PyObject *obj, bool required)
{
    return !obj || (!required && obj == Py_None);
}

// Shared body of arg_col, arg_row and arg_set, which differ only in the converter passed as
// `conv`. A non-zero return from it means a Python error is pending.
template <class Conv>
int32_t arg_index(ProblemObject *p, PyObject *obj, const char *name, bool refuse, int32_t fallback,
                  Conv conv, bool required)
{
    if (absent(obj, required))
        return fallback;
    int32_t value = 0;
    if (conv(p, obj, &value, refuse) != 0)
        rethrow_argument_error(name);
    return value;
}

// A sequence converter failed: its own InterfaceError stands.
inline void check_conv(int rc)
{
    if (rc != 0)
        throw_pending();
}

}  // namespace

void throw_not_initialized()
{
    PyErr_SetString(ModelError, "Problem is not initialized");
    throw_pending();
}

bool refuse_objects(ProblemObject *p)
{
    // Tested first, so a problem with a parent is settled without querying the library.
    if (p->parent)
        return true;
    int in_use = 0;
    KRVNisprobinuse(p->prob, &in_use);
    if (in_use)
        return true;
    int state = 0;
    KRVNgetintattrib(p->prob, KRVN_ATTR_PRESOLVESTATE, &state);
    // The mask picks the bits worth 2 and 4: a state of 1 gives false, while 2, 4 or 5 gives true.
    return (state & 6) != 0;
}

void throw_lib_error(ProblemObject *p)
{
    raise_lib_error(reinterpret_cast<PyObject *>(p), nullptr);
    throw_pending();
}

int64_t read_count(ProblemObject *p, int attribute)
{
    int64_t value = 0;
    // check throws on a non-zero code, so the initial 0 is never returned for a failed call.
    check(p, guarded_call_KRVNgetintattrib64(p, attribute, &value));
    return value;
}

int32_t read_int_attrib(ProblemObject *p, int attribute)
{
    int value = 0;
    check(p, guarded_call_KRVNgetintattrib(p, attribute, &value));
    return value;
}

int32_t arg_int(PyObject *obj, const char *name, int32_t fallback, bool required)
{
    if (absent(obj, required))
        return fallback;
    int32_t value = 0;
    // Tested before the conversion so that a non-integer gets this text, with the argument's name
    // added by the rewrite.
    if (!is_integer_object(obj)) {
        PyErr_SetString(InterfaceError, "Value is not an integer");
        rethrow_argument_error(name);
    }
    if (conv_obj2int(obj, &value) != 0)
        rethrow_argument_error(name);
    return value;
}

// The exact type test is what makes the cast to PoolcutObject valid; an instance of a subclass is
// refused too.
KRVNcut arg_cut(PyObject *obj, const char *name, KRVNcut fallback, bool required)
{
    if (absent(obj, required))
        return fallback;
    // Exactly korvex.poolcut: the handle is passed on as it is, null included.
    if (Py_TYPE(obj) != &poolcut_type) {
        PyErr_SetString(InterfaceError, "Value is not a poolcut object");
        rethrow_argument_error(name);
    }
    return reinterpret_cast<PoolcutObject *>(obj)->cut;
}

int64_t arg_int64(PyObject *obj, const char *name, int64_t fallback, bool required)
{
    if (absent(obj, required))
        return fallback;
    if (!is_integer_object(obj)) {
        PyErr_SetString(InterfaceError, "Value is not an integer");
        rethrow_argument_error(name);
    }
    long long value = PyLong_AsLongLong(obj);
    // PyLong_AsLongLong returns -1 both for the number -1 and for a failure, so only a pending
    // error tells them apart. A Python -1 is returned normally, while 2**63 does not fit and ends
    // as an argument error.
    if (value == -1 && PyErr_Occurred())
        rethrow_argument_error(name);
    return value;
}

double arg_dbl(PyObject *obj, const char *name, double fallback, bool required)
{
    if (absent(obj, required))
        return fallback;
    double value = 0;
    if (conv_obj2dbl(obj, &value) != 0)
        rethrow_argument_error(name);
    return value;
}

char arg_char(PyObject *obj, const char *name, char fallback, bool required)
{
    if (absent(obj, required))
        return fallback;
    char value = 0;
    if (conv_obj2char(obj, &value) != 0)
        rethrow_argument_error(name);
    return value;
}

std::string arg_str(PyObject *obj, const char *name, const char *fallback, bool required)
{
    // A null fallback becomes the empty string, since a std::string must not be built from a null
    // pointer.
    if (absent(obj, required))
        return fallback ? fallback : "";
    std::string value;
    if (conv_str2string(obj, &value) != 0)
        rethrow_argument_error(name);
    return value;
}

int32_t arg_col(ProblemObject *p, PyObject *obj, const char *name, bool refuse, int32_t fallback,
                bool required)
{
    return arg_index(p, obj, name, refuse, fallback, conv_obj2colidx, required);
}

int32_t arg_row(ProblemObject *p, PyObject *obj, const char *name, bool refuse, int32_t fallback,
                bool required)
{
    return arg_index(p, obj, name, refuse, fallback, conv_obj2rowidx, required);
}

int32_t arg_set(ProblemObject *p, PyObject *obj, const char *name, bool refuse, int32_t fallback,
                bool required)
{
    return arg_index(p, obj, name, refuse, fallback, conv_obj2setidx, required);
}

bool arg_colvec(ProblemObject *p, PyObject *obj, const char *name, bool refuse,
                std::vector<int32_t> &out, bool required)
{
    // Cleared before the early return, so a vector that is reused holds no old entries when the
    // result is false.
    out.clear();
    if (!required && !given(obj))
        return false;
    // A null `obj` gets here only when the argument is required. It is passed as None so that the
    // converter raises its usual refusal.
    check_conv(conv_iter2colvec(p, name, out, obj ? obj : Py_None, refuse));
    return true;
}

bool arg_rowvec(ProblemObject *p, PyObject *obj, const char *name, bool refuse,
                std::vector<int32_t> &out, bool required)
{
    out.clear();
    if (!required && !given(obj))
        return false;
    check_conv(conv_iter2rowvec(p, name, out, obj ? obj : Py_None, refuse));
    return true;
}

bool arg_setvec(ProblemObject *p, PyObject *obj, const char *name, bool refuse,
                std::vector<int32_t> &out, bool required)
{
    (void)name;
    out.clear();
    if (!required && !given(obj))
        return false;
    // This converter takes no argument name, unlike those for columns and rows, so `name` goes
    // unused here.
    check_conv(conv_iter2setvec(p, out, obj ? obj : Py_None, refuse));
    return true;
}

bool arg_intvec(PyObject *obj, const char *name, std::vector<int32_t> &out, bool required)
{
    out.clear();
    if (!required && !given(obj))
        return false;
    check_conv(conv_iter2intvec(name, out, obj ? obj : Py_None));
    return true;
}

bool arg_int64vec(PyObject *obj, const char *name, std::vector<int64_t> &out, bool required)
{
    out.clear();
    if (!required && !given(obj))
        return false;
    check_conv(conv_iter2int64vec(name, out, obj ? obj : Py_None));
    return true;
}

bool arg_dblvec(PyObject *obj, const char *name, std::vector<double> &out, bool required)
{
    out.clear();
    if (!required && !given(obj))
        return false;
    check_conv(conv_iter2dblvec(name, out, obj ? obj : Py_None));
    return true;
}

bool arg_charvec(PyObject *obj, const char *name, std::vector<char> &out, bool required)
{
    out.clear();
    if (!required && !given(obj))
        return false;
    check_conv(conv_iter2charvec(name, out, obj ? obj : Py_None));
    return true;
}

bool arg_cutvec(PyObject *obj, const char *name, std::vector<KRVNcut> &out, bool required)
{
    out.clear();
    if (!required && !given(obj))
        return false;
    check_conv(conv_iter2cutvec(name, out, obj ? obj : Py_None));
    return true;
}

bool arg_namebuf(PyObject *obj, const char *name, std::vector<char> &out, int32_t *count,
                 bool required)
{
    out.clear();
    *count = 0;
    if (!required && !given(obj))
        return false;
    try {
        conv_iter2namebuf(out, obj ? obj : Py_None, count);
    }
    catch (nanobind::python_error &e) {
        // This converter reports failure by throwing. The caught exception is made the pending
        // Python error again, because the rewrite that adds the argument's name works on the
        // pending error.
        e.restore();
        rethrow_argument_error(name);
    }
    return true;
}

// Negative sizes are skipped, but 0 counts as given: {-1, 3, 3} passes, {-1, 3, 4} fails because 4
// differs from 3, and {0, 2} fails as well. With no size given there is nothing to compare.
void check_lengths(const char *text, std::initializer_list<int64_t> sizes)
{
    // Every given size must equal the first given one.
    const int64_t n = group_size(sizes);
    for (int64_t s : sizes) {
        if (s >= 0 && s != n) {
            PyErr_SetString(InterfaceError, text);
            throw_pending();
        }
    }
}

// Order matters, as the first non-negative entry wins: {-1, 0, 5} gives 0, not 5.
int64_t group_size(std::initializer_list<int64_t> sizes)
{
    for (int64_t s : sizes)
        if (s >= 0)
            return s;
    return 0;
}

size_t range_size(int32_t first, int32_t last, int extra)
{
    // Widened to 64 bits before the subtraction, so 0 to 2147483647 gives 2147483648 without
    // overflow. A range 2 to 5 with extra 1 gives 5; the empty range 3 to 2 gives 0, or 1 with
    // extra 1.
    const int64_t n = int64_t{last} - first + 1 + extra;
    return n > 0 ? static_cast<size_t>(n) : 0;
}

size_t reported_size(int64_t count)
{
    // Must come before the cast, which would turn a negative count into a huge unsigned size.
    if (count < 0) {
        PyErr_Format(InterfaceError, "The library reported a negative size (%lld)",
                     static_cast<long long>(count));
        throw_pending();
    }
    return static_cast<size_t>(count);
}

size_t filled_size(int64_t count, size_t capacity)
{
    // The sign is tested first so that the unsigned comparison is meaningful. For a capacity of
    // 10, a count of 7 is accepted and returned, so the caller can trim to it, while 11 throws.
    if (count < 0 || static_cast<uint64_t>(count) > capacity) {
        PyErr_Format(InterfaceError,
                     "The problem changed while its data was read (%lld items for space of %zu)",
                     static_cast<long long>(count), capacity);
        throw_pending();
    }
    return static_cast<size_t>(count);
}

PyObject *none()
{
    return new_none_ref();
}
PyObject *to_int(long value)
{
    return checked(PyLong_FromLong(value));
}
PyObject *to_int64(int64_t value)
{
    return checked(PyLong_FromLongLong(value));
}
PyObject *to_float(double value)
{
    return checked(PyFloat_FromDouble(value));
}
PyObject *to_str(const char *text)
{
    return checked(library_text(text));
}

PyObject *to_list(const std::vector<double> &v)
{
    // Starts as null so that checked can detect a converter that produced no list; the other
    // builders with an `out` pointer rely on the same.
    PyObject *out = nullptr;
    conv_dblvec2list(&out, v);
    return checked(out);
}

PyObject *to_list(const std::vector<int32_t> &v)
{
    PyObject *out = nullptr;
    conv_intvec2list(&out, v);
    return checked(out);
}

PyObject *to_list(const std::vector<int64_t> &v)
{
    PyObject *out = nullptr;
    conv_int64vec2list(&out, v);
    return checked(out);
}

PyObject *to_list(const std::vector<KRVNcut> &v)
{
    PyObject *out = nullptr;
    conv_cutvec2list(&out, v);
    return checked(out);
}

PyObject *to_charlist(const std::vector<char> &v)
{
    PyObject *out = nullptr;
    conv_charvec2list(&out, v);
    return checked(out);
}

PyObject *to_codelist(const std::vector<char> &v)
{
    PyObject *out = nullptr;
    conv_charvec2codelist(&out, v);
    return checked(out);
}

PyObject *to_namelist(const std::vector<char> &buf)
{
    PyObject *out = nullptr;
    conv_namebuf2list(&out, buf);
    return checked(out);
}

PyObject *to_genconstypes(const std::vector<int32_t> &v)
{
    return checked(conv_genconstypes2list(v));
}

PyObject *to_enum(const char *cls, long value)
{
    return checked(wrap_in_enum_class(cls, PyLong_FromLong(value)));
}

// Ownership of the items passes here only once the call begins, so until then the caller must
// guard references already made, for example with Owned. Items should be non-null, as they are
// stored without a test.
PyObject *to_tuple(std::initializer_list<PyObject *> items)
{
    PyObject *tuple = PyTuple_New(static_cast<Py_ssize_t>(items.size()));
    if (!tuple) {
        // No tuple exists to take the references, so they are dropped here before the throw.
        for (PyObject *item : items)
            Py_XDECREF(item);
        throw_pending();
    }
    Py_ssize_t i = 0;
    for (PyObject *item : items)
        PyTuple_SET_ITEM(tuple, i++, item);
    return tuple;
}

}  // namespace korvex::frame
