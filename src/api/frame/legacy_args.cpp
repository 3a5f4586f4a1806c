// The argument layer shared by the lower-case API and the current one (see
// module/legacy_args.h).
#include "module/legacy_args.h"

#include "api/solve/branchobj.h"
#include "model/constraint.h"
#include "model/sos.h"
#include "model/var.h"
#include "module/convert.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "module/opaque_types.h"
#include "problem/add_common.h"
#include "problem/problem_object.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace korvex::legacy {

namespace {

constexpr const char *kOldNamesText =
    "function called with old argument names: check the documentation for the new argument "
    "names";
// Starting capacity in items, not bytes, for input whose length is unknown; read_iterator doubles
// it as needed.
constexpr Py_ssize_t kIteratorStart = 256;

/// Appends `piece` to the text in `buf` (capacity `size`), cutting it at the space left.
void append_bounded(char *buf, size_t size, const char *piece)
{
    // The terminator needs one byte of the capacity. With a size of 256 and 250 characters used,
    // at most 5 more are copied, and a longer piece is cut there.
    const size_t used = std::strlen(buf);
    if (used + 1 >= size)
        return;
    std::strncat(buf, piece, size - used - 1);
}

// Builds a message such as "Must provide arguments a, b" in a fixed buffer, so a long list of
// names is cut rather than overflowing. It returns null so that callers can pass the result on as
// their own.
PyObject *raise_missing_names(const char *const *names, int count)
{
    char text[256] = "";
    append_bounded(text, sizeof text,
                   count == 1 ? "Must provide argument " : "Must provide arguments ");
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            append_bounded(text, sizeof text, ", ");
        append_bounded(text, sizeof text, names[i]);
    }
    PyErr_SetString(InterfaceError, text);
    return nullptr;
}

/// Library name type of an index kind: 1 rows, 2 columns, 3 sets.
int name_type(LegacyItemType kind)
{
    return kind == LegacyItemType::Row ? 1 : kind == LegacyItemType::Column ? 2 : 3;
}

const char *kind_noun(LegacyItemType kind)
{
    return kind == LegacyItemType::Row      ? "constraint"
           : kind == LegacyItemType::Column ? "variable"
                                            : "set";
}

/// A name looked up in the library; a name the library does not know is an error, never -1.
int name_to_index(PyObject *item, ProblemObject *prob, int32_t *out, LegacyItemType kind)
{
    // The text in name may depend on the object held by keep. The reference is therefore released
    // only after the last use of name, which in the error branch is the formatting of the message.
    PyObject *keep = nullptr;
    const char *name = conv_str2cstr(item, nullptr, &keep);
    if (!name)
        return -1;
    int index = -1;
    const int rc = guarded_call_KRVNgetindex(prob, name_type(kind), name, &index);
    if (rc != 0) {
        Py_XDECREF(keep);
        raise_lib_error(reinterpret_cast<PyObject *>(prob), nullptr);
        return -1;
    }
    if (index < 0) {
        PyErr_Format(InterfaceError, "Unknown %s: %s", kind_noun(kind), name);
        Py_XDECREF(keep);
        return -1;
    }
    Py_XDECREF(keep);
    *out = index;
    return 0;
}

// Checks an integer against inclusive limits: with -128 and 127, the value 127 is accepted and 128
// raises OverflowError. The value is written only on success.
int int_element(PyObject *item, long long low, long long high, long long *value)
{
    if (!is_integer_object(item)) {
        PyErr_SetString(InterfaceError, "Value is not an integer");
        return -1;
    }
    // A number beyond 64 bits already fails in this call, and -1 is an error only when an
    // exception is pending.
    long long v = PyLong_AsLongLong(item);
    if (v == -1 && PyErr_Occurred())
        return -1;
    if (v < low || v > high) {
        PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C int");
        return -1;
    }
    *value = v;
    return 0;
}

/// Converts `count` items of a tuple or list into a fresh array.
int fill_from_items(ProblemObject *prob, PyObject *seq, Py_ssize_t count, void **array,
                    LegacyItemType kind)
{
    const size_t size = static_cast<size_t>(count) * item_size(kind);
    // An empty sequence still requests one byte, so the allocator is not asked for a block of size
    // zero.
    if (module_allocator.alloc(size ? size : 1, array) != 0)
        return -1;
    PyObject **items = PySequence_Fast_ITEMS(seq);
    // A failing item leaves the partly filled block in array; conv_obj2arr, the caller, frees it.
    for (Py_ssize_t i = 0; i < count; ++i)
        if (conv_obj2slot(prob, items[i], *array, i, kind) != 0)
            return -1;
    return 0;
}

