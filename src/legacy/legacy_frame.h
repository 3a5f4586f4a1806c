// Throwing steps shared by the bodies of the deprecated methods (generated from the tables in
// src/legacy/methods_*.py by src/legacy/gen_legacy.py, and the run_legacy_ implementations):
// they run inside entry_frame, which turns the throw back into the pending Python exception.
//
//   PyObject *run_legacy_foo(ProblemObject *p, PyObject *args, PyObject *kwargs)
//   {
//       return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
//           PyObject *o_colind = nullptr;
//           static const char *const keywords[] = {"colind", nullptr};
//           const bool parsed = legacy::parse_args_with_old_names(args, kwargs, "O", keywords,
//                                                                 nullptr, &o_colind);
//           legacy::require_given({"colind"}, {o_colind}, parsed);
//           if (!parsed)
//               throw_pending();
//           int64_t n = -1;
//           legacy::LegacyArray colind;
//           legacy::ok(legacy::conv_obj2arr(p, &n, o_colind, colind.slot(),
//                                           legacy::LegacyItemType::Column));
//           frame::check(p, guarded_call_KRVNfoo(p, static_cast<int>(n), colind.as<int>()));
//           return frame::none();
//       });
//   }
#pragma once

#include <Python.h>

#include "api/frame/method_frame.h"
#include "module/errors.h"
#include "module/legacy_args.h"

#include <cstdint>
#include <initializer_list>

namespace korvex::legacy {

/// Throws the pending error for a converter's -1.
inline void ok(int rc)
{
    if (rc != 0)
        throw_pending();
}

/// The missing-argument InterfaceError naming all of `names` when any of `objects` is None
/// (it replaces a parsing error); nothing otherwise.
void require_given(std::initializer_list<const char *> names,
                   std::initializer_list<PyObject *> objects, bool parsed);

/// InterfaceError "Invalid start array" unless 0 <= start[0] <= ... <= start[n] (n + 1
/// offsets); offsets that run backwards or below 0 would let the library read outside the
/// index and coefficient arrays.
void check_offsets(const int64_t *start, int64_t n);

}  // namespace korvex::legacy
