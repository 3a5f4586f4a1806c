// C API of control and attribute values: typed reads and writes by id on the optimizer handle
// (every id of every list), per-objective controls and per-solve attributes, the KNLP variants
// on the companion (nonlinear ids), defaults, copying and dumping.
//
// Two ids are not stored among the control values: the objective controls 20001-20005 are
// fields of the model's objectives (a plain access addresses objective 0), and the nonlinear
// objective sense 12146 is the model's objective sense. Changing either is a model change.
#include "api/attributes.h"
#include "base/text.h"
#include "controls/catalogue.h"
#include "controls/control_values.h"
#include "core/frame.h"
#include "core/problem.h"
#include "krvn.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace krvn {
namespace {

const char *type_phrase(ValueType t)
{
    switch (t) {
    case ValueType::Int:
    case ValueType::Int64: return "an integer";
    case ValueType::Double: return "a double";
    case ValueType::String: return "a string";
    }
    return "an unknown";
}

// Treats Int and Int64 as interchangeable, so callers ask for Int whatever the declared width:
// have Int64, want Int gives true, while have Double, want Int gives false. The 32-bit getters
// therefore have to narrow the result themselves.
bool same_kind(ValueType have, ValueType want)
{
    auto integer = [](ValueType t) { return t == ValueType::Int || t == ValueType::Int64; };
    return have == want || (integer(have) && integer(want));
}

// The control `id` for an access of type `want`; nonlinear_only restricts to the nonlinear list
// (functions on the companion).
const ControlDef &control_arg(int id, ValueType want, bool nonlinear_only = false)
{
    // A null result means the id is not a control. The fail calls must leave the function, since c
    // is dereferenced right after the block.
    const ControlDef *c = find_control(id);
    if (!c) {
        // The attribute catalogue is consulted only to give a better message when the caller used
        // the wrong family of functions.
        if (const AttribDef *a = find_attrib(id))
            fail(kInvalid, "id %d (%s) is an attribute, not a control", id, a->name);
        fail(kInvalid, "unknown control id %d", id);
    }
    // The list is tested before the type, so on the companion an id from another list is reported
    // as not nonlinear even if its type is wrong too.
    if (nonlinear_only && c->list != ListKind::Nonlinear)
        fail(kInvalid, "control %d (%s) is not a nonlinear control", id, c->name);
    if (!same_kind(c->type, want))
        fail(kInvalid, "control %s is %s control, not %s control", c->name, type_phrase(c->type),
             type_phrase(want));
    return *c;
}

// Counterpart of control_arg for attributes, with the same order of checks: existence, then list,
// then type.
const AttribDef &attrib_arg(int id, ValueType want, bool nonlinear_only = false)
{
    const AttribDef *a = find_attrib(id);
    if (!a) {
        if (const ControlDef *c = find_control(id))
            fail(kInvalid, "id %d (%s) is a control, not an attribute", id, c->name);
        fail(kInvalid, "unknown attribute id %d", id);
    }
    if (nonlinear_only && a->list != ListKind::Nonlinear)
        fail(kInvalid, "attribute %d (%s) is not a nonlinear attribute", id, a->name);
    if (!same_kind(a->type, want))
        fail(kInvalid, "attribute %s is %s attribute, not %s attribute", a->name,
             type_phrase(a->type), type_phrase(want));
    return *a;
}

// Turns an output pointer into a reference to assign through, failing on NULL. In "out_arg(v) =
// expr" C++17 evaluates the right side first, so a bad id is reported before a NULL v, and a
// failure on either side leaves the caller's variable untouched.
template <class T>
T &out_arg(T *v, const char *what = "value")
{
    if (!v)
        fail(kInvalid, "argument '%s' is NULL", what);
    return *v;
}

// Refuses a value outside the 32-bit range instead of truncating it: 2147483647 passes, 2147483648
// fails and has to be read with a 64-bit getter. kind and name only fill the message.
int narrow(const char *kind, const char *name, int64_t v)
{
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        fail(kInvalid, "%s %s: value %lld does not fit in 32 bits", kind, name,
             static_cast<long long>(v));
    return static_cast<int>(v);
}

// Model changes (objective sense, objective controls) are structural; other controls are not.
Access access_for(int id)
{
    // The access kind is needed before the call is entered, so the id is looked up here
    // unvalidated. An unknown id gives null and falls through to Change; the call's body then
    // looks it up again and reports it.
    const ControlDef *c = find_control(id);
    if (c && (c->list == ListKind::Objective || c->id == ctrl::knlp_objsense))
        return Access::Structural;
    return Access::Change;
}

// Has to run before objidx reaches the get and set helpers below, which index the objectives
// without a check of their own.
void check_objective(const Problem &p, int objidx)
{
    check_index("objective", objidx, p.model.nobjectives());
}

// ---- values: `obj` selects the objective of the per-objective controls ----

int64_t get_int(const Problem &p, const ControlDef &c, int obj = 0)
{
    // Only the priority depends on obj; for other ids obj is ignored and the problem-wide value is
    // returned, which is what KRVNgetobjintcontrol gives for an ordinary control.
    if (c.id == ctrl::priority)
        return p.model.objectives[obj].priority;
    return p.controls.get_int(c);
}

double get_double(const Problem &p, const ControlDef &c, int obj = 0)
{
    // Bound before the id is known to need it, so the model must have an objective at index obj
    // even for a read of an ordinary control.
    const Objective &o = p.model.objectives[obj];
    switch (c.id) {
    case ctrl::knlp_objsense: return static_cast<double>(p.model.sense);
    case ctrl::weight: return o.weight;
    case ctrl::abstol: return o.abstol;
    case ctrl::reltol: return o.reltol;
    case ctrl::rhs: return o.constant;
    }
    return p.controls.get_double(c);
}

void set_int(Problem &p, const ControlDef &c, int64_t v, int obj = 0)
{
    if (c.id == ctrl::priority) {
        // Checked before the assignment, so a refused value leaves the old priority in place and
        // the cast to int sees only a value that passed the control's check.
        check_int_value(c, v);
        p.model.objectives[obj].priority = static_cast<int>(v);
        return;
    }
    p.controls.set_int(c, v);
}

void set_double(Problem &p, const ControlDef &c, double v, int obj = 0)
{
    check_double_value(c, v);
    // An extra condition for the per-objective controls: an infinity that the check above would
    // admit is still refused, so this function cannot put one into an objective's weight,
    // tolerances or constant.
    if (c.list == ListKind::Objective && !std::isfinite(v))
        fail(kInvalid, "control %s: value %g is not finite", c.name, v);
    Objective &o = p.model.objectives[obj];
    switch (c.id) {
    case ctrl::knlp_objsense: p.model.sense = static_cast<int>(v); return;
    case ctrl::weight: o.weight = v; return;
    case ctrl::abstol: o.abstol = v; return;
    case ctrl::reltol: o.reltol = v; return;
    case ctrl::rhs: o.constant = v; return;
    }
    p.controls.set_double(c, v);
}

// Resets one control; the objective controls are reset for every objective.
void reset(Problem &p, const ControlDef &c)
{
    if (ControlValues::stored_here(c)) {
        p.controls.reset(c);
        return;
    }
    if (c.id == ctrl::knlp_objsense) {
        p.model.sense = 1;
        return;
    }
    // What remains are the per-objective controls. Going through the setters applies the same
    // checks to the default as to a caller's value. For the rhs id this overwrites each
    // objective's constant, which KRVNsetdefaults leaves alone.
    for (int k = 0; k < p.model.nobjectives(); ++k) {
        if (c.type == ValueType::Int)
            set_int(p, c, c.int_default, k);
        else
            set_double(p, c, c.dbl_default, k);
    }
}

// Resets the settings of every objective (priority, weight, tolerances; not its constant).
// Returns true if any value changed.
bool reset_objective_settings(Problem &p)
{
    bool changed = false;
    // A default-constructed Objective supplies the values here, while reset takes them from the
    // catalogue, so the two sources have to agree for both calls to give the same settings.
    const Objective def;
    for (Objective &o : p.model.objectives) {
        // Compared before the fields are overwritten, and accumulated with |= so that a change in
        // an early objective survives unchanged later ones.
        changed |= o.priority != def.priority || o.weight != def.weight || o.abstol != def.abstol ||
                   o.reltol != def.reltol;
        o.priority = def.priority;
        o.weight = def.weight;
        o.abstol = def.abstol;
        o.reltol = def.reltol;
    }
    return changed;
}

void set_objective_int(Problem &p, int objidx, int id, int64_t v)
{
    check_objective(p, objidx);
    const ControlDef &c = control_arg(id, ValueType::Int);
    // Without this test set_int would store an ordinary control for the whole problem and ignore
    // objidx.
    if (c.list != ListKind::Objective)
        fail(kInvalid, "control %s is not a per-objective integer control", c.name);
    set_int(p, c, v, objidx);
}

// Writes a string under the caller's size limit. len receives the full string length, not the
// number of characters copied, and does not count a terminator: for "abc", a call with buf NULL
// and bufsize 0 copies nothing and stores 3, so a caller can ask for the length first and then
// allocate 4 bytes.
void write_text(const std::string &s, char *buf, int bufsize, int *len)
{
    if (bufsize < 0)
        fail(kInvalid, "buffer size %d is negative", bufsize);
    if (!buf && bufsize > 0)
        fail(kInvalid, "argument 'buf' is NULL with buffer size %d", bufsize);
    if (buf && bufsize > 0)
        copy_text(s, buf, static_cast<size_t>(bufsize));
    if (len)
        *len = static_cast<int>(s.size());
}

constexpr int kStrControlBuffer = 1024;  // buffer of KRVNgetstrcontrol / KNLPgetstrcontrol

// Snapshot of the control values of a source problem (read under its own lock, so that two
// problems are never locked at once).
int snapshot_controls(KRVNprob src, KNLPprob nsrc, const char *fn, ControlValues &out)
{
    // The whole ControlValues object is copied while the source's lock is held, so out can be read
    // afterwards without it. Callers pass one handle and NULL for the other; a nonzero return
    // means the snapshot must not be used.
    auto body = [&](Problem &p) { out = p.controls; };
    return src ? problem_call(src, fn, Access::NeverBusy, body)
               : nlp_call(nsrc, fn, Access::NeverBusy, body);
}

}  // namespace
}  // namespace krvn