// Raises the length error and returns -1, so callers can return the result directly. Both counts
// are narrowed to int to match the %d in the format.
int mismatched(int64_t expected, int64_t found)
{
    PyErr_Format(InterfaceError, "Mismatched lengths in arguments: expected %d, found %d",
                 static_cast<int>(expected), static_cast<int>(found));
    return -1;
}

// Collects items from an iterator whose length cannot be known beforehand. A negative len accepts
// any number, while another value must match the number found. That comparison comes after the
// iterator is exhausted, and len then receives the count.
int read_iterator(ProblemObject *prob, int64_t *len, PyObject *iter, void **array,
                  LegacyItemType kind)
{
    const size_t esize = item_size(kind);
    Py_ssize_t capacity = kIteratorStart;
    if (module_allocator.alloc(capacity * esize, array) != 0)
        return -1;
    Py_ssize_t count = 0;
    while (PyObject *item = PyIter_Next(iter)) {
        // The block grows before the item is stored: the 257th item finds count and capacity both
        // at 256 and doubles the capacity to 512. On a failed resize the item's reference must
        // still be released.
        if (count == capacity) {
            capacity *= 2;
            if (module_allocator.realloc(array, capacity * esize) != 0) {
                Py_DECREF(item);
                return -1;
            }
        }
        const int rc = conv_obj2slot(prob, item, *array, count, kind);
        Py_DECREF(item);
        if (rc != 0)
            return -1;
        ++count;
    }
    // PyIter_Next returns null both at the end and on an error, so only a pending exception shows
    // that the loop stopped early.
    if (PyErr_Occurred())
        return -1;
    if (*len >= 0 && *len != count)
        return mismatched(*len, count);
    // Shrinks the block when less than about two thirds is used. With the capacity of 256 the
    // limit is 170: 169 items cause a resize and 170 keep the block as it is. With no items the
    // block is freed, not resized to zero bytes.
    if (count < capacity * 2 / 3) {
        if (count == 0)
            module_allocator.free(array);
        else if (module_allocator.realloc(array, count * esize) != 0)
            return -1;
    }
    *len = count;
    return 0;
}

}  // namespace

// Gives the bytes per array element, which must agree with the type conv_obj2slot writes for the
// same kind. Zero marks a kind that cannot be converted into an array, and conv_obj2arr refuses it
// on that ground.
size_t item_size(LegacyItemType kind)
{
    switch (kind) {
    case LegacyItemType::Row:
    case LegacyItemType::Column:
    case LegacyItemType::Set:
    case LegacyItemType::Int: return 4;
    case LegacyItemType::Int64:
    case LegacyItemType::Double:
    case LegacyItemType::String:
    case LegacyItemType::PoolCut:
    case LegacyItemType::LibObject: return 8;
    case LegacyItemType::Char:
    case LegacyItemType::ByteInt: return 1;
    case LegacyItemType::SimplexIndex: break;
    }
    return 0;
}

// Parses with the current keyword names and, if that fails and old names are given, once more with
// those. The old names must describe the same arguments in the same order, because both passes
// share the format and the output pointers. Returns false with a Python error set.
bool parse_args_with_old_names(PyObject *args, PyObject *kwargs, const char *format,
                               const char *const *keywords, const char *const *old_keywords, ...)
{
    va_list outputs;
    va_start(outputs, old_keywords);
    va_list retry;
    // The first parse uses up its argument list, so the copy for a second pass has to be made
    // beforehand.
    va_copy(retry, outputs);
    bool ok =
        PyArg_VaParseTupleAndKeywords(args, kwargs, format, const_cast<char **>(keywords), outputs);
    va_end(outputs);
    if (!ok && old_keywords) {
        // The first error is set aside, because the second parse must start without a pending
        // exception. If both passes fail, this first error is restored, so the message refers to
        // the current names.
        StashSlot first = nullptr;
        stash_pending_error(&first);
        if (PyArg_VaParseTupleAndKeywords(args, kwargs, format, const_cast<char **>(old_keywords),
                                          retry)) {
            drop_stashed_error(&first);
            // The warning may itself become an exception; the call then fails even though the
            // arguments were parsed.
            ok = warn_deprecated(9, 5, kOldNamesText) == 0;
        }
        else {
            PyErr_Clear();
            restore_stashed_error(&first);
        }
    }
    va_end(retry);
    return ok;
}

