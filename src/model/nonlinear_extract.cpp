// The linear and quadratic terms that can be read off a nonlinear tree by distributing
// constant factors through sums, differences, negations, products with numbers, quotients by
// numbers and first powers.
#include "model/expression.h"
#include "model/nonlinear_internal.h"
#include "module/errors.h"

namespace korvex {

namespace {

// Walks a nonlinear tree from the root with a running factor and gathers the terms that stay
// linear or quadratic once the constants are multiplied out. The recursive visit carries the
// factor down through the node kinds it can open and hands the operands it reaches that are not
// nodes to a sink, which adds their scaled terms to its map. The two entry points differ in sink
// and map functions and share extract_terms, which owns the map and turns it into lists. Parts
// that cannot be distributed are left out without an error.
constexpr int kExtractBudget = 64;

// Accumulation into one of the two maps; the node rules are shared.
struct LinearSink {
    LinearTermMap *map;
    int leaf(PyObject *o, double f)
    {
        if (is_var(o))
            return linmap_add(map, as_var(o), f);
        if (is_linterm(o)) {
            LintermObject *t = as_linterm(o);
            return linmap_add(map, as_var(t->var), f * t->coef);
        }
        if (is_expression(o) && as_expression(o)->linear()) {
            // The expression's map is not touched while ours grows (they differ).
            for (const auto &term : *as_expression(o)->linear())
                if (linmap_add(map, term.first, term.second * f) < 0)
                    return -1;
        }
        // Operands without a linear part, such as plain numbers, add nothing and are not an error.
        return 0;
    }
};

struct QuadraticSink {
    QuadraticTermMap *map;
    int add(VarObject *u, VarObject *w, double c)
    {
        if (quadmap_add(map, u, w, c) < 0) {
            PyErr_NoMemory();
            return -1;
        }
        return 0;
    }
    int leaf(PyObject *o, double f)
    {
        if (is_quadterm(o)) {
            QuadtermObject *t = as_quadterm(o);
            return add(as_var(t->var1), as_var(t->var2), f * t->coef);
        }
        if (is_expression(o) && as_expression(o)->quadratic) {
            // The quadratic map is nested: the outer key is one variable, and its inner map holds
            // the partner variables with their coefficients.
            for (const auto &outer : *as_expression(o)->quadratic)
                for (const auto &inner : *outer.second)
                    if (add(outer.first, inner.first, inner.second * f) < 0)
                        return -1;
        }
        return 0;
    }
};

// 1 with the value when obj is a number, 0 when not, -1 on a conversion error.
int number_of(PyObject *obj, double *d)
{
    return number_or_not(obj, d);
}

template <class Sink>
int visit(Sink &sink, PyObject *o, double f, int budget)
{
    // A leaf is taken whatever budget remains; the limit stops just the opening of nodes.
    if (!is_nonlinear(o))
        return sink.leaf(o, f);
    // The root starts at 64 and each level takes one, so a node on the 64th level arrives with 1
    // and is not opened. This bounds the recursion.
    const bool stop = budget <= 1;
    NonlinearObject *node = as_nonlinear(o);
    PyObject *args = node->args;
    if (!args)
        return 0;
    const bool seq = is_arg_sequence(args);
    const Py_ssize_t n = seq ? arg_count(args) : 0;
    switch (static_cast<NonlinearOp>(node->op)) {
    case NonlinearOp::Sum:
        if (stop || !seq)
            return 0;
        for (Py_ssize_t i = 0; i < n; ++i)
            if (visit(sink, arg_item(args, i), f, budget - 1) < 0)
                return -1;
        return 0;
    case NonlinearOp::Minus:
        if (stop || !seq || n != 2)
            return 0;
        if (visit(sink, arg_item(args, 0), f, budget - 1) < 0)
            return -1;
        // The sign travels with the factor: in -(2*x - y) the negation passes -1 down, so x gets
        // -2 and y gets -(-1) = 1.
        return visit(sink, arg_item(args, 1), -f, budget - 1);
    case NonlinearOp::Negate:
        if (stop || seq)
            return 0;
        return visit(sink, args, -f, budget - 1);
    // Numbers are folded into the factor wherever they stand. For 2 * (x + 3*y) * 5 it becomes 10,
    // which gives 10 for x and 30 for y.
    case NonlinearOp::Product: {
        if (!seq)
            return 0;
        double factor = f;
        PyObject *other = nullptr;
        Py_ssize_t others = 0;
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject *item = arg_item(args, i);
            double d = 0;
            const int rc = number_of(item, &d);
            if (rc < 0)
                return -1;
            if (rc) {
                factor *= d;
            }
            else {
                other = item;
                ++others;
            }
        }
        // A product x * y of two non-numbers is skipped by both sinks, and a product of numbers
        // alone has no term to give. The depth test follows the loop, so a failed number
        // conversion is still reported at the limit.
        if (others != 1 || stop)
            return 0;
        return visit(sink, other, factor, budget - 1);
    }
    case NonlinearOp::Divide: {
        if (!seq || n != 2)
            return 0;
        double d = 0;
        const int rc = number_of(arg_item(args, 1), &d);
        if (rc < 0)
            return -1;
        // (4*x + 6*y) / 2 passes 0.5 down and gives 2 and 3. A zero divisor is skipped because f /
        // d would not be a finite factor.
        if (!rc || d == 0.0 || stop)
            return 0;
        return visit(sink, arg_item(args, 0), f / d, budget - 1);
    }
    case NonlinearOp::Power: {
        if (!seq || n != 2)
            return 0;
        double d = 0;
        const int rc = number_of(arg_item(args, 1), &d);
        if (rc < 0)
            return -1;
        // The exponent must equal 1.0 exactly; x ** 2 adds nothing, even for the quadratic sink.
        if (!rc || d != 1.0 || stop)
            return 0;
        return visit(sink, arg_item(args, 0), f, budget - 1);
    }
    default: return 0;
    }
}

/// The terms a Sink collects from `self` into a new map, as lists.
template <class Sink, class Map>
PyObject *extract_terms(PyObject *self, Map *(*make)() noexcept, void (*release)(Map **) noexcept,
                        PyObject *(*to_lists)(const Map *))
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        Map *map = make();
        if (!map)
            return PyErr_NoMemory();
        struct Release {
            Map *&map;
            void (*release)(Map **) noexcept;
            // Runs on each return after this point, so a partly filled map is freed when the walk
            // fails.
            ~Release() { release(&map); }
        } guard{map, release};
        Sink sink{map};
        if (visit(sink, self, 1.0, kExtractBudget) < 0)
            return nullptr;
        PyObject *result = to_lists(map);
        raise_lib_error(nullptr, result);
        return result;
    });
}

}  // namespace

PyObject *nonlinear_extract_linear(PyObject *self, PyObject *)
{
    return extract_terms<LinearSink>(self, linmap_new, linmap_free, linear_terms_to_lists);
}

PyObject *nonlinear_extract_quadratic(PyObject *self, PyObject *)
{
    return extract_terms<QuadraticSink>(self, quadmap_new, quadmap_free, quadratic_terms_to_lists);
}

}  // namespace korvex
