// The one shape of the camelCase methods of korvex.problem: entry check, catch frame, object
// refusal, count reads, argument parsing and conversion, length checks, the two-call size
// protocol, the guarded library call and the result builders.
//
// Bodies written by hand and bodies generated from the method tables (api/gen_methods.py)
// use the same pieces:
//
//   PyObject *problem_getFoo(PyObject *self, PyObject *args, PyObject *kwargs)
//   {
//       return frame::problem_method(self, [&](ProblemObject *p) -> PyObject * {
//           const bool refuse = frame::refuse_objects(p);
//           const int64_t cols = frame::read_count(p, KRVN_ATTR_COLS);
//           PyObject *o_first = nullptr, *o_last = nullptr;
//           static const char *kw[] = {"first", "last", nullptr};
//           frame::parse(args, kwargs, "|OO", kw, &o_first, &o_last);
//           int32_t first = frame::arg_col(p, o_first, "first", refuse, 0);
//           ...
//           frame::check(p, guarded_call_KRVNgetfoo(p, ...));
//           return frame::to_list(values);
//       });
//   }
//
// Every helper either succeeds or throws nanobind::python_error with the Python exception the
// method must raise; problem_method turns the throw back into that exception and a null
// result. Vectors and strings are owned by the body and released on every path.
#pragma once

#include <Python.h>

#include "module/convert.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "module/keyword_args.h"
#include "module/legacy_args.h"
#include "problem/problem_object.h"

#include <nanobind/nanobind.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace korvex::frame {

/// ModelError "Problem is not initialized" for a problem without library handle.
[[noreturn]] void throw_not_initialized();

/// Entry of a method: the handle test first, then the body inside the catch frame.
template <class F>
PyObject *problem_method(PyObject *self, F &&body)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        auto *p = reinterpret_cast<ProblemObject *>(self);
        if (!p->prob)
            throw_not_initialized();
        if (give_waiting_rows(p, "KRVNaddrows64_first") != 0)
            throw_pending();
        return body(p);
    });
}

/// True when objects and names must not be taken as indices: a callback's problem, a problem
/// in use, a presolved problem. The probes run with the interpreter held.
bool refuse_objects(ProblemObject *p);

/// raise_lib_error(problem) for a failed library call, then throw.
[[noreturn]] void throw_lib_error(ProblemObject *p);
/// Throws the problem's library error for a non-zero code.
inline void check(ProblemObject *p, int code)
{
    if (code != 0)
        throw_lib_error(p);
}

/// 64-bit integer attribute through a guarded call; a failure throws the library error.
int64_t read_count(ProblemObject *p, int attribute);
/// 32-bit integer attribute through a guarded call.
int32_t read_int_attrib(ProblemObject *p, int attribute);

// ---- Parsing ---------------------------------------------------------------------------

/// PyArg_ParseTupleAndKeywords with borrowed object outputs; throws its TypeError.
template <class... Out>
void parse(PyObject *args, PyObject *kwargs, const char *format, const char *const *keywords,
           Out **...outs)
{
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char **>(keywords), outs...))
        throw_pending();
}

/// parse() with the current keywords; when that fails and old names exist, retries with the
/// old names (module/legacy_args.h). A successful retry warns; a failed one raises the first
/// error.
template <class... Out>
void parse_with_old_names(PyObject *args, PyObject *kwargs, const char *format,
                          const char *const *keywords, const char *const *old_keywords,
                          Out **...outs)
{
    if (!legacy::parse_args_with_old_names(args, kwargs, format, keywords, old_keywords, outs...))
        throw_pending();
}

/// Keyword-only parsing (module/keyword_args.h).
using ::korvex::parse_keywords_only;

/// Absent or None.
inline bool given(PyObject *obj)
{
    return obj && obj != Py_None;
}

// ---- Scalar arguments ------------------------------------------------------------------
// Absent or None gives the default (a `required` argument given as None goes to the converter,
// which refuses it); a failure raises InterfaceError
// "Error in argument '<name>': <converter's text>".

int32_t arg_int(PyObject *obj, const char *name, int32_t fallback, bool required = false);
int64_t arg_int64(PyObject *obj, const char *name, int64_t fallback, bool required = false);
/// One korvex.poolcut (exact type): its cut handle.
KRVNcut arg_cut(PyObject *obj, const char *name, KRVNcut fallback, bool required = false);
double arg_dbl(PyObject *obj, const char *name, double fallback, bool required = false);
char arg_char(PyObject *obj, const char *name, char fallback, bool required = false);
std::string arg_str(PyObject *obj, const char *name, const char *fallback, bool required = false);
int32_t arg_col(ProblemObject *p, PyObject *obj, const char *name, bool refuse, int32_t fallback,
                bool required = false);
