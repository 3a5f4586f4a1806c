// Old-style cut-pool implementations of the lower-case API (addcuts, storecuts, loadcuts,
// getcpcutlist, getcutlist, getcpcuts) and addmipsol. Pool cuts come in as lists of poolcut
// objects and go out as new poolcut objects written into the caller's lists.
#include "legacy/legacy_frame.h"
#include "legacy/output_lists.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "problem/add_common.h"
#include "problem/problem_object.h"

#include <algorithm>
#include <vector>

namespace korvex::legacy {

namespace {

// InterfaceError "Must provide argument <name>" for an array the call cannot do without.
void need(PyObject *obj, const char *name)
{
    // A null pointer means parsing never filled the slot, and None means the caller passed it
    // explicitly. Both count as missing and end in the same thrown error.
    if (!obj || obj == Py_None) {
        raise_missing_args(name, nullptr);
        throw_pending();
    }
}

// A capacity the caller gives: negative counts as none.
int capacity(int requested, int available)
{
    // The result can size a vector directly: 5 requested with 3 available gives 3, and -2
    // requested gives 0. Without the outer max, a negative request would turn into a huge unsigned
    // size.
    return std::max(0, std::min(requested, available));
}

}  // namespace

// selector 0: storecuts (stores in the pool, writes the handles), 1: addcuts (the node).
PyObject *run_legacy_storecuts(ProblemObject *p, PyObject *args, PyObject *kwargs, int selector)
{
    // The whole body sits in this lambda because need, ok, parse_or_throw and frame::check all
    // leave by throwing, and entry_frame is what turns that into a Python exception.
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        // Any selector other than 0 takes the addcuts route.
        const bool store = selector == 0;
        int nodups = 0;
        PyObject *o_cuttype = nullptr, *o_rowtype = nullptr, *o_rhs = nullptr, *o_start = nullptr,
                 *o_cutind = nullptr, *o_colind = nullptr, *o_cutcoef = nullptr;
        // The two entry points differ in signature: only storecuts has the leading nodups integer
        // and the cutind output list. For addcuts, o_cutind stays null and nodups stays 0, and
        // neither is used later.
        if (store) {
            static const char *const keywords[] = {"nodups", "cuttype", "rowtype", "rhs",  "start",
                                                   "cutind", "colind",  "cutcoef", nullptr};
            static const char *const old_keywords[] = {
                "nodupl", "mtype", "rtype", "rhs", "mstart", "mindex", "mcols", "dmatval", nullptr};
            // Keywords, format letters and addresses are matched by position: one integer, then
            // seven objects. A change to one of them has to be made in the other two and in the
            // old name table as well.
            parse_or_throw(parse_args_with_old_names(
                args, kwargs, "iOOOOOOO", keywords, old_keywords, &nodups, &o_cuttype, &o_rowtype,
                &o_rhs, &o_start, &o_cutind, &o_colind, &o_cutcoef));
        }
        else {
            static const char *const keywords[] = {"cuttype", "rowtype", "rhs",  "start",
                                                   "colind",  "cutcoef", nullptr};
            static const char *const old_keywords[] = {"mtype", "rtype",   "rhs",  "mstart",
                                                       "mcols", "dmatval", nullptr};
            // Six objects, with no nodups and no cutind, so these tables cannot be shared with the
            // branch above.
            parse_or_throw(parse_args_with_old_names(args, kwargs, "OOOOOO", keywords, old_keywords,
                                                     &o_cuttype, &o_rowtype, &o_rhs, &o_start,
                                                     &o_colind, &o_cutcoef));
        }
        // rowtype is needed even for an empty call, because its length is what defines the number
        // of cuts.
        need(o_rowtype, "rowtype");
        // A count of -1 lets the first list set the length. The later conversions are given a
        // count that is already known, which their lists have to match.
        int64_t n = -1;
        LegacyArray rowtype, start, rhs, colind, cutcoef, cuttype;
        ok(conv_obj2arr(p, &n, o_rowtype, rowtype.slot(), LegacyItemType::Char));
        int64_t c = 0;
        // With no cuts at all, start, rhs and cuttype are not demanded, and c stays 0.
        if (n != 0) {
            need(o_start, "start");
            // There is one more offset than there are cuts. With two cuts and start = {0, 3, 5},
            // cut 0 owns entries 0 to 2, cut 1 owns entries 3 and 4, and c becomes start[2] = 5.
            int64_t nstart = n + 1;
            ok(conv_obj2arr(p, &nstart, o_start, start.slot(), LegacyItemType::Int64));
            // This has to come before c is read: it rules out negative and decreasing offsets, so
            // c is at least 0 and no cut reaches past entry c.
            check_offsets(start.as<int64_t>(), n);
            c = start.as<int64_t>()[n];
            need(o_rhs, "rhs");
            need(o_cuttype, "cuttype");
        }
        // The converter takes the count by address, so each list gets its own copy and n keeps the
        // value that rowtype gave it.
        int64_t nrhs = n;
        ok(conv_obj2arr(p, &nrhs, o_rhs, rhs.slot(), LegacyItemType::Double));
        // Cuts may have no coefficients at all. With c at 0, colind and cutcoef are not demanded
        // and colind is left unconverted.
        if (n > 0 && c > 0) {
            need(o_colind, "colind");
            need(o_cutcoef, "cutcoef");
            int64_t ncol = c;
            ok(conv_obj2arr(p, &ncol, o_colind, colind.slot(), LegacyItemType::Column));
        }
        // With cuts present, cutcoef must match c exactly. Without cuts there is no length to
        // compare with, so -1 leaves it open, and the resulting count is not read again.
        int64_t ncoef = n > 0 ? c : -1;
        ok(conv_obj2arr(p, &ncoef, o_cutcoef, cutcoef.slot(), LegacyItemType::Double));
        int64_t ntype = n;
        ok(conv_obj2arr(p, &ntype, o_cuttype, cuttype.slot(), LegacyItemType::Int));
        // One slot for each cut, which the library fills in the store branch. The addcuts branch
        // does not use it.
        std::vector<KRVNcut> handles(static_cast<size_t>(n));
        if (store) {
            frame::check(p, guarded_call_KRVNstorecuts64(
                                p, static_cast<int>(n), nodups, cuttype.as<int>(),
                                rowtype.as<char>(), rhs.as<double>(), start.as<int64_t>(),
                                handles.data(), colind.as<int>(), cutcoef.as<double>()));
            // Reached only when frame::check has let the store pass, so a failed call leaves the
            // caller's cutind list as it was.
            write_list(p, n, handles.data(), o_cutind, LegacyItemType::PoolCut);
        }
        else {
            // The same arrays as for storing, but without nodups and without handles, so this
            // branch has nothing to write back.
            frame::check(p, guarded_call_KRVNaddcuts64(p, static_cast<int>(n), cuttype.as<int>(),
                                                       rowtype.as<char>(), rhs.as<double>(),
                                                       start.as<int64_t>(), colind.as<int>(),
                                                       cutcoef.as<double>()));
        }
        return frame::none();
    });
}

