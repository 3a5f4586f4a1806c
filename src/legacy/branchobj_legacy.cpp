// The deprecated lower-case methods of korvex.branchobj: the 9.9 prologue on the owning
// problem, the old argument names, columns as objects or names only while the object refers
// to the problem as loaded (isoriginal), and results written into the caller's lists.
#include "legacy/branchobj_legacy.h"

#include "api/solve/branchobj_internal.h"
#include "legacy/legacy_frame.h"
#include "legacy/output_lists.h"
#include "legacy/prologue.h"
#include "module/guarded_call.h"

#include <cstdint>
#include <vector>

namespace korvex::legacy {

namespace {

// The number of characters without the terminator; the buffer below is one longer.
constexpr int kLastErrorChars = 2047;

// A plain cast without a type check. It relies on these functions being called as methods of the
// branching object type, whose table they are added to.
BranchobjObject *as_bo(PyObject *self)
{
    return reinterpret_cast<BranchobjObject *>(self);
}

// Common shell of the methods here. The deprecation check runs first, then the body runs inside
// entry_frame, so the body may report errors by throwing while Python still gets a null result.
template <class F>
PyObject *deprecated_bo(PyObject *self, const char *message, F &&body)
{
    BranchobjObject *bo = as_bo(self);
    // A failed check ends the call before the body runs, so nothing is parsed and the library is
    // not asked. The null result needs a Python error already set by the check.
    if (!check_deprecated_call(bo, kBranchobjMajor, kBranchobjMinor, message))
        return nullptr;
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * { return body(bo); });
}

// A branching object without library object reports its problem's last error.
void require_handle(BranchobjObject *bo)
{
    if (!bo->handle)
        bo_frame::throw_lib_error(bo);
}

// Used in both directions: addbounds and addrows read their columns by it, getbounds and getrows
// write them by it. A given object therefore takes and returns columns in the same form.
LegacyItemType column_kind(BranchobjObject *bo)
{
    return bo->isoriginal ? LegacyItemType::Column : LegacyItemType::Int;
}

// One integer passed to a setter.
template <class Setter>
PyObject *int_setter(PyObject *self, PyObject *args, PyObject *kwargs, const char *message,
                     const char *name, const char *old, Setter setter)
{
    // Capturing by reference is fine because the body has run to its end before int_setter
    // returns.
    return deprecated_bo(self, message, [&](BranchobjObject *bo) -> PyObject * {
        // Comes before the parsing, so an object without a library object reports that even when
        // the arguments are wrong too.
        require_handle(bo);
        int value = 0;
        const char *const keywords[] = {name, nullptr};
        const char *const old_keywords[] = {old, nullptr};
        // A setter whose argument was not renamed passes a null old name. The parser then gets no
        // old table at all, instead of one that begins with its end mark.
        parse_or_throw(parse_args_with_old_names(args, kwargs, "i", keywords,
                                                 old ? old_keywords : nullptr, &value));
        bo_frame::check(bo, setter(bo, value));
        return frame::none();
    });
}

}  // namespace

// The branch count goes to the library as given; a value it refuses comes back as an error through
// the check in int_setter.
PyObject *bo_addbranches(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return int_setter(
        self, args, kwargs, "use branchobj.addBranches instead.", "nbranches", nullptr,
        [](BranchobjObject *bo, int n) { return guarded_call_KRVN_bo_addbranches(bo, n); });
}

PyObject *bo_setpriority(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return int_setter(
        self, args, kwargs, "use branchobj.setPriority instead.", "priority", nullptr,
        [](BranchobjObject *bo, int v) { return guarded_call_KRVN_bo_setpriority(bo, v); });
}

// The one setter here whose argument was renamed: ibranch is still handed to the parser as the old
// name of branch.
PyObject *bo_setpreferredbranch(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return int_setter(
        self, args, kwargs, "use branchobj.setPreferredBranch instead.", "branch", "ibranch",
        [](BranchobjObject *bo, int v) { return guarded_call_KRVN_bo_setpreferredbranch(bo, v); });
}

