// CoTransform: an entity's placement, relative to an optional parent
// transform, with the absolute placement cached.
//
// The absolute transform is valid while the dirty flag is clear; any change
// marks the transform and all its descendants dirty, and _UpdateAbsTransform
// recomputes it from the parent chain (parents first) on demand. Every
// change also advances a 64-bit counter; GetChainVersion sums the counters
// up the chain, so it changes whenever any transform of the chain moves.
//
// Virtual operations after Component's, in slot order: MoveRelative,
// OnTransformChanged (called by the setters after a change),
// OnParentChanged (calls OnTransformChanged(true, true)), ApplyRootMotion,
// OnNoRootMotion, ResetMotion.
//
// A transform does not own its parent or children. Destroying one detaches
// its children, which keep their world placement.
//
// Threading: main thread only.
#pragma once
#include <cstdint>

#include "core/matrix44.h"
#include "core/transform.h"
#include "object/entity/component.h"

namespace Yx {

class CoTransform : public Component {
    YX_RTTI_DECLARE(CoTransform)
public:
    // Root-motion flags.
    enum : uint32_t {
        kRootMotion_Rotation = 1,  // turn and move
        kRootMotion_Position = 2,  // move only (without the rotation bit)
    };

    // No owner, no parent, identity transforms.
    CoTransform();
    ~CoTransform() override;

    // ---- Overridable operations.
    // Moves the relative position by delta.
    virtual void MoveRelative(const vec3& delta);
    virtual void OnTransformChanged(bool positionChanged, bool rotationChanged);
    virtual void OnParentChanged();
    // With kRootMotion_Rotation the rotation turns by deltaRotation and the
    // position moves by deltaPosition turned into the transform's frame;
    // with only kRootMotion_Position the position alone moves that way.
    // Then the transform is marked dirty and OnTransformChanged runs.
    virtual void ApplyRootMotion(const vec3& deltaPosition, const quat& deltaRotation, uint32_t flags);
    // After ApplyRootMotion, when a tick brought none; nothing here.
    virtual void OnNoRootMotion();
    // Before a teleport; nothing for a plain transform.
    virtual void ResetMotion();

    // ---- Hierarchy.
    CoTransform* GetParent() const { return m_parent; }
    CoTransform* FirstChild() const { return m_firstChild; }
    CoTransform* NextSibling() const { return m_nextSibling; }
    // Re-parents (null: unparents). With offset the transform takes it as
    // its relative transform; without, it keeps its world placement.
    // Nothing when parent is already the parent and no offset is given.
    // False (logged) when parent is this transform or a descendant.
    bool SetParent(CoTransform* parent, const Transform* offset = nullptr);

    // ---- Setters (each marks the subtree dirty and counts a change).
    void SetRelTransform(const Transform& transform);
    void SetRelPosition(const vec3& position);
    // Normalised with w clamped to [-1, 1]; stored only when it differs.
    void SetRelOrientation(const quat& rotation);
    // Absolute placement, converted into the parent's frame when parented.
    void SetAbsTransform(const Transform& transform);
    void SetAbsPositionAndOrientation(const quat& rotation, const vec3& position) {
        SetAbsTransform(Transform{position, rotation});
    }
    void SetAbsPosition(const vec3& position);
    void SetAbsOrientation(const quat& rotation);
    // The absolute transform from a 4x4 matrix: the rotation of its 3x3
    // part, normalised, and the translation row.
    void SetAbsFromMatrix(const Matrix44& matrix);
    // The same without a sync-trace line.
    void _SetAbsTransform(const quat& rotation, const vec3& position);
    void _SetAbsPosition(const vec3& position);

    // ---- Getters.
    // Recomputes the absolute transform when dirty (dirty parents first),
    // renormalising the rotation, and clears the flag.
    void _UpdateAbsTransform();
    bool IsDirty() const { return m_dirty; }
    const Transform& GetRelTransform() const { return m_rel; }
    const Transform& GetAbsTransform() {
        _UpdateAbsTransform();
        return m_abs;
    }
    const vec3& GetAbsPosition() { return GetAbsTransform().position; }
    const quat& GetAbsOrientation() { return GetAbsTransform().rotation; }
    Matrix44 GetAbsMatrix();
    // +Z (the forward axis of entities), -X, and (0, 0, -1) turned by the
    // absolute rotation.
    vec3 GetAbsZAxis();
    vec3 GetAbsNegXAxis();
    vec3 GetForward();
    // (0, 1, 0) turned by the absolute rotation.
    vec3 GetUp();
    uint64_t ChangeCount() const { return m_changeCount; }
    uint64_t GetChainVersion() const;

    // The relative placement's bits and the parent's handle.
    void HashSyncState(SyncStateHash& hash) const override;

    // The render-side interpolated placement, when kept.
    bool HasInterpolated() const { return m_hasInterpolated; }
    const Transform& GetInterpolated() const { return m_interpolated; }
    void SetInterpolated(const Transform& transform) {
        m_interpolated = transform;
        m_hasInterpolated = true;
    }

    bool hibernated = false;
    bool hasHibernatedChild = false;

private:
    void MarkDirty();
    void Changed(bool positionChanged, bool rotationChanged);
    void Detach();
    // Sets the relative transform from absolute values (either may be
    // null: kept) under the current parent, without notifications.
    void StoreAbs(const quat* rotation, const vec3* position);
    void TraceLine(const char* label) const;

    CoTransform* m_parent = nullptr;
    CoTransform* m_firstChild = nullptr;
    CoTransform* m_nextSibling = nullptr;
    Transform m_rel;
    Transform m_abs;
    Transform m_interpolated;
    uint64_t m_changeCount = 0;
    bool m_dirty = false;
    bool m_hasInterpolated = false;
};

// Destroys entity (Entity::Destroy) after every entity attached below its
// transform, deepest first and children in attachment order. Iterative, so
// any depth of attachment is fine.
void DestroyEntityWithAttached(Entity& entity);

}  // namespace Yx