// This method does its own parsing because it accepts two old spellings of the first keyword,
// while parse_args_with_old_names takes a single table of old names.
PyObject *run_legacy_loadcuts(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        int cuttype = 0, interp = 0;
        PyObject *o_cutind = nullptr;
        static const char *const current[] = {"cuttype", "interp", "cutind", nullptr};
        static const char *const old_a[] = {"coltype", "interp", "cutind", nullptr};
        static const char *const old_b[] = {"itype", "interp", "cutind", nullptr};
        // Every attempt writes to the same three variables. That is harmless after a failed
        // attempt, because the format has no optional part and a successful parse sets all three
        // again.
        const auto parse = [&](const char *const *keywords) {
            return PyArg_ParseTupleAndKeywords(args, kwargs, "iiO", const_cast<char **>(keywords),
                                               &cuttype, &interp, &o_cutind) != 0;
        };
        if (!parse(current)) {
            // The error from the current names is put aside, so that when the old names fail too
            // the caller is told about the current names and not about a deprecated spelling.
            StashSlot kept = nullptr;
            stash_pending_error(&kept);
            // The second old table is tried only when the first fails, and the error from that
            // failure is cleared first so that the next parse does not start with an exception
            // pending.
            const bool old = parse(old_a) || (PyErr_Clear(), parse(old_b));
            if (!old) {
                // The error left by the last attempt is dropped before the stashed one takes its
                // place.
                PyErr_Clear();
                restore_stashed_error(&kept);
                throw_pending();
            }
            // From here the arguments are accepted, so the stashed error must be released and not
            // restored.
            drop_stashed_error(&kept);
            // Python's warning filters can turn a warning into an exception. A nonzero result then
            // stops the call before any cut is loaded.
            if (warn_deprecated(9, 6,
                                "function called with old argument names: check the "
                                "documentation for the new argument names") != 0)
                throw_pending();
        }
        int64_t n = -1;
        LegacyArray cuts;
        ok(conv_obj2arr(p, &n, o_cutind, cuts.slot(), LegacyItemType::PoolCut));
        frame::check(p, guarded_call_KRVNloadcuts(p, cuttype, interp, static_cast<int>(n),
                                                  cuts.as<KRVNcut>()));
        return frame::none();
    });
}