// An object without a library object has 0 branches and is not an error here, unlike in the
// setters. The arguments are not looked at.
PyObject *bo_getbranches(PyObject *self, PyObject *, PyObject *)
{
    return deprecated_bo(self, "use branchobj.getBranches instead.",
                         [&](BranchobjObject *bo) -> PyObject * {
                             if (!bo->handle)
                                 return frame::to_int(0);
                             int n = 0;
                             bo_frame::check(bo, guarded_call_KRVN_bo_getbranches(bo, &n));
                             return frame::to_int(n);
                         });
}

// Without a library object there is no number to report, so the answer is None; an int would look
// like a real id.
PyObject *bo_getid(PyObject *self, PyObject *, PyObject *)
{
    return deprecated_bo(self, "use branchobj.getID instead.",
                         [&](BranchobjObject *bo) -> PyObject * {
                             if (!bo->handle)
                                 return frame::none();
                             int id = 0;
                             bo_frame::check(bo, guarded_call_KRVN_bo_getid(bo, &id));
                             return frame::to_int(id);
                         });
}

// Returns the library's last error for this object as a pair of code and text. An object without a
// library object throws before the query.
PyObject *bo_getlasterror(PyObject *self, PyObject *, PyObject *)
{
    return deprecated_bo(
        self, "will be removed in a future release.", [&](BranchobjObject *bo) -> PyObject * {
            require_handle(bo);
            int code = 0;
            // Filled with zeros, so the text is a valid empty string even if the library writes
            // nothing into it.
            char text[kLastErrorChars + 1] = {};
            bo_frame::check(
                bo, guarded_call_KRVN_bo_getlasterror(bo, &code, text, kLastErrorChars, nullptr));
            // Closes the string at the last place, index 2047, in case the library used the full
            // length without a terminator.
            text[kLastErrorChars] = '\0';
            // The code object is held by an owner because making the text can still fail and
            // throw; it would leak otherwise. Ownership is given up only when the tuple is built.
            frame::Owned c(frame::to_int(code));
            PyObject *t = library_text(text);
            if (!t)
                throw_pending();
            return frame::to_tuple({c.release(), t});
        });
}

// Adds bounds to one branch from three parallel lists: entry i of bndtype, colind and bndval
// together describe one bound.
PyObject *bo_addbounds(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return deprecated_bo(
        self, "use branchobj.addBounds instead.", [&](BranchobjObject *bo) -> PyObject * {
            require_handle(bo);
            ProblemObject *p = bo->problem;
            int branch = 0;
            PyObject *o_bndtype = nullptr, *o_colind = nullptr, *o_bndval = nullptr;
            static const char *const keywords[] = {"branch", "bndtype", "colind", "bndval",
                                                   nullptr};
            static const char *const old_keywords[] = {"ibranch", "bndtype", "bndcol", "bndval",
                                                       nullptr};
            const bool parsed =
                parse_args_with_old_names(args, kwargs, "iOOO", keywords, old_keywords, &branch,
                                          &o_bndtype, &o_colind, &o_bndval);
            // No count may reach the library from arrays that were not given.
            require_given({"bndtype", "colind", "bndval"}, {o_bndtype, o_colind, o_bndval}, parsed);
            parse_or_throw(parsed);
            // The count starts unknown and is set by the first conversion; the other two get it as
            // their expected length. With two entries in bndtype, n is 2 for colind and bndval as
            // well.
            int64_t n = -1;
            LegacyArray bndtype, colind, bndval;
            ok(conv_obj2arr(p, &n, o_bndtype, bndtype.slot(), LegacyItemType::Char));
            // The kind of column is decided for each call from the object's flag, so names and
            // variables are taken only while it refers to the loaded problem.
            ok(conv_obj2arr(p, &n, o_colind, colind.slot(), column_kind(bo)));
            ok(conv_obj2arr(p, &n, o_bndval, bndval.slot(), LegacyItemType::Double));
            bo_frame::check(bo, guarded_call_KRVN_bo_addbounds(bo, branch, static_cast<int>(n),
                                                               bndtype.as<char>(), colind.as<int>(),
                                                               bndval.as<double>()));
            return frame::none();
        });
}