using namespace krvn;

extern "C" {

// ---- integer controls ----

int KRVNgetintcontrol(KRVNprob prob, int id, int *v)
{
    return problem_call(prob, "KRVNgetintcontrol", Access::Query, [&](Problem &p) {
        const ControlDef &c = control_arg(id, ValueType::Int);
        out_arg(v) = narrow("control", c.name, get_int(p, c));
    });
}

int KRVNgetintcontrol64(KRVNprob prob, int id, int64_t *v)
{
    // Needs no narrowing, so this is the getter for integer controls whose value may exceed 32
    // bits.
    return problem_call(prob, "KRVNgetintcontrol64", Access::Query, [&](Problem &p) {
        out_arg(v) = get_int(p, control_arg(id, ValueType::Int));
    });
}

int KRVNsetintcontrol(KRVNprob prob, int id, int v)
{
    return problem_call(prob, "KRVNsetintcontrol", access_for(id),
                        [&](Problem &p) { set_int(p, control_arg(id, ValueType::Int), v); });
}

int KRVNsetintcontrol64(KRVNprob prob, int id, int64_t v)
{
    return problem_call(prob, "KRVNsetintcontrol64", access_for(id),
                        [&](Problem &p) { set_int(p, control_arg(id, ValueType::Int), v); });
}

// ---- double controls ----

int KRVNgetdblcontrol(KRVNprob prob, int id, double *v)
{
    return problem_call(prob, "KRVNgetdblcontrol", Access::Query, [&](Problem &p) {
        out_arg(v) = get_double(p, control_arg(id, ValueType::Double));
    });
}

int KRVNsetdblcontrol(KRVNprob prob, int id, double v)
{
    return problem_call(prob, "KRVNsetdblcontrol", access_for(id),
                        [&](Problem &p) { set_double(p, control_arg(id, ValueType::Double), v); });
}

// ---- string controls ----

int KRVNgetstrcontrol(KRVNprob prob, int id, char *buf)
{
    return problem_call(prob, "KRVNgetstrcontrol", Access::Query, [&](Problem &p) {
        const ControlDef &c = control_arg(id, ValueType::String);
        // The function takes no buffer size, so buf must hold 1024 bytes; KRVNgetstringcontrol
        // serves shorter buffers.
        copy_text(p.controls.get_string(c), &out_arg(buf, "buf"), kStrControlBuffer);
    });
}

int KRVNgetstringcontrol(KRVNprob prob, int id, char *buf, int bufsize, int *len)
{
    return problem_call(prob, "KRVNgetstringcontrol", Access::Query, [&](Problem &p) {
        const ControlDef &c = control_arg(id, ValueType::String);
        write_text(p.controls.get_string(c), buf, bufsize, len);
    });
}

int KRVNsetstrcontrol(KRVNprob prob, int id, const char *v)
{
    // Change is fixed here because the model fields served by these calls are integers or doubles,
    // so no string id needs Structural access.
    return problem_call(prob, "KRVNsetstrcontrol", Access::Change, [&](Problem &p) {
        p.controls.set_string(control_arg(id, ValueType::String), v);
    });
}

// ---- attributes (never busy) ----

int KRVNgetintattrib(KRVNprob prob, int id, int *v)
{
    return problem_call(prob, "KRVNgetintattrib", Access::NeverBusy, [&](Problem &p) {
        const AttribDef &a = attrib_arg(id, ValueType::Int);
        out_arg(v) = narrow("attribute", a.name, read_int_attribute(p, a));
    });
}

int KRVNgetintattrib64(KRVNprob prob, int id, int64_t *v)
{
    return problem_call(prob, "KRVNgetintattrib64", Access::NeverBusy, [&](Problem &p) {
        out_arg(v) = read_int_attribute(p, attrib_arg(id, ValueType::Int));
    });
}

int KRVNgetdblattrib(KRVNprob prob, int id, double *v)
{
    return problem_call(prob, "KRVNgetdblattrib", Access::NeverBusy, [&](Problem &p) {
        out_arg(v) = read_double_attribute(p, attrib_arg(id, ValueType::Double));
    });
}

int KRVNgetstringattrib(KRVNprob prob, int id, char *buf, int bufsize, int *len)
{
    return problem_call(prob, "KRVNgetstringattrib", Access::NeverBusy, [&](Problem &p) {
        const AttribDef &a = attrib_arg(id, ValueType::String);
        write_text(read_string_attribute(p, a), buf, bufsize, len);
    });
}

int KRVNgetobjintattrib64(KRVNprob prob, int solveidx, int id, int64_t *v)
{
    return problem_call(prob, "KRVNgetobjintattrib64", Access::NeverBusy, [&](Problem &p) {
        // The limit is the number of solved objectives rather than the model's number of
        // objectives, so this index is not interchangeable with the objidx of the per-objective
        // controls.
        check_index("solve", solveidx, solved_objectives(p));
        out_arg(v) = read_int_attribute(p, attrib_arg(id, ValueType::Int), solveidx);
    });
}

int KRVNgetobjdblattrib(KRVNprob prob, int solveidx, int id, double *v)
{
    return problem_call(prob, "KRVNgetobjdblattrib", Access::NeverBusy, [&](Problem &p) {
        check_index("solve", solveidx, solved_objectives(p));
        out_arg(v) = read_double_attribute(p, attrib_arg(id, ValueType::Double), solveidx);
    });
}

// ---- per-objective controls ----

int KRVNgetobjintcontrol64(KRVNprob prob, int objidx, int id, int64_t *v)
{
    return problem_call(prob, "KRVNgetobjintcontrol64", Access::Query, [&](Problem &p) {
        // Ordinary integer controls are accepted too and return their problem-wide value; only the
        // setters insist on a per-objective id. objidx must be valid in either case.
        check_objective(p, objidx);
        out_arg(v) = get_int(p, control_arg(id, ValueType::Int), objidx);
    });
}

int KRVNgetobjintcontrol(KRVNprob prob, int objidx, int id, int *v)
{
    return problem_call(prob, "KRVNgetobjintcontrol", Access::Query, [&](Problem &p) {
        check_objective(p, objidx);
        const ControlDef &c = control_arg(id, ValueType::Int);
        out_arg(v) = narrow("control", c.name, get_int(p, c, objidx));
    });
}

int KRVNgetobjdblcontrol(KRVNprob prob, int objidx, int id, double *v)
{
    return problem_call(prob, "KRVNgetobjdblcontrol", Access::Query, [&](Problem &p) {
        check_objective(p, objidx);
        out_arg(v) = get_double(p, control_arg(id, ValueType::Double), objidx);
    });
}

int KRVNsetobjintcontrol(KRVNprob prob, int objidx, int id, int v)
{
    // Structural without consulting access_for, because set_objective_int accepts only
    // per-objective controls and those are model data.
    return problem_call(prob, "KRVNsetobjintcontrol", Access::Structural,
                        [&](Problem &p) { set_objective_int(p, objidx, id, v); });
}

int KRVNsetobjintcontrol64(KRVNprob prob, int objidx, int id, int64_t v)
{
    return problem_call(prob, "KRVNsetobjintcontrol64", Access::Structural,
                        [&](Problem &p) { set_objective_int(p, objidx, id, v); });
}

int KRVNsetobjdblcontrol(KRVNprob prob, int objidx, int id, double v)
{
    return problem_call(prob, "KRVNsetobjdblcontrol", Access::Structural, [&](Problem &p) {
        check_objective(p, objidx);
        const ControlDef &c = control_arg(id, ValueType::Double);
        // An ordinary double control, including the objective sense, is refused: set_double would
        // change it for the whole problem whatever objidx says.
        if (c.list != ListKind::Objective)
            fail(kInvalid, "control %s is not a per-objective double control", c.name);
        set_double(p, c, v, objidx);
    });
}

// ---- the same values on the nonlinear companion (nonlinear ids only) ----

int KNLPgetintcontrol(KNLPprob knlp, int id, int *v)
{
    return nlp_call(knlp, "KNLPgetintcontrol", Access::Query, [&](Problem &p) {
        const ControlDef &c = control_arg(id, ValueType::Int, true);
        out_arg(v) = narrow("control", c.name, get_int(p, c));
    });
}

int KNLPgetdblcontrol(KNLPprob knlp, int id, double *v)
{
    return nlp_call(knlp, "KNLPgetdblcontrol", Access::Query, [&](Problem &p) {
        out_arg(v) = get_double(p, control_arg(id, ValueType::Double, true));
    });
}

int KNLPgetstrcontrol(KNLPprob knlp, int id, char *buf)
{
    return nlp_call(knlp, "KNLPgetstrcontrol", Access::Query, [&](Problem &p) {
        const ControlDef &c = control_arg(id, ValueType::String, true);
        copy_text(p.controls.get_string(c), &out_arg(buf, "buf"), kStrControlBuffer);
    });
}

int KNLPsetintcontrol(KNLPprob knlp, int id, int v)
{
    return nlp_call(knlp, "KNLPsetintcontrol", access_for(id),
                    [&](Problem &p) { set_int(p, control_arg(id, ValueType::Int, true), v); });
}

int KNLPsetdblcontrol(KNLPprob knlp, int id, double v)
{
    // access_for matters here for the objective sense: id 12146 is a nonlinear double control but
    // a model field, so setting it asks for Structural access while the other nonlinear controls
    // ask for Change.
    return nlp_call(knlp, "KNLPsetdblcontrol", access_for(id), [&](Problem &p) {
        set_double(p, control_arg(id, ValueType::Double, true), v);
    });
}

int KNLPgetintattrib(KNLPprob knlp, int id, int *v)
{
    return nlp_call(knlp, "KNLPgetintattrib", Access::NeverBusy, [&](Problem &p) {
        const AttribDef &a = attrib_arg(id, ValueType::Int, true);
        out_arg(v) = narrow("attribute", a.name, read_int_attribute(p, a));
    });
}

int KNLPgetdblattrib(KNLPprob knlp, int id, double *v)
{
    return nlp_call(knlp, "KNLPgetdblattrib", Access::NeverBusy, [&](Problem &p) {
        out_arg(v) = read_double_attribute(p, attrib_arg(id, ValueType::Double, true));
    });
}

int KNLPgetptrattrib(KNLPprob knlp, int id, void **v)
{
    return nlp_call(knlp, "KNLPgetptrattrib", Access::NeverBusy, [&](Problem &p) {
        // Pointer attributes do not go through the catalogue lookup; this one id is compared
        // directly, and the result is the optimizer handle of the problem behind the companion.
        if (id != attr::knlp_problem)
            fail(kInvalid, "unknown pointer attribute id %d", id);
        out_arg(v) = static_cast<void *>(p.handle);
    });
}

// ---- defaults, copying, dumping ----

int KRVNsetdefaultcontrol(KRVNprob prob, int id)
{
    return problem_call(prob, "KRVNsetdefaultcontrol", access_for(id), [&](Problem &p) {
        // control_arg cannot serve here because it demands a value type and this call has none, so
        // the same two messages are produced by hand.
        const ControlDef *c = find_control(id);
        if (!c) {
            if (const AttribDef *a = find_attrib(id))
                fail(kInvalid, "id %d (%s) is an attribute, not a control", id, a->name);
            fail(kInvalid, "unknown control id %d", id);
        }
        reset(p, *c);
    });
}

// Resets every setting of the pair. The objective sense and the objective constants are model
// data and stay as they are.
int KRVNsetdefaults(KRVNprob prob)
{
    return problem_call(prob, "KRVNsetdefaults", Access::Change, [&](Problem &p) {
        p.controls.reset_all();
        // Results are dropped only when a priority, weight or tolerance really changed; objectives
        // already at their defaults do not cost the caller a solution.
        if (reset_objective_settings(p))
            p.invalidate_results();
    });
}

int KRVNcopycontrols(KRVNprob dst, KRVNprob src)
{
    ControlValues values;
    // A NULL or unreadable src is turned into a failure of a call on dst, so the error is raised
    // on the problem that was to be changed. The snapshot has already ended by then, which lets
    // dst and src be the same problem.
    if (!src || snapshot_controls(src, nullptr, "KRVNcopycontrols", values) != 0) {
        return problem_call(dst, "KRVNcopycontrols", Access::Change, [&](Problem &) {
            fail(kInvalid, "argument 'src' is not a valid problem");
        });
    }
    // Only the optimizer list is taken over. The nonlinear controls need KNLPcopycontrols, and
    // objective weights, priorities and tolerances stay as they are in dst because they belong to
    // its model.
    return problem_call(dst, "KRVNcopycontrols", Access::Change,
                        [&](Problem &p) { p.controls.copy_from(values, ListKind::Optimizer); });
}

int KNLPcopycontrols(KNLPprob dst, KNLPprob src)
{
    ControlValues values;
    if (!src || snapshot_controls(nullptr, src, "KNLPcopycontrols", values) != 0) {
        return nlp_call(dst, "KNLPcopycontrols", Access::Change, [&](Problem &) {
            fail(kInvalid, "argument 'src' is not a valid problem");
        });
    }
    return nlp_call(dst, "KNLPcopycontrols", Access::Change,
                    [&](Problem &p) { p.controls.copy_from(values, ListKind::Nonlinear); });
}

int KRVNdumpcontrols(KRVNprob prob)
{
    return problem_call(prob, "KRVNdumpcontrols", Access::Query, [&](Problem &p) {
        // Each line goes in as an argument of "%s", so a percent sign in a string control is
        // printed instead of being read as a format.
        for (const std::string &line : p.controls.dump_lines())
            p.log(1, 1, "%s", line.c_str());
    });
}

}  // extern "C"