// Calls the library twice, first for the number of cuts and then for the data. Returns the
// library's count, which need not equal the number of entries written.
PyObject *run_legacy_getcpcutlist(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        int cuttype = 0, interp = 0, maxcuts = 0;
        double delta = 0.0;
        PyObject *o_cutind = nullptr, *o_viol = nullptr;
        static const char *const keywords[] = {"cuttype", "interp", "delta", "maxcuts",
                                               "cutind",  "viol",   nullptr};
        static const char *const old_keywords[] = {"itype",  "interp", "delta", "size",
                                                   "cutind", "viol",   nullptr};
        parse_or_throw(parse_args_with_old_names(args, kwargs, "iidiOO", keywords, old_keywords,
                                                 &cuttype, &interp, &delta, &maxcuts, &o_cutind,
                                                 &o_viol));
        int count = 0;
        // Zero capacity and null arrays make this a pure size query that sets only count.
        frame::check(p, guarded_call_KRVNgetcpcutlist_witharraysizes(
                            p, cuttype, interp, delta, &count, 0, nullptr, 0, nullptr, 0));
        // With 4 cuts found, maxcuts = 10 gives room for 4, maxcuts = 2 gives room for 2, and a
        // negative maxcuts gives none.
        const int m = capacity(maxcuts, count);
        // A list that was not given gets an empty vector, so the second call receives a null
        // pointer and a size of 0 for it.
        std::vector<KRVNcut> cuts(frame::given(o_cutind) ? m : 0);
        std::vector<double> viol(frame::given(o_viol) ? m : 0);
        frame::check(p, guarded_call_KRVNgetcpcutlist_witharraysizes(
                            p, cuttype, interp, delta, &count, m, frame::data_or_null(cuts),
                            static_cast<int64_t>(cuts.size()), frame::data_or_null(viol),
                            static_cast<int64_t>(viol.size())));
        // The second call sets count again, and it may be larger than the buffers. Limiting it to
        // m keeps write_list inside them: a count of 7 with m = 3 writes 3 entries.
        const int written = capacity(count, m);
        write_list(p, written, asked(cuts, o_cutind), o_cutind, LegacyItemType::PoolCut);
        write_list(p, written, asked(viol, o_viol), o_viol, LegacyItemType::Double);
        // The unlimited count goes back to the caller, so a result larger than the list shows that
        // maxcuts cut the output short.
        return frame::to_int(count);
    });
}

// The same two-call pattern as getcpcutlist, without the delta filter and the violations.
PyObject *run_legacy_getcutlist(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        int cuttype = 0, interp = 0, maxcuts = 0;
        PyObject *o_cutind = nullptr;
        static const char *const keywords[] = {"cuttype", "interp", "maxcuts", "cutind", nullptr};
        static const char *const old_keywords[] = {"itype", "interp", "size", "cutind", nullptr};
        parse_or_throw(parse_args_with_old_names(args, kwargs, "iiiO", keywords, old_keywords,
                                                 &cuttype, &interp, &maxcuts, &o_cutind));
        int count = 0;
        frame::check(p, guarded_call_KRVNgetcutlist_witharraysizes(p, cuttype, interp, &count, 0,
                                                                   nullptr, 0));
        const int m = capacity(maxcuts, count);
        // Sized by m whether or not cutind was given; the list is looked at only when the result
        // is written.
        std::vector<KRVNcut> cuts(static_cast<size_t>(m));
        frame::check(p, guarded_call_KRVNgetcutlist_witharraysizes(
                            p, cuttype, interp, &count, m, frame::data_or_null(cuts),
                            static_cast<int64_t>(cuts.size())));
        // The count is limited to m once more because the second call has set it again.
        write_list(p, capacity(count, m), asked(cuts, o_cutind), o_cutind, LegacyItemType::PoolCut);
        return frame::to_int(count);
    });
}