// Adds rows to one branch in compressed form: the row lists give type, right-hand side and start,
// while the coefficient lists hold the entries of the rows one after another.
PyObject *bo_addrows(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return deprecated_bo(
        self, "use branchobj.addRows instead.", [&](BranchobjObject *bo) -> PyObject * {
            require_handle(bo);
            ProblemObject *p = bo->problem;
            int branch = 0;
            PyObject *o_rowtype = nullptr, *o_rhs = nullptr, *o_start = nullptr,
                     *o_colind = nullptr, *o_rowcoef = nullptr;
            static const char *const keywords[] = {"branch", "rowtype", "rhs",  "start",
                                                   "colind", "rowcoef", nullptr};
            static const char *const old_keywords[] = {"ibranch", "rtype", "rhs",  "beg",
                                                       "mcol",    "val",   nullptr};
            const bool parsed =
                parse_args_with_old_names(args, kwargs, "iOOOOO", keywords, old_keywords, &branch,
                                          &o_rowtype, &o_rhs, &o_start, &o_colind, &o_rowcoef);
            require_given({"rowtype", "rhs", "start", "colind", "rowcoef"},
                          {o_rowtype, o_rhs, o_start, o_colind, o_rowcoef}, parsed);
            parse_or_throw(parsed);
            // Two separate counts: n for rows and m for coefficients. Two rows with 2 and 1
            // coefficients have types, right-hand sides and starts of length 2, such as starts 0
            // and 2, and columns and coefficients of length 3.
            int64_t n = -1, m = -1;
            LegacyArray rowtype, rhs, start, colind, rowcoef;
            ok(conv_obj2arr(p, &n, o_rowtype, rowtype.slot(), LegacyItemType::Char));
            ok(conv_obj2arr(p, &n, o_rhs, rhs.slot(), LegacyItemType::Double));
            // Converted with the row count, so there is one start per row and no extra closing
            // entry; the library learns the end of the last row from m.
            ok(conv_obj2arr(p, &n, o_start, start.slot(), LegacyItemType::Int));
            ok(conv_obj2arr(p, &m, o_colind, colind.slot(), column_kind(bo)));
            ok(conv_obj2arr(p, &m, o_rowcoef, rowcoef.slot(), LegacyItemType::Double));
            bo_frame::check(
                bo, guarded_call_KRVN_bo_addrows(
                        bo, branch, static_cast<int>(n), static_cast<int>(m), rowtype.as<char>(),
                        rhs.as<double>(), start.as<int>(), colind.as<int>(), rowcoef.as<double>()));
            return frame::none();
        });
}

// Adds cuts that are already in the cut pool to one branch. The list holds cut objects, which are
// converted to the library's own handles.
PyObject *bo_addcuts(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return deprecated_bo(
        self, "use branchobj.addCuts instead.", [&](BranchobjObject *bo) -> PyObject * {
            require_handle(bo);
            int branch = 0;
            PyObject *o_cutind = nullptr;
            static const char *const keywords[] = {"branch", "cutind", nullptr};
            static const char *const old_keywords[] = {"ibranch", "cutind", nullptr};
            const bool parsed = parse_args_with_old_names(args, kwargs, "iO", keywords,
                                                          old_keywords, &branch, &o_cutind);
            require_given({"cutind"}, {o_cutind}, parsed);
            parse_or_throw(parsed);
            // There is only one list, so the count found by its conversion is simply the number of
            // cuts passed on.
            int64_t n = -1;
            LegacyArray cuts;
            ok(conv_obj2arr(bo->problem, &n, o_cutind, cuts.slot(), LegacyItemType::PoolCut));
            bo_frame::check(bo, guarded_call_KRVN_bo_addcuts(bo, branch, static_cast<int>(n),
                                                             cuts.as<KRVNcut>()));
            return frame::none();
        });
}

