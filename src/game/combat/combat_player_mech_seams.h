// The weapons' side of the simulated player controller's mech seam
// (game/rules/player_mech_seams.h): the lock-step weapon operations and
// the pitch-override query reach the weapon component of the entity in the
// slot, and the attraction radius the mech's suction component. Installed
// at static initialisation; the mechs library, which owns the inventory,
// pilot and chassis, completes the seam by
// deriving from this class and installing its own.
#pragma once
#include <cstdint>

#include "game/rules/player_mech_seams.h"

namespace Yx {

class CombatPlayerMechSeams : public PlayerMechSeams {
public:
    bool HasWeapon(const Entity& weapon) const override;
    void BeginFire(Entity& weapon, int32_t shots) override;
    void EndFire(Entity& weapon) override;
    void AttemptReload(Entity& weapon) override;
    void DryFire(Entity& weapon) override;
    void ComputeAimTarget(Entity& weapon, const vec3& direction, const vec3& point) override;
    void SetAimPitch(Entity& weapon, float pitch) override;
    bool AllowsPitchOverride(const Entity& weapon) const override;
    void SetRandomDamageMode(bool on) override;
    Entity* LocalTwin(Entity& weapon) const override;
    bool IsReloading(const Entity& weapon) const override;
    bool IsEmptyWithoutAutoReload(const Entity& weapon) const override;
    bool IsReadyToFire(const Entity& weapon) const override;
    // The mech's attraction is its CoSuck: the radius its outer range, the
    // multiplier its strength.
    bool GetSuck(const Entity& mech, float& radius, float& multiplier) const override;
    void SetSuck(Entity& mech, float radius, float multiplier) override;
};

// Installs the one instance (done at static initialisation).
void InstallCombatPlayerMechSeams();

}  // namespace Yx
