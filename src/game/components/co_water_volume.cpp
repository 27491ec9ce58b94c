/*
 * Keeps a list of the entities in a water volume, gives them its ground material, applies a buff
 * and plays effects from each entity's own water table. The component listens to its own trigger:
 * reported exits go to Leave and entries to Enter, which both edit the list. Tick then moves and
 * swaps the effects, applies the buff and drops finished occupants. An occupant that leaves with
 * an exit effect due stays listed, with inWater false, until Tick removes it.
 */
#include "game/components/co_water_volume.h"

#include "core/quat.h"
#include "effects/effect.h"
#include "effects/effect_manager.h"
#include "game/buffs/co_team.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/rtti_type.h"
#include "physics/components/co_physics.h"
#include "physics/terrain/water_effect_table.h"
#include "physics/world/kit_physics_world.h"

namespace Yx {

YX_RTTI_DEFINE(CoWaterVolume, CoPhysicsTrigger)

namespace {

// Physics is reached through the transform slot. An entity whose transform is not a CoPhysics
// gives null, and Enter turns it away.
CoPhysics* PhysicsOf(Entity* entity) {
    return entity != nullptr ? RTTICast<CoPhysics>(entity->GetCoTransform()) : nullptr;
}

// Lets a running effect finish; the handle is cleared.
void FinishEffect(EffectHandle& handle, EffectEnd end) {
    if (EffectManager* manager = EffectManager::Get(); manager != nullptr && !handle.IsNull())
        manager->DestroyEffect(handle, end);
    handle = EffectHandle();
}

void FinishAll(CoWaterVolume::WaterOccupant& occupant) {
    for (EffectHandle* handle :
         {&occupant.motionEffect, &occupant.idleEffect, &occupant.entranceEffect, &occupant.exitEffect})
        FinishEffect(*handle, EffectEnd::kWindDown);
}

// Presentation: an effect of entity's world, or the null handle.
EffectHandle StartEffect(const EffectRef& effect, Entity& entity, const vec3& position, const quat& rotation) {
    EffectManager* manager = EffectManager::Get();
    const RsRef<Effect> resolved(effect.Value());
    // An empty table entry ends here with a null handle, so Tick may ask for a motion or idle
    // effect without checking that the row has one.
    if (manager == nullptr || effect.IsEmpty() || entity.GetWorld() == nullptr)
        return EffectHandle();
    return manager->CreateEffect(resolved, position, 1.0f, rotation, int32_t(entity.GetWorld()->Index()), &entity, -1,
                                 1.0f, true);
}

}  // namespace

const AttributeList& CoWaterVolume::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoWaterVolume, CoPhysicsTrigger>([](AttributeDeclarer<CoWaterVolume>& d) {
        using C = CoWaterVolume;
        d.Member("GroundMaterial", &C::groundMaterial)
            .SetDefault(Any::Make(kPMT_Water))
            .SetDescription("Determines the material type used for footsteps/wheels of entities in the water.");
        d.Member("SurfaceMaterial", &C::surfaceMaterial)
            .SetDefault(Any::Make(kPMT_Water))
            .SetDescription(
                "Determines the material type used for WaterEffectTable (entrance fx, exit fx etc) for entities in "
                "the water.");
        d.Member("ExcludedTeam", &C::excludedTeam).SetDescription("TV doesn't affect this team");
        // The key's spelling is the data's.
        d.Member("ExludedProtoList", &C::excludedProtoList)
            .SetDescription(
                "An array of protos not affected by this TV (supply only if they're not covered under ExcludeTeam)");
        d.Member("Buff", &C::buff).SetDescription("A buff you want to apply when a entity is in water");
    });
}

void CoWaterVolume::OnAdded() {
    CoPhysicsTrigger::OnAdded();
    AddListener(*this);
}

void CoWaterVolume::OnRemoved() {
    // Unregistered first, so no change reported during the rest of the removal can reach Enter or
    // Leave while the list is being emptied.
    RemoveListener(*this);
    for (WaterOccupant& occupant : m_occupants) {
        // The entity may be gone already; its effects are still finished below.
        if (CoPhysics* physics = PhysicsOf(occupant.entity.Get()))
            physics->SetPhysicalMaterial(kPMT_Num);
        FinishAll(occupant);
    }
    m_occupants.Clear();
    CoPhysicsTrigger::OnRemoved();
}