// Asks the library twice, first for the number of bounds and then for the data, and fills the
// three lists with at most maxbounds entries.
PyObject *bo_getbounds(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return deprecated_bo(
        self, "use branchobj.getBounds instead.", [&](BranchobjObject *bo) -> PyObject * {
            require_handle(bo);
            int branch = 0, maxbounds = 0;
            PyObject *o_bndtype = nullptr, *o_colind = nullptr, *o_bndval = nullptr;
            static const char *const keywords[] = {"branch", "maxbounds", "bndtype",
                                                   "colind", "bndval",    nullptr};
            static const char *const old_keywords[] = {"ibranch", "nbounds_size", "bndtype",
                                                       "bndcol",  "bndval",       nullptr};
            const bool parsed =
                parse_args_with_old_names(args, kwargs, "iiOOO", keywords, old_keywords, &branch,
                                          &maxbounds, &o_bndtype, &o_colind, &o_bndval);
            // A missing output list is a clear error, before the library is asked.
            require_given({"bndtype", "colind", "bndval"}, {o_bndtype, o_colind, o_bndval}, parsed);
            parse_or_throw(parsed);
            // Besides sparing the library calls, this keeps the sizes below positive; a negative
            // maxbounds cast to an unsigned size would ask for a huge vector.
            if (maxbounds <= 0)
                return frame::none();
            int count = 0;
            // With null arrays and zero capacities this call delivers only the count.
            bo_frame::check(bo, guarded_call_KRVN_bo_getbounds_witharraysizes(
                                    bo, branch, &count, 0, nullptr, 0, nullptr, 0, nullptr, 0));
            if (count <= 0)
                return frame::none();
            // The buffers hold the smaller of the two numbers: 5 bounds with maxbounds 3 give room
            // for 3, and 2 bounds with maxbounds 3 give room for 2.
            const int c = count < maxbounds ? count : maxbounds;
            std::vector<char> types(static_cast<size_t>(c));
            std::vector<int32_t> cols(static_cast<size_t>(c));
            std::vector<double> values(static_cast<size_t>(c));
            // Each array is followed by its own capacity, and count is written a second time, so
            // its earlier value must not be used after this.
            bo_frame::check(
                bo, guarded_call_KRVN_bo_getbounds_witharraysizes(
                        bo, branch, &count, c, types.data(), c, cols.data(), c, values.data(), c));
            // The second count may again be the full number and not what fitted, so it is limited
            // to c before the buffers are read.
            const int written = count < c ? count : c;
            ProblemObject *p = bo->problem;
            write_list(p, written, types.data(), o_bndtype, LegacyItemType::Char);
            write_list(p, written, cols.data(), o_colind, column_kind(bo));
            write_list(p, written, values.data(), o_bndval, LegacyItemType::Double);
            // Returns the library's count and not the number written: with 5 bounds and room for
            // 3, the lists have 3 entries and the result is 5, which shows that more exist.
            return frame::to_int(count);
        });
}

