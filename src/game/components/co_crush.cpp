/*
 * Kills, on each tick, the emplacements that the owner's body touches, or destroys those that
 * cannot take damage. Tick asks the world's partition for characters near the body, filters them,
 * and then applies either a sphere test or a test against the body's real shape. It keeps no state
 * between ticks.
 */
#include "game/components/co_crush.h"

#include "core/array.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_emplacement.h"
#include "object/entity/entity.h"
#include "object/entity/entity_partition.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "physics/components/co_physics.h"
#include "physics/world/collision_layers.h"
#include "sim/sim_world.h"

namespace Yx {

YX_RTTI_DEFINE(CoCrush, Component)

const AttributeList& CoCrush::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoCrush, Component>([](AttributeDeclarer<CoCrush>& d) {
        using C = CoCrush;
        d.Member("CrushSound", &C::crushSound);
        d.Add(new FiniteAttribute<float>(MemberOffset<C>(&C::additionalCrushRange), "AdditionalCrushRange", "CoCrush"))
            .SetDefault(Any::MakeFloat(1.0f));
        d.Member("SimpleRadiusCrush", &C::simpleRadiusCrush).SetDefault(Any::Make(true));
    });
}

CoCrush* CoCrush::Of(const Entity* entity) { return entity != nullptr ? entity->GetComponent<CoCrush>() : nullptr; }

void CoCrush::Tick(float) {
    Entity* self = GetEntity();
    auto* physics = self != nullptr ? static_cast<CoPhysics*>(self->GetCachedComponent(kEntityCache_Physics)) : nullptr;
    auto* world = physics != nullptr ? dynamic_cast<SimWorld*>(self->GetWorld()) : nullptr;
    EntityPartition* partition = world != nullptr ? world->GetEntityPartition() : nullptr;
    if (partition == nullptr)
        return;
    // A bounding radius of 2 with the default extra range of 1 gives 3. In shape mode the extra
    // range only widens the search, not the touch test.
    const float radius = physics->GetBoundingRadius() + additionalCrushRange;
    const vec3 centre = physics->GetAbsPosition();
    // Candidates are collected first and handled after the query has returned, so no entity is
    // killed while the partition is being searched.
    Array<Entity*> found(kMEMTAG_Gameplay);
    partition->QueryRect(centre, radius, found, kQUERY_Character, false);
    for (Entity* entity : found) {
        const CoEmplacement* emplacement = CoEmplacement::Of(entity);
        const auto* body = static_cast<const CoPhysics*>(entity->GetCachedComponent(kEntityCache_Physics));
        // An emplacement marked invisible to enemies is spared, and one without a body cannot be
        // tested for touch.
        if (emplacement == nullptr || emplacement->invisibleToEnemies || body == nullptr || entity->IsDestroyed())
            continue;
        const bool touched =
            simpleRadiusCrush ? body->IntersectsSphere(centre, radius) : body->IntersectsShape(*physics, nullptr);
        if (!touched)
            continue;
        if (CoDamageable* damageable = CoDamageable::Of(entity))
            damageable->Kill(kDAMAGE_Ranged, self);
        else
            entity->Destroy();
    }
}

}  // namespace Yx
