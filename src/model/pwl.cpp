// korvex.pwl: a dictionary of intervals and linear pieces turned into a Pwl node whose list is
// [variable, x1, y1, x2, y2, ...] with the breakpoints in ascending x.
#include "model/expression.h"
#include "model/maps.h"
#include "model/nonlinear.h"
#include "model/operands.h"
#include "module/errors.h"
#include "module/module_functions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace korvex {

namespace {

// Converts a dictionary of intervals into the breakpoint list of a piecewise linear node. Each key
// is read as an interval and each value as slope, intercept and variable, and the piece is
// evaluated at both ends to give a segment. Infinite ends are pulled in to a finite point on the
// same line where the other end is finite. The segments are then sorted, checked for overlap and
// written out, leaving out an end point where the next segment continues the line. The overlap
// check and the merging both depend on the sort coming first.
constexpr double kInfinity = 1e20;
constexpr double kFiniteWidth = 0.88;  // width given to an interval with an infinite end
// Absolute tolerance, used both for a gap in x and for a jump in value between neighbouring
// segments.
constexpr double kBreakTolerance = 1e-6;

struct PwlSegment {
    double start, end;
    double value_start, value_end;
};

/// One piece: value = slope * x + intercept, of `var` (borrowed, null for a constant).
struct Piece {
    // The defaults describe a constant: only the intercept has to be filled in for a number.
    double slope = 0.0, intercept = 0.0;
    PyObject *var = nullptr;
};

// The format must hold exactly one %S, which is filled with obj. Null is returned so that callers
// can return the call directly.
PyObject *model_error(const char *format, PyObject *obj)
{
    PyErr_Format(ModelError, format, obj);
    return nullptr;
}

/// Reads a dictionary value as a piece; -1 with ModelError for anything else.
int read_piece(PyObject *value, Piece *piece)
{
    // A number goes straight into the intercept; for anything else the intercept keeps its default
    // 0, which the variable and linterm cases rely on.
    int is_number = number_or_not(value, &piece->intercept);
    if (is_number < 0)
        return -1;
    if (is_number)
        return 0;
    if (is_var(value)) {
        piece->slope = 1.0;
        piece->var = value;
        return 0;
    }
    if (is_linterm(value)) {
        piece->slope = as_linterm(value)->coef;
        piece->var = as_linterm(value)->var;
        return 0;
    }
    if (is_expression(value)) {
        ExpressionObject *e = as_expression(value);
        if (e->quadratic && quadmap_count_terms(e->quadratic) > 0) {
            model_error(
                "Expression %S not suitable for a piecewise linear function; it must be "
                "a constant or a linear function",
                value);
            return -1;
        }
        if (e->linear() && e->linear()->size() > 1) {
            model_error(
                "Expression %S not suitable for a piecewise linear function; it must "
                "contain one variable only",
                value);
            return -1;
        }
        piece->intercept = e->constant;
        // 2*x + 1 gives slope 2 and intercept 1; without a linear term the piece stays a constant
        // with a null variable.
        if (e->linear() && e->linear()->size() == 1) {
            piece->var = reinterpret_cast<PyObject *>(e->linear()->begin()->first);
            piece->slope = e->linear()->begin()->second;
        }
        return 0;
    }
    model_error(
        "Expression %S not suitable for a piecewise linear function; it must be a "
        "constant or a linear function",
        value);
    return -1;
}

/// Reads a key (a, b); -1 with ModelError unless it is a two-tuple of numbers with a <= b
/// (NaN compares false and is refused).
int read_interval(PyObject *key, double *a, double *b)
{
    if (!PyTuple_Check(key) || PyTuple_GET_SIZE(key) != 2) {
        model_error(
            "All keys in the dictionary argument of korvex.pwl must be two-tuples; <%S> "
            "is not",
            key);
        return -1;
    }
    PyObject *first = PyTuple_GET_ITEM(key, 0), *second = PyTuple_GET_ITEM(key, 1);
    bool ok = is_number_operand(first) && is_number_operand(second);
    if (ok) {
        *a = number_value(first);
        *b = number_value(second);
        // One check covers both conversions, since -1.0 is also a legal interval end.
        if (PyErr_Occurred())
            return -1;
        ok = *a <= *b;
    }
    if (!ok) {
        model_error(
            "All keys in the dictionary argument of korvex.pwl must be two-tuples with "
            "two constant numbers: [a,b] such that a<b; <%S> is not",
            key);
        return -1;
    }
    return 0;
}

PyObject *overlap_error(const PwlSegment &s, const PwlSegment &t)
{
    // PyErr_Format has no conversion for a C double, so the ends are boxed and printed with %S.
    Ref a(PyFloat_FromDouble(s.start)), b(PyFloat_FromDouble(s.end));
    Ref c(PyFloat_FromDouble(t.start)), d(PyFloat_FromDouble(t.end));
    if (!a || !b || !c || !d)
        return nullptr;
    PyErr_Format(ModelError, "Interval [%S,%S] overlaps with [%S,%S] in piecewise linear function",
                 a.get(), b.get(), c.get(), d.get());
    return nullptr;
}

int append_float(PyObject *list, double x)
{
    Ref f(PyFloat_FromDouble(x));
    return f ? PyList_Append(list, f.get()) : -1;
}

// For {(1,4): 2*x+1, (4,6): 4*x+5} the segments have values 3 to 9 and 21 to 29. The values differ
// at 4, so the list becomes [x, 1, 3, 4, 9, 4, 21, 6, 29]. With 4*x-7 as second piece the values
// meet at 9 and the list is [x, 1, 3, 4, 9, 6, 17].
PyObject *make_pwl(PyObject *dict)
{
    if (!PyDict_Check(dict)) {
        PyErr_SetString(ModelError,
                        "Function korvex.pwl only accepts a dictionary; a call must be for "
                        "example korvex.pwl({(1,4): 2*x+1, (4,6): 4*x+5, ...})");
        return nullptr;
    }
    std::vector<PwlSegment> segments;
    segments.reserve(static_cast<size_t>(PyDict_GET_SIZE(dict)));
    PyObject *variable = nullptr;  // borrowed from the dict (held by `hold` below)
    bool named_by_piece = false;
    // Own the items: formatting a message can run Python code.
    Ref items(PyDict_Items(dict));
    if (!items)
        return nullptr;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
        PyObject *key = PyTuple_GET_ITEM(PyList_GET_ITEM(items.get(), i), 0);
        PyObject *value = PyTuple_GET_ITEM(PyList_GET_ITEM(items.get(), i), 1);
        // A None key adds no segment; it names the variable for a function whose pieces are all
        // constants.
        if (key == Py_None) {
            if (!is_var(value))
                return model_error(
                    "Tuple (None, Obj) must have an korvex.var() object as Obj, "
                    "found <%S>",
                    value);
            variable = value;
            continue;
        }
        double a, b;
        Piece piece;
        if (read_interval(key, &a, &b) < 0 || read_piece(value, &piece) < 0)
            return nullptr;
        if (piece.var) {
            // The first piece with a variable replaces one named by an earlier None key; constant
            // pieces never get here.
            if (!named_by_piece) {
                variable = piece.var;
                named_by_piece = true;
            }
            else if (piece.var != variable) {
                char interval[96];
                std::snprintf(interval, sizeof interval, "[%g,%g]", a, b);
                PyErr_Format(ModelError,
                             "Expression in %s interval contains variable %S while another "
                             "variable has been used in the same function",
                             interval, piece.var);
                return nullptr;
            }
        }
        auto at = [&](double x) { return piece.slope * x + piece.intercept; };
        PwlSegment s{a, b, at(a), at(b)};
        // Both the end and its value are tested, because a constant piece has a finite value even
        // at -1e20. For (-1e20, 4) with 2*x+1 the start becomes 3.12 and its value 7.24. If both
        // sides are infinite there is no finite point to measure from, and neither branch changes
        // the segment.
        if ((std::fabs(s.value_start) >= kInfinity || s.start <= -kInfinity) &&
            std::fabs(s.value_end) < kInfinity && s.end < kInfinity) {
            s.start = s.end - kFiniteWidth;
            s.value_start = at(s.start);
        }
        // The mirror case: (4, 1e20) with 3*x ends at 4.88 with value 14.64.
        if ((std::fabs(s.value_end) >= kInfinity || s.end >= kInfinity) &&
            std::fabs(s.value_start) < kInfinity && s.start > -kInfinity) {
            s.end = s.start + kFiniteWidth;
            s.value_end = at(s.end);
        }
        segments.push_back(s);
    }
    // Reached for an empty dictionary or when all pieces are constants and no None key is given.
    if (!variable)
        return model_error(
            "No variable specified for this piecewise linear function: %S; Are "
            "all values constant? If so, add a key-value pair (None: x) to the "
            "dictionary with the variable associated to the piecewise linear",
            dict);
    // Equal intervals keep their dictionary order, so the outcome never depends on the sort.
    std::stable_sort(segments.begin(), segments.end(),
                     [](const PwlSegment &s, const PwlSegment &t) {
                         // The end breaks ties so that a zero-length interval (3,3) sorts before
                         // (3,5). In the other order the overlap check would compare 5 with 3 and
                         // refuse the pair.
                         return s.start < t.start || (s.start == t.start && s.end < t.end);
                     });
    // Comparing neighbours is enough once the starts are sorted and start <= end holds in each
    // segment. A shared end point is allowed.
    for (size_t k = 0; k + 1 < segments.size(); ++k)
        if (segments[k].end > segments[k + 1].start)
            return overlap_error(segments[k], segments[k + 1]);

    Ref list(PyList_New(0));
    if (!list || PyList_Append(list.get(), variable) < 0)
        return nullptr;
    for (size_t k = 0; k < segments.size(); ++k) {
        const PwlSegment &s = segments[k];
        bool close = k + 1 == segments.size();
        if (!close) {
            const PwlSegment &t = segments[k + 1];
            // The end point is written only if the next segment starts later or at another value;
            // otherwise the next start stands for both. The last segment is closed
            // unconditionally, as nothing follows it.
            close = t.start - kBreakTolerance > s.end ||
                    std::fabs(s.value_end - t.value_start) > kBreakTolerance;
        }
        if (append_float(list.get(), s.start) < 0 || append_float(list.get(), s.value_start) < 0)
            return nullptr;
        if (close &&
            (append_float(list.get(), s.end) < 0 || append_float(list.get(), s.value_end) < 0))
            return nullptr;
    }
    return make_nonlinear(true, NonlinearOp::Pwl, list.get());
}

}  // namespace

PyObject *fn_pwl(PyObject *, PyObject *arg)
{
    return entry_frame<PyObject *>(nullptr, [&] { return make_pwl(arg); });
}

}  // namespace korvex
