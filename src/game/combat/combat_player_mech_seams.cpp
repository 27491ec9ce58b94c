/*
 * Carries the player controller's weapon and suction requests to the components that perform them.
 * Each per-entity call looks up CoWeapon or CoSuck on the entity it is given and keeps nothing
 * between calls. Without the component, commands do nothing and queries answer false or null. One
 * shared instance is installed during static initialisation, and it gives way to an instance of a
 * derived class that was installed earlier.
 */
#include "game/combat/combat_player_mech_seams.h"

#include "game/combat/co_suck.h"
#include "game/combat/co_weapon.h"
#include "object/entity/entity.h"

namespace Yx {

bool CombatPlayerMechSeams::HasWeapon(const Entity& weapon) const { return CoWeapon::Of(&weapon) != nullptr; }

void CombatPlayerMechSeams::BeginFire(Entity& weapon, int32_t shots) {
    if (CoWeapon* component = CoWeapon::Of(&weapon))
        component->BeginFire(shots);
}

void CombatPlayerMechSeams::EndFire(Entity& weapon) {
    if (CoWeapon* component = CoWeapon::Of(&weapon))
        component->EndFire();
}

void CombatPlayerMechSeams::AttemptReload(Entity& weapon) {
    if (CoWeapon* component = CoWeapon::Of(&weapon))
        component->AttemptReload();
}

void CombatPlayerMechSeams::DryFire(Entity& weapon) {
    if (CoWeapon* component = CoWeapon::Of(&weapon))
        component->DryFire();
}

void CombatPlayerMechSeams::ComputeAimTarget(Entity& weapon, const vec3& direction, const vec3& point) {
    if (CoWeapon* component = CoWeapon::Of(&weapon))
        component->ComputeAimTarget(direction, point);
}

void CombatPlayerMechSeams::SetAimPitch(Entity& weapon, float pitch) {
    if (CoWeapon* component = CoWeapon::Of(&weapon))
        component->SetAimPitch(pitch);
}

bool CombatPlayerMechSeams::AllowsPitchOverride(const Entity& weapon) const {
    const CoWeapon* component = CoWeapon::Of(&weapon);
    // The null test must come first: a slot entity without a weapon component answers false
    // instead of being dereferenced.
    return component != nullptr && component->allowPitchOverride;
}

// Takes no entity: the mode is set through a static function of CoWeapon, not on one weapon.
void CombatPlayerMechSeams::SetRandomDamageMode(bool on) { CoWeapon::SetRandomDamageMode(on); }

Entity* CombatPlayerMechSeams::LocalTwin(Entity& weapon) const {
    CoWeapon* component = CoWeapon::Of(&weapon);
    return component != nullptr ? component->TwinEntity() : nullptr;
}

bool CombatPlayerMechSeams::IsReloading(const Entity& weapon) const {
    const CoWeapon* component = CoWeapon::Of(&weapon);
    return component != nullptr && component->IsReloading();
}

bool CombatPlayerMechSeams::IsEmptyWithoutAutoReload(const Entity& weapon) const {
    const CoWeapon* component = CoWeapon::Of(&weapon);
    // True only when the weapon has run out and will not reload by itself. With 0 shots left and
    // allowAutoReload false the answer is true; with allowAutoReload true it is false even at 0
    // shots.
    return component != nullptr && !component->allowAutoReload && component->GetShotsLeft() <= 0;
}

bool CombatPlayerMechSeams::IsReadyToFire(const Entity& weapon) const {
    const CoWeapon* component = CoWeapon::Of(&weapon);
    // False covers both a weapon that is not ready and an entity that is no weapon; HasWeapon
    // tells them apart.
    return component != nullptr && component->IsReadyToFire();
}

bool CombatPlayerMechSeams::GetSuck(const Entity& mech, float& radius, float& multiplier) const {
    const CoSuck* suck = CoSuck::Of(&mech);
    if (suck == nullptr)
        return false;
    radius = suck->maxRange;
    multiplier = suck->Strength();
    return true;
}

void CombatPlayerMechSeams::SetSuck(Entity& mech, float radius, float multiplier) {
    if (CoSuck* suck = CoSuck::Of(&mech)) {
        suck->maxRange = radius;
        // The strength goes through its setter while the range is a plain field; the pair mirrors
        // what GetSuck reads.
        suck->SetStrength(multiplier);
    }
}

void InstallCombatPlayerMechSeams() {
    // Being local, the instance is constructed before its first use, whichever library's
    // initialiser calls this function first.
    static CombatPlayerMechSeams seams;
    // Static initialisation runs the libraries' installers in no fixed
    // order: a seam derived from this one (the mechs') stays.
    PlayerMechSeams* previous = SetPlayerMechSeams(&seams);
    // The setter is what reveals the earlier seam, so this one is installed first and the earlier
    // one put back if needed. An earlier seam not derived from this class stays replaced, and a
    // repeated call, where previous is this same instance, changes nothing.
    if (previous != nullptr && previous != &seams && dynamic_cast<CombatPlayerMechSeams*>(previous) != nullptr)
        SetPlayerMechSeams(previous);
}

namespace {

// The comma expression runs the installer for its effect and then yields true to initialise the
// constant, which nothing reads.
[[maybe_unused]] const bool s_playerMechSeamsInstalled = (InstallCombatPlayerMechSeams(), true);

}  // namespace

}  // namespace Yx
