// Old-style whole-problem load of the lower-case API: the problem is replaced by one given as
// column-wise arrays (linear, with a quadratic objective, quadratic rows, entities and sets),
// through the one of the library's six loaders that the present components call for.
#include "legacy/legacy_frame.h"
#include "module/guarded_call.h"
#include "problem/problem_object.h"
#include "problem/registry.h"

#include <array>

namespace korvex::legacy {

namespace {

// The control that load_empty_problem sets to 0 around its reload and then puts back.
constexpr int kOutputDetail = 8035;

// Indexes the parsed objects and, for entries before kColnames, the converted arrays in
// LoadArrays. kColnames doubles as the size of that array, so a new array argument must be placed
// before it.
enum Arg : int {
    kRowtype,
    kRhs,
    kRng,
    kObj,
    kStart,
    kCollen,
    kRowind,
    kRowcoef,
    kLb,
    kUb,
    kObjq1,
    kObjq2,
    kObjqcoef,
    kQrowind,
    kNrowq,
    kRowq1,
    kRowq2,
    kRowqcoef,
    kColtype,
    kEntind,
    kLimit,
    kSettype,
    kSetstart,
    kSetind,
    kRefval,
    kColnames,
    kRownames,
    kUnlinked,
    kArgCount
};

/// Present (all given), absent (none given); anything else raises `text`.
bool group_present(const std::array<PyObject *, kArgCount> &o, std::initializer_list<int> members,
                   const char *text)
{
    // Relies on the caller having turned None into null. For a group of three, a count of 0 or 3
    // passes, and 1 or 2 raises.
    int given = 0;
    for (int m : members)
        given += o[m] != nullptr;
    if (given != 0 && given != static_cast<int>(members.size())) {
        PyErr_SetString(InterfaceError, text);
        throw_pending();
    }
    return given != 0;
}

// Also used on differences: refuse_negative(limit - end) raises when end lies beyond limit.
void refuse_negative(int64_t count)
{
    if (count < 0) {
        PyErr_SetString(InterfaceError, "Invalid start array");
        throw_pending();
    }
}

/// The arrays of one call, converted with the counts they define or must match.
struct LoadArrays {
    std::array<LegacyArray, kColnames> a;
    // Counts that start at -1 are set by the first list of their group and matched by the rest.
    // Those that start at 0 are worked out from offsets or per-row counts.
    int64_t rows = -1, cols = -1, elements = 0, nobjq = -1, nqrows = -1, nqelems = 0, entities = -1,
            sets = -1, members = 0;

