// Argument and result converters of the module: Python objects to the plain values, indices
// and vectors the library takes, and library vectors back to Python lists.
// Non-throwing converters return 0, or -1 with a Python exception set, and write their
// outputs only on success; the few throwing ones raise nanobind's python_error.
#pragma once

#include <Python.h>

#include "krvn.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvex {

struct ProblemObject;

/// Elements a converter reserves at most before it has read them (64 Ki).
constexpr size_t kReserveLimit = size_t{1} << 16;

// ---- Single values ---------------------------------------------------------------------

/// Python float (or subclass) or exactly NumPy's half or single scalar.
bool is_float_object(PyObject *obj);

/// Any object with an integer conversion, value -2147483647..2147483647.
int conv_obj2int(PyObject *obj, int32_t *out);
/// Integer object 0..127 or a one-character str with a code point 0..127.
int conv_obj2char(PyObject *obj, char *out);
/// Integer object within +-2^53 (exact) or float object.
int conv_obj2dbl(PyObject *obj, double *out);
/// A str (or subclass) as UTF-8; a text holding a NUL character is refused because the
/// library would see it cut short.
int conv_str2string(PyObject *obj, std::string *out);
/// The UTF-8 text of a name given as a str (bytes are taken as they are), or null with an
/// exception for a name the library would store changed, refused as the interpreter refuses
/// such a text for a C string: ValueError "embedded null character" for a NUL (the library
/// would cut the name there, and a list of names would shift), the codec's UnicodeEncodeError
/// for a lone surrogate. The text is owned by `name`; *size receives its length.
/// Precondition: `name` is a str or bytes.
const char *conv_name2utf8(PyObject *name, Py_ssize_t *size);

/// Throwing 32-bit conversion for callback code: integer objects only, whole int32 range.
int32_t conv_obj2int32(PyObject *obj);
/// Sets InterfaceError with a PyUnicode_FromFormat-style message and throws it.
[[noreturn]] void throw_interface_error(const char *fmt, ...);
/// Strong reference to the referent of `ref` in *slot (true), or None when it is gone (false).
/// The slot's previous reference is released. Throws on interpreter errors.
bool deref_weakref(PyObject *ref, PyObject **slot);

/// Consumes the pending Python error and returns its text: "(none)" when none is pending,
/// "(error)" when the text cannot be had. Never leaves an error pending.
std::string take_error_text();

/// Rewrites the pending error as InterfaceError "Error in argument '<arg>': <text>".
void rewrite_argument_error(const char *argname);
/// Rewrites the pending error as "Error in element <pos> of argument '<arg>': <text>".
void rewrite_element_error(Py_ssize_t pos, const char *argname);

// ---- Model objects, names and indices ----------------------------------------------------
// (defined in api/frame/convert_objects.cpp, where the model objects and problems are known)

/// Column of a var in `prob` (its own problem, the parent of a callback problem, or an
/// unlinked variable added to it). `context` (or null) names where the variable was met.
int conv_var2colidx(ProblemObject *prob, PyObject *var, int32_t *out, const char *context);
int conv_con2rowidx(ProblemObject *prob, PyObject *con, int32_t *out);
int conv_sos2setidx(ProblemObject *prob, PyObject *sos, int32_t *out);

/// Index from an integer (-1..2147483647), the modelling object of exactly that type, or the
/// library's name of the object. With refuse_objects set, objects and names are refused.
int conv_obj2colidx(ProblemObject *prob, PyObject *obj, int32_t *out, bool refuse_objects);
int conv_obj2rowidx(ProblemObject *prob, PyObject *obj, int32_t *out, bool refuse_objects);
int conv_obj2setidx(ProblemObject *prob, PyObject *obj, int32_t *out, bool refuse_objects);

/// False for a callback's temporary problem, a problem the library is using, or a presolved
/// one. A problem without a library handle raises ModelError "Problem is not initialized"
/// and answers -1; otherwise 1 (modifiable) or 0.
int problem_is_modifiable(ProblemObject *prob);
/// 0 for a modifiable problem; -1 with an error otherwise: the one of problem_is_modifiable, or
/// InterfaceError "<what> properties are not available when problem is presolved or in a
/// callback".
int require_modifiable_problem(ProblemObject *prob, const char *what);

// ---- Iterables to native vectors ---------------------------------------------------------

/// A one-dimensional NumPy array of signed integers (or half, single and double floats) as
/// doubles in one cast: false, with nothing done and no error, for any other object and for an
/// integer beyond 2^53, which the element-by-element path converts (or refuses) itself.
bool numeric_array2dblvec(PyObject *obj, std::vector<double> &out);
/// A one-dimensional NumPy array of signed integers, all within lo..hi: false, with nothing
/// done and no error, for anything else (left to the element-by-element path).
bool integer_array2vec(PyObject *obj, std::vector<int64_t> &out, long long lo, long long hi);
bool integer_array2vec(PyObject *obj, std::vector<int32_t> &out, long long lo, long long hi);

int conv_iter2charvec(const char *argname, std::vector<char> &out, PyObject *iterable);
int conv_iter2intvec(const char *argname, std::vector<int32_t> &out, PyObject *iterable);
int conv_iter2int64vec(const char *argname, std::vector<int64_t> &out, PyObject *iterable);
int conv_iter2dblvec(const char *argname, std::vector<double> &out, PyObject *iterable);
int conv_iter2colvec(ProblemObject *prob, const char *argname, std::vector<int32_t> &out,
                     PyObject *iterable, bool refuse_objects);
int conv_iter2rowvec(ProblemObject *prob, const char *argname, std::vector<int32_t> &out,
                     PyObject *iterable, bool refuse_objects);
int conv_iter2setvec(ProblemObject *prob, std::vector<int32_t> &out, PyObject *iterable,
                     bool refuse_objects);
int conv_iter2cutvec(const char *argname, std::vector<KRVNcut> &out, PyObject *iterable);

/// Fills `buf` with each name's UTF-8 bytes and a NUL. Throws python_error on failure
/// (non-str element, name holding a NUL character, iteration error).
void conv_iter2namebuf(std::vector<char> &buf, PyObject *iterable, int32_t *count);

// ---- Native vectors back to Python -------------------------------------------------------

/// Each leaves a new list in *slot, or null with a Python exception set.
void conv_charvec2list(PyObject **slot, const std::vector<char> &v);
void conv_charvec2codelist(PyObject **slot, const std::vector<char> &v);
void conv_intvec2list(PyObject **slot, const std::vector<int32_t> &v);
void conv_int64vec2list(PyObject **slot, const std::vector<int64_t> &v);
void conv_dblvec2list(PyObject **slot, const std::vector<double> &v);
void conv_cutvec2list(PyObject **slot, const std::vector<KRVNcut> &v);
/// List of the NUL-terminated names in `buf`; throws python_error on failure.
void conv_namebuf2list(PyObject **slot, const std::vector<char> &buf);

/// Spreads the first `count` values to the positions named by `index` and zeroes every other
/// position of `value`. Returns -1 with InterfaceError when a position is outside `value` or
/// named twice; `value` is then unchanged.
int permute_scatter(const std::vector<int32_t> &index, std::vector<double> &value, int32_t count);
/// value[i] = old value[index[i]] for i < count, then both vectors are cut to `count`.
/// Returns -1 with InterfaceError when a position is outside `value`.
int permute_gather(std::vector<int32_t> &index, std::vector<double> &value, int32_t count);

}  // namespace korvex