// Reads the rows of one branch in two calls like getbounds, but with separate limits for rows and
// coefficients. It returns None, so the lists are the only result.
PyObject *bo_getrows(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return deprecated_bo(
        self, "use branchobj.getRows instead.", [&](BranchobjObject *bo) -> PyObject * {
            require_handle(bo);
            int branch = 0, maxrows = 0, maxcoefs = 0;
            PyObject *o_rowtype = nullptr, *o_rhs = nullptr, *o_start = nullptr,
                     *o_colind = nullptr, *o_rowcoef = nullptr;
            static const char *const keywords[] = {"branch",  "maxrows", "maxcoefs",
                                                   "rowtype", "rhs",     "start",
                                                   "colind",  "rowcoef", nullptr};
            static const char *const old_keywords[] = {"ibranch", "nrows_size", "nelems_size",
                                                       "rtype",   "rrhs",       "rbeg",
                                                       "mcol",    "dval",       nullptr};
            // There is no require_given here, because each of the five lists may be None to leave
            // it out; only the parse itself can fail.
            parse_or_throw(parse_args_with_old_names(
                args, kwargs, "iiiOOOOO", keywords, old_keywords, &branch, &maxrows, &maxcoefs,
                &o_rowtype, &o_rhs, &o_start, &o_colind, &o_rowcoef));
            int nrows = 0, ncoefs = 0;
            // A first call without arrays gets both totals, which are needed to cut the caller's
            // limits down to what exists.
            bo_frame::check(bo, guarded_call_KRVN_bo_getrows_witharraysizes(
                                    bo, branch, &nrows, 0, &ncoefs, 0, nullptr, 0, nullptr, 0,
                                    nullptr, 0, nullptr, 0, nullptr, 0));
            // Negative capacities count as none; rows without coefficients are still written.
            const int n = nrows < maxrows ? nrows : (maxrows > 0 ? maxrows : 0);
            // With 7 coefficients, a limit of 5 gives 5, a limit of 9 gives 7 and a limit of -1
            // gives 0. The row count above follows the same pattern.
            const int m = ncoefs < maxcoefs ? ncoefs : (maxcoefs > 0 ? maxcoefs : 0);
            // Only the row count can end the call here; by this point n is at least 1, and m may
            // still be 0.
            if (n <= 0)
                return frame::none();
            auto want = [](PyObject *o) { return o && o != Py_None; };
            // A list that is not wanted gets an empty vector. Its size is then used as the
            // capacity below, so pointer and capacity cannot disagree.
            std::vector<char> rowtype(want(o_rowtype) ? n : 0);
            std::vector<double> rhs(want(o_rhs) ? n : 0);
            std::vector<int32_t> start(want(o_start) ? n : 0);
            std::vector<int32_t> colind(want(o_colind) ? m : 0);
            std::vector<double> rowcoef(want(o_rowcoef) ? m : 0);
            // Empty vectors go in as null with capacity 0, which also covers a wanted colind or
            // rowcoef when m is 0. Both totals are written again by this call.
            bo_frame::check(bo,
                            guarded_call_KRVN_bo_getrows_witharraysizes(
                                bo, branch, &nrows, n, &ncoefs, m, frame::data_or_null(rowtype),
                                static_cast<int64_t>(rowtype.size()), frame::data_or_null(rhs),
                                static_cast<int64_t>(rhs.size()), frame::data_or_null(start),
                                static_cast<int64_t>(start.size()), frame::data_or_null(colind),
                                static_cast<int64_t>(colind.size()), frame::data_or_null(rowcoef),
                                static_cast<int64_t>(rowcoef.size())));
            // The totals may exceed the buffers, so they are limited again: with room for 2 rows
            // and a total of 4, rows is 2.
            const int rows = nrows < n ? nrows : n, coefs = ncoefs < m ? ncoefs : m;
            ProblemObject *p = bo->problem;
            // The count is passed even for a list that was left out and has an empty vector, so
            // the vector goes through asked together with its argument.
            write_list(p, rows, asked(rowtype, o_rowtype), o_rowtype, LegacyItemType::Char);
            write_list(p, rows, asked(rhs, o_rhs), o_rhs, LegacyItemType::Double);
            write_list(p, rows, asked(start, o_start), o_start, LegacyItemType::Int);
            // Columns come back as variables only while the object refers to the loaded problem,
            // and as plain indices otherwise, matching what addrows accepts.
            write_list(p, coefs, asked(colind, o_colind), o_colind, column_kind(bo));
            write_list(p, coefs, asked(rowcoef, o_rowcoef), o_rowcoef, LegacyItemType::Double);
            return frame::none();
        });
}

namespace {

// The macro has to bring its own trailing comma, since the closing entry follows it directly. That
// entry of nulls marks the end of the table. The table has static storage because Python's method
// descriptors keep pointers to their entries.
PyMethodDef legacy_methods[] = {KORVEX_BRANCHOBJ_LEGACY_METHODS{nullptr, nullptr, 0, nullptr}};
// The deprecated methods join the type's method table when the module is loaded.
[[maybe_unused]] const bool legacy_methods_added = (add_branchobj_methods(legacy_methods), true);

}  // namespace

}  // namespace korvex::legacy
