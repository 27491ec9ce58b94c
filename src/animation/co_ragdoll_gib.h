// CoRagdollGib: the small ragdoll of a body part flung off a character. At
// most kPoolSize gibs ragdoll at once in one simulation world: a gib takes a
// slot of its world's gib pool when its skeleton and physics character are
// both there and gives it back when it is removed; with no slot free the
// first stopped gib (in the ragdoll list's order) is frozen in its pose and
// loses its ragdoll (ReclaimStoppedGib). Between those the gib follows its
// ragdoll like a character ragdoll: the entity rides the root body placed
// on the ground, the character (if any) lies or falls, and the gib tracks
// whether it has come to rest.
//
// Lock-step: the pool belongs to its world (not the process) and is set back
// to full when the level unloads, so that it never depends on a peer's
// earlier games or other worlds; a slot goes back only from a counted gib.
// Threading: _RagdollUpdate runs on a worker and writes only the gib's own
// pose, root transform, ground flag and pending flag; everything else,
// the pool included, runs on the main thread inside the world's tick.
#pragma once
#include <cstdint>

#include "animation/co_ragdoll.h"

namespace Yx {

class SimWorld;

class CoRagdollGib : public CoRagdoll {
    YX_RTTI_DECLARE(CoRagdollGib)
public:
    static constexpr int32_t kPoolSize = 10;
    static constexpr uint32_t kGuardBefore = 0xAAAAAAAAu;
    static constexpr uint32_t kGuardAfter = 0xBBBBBBBBu;
    // The blend layer of the pose a reclaimed gib keeps.
    static constexpr int32_t kFrozenPoseLayer = 7;

    // The completion handler places the entity, never the worker.
    CoRagdollGib();

    // Whether a new gib may ragdoll now in the Game world (or world): a
    // free slot, or the first stopped gib frozen and removed to free one.
    static bool ReclaimStoppedGib();
    static bool ReclaimStoppedGib(SimWorld* world);
    // The free slots of world index's pool.
    static uint32_t FreeGibs(uint32_t worldIndex);
    // Level unload: every world's pool back to full.
    static void ResetGibPools();

    void OnRemoved() override;
    void OnSiblingAdded(Component& sibling) override;
    void OnSiblingRemoved(Component& sibling) override;
    void UpdateMotors() override;
    void _RagdollUpdate() override;
    void GetRootBodyTransform(Transform& out, const Transform& bind) override;
    void _RagdollUpdateCompleted() override;
    bool RestsOnGround() const override { return m_groundHit != 0; }

    // CoRagdollCharacter::RestState values.
    int32_t GetGibState() const { return m_gibState; }
    void SetGibState(int32_t state) { m_gibState = state; }
    float GetStateTimer() const { return m_stateTimer; }
    bool IsCounted() const { return m_counted != 0; }
    uint32_t SavedCollisionLayer() const { return m_savedLayer; }

private:
    int32_t m_gibState = 2;
    float m_stateTimer = 0.0f;
    uint8_t m_poseTransferPending = 0;
    uint8_t m_savedLayer = 1;
    uint8_t m_groundHit = 0;
    uint8_t m_counted = 0;
    // The pool generation the slot was taken in: a slot taken before the
    // level unloaded is not given back.
    uint32_t m_poolGeneration = 0;
};

}  // namespace Yx