// Used for methods that take nothing. Null args or kwargs count as empty, and keywords are tested
// first, so a call with both kinds gets the keyword message. Returns false with a TypeError set.
bool refuse_arguments(const char *method, PyObject *args, PyObject *kwargs)
{
    if (kwargs && PyDict_GET_SIZE(kwargs) > 0) {
        PyErr_Format(PyExc_TypeError, "problem.%s() takes no keyword arguments", method);
        return false;
    }
    const Py_ssize_t given = args ? PyTuple_GET_SIZE(args) : 0;
    if (given > 0) {
        PyErr_Format(PyExc_TypeError, "problem.%s() takes no arguments (%zd given)", method, given);
        return false;
    }
    return true;
}

PyObject *raise_missing_args(const char *first, ...)
{
    const char *names[64];
    int count = 0;
    va_list rest;
    va_start(rest, first);
    // The caller must end the names with a null pointer, since nothing else marks the end of the
    // variable arguments. Names after the 64th are left out of the message.
    for (const char *name = first; name && count < 64; name = va_arg(rest, const char *))
        names[count++] = name;
    va_end(rest);
    return raise_missing_names(names, count);
}

// The range excludes its end: start 1 and end 3 report keywords[1] and keywords[2].
PyObject *raise_missing_kwlist_args(const char *const *keywords, int start, int end)
{
    return raise_missing_names(keywords + start, end - start);
}

// Turns an integer, a name or a model object into an index of the given kind, which is expected to
// be Row, Column or Set. Unlike the converter in convert_objects.cpp, it lets any 32-bit integer
// through, including those below -1, and it has no switch that refuses objects.
int conv_obj2idx(PyObject *item, ProblemObject *prob, int32_t *out, LegacyItemType kind)
{
    if (is_integer_object(item)) {
        long long v = 0;
        if (int_element(item, INT32_MIN, INT32_MAX, &v) != 0)
            return -1;
        *out = static_cast<int32_t>(v);
        return 0;
    }
    // Names may also be given as bytes here, not only as str.
    if (PyUnicode_Check(item) || PyBytes_Check(item))
        return name_to_index(item, prob, out, kind);
    // The object's type must fit the requested kind. A variable passed where a row is wanted
    // matches none of the branches and ends in the message "Invalid constraint object".
    PyTypeObject *t = Py_TYPE(item);
    if (kind == LegacyItemType::Column && t == &var_type)
        return conv_var2colidx(prob, item, out, nullptr);
    if (kind == LegacyItemType::Row && t == &constraint_type) {
        if (as_constraint(item)->deleted()) {
            PyErr_SetString(ModelError, "Constraint has been deleted from the problem");
            return -1;
        }
        return conv_con2rowidx(prob, item, out);
    }
    if (kind == LegacyItemType::Set && t == &sos_type)
        return conv_sos2setidx(prob, item, out);
    const char *format = kind == LegacyItemType::Column ? "Invalid variable object %S"
                         : kind == LegacyItemType::Row  ? "Invalid constraint object %S"
                                                        : "Invalid set object %S";
    PyErr_Format(ModelError, format, item);
    return -1;
}

