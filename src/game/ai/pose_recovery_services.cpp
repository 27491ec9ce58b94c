// The pose recovery's services (animation/animation_actions.h), answered
// from the components above animation: the physics character, the
// locomotion's facing requests and the locomotion character's stance and
// get-up joints. Installed when the program starts (the library is linked
// whole), so every Game world with units has them.
#include "animation/animation_actions.h"
#include "animation/locomotion/co_locomotion_character.h"
#include "animation/stance.h"
#include "navigation/co_locomotion.h"
#include "object/entity/entity.h"
#include "object/entity/state_machine.h"
#include "physics/character/co_physics_character.h"

namespace Yx {

namespace {

// The channel value equals MeleeAttackAction's kFacingChannels, while the priority of 8 differs
// from its kFacingPriority of 4, so compare both pairs before changing either.
constexpr int32_t kHoldPriority = 8;
constexpr int32_t kHoldChannels = 4;

// Holds no state: each call looks the component up again on the entity it is given, so one shared
// const object can serve all units.
class UnitPoseRecoveryServices : public PoseRecoveryServices {
public:
    // False means the entity has no physics character and out was left as the caller passed it, so
    // the result must be checked before reading out.
    bool ReadBody(const Entity& entity, Body& out) const override {
        const CoPhysicsCharacter* character = CoPhysicsCharacter::Of(&entity);
        if (character == nullptr)
            return false;
        out.onGround = character->IsOnGround();
        out.falling = character->IsFalling();
        out.knockedDown = character->IsKnockedDown();
        out.supported = character->IsSupported();
        out.timeInAir = character->GetTimeInAir();
        out.velocity = character->GetVelocity();
        return true;
    }
    void ForceOnGround(Entity& entity) const override {
        CoPhysicsCharacter* character = CoPhysicsCharacter::Of(&entity);
        if (character == nullptr)
            return;
        // Both flags are cleared before SwitchToState, so the machine is neither pending nor
        // locked when the ground state is asked for. A character without a machine still gets the
        // switch request.
        if (StateMachine* machine = character->GetStateMachine()) {
            machine->SetPending(false);
            machine->SetLocked(false);
        }
        character->SwitchToState(CoPhysicsCharacter::kPhysOnGround);
    }
    bool HasLocomotion(const Entity& entity) const override { return CoLocomotion::Of(&entity) != nullptr; }
    // The look request names no entity and a zero vector. The caller keeps the slot and hands the
    // same one to ReleaseFacing.
    void HoldFacing(Entity& entity, int32_t& slot) const override {
        if (CoLocomotion* locomotion = CoLocomotion::Of(&entity))
            locomotion->SetLookAtEntity(slot, nullptr, kHoldChannels, kHoldPriority, vec3(0.0f, 0.0f, 0.0f));
    }
    void ReleaseFacing(Entity& entity, int32_t& slot) const override {
        if (CoLocomotion* locomotion = CoLocomotion::Of(&entity))
            locomotion->ReleaseLookRequest(slot);
        // Reset even when the unit has no locomotion, so the caller is never left with an old
        // request number.
        slot = -1;
    }
    // The clips are those of the stance at the time of the call. True only says that a stance was
    // found; the references are copied from it as they are.
    bool GetUpClips(const Entity& entity, RsRef<AnimResource>& back, RsRef<AnimResource>& belly) const override {
        const CoLocomotionCharacter* character = CoLocomotionCharacter::Of(&entity);
        const Stance* stance = character != nullptr ? character->GetCurrentStance() : nullptr;
        if (stance == nullptr)
            return false;
        back = stance->getUpFromBackAnim;
        belly = stance->getUpFromBellyAnim;
        return true;
    }
    bool MatchJoints(const Entity& entity, Name& root, Name& shoulder, Name& spineTop) const override {
        const CoLocomotionCharacter* character = CoLocomotionCharacter::Of(&entity);
        if (character == nullptr)
            return false;
        root = character->getUpSetup.rootJoint;
        shoulder = character->getUpSetup.shoulderJoint;
        spineTop = character->getUpSetup.spineTopJoint;
        return true;
    }
};

const UnitPoseRecoveryServices g_unitServices;
// The variable exists for its initializer, which does the installing during static initialization.
// It must stay below g_unitServices: objects in one source file are initialized in order of
// definition, and the installed pointer stays valid because that object has static storage.
[[maybe_unused]] const PoseRecoveryServices* const g_installed = [] {
    SetPoseRecoveryServices(&g_unitServices);
    return &g_unitServices;
}();

}  // namespace

}  // namespace Yx
