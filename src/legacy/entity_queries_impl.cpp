// Old-style queries of the whole problem's MIP entities, special ordered sets and branching
// directives: a size query, buffers for the lists asked for, a second call, then the lists.
// A list asked for always ends up holding the current data, empty when there is none.
#include <vector>

#include "legacy/legacy_frame.h"
#include "legacy/query_lists.h"
#include "module/guarded_call.h"
#include "problem/problem_object.h"

namespace korvex::legacy {

// The counts are fetched before the arguments are parsed, because whether a parsing error matters
// depends on whether there is anything to report.
PyObject *run_legacy_getmipentities(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        int entities = 0, sets = 0;
        frame::check(p, guarded_call_KRVNgetmipentities64(p, &entities, &sets, nullptr, nullptr,
                                                          nullptr, nullptr, nullptr, nullptr,
                                                          nullptr));
        // Sizes the two lists that have one entry per set member, setcols and refval; the size
        // query above does not return this number.
        const int64_t members = frame::read_count(p, 1005);
        static const char *const keywords[] = {"coltype", "colind", "limit", "settype",
                                               "start", "setcols", "refval", nullptr};
        static const char *const old_keywords[] = {"qgtype", "mgcols", "dlim", "qstype",
                                                   "msstart", "mscols", "dref", nullptr};
        PyObject *o_coltype = nullptr, *o_colind = nullptr, *o_limit = nullptr;
        PyObject *o_settype = nullptr, *o_start = nullptr, *o_setcols = nullptr;
        PyObject *o_refval = nullptr;
        // The result is kept and not acted on yet, so that the empty case below can ignore a
        // failure.
        const bool parsed = parse_args_with_old_names(
            args, kwargs, "OOOOOOO", keywords, old_keywords, &o_coltype, &o_colind, &o_limit,
            &o_settype, &o_start, &o_setcols, &o_refval);
        if (entities == 0 && sets == 0) {
            // Nothing to report: the arguments are not judged, the lists given are emptied.
            if (!parsed) {
                // Python does not allow a value to be returned while an exception is pending, so
                // the parsing error must be cleared first.
                PyErr_Clear();
                return frame::none();
            }
            empty_lists({o_coltype, o_colind, o_limit, o_settype, o_start, o_setcols,
                         o_refval});
            return frame::none();
        }
        if (!parsed)
            throw_pending();
        auto coltype = buffer_for<char>(o_coltype, entities);
        auto colind = buffer_for<int32_t>(o_colind, entities);
        auto limit = buffer_for<double>(o_limit, entities);
        auto settype = buffer_for<char>(o_settype, sets);
        // Two sets need three offsets, the last one closing the second set. With no sets the
        // buffer is empty, not one element long.
        auto start = buffer_for<int64_t>(o_start, sets ? sets + 1 : 0);
        // Tied to the number of sets, so that a problem with entities but no sets asks for no
        // member data.
        auto setcols = buffer_for<int32_t>(o_setcols, sets ? members : 0);
        auto refval = buffer_for<double>(o_refval, sets ? members : 0);
        // Gives the library a plain null for a list without a buffer, since data() of an empty
        // vector is not guaranteed to be null.
        auto data = [](auto &v) { return v.empty() ? nullptr : v.data(); };
        // The counts are passed by address again, but the buffers keep the sizes from the first
        // call, and the lists below are written by buffer size, not by these counts.
        frame::check(p, guarded_call_KRVNgetmipentities64(
                            p, &entities, &sets, data(coltype), data(colind), data(limit),
                            data(settype), data(start), data(setcols), data(refval)));
        write_list(p, coltype.size(), asked(coltype, o_coltype), o_coltype,
                   LegacyItemType::Char);
        // Entity columns go out as plain integers, while setcols below goes out with the column
        // item type.
        write_list(p, colind.size(), asked(colind, o_colind), o_colind, LegacyItemType::Int);
        write_list(p, limit.size(), asked(limit, o_limit), o_limit, LegacyItemType::Double);
        write_list(p, settype.size(), asked(settype, o_settype), o_settype,
                   LegacyItemType::Char);
        write_list(p, start.size(), asked(start, o_start), o_start, LegacyItemType::Int64);
        write_list(p, setcols.size(), asked(setcols, o_setcols), o_setcols,
                   LegacyItemType::Column);
        write_list(p, refval.size(), asked(refval, o_refval), o_refval,
                   LegacyItemType::Double);
        return frame::none();
    });
}

// Unlike getmipentities, this method parses first, so wrong arguments are an error even when there
// are no directives.
PyObject *run_legacy_getdirs(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"indices", "prios", "branchdirs", "uppseudo",
                                               "downpseudo", nullptr};
        static const char *const old_keywords[] = {"mcols", "mpri", "qbr", "dupc", "ddpc",
                                                   nullptr};
        PyObject *o_cols = nullptr, *o_prios = nullptr, *o_dirs = nullptr;
        PyObject *o_up = nullptr, *o_down = nullptr;
        if (!parse_args_with_old_names(args, kwargs, "OOOOO", keywords, old_keywords, &o_cols,
                                       &o_prios, &o_dirs, &o_up, &o_down))
            throw_pending();
        int count = 0;
        frame::check(p, guarded_call_KRVNgetdirs(p, &count, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr));
        if (count == 0) {
            // The None check comes only after this return, so None is accepted for any list as
            // long as there are no directives.
            empty_lists({o_cols, o_prios, o_dirs, o_up, o_down});
            return frame::none();
        }
        // With directives present all five lists are required. Checking them before the second
        // call means that no list has been changed when the error is raised.
        for (PyObject *o : {o_cols, o_prios, o_dirs, o_up, o_down})
            if (o == Py_None) {
                PyErr_SetString(InterfaceError, "Must provide arguments (as lists) to getdirs");
                throw_pending();
            }
        // Parallel arrays: entry i of each one describes the same directive.
        std::vector<int32_t> cols(count), prios(count);
        std::vector<char> dirs(count);
        std::vector<double> up(count), down(count);
        // count is not 0 here and every list is wanted, so the pointers can be passed as they are,
        // without the null mapping used in getmipentities.
        frame::check(p, guarded_call_KRVNgetdirs(p, &count, cols.data(), prios.data(),
                                                 dirs.data(), up.data(), down.data()));
        // A directive on a set has a negative index and comes back as None.
        write_list(p, cols.size(), cols.data(), o_cols, LegacyItemType::Column);
        write_list(p, prios.size(), prios.data(), o_prios, LegacyItemType::Int);
        write_list(p, dirs.size(), dirs.data(), o_dirs, LegacyItemType::Char);
        write_list(p, up.size(), up.data(), o_up, LegacyItemType::Double);
        write_list(p, down.size(), down.data(), o_down, LegacyItemType::Double);
        return frame::none();
    });
}

}  // namespace korvex::legacy