// Converts one item and stores it as element i, using the element width of its kind. The caller
// must have made room for i + 1 elements; no bound is checked here. Returns -1 with a Python error
// set if the item does not fit the kind.
int conv_obj2slot(ProblemObject *prob, PyObject *item, void *array, Py_ssize_t i,
                  LegacyItemType kind)
{
    switch (kind) {
    case LegacyItemType::Row:
    case LegacyItemType::Column:
    case LegacyItemType::Set:
        return conv_obj2idx(item, prob, static_cast<int32_t *>(array) + i, kind);
    case LegacyItemType::Int: {
        long long v = 0;
        if (int_element(item, INT32_MIN, INT32_MAX, &v) != 0)
            return -1;
        static_cast<int32_t *>(array)[i] = static_cast<int32_t>(v);
        return 0;
    }
    case LegacyItemType::Int64: {
        long long v = 0;
        // These limits span the whole 64-bit range, so a number that is too large is caught by the
        // conversion to long long rather than by the comparison.
        if (int_element(item, INT64_MIN, INT64_MAX, &v) != 0)
            return -1;
        static_cast<int64_t *>(array)[i] = v;
        return 0;
    }
    case LegacyItemType::ByteInt: {
        long long v = 0;
        // The limits of a signed byte apply before the cast, so 200 is refused instead of being
        // stored as -56.
        if (int_element(item, -128, 127, &v) != 0)
            return -1;
        static_cast<int8_t *>(array)[i] = static_cast<int8_t>(v);
        return 0;
    }
    case LegacyItemType::Double: {
        const double v = PyFloat_AsDouble(item);
        // -1.0 is a legal value as well as the error result, so the pending exception decides.
        if (v == -1.0 && PyErr_Occurred())
            return -1;
        static_cast<double *>(array)[i] = v;
        return 0;
    }
    case LegacyItemType::Char: {
        Py_ssize_t size = 0;
        const char *text = PyUnicode_AsUTF8AndSize(item, &size);
        if (!text)
            return -1;
        // The size counts UTF-8 bytes, not characters. A single accented letter takes two bytes
        // and is refused, as is an empty string.
        if (size != 1) {
            PyErr_SetString(InterfaceError, "Value is not a single character");
            return -1;
        }
        static_cast<char *>(array)[i] = text[0];
        return 0;
    }
    case LegacyItemType::String: {
        // The text stays owned by the str, which the caller's sequence keeps alive.
        const char *text = PyUnicode_AsUTF8(item);
        if (!text)
            return -1;
        static_cast<const char **>(array)[i] = text;
        return 0;
    }
    case LegacyItemType::PoolCut:
        // Pool cuts need the exact type, whereas the library objects below may also be instances
        // of a subclass.
        if (Py_TYPE(item) != &poolcut_type) {
            PyErr_SetString(InterfaceError, "Value is not a poolcut object");
            return -1;
        }
        static_cast<KRVNcut *>(array)[i] = reinterpret_cast<PoolcutObject *>(item)->cut;
        return 0;
    case LegacyItemType::LibObject:
        if (!PyObject_TypeCheck(item, &krvnobject_type)) {
            PyErr_SetString(InterfaceError, "Value is not a krvnobject");
            return -1;
        }
        // Only the raw pointer is copied; the array holds no reference to the Python object it
        // came from.
        static_cast<void **>(array)[i] = reinterpret_cast<OpaqueObject *>(item)->ptr;
        return 0;
    case LegacyItemType::SimplexIndex: break;
    }
    PyErr_SetString(InterfaceError, "Invalid sequence of objects");
    return -1;
}

// Converts a whole argument into a newly allocated array that the caller has to free. On entry len
// is the required length, or negative to accept any; on success it holds the number of items. For
// a missing argument or None, array becomes null and len stays as it was. On failure the array is
// released and a Python error is set.
int conv_obj2arr(ProblemObject *prob, int64_t *len, PyObject *obj, void **array,
                 LegacyItemType kind)
{
    *array = nullptr;
    if (!obj || obj == Py_None)
        return 0;
    // Kinds without an element size are refused before anything is allocated or taken from an
    // iterator.
    if (item_size(kind) == 0) {
        PyErr_SetString(InterfaceError, "Invalid sequence of objects");
        return -1;
    }
    int rc;
    if (PyList_Check(obj) || PyTuple_Check(obj)) {
        const Py_ssize_t size = PySequence_Fast_GET_SIZE(obj);
        // The length is compared before any conversion, so a mismatch costs no allocation.
        if (*len >= 0 && *len != size)
            return mismatched(*len, size);
        // A list is read from a snapshot of its items: converting an item may run Python code
        // (a __float__ or __index__) that changes the list.
        PyObject *items = PyList_Check(obj) ? PyList_AsTuple(obj) : Py_NewRef(obj);
        if (!items)
            return -1;
        rc = fill_from_items(prob, items, size, array, kind);
        Py_DECREF(items);
        if (rc == 0)
            *len = size;
    }
    else if (PyIter_Check(obj)) {
        // An iterator cannot be measured without consuming it, so read_iterator checks the length
        // itself and also sets len.
        rc = read_iterator(prob, len, obj, array, kind);
    }
    else if (PySequence_Check(obj) && !PyDict_Check(obj)) {
        const Py_ssize_t size = PySequence_Size(obj);
        if (size < 0) {
            // Whatever exception the object's own length method raised is replaced by the common
            // InterfaceError.
            PyErr_Clear();
            PyErr_SetString(InterfaceError, "Invalid sequence of objects");
            return -1;
        }
        if (*len >= 0 && *len != size)
            return mismatched(*len, size);
        // For an object that is neither list nor tuple this builds a new list by iterating, which
        // can yield a different number of items than the length reported.
        PyObject *fast = PySequence_Fast(obj, "Unable to scan sequence");
        if (!fast)
            return -1;
        // The list form holds exactly the items the length promised.
        const Py_ssize_t got = PySequence_Fast_GET_SIZE(fast);
        rc = got == size ? fill_from_items(prob, fast, size, array, kind) : mismatched(size, got);
        Py_DECREF(fast);
        if (rc == 0)
            *len = size;
    }
    else {
        PyErr_SetString(InterfaceError, "Invalid sequence of objects");
        return -1;
    }
    // The one place that releases a partly filled array for all three kinds of input; the helpers
    // above return without freeing it when an item fails.
    if (rc != 0 && *array)
        module_allocator.free(array);
    return rc;
}

