/*
 * Keeps each transform relative to its parent and works out the absolute one on demand. Setters
 * write m_rel, raise the change count, mark the subtree dirty and then notify; _UpdateAbsTransform
 * later recomputes the dirty part of the parent chain. Everything below a dirty transform must be
 * dirty too, since both the marking and the update stop early on that rule. The attachment links
 * also drive the destruction of an entity together with what hangs on it.
 */
#include "object/entity/co_transform.h"

#include "core/array.h"
#include "core/trace.h"
#include "object/entity/entity.h"
#include "object/entity/sync_state.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoTransform, Component)

namespace {
quat Normalized(quat q) {
    q.Normalize();
    return q;
}
}  // namespace

CoTransform::CoTransform() = default;

// SetParent(nullptr) takes each child out of the list, which ends the loop, and keeps its absolute
// transform. Detach comes last because those absolute transforms are computed through this one's
// parent.
CoTransform::~CoTransform() {
    while (m_firstChild != nullptr)
        m_firstChild->SetParent(nullptr);
    Detach();
}

void CoTransform::TraceLine(const char* label) const {
    const Entity* entity = GetEntity();
    if (entity != nullptr)
        WriteSyncTraceNameLine(entity->GetWorld(), label, entity->CStr());
}

// ---- Overridable operations.

void CoTransform::MoveRelative(const vec3& delta) {
    // The delta is along the parent's axes; it is not turned by this transform's own rotation.
    m_rel.position += delta;
    Changed(true, false);
}

void CoTransform::OnTransformChanged(bool, bool) {}

void CoTransform::OnParentChanged() { OnTransformChanged(true, true); }

void CoTransform::ApplyRootMotion(const vec3& deltaPosition, const quat& deltaRotation, uint32_t flags) {
    const bool turn = (flags & kRootMotion_Rotation) != 0;
    if (!turn && (flags & kRootMotion_Position) == 0)
        return;
    // The delta is in the frame the transform had before this motion.
    m_rel.position += quat::Rotate(deltaPosition, m_rel.rotation);
    // Multiplying on the right applies the turn in the transform's own frame; normalizing keeps
    // rounding errors from building up.
    if (turn)
        m_rel.rotation = Normalized(m_rel.rotation * deltaRotation);
    Changed(true, turn);
}

void CoTransform::OnNoRootMotion() {}
void CoTransform::ResetMotion() {}

// ---- Hierarchy.

void CoTransform::Detach() {
    if (m_parent == nullptr)
        return;
    // Walking the address of each link lets the first child and later ones be removed by the same
    // code.
    CoTransform** link = &m_parent->m_firstChild;
    while (*link != nullptr && *link != this)
        link = &(*link)->m_nextSibling;
    if (*link == this)
        *link = m_nextSibling;
    m_parent = nullptr;
    m_nextSibling = nullptr;
}

bool CoTransform::SetParent(CoTransform* parent, const Transform* offset) {
    // With an offset the call goes through even for the same parent, and the transform then moves
    // to the end of the sibling list.
    if (parent == m_parent && offset == nullptr)
        return true;
    // A cycle would make the walks along parents and children endless. The test comes before any
    // change, so a refused call leaves the hierarchy as it was.
    for (const CoTransform* up = parent; up != nullptr; up = up->m_parent) {
        if (up == this) {
            const Entity* entity = GetEntity();
            Trace::Printf(TT_Object, TL_Error, "CoTransform::SetParent: %s cannot go under itself or a descendant",
                          entity ? entity->CStr() : "(no entity)");
            return false;
        }
    }
    // Read before Detach, since the old parent still defines it, and copied because the steps
    // below change the transform.
    const Transform world = GetAbsTransform();
    Detach();
    if (parent != nullptr) {
        // Children stay in the order they were attached.
        CoTransform** link = &parent->m_firstChild;
        while (*link != nullptr)
            link = &(*link)->m_nextSibling;
        *link = this;
        m_parent = parent;
    }
    if (offset != nullptr) {
        // An offset is taken as relative to the new parent, so the absolute transform may jump;
        // without one it is preserved.
        m_rel.position = offset->position;
        m_rel.rotation = Normalized(offset->rotation);
    } else {
        StoreAbs(&world.rotation, &world.position);
    }
    // Does the work of Changed without its notification, because OnParentChanged already forwards
    // to OnTransformChanged by default.
    ++m_changeCount;
    MarkDirty();
    TraceLine("CoTransform::SetParent");
    OnParentChanged();
    return true;
}

