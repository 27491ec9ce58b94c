/*
 * Turns each simulated player's horizontal distance from the entity into a fall-off, and that into
 * an outward impulse scaled by the tick's length. The old horizontal velocity is cleared before
 * the impulse is added; in the other order the push would be lost.
 */
#include "game/components/co_push.h"

#include <cmath>

#include "core/array.h"
#include "game/rules/rules_player_seams.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "physics/character/co_physics_character.h"

namespace Yx {

YX_RTTI_DEFINE(CoPush, Component)

namespace {

// A fall-off of this or more (the inner 30 % of the range, its edge
// included) pushes at full strength.
constexpr float kFullStrengthFalloff = 0.7f;

}  // namespace

const AttributeList& CoPush::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoPush, Component>([](AttributeDeclarer<CoPush>& d) {
        d.Add(new FiniteAttribute<float>(MemberOffset<CoPush>(&CoPush::maxRange), "MaxRange", "CoPush"));
        d.Add(new FiniteAttribute<float>(MemberOffset<CoPush>(&CoPush::impulsePlayer), "ImpulsePlayer", "CoPush"));
    });
}

CoPush* CoPush::Of(const Entity* entity) { return entity != nullptr ? entity->GetComponent<CoPush>() : nullptr; }

void CoPush::Tick(float dt) {
    CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return;
    const vec3 centre = transform->GetAbsPosition();
    Array<Entity*> players(kMEMTAG_Gameplay);
    GetRulesPlayerSeams().CollectSimulatedPlayers(players);
    for (Entity* player : players) {
        CoPhysicsCharacter* character = CoPhysicsCharacter::Of(player);
        if (character == nullptr)
            continue;
        const vec3 at = character->GetAbsPosition();
        const float dx = at.x - centre.x;
        const float dz = at.z - centre.z;
        const float squared = dx * dx + dz * dz;
        // Comparing squares saves the root for players out of range. A zero range rejects everyone
        // here, so the division by maxRange below is not reached with it.
        if (!(squared < maxRange * maxRange))
            continue;
        const vec3 velocity = character->GetVelocity();
        // Vertical speed is kept, so a jump or fall carries on. This also stops a player exactly
        // at the centre, who gets no impulse.
        character->SetVelocity(vec3(0.0f, velocity.y, 0.0f));
        // Straight above or below the centre there is no direction to push.
        const float distance = std::sqrt(squared);
        if (!(distance > 0.0f))
            continue;
        // With a range of 10, a distance of 2 gives 0.8, raised to 1, while 5 gives 0.5.
        float falloff = 1.0f - distance / maxRange;
        if (falloff >= kFullStrengthFalloff)
            falloff = 1.0f;
        // Dividing by the distance makes dx and dz a unit direction. Impulse 100, fall-off 0.5, dt
        // 0.02 and distance 5 give k = 0.2, so dx = 5 yields 1.
        const float k = impulsePlayer * falloff * dt / distance;
        character->AddLinearImpulse(vec3(dx * k, 0.0f, dz * k));
    }
}

}  // namespace Yx