// Appends the UTF-8 bytes and a terminating NUL, so names lie back to back: "ab" followed by "c"
// takes five bytes.
int append_namebuf_entry(PyObject *str, std::vector<char> &buffer)
{
    Py_ssize_t size = 0;
    // Anything but a str fails in the text request with its TypeError.
    const char *text = PyUnicode_Check(str) ? conv_name2utf8(str, &size)
                                            : PyUnicode_AsUTF8AndSize(str, &size);
    if (!text)
        return -1;
    // Growing the vector may throw; the exception is caught here and reported as a Python error
    // with the result -1.
    try {
        buffer.insert(buffer.end(), text, text + size);
        buffer.push_back('\0');
    }
    catch (...) {
        PyErr_SetString(InterfaceError, "Out of memory");
        return -1;
    }
    return 0;
}

// Packs names into one buffer of NUL-terminated strings for a range of n entries. The buffer is
// cleared first, so earlier content is lost even on failure. With n zero the call succeeds without
// looking at seq, which may then be null.
int conv_seq2namebuf(PyObject *seq, Py_ssize_t n, std::vector<char> &buffer)
{
    buffer.clear();
    if (n == 0)
        return 0;
    const bool listlike = seq && (PyList_Check(seq) || PyTuple_Check(seq));
    const bool iterator = seq && !listlike && PyIter_Check(seq);
    const bool sequence =
        seq && !listlike && !iterator && PySequence_Check(seq) && !PyDict_Check(seq);
    if (!seq || seq == Py_None || !(listlike || iterator || sequence)) {
        PyErr_SetString(InterfaceError, "Invalid sequence of strings");
        return -1;
    }
    try {
        // n comes from the caller's first and last: reserve for at most kReserveLimit names
        // before any is read (a wrong range then fails on the names, not on a huge allocation).
        const Py_ssize_t reserved = std::min(n, static_cast<Py_ssize_t>(kReserveLimit));
        buffer.reserve(static_cast<size_t>(9 * reserved));
    }
    catch (...) {
        PyErr_SetString(InterfaceError, "Out of memory");
        return -1;
    }
    // Takes exactly n items and leaves later ones in the iterator unread, so an endless iterator
    // also works.
    if (iterator) {
        Py_ssize_t taken = 0;
        while (taken < n) {
            PyObject *item = PyIter_Next(seq);
            if (!item) {
                // If the iterator raised an exception of its own, that one is kept. The message
                // about the count is for an iterator that simply ran out.
                if (!PyErr_Occurred())
                    PyErr_Format(InterfaceError, "Expected %d strings but found %d",
                                 static_cast<int>(n), static_cast<int>(taken));
                return -1;
            }
            const int rc = append_namebuf_entry(item, buffer);
            Py_DECREF(item);
            if (rc != 0)
                return -1;
            ++taken;
        }
        return 0;
    }
    const Py_ssize_t size = PySequence_Size(seq);
    if (size < 0) {
        PyErr_Clear();
        PyErr_SetString(InterfaceError, "Invalid sequence of strings");
        return -1;
    }
    if (size < n) {
        PyErr_Format(InterfaceError, "Expected %d strings but found %d", static_cast<int>(n),
                     static_cast<int>(size));
        return -1;
    }
    PyObject *fast = PySequence_Fast(seq, "Unable to scan sequence");
    if (!fast)
        return -1;
    int rc = 0;
    // For a list, PySequence_Fast returns the list itself, not a copy, so the size is read again
    // in each pass instead of being taken from the earlier check.
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(fast) && rc == 0; ++i)
        rc = append_namebuf_entry(PySequence_Fast_GET_ITEM(fast, i), buffer);
    Py_DECREF(fast);
    return rc;
}