// ---- Setters.

void CoTransform::MarkDirty() {
    // A dirty transform's descendants are dirty already: only a clean one
    // becomes dirty with its subtree. The subtree is walked through its
    // links, without recursion, however deep attachments go.
    if (m_dirty)
        return;
    m_dirty = true;
    CoTransform* at = this;
    for (;;) {
        CoTransform* next = at->m_firstChild;
        // A dirty child is skipped with its whole subtree, which is dirty already.
        while (next != nullptr && next->m_dirty)
            next = next->m_nextSibling;
        // No clean child left below at: on to the next clean sibling of at
        // or of an ancestor, short of this transform.
        while (next == nullptr && at != this) {
            for (next = at->m_nextSibling; next != nullptr && next->m_dirty;)
                next = next->m_nextSibling;
            // Back at the parent, only its later siblings are looked at, since its children are
            // done.
            if (next == nullptr)
                at = at->m_parent;
        }
        // Null here means the climb has come back to this transform, so its subtree is finished;
        // its own siblings are never touched.
        if (next == nullptr)
            return;
        next->m_dirty = true;
        at = next;
    }
}

// Callers write m_rel first. The notification comes last, so an override that asks for the
// absolute transform gets the new one.
void CoTransform::Changed(bool positionChanged, bool rotationChanged) {
    ++m_changeCount;
    MarkDirty();
    OnTransformChanged(positionChanged, rotationChanged);
}

// A null pointer leaves that part of m_rel alone. Both parts are brought into the parent's frame
// when there is a parent.
void CoTransform::StoreAbs(const quat* rotation, const vec3* position) {
    if (m_parent == nullptr) {
        if (position != nullptr)
            m_rel.position = *position;
        if (rotation != nullptr)
            m_rel.rotation = Normalized(*rotation);
        return;
    }
    const Transform& parent = m_parent->GetAbsTransform();
    // The conjugate is the inverse only for a unit quaternion, which is why rotations are
    // normalized when stored.
    const quat inverse = parent.rotation.Conjugate();
    // Example: under an unrotated parent at (2, 0, 0), an absolute position of (5, 0, 0) is stored
    // as (3, 0, 0).
    if (position != nullptr)
        m_rel.position = quat::Rotate(*position - parent.position, inverse);
    if (rotation != nullptr)
        m_rel.rotation = Normalized(inverse * *rotation);
}

void CoTransform::SetRelTransform(const Transform& transform) {
    m_rel.position = transform.position;
    m_rel.rotation = Normalized(transform.rotation);
    Changed(true, true);
}

void CoTransform::SetRelPosition(const vec3& position) {
    m_rel.position = position;
    TraceLine("CoTransform::SetRelPosition");
    Changed(true, false);
}

void CoTransform::SetRelOrientation(const quat& rotation) {
    const quat q = Normalized(rotation);
    // Compared after normalizing, so setting the current rotation again raises no change count and
    // sends no notification.
    if (q == m_rel.rotation)
        return;
    m_rel.rotation = q;
    TraceLine("CoTransform::SetRelOrientation");
    Changed(false, true);
}

void CoTransform::SetAbsTransform(const Transform& transform) {
    TraceLine("CoTransform::SetAbsTransform");
    _SetAbsTransform(transform.rotation, transform.position);
}

void CoTransform::SetAbsPosition(const vec3& position) {
    TraceLine("CoTransform::SetAbsPosition");
    // Keeps the relative rotation as it is.
    _SetAbsPosition(position);
}

void CoTransform::SetAbsOrientation(const quat& rotation) {
    TraceLine("CoTransform::SetAbsOrientation");
    StoreAbs(&rotation, nullptr);
    Changed(false, true);
}

void CoTransform::SetAbsFromMatrix(const Matrix44& matrix) {
    SetAbsTransform(Transform{matrix.GetTranslation(), Normalized(quat::FromMatrix(matrix))});
}

void CoTransform::_SetAbsTransform(const quat& rotation, const vec3& position) {
    StoreAbs(&rotation, &position);
    Changed(true, true);
}

void CoTransform::_SetAbsPosition(const vec3& position) {
    StoreAbs(nullptr, &position);
    Changed(true, false);
}

// ---- Getters.

