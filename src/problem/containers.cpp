// The nested walk over arguments and the lockstep containers (see containers.h).
#include "problem/containers.h"

#include <Python.h>

#include "module/errors.h"
#include "module/numpy_api.h"
#include "module/state.h"

#include <string>

namespace korvex {

namespace {

bool is_numpy_array(PyObject *obj)
{
    return numpy_array_or_null(obj) != nullptr;
}

// Leaves by C++ exception, so a caller must first release raw references that no object owns. The
// nested walk above the containers does not use it; it reports failure as -1.
[[noreturn]] void throw_error(PyObject *cls, const char *text)
{
    PyErr_SetString(cls, text);
    throw_pending();
}

// Passes a reference through unchanged and turns a null result, whose Python error is already set,
// into the C++ exception.
PyObject *checked(PyObject *obj)
{
    if (!obj)
        throw_pending();
    return obj;
}

// Compares type numbers with the descriptors held in the module state; empty slots are skipped.
bool is_module_element_type(int type_num)
{
    for (PyArray_Descr *descr : module_state.np_descr)
        if (descr && descr->type_num == type_num)
            return true;
    return false;
}

// Visits the elements of an array of any dimension as one flat run, so a matrix uses up one level
// of depth, not two. The first nonzero result of a step ends the walk and is returned as it is.
int walk_array(ProblemObject *ctx, PyArrayObject *array, RecurseStep recurse, LeafStep leaf,
               void *data, int depth)
{
    // REFS_OK is needed for arrays that hold object pointers. KEEPORDER follows the memory layout,
    // so a Fortran-ordered matrix is visited column by column. An array without elements is
    // refused here with NumPy's error, which is why the loop below may read an element before its
    // first step.
    NpyIter *iter = NpyIter_New(array, NPY_ITER_READONLY | NPY_ITER_REFS_OK, NPY_KEEPORDER,
                                NPY_NO_CASTING, nullptr);
    if (!iter)
        return -1;
    NpyIter_IterNextFunc *next = NpyIter_GetIterNext(iter, nullptr);
    if (!next) {
        NpyIter_Deallocate(iter);
        return -1;
    }
    // The iterator updates this pointer array in place, so the address must be read again on each
    // pass.
    char **dataptr = NpyIter_GetDataPtrArray(iter);
    const int type_num = PyArray_TYPE(array);
    int rc = 0;
    do {
        char *ptr = dataptr[0];
        PyObject *element = nullptr;
        bool to_leaf = true;
        // Both kinds of array store object pointers. Elements of a module dtype go straight to the
        // leaf step, while an object array may hold lists or further arrays, so its elements are
        // walked again.
        if (is_module_element_type(type_num) || type_num == NPY_OBJECT) {
            PyObject *stored = *reinterpret_cast<PyObject **>(ptr);
            // A null slot leaves the element null and ends in the ModelError below, as does a
            // dtype that neither branch handles.
            if (stored) {
                element = Py_NewRef(stored);
                to_leaf = type_num != NPY_OBJECT;
            }
        }
        else if (type_num == NPY_DOUBLE || type_num == NPY_INT || type_num == NPY_BOOL) {
            // The dtype's own reader: the element may be unaligned or in the other byte
            // order (a view into a buffer, a '>f8' array), which a plain load would misread.
            element = PyArray_GETITEM(array, ptr);
            if (!element)
                rc = -1;
        }
        if (rc == 0 && !element) {
            PyErr_SetString(ModelError,
                            "Incorrect objects used in Sum, Dot, Prod, or aggregate functions");
            rc = -1;
        }
        if (rc == 0)
            rc = to_leaf ? leaf(ctx, element, data) : recurse(ctx, element, leaf, data, depth - 1);
        // Drops the reference taken for this element, whether the step succeeded or not; null is
        // allowed here.
        Py_XDECREF(element);
    } while (rc == 0 && next(iter));
    NpyIter_Deallocate(iter);
    // The step function returns 0 both at the end and on an error, so only the error indicator
    // tells them apart.
    if (rc == 0 && PyErr_Occurred())
        rc = -1;
    return rc;
}

}  // namespace

// The order of the tests matters: arrays and strings also pass the sequence check, so they must be
// recognised first, or a string would be split into characters. Whatever matches nothing, such as
// a set, counts as a scalar and reaches the leaf step whole.
NestedKind classify_nested(PyObject *obj)
{
    if (PyTuple_Check(obj))
        return kNestedTuple;
    if (PyList_Check(obj))
        return kNestedList;
    if (is_numpy_array(obj))
        return kNestedArray;
    if (PyUnicode_Check(obj) || PyBytes_Check(obj))
        return kNestedScalar;
    if (PySequence_Check(obj))
        return kNestedSequence;
    if (PyDict_Check(obj))
        return kNestedDict;
    if (PyIter_Check(obj))
        return kNestedIterator;
    return kNestedScalar;
}

// Handles one level: a scalar goes to the leaf step, the items of a container go to the recurse
// step with one less depth. A nonzero result stops the walk and is handed back.
int walk_nested_items(ProblemObject *ctx, PyObject *obj, RecurseStep recurse, LeafStep leaf,
                      void *data, int depth)
{
    if (!obj) {
        PyErr_SetString(ModelError,
                        "Incorrect (nested) array/list/sequence passed. Perhaps "
                        "this is a NumPy array containing a tuple?");
        return -1;
    }
    const NestedKind kind = classify_nested(obj);
    // This applies to scalars too. With depth 1, [5] works, as the list is seen at 1 and the 5 at
    // 0; in [[5]] the 5 would be seen at -1 and fails.
    if (depth < 0) {
        PyErr_SetString(ModelError, "Maximum recursion (inclusion) level reached");
        return -1;
    }
    int rc = 0;
    switch (kind) {
    case kNestedScalar: return leaf(ctx, obj, data);
    case kNestedTuple:
    case kNestedList:
    case kNestedSequence: {
        // A tuple or list is walked itself, held (a step may change the list); any other
        // sequence through its list or tuple form. The size is read again at every step.
        PyObject *fast = kind == kNestedSequence
                             ? PySequence_Fast(obj, "Cannot iterate over sequence")
                             : Py_NewRef(obj);
        if (!fast)
            return -1;
        for (Py_ssize_t i = 0; rc == 0 && i < PySequence_Fast_GET_SIZE(fast); ++i) {
            // Held during the step, because the step may remove the item from the list and so drop
            // its last reference.
            PyObject *item = Py_NewRef(PySequence_Fast_GET_ITEM(fast, i));
            rc = recurse(ctx, item, leaf, data, depth - 1);
            Py_DECREF(item);
        }
        Py_DECREF(fast);
        return rc;
    }
    case kNestedIterator: {
        PyObject *iter = PyObject_GetIter(obj);
        if (!iter)
            return -1;
        PyObject *item;
        while (rc == 0 && (item = PyIter_Next(iter))) {
            rc = recurse(ctx, item, leaf, data, depth - 1);
            Py_DECREF(item);
        }
        Py_DECREF(iter);
        // A null from PyIter_Next means either exhaustion or an exception raised by the iterator.
        if (rc == 0 && PyErr_Occurred())
            rc = -1;
        return rc;
    }
    case kNestedDict: {
        // The values are copied to a list first, so a step that changes the dictionary does not
        // disturb the loop. Keys are ignored.
        PyObject *values = PyDict_Values(obj);
        if (!values)
            return -1;
        for (Py_ssize_t i = 0; rc == 0 && i < PyList_GET_SIZE(values); ++i)
            rc = recurse(ctx, PyList_GET_ITEM(values, i), leaf, data, depth - 1);
        Py_DECREF(values);
        return rc;
    }
    case kNestedArray:
        return walk_array(ctx, reinterpret_cast<PyArrayObject *>(obj), recurse, leaf, data, depth);
    }
    return 0;
}

// Passes itself as the recurse step, which turns the one-level walk into a walk of the whole nest.
// A caller that must treat some items specially can give walk_nested_items its own step instead.
int walk_nested_recurse(ProblemObject *ctx, PyObject *item, LeafStep leaf, void *data, int depth)
{
    return walk_nested_items(ctx, item, walk_nested_recurse, leaf, data, depth);
}

// Unwraps only arrays of zero dimensions to the Python object inside; anything else comes back
// unchanged. Either way the caller owns the result, which is null if the call fails.
PyObject *conv_npscalar2obj(PyObject *obj)
{
    if (is_numpy_array(obj) && PyArray_NDIM(reinterpret_cast<PyArrayObject *>(obj)) == 0)
        return PyObject_CallMethod(obj, "item", nullptr);
    return Py_NewRef(obj);
}

// ---- PyContainer ------------------------------------------------------------------------

PyContainer::PyContainer(PyObject *obj) : obj_(Py_NewRef(obj)) {}

PyContainer::~PyContainer()
{
    Py_XDECREF(obj_);
}

namespace {

// Yields its object once: advance drops it, and the iterator is then no longer valid. The item is
// a borrowed reference.
class ScalarIterator : public PyContainer::Iterator {
public:
    explicit ScalarIterator(PyObject *obj) : obj_(Py_NewRef(obj)) {}
    ~ScalarIterator() override { Py_XDECREF(obj_); }
    void advance() override { Py_CLEAR(obj_); }
    PyObject *item() override { return obj_; }
    bool valid() override { return obj_ != nullptr; }

private:
    PyObject *obj_;
};

// Takes over the reference to the Python iterator and reads elements only on demand. The item is
// borrowed and lives until the next advance.
class IterableIterator : public PyContainer::Iterator {
public:
    explicit IterableIterator(PyObject *iter) : iter_(iter) {}
    ~IterableIterator() override
    {
        Py_XDECREF(current_);
        Py_XDECREF(iter_);
    }
    void advance() override
    {
        fetch();  // the current element, when it was not fetched yet, is skipped
        Py_CLEAR(current_);
        fetched_ = false;
        // Reads the next element at once, so an exception from the Python iterator surfaces in
        // advance. On a fresh iterator over [a, b], advance reads a, drops it and leaves b as the
        // current element.
        fetch();
    }
    PyObject *item() override
    {
        fetch();
        return current_;
    }
    bool valid() override
    {
        fetch();
        return current_ != nullptr;
    }

private:
    // Does nothing until advance resets the flag, so item and valid can be called repeatedly
    // without losing an element.
    void fetch()
    {
        if (fetched_)
            return;
        fetched_ = true;
        current_ = iter_ ? PyIter_Next(iter_) : nullptr;
        if (!current_) {
            // Once the iterator is dropped, later fetches give null without calling an exhausted
            // iterator again.
            Py_CLEAR(iter_);
            if (PyErr_Occurred())
                throw_pending();
        }
    }