int32_t CoWaterVolume::Find(const Entity* entity) const {
    // Compares handles, not pointers. A null entity matches nothing and gives -1.
    for (uint32_t i = 0; i < m_occupants.Count(); ++i)
        if (entity != nullptr && m_occupants[i].entity.Handle() == entity->Handle())
            return int32_t(i);
    return -1;
}

// The table belongs to the entity and the row is picked by this volume's surface material. Null
// means no effects: either the entity has no table or the material lies outside 0 to kPMT_Num - 1.
const WaterEffectData* CoWaterVolume::RowOf(const CoPhysics& physics) const {
    const WaterEffectTableRef& ref = physics.GetWaterEffects();
    const WaterEffectTable* table = ref.IsValid() ? ref.Get() : nullptr;
    if (table == nullptr || surfaceMaterial < 0 || surfaceMaterial >= kPMT_Num)
        return nullptr;
    return &table->materialMap[surfaceMaterial];
}

vec3 CoWaterVolume::SurfacePoint(Entity& entity) {
    const vec3 at = entity.GetCoTransform() != nullptr ? entity.GetCoTransform()->GetAbsPosition() : vec3();
    // The height comes from the volume, the rest from the entity. With bounds up to 2 and the
    // volume at height 10, effects sit at 12 even for an entity at 7.
    return vec3(at.x, GetBounds().max.y + GetAbsPosition().y, at.z);
}

bool CoWaterVolume::IsExcluded(const Entity& entity) const {
    // An entity without a team passes this test and can only be excluded by its type name. Enter
    // is the sole caller, so a change of team while in the water does not end the stay.
    const CoTeam* team = CoTeam::Of(&entity);
    if (team != nullptr && team->GetTeam() == excludedTeam)
        return true;
    const Name& type = entity.GetType().GetName();
    for (const Name& name : excludedProtoList)
        if (name == type)
            return true;
    return false;
}

void CoWaterVolume::Leave(Entity* entity) {
    // The entity can be null here. Find then gives -1 and there is no physics, so the function
    // returns without a change; Tick clears the entry of an entity that no longer exists.
    const int32_t at = Find(entity);
    bool exitDue = false;
    EffectHandle exit;
    if (CoPhysics* physics = PhysicsOf(entity)) {
        const WaterEffectData* row = RowOf(*physics);
        // The speed must exceed the minimum; a speed equal to it plays nothing.
        if (row != nullptr && !row->exitEffect.IsEmpty() && physics->GetVelocity().Length() > row->exitEffectMinSpeed) {
            exitDue = true;
            exit = StartEffect(row->exitEffect, *entity, SurfacePoint(*entity), quat::Identity());
        }
        physics->SetPhysicalMaterial(kPMT_Num);
    }
    // No occupant can hold the handle, as with an excluded entity, so an effect just started is
    // wound down at once.
    if (at < 0) {
        FinishEffect(exit, EffectEnd::kWindDown);
        return;
    }
    WaterOccupant& occupant = m_occupants[uint32_t(at)];
    // Motion and idle effects stop at once because they belong to being in the water. An entrance
    // effect is not ended here.
    FinishEffect(occupant.motionEffect, EffectEnd::kImmediately);
    FinishEffect(occupant.idleEffect, EffectEnd::kImmediately);
    if (!exit.IsNull())
        occupant.exitEffect = exit;
    // Decided by the data and the speed, never by whether the effect lives.
    if (exitDue)
        occupant.inWater = false;
    else
        m_occupants.RemoveAtSwap(uint32_t(at));
}

void CoWaterVolume::Enter(Entity& entity) {
    CoPhysics* physics = PhysicsOf(&entity);
    if (IsExcluded(entity) || physics == nullptr)
        return;
    // An entity that left with its exit effect due may still be listed. Its entry is reused, which
    // keeps one entry per entity.
    int32_t at = Find(&entity);
    if (at < 0) {
        WaterOccupant occupant;
        occupant.entity.Set(&entity);
        at = m_occupants.PushBack(std::move(occupant));
        // A negative index means the occupant was not stored, so neither effects nor material are
        // set for it.
        if (at < 0)
            return;
    }
    WaterOccupant& occupant = m_occupants[uint32_t(at)];
    occupant.inWater = true;
    if (const WaterEffectData* row = RowOf(*physics)) {
        const vec3 surface = SurfacePoint(entity);
        const quat rotation = physics->GetAbsOrientation();
        if (!row->entranceEffect.IsEmpty() && physics->GetVelocity().Length() > row->entranceEffectMinSpeed)
            occupant.entranceEffect = StartEffect(row->entranceEffect, entity, surface, quat::Identity());
        // Motion and idle effects both start whatever the speed; Tick then winds down the one that
        // does not fit.
        if (!row->motionEffect.IsEmpty())
            occupant.motionEffect = StartEffect(row->motionEffect, entity, surface, rotation);
        if (!row->idleEffect.IsEmpty())
            occupant.idleEffect = StartEffect(row->idleEffect, entity, surface, rotation);
    }
    // Outside the row check, so an entity without water effects still gets the ground material.
    physics->SetPhysicalMaterial(groundMaterial);
}