void CoTransform::_UpdateAbsTransform() {
    if (!m_dirty)
        return;
    // The dirty transforms of the chain run from this one up to the first
    // clean ancestor (a clean transform's ancestors are clean): gather them
    // and update them top down, without recursion.
    CoTransform* inlineChain[32];
    Array<CoTransform*> chain(inlineChain, 32, kMEMTAG_Entity);
    for (CoTransform* at = this; at != nullptr && at->m_dirty; at = at->m_parent) {
        // Failing here leaves before any m_abs is written, so the dirty flags still hold.
        if (chain.PushBack(at) < 0) {
            Trace::Printf(TT_Object, TL_Error, "CoTransform: out of memory updating a chain of %u transforms",
                          chain.Count());
            return;
        }
    }
    // The topmost transform was gathered last, so counting down updates each parent before its
    // child reads the parent's m_abs. A chain of three goes 2, 1, 0.
    for (uint32_t i = chain.Count(); i-- > 0;) {
        CoTransform* at = chain[i];
        at->m_abs = at->m_parent != nullptr ? Transform::Multiply(at->m_parent->m_abs, at->m_rel) : at->m_rel;
        at->m_dirty = false;
    }
}

void DestroyEntityWithAttached(Entity& entity) {
    // Post-order over the attachment tree through its links: every attached
    // entity (children in attachment order, each before its parent) goes
    // before the entity it hangs on. A transform without an entity keeps its
    // subtree out.
    CoTransform* root = entity.GetCoTransform();
    // Without a transform nothing can be attached, so only the entity itself goes.
    if (root == nullptr) {
        entity.Destroy();
        return;
    }
    // Follows the first child that has an entity, again and again, to where the post-order walk
    // starts.
    const auto deepestFirst = [](CoTransform* at) {
        for (CoTransform* child = at->FirstChild(); child != nullptr;) {
            if (child->GetEntity() == nullptr) {
                child = child->NextSibling();
                continue;
            }
            at = child;
            child = at->FirstChild();
        }
        return at;
    };
    CoTransform* at = deepestFirst(root);
    for (;;) {
        at->GetEntity()->Destroy();
        // Tested before the siblings are read, so entities attached beside the root stay.
        if (at == root)
            return;
        CoTransform* next = at->NextSibling();
        while (next != nullptr && next->GetEntity() == nullptr)
            next = next->NextSibling();
        // Example: a root with children A and B, where A holds C, is destroyed in the order C, A,
        // B, root.
        at = next != nullptr ? deepestFirst(next) : at->GetParent();
    }
}

Matrix44 CoTransform::GetAbsMatrix() {
    const Transform& abs = GetAbsTransform();
    Matrix44 matrix = Matrix44::FromQuat(abs.rotation);
    matrix.SetTranslation(abs.position);
    return matrix;
}

vec3 CoTransform::GetAbsZAxis() { return quat::Rotate(vec3(0.0f, 0.0f, 1.0f), GetAbsOrientation()); }

vec3 CoTransform::GetAbsNegXAxis() { return quat::Rotate(vec3(-1.0f, 0.0f, 0.0f), GetAbsOrientation()); }

// Forward is the negative Z axis, opposite to GetAbsZAxis.
vec3 CoTransform::GetForward() { return quat::Rotate(vec3(0.0f, 0.0f, -1.0f), GetAbsOrientation()); }

vec3 CoTransform::GetUp() { return quat::Rotate(vec3(0.0f, 1.0f, 0.0f), GetAbsOrientation()); }

// Hashes the stored values rather than m_abs, which may be out of date while the transform is
// dirty. A parent without an entity hashes like no parent.
void CoTransform::HashSyncState(SyncStateHash& hash) const {
    hash.Vec3(m_rel.position);
    hash.Quat(m_rel.rotation);
    const Entity* parent = m_parent != nullptr ? m_parent->GetEntity() : nullptr;
    hash.Int(parent != nullptr ? parent->Handle() : kNoEntity);
}

// Any change to this transform or an ancestor raises the sum: counts of 3, 5 and 2 give 10, and
// one more move gives 11. Compare sums only while the chain keeps the same parents.
uint64_t CoTransform::GetChainVersion() const {
    uint64_t version = 0;
    for (const CoTransform* t = this; t != nullptr; t = t->m_parent)
        version += t->m_changeCount;
    return version;
}

}  // namespace Yx