// The caller names the cuts in rowind and gets their data in the other lists. The first library
// call fetches only the offsets, whose last entry tells how many coefficients the second call has
// to make room for.
PyObject *run_legacy_getcpcuts(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        int maxcoefs = 0;
        PyObject *o_rowind = nullptr, *o_cuttype = nullptr, *o_rowtype = nullptr,
                 *o_start = nullptr, *o_colind = nullptr, *o_cutcoef = nullptr, *o_rhs = nullptr;
        static const char *const keywords[] = {"rowind", "maxcoefs", "cuttype", "rowtype", "start",
                                               "colind", "cutcoef",  "rhs",     nullptr};
        static const char *const old_keywords[] = {"index", "size",    "type", "rtype", "mstart",
                                                   "mcols", "dmatval", "drhs", nullptr};
        parse_or_throw(parse_args_with_old_names(args, kwargs, "OiOOOOOO", keywords, old_keywords,
                                                 &o_rowind, &maxcoefs, &o_cuttype, &o_rowtype,
                                                 &o_start, &o_colind, &o_cutcoef, &o_rhs));
        // No cuts named: nothing may be sized from a missing count.
        need(o_rowind, "rowind");
        int64_t k = -1;
        LegacyArray cuts;
        ok(conv_obj2arr(p, &k, o_rowind, cuts.slot(), LegacyItemType::PoolCut));
        const size_t n = static_cast<size_t>(k);
        // The extra element holds the closing offset. It also means start[n] exists, with the
        // value 0, when the list of cuts is empty.
        std::vector<int64_t> start(n + 1);
        // Only start has room here; every other array is null with size 0, and the coefficient
        // limit is 0.
        frame::check(
            p, guarded_call_KRVNgetcpcuts64_witharraysizes(
                   p, cuts.as<KRVNcut>(), k, static_cast<int>(k), 0, nullptr, 0, nullptr, 0,
                   start.data(), static_cast<int64_t>(n + 1), nullptr, 0, nullptr, 0, nullptr, 0));
        // For two cuts with offsets {0, 2, 6} the total is 6.
        const int64_t total = start[n];
        // The same rule as capacity(), done in 64 bits because the total is a 64-bit offset: a
        // total of 6 with maxcoefs = 4 gives 4, and a negative maxcoefs gives 0.
        const int64_t cap = std::max<int64_t>(0, std::min<int64_t>(total, maxcoefs));
        // cuttype, rowtype and rhs have one entry per cut, colind and cutcoef one per coefficient
        // up to cap. Mixing up the two lengths would break the sizes passed below.
        std::vector<int32_t> cuttype(n), colind(static_cast<size_t>(cap));
        std::vector<char> rowtype(n);
        std::vector<double> cutcoef(static_cast<size_t>(cap)), rhs(n);
        // This call fills start a second time, so the offsets written out belong to the same call
        // as the coefficients.
        frame::check(
            p, guarded_call_KRVNgetcpcuts64_witharraysizes(
                   p, cuts.as<KRVNcut>(), k, static_cast<int>(k), cap, frame::data_or_null(cuttype),
                   static_cast<int64_t>(n), frame::data_or_null(rowtype), static_cast<int64_t>(n),
                   start.data(), static_cast<int64_t>(n + 1), frame::data_or_null(colind), cap,
                   frame::data_or_null(cutcoef), cap, frame::data_or_null(rhs),
                   static_cast<int64_t>(n)));
        write_list(p, k, asked(cuttype, o_cuttype), o_cuttype, LegacyItemType::Int);
        write_list(p, k, asked(rowtype, o_rowtype), o_rowtype, LegacyItemType::Char);
        write_list(p, k + 1, asked(start, o_start), o_start, LegacyItemType::Int64);
        // The coefficient lists hold cap entries, not total, since the buffers are no longer than
        // that.
        write_list(p, cap, asked(colind, o_colind), o_colind, LegacyItemType::Column);
        write_list(p, cap, asked(cutcoef, o_cutcoef), o_cutcoef, LegacyItemType::Double);
        write_list(p, k, asked(rhs, o_rhs), o_rhs, LegacyItemType::Double);
        return frame::none();
    });
}

PyObject *run_legacy_addmipsol(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        PyObject *o_solval = nullptr, *o_colind = nullptr;
        const char *name = nullptr;
        static const char *const keywords[] = {"solval", "colind", "name", nullptr};
        static const char *const old_keywords[] = {"mipsolval", "mipsolcol", "solname", nullptr};
        // Only solval is required. An absent colind or name stays null, and name points into the
        // caller's string, so it is not freed here.
        parse_or_throw(parse_args_with_old_names(args, kwargs, "O|Os", keywords, old_keywords,
                                                 &o_solval, &o_colind, &name));
        need(o_solval, "solval");
        // Giving colind switches to a partial solution, whose length comes from solval itself and
        // not from the problem.
        const bool partial = frame::given(o_colind);
        // A complete solution has one value per column of the problem as loaded.
        int64_t n = partial ? -1 : frame::read_count(p, kAttrOriginalCols);
        LegacyArray solval, colind;
        // Has to run before colind is converted. For a partial solution it replaces the -1 in n
        // with the length of solval, which colind must then match; for a complete one it holds
        // solval to the column count.
        ok(conv_obj2arr(p, &n, o_solval, solval.slot(), LegacyItemType::Double));
        if (partial)
            ok(conv_obj2arr(p, &n, o_colind, colind.slot(), LegacyItemType::Column));
        frame::check(p, guarded_call_KRVNaddmipsol(p, static_cast<int>(n), solval.as<double>(),
                                                   colind.as<int>(), name));
        return frame::none();
    });
}

}  // namespace korvex::legacy
