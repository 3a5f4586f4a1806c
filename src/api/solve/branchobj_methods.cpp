// The current methods of korvex.branchobj and the type's method table. Every method runs in
// the branching-object frame (owning problem, library object, catch frame); its library
// calls pass the object's handle with the interpreter released.
#include "api/solve/branchobj_internal.h"
#include "module/guarded_call.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace korvex {

namespace bo_frame {

void throw_lib_error(BranchobjObject *bo)
{
    // raise_lib_error sets the Python exception; throw_pending then unwinds to the entry frame,
    // which makes the method return null.
    raise_lib_error(reinterpret_cast<PyObject *>(bo), nullptr);
    throw_pending();
}

}  // namespace bo_frame

namespace {

using bo_frame::branchobj_method;
using bo_frame::check;

// One required integer argument passed to a setter.
template <class Setter>
PyObject *int_setter(PyObject *self, PyObject *args, PyObject *kwargs, const char *name,
                     Setter setter)
{
    // The object checks of branchobj_method come before parsing, so a detached or stored object is
    // reported even when the arguments are wrong as well.
    return branchobj_method(self, [&](BranchobjObject *bo) -> PyObject * {
        PyObject *o_value = nullptr;
        // `name` serves both as the accepted keyword and as the argument name for the conversion,
        // so the two cannot drift apart.
        const char *const keywords[] = {name, nullptr};
        frame::parse(args, kwargs, "O", keywords, &o_value);
        const int32_t value = frame::arg_int(o_value, name, 0, true);
        check(bo, setter(bo, value));
        return frame::none();
    });
}

// One integer read through an out-parameter.
template <class Getter>
PyObject *int_getter(PyObject *self, Getter getter)
{
    return branchobj_method(self, [&](BranchobjObject *bo) -> PyObject * {
        // The lambda's return code says whether the call worked, while the answer itself arrives
        // in `value`; it is converted just after check has passed.
        int value = 0;
        check(bo, getter(bo, &value));
        return frame::to_int(value);
    });
}

// Shared by getBounds and getRows, whose one argument is the branch number. The object is also
// left in `*o_branch`, as a borrowed reference owned by the call's arguments.
int32_t branch_arg(PyObject *args, PyObject *kwargs, PyObject **o_branch)
{
    static const char *const keywords[] = {"branch", nullptr};
    frame::parse(args, kwargs, "O", keywords, o_branch);
    return frame::arg_int(*o_branch, "branch", 0, true);
}

// Two results are kept apart: a nonzero return code raises an error, while `status` is the
// library's verdict and is returned to the caller as an int.
PyObject *bo_store(PyObject *self, PyObject *)
{
    return branchobj_method(self, [&](BranchobjObject *bo) -> PyObject * {
        int status = 0;
        // If this throws, the lines below are skipped and the object keeps its handle.
        check(bo, guarded_call_KRVN_bo_store(bo, &status));
        // The library owns the object now, whatever the status.
        bo->handle = nullptr;
        // `lent` describes a handle, so it is reset together with it. The link to the problem
        // stays, and later method calls end in the ModelError about the missing library object.
        bo->lent = 0;
        return frame::to_int(status);
    });
}

PyObject *bo_addBranches(PyObject *self, PyObject *args, PyObject *kwargs)
{
    // `nbranches` is a number to append, not a total: calling it with 2 and then with 3 asks for
    // five new branches.
    return int_setter(self, args, kwargs, "nbranches", [](BranchobjObject *bo, int32_t n) {
        return guarded_call_KRVN_bo_addbranches(bo, n);
    });
}

PyObject *bo_getBranches(PyObject *self, PyObject *)
{
    return int_getter(
        self, [](BranchobjObject *bo, int *n) { return guarded_call_KRVN_bo_getbranches(bo, n); });
}

PyObject *bo_setPriority(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return int_setter(self, args, kwargs, "priority", [](BranchobjObject *bo, int32_t v) {
        return guarded_call_KRVN_bo_setpriority(bo, v);
    });
}

PyObject *bo_setPreferredBranch(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return int_setter(self, args, kwargs, "branch", [](BranchobjObject *bo, int32_t v) {
        return guarded_call_KRVN_bo_setpreferredbranch(bo, v);
    });
}

PyObject *bo_getID(PyObject *self, PyObject *)
{
    return int_getter(
        self, [](BranchobjObject *bo, int *id) { return guarded_call_KRVN_bo_getid(bo, id); });
}

PyObject *bo_validate(PyObject *self, PyObject *)
{
    // An invalid branching object is not an exception: the finding comes back as the returned int,
    // and just a failing library call raises.
    return int_getter(self, [](BranchobjObject *bo, int *status) {
        return guarded_call_KRVN_bo_validate(bo, status);
    });
}

// Converts three parallel arrays, checks that they match and passes them on in one call.
// Conversion errors are thrown before the library is reached, so they leave the branch unchanged.
PyObject *bo_addBounds(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return branchobj_method(self, [&](BranchobjObject *bo) -> PyObject * {
        // The owning problem is needed to turn the `colind` entries into column indices;
        // branchobj_method has already made sure that it is not null.
        ProblemObject *p = bo->problem;
        const bool refuse = frame::refuse_objects(p);
        PyObject *o_branch = nullptr, *o_bndtype = nullptr, *o_colind = nullptr,
                 *o_bndval = nullptr;
        static const char *const keywords[] = {"branch", "bndtype", "colind", "bndval", nullptr};
        frame::parse(args, kwargs, "OOOO", keywords, &o_branch, &o_bndtype, &o_colind, &o_bndval);
        const int32_t branch = frame::arg_int(o_branch, "branch", 0, true);
        std::vector<char> bndtype;
        std::vector<int32_t> colind;
        std::vector<double> bndval;
        frame::arg_charvec(o_bndtype, "bndtype", bndtype, true);
        frame::arg_colvec(p, o_colind, "colind", refuse, colind, true);
        frame::arg_dblvec(o_bndval, "bndval", bndval, true);
        // Entry k of the three arrays describes one bound change, so unequal lengths would pair
        // values with the wrong columns. For example, {'L','U'}, {4,4} and {1.0,3.0} bound column
        // 4 between 1 and 3.
        frame::check_lengths(
            "Arguments 'bndtype', 'colind' and 'bndval' must have the same "
            "length",
            {static_cast<int64_t>(bndtype.size()), static_cast<int64_t>(colind.size()),
             static_cast<int64_t>(bndval.size())});
        // The number of bounds is taken from `bndtype`, which the check above made valid for the
        // other two arrays; each array's length is passed along as well.
        check(bo, guarded_call_KRVN_bo_addbounds_witharraysizes(
                      bo, branch, static_cast<int>(bndtype.size()), frame::data_or_null(bndtype),
                      static_cast<int64_t>(bndtype.size()), frame::data_or_null(colind),
                      static_cast<int64_t>(colind.size()), frame::data_or_null(bndval),
                      static_cast<int64_t>(bndval.size())));
        return frame::none();
    });
}

// Asks the library twice: the first call gets the number of bounds, the second fills buffers of
// that size. The lists are then built from the part that was filled.
PyObject *bo_getBounds(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return branchobj_method(self, [&](BranchobjObject *bo) -> PyObject * {
        PyObject *o_branch = nullptr;
        const int32_t branch = branch_arg(args, kwargs, &o_branch);
        int nbounds = 0;
        // Null arrays with room for 0 entries ask just for the count, which arrives in `nbounds`.
        check(bo, guarded_call_KRVN_bo_getbounds_witharraysizes(bo, branch, &nbounds, 0, nullptr, 0,
                                                                nullptr, 0, nullptr, 0));
        // The reported count goes through reported_size before it is used as an allocation size
        // for the three vectors.
        const size_t n = frame::reported_size(nbounds);
        std::vector<char> bndtype(n);
        std::vector<int32_t> colind(n);
        std::vector<double> bndval(n);
        // `n` is passed as the capacity, so the library knows how much room the buffers have, and
        // `nbounds` is written a second time.
        check(bo, guarded_call_KRVN_bo_getbounds_witharraysizes(
                      bo, branch, &nbounds, static_cast<int>(n), frame::data_or_null(bndtype),
                      static_cast<int64_t>(n), frame::data_or_null(colind), static_cast<int64_t>(n),
                      frame::data_or_null(bndval), static_cast<int64_t>(n)));
        // The interpreter is released during the calls, so the second count need not equal the
        // first. The length is worked out again from the new `nbounds` and the buffer size `n`.
        const size_t filled = frame::filled_size(nbounds, n);
        // All three are cut to the same length, so that index k still means the same bound in each
        // returned list.
        bndtype.resize(filled), colind.resize(filled), bndval.resize(filled);
        // Each list is owned by its holder until the tuple is built; if a later conversion throws,
        // the earlier lists are released during unwinding.
        frame::Owned types(frame::to_charlist(bndtype));
        frame::Owned cols(frame::to_list(colind));
        frame::Owned vals(frame::to_list(bndval));
        return frame::to_tuple({types.release(), cols.release(), vals.release()});
    });
}

// Rows come in compressed form: `start` gives the position of each row's first coefficient in
// `colind` and `rowcoef`. The rows x0 + x1 and 3*x2 are start {0, 2}, colind {0, 1, 2} and rowcoef
// {1, 1, 3}.
PyObject *bo_addRows(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return branchobj_method(self, [&](BranchobjObject *bo) -> PyObject * {
        ProblemObject *p = bo->problem;
        const bool refuse = frame::refuse_objects(p);
        PyObject *o_branch = nullptr, *o_rowtype = nullptr, *o_rhs = nullptr, *o_start = nullptr,
                 *o_colind = nullptr, *o_rowcoef = nullptr;
        static const char *const keywords[] = {"branch", "rowtype", "rhs",  "start",
                                               "colind", "rowcoef", nullptr};
        frame::parse(args, kwargs, "OOOOOO", keywords, &o_branch, &o_rowtype, &o_rhs, &o_start,
                     &o_colind, &o_rowcoef);
        const int32_t branch = frame::arg_int(o_branch, "branch", 0, true);
        std::vector<char> rowtype;
        std::vector<double> rhs, rowcoef;
        std::vector<int32_t> start, colind;
        frame::arg_charvec(o_rowtype, "rowtype", rowtype, true);
        frame::arg_dblvec(o_rhs, "rhs", rhs, true);
        frame::arg_intvec(o_start, "start", start, true);
        frame::arg_colvec(p, o_colind, "colind", refuse, colind, true);
        frame::arg_dblvec(o_rowcoef, "rowcoef", rowcoef, true);
        // These arrays have one entry per row. `start` therefore has no extra closing entry; the
        // last row ends at the total number of coefficients.
        frame::check_lengths(
            "Arguments 'rowtype', 'rhs' and 'start' must have the same length",
            {static_cast<int64_t>(rowtype.size()), static_cast<int64_t>(rhs.size()),
             static_cast<int64_t>(start.size())});
        // These have one entry per coefficient, a length independent of the number of rows, hence
        // the separate check.
        frame::check_lengths(
            "Arguments 'colind' and 'rowcoef' must have the same length",
            {static_cast<int64_t>(colind.size()), static_cast<int64_t>(rowcoef.size())});
        // The row count comes from `rowtype` and the coefficient count from `colind`; both stand
        // for their whole group because of the two checks above.
        check(bo, guarded_call_KRVN_bo_addrows_witharraysizes(
                      bo, branch, static_cast<int>(rowtype.size()), static_cast<int>(colind.size()),
                      frame::data_or_null(rowtype), static_cast<int64_t>(rowtype.size()),
                      frame::data_or_null(rhs), static_cast<int64_t>(rhs.size()),
                      frame::data_or_null(start), static_cast<int64_t>(start.size()),
                      frame::data_or_null(colind), static_cast<int64_t>(colind.size()),
                      frame::data_or_null(rowcoef), static_cast<int64_t>(rowcoef.size())));
        return frame::none();
    });
}

// Uses the same two steps as getBounds, but with two counts, since the number of rows and the
// number of coefficients size different buffers.
PyObject *bo_getRows(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return branchobj_method(self, [&](BranchobjObject *bo) -> PyObject * {
        PyObject *o_branch = nullptr;
        const int32_t branch = branch_arg(args, kwargs, &o_branch);
        int nrows = 0, ncoefs = 0;
        // Both capacities are 0 and the arrays null, so this call reports `nrows` and `ncoefs`
        // without writing any data.
        check(bo, guarded_call_KRVN_bo_getrows_witharraysizes(bo, branch, &nrows, 0, &ncoefs, 0,
                                                              nullptr, 0, nullptr, 0, nullptr, 0,
                                                              nullptr, 0, nullptr, 0));
        // `n` sizes the arrays with one entry per row, `m` those with one entry per coefficient.
        // Two rows with five coefficients in total give n = 2 and m = 5.
        const size_t n = frame::reported_size(nrows), m = frame::reported_size(ncoefs);
        std::vector<char> rowtype(n);
        std::vector<double> rhs(n), rowcoef(m);
        std::vector<int32_t> start(n), colind(m);
        check(bo, guarded_call_KRVN_bo_getrows_witharraysizes(
                      bo, branch, &nrows, static_cast<int>(n), &ncoefs, static_cast<int>(m),
                      frame::data_or_null(rowtype), static_cast<int64_t>(n),
                      frame::data_or_null(rhs), static_cast<int64_t>(n), frame::data_or_null(start),
                      static_cast<int64_t>(n), frame::data_or_null(colind), static_cast<int64_t>(m),
                      frame::data_or_null(rowcoef), static_cast<int64_t>(m)));
        // The second call wrote both counts again, so each group is cut to its own newly derived
        // length.
        const size_t rows = frame::filled_size(nrows, n), coefs = frame::filled_size(ncoefs, m);
        // `start` is cut with the rows; the offsets in it refer to the coefficient arrays cut on
        // the next line.
        rowtype.resize(rows), rhs.resize(rows), start.resize(rows);
        colind.resize(coefs), rowcoef.resize(coefs);
        frame::Owned types(frame::to_charlist(rowtype));
        frame::Owned rhss(frame::to_list(rhs));
        frame::Owned starts(frame::to_list(start));
        frame::Owned cols(frame::to_list(colind));
        frame::Owned coefs_list(frame::to_list(rowcoef));
        // release() gives up the holders' ownership as the lists go into the tuple, so they are
        // not released a second time when the holders are destroyed.
        return frame::to_tuple({types.release(), rhss.release(), starts.release(), cols.release(),
                                coefs_list.release()});
    });
}

// The poolcut objects are converted to a plain vector of cut handles, which the library reads
// during the call. The vector does not own the cuts; they belong to the library's cut pool.
PyObject *bo_addCuts(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return branchobj_method(self, [&](BranchobjObject *bo) -> PyObject * {
        PyObject *o_branch = nullptr, *o_cutind = nullptr;
        static const char *const keywords[] = {"branch", "cutind", nullptr};
        frame::parse(args, kwargs, "OO", keywords, &o_branch, &o_cutind);
        const int32_t branch = frame::arg_int(o_branch, "branch", 0, true);
        std::vector<KRVNcut> cuts;
        frame::arg_cutvec(o_cutind, "cutind", cuts, true);
        check(bo, guarded_call_KRVN_bo_addcuts_witharraysizes(
                      bo, branch, static_cast<int>(cuts.size()), frame::data_or_null(cuts),
                      static_cast<int64_t>(cuts.size())));
        return frame::none();
    });
}

// Turns a three-argument method (self, args, kwargs) into the two-argument PyCFunction type that
// PyMethodDef stores. The step through void (*)() keeps compilers from warning about the
// mismatched signature.
template <class F>
constexpr PyCFunction kw(F f)
{
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

}  // namespace

// Has to accompany each kw() entry: METH_KEYWORDS is what makes the interpreter call the function
// with its real three arguments. Without it `kwargs` would not be passed.
#define KW METH_VARARGS | METH_KEYWORDS
namespace {

// Built on first use, so that methods added while the module is loaded find it in place.
const PyMethodDef *current_methods()
{
    // The first line of each docstring, up to "--" and the blank line, is the form CPython reads
    // as the text signature; changing the parameters of a method means changing that line too. The
    // null entry at the end stops the loops over this table.
    static const PyMethodDef methods[] = {
        {"__enter__", branchobj_enter, METH_NOARGS,
         "__enter__($self, /)\n--\n\nEnters a with block; the value is the branching object."},
        {"__exit__", branchobj_exit, METH_VARARGS,
         "__exit__($self, *args)\n--\n\nLeaves a with block: the library object is destroyed "
         "(unless the optimizer owns it) and the object leaves its problem."},
        {"store", bo_store, METH_NOARGS,
         "store($self, /)\n--\n\nHands the branching object to the optimizer for the current node "
         "(inside a node callback). Afterwards the object has no library object.\n\n"
         "Return value:\n  int: 0 accepted, 1 invalid or not splitting the node (discarded)\n"},
        {"addBranches", kw(bo_addBranches), KW,
         "addBranches($self, /, nbranches)\n--\n\nAppends nbranches empty branches.\n"},
        {"getBranches", bo_getBranches, METH_NOARGS,
         "getBranches($self, /)\n--\n\nThe number of branches.\n\nReturn value:\n  int\n"},
        {"setPriority", kw(bo_setPriority), KW,
         "setPriority($self, /, priority)\n--\n\nSets the priority; lower values are used "
         "first.\n"},
        {"setPreferredBranch", kw(bo_setPreferredBranch), KW,
         "setPreferredBranch($self, /, branch)\n--\n\nSets the branch explored first.\n"},
        {"addBounds", kw(bo_addBounds), KW,
         "addBounds($self, /, branch, bndtype, colind, bndval)\n--\n\nAdds bound changes to a "
         "branch: bndtype 'L', 'U' or 'B' for each column of colind, with the values bndval.\n"},
        {"getBounds", kw(bo_getBounds), KW,
         "getBounds($self, /, branch)\n--\n\nThe bound changes of a branch.\n\nReturn value:\n"
         "  (bndtype, colind, bndval): lists of str, int and float\n"},
        {"addRows", kw(bo_addRows), KW,
         "addRows($self, /, branch, rowtype, rhs, start, colind, rowcoef)\n--\n\nAdds rows to a "
         "branch: one row type, right-hand side and start offset per row; the columns and "
         "coefficients of all rows.\n"},
        {"getRows", kw(bo_getRows), KW,
         "getRows($self, /, branch)\n--\n\nThe rows of a branch.\n\nReturn value:\n"
         "  (rowtype, rhs, start, colind, rowcoef): lists\n"},
        {"addCuts", kw(bo_addCuts), KW,
         "addCuts($self, /, branch, cutind)\n--\n\nAdds pool cuts (poolcut objects) to a "
         "branch.\n"},
        {"getID", bo_getID, METH_NOARGS,
         "getID($self, /)\n--\n\nThe library's id of the branching object.\n\nReturn value:\n"
         "  int\n"},
        {"validate", bo_validate, METH_NOARGS,
         "validate($self, /)\n--\n\nChecks the branching object against the current problem "
         "(and, inside a node callback, the current node).\n\n"
         "Return value:\n  int: 0 valid, 1 no branches, 2 an invalid column, row or cut, 3 a "
         "branch that leaves the node as it is\n"},
        {nullptr, nullptr, 0, nullptr}};
    return methods;
}

// The type's method table: the current methods, then the added ones, then the null entry.
struct MethodTable {
    // Zero-initialised, so the slot after the last filled one is already the null entry that ends
    // the table.
    PyMethodDef entries[64] = {};
    // Number of filled entries, without the closing null entry; it is also the index where the
    // next method goes.
    size_t count = 0;