    PyObject *iter_;
    PyObject *current_ = nullptr;
    bool fetched_ = false;
};

}  // namespace

std::unique_ptr<PyContainer::Iterator> ScalarContainer::iterator() const
{
    return std::make_unique<ScalarIterator>(obj_);
}

// An array gives its dimensions; anything else gives one length, with -1 where the object has
// none, as for a generator.
std::vector<Py_ssize_t> IterableContainer::shape() const
{
    if (is_numpy_array(obj_)) {
        auto *array = reinterpret_cast<PyArrayObject *>(obj_);
        const npy_intp *dims = PyArray_DIMS(array);
        return std::vector<Py_ssize_t>(dims, dims + PyArray_NDIM(array));
    }
    Py_ssize_t n = PyObject_Length(obj_);
    if (n < 0) {
        PyErr_Clear();
        n = -1;
    }
    // The braces build a vector of one element with the value n, not a vector of n elements.
    return {n};
}

bool IterableContainer::is_dict() const
{
    return PyDict_Check(obj_);
}

std::unique_ptr<PyContainer::Iterator> IterableContainer::iterator() const
{
    PyObject *iter = checked(PyObject_GetIter(obj_));
    return std::make_unique<IterableIterator>(iter);
}

std::unique_ptr<PyContainer> make_container(PyObject *obj)
{
    // A string has __iter__ as well, so it must be caught first to count as one value.
    if (PyUnicode_Check(obj))
        return std::make_unique<ScalarContainer>(obj);
    int has_iter = PyObject_HasAttrString(obj, "__iter__");
    if (has_iter)
        return std::make_unique<IterableContainer>(obj);
    return std::make_unique<ScalarContainer>(obj);
}

bool is_iterable_container(PyObject *obj)
{
    return make_container(obj)->is_iterable();
}

// ---- ParallelContainers ---------------------------------------------------------------------

class ParallelContainers::ParallelIterator : public ParallelContainers::Iterator {
public:
    // Steps one iterator per container in lockstep; the key is the position, counted from 0.
    explicit ParallelIterator(std::vector<std::unique_ptr<PyContainer::Iterator>> children)
        : children_(std::move(children))
    {
    }
    void advance() override
    {
        for (auto &child : children_)
            child->advance();
        ++position_;
    }
    PyObject *item(size_t i) override
    {
        PyObject *obj = children_.at(i)->item();
        if (!obj)
            throw_error(InterfaceError, "Arguments have different shapes");
        return Py_NewRef(obj);
    }
    PyObject *key() override { return checked(Py_BuildValue("n", position_)); }
    bool valid() override
    {
        // Without children the counts below would be 0 and 0, which would read as valid forever.
        if (children_.empty())
            return false;
        size_t count = 0;
        for (auto &child : children_)
            count += child->valid() ? 1 : 0;
        if (count == children_.size())
            return true;
        if (count == 0)
            return false;
        // Some children have ended and others have not. This catches lengths unknown beforehand: a
        // list of 3 beside a generator of 2 fails at position 2, after two rounds were already
        // delivered.
        throw_error(InterfaceError, "Arguments have different shapes");
    }

private:
    std::vector<std::unique_ptr<PyContainer::Iterator>> children_;
    Py_ssize_t position_ = 0;
};

class ParallelContainers::DictIterator : public ParallelContainers::Iterator {
public:
    // Takes over one reference to each dictionary. The first one's keys drive the loop, so the
    // insertion order of the others does not matter.
    DictIterator(std::unique_ptr<PyContainer::Iterator> keys, std::vector<PyObject *> args)
        : keys_(std::move(keys)), args_(std::move(args))
    {
    }
    ~DictIterator() override
    {
        for (PyObject *arg : args_)
            Py_XDECREF(arg);
    }
    void advance() override { keys_->advance(); }
    PyObject *item(size_t i) override
    {
        PyObject *key = keys_->item();
        PyObject *value = PyDict_GetItemWithError(args_.at(i), key);
        if (!value) {
            // The lookup returns null without an error when the key is absent. As the lengths were
            // compared beforehand, finding every key also means that the dictionaries have the
            // same keys: {a, b} beside {a, c} fails at b.
            if (!PyErr_Occurred())
                PyErr_Format(InterfaceError, "No entry in dictionary arg for key %S", key);
            throw_pending();
        }
        return Py_NewRef(value);
    }
    PyObject *key() override { return Py_NewRef(keys_->item()); }
    bool valid() override { return keys_->valid(); }

private:
    std::unique_ptr<PyContainer::Iterator> keys_;
    std::vector<PyObject *> args_;
};

class ParallelContainers::NumPyIterator : public ParallelContainers::Iterator {
public:
    NumPyIterator(PyObject *nditer, size_t count) : nditer_(nditer), count_(count) {}
    ~NumPyIterator() override
    {
        Py_XDECREF(current_);
        Py_XDECREF(nditer_);
    }
    void advance() override
    {
        // Loads the first element if nothing has been read yet, so that the fetch after it moves
        // to the second.
        start();
        fetch();
    }
    PyObject *item(size_t i) override
    {
        start();
        if (!current_)
            throw_error(InterfaceError, "Arguments have different shapes");
        PyObject *entry = current_;
        // nditer yields a tuple for several operands but a bare array for one. The tuple entry is
        // borrowed from the current element.
        if (count_ > 1 || PyTuple_Check(current_))
            entry = PyTuple_GetItem(current_, static_cast<Py_ssize_t>(i));
        if (!entry)
            throw_pending();
        // The entry is a zero-dimensional array; this takes out the Python object.
        return checked(PyObject_CallMethod(entry, "item", nullptr));
    }
    // Joins the current index with commas: the index (1, 2) gives the string "1,2".
    PyObject *key() override
    {
        PyObject *index = checked(PyObject_GetAttrString(nditer_, "multi_index"));
        std::string text;
        Py_ssize_t n = PyTuple_Check(index) ? PyTuple_GET_SIZE(index) : 0;
        for (Py_ssize_t k = 0; k < n; ++k) {
            PyObject *s = PyObject_Str(PyTuple_GET_ITEM(index, k));
            const char *part = s ? PyUnicode_AsUTF8(s) : nullptr;
            if (!part) {
                Py_XDECREF(s);
                Py_DECREF(index);
                throw_pending();
            }
            if (k)
                text += ",";
            text += part;
            Py_DECREF(s);
        }
        Py_DECREF(index);
        return checked(
            PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    }
    bool valid() override
    {
        start();
        return current_ != nullptr;
    }

private:
    void start()
    {
        if (!started_) {
            started_ = true;
            fetch();
        }
    }
    void fetch()
    {
        Py_CLEAR(current_);
        current_ = PyIter_Next(nditer_);
        if (!current_ && PyErr_Occurred())
            throw_pending();
    }

    PyObject *nditer_;
    size_t count_;
    PyObject *current_ = nullptr;
    bool started_ = false;
};

// Sizes must match exactly, with no broadcasting. A length of -1 fits any one-dimensional length,
// and the first known length becomes the reference: -1, 3, 4 takes 3 from the second container and
// fails at the third.
void ParallelContainers::check_container_shapes() const
{
    if (containers_.size() < 2)
        return;
    const bool dict = containers_[0]->is_dict();
    std::vector<Py_ssize_t> ref = containers_[0]->shape();
    for (size_t i = 1; i < containers_.size(); ++i) {
        if (containers_[i]->is_dict() != dict)
            throw_error(InterfaceError,
                        "Dictionary arguments are not compatible with other argument types");
        std::vector<Py_ssize_t> shape = containers_[i]->shape();
        if (shape == ref)
            continue;
        if (shape.size() != 1 || ref.size() != 1)
            throw_error(InterfaceError, "Arguments have different shapes");
        if (shape[0] == -1)
            continue;
        if (ref[0] == -1) {
            ref[0] = shape[0];
            continue;
        }
        throw_error(InterfaceError, "Arguments have different shapes");
    }
}

std::unique_ptr<ParallelContainers::Iterator> ParallelContainers::make_parallel_iterator() const
{
    // Must come first: the choices below look only at the first container, and nditer would
    // otherwise broadcast a 2x1 array against a 2x3 one.
    check_container_shapes();
    if (!containers_.empty() && containers_[0]->is_dict()) {
        std::vector<PyObject *> args;
        for (auto &c : containers_)
            args.push_back(Py_NewRef(c->object()));
        std::unique_ptr<PyContainer::Iterator> keys;
        try {
            keys = containers_[0]->iterator();
        }
        catch (...) {
            // The references are still raw here, as no DictIterator owns them yet.
            for (PyObject *arg : args)
                Py_DECREF(arg);
            throw;
        }
        return std::make_unique<DictIterator>(std::move(keys), std::move(args));
    }
    if (!containers_.empty() && containers_[0]->shape().size() >= 2) {
        PyObject *objects = checked(PyList_New(0));
        for (auto &c : containers_) {
            if (PyList_Append(objects, c->object()) < 0) {
                Py_DECREF(objects);
                throw_pending();
            }
        }
        // multi_index is what key() reads; refs_ok admits arrays of objects.
        PyObject *flags = Py_BuildValue("[ss]", "multi_index", "refs_ok");
        PyObject *numpy = flags ? PyImport_ImportModule("numpy") : nullptr;
        PyObject *nditer =
            numpy ? PyObject_CallMethod(numpy, "nditer", "OO", objects, flags) : nullptr;
        Py_XDECREF(numpy);
        Py_XDECREF(flags);
        Py_DECREF(objects);
        // Checked only after the temporaries are released. Each call above is skipped once an
        // earlier one has failed, so the first error is the one raised.
        checked(nditer);
        return std::make_unique<NumPyIterator>(nditer, containers_.size());
    }
    // The remaining case covers one-dimensional and scalar arguments; with no containers the
    // result is an iterator that is never valid.
    std::vector<std::unique_ptr<PyContainer::Iterator>> children;
    for (auto &c : containers_)
        children.push_back(c->iterator());
    return std::make_unique<ParallelIterator>(std::move(children));
}

}  // namespace korvex
