// problem.addIndicator: pairs of a binary condition (x == 1, x == 0, or a variable x) and a
// linear or quadratic constraint that must hold when the condition does. The constraint
// becomes a row first when it is not one yet.
#include "model/constraint.h"
#include "model/expression.h"
#include "model/nonlinear.h"
#include "model/operands.h"
#include "model/var.h"
#include "module/controls.h"
#include "module/convert.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "problem/add_common.h"
#include "problem/add_constraints.h"
#include "problem/adders.h"
#include "problem/containers.h"
#include "problem/id_index_map.h"
#include "problem/problem_object.h"
#include "problem/registry.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace korvex {

namespace {

bool is_constraint(PyObject *obj)
{
    return PyObject_TypeCheck(obj, &constraint_type);
}

using IndicatorPairs = std::vector<std::pair<Ref, Ref>>;

// Accepts only a tuple of exactly two items whose second is a constraint; the first may also be a
// bare variable. A list of two constraints is not a pair, so the walk descends into it instead.
bool is_indicator_pair(PyObject *obj)
{
    if (!PyTuple_Check(obj) || PyTuple_GET_SIZE(obj) != 2)
        return false;
    PyObject *a = PyTuple_GET_ITEM(obj, 0), *b = PyTuple_GET_ITEM(obj, 1);
    return (is_constraint(a) || is_var(a)) && is_constraint(b);
}

// Takes strong references, so the pair outlives the tuple it came from, which a generator may drop
// as soon as the walk moves on. The item access is unchecked: callers test is_indicator_pair
// first.
void take_pair(PyObject *obj, IndicatorPairs &pairs)
{
    pairs.emplace_back(Ref(new_ref(PyTuple_GET_ITEM(obj, 0))),
                       Ref(new_ref(PyTuple_GET_ITEM(obj, 1))));
}

int not_a_pair()
{
    PyErr_SetString(ModelError,
                    "Invalid indicator constraints: pass either two constraints or "
                    "one or more tuples, each containing two constraints");
    return -1;
}

int pair_leaf(ProblemObject *, PyObject *leaf, void *data)
{
    if (!is_indicator_pair(leaf))
        return not_a_pair();
    take_pair(leaf, *static_cast<IndicatorPairs *>(data));
    return 0;
}

// The pair test comes before the descent because a pair is itself a tuple: walking into it would
// split the condition from its constraint. The walk gets this same function as its recursion step,
// so nested containers are tested the same way.
int pair_recurse(ProblemObject *ctx, PyObject *item, LeafStep leaf, void *data, int depth)
{
    if (is_indicator_pair(item)) {
        take_pair(item, *static_cast<IndicatorPairs *>(data));
        return 0;
    }
    return walk_nested_items(ctx, item, pair_recurse, leaf, data, depth);
}

/// The constraint is a row of this problem already.
bool is_row_of(ProblemObject *prob, ConstraintObject *c)
{
    // A linked constraint knows its problem directly. An unlinked one over unlinked variables
    // (link kind 1) is recognised by its serial id in the problem's id map; any other unlinked
    // constraint is not a row here.
    if (c->linked())
        return c->problem() == prob;
    return c->link_kind() == 1 && idmap_contains(prob->unlinked_con_ids, c->serial_id());
}

int check_indicator_constraint(ProblemObject *prob, PyObject *con, bool *is_row)
{
    ConstraintObject *c = as_constraint(con);
    if (c->deleted()) {
        PyErr_SetString(ModelError, "Constraint has been deleted from the problem");
        return -1;
    }
    if (!c->initialized()) {
        PyErr_SetString(ModelError, "Constraint is not initialized");
        return -1;
    }
    if (c->linked() && c->problem() != prob) {
        PyErr_SetString(ModelError,
                        "Indicator constraint has already been added to another problem");
        return -1;
    }
    // A problem holds either linked or unlinked objects. This test refuses a constraint over
    // unlinked variables in a problem with linked ones, and the next one refuses the opposite mix.
    if (c->unlinked() && c->link_kind() == 1 && has_linked_objects(prob)) {
        PyErr_SetString(ModelError,
                        "Indicator constraint cannot be added because it contains "
                        "unlinked variables");
        return -1;
    }
    if (c->unlinked() && c->link_kind() == 2 && has_unlinked_objects(prob)) {
        PyErr_SetString(ModelError,
                        "Indicator constraint cannot be added because one or more "
                        "variables are linked to another problem");
        return -1;
    }
    *is_row = is_row_of(prob, c);
    // The body matters only when it is about to be converted into a new row, so a constraint that
    // already is one skips the checks below.
    if (*is_row)
        return 0;
    PyObject *body = c->body();
    if (!body || body == Py_None) {
        PyErr_SetString(ModelError, "Indicator constraint cannot be added because it has no body");
        return -1;
    }
    OperandKind kind = operand_kind(body);
    if (kind == kInvalidOperand) {
        PyErr_SetString(ModelError, "Invalid constraint assigned to indicator");
        return -1;
    }
    if (kind == kNonlinearOperand) {
        PyErr_SetString(ModelError, "Nonlinear indicator constraints are not allowed");
        return -1;
    }
    return 0;
}

int invalid_condition()
{
    PyErr_SetString(ModelError,
                    "Invalid indicator expression. Must be var==0 or var==1, where "
                    "var is a binary variable");
    return -1;
}

/// Variable and direction of a condition.
int read_condition(ProblemObject *prob, PyObject *cond, PyObject **var, int *direction)
{
    if (is_var(cond)) {
        *var = cond;
        *direction = 1;
        return 0;
    }
    // is_indicator_pair lets only variables and constraints through as conditions, so what is left
    // here is a constraint and the cast below holds.
    if (check_constraint_state(cond) != 0)
        return -1;
    ConstraintObject *c = as_constraint(cond);
    if (c->linked() || is_row_of(prob, c)) {
        PyErr_Format(ModelError,
                     "Indicator condition has already been added as a constraint to %s problem",
                     c->linked() && c->problem() != prob ? "another" : "the");
        return -1;
    }
    PyObject *body = c->body();
    if (!body || body == Py_None) {
        PyErr_SetString(ModelError,
                        "Indicator constraint cannot be added because the condition has no body");
        return -1;
    }
    if (is_var(body)) {
        *var = body;
    }
    else if (is_expression(body)) {
        ExpressionObject *e = as_expression(body);
        // The expression must be a single linear term with coefficient exactly 1, with no constant
        // and no quadratic terms. 2*x == 2 is refused for its coefficient 2.0, although it is
        // equivalent to x == 1. The variable handed back is borrowed from the expression, which
        // the caller's pair keeps alive through the condition.
        if (e->constant != 0.0 || (e->quadratic && !e->quadratic->empty()) || !e->linear() ||
            e->linear()->size() != 1 || e->linear()->begin()->second != 1.0)
            return invalid_condition();
        *var = reinterpret_cast<PyObject *>(e->linear()->begin()->first);
    }
    else {
        return invalid_condition();
    }
    // Both sides must match exactly: x == 1 has bounds 1 and 1 and gives direction 1, x == 0 gives
    // -1. x <= 1 fails because its lower bound is not 1, and x == 0.5 matches neither case.
    const double lb = get_constraint_lb(cond), ub = get_constraint_ub(cond);
    if (lb == 1.0 && ub == 1.0)
        *direction = 1;
    else if (lb == 0.0 && ub == 0.0)
        *direction = -1;
    else
        return invalid_condition();
    return 0;
}

/// One pair; *new_row receives the row added for the constraint, or -1.
int add_indicator(ProblemObject *prob, PyObject *cond, PyObject *con, int32_t *new_row)
{
    *new_row = -1;
    bool is_row = false;
    if (check_indicator_constraint(prob, con, &is_row) != 0)
        return -1;
    PyObject *var = nullptr;
    int direction = 0;
    if (read_condition(prob, cond, &var, &direction) != 0)
        return -1;
    // The condition's column is resolved before any row is added, so a bad condition fails with
    // nothing to take back.
    int32_t col;
    if (conv_var2colidx(prob, var, &col, "indicator condition") != 0)
        return -1;
    // The call object lives only in this block: if a step fails, its destructor takes the row and
    // the list entry back. finish() must succeed before the row number is asked for below, since
    // it links the constraint to its row.
    if (!is_row) {
        ConstraintCall call(prob);
        if (call.begin() != 0 || call.add(con, nullptr) != 0 || call.finish() != 0)
            return -1;
    }
    int32_t row;
    if (conv_con2rowidx(prob, con, &row) != 0)
        return -1;
    if (!is_row)
        *new_row = row;
    if (guarded_call_KRVNsetindicators(prob, 1, &row, &col, &direction) != 0) {
        raise_problem_error(prob);
        if (*new_row >= 0) {
            // The row made for this pair goes again, with its constraint object. It lies above
            // every row of an add call still open on the problem.
            StashSlot pending = nullptr;
            // The library's error is set aside during the clean-up and put back afterwards, so the
            // caller sees why the indicator failed and not an error from the deletion.
            stash_pending_error(&pending);
            AddCallStep step(prob);
            if (delete_and_renumber(prob, *new_row, *new_row, nullptr, kRowKind) != 0)
                PyErr_Clear();
            restore_stashed_error(&pending);
            *new_row = -1;
        }
        return -1;
    }
    return 0;
}

}  // namespace

