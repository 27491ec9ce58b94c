// MeleeAttackAction: a whole melee engagement of an AI unit against one
// target. It binds the unit to an attack slot on the target's combat slot
// reservation (or attacks directly), chooses combo moves from the current
// pose of the weapon's combo graph, walks into range with a path child,
// faces the target and starts each attack as a ComboAnimAction child, until
// its attack count is used up or the target is lost; it never ends while an
// animation child is alive.
//
// Whether a move that may not be seen off screen can be used is decided
// from Game-world data only: the target player's simulated position raised
// by its look-at height, its aim direction, the camera settings' default
// field of view and a fixed 16:9 aspect (no camera, window or cutscene
// view of this machine is read).
//
// Lock-step: one draw per attack from the owner component's generator (the
// move's transition); nothing else draws.
// Ownership: the target is a counted handle; the current pose is combo data
// owned by the resource system. Threading: main thread, inside the
// controller's tick; the action listens to its owner entity's messages
// while active.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "object/entity/action.h"
#include "object/entity/entity_ref.h"
#include "sim/game_enums.h"

namespace Yx {

class CoWeapon;
class CoCombatReservation;
struct ComboMove;
struct ComboPose;

class MeleeAttackAction : public Action {
    YX_RTTI_DECLARE(MeleeAttackAction)
public:
    // The direction classes' cosine.
    static constexpr float kDirectionCosine = 0.82f;
    static constexpr int32_t kFacingPriority = 4;
    static constexpr int32_t kFacingChannels = 4;
    // The reach against a structure is at most this (world units).
    static constexpr float kStructureReach = 0.5f;
    static constexpr float kMaxChaseDistance = 30.0f;
    static constexpr float kMinFacingDistance = 15.0f;
    // The avatar view: vertical field of view (degrees, the camera
    // settings' default) and the fixed aspect.
    static constexpr float kAvatarFieldOfView = 45.0f;
    static constexpr float kAvatarAspect = 16.0f / 9.0f;

    MeleeAttackAction() = default;
    MeleeAttackAction(Entity* target, bool forcedDirect);
    ~MeleeAttackAction() override;

    // Attacks still allowed: 0 ends the action after the current combo,
    // negative is no limit.
    int32_t Attacks() const { return m_nAttacks; }
    void SetAttacks(int32_t attacks) { m_nAttacks = attacks; }
    bool IsDirect() const { return m_direct; }
    bool IsStructureTarget() const { return m_structure; }
    float Reach() const { return m_reach; }
    float TargetReach() const { return m_targetReach; }
    float ChaseDistance() const { return m_chaseDistance; }
    float FacingDistance() const { return m_facingDistance; }
    bool IsOffPath() const { return m_offPath; }
    int32_t FacingSlot() const { return m_facingSlot; }
    const ComboPose* CurrentPose() const { return m_currentPose; }
    void SetCurrentPose(const ComboPose* pose) { m_currentPose = pose; }

    void OnActivate() override;
    void OnDeactivate() override;
    Status OnTick(float dt) override;
    Status OnThink(float dt) override;
    bool OnChildFailed(Action& child) override;
    void OnChildSucceeded(Action& child) override;
    // A new slot while walking to the old one restarts the approach.
    void HandleMessage(Message& message) override;

    // ---- The computations, open for their tests.
    // The class of the ground direction toDirection seen from forward.
    static Directions DirectionClass(const vec3& forward, const vec3& toTarget);
    // Whether a sphere at point of radius lies in the view from eye along
    // direction (vertical field of view in degrees, width over height).
    static bool IsSphereInView(const vec3& eye, const vec3& direction, float fieldOfView, float aspect,
                               const vec3& point, float radius);
    bool HasTarget();
    bool MayUseSlot();
    float DistanceToTarget();
    float MoveRange(const ComboMove& move) const;
    bool MoveInRange(const ComboMove& move, float distance) const;
    bool InAttackRange(const ComboMove* move);
    bool VisibleToAvatar();
    // The moves of the current pose, else of the weapon's base pose.
    const ComboPose* MovePose();
    const ComboMove* ChooseAttackMove();
    const ComboMove* ChooseApproachMove();
    bool Approach(const ComboMove& move);
    bool StartAttack(const ComboMove& move);

private:
    Entity* OwnerEntity() const;
    CoWeapon* Weapon() const;
    CoCombatReservation* TargetReservation() const;
    void Face();
    void ReleaseFacing();
    // The preferred move against a structure (step 4 of the choice).
    const ComboMove* PreferredStructureMove(const ComboPose& pose) const;
    void ClearOffPath();

    EntityRef m_target;
    int32_t m_nAttacks = -1;
    float m_nextAttackTime = 0.0f;
    bool m_structure = false;
    bool m_direct = false;
    bool m_forcedDirect = false;
    float m_ownRadius = 0.0f;
    float m_targetRadius = 0.0f;
    float m_reach = 0.0f;
    float m_targetReach = 0.0f;
    float m_chaseDistance = 0.0f;
    float m_facingDistance = 0.0f;
    bool m_approachStarted = false;
    bool m_parried = false;
    bool m_offPath = false;
    bool m_listening = false;
    const ComboPose* m_currentPose = nullptr;
    int32_t m_facingSlot = -1;
};

}  // namespace Yx
