// Argument handling shared by the lower-case (deprecated) API and the current one: keyword
// parsing that still accepts the old argument names, the missing-argument texts, index and
// element converters driven by a type code, the multi-name buffer, and output lists rewritten
// in place.
//
// Defined in api/frame/legacy_args.cpp, where the objects it converts are known.
//
// Every function returns 0 on success and -1 with a Python exception set unless its comment
// says otherwise. Native arrays come from module_allocator and are freed with it; LegacyArray
// owns one for the length of a call.
#pragma once

#include <Python.h>

#include "module/allocator.h"

#include <cstdint>
#include <vector>

namespace korvex {

struct ProblemObject;

namespace legacy {

/// Type code of one element of a native array; the values are fixed.
enum class LegacyItemType : int {
    Row = 0,           // row index, int32
    Column = 1,        // column index, int32
    Set = 2,           // set index, int32
    Int = 3,           // int32
    Int64 = 4,         // int64
    Double = 5,        // double
    Char = 6,          // one character code
    ByteInt = 7,       // integer in one byte
    String = 8,        // pointer to a NUL-terminated text (kept alive by the source object)
    PoolCut = 9,       // cut handle of a poolcut object
    LibObject = 10,    // library pointer of a krvnobject
    SimplexIndex = 11  // rows, spare rows, then columns; no element size
};

/// Bytes per element, 0 for a kind without an element size.
size_t item_size(LegacyItemType kind);

/// Keyword parsing with the current names and, when that fails and `old_keywords` is given,
/// with the old names (a 9.5 warning when they matched). True on success; on failure the
/// error of the current names is pending. The outputs follow as for PyArg_ParseTupleAndKeywords.
bool parse_args_with_old_names(PyObject *args, PyObject *kwargs, const char *format,
                               const char *const *keywords, const char *const *old_keywords, ...);

/// True when a method without arguments was given none. Otherwise false with the TypeError
/// the interpreter raises for such a method: "problem.<method>() takes no keyword arguments"
/// (keywords are looked at first), "problem.<method>() takes no arguments (<n> given)".
bool refuse_arguments(const char *method, PyObject *args, PyObject *kwargs);

/// InterfaceError "Must provide argument(s) " + the names (null-terminated list); returns null.
PyObject *raise_missing_args(const char *first, ...);
/// The same for keywords[start] .. keywords[end - 1].
PyObject *raise_missing_kwlist_args(const char *const *keywords, int start, int end);

/// One object to a row, column or set index (int, name, or model object of this problem).
int conv_obj2idx(PyObject *item, ProblemObject *prob, int32_t *out, LegacyItemType kind);
/// Stores `item` as element `position` of `array` (elements of `kind`).
int conv_obj2slot(ProblemObject *prob, PyObject *item, void *array, Py_ssize_t position,
                  LegacyItemType kind);
/// A list, tuple, iterator or sequence to a native array. *len: expected count on entry
/// (negative: any), the count on success. Null or None: success, *array null, *len untouched.
int conv_obj2arr(ProblemObject *prob, int64_t *len, PyObject *obj, void **array,
                 LegacyItemType kind);

/// Appends the str's UTF-8 bytes and a NUL.
int append_namebuf_entry(PyObject *str, std::vector<char> &buffer);
/// The buffer receives n (or, from a list or sequence, all) names of `seq`.
int conv_seq2namebuf(PyObject *seq, Py_ssize_t n, std::vector<char> &buffer);

/// The constraint (rows and spare rows first) or variable of a simplex index; new reference.
PyObject *conv_simplexidx2obj(ProblemObject *prob, int64_t index);
/// Rewrites the list held in *slot with `count` elements of `array` (Column, Int, Double;
/// LibObject pointers become new korvex.krvnobject objects, PoolCut handles new
/// korvex.poolcut objects).
/// A null array, a null slot or None: nothing done.
int conv_arr2obj(ProblemObject *prob, Py_ssize_t count, const void *array, PyObject **slot,
                 LegacyItemType kind);

/// A native array of one call, freed through module_allocator when it goes out of scope.
class LegacyArray {
public:
    LegacyArray() = default;
    LegacyArray(const LegacyArray &) = delete;
    LegacyArray &operator=(const LegacyArray &) = delete;
    ~LegacyArray()
    {
        if (data_)
            module_allocator.free(&data_);
    }
    void **slot() { return &data_; }
    template <class T>
    T *as() const
    {
        return static_cast<T *>(data_);
    }

private:
    void *data_ = nullptr;
};

}  // namespace legacy
}  // namespace korvex