PyObject *problem_addIndicator(PyObject *self, PyObject *args)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        auto *prob = reinterpret_cast<ProblemObject *>(self);
        if (require_problem_handle(prob) < 0)
            return nullptr;
        // The pairs are gathered before the first one is applied, so a malformed argument is
        // reported before any row or indicator is added.
        IndicatorPairs pairs;
        int rc = 0;
        // For addIndicator(x == 1, c) the argument tuple is itself the pair. For addIndicator((x
        // == 1, c1), (y == 0, c2)) it also has two items, but they are tuples, so it is walked.
        if (is_indicator_pair(args))
            take_pair(args, pairs);
        else
            rc = walk_nested_items(prob, args, pair_recurse, pair_leaf, &pairs, kMaxNestingDepth);
        if (rc != 0)
            return nullptr;
        // Rows given indicators by the call: those that were rows before, and those the call
        // added (the walk above may run Python code, so rows are known by what each pair did).
        std::vector<int32_t> old_rows, new_rows;
        for (auto &pair : pairs) {
            int32_t new_row = -1;
            if (add_indicator(prob, pair.first.get(), pair.second.get(), &new_row) == 0) {
                if (new_row >= 0) {
                    new_rows.push_back(new_row);
                }
                else {
                    int32_t row;
                    // A constraint may occur in several pairs. If the first adds it as row 7, the
                    // second finds it already a row and reports -1; the search in new_rows keeps 7
                    // out of old_rows, since deleting the row on failure is enough.
                    if (conv_con2rowidx(prob, pair.second.get(), &row) == 0 &&
                        std::find(new_rows.begin(), new_rows.end(), row) == new_rows.end())
                        old_rows.push_back(row);
                    PyErr_Clear();
                }
                continue;
            }
            // Undo the pairs that succeeded: first the indicators of rows that existed before
            // the call, then the rows this call added (with their constraint objects). These
            // lie above every row of an add call still open on the problem.
            StashSlot pending = nullptr;
            // The failing pair is in neither list, because add_indicator has already dealt with
            // its own row.
            stash_pending_error(&pending);
            // old_rows is used while its numbers still hold, before the deletion below shifts
            // rows.
            for (int32_t row : old_rows)
                guarded_call_KRVNdelindicators(prob, row, row);
            AddCallStep step(prob);
            delete_indices(prob, new_rows, kRowKind);
            PyErr_Clear();
            restore_stashed_error(&pending);
            return nullptr;
        }
        return new_none_ref();
    });
}

}  // namespace korvex