    void convert(ProblemObject *p, const std::array<PyObject *, kArgCount> &o, int k,
                 int64_t *count, LegacyItemType kind)
    {
        ok(conv_obj2arr(p, count, o[k], a[k].slot(), kind));
    }
    // Null for an argument that was not given, which is how the code below tells whether an
    // optional array is present.
    template <class T>
    T *get(int k) const
    {
        return a[k].as<T>();
    }
};

// The order of the steps matters: row and column counts come from the plain lists, the element
// count from start and collen, and only then can the lists of that length be converted.
void convert_all(ProblemObject *p, const std::array<PyObject *, kArgCount> &o, LoadArrays &v)
{
    using K = LegacyItemType;
    v.convert(p, o, kRowtype, &v.rows, K::Char);
    v.convert(p, o, kRhs, &v.rows, K::Double);
    v.convert(p, o, kRng, &v.rows, K::Double);
    v.convert(p, o, kObj, &v.cols, K::Double);
    v.convert(p, o, kCollen, &v.cols, K::Int);
    v.convert(p, o, kLb, &v.cols, K::Double);
    v.convert(p, o, kUb, &v.cols, K::Double);
    // The length is left open because two are valid: one offset per column with collen, one more
    // without it. It is checked once the layout is known.
    int64_t nstart = -1;
    v.convert(p, o, kStart, &nstart, K::Int64);
    // A count is still -1 when none of its lists was given, and the loaders need 0 then.
    v.rows = v.rows < 0 ? 0 : v.rows;
    v.cols = v.cols < 0 ? 0 : v.cols;
    const int64_t *start = v.get<int64_t>(kStart);
    const int *collen = v.get<int>(kCollen);
    // Without collen, column j ends at start[j + 1]; with it, at start[j] + collen[j]. Two columns
    // of 2 and 3 elements are start = {0, 2, 5}, or start = {0, 2} with collen = {2, 3}; either
    // way the element count is 5.
    if (!collen) {
        // Must come before start[v.cols] is read. It also catches a missing start, whose count is
        // still -1.
        if (nstart < v.cols + 1) {
            PyErr_SetString(InterfaceError,
                            "The mstart array must contain an element for "
                            "every column plus one more element");
            throw_pending();
        }
        v.elements = start[v.cols];
    }
    else {
        if (nstart < v.cols) {
            PyErr_SetString(InterfaceError,
                            "The mstart array must contain an element for every column");
            throw_pending();
        }
        // The end of the last column is taken as the element count. With no columns there is no
        // last entry to read, hence the test.
        v.elements = v.cols > 0 ? start[v.cols - 1] + collen[v.cols - 1] : 0;
    }
    refuse_negative(v.elements);
    // The loader gets no array lengths: offsets below 0 or running backwards, and columns
    // that end beyond the element count, would make it read outside rowind and rowcoef.
    if (!collen) {
        check_offsets(start, v.cols);
    }
    else {
        // There is no closing offset in this layout, so v.cols - 1 makes the check cover exactly
        // v.cols entries, and none when there are no columns.
        check_offsets(start, v.cols - 1);
        for (int64_t j = 0; j < v.cols; ++j) {
            refuse_negative(collen[j]);
            // A column may not end beyond the last one. With start = {0, 2} and collen = {4, 1}
            // the element count is 3, but column 0 ends at 4, so 3 - 4 = -1 is refused.
            refuse_negative(v.elements - (start[j] + collen[j]));
        }
    }
    int64_t elements = v.elements;
    v.convert(p, o, kRowind, &elements, K::Int);
    v.convert(p, o, kRowcoef, &elements, K::Double);
    // The three lists share one count, so they must be equally long. group_present has already
    // made sure that all or none of them are given.
    v.convert(p, o, kObjq1, &v.nobjq, K::Int);
    v.convert(p, o, kObjq2, &v.nobjq, K::Int);
    v.convert(p, o, kObjqcoef, &v.nobjq, K::Double);
    v.convert(p, o, kQrowind, &v.nqrows, K::Int);
    v.convert(p, o, kNrowq, &v.nqrows, K::Int64);
    // These are counts per row, not offsets: {2, 0, 3} means 5 coefficients in all. Each one is
    // tested before it is added, so a negative count cannot hide in the sum.
    if (const int64_t *per_row = v.get<int64_t>(kNrowq)) {
        for (int64_t i = 0; i < v.nqrows; ++i) {
            refuse_negative(per_row[i]);
            v.nqelems += per_row[i];
        }
        int64_t qelems = v.nqelems;
        if (v.nqrows > 0)
            v.convert(p, o, kRowq1, &qelems, K::Int);
        v.convert(p, o, kRowq2, &qelems, K::Int);
        v.convert(p, o, kRowqcoef, &qelems, K::Double);
    }
    v.convert(p, o, kColtype, &v.entities, K::Char);
    v.convert(p, o, kEntind, &v.entities, K::Int);
    v.convert(p, o, kLimit, &v.entities, K::Double);
    v.convert(p, o, kSettype, &v.sets, K::Char);
    // Without settype, v.sets is still -1 and gives no usable length for setstart.
    if (o[kSettype]) {
        int64_t nsetstart = v.sets + 1;
        v.convert(p, o, kSetstart, &nsetstart, K::Int64);
    }
    if (const int64_t *setstart = v.get<int64_t>(kSetstart)) {
        // Has to pass before the last offset is used as the number of members, which then fixes
        // the length of setind and refval.
        check_offsets(setstart, v.sets);
        v.members = setstart[v.sets];
        int64_t members = v.members;
        // Sets without any members need no setind, so it is left unconverted.
        if (v.members != 0)
            v.convert(p, o, kSetind, &members, K::Int);
        v.convert(p, o, kRefval, &members, K::Double);
    }
}

// Picks the loader from the three component flags and returns its code for the caller to check.
// discrete is the number of discrete components present and is used only as a truth value.
int call_loader(ProblemObject *p, const char *name, const LoadArrays &v, bool qrows, bool qobj,
                int discrete)
{
    const int ncols = static_cast<int>(v.cols), nrows = static_cast<int>(v.rows);
    // A component that was not given still has -1 as its count; the loaders get 0 together with
    // null arrays.
    const int64_t nobjq = v.nobjq < 0 ? 0 : v.nobjq;
    const int nqrows = static_cast<int>(v.nqrows < 0 ? 0 : v.nqrows);
    const int nent = static_cast<int>(v.entities < 0 ? 0 : v.entities);
    const int nsets = static_cast<int>(v.sets < 0 ? 0 : v.sets);
    const char *rowtype = v.get<char>(kRowtype);
    const double *rhs = v.get<double>(kRhs), *rng = v.get<double>(kRng);
    const double *obj = v.get<double>(kObj);
    const int64_t *start = v.get<int64_t>(kStart);
    const int *collen = v.get<int>(kCollen), *rowind = v.get<int>(kRowind);
    const double *rowcoef = v.get<double>(kRowcoef), *lb = v.get<double>(kLb),
                 *ub = v.get<double>(kUb);
    const int *q1 = v.get<int>(kObjq1), *q2 = v.get<int>(kObjq2);
    const double *qcoef = v.get<double>(kObjqcoef);
    const int *qrowind = v.get<int>(kQrowind);
    const int64_t *nrowq = v.get<int64_t>(kNrowq);
    const int *rq1 = v.get<int>(kRowq1), *rq2 = v.get<int>(kRowq2);
    const double *rqcoef = v.get<double>(kRowqcoef);
    const char *coltype = v.get<char>(kColtype), *settype = v.get<char>(kSettype);
    const int *entind = v.get<int>(kEntind), *setind = v.get<int>(kSetind);
    const double *limit = v.get<double>(kLimit), *refval = v.get<double>(kRefval);
    const int64_t *setstart = v.get<int64_t>(kSetstart);
    // The most general case is tested first. This loader also takes the quadratic objective, so
    // qobj need not be looked at; testing qobj first would lose the quadratic rows of a problem
    // that has both.
    if (qrows && discrete)
        return guarded_call_KRVNloadmiqcqp64(
            p, name, ncols, nrows, rowtype, rhs, rng, obj, start, collen, rowind, rowcoef, lb, ub,
            nobjq, q1, q2, qcoef, nqrows, qrowind, nrowq, rq1, rq2, rqcoef, nent, nsets, coltype,
            entind, limit, settype, setstart, setind, refval);
    // Reached only without quadratic rows, so nothing is left out by this shorter argument list.
    if (qobj && discrete)
        return guarded_call_KRVNloadmiqp64(p, name, ncols, nrows, rowtype, rhs, rng, obj, start,
                                           collen, rowind, rowcoef, lb, ub, nobjq, q1, q2, qcoef,
                                           nent, nsets, coltype, entind, limit, settype, setstart,
                                           setind, refval);
    // Also covers a problem with a quadratic objective as well as quadratic rows; without the
    // objective, nobjq is 0.
    if (qrows)
        return guarded_call_KRVNloadqcqp64(p, name, ncols, nrows, rowtype, rhs, rng, obj, start,
                                           collen, rowind, rowcoef, lb, ub, nobjq, q1, q2, qcoef,
                                           nqrows, qrowind, nrowq, rq1, rq2, rqcoef);
    if (qobj)
        return guarded_call_KRVNloadqp64(p, name, ncols, nrows, rowtype, rhs, rng, obj, start,
                                         collen, rowind, rowcoef, lb, ub, nobjq, q1, q2, qcoef);
    if (discrete)
        return guarded_call_KRVNloadmip64(p, name, ncols, nrows, rowtype, rhs, rng, obj, start,
                                          collen, rowind, rowcoef, lb, ub, nent, nsets, coltype,
                                          entind, limit, settype, setstart, setind, refval);
    return guarded_call_KRVNloadlp64(p, name, ncols, nrows, rowtype, rhs, rng, obj, start, collen,
                                     rowind, rowcoef, lb, ub);
}

/// The names of `count` items in a buffer, built before the problem is replaced so that a
/// bad list leaves the present model alone. With `exact`, a sized list must not hold more
/// names than items either.
void prepare_names(PyObject *names, int64_t count, bool exact, std::vector<char> &buffer)
{
    // Leaves the buffer empty, which load_names takes to mean that there is nothing to name.
    if (!names || count == 0)
        return;
    ok(conv_seq2namebuf(names, count, buffer));
    // Only lists and tuples are measured here; other iterables pass without this check for surplus
    // names.
    if (exact && (PyList_Check(names) || PyTuple_Check(names))) {
        const Py_ssize_t size = PySequence_Size(names);
        if (size != count) {
            PyErr_Format(InterfaceError, "Expected %d strings but found %d",
                         static_cast<int>(count), static_cast<int>(size));
            throw_pending();
        }
    }
}

/// Names of name type `type` for items 0 .. count - 1 from a prepared buffer; true on
/// success.
bool load_names(ProblemObject *p, int type, const std::vector<char> &buffer, int64_t count)
{
    // The count test also keeps the last index, count - 1, from becoming -1.
    if (buffer.empty() || count == 0)
        return true;
    if (guarded_call_KRVNaddnames(p, type, buffer.data(), 0, static_cast<int>(count - 1)) == 0)
        return true;
    // Leaves the error pending and returns false where other steps throw, so that the caller can
    // empty the problem before it throws.
    raise_lib_error(reinterpret_cast<PyObject *>(p), nullptr);
    return false;
}

/// After a failed naming step: an empty problem again (quietly) and no objects.
void load_empty_problem(ProblemObject *p)
{
    // The error that led here is put aside, because the calls below may raise errors of their own
    // and PyErr_Clear would wipe it out. It is restored as the last step.
    StashSlot error = nullptr;
    stash_pending_error(&error);
    int detail = 0;
    // The present setting is read first so that it can be put back after the reload.
    guarded_call_KRVNgetintcontrol(p, kOutputDetail, &detail);
    guarded_call_KRVNsetintcontrol(p, kOutputDetail, 0);
    // The return codes are ignored on purpose: this is already the failure path, and the first
    // error is the one to report.
    guarded_call_KRVNloadlp(p, "", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr);
    guarded_call_KRVNsetintcontrol(p, kOutputDetail, detail);
    PyErr_Clear();
    reset_model_objects(p, false);
    restore_stashed_error(&error);
}

}  // namespace

// Everything that can fail on the caller's input is done first, then the old objects are dropped,
// the loader is called, the names are added and the new objects are built.
PyObject *run_legacy_loadproblem(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {
            "probname", "rowtype",  "rhs",      "rng",        "objcoef",  "start",
            "collen",   "rowind",   "rowcoef",  "lb",         "ub",       "objqcol1",
            "objqcol2", "objqcoef", "qrowind",  "nrowqcoefs", "rowqcol1", "rowqcol2",
            "rowqcoef", "coltype",  "entind",   "limit",      "settype",  "setstart",
            "setind",   "refval",   "colnames", "rownames",   "unlinked", nullptr};
        static const char *const old_keywords[] = {
            "probname", "qrtypes", "rhs",      "range",    "obj",      "mstart",
            "mnel",     "mrwind",  "dmatval",  "dlb",      "dub",      "mqcol1",
            "mqcol2",   "dqe",     "qcrows",   "qcnquads", "qcmqcol1", "qcmqcol2",
            "qcdqval",  "qgtype",  "mgcols",   "dlim",     "qstype",   "msstart",
            "mscols",   "dref",    "colnames", "rownames", "unlinked", nullptr};
        const char *name = nullptr;
        // Value-initialised, so optional arguments that are not passed stay null.
        std::array<PyObject *, kArgCount> o{};
        // Parsed in keyword order: rowtype, rhs, rng, objcoef, start, collen, rowind, ...
        if (!parse_args_with_old_names(
                args, kwargs, "sOOOOOOOOOO|OOOOOOOOOOOOOOOOOO", keywords, old_keywords, &name,
                &o[kRowtype], &o[kRhs], &o[kRng], &o[kObj], &o[kStart], &o[kCollen], &o[kRowind],
                &o[kRowcoef], &o[kLb], &o[kUb], &o[kObjq1], &o[kObjq2], &o[kObjqcoef], &o[kQrowind],
                &o[kNrowq], &o[kRowq1], &o[kRowq2], &o[kRowqcoef], &o[kColtype], &o[kEntind],
                &o[kLimit], &o[kSettype], &o[kSetstart], &o[kSetind], &o[kRefval], &o[kColnames],
                &o[kRownames], &o[kUnlinked]))
            throw_pending();
        // Makes None and an absent argument the same, so the checks below need only a null test.
        for (PyObject *&obj : o)
            if (obj == Py_None)
                obj = nullptr;
        // The load replaces every object, so the problem's present mode only matters when
        // `unlinked` is not given.
        if (o[kUnlinked] && !PyBool_Check(o[kUnlinked])) {
            PyErr_SetString(ModelError, "The unlinked argument must be a Boolean value");
            throw_pending();
        }
        // Must be read before the objects are reset further down, while the present mode can still
        // be seen.
        const bool unlinked = o[kUnlinked] ? o[kUnlinked] == Py_True : has_unlinked_objects(p);
        // The warning is given only for an explicit True, not when the mode is carried over from
        // the present problem. If a filter turns it into an exception, the load stops here with
        // the model untouched.
        if (o[kUnlinked] == Py_True &&
            warn_deprecated(9, 5, "unlinked variables and constraints are deprecated") < 0)
            throw_pending();
        const bool qobj = group_present(o, {kObjq1, kObjq2, kObjqcoef},
                                        "Incomplete list of arguments specified for the "
                                        "quadratic objective component");
        const bool qrows = group_present(o, {kQrowind, kNrowq, kRowq1, kRowq2, kRowqcoef},
                                         "Incomplete list of arguments specified for the "
                                         "quadratic rows component");
        // limit is optional, but only next to coltype and entind: those two alone are fine, while
        // limit alone or just one of the pair raises.
        const bool entities = o[kColtype] && o[kEntind];
        if (!entities && (o[kColtype] || o[kEntind] || o[kLimit])) {
            PyErr_SetString(InterfaceError,
                            "Incomplete list of arguments specified for the global entities");
            throw_pending();
        }
        const bool sets = group_present(o, {kSettype, kSetstart, kSetind, kRefval},
                                        "Incomplete list of arguments specified for the SOS");
        // The conversions run before the reset, so a wrong length or a bad offset leaves the
        // present model in place.
        LoadArrays v;
        convert_all(p, o, v);
        std::vector<char> colnames, rownames;
        // A list of column names longer than the number of columns is refused; a longer list of
        // row names is accepted.
        prepare_names(o[kColnames], v.cols, true, colnames);
        prepare_names(o[kRownames], v.rows, false, rownames);
        if (reset_model_objects(p, false) != 0)
            throw_pending();
        // A loader failure throws here and skips load_empty_problem, which only handles the steps
        // that follow a successful load.
        frame::check(p, call_loader(p, name, v, qrows, qobj, int(entities) + int(sets)));
        // The names go first: unlinked objects take theirs from the library.
        if (!load_names(p, 2, colnames, v.cols) || !load_names(p, 1, rownames, v.rows) ||
            reset_model_objects(p, false) != 0 || rebuild_model_objects(p, unlinked) != 0) {
            // The new problem is loaded but its names or objects are incomplete, so it is emptied
            // rather than left half built. The error is pending again afterwards for the throw.
            load_empty_problem(p);
            throw_pending();
        }
        return frame::none();
    });
}

}  // namespace korvex::legacy