int32_t arg_row(ProblemObject *p, PyObject *obj, const char *name, bool refuse, int32_t fallback,
                bool required = false);
int32_t arg_set(ProblemObject *p, PyObject *obj, const char *name, bool refuse, int32_t fallback,
                bool required = false);

// ---- Sequence arguments ----------------------------------------------------------------
// Return false (vector empty) when the argument is absent or None and `required` is false;
// a required None fails in the converter ("Argument '<name>' must be iterable").

bool arg_colvec(ProblemObject *p, PyObject *obj, const char *name, bool refuse,
                std::vector<int32_t> &out, bool required);
bool arg_rowvec(ProblemObject *p, PyObject *obj, const char *name, bool refuse,
                std::vector<int32_t> &out, bool required);
bool arg_setvec(ProblemObject *p, PyObject *obj, const char *name, bool refuse,
                std::vector<int32_t> &out, bool required);
bool arg_intvec(PyObject *obj, const char *name, std::vector<int32_t> &out, bool required);
bool arg_int64vec(PyObject *obj, const char *name, std::vector<int64_t> &out, bool required);
bool arg_dblvec(PyObject *obj, const char *name, std::vector<double> &out, bool required);
bool arg_charvec(PyObject *obj, const char *name, std::vector<char> &out, bool required);
bool arg_cutvec(PyObject *obj, const char *name, std::vector<KRVNcut> &out, bool required);
/// Names as one NUL-separated buffer; *count receives their number.
bool arg_namebuf(PyObject *obj, const char *name, std::vector<char> &out, int32_t *count,
                 bool required);

/// InterfaceError `text` unless every given size equals the first given one (negative = not
/// given).
void check_lengths(const char *text, std::initializer_list<int64_t> sizes);
/// The first given size of a group (negative = not given), 0 when none was given.
int64_t group_size(std::initializer_list<int64_t> sizes);

// ---- Output sizing ---------------------------------------------------------------------

/// last - first + 1 + extra when positive, else 0.
size_t range_size(int32_t first, int32_t last, int extra = 0);
/// Size for the second call of the two-call protocol: the count the first call reported
/// (InterfaceError for a negative count).
size_t reported_size(int64_t count);
/// The second call reported `count` items into space for `capacity`: a count above the
/// capacity is an error (the problem changed between the calls); returns the count.
size_t filled_size(int64_t count, size_t capacity);

/// Pointer to a vector's data, null for an empty vector (optional arrays).
template <class T>
T *data_or_null(std::vector<T> &v)
{
    return v.empty() ? nullptr : v.data();
}
template <class T>
const T *data_or_null(const std::vector<T> &v)
{
    return v.empty() ? nullptr : v.data();
}

// ---- Results ---------------------------------------------------------------------------

/// Holds one new reference until it is released into a result (or dropped on a throw).
class Owned {
public:
    explicit Owned(PyObject *obj) : obj_(obj) {}
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    ~Owned() { release_reference(obj_); }
    PyObject *get() const { return obj_; }
    PyObject *release()
    {
        PyObject *obj = obj_;
        obj_ = nullptr;
        return obj;
    }

private:
    PyObject *obj_;
};

// Each returns a new reference or throws.

PyObject *none();
PyObject *to_int(long value);
PyObject *to_int64(int64_t value);
PyObject *to_float(double value);
PyObject *to_str(const char *text);
PyObject *to_list(const std::vector<double> &v);
PyObject *to_list(const std::vector<int32_t> &v);
PyObject *to_list(const std::vector<int64_t> &v);
PyObject *to_list(const std::vector<KRVNcut> &v);
PyObject *to_charlist(const std::vector<char> &v);
PyObject *to_codelist(const std::vector<char> &v);
PyObject *to_namelist(const std::vector<char> &buf);
PyObject *to_genconstypes(const std::vector<int32_t> &v);
/// A member of korvex.enums.<cls> (the plain int when the class refuses the value).
PyObject *to_enum(const char *cls, long value);
/// Tuple of the given new references (consumed, also on failure).
PyObject *to_tuple(std::initializer_list<PyObject *> items);

}  // namespace korvex::frame