// Maps a simplex index to its model object. The numbering runs through the rows, then the spare
// rows, then the columns. With 3 rows and 2 spare rows, 1 is constraint 1, 4 is a spare row and
// raises IndexError, and 6 is variable 1, as 6 - 3 - 2 = 1. Returns a new reference, or null with
// an error set.
PyObject *conv_simplexidx2obj(ProblemObject *prob, int64_t k)
{
    int32_t rows = 0, spare = 0;
    if (read_int_attrib(prob, kAttrRows, &rows) != 0 ||
        read_int_attrib(prob, kAttrSpareRows, &spare) != 0)
        return nullptr;
    PyObject *list = k < rows + spare ? prob->constraints : prob->vars;
    // The position is relative to the chosen list, so the bounds test below serves rows and
    // columns alike.
    const int64_t pos = k < rows + spare ? k : k - rows - spare;
    // A spare row has no constraint object.
    if (!list || k < 0 || (k >= rows && k < rows + spare) || pos >= PyList_GET_SIZE(list)) {
        PyErr_SetString(PyExc_IndexError, "list index out of range");
        return nullptr;
    }
    return Py_NewRef(PyList_GET_ITEM(list, pos));
}

// Copies library results into the list the caller supplied, changing it in place so that other
// references to the list see the values. Without an array or a list to fill there is nothing to
// do, and that is a success. A failure midway leaves the items already written in the list.
int conv_arr2obj(ProblemObject *prob, Py_ssize_t count, const void *array, PyObject **slot,
                 LegacyItemType kind)
{
    if (!array || !slot || !*slot || *slot == Py_None)
        return 0;
    PyObject *list = *slot;
    if (!PyList_Check(list)) {
        PyErr_SetString(ModelError, "Unexpected argument to conv_arr2obj");
        return -1;
    }
    const Py_ssize_t old = PyList_GET_SIZE(list);
    // Surplus items are cut off first: a list of 5 with a count of 3 loses items 3 and 4, and the
    // remaining three are then overwritten.
    if (old > count && PyList_SetSlice(list, count, old, nullptr) != 0)
        return -1;
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject *item = nullptr;
        switch (kind) {
        case LegacyItemType::Column: {
            const int32_t col = static_cast<const int32_t *>(array)[i];
            // A negative column stands for no variable and becomes None, which keeps the list
            // positions aligned with the array.
            if (col < 0) {
                item = Py_NewRef(Py_None);
            }
            else if (!prob->vars || col >= PyList_GET_SIZE(prob->vars)) {
                PyErr_SetString(PyExc_IndexError, "list index out of range");
                return -1;
            }
            else {
                item = Py_NewRef(PyList_GET_ITEM(prob->vars, col));
            }
            break;
        }
        case LegacyItemType::Int:
            item = PyLong_FromLong(static_cast<const int32_t *>(array)[i]);
            break;
        case LegacyItemType::Double:
            item = PyFloat_FromDouble(static_cast<const double *>(array)[i]);
            break;
        case LegacyItemType::LibObject:
            item = new_opaque_object(&krvnobject_type, static_cast<void *const *>(array)[i]);
            break;
        case LegacyItemType::PoolCut:
            // A new poolcut names the cut; a null handle (a cut not stored) included.
            item = poolcut_type.tp_alloc(&poolcut_type, 0);
            if (item)
                reinterpret_cast<PoolcutObject *>(item)->cut =
                    static_cast<const KRVNcut *>(array)[i];
            break;
        default: break;
        }
        if (!item) {
            // A null item has two causes: a failed creation, which has set its own exception, or a
            // kind the switch does not handle, which has set none and gets this message.
            if (!PyErr_Occurred())
                PyErr_Format(InterfaceError, "Wrong item returned from API call, type %d",
                             static_cast<int>(kind));
            return -1;
        }
        // PyList_SetItem takes over the reference to item, even when it fails, while PyList_Append
        // adds one of its own. The reference held here must therefore be released only after an
        // append.
        const int rc = i < old ? PyList_SetItem(list, i, item) : PyList_Append(list, item);
        if (i >= old)
            Py_DECREF(item);
        if (rc != 0)
            return -1;
    }
    return 0;
}

}  // namespace korvex::legacy
