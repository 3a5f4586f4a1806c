// problem.addVariable: one new linked variable, or a batch of unlinked variables created
// without a problem (deprecated modelling style).
#include "problem/add_variables.h"

#include "model/var.h"
#include "module/controls.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "problem/add_common.h"
#include "problem/adders.h"
#include "problem/containers.h"
#include "problem/id_index_map.h"
#include "problem/problem_object.h"
#include "problem/registry.h"

#include <string>

namespace korvex {

namespace {

/// Leaf step that stores the first leaf's type and stops the walk.
int first_leaf_type(ProblemObject *, PyObject *leaf, void *data)
{
    *static_cast<PyTypeObject **>(data) = Py_TYPE(leaf);
    return 1;
}

/// Variables of one unlinked batch, collected by the walk.
struct UnlinkedVarBatch {
    // Column index that the first variable of the batch will get; the others follow in the order
    // the walk meets them.
    int32_t first = 0;
    std::vector<char> letters;
    std::vector<double> lbs, ubs;
    // Parallel to limits, with entries only for the variables whose type uses a threshold, so
    // positions here do not match those in letters.
    std::vector<int32_t> limit_cols;
    std::vector<double> limits;
    std::vector<int32_t> binary_cols;  // binaries whose bounds are not [0, 1]
    std::vector<double> binary_lbs, binary_ubs;
    // All names lie in one buffer, each ended by a zero byte, in column order.
    std::vector<char> names;
    std::vector<uint64_t> ids;         // entered into the id map by this batch
    std::vector<VarObject *> flagged;  // variables whose "added" flag this batch set
};

// Leaf step of the walk. It changes the problem's list, the id map and the variable's flag at once
// but only gathers data for the library, which flush_unlinked_batch later sends in bulk. The batch
// records what add_unlinked_variables must take back.
int collect_unlinked_var(ProblemObject *prob, PyObject *leaf, void *data)
{
    auto *batch = static_cast<UnlinkedVarBatch *>(data);
    if (!is_var(leaf)) {
        PyErr_SetString(InterfaceError, "Incorrect objects added as variables to problem");
        return -1;
    }
    if (check_unlinked_var_addable(leaf) != 0)
        return -1;
    VarObject *v = as_var(leaf);
    const uint64_t id = var_id(v);
    // Because each id is entered during the walk, a variable repeated within the same call is
    // refused here too.
    if (idmap_contains(prob->unlinked_var_ids, id)) {
        PyErr_SetString(InterfaceError, "Variable already added to problem");
        return -1;
    }
    // The type shares its byte with flags such as kVarAddedToProblem, so it must be masked out
    // before use.
    const int32_t type = v->type_byte & kVarTypeMask;
    // These are local copies passed by pointer to the domain check; any adjustment made there
    // reaches the batch but not the variable.
    double lb = get_unlinked_var_lb(v), ub = get_unlinked_var_ub(v);
    double threshold = get_unlinked_var_threshold(v);
    if (check_var_domain(type, &lb, &ub, threshold) != 0)
        return -1;
    std::string name;
    {
        PyObject *text = get_var_name(v);
        if (!text)
            return -1;
        int rc = name_bytes(text, &name);
        // The name's reference is released before the result is tested, so both outcomes drop it.
        Py_DECREF(text);
        if (rc != 0)
            return -1;
    }
    if (!prob->unlinked_var_ids) {
        prob->unlinked_var_ids = idmap_new();
        if (!prob->unlinked_var_ids) {
            PyErr_SetString(ModelError, "Could not amend variable map");
            return -1;
        }
    }
    if (PyList_Append(prob->vars, leaf) != 0)
        return -1;
    // letters holds one entry for each variable collected so far, so this must be computed before
    // the push below. With first 10 and two letters stored, the next column is 12.
    const int32_t col = batch->first + static_cast<int32_t>(batch->letters.size());
    prob->unlinked_var_ids->ids[id] = col;
    batch->ids.push_back(id);
    // Only a flag that was clear is recorded. A variable that already carried it keeps it when
    // this batch is rolled back.
    if (!(v->type_byte & kVarAddedToProblem)) {
        v->type_byte |= kVarAddedToProblem;
        batch->flagged.push_back(v);
    }
    const char letter = vartype_letter(type);
    batch->letters.push_back(letter);
    batch->lbs.push_back(lb);
    batch->ubs.push_back(ub);
    if (letter == 'S' || letter == 'R' || letter == 'P') {
        batch->limit_cols.push_back(col);
        batch->limits.push_back(threshold);
    }
    // The bounds of such a binary, for example [1, 1], are kept apart so that they can be sent
    // again after the column type has been set.
    if (letter == 'B' && (lb != 0.0 || ub != 1.0)) {
        batch->binary_cols.push_back(col);
        batch->binary_lbs.push_back(lb);
        batch->binary_ubs.push_back(ub);
    }
    batch->names.insert(batch->names.end(), name.begin(), name.end());
    // The terminator is added even for an empty name, so every column owns one entry and later
    // names do not shift.
    batch->names.push_back('\0');
    return 0;
}

/// Gives the collected batch to the library. 0 or -1; *added tells whether columns exist.
int flush_unlinked_batch(ProblemObject *prob, UnlinkedVarBatch &batch, bool *added)
{
    const auto n = static_cast<int32_t>(batch.letters.size());
    // An empty batch, such as one from an empty list, makes no library call; the name range below
    // would otherwise end before it starts.
    if (n == 0)
        return 0;
    // The columns start with zero objective and no coefficients, which is why all the starts are 0
    // and the index and value arrays are null.
    std::vector<double> zeros(static_cast<size_t>(n), 0.0);
    std::vector<int64_t> starts(static_cast<size_t>(n), 0);
    if (guarded_call_KRVNaddcols64(prob, n, 0, zeros.data(), starts.data(), nullptr, nullptr,
                                   batch.lbs.data(), batch.ubs.data()) != 0)
        return raise_problem_error(prob);
    *added = true;
    std::vector<int32_t> ind = index_range(batch.first, n);
    // The name range includes both ends: with first 10 and n 3 it covers columns 10 to 12. Names
    // are sent only if the type change succeeded.
    if (guarded_call_KRVNchgcoltype(prob, n, ind.data(), batch.letters.data()) != 0 ||
        guarded_call_KRVNaddnames(prob, 2, batch.names.data(), batch.first, batch.first + n - 1) !=
            0)
        return raise_problem_error(prob);
    if (!batch.limits.empty() &&
        guarded_call_KRVNchgglblimit(prob, static_cast<int>(batch.limits.size()),
                                     batch.limit_cols.data(), batch.limits.data()) != 0)
        return raise_problem_error(prob);
    if (!batch.binary_cols.empty()) {
        std::vector<int32_t> cols;
        std::vector<char> kinds;
        std::vector<double> vals;
        // Each column gives two entries, lower then upper. Column 7 with bounds [1, 1] becomes
        // columns 7, 7 with kinds L, U and values 1, 1.
        for (size_t i = 0; i < batch.binary_cols.size(); ++i) {
            cols.insert(cols.end(), {batch.binary_cols[i], batch.binary_cols[i]});
            kinds.insert(kinds.end(), {'L', 'U'});
            vals.insert(vals.end(), {batch.binary_lbs[i], batch.binary_ubs[i]});
        }
        if (guarded_call_KRVNchgbounds(prob, static_cast<int>(cols.size()), cols.data(),
                                       kinds.data(), vals.data()) != 0)
            return raise_problem_error(prob);
    }
    return 0;
}

}  // namespace

int prepare_var_domain(int32_t vartype, double *lb, double *ub, double threshold)
{
    // 1e20 is the default upper bound in create_linked_variable, so a binary created without a
    // bound gets 1. This has to happen before the domain check sees the pair.
    if (vartype == kBinary && *ub == 1e20)
        *ub = 1.0;
    if (vartype < 0) {
        PyErr_Format(ModelError,
                     "Invalid variable type %d: expected one of korvex.binary, "
                     "korvex.continuous, etc.",
                     static_cast<int>(vartype));
        return -1;
    }
    return check_var_domain(vartype, lb, ub, threshold);
}

// Adds n columns that share one type, domain and threshold. On success out holds n new references
// that the caller must release; on failure it is empty and -1 is returned with an exception set.
int add_linked_columns(ProblemObject *prob, std::vector<PyObject *> &out, int32_t n,
                       int32_t vartype, double lb, double ub, double threshold)
{
    out.clear();
    if (n <= 0)
        return 0;
    VarManager manager(prob);
    int32_t first;
    if (read_int_attrib(prob, kAttrOriginalCols, &first) != 0)
        return -1;
    // New columns are continuous: only another type is set, on their indices.
    const char letter = vartype_letter(vartype);
    // The indices are built only for types that need them: the bound and limit steps below that
    // read ind do not run for continuous columns.
    std::vector<int32_t> ind;
    if (letter != 'C')
        ind = index_range(first, n);
    // The arrays stay empty for a lower bound of 0 and an upper bound of 1e20 or more, and null is
    // then passed in their place.
    std::vector<double> lbs, ubs;
    if (lb != 0.0)
        lbs.assign(static_cast<size_t>(n), lb);
    if (ub < 1e20)
        ubs.assign(static_cast<size_t>(n), ub);
    const Py_ssize_t base = PyList_GET_SIZE(prob->vars);
    manager.append_new(n);

    // Tells the error branch whether the library holds columns to delete or the very first call
    // failed.
    bool added = false;
    int rc = guarded_call_KRVNaddcols(prob, n, 0, nullptr, nullptr, nullptr, nullptr,
                                      lbs.empty() ? nullptr : lbs.data(),
                                      ubs.empty() ? nullptr : ubs.data());
    if (rc == 0) {
        added = true;
        if (letter != 'C') {
            const std::vector<char> letters(static_cast<size_t>(n), letter);
            rc = guarded_call_KRVNchgcoltype(prob, n, ind.data(), letters.data());
        }
    }
    // Sends only the bounds that differ from [0, 1]. For [1, 1] that is the lower bound alone, for
    // [0, 0] the upper bound alone. With [0, 1] excluded, at least one of the two blocks fills the
    // arrays.
    if (rc == 0 && vartype == kBinary && !(lb == 0.0 && ub == 1.0)) {
        std::vector<int32_t> cols;
        std::vector<char> kinds;
        std::vector<double> vals;
        if (lb != 0.0) {
            cols.insert(cols.end(), ind.begin(), ind.end());
            kinds.insert(kinds.end(), ind.size(), 'L');
            vals.insert(vals.end(), ind.size(), lb);
        }
        if (lb == 0.0 || ub != 1.0) {
            cols.insert(cols.end(), ind.begin(), ind.end());
            kinds.insert(kinds.end(), ind.size(), 'U');
            vals.insert(vals.end(), ind.size(), ub);
        }
        rc = guarded_call_KRVNchgbounds(prob, static_cast<int>(cols.size()), cols.data(),
                                        kinds.data(), vals.data());
    }
    if (rc == 0 &&
        (vartype == kSemicontinuous || vartype == kSemiinteger || vartype == kPartiallyinteger)) {
        std::vector<double> limits(static_cast<size_t>(n), threshold);
        rc = guarded_call_KRVNchgglblimit(prob, n, ind.data(), limits.data());
    }
    if (rc != 0) {
        // The exception is set before undo_cols runs, so that it reports the step that failed.
        raise_problem_error(prob);
        if (added)
            undo_cols(prob, first, n);
        return -1;  // the manager cuts the list back
    }
    manager.commit();
    // Reserving first means the pushes cannot reallocate and fail halfway with references already
    // taken. The list keeps its own reference to each variable.
    out.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        out.push_back(Py_NewRef(PyList_GET_ITEM(prob->vars, base + i)));
    return 0;
}

// A keyword, or a string or None in first place, can only describe a new variable, so those calls
// go to the linked path whatever the problem holds. On a problem without objects, addVariable(x)
// is unlinked and addVariable() creates a variable.
bool takes_unlinked_path(ProblemObject *prob, PyObject *args, PyObject *kwargs)
{
    if (kwargs && PyDict_GET_SIZE(kwargs) > 0)
        return false;
    Py_ssize_t nargs = args ? PyTuple_GET_SIZE(args) : 0;
    if (nargs > 0) {
        PyObject *first = PyTuple_GET_ITEM(args, 0);
        if (PyUnicode_Check(first) || first == Py_None)
            return false;
    }
    return has_unlinked_objects(prob) || (!has_linked_objects(prob) && nargs > 0);
}

PyObject *create_linked_variable(ProblemObject *prob, PyObject *args, PyObject *kwargs)
{
    // Reached when a problem with unlinked objects is given keywords or a name, which the dispatch
    // sends here.
    if (has_unlinked_objects(prob)) {
        PyErr_SetString(ModelError,
                        "Cannot use problem.addVariable to create linked variables: this problem "
                        "already contains unlinked objects");
        return nullptr;
    }
    static const char *kwlist[] = {"name", "lb", "ub", "threshold", "vartype", nullptr};
    PyObject *name = Py_None;
    double lb = 0.0, ub = 1e20, threshold = 1.0;
    long vartype = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|Odddl", const_cast<char **>(kwlist), &name,
                                     &lb, &ub, &threshold, &vartype))
        return nullptr;
    if (name != Py_None && !PyUnicode_Check(name)) {
        // The walk only picks the message: an existing variable passed by mistake gets a more
        // specific one than other wrong types.
        PyTypeObject *leaf_type = nullptr;
        walk_nested_items(prob, name, walk_nested_recurse, first_leaf_type, &leaf_type,
                          kMaxNestingDepth);
        PyErr_Clear();
        PyErr_SetString(ModelError, leaf_type == &var_type
                                        ? "Cannot use problem.addVariable to add existing "
                                          "variables to the problem"
                                        : "Variable name must be a string");
        return nullptr;
    }
    // A value beyond 32 bits becomes -1, which prepare_var_domain rejects, instead of wrapping to
    // a valid type: 4294967297 would otherwise turn into 1.
    if (vartype < INT32_MIN || vartype > INT32_MAX)
        vartype = -1;
    if (prepare_var_domain(static_cast<int32_t>(vartype), &lb, &ub, threshold) != 0)
        return nullptr;
    std::string text;
    // The name is converted before the column exists, so a bad string needs no rollback.
    if (name != Py_None && name_bytes(name, &text) != 0)
        return nullptr;

    std::vector<PyObject *> made;
    if (add_linked_columns(prob, made, 1, static_cast<int32_t>(vartype), lb, ub, threshold))
        return nullptr;
    PyObject *var = made[0];
    if (name != Py_None) {
        // Once linked, the variable's index is its column number, which serves both the naming
        // call and the undo.
        const auto col = static_cast<int32_t>(as_var(var)->index);
        if (guarded_call_KRVNaddnames(prob, 2, text.c_str(), col, col) != 0) {
            // add_linked_columns has already committed, so its manager no longer reverts anything:
            // the column and the list entry must be removed here.
            raise_problem_error(prob);
            int undone = undo_cols(prob, col, 1);
            // The cut is tried a second time if the first attempt fails, and the warning appears
            // only when both do. The object is marked deleted only if the entry and the column are
            // both gone.
            if (truncate_list(prob->vars, 1) != 0 && truncate_list(prob->vars, 1) != 0) {
                warn_revert_failure("Failed to revert new variable");
            }
            else if (undone == 0) {
                mark_object_deleted(var, kColumnKind);
            }
            Py_DECREF(var);
            return nullptr;
        }
    }
    return var;
}

