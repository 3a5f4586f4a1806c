// The registry of a problem's model objects: one var per column, one constraint per row, one
// sos per set, kept in step with the library through adds, deletions and whole-problem
// replacement.
//
// Adding: construct a manager (it remembers the list's length) before anything else, call
// append_new(count) before the library call, commit() after it succeeded. On every other path
// the manager's destructor cuts the list back.
// Deleting: the library deletes first; then the objects are marked deleted and the survivors
// renumbered (delete_and_renumber, drop_deleted_*).
// Replacing: after the library call, resync_model_objects.
#pragma once

#include <Python.h>

#include "problem/id_index_map.h"

#include <cstdint>
#include <vector>

namespace korvex {

struct ProblemObject;

/// Kinds of model objects; also the order of the list/map triples.
enum ObjectKind : int { kRowKind = 0, kColumnKind = 1, kSetKind = 2 };

// ---- Id maps (unlinked mode) ---------------------------------------------------------------

IdIndexMap *idmap_new() noexcept;
bool idmap_contains(const IdIndexMap *map, uint64_t id);
/// Null source: nothing written, 0. Else a new copy in *out; -1 (MemoryError) on failure.
int idmap_copy(IdIndexMap **out, const IdIndexMap *map);
void idmap_free(IdIndexMap **field) noexcept;

// ---- Object markers --------------------------------------------------------------------

/// Problem pointer 0xDEAD, index 0 (a constraint also its linked state bits).
void mark_object_deleted(PyObject *obj, ObjectKind kind) noexcept;
/// Linked object of `prob` at `index`.
void set_object_link(PyObject *obj, ObjectKind kind, ProblemObject *prob, int64_t index) noexcept;
/// New linked var / constraint / sos of `prob` at `index`; throws the Python error on failure.
PyObject *new_linked_object(ObjectKind kind, ProblemObject *prob, int64_t index);

// ---- Managers of new objects ------------------------------------------------------------

class ModelObjManager {
public:
    ModelObjManager(ProblemObject *problem, PyObject *list);
    virtual ~ModelObjManager();
    ModelObjManager(const ModelObjManager &) = delete;
    ModelObjManager &operator=(const ModelObjManager &) = delete;

    /// Creates and appends the objects of indices first .. first + count - 1. Throws.
    void append_new(Py_ssize_t count);
    /// The library call succeeded: keep every object appended so far.
    void commit();
    Py_ssize_t first_new_index() const { return first_; }

protected:
    /// New reference to the object of `index`; throws on failure.
    virtual PyObject *create(ProblemObject *problem, Py_ssize_t index) = 0;

    ProblemObject *problem_;
    PyObject *list_;
    Py_ssize_t first_;
};

class VarManager : public ModelObjManager {
public:
    explicit VarManager(ProblemObject *problem);

protected:
    PyObject *create(ProblemObject *problem, Py_ssize_t index) override;
};

class ConstraintManager : public ModelObjManager {
public:
    explicit ConstraintManager(ProblemObject *problem);

protected:
    PyObject *create(ProblemObject *problem, Py_ssize_t index) override;
};

class SOSManager : public ModelObjManager {
public:
    explicit SOSManager(ProblemObject *problem);

protected:
    PyObject *create(ProblemObject *problem, Py_ssize_t index) override;
};

/// Removes the last `count` items of `list`. 0 or -1 with an error.
int truncate_list(PyObject *list, Py_ssize_t count);

// ---- Lookups -----------------------------------------------------------------------------

/// Count attribute of a name type minus one into *out (kinds 0..6 = name types 1..7).
/// 0, or the library's code with the error raised.
int get_last_index(ProblemObject *prob, int32_t *out, int kind);
/// Index of a var, constraint or sos of this problem as a Python int, or null.
PyObject *get_object_index(ProblemObject *prob, PyObject *obj);

// ---- Deletion ----------------------------------------------------------------------------

/// Deletes the rows, columns or sets chosen by first/last (both >= 0) or by `index` (an
/// integer, an object of the kind, or an iterable of them; null when not given), then marks
/// the deleted objects and renumbers the survivors. Duplicates and indices outside the list
/// are refused before the library is called. 0, -1 with an error, or the library's code
/// (no error raised yet: the caller calls raise_lib_error).
int delete_and_renumber(ProblemObject *prob, int64_t first, int64_t last, PyObject *index,
                        int kind);
/// Deletes exactly the given indices (distinct, in range). Same results.
int delete_indices(ProblemObject *prob, std::vector<int32_t> indices, int kind);
/// The arguments (index=None, first=-1, last=-1) of the get and delete methods of a kind of
/// model object, for a problem that has its library handle. false with an error set.
bool parse_object_selection(ProblemObject *prob, PyObject *args, PyObject *kwargs, PyObject **index,
                            int *first, int *last);

/// After the library deleted `indices` (any order, distinct): marks and removes their objects
/// and renumbers the rest. 0 or -1 with an error.
int drop_deleted_rows(PyObject *list, const std::vector<int32_t> &indices);
int drop_deleted_cols(PyObject *list, const std::vector<int32_t> &indices);
int drop_deleted_sets(PyObject *list, const std::vector<int32_t> &indices);

// ---- Whole-problem replacement -----------------------------------------------------------

/// Marks every linked object deleted, drops the lists and the id maps; unless `final`, starts
/// three new empty lists and clears the nonlinear fields. The user-function registry goes when
/// `final` (the library problem is destroyed) or when the library holds no registration any
/// more; otherwise it stays, since the library may still call its entries.
/// 0, or -1 with an error (only when the new lists cannot be made).
int reset_model_objects(ProblemObject *prob, bool final);
/// Creates objects for everything the library holds. 0 or -1 (error raised).
int rebuild_model_objects(ProblemObject *prob, bool unlinked);
/// reset (not final) then rebuild (linked); throws the Python error when the rebuild fails.
void resync_model_objects(ProblemObject *prob);
/// *in_sync = the three list lengths equal the library's counts. 0 or the library's code.
int check_model_objects_in_sync(ProblemObject *prob, bool *in_sync);

}  // namespace korvex
