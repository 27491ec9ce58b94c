/*
 * Answers combat's requests by finding the matching component on the entity and passing the call
 * on. An entity without that component is a normal case: queries and launches answer false, and
 * the other requests do nothing. AddRammingProjectile differs in that it builds its component
 * itself. The class keeps no state here, so one static object, installed before main, serves all
 * callers.
 */
#include "game/components/components_gameplay.h"

#include "game/buffs/co_buff_aggregator.h"
#include "game/components/co_buff_generator.h"
#include "game/components/co_bullet.h"
#include "game/components/co_interaction.h"
#include "game/components/co_mine_layer.h"
#include "game/components/co_projectile.h"
#include "game/components/co_slow_projectile_ai.h"
#include "object/entity/entity.h"

namespace Yx {

bool ComponentsCombatGameplay::GetBuffGenerator(const Entity& entity, BuffGeneratorState& out) const {
    const CoBuffGenerator* generator = CoBuffGenerator::Of(&entity);
    if (generator == nullptr)
        return false;
    // out is written only when a generator is found, so a caller must test the result before
    // reading it.
    out.startActive = generator->IsActive();
    out.limitedLife = generator->limitedLife;
    out.remainingLife = generator->GetLife();
    return true;
}

void ComponentsCombatGameplay::ReleaseAffectedEntities(Entity& entity) {
    if (CoBuffGenerator* generator = CoBuffGenerator::Of(&entity))
        generator->ReleaseAffectedEntities();
}

bool ComponentsCombatGameplay::SetBulletFlight(Entity& bullet, const BulletFlight& flight) {
    return CoBullet::Launch(bullet, flight);
}

void ComponentsCombatGameplay::DetonateMines(Entity& layer) {
    if (CoMineLayer* mines = CoMineLayer::Of(&layer))
        mines->DetonateMines();
}

bool ComponentsCombatGameplay::LaunchProjectile(Entity& projectile, const ProjectileLaunch& launch) {
    CoProjectile* component = CoProjectile::Of(&projectile);
    if (component == nullptr)
        return false;
    component->SetOwner(launch.owner);
    // A homing value other than 0 forces the report: homing 0.5 with reportTarget false passes
    // true, while homing 0 passes reportTarget as it is.
    component->SetHomingTarget(launch.homingTarget, launch.reportTarget || launch.homing != 0.0f);
    component->damageScale = launch.damageMultiplier;
    component->chatterWeaponType = launch.chatterType;
    for (int32_t i = 0; i < 4; ++i)
        component->armorMultipliers[i] = launch.armorMultipliers[i];
    component->launchVelocity = launch.launchVelocity;
    if (launch.hasTarget)
        component->SetTarget(launch.target);
    // Called whether or not there is an aimed point, and after SetTarget when there is one.
    component->OnTargetEntity(launch.targetEntity);
    return true;
}

CoPhysics* ComponentsCombatGameplay::AddRammingProjectile(Entity& gib, const RsRef<PhysicsRigidBody>& body,
                                                          int32_t layer, float rammingDamage, Entity& owner) {
    auto* projectile = new CoProjectile();
    // Body, layer and flags are set before AddComponent, so they are in place when the entity
    // receives the component.
    projectile->SetRigidBodyResource(body);
    projectile->SetCollisionLayer(layer);
    projectile->characterRammingDamage = rammingDamage;
    projectile->ignoreAllies = true;
    projectile->destroyOnContact = false;
    // A refused component is still owned here and must be deleted, or it would leak; the caller
    // then gets null.
    if (!gib.AddComponent(projectile)) {
        delete projectile;
        return nullptr;
    }
    projectile->SetOwner(&owner);
    return projectile;
}

void ComponentsCombatGameplay::SetSlowProjectileTarget(Entity& projectile, const vec3& point, float fraction) {
    if (CoSlowProjectileAI* ai = CoSlowProjectileAI::Of(&projectile))
        ai->SetTarget(point, fraction);
}

void ComponentsCombatGameplay::ApplyBuffVisuals(Entity& source, Entity& target) {
    const CoBuffAggregator* aggregator = CoBuffAggregator::Of(&source);
    CoProjectile* projectile = CoProjectile::Of(&target);
    if (aggregator != nullptr && projectile != nullptr)
        projectile->buffVisuals.Apply(aggregator->ActiveBuffs(), 1.0f);
}

bool ComponentsCombatGameplay::HasInteraction(const Entity& entity) const {
    return CoInteraction::Of(&entity) != nullptr;
}

void InstallComponentsGameplay() {
    // The static outlives the call, so the address handed over stays valid, and a repeated call
    // passes the same object.
    static ComponentsCombatGameplay gameplay;
    SetCombatGameplay(&gameplay);
}

namespace {
[[maybe_unused]] const bool s_componentsInstalled = (InstallComponentsGameplay(), true);
}  // namespace

}  // namespace Yx
