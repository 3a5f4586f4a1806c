// Two-call read of a range of sparse matrix vectors (rows or columns of the constraint matrix,
// columns of the quadratic objective) into the caller's start, index and coefficient lists.
#pragma once

#include <Python.h>

#include "module/legacy_args.h"

#include <cstdint>

namespace korvex::legacy {

/// The library's reader with the element count of each array after it.
using SparseReader = int (*)(ProblemObject *, int64_t *start, int64_t nstart, int *index,
                             int64_t nindex, double *coef, int64_t ncoef, int64_t maxcoefs,
                             int64_t *ncoefs, int first, int last);

struct SparseRequest {
    int32_t first, last;
    int64_t maxcoefs;                // caller's capacity; a negative one reads no coefficients
    PyObject *start, *index, *coef;  // output lists (None: not wanted)
    LegacyItemType index_kind;       // how the indices are written (Row or Column)
};

/// Reports the coefficient count, then reads and writes n + 1 starts (Int64) and
/// min(count, maxcoefs) indices and coefficients. With `skip_empty` a count of 0 or less is
/// returned at once and no list is touched. Returns the count of the reading call.
int64_t read_sparse(ProblemObject *p, SparseReader fn, const SparseRequest &r, bool skip_empty);

/// One of getcols, getrows, getmqobj: keywords (start, index list, coefficient list,
/// maxcoefs, first, last), format "OOOLOO".
struct SparseQuery {
    const char *const *keywords, *const *old_keywords;
    LegacyItemType range_kind;  // what first and last name (Row or Column)
    const char *empty_text;     // InterfaceError for an empty range
    SparseReader reader;
    LegacyItemType index_kind;  // how the indices are written
    bool skip_empty;            // see read_sparse
    bool needs_output;          // at least one of the three lists must be given
};

/// Parses, converts first and last, checks the range and reads; the count of the read.
int64_t run_sparse_query(ProblemObject *p, PyObject *args, PyObject *kwargs, const SparseQuery &q);

}  // namespace korvex::legacy