    MethodTable()
    {
        // Copies the entries by value, because the table has to be writable and have room for
        // methods added later.
        for (const PyMethodDef *m = current_methods(); m->ml_name; ++m)
            entries[count++] = *m;
    }
};

MethodTable &method_table()
{
    // Built on the first call, whichever caller comes first, so additions do not depend on the
    // order in which static objects of different files are set up.
    static MethodTable table;
    return table;
}

}  // namespace
#undef KW

PyMethodDef *branchobj_method_table()
{
    // The array never moves, so this pointer stays valid for the whole run, and entries added
    // after the call appear behind it. They still have to be added before the type is readied,
    // which is when Python reads the table.
    return method_table().entries;
}

// Appends after the current methods and does not look for names that already exist in the table.
void add_branchobj_methods(const PyMethodDef *methods)
{
    MethodTable &table = method_table();
    for (; methods->ml_name; ++methods) {
        // One slot is kept free for the null entry: with 64 slots, at most 63 methods fit. At
        // count 62 the test is 63 >= 64 and the method is added; at 63 it is 64 >= 64 and the
        // process stops.
        if (table.count + 1 >= std::size(table.entries)) {
            std::fputs("korvex: the method table of korvex.branchobj is full\n", stderr);
            // Writing on would overwrite the closing entry or run past the array, and the function
            // has no return value to report the problem with.
            std::abort();
        }
        // The entry is copied, so the caller's array may go away, but its name and docstring
        // pointers are shared and must stay valid as long as the type exists.
        table.entries[table.count++] = *methods;
    }
}

}  // namespace korvex