// Adds all the given variables or none. The walk collects, the flush creates the columns, and a
// failure in either one falls through to the shared rollback below.
PyObject *add_unlinked_variables(ProblemObject *prob, PyObject *args)
{
    if (has_linked_objects(prob)) {
        PyErr_SetString(ModelError,
                        "Cannot use problem.addVariable to add existing variables to the problem");
        return nullptr;
    }
    UnlinkedVarBatch batch;
    if (read_int_attrib(prob, kAttrOriginalCols, &batch.first) != 0)
        return nullptr;
    // Without arguments the dispatch comes here only if the problem already holds unlinked
    // objects. If warnings are set to raise, the call fails instead of returning None.
    if (!args || PyTuple_GET_SIZE(args) == 0) {
        if (warn_deprecated(9, 5,
                            "problem.addVariable() with no arguments on an unlinked "
                            "problem has no effect") != 0)
            return nullptr;
        return new_none_ref();
    }
    const Py_ssize_t old_len = PyList_GET_SIZE(prob->vars);
    bool added = false;
    int rc = walk_nested_items(prob, args, walk_nested_recurse, collect_unlinked_var, &batch,
                               kMaxNestingDepth);
    // The library is reached only when every leaf was accepted, so a bad variable costs no column
    // deletions.
    if (rc == 0)
        rc = flush_unlinked_batch(prob, batch, &added);
    if (rc == 0)
        return new_none_ref();
    // Returning null requires a pending exception, so one is raised here if the failing step left
    // none.
    if (!PyErr_Occurred())
        raise_problem_error(prob);
    // Roll back: columns, list entries, map entries and flags; the variables stay unlinked.
    StashSlot pending = nullptr;
    stash_pending_error(&pending);
    // The flush creates one column for each collected letter, so the size of letters is the number
    // to delete.
    if (added)
        undo_cols(prob, batch.first, static_cast<int32_t>(batch.letters.size()));
    Py_ssize_t extra = PyList_GET_SIZE(prob->vars) - old_len;
    if (extra > 0 && truncate_list(prob->vars, extra) != 0) {
        PyErr_Clear();
        warn_revert_failure("Failed to revert new variables");
    }
    // The map can still be null if the first variable was refused. Only ids entered by this call
    // are erased, so variables from earlier calls stay registered.
    if (prob->unlinked_var_ids)
        for (uint64_t id : batch.ids)
            prob->unlinked_var_ids->ids.erase(id);
    for (VarObject *v : batch.flagged)
        v->type_byte &= static_cast<uint8_t>(~kVarAddedToProblem);
    restore_stashed_error(&pending);
    return nullptr;
}

PyObject *problem_addVariable(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        auto *prob = reinterpret_cast<ProblemObject *>(self);
        if (require_problem_handle(prob) < 0)
            return nullptr;
        // The keywords are not handed to the unlinked path because that path is chosen only when
        // there are none.
        if (takes_unlinked_path(prob, args, kwargs))
            return add_unlinked_variables(prob, args);
        return create_linked_variable(prob, args, kwargs);
    });
}

}  // namespace korvex