void CoWaterVolume::OnTriggerVolumeChanged(CoTriggerVolume&, const Array<TrackedEntry>& entered,
                                           const Array<TrackedEntry>& exited) {
    // Exits come first. For an entity in both arrays, Leave may mark its entry as out of the water
    // and Enter then marks it as in again; the other order would end with it outside.
    for (const TrackedEntry& entry : exited)
        Leave(entry.entity.Peek());
    for (const TrackedEntry& entry : entered)
        if (Entity* entity = entry.entity.Peek())
            Enter(*entity);
}

void CoWaterVolume::Tick(float dt) {
    uint32_t i = 0;
    // The index advances only past entries that are kept. Removing the first of A, B, C moves C
    // into its place, and C must be looked at next.
    while (i < m_occupants.Count()) {
        WaterOccupant& occupant = m_occupants[i];
        Entity* entity = occupant.entity.Get();
        if (entity == nullptr) {
            FinishAll(occupant);
            m_occupants.RemoveAtSwap(i);
            continue;
        }
        CoPhysics* physics = PhysicsOf(entity);
        bool live = false;
        // One living effect is enough for the block below. With none alive, no motion or idle
        // effect is started either.
        for (const EffectHandle* handle :
             {&occupant.motionEffect, &occupant.idleEffect, &occupant.entranceEffect, &occupant.exitEffect})
            live = live || handle->Get() != nullptr;
        if (physics != nullptr && live) {
            // Presentation: the effects follow; the motion and idle effects
            // swap at the row's speed.
            const vec3 surface = SurfacePoint(*entity);
            const quat rotation = physics->GetAbsOrientation();
            const WaterEffectData* row = RowOf(*physics);
            const float threshold = row != nullptr ? row->motionEffectMinSpeed : 1.0f;
            const bool moving = physics->GetVelocity().Length() > threshold;
            for (EffectHandle* handle :
                 {&occupant.motionEffect, &occupant.idleEffect, &occupant.entranceEffect, &occupant.exitEffect})
                if (EffectInstance* instance = handle->Get())
                    instance->SetTransform(rotation, surface);
            // Once the entity is out of the water its remaining effects only follow it; no swap
            // takes place.
            if (occupant.inWater && row != nullptr) {
                // With a minimum of 2, speed 3 keeps the motion effect and winds down the idle
                // one, while speed 2 does the reverse. A wanted effect that has ended is started
                // again.
                if (moving && occupant.motionEffect.Get() == nullptr)
                    occupant.motionEffect = StartEffect(row->motionEffect, *entity, surface, rotation);
                if (!moving)
                    FinishEffect(occupant.motionEffect, EffectEnd::kWindDown);
                if (!moving && occupant.idleEffect.Get() == nullptr)
                    occupant.idleEffect = StartEffect(row->idleEffect, *entity, surface, rotation);
                if (moving)
                    FinishEffect(occupant.idleEffect, EffectEnd::kWindDown);
            }
        }
        // Applied on each tick in the water and kept outside the effects block, so that the buff
        // does not depend on whether an effect is alive.
        if (buff.IsValid() && occupant.inWater)
            Buff::ApplyToEntity(buff.Get(), nullptr, entity, nullptr, false, 1.0f, GetEntity());
        // An occupant marked as out of the water goes here, after its exit effect was moved once
        // more above. No FinishEffect is called for it.
        if (physics == nullptr || !m_occupants[i].inWater) {
            m_occupants.RemoveAtSwap(i);
            continue;
        }
        ++i;
    }
    // Runs after the loop, so changes reported during the base tick cannot alter the list in the
    // middle of the walk.
    CoPhysicsTrigger::Tick(dt);
}

}  // namespace Yx
