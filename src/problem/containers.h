// Uniform views of the shapes one argument may take: a scalar, nested tuples and lists,
// other sequences, iterators, dicts and NumPy arrays.
//
// walk_nested_items visits every scalar inside an argument (depth-limited) and reports errors
// by result code. The PyContainer family iterates several arguments in lockstep and names each
// position by a key; its operations throw nanobind::python_error for the method frame.
#pragma once

#include <Python.h>

#include <memory>
#include <vector>

namespace korvex {

struct ProblemObject;

/// Nesting depth at which the walkers start.
constexpr int kMaxNestingDepth = 32;

enum NestedKind : int {
    kNestedScalar = 0,  // scalars, str and bytes
    kNestedTuple = 1,
    kNestedList = 2,
    kNestedArray = 3,     // numpy.ndarray (or subclass)
    kNestedSequence = 4,  // any other object passing the sequence check
    kNestedIterator = 5,
    kNestedDict = 6,
};

NestedKind classify_nested(PyObject *obj);

/// Leaf step: (problem, leaf, data) -> 0 to go on, non-zero to stop (with an error set when
/// it is a failure).
using LeafStep = int (*)(ProblemObject *ctx, PyObject *leaf, void *data);
/// Recurse step: (problem, item, leaf step, data, depth - 1).
using RecurseStep = int (*)(ProblemObject *ctx, PyObject *item, LeafStep leaf, void *data,
                            int depth);

/// Visits the scalars of `obj`; 0, -1 with an error, or the first non-zero step result.
int walk_nested_items(ProblemObject *ctx, PyObject *obj, RecurseStep recurse, LeafStep leaf,
                      void *data, int depth);
/// The usual recurse step: walk_nested_items again with itself.
int walk_nested_recurse(ProblemObject *ctx, PyObject *item, LeafStep leaf, void *data, int depth);

/// A 0-d NumPy array becomes its item(); anything else is returned as is. New reference.
PyObject *conv_npscalar2obj(PyObject *obj);

// ---- Lockstep containers ----------------------------------------------------------------

class PyContainer {
public:
    class Iterator {
    public:
        virtual ~Iterator() = default;
        virtual void advance() = 0;
        /// Current element, borrowed from the iterator.
        virtual PyObject *item() = 0;
        virtual bool valid() = 0;
    };

    explicit PyContainer(PyObject *obj);  // takes a new reference
    virtual bool is_iterable() const = 0;
    virtual ~PyContainer();
    virtual std::vector<Py_ssize_t> shape() const = 0;
    virtual bool is_dict() const = 0;
    virtual std::unique_ptr<Iterator> iterator() const = 0;
    PyObject *object() const { return obj_; }

protected:
    PyObject *obj_;
};

class ScalarContainer : public PyContainer {
public:
    using PyContainer::PyContainer;
    bool is_iterable() const override { return false; }
    std::vector<Py_ssize_t> shape() const override { return {1}; }
    bool is_dict() const override { return false; }
    std::unique_ptr<Iterator> iterator() const override;
};

class IterableContainer : public PyContainer {
public:
    using PyContainer::PyContainer;
    bool is_iterable() const override { return true; }
    std::vector<Py_ssize_t> shape() const override;
    bool is_dict() const override;
    std::unique_ptr<Iterator> iterator() const override;
};

/// A str is a scalar; an object with `__iter__` is iterable; anything else a scalar.
std::unique_ptr<PyContainer> make_container(PyObject *obj);
bool is_iterable_container(PyObject *obj);

class ParallelContainers {
public:
    class Iterator {
    public:
        virtual ~Iterator() = default;
        virtual void advance() = 0;
        /// New reference to argument i's element at the current position.
        virtual PyObject *item(size_t i) = 0;
        /// New reference naming the current position.
        virtual PyObject *key() = 0;
        virtual bool valid() = 0;
    };
    class ParallelIterator;
    class DictIterator;
    class NumPyIterator;

    void add(std::unique_ptr<PyContainer> c) { containers_.push_back(std::move(c)); }
    /// Throws InterfaceError "Arguments have different shapes" / "Dictionary arguments are not
    /// compatible with other argument types".
    void check_container_shapes() const;
    std::unique_ptr<Iterator> make_parallel_iterator() const;
    size_t size() const { return containers_.size(); }
    const PyContainer &at(size_t i) const { return *containers_[i]; }

private:
    std::vector<std::unique_ptr<PyContainer>> containers_;
};

}  // namespace korvex
