// Constraints and actions in the world.
#include <algorithm>

#include "platform/physkit/pk_constraint.h"
#include "platform/physkit/pk_world_internal.h"

namespace Yx {

namespace {

// Solver passes for constraints. The library then runs as many over the
// contacts solved with them; the world's setting stays for the rest.
constexpr int kConstraintSolverIterations = 16;

}  // namespace

// The checks here run at call time, and AddConstraintNow repeats the world check because a queued
// add runs later: the same constraint queued twice passes here both times, as m_world is still
// null, and the second add is refused there. Under a lock the result is Queue's, not the outcome
// of the add.
bool PkWorld::AddConstraint(PkConstraintInstance* constraint) {
    if (!constraint || constraint->m_world) {
        PK_REPORT(PkReportKind::Assert, kPkReportInvalidCall, "%s",
                  constraint ? "constraint already in a world" : "null constraint");
        return false;
    }
    if (IsLocked())
        return Queue({Pending::AddConstraint, 0, 0, nullptr, nullptr, 0, constraint});
    return AddConstraintNow(constraint);
}

bool PkWorld::RemoveConstraint(PkConstraintInstance* constraint) {
    if (!constraint)
        return false;
    if (IsLocked())
        return Queue({Pending::RemoveConstraint, 0, 0, nullptr, nullptr, 0, constraint});
    return RemoveConstraintNow(constraint);
}

bool PkWorld::AddConstraintNow(PkConstraintInstance* c) {
    // BodyA is required and must already be in this world. BodyB may be null, in which case only A
    // is checked and activated.
    if (c->m_world || c->BodyA()->World() != this || (c->BodyB() && c->BodyB()->World() != this)) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "constraint refused: %s",
                  c->m_world ? "already in a world" : "its bodies are not in this world");
        return false;
    }
    // Room in both arrays is secured before anything is built, so the two pushes below cannot fail
    // halfway. m_constraints[i] and m_native->constraints[i] must describe the same joint at every
    // index.
    if (!m_constraints.Reserve(m_constraints.Size() + 1) ||
        !m_native->constraints.Reserve(m_native->constraints.Size() + 1))
        return false;
    btTypedConstraint* native = PkNewNativeConstraint(*c, m_native->fixedBody);
    if (!native)
        return false;
    m_constraints.Push(c);
    m_native->constraints.Push(native);
    // Attaching reads the native joint by index, so it has to follow both pushes.
    AttachConstraint(m_constraints.Size() - 1);
    // The world holds this reference until RemoveConstraintNow gives it back.
    c->AddReference();
    c->m_world = this;
    c->m_handleId = m_nextConstraintId++;
    c->BodyA()->Activate();
    if (c->BodyB())
        c->BodyB()->Activate();
    return true;
}

// Shared by adding and rebuilding. The pass count is the larger of the world's setting and 16: a
// setting of 4 gives 16, a setting of 32 stays 32.
void PkWorld::AttachConstraint(int i) {
    btTypedConstraint* native = m_native->constraints[i];
    // The world's two solver passes leave a limit at a lever's end soft
    // enough to tear its pivot apart; joints get passes of their own.
    native->setOverrideNumSolverIterations(std::max(m_settings.solver.iterations, kConstraintSolverIterations));
    // Collisions between the two bodies are the filter's business.
    m_native->dynamics.addConstraint(native, false);
}

// Replaces the native joint of each constraint that touches the body, in the same slot. The kit's
// constraint keeps its handle id, its reference and its place in the order.
void PkWorld::RebuildConstraintsOf(const PkRigidBody& body) {
    for (int i = 0; i < m_constraints.Size(); ++i) {
        const PkConstraintInstance& c = *m_constraints[i];
        if (c.BodyA() != &body && c.BodyB() != &body)
            continue;
        // Without memory the old frames stay (reported).
        btTypedConstraint* fresh = PkNewNativeConstraint(c, m_native->fixedBody);
        if (!fresh)
            continue;
        // The new joint already exists at this point, so a failed allocation never costs the old
        // one. The dynamics world holds a plain pointer to the joint, so it must let go before the
        // delete.
        m_native->dynamics.removeConstraint(m_native->constraints[i]);
        PkNativeDelete(m_native->constraints[i]);
        m_native->constraints[i] = fresh;
        AttachConstraint(i);
    }
}

bool PkWorld::RemoveConstraintNow(PkConstraintInstance* c) {
    if (c->m_world != this)
        return false;
    // The search needs no bound: m_world equal to this means the constraint is in the list, as
    // AddConstraintNow sets it only after the push.
    int at = 0;
    while (m_constraints[at] != c)
        ++at;
    btTypedConstraint* native = m_native->constraints[at];
    m_native->dynamics.removeConstraint(native);
    PkNativeDelete(native);
    // Both arrays drop the same index, which keeps the later pairs aligned.
    m_constraints.RemoveAt(at);
    m_native->constraints.RemoveAt(at);
    c->m_world = nullptr;
    c->m_handleId = 0;
    // Released last, since this may be the final reference and c must not be touched afterwards.
    c->RemoveReference();
    return true;
}

// A constraint counts once even if both its ends are this body. One whose add is still queued is
// not in the list yet and does not count.
int PkWorld::ConstraintCountOf(const PkRigidBody& body) const {
    int n = 0;
    for (const PkConstraintInstance* c : m_constraints)
        n += c->BodyA() == &body || c->BodyB() == &body;
    return n;
}

bool PkWorld::AddAction(PkAction* action) {
    if (!action || action->m_world) {
        PK_REPORT(PkReportKind::Assert, kPkReportInvalidCall, "%s",
                  action ? "action already in a world" : "null action");
        return false;
    }
    if (IsLocked())
        return Queue({Pending::AddAction, 0, 0, nullptr, nullptr, 0, action});
    return AddActionNow(action);
}

bool PkWorld::RemoveAction(PkAction* action) {
    if (!action)
        return false;
    if (IsLocked())
        return Queue({Pending::RemoveAction, 0, 0, nullptr, nullptr, 0, action});
    return RemoveActionNow(action);
}

bool PkWorld::AddActionNow(PkAction* action) {
    // The push comes second, so an action that already has a world is never listed twice. If the
    // push fails, the action is left without a world or an extra reference.
    if (action->m_world || !m_actions.Push(action))
        return false;
    action->AddReference();
    action->m_world = this;
    return true;
}

bool PkWorld::RemoveActionNow(PkAction* action) {
    if (action->m_world != this)
        return false;
    // The list entry and m_world go first, because releasing the reference may destroy the action.
    m_actions.RemoveFirst(action);
    action->m_world = nullptr;
    action->RemoveReference();
    return true;
}

}  // namespace Yx
