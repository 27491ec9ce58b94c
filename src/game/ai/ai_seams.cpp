/*
 * Answers two questions for the AI, whether an interaction is in use and where an entity may
 * perch, through function pointers that can be replaced. Each setter returns the previous pointer
 * so that a caller can put it back, and a null pointer makes the answer false. Perch queries go to
 * the mission rules by default, and component types are found by their registered name.
 */
#include "game/ai/ai_seams.h"

#include "core/seam_registry.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/entity.h"
#include "object/reflection/type_registry.h"

namespace Yx {

namespace {

bool ClaimMissionPerch(Entity& entity, vec3& out) {
    VantorRules* rules = GetVantorRules();
    return rules != nullptr && rules->ClaimPerchPoint(&entity, out);
}

InteractionInUseQuery g_interactionInUse = nullptr;
PerchPointQuery g_perchPoints = &ClaimMissionPerch;

}  // namespace

InteractionInUseQuery SetInteractionInUseQuery(InteractionInUseQuery query) {
    const InteractionInUseQuery previous = g_interactionInUse;
    g_interactionInUse = query;
    return previous;
}
YX_SEAM("RegisteredComponentType.CoTurretAI", "game/ai", TypeRegistry::FindByName("CoTurretAI") != nullptr);

bool IsInteractionInUse(const Entity& entity) { return g_interactionInUse != nullptr && g_interactionInUse(entity); }

PerchPointQuery SetPerchPointQuery(PerchPointQuery query) {
    const PerchPointQuery previous = g_perchPoints;
    g_perchPoints = query;
    return previous;
}
YX_SEAM("SetInteractionInUseQuery", "game/ai", g_interactionInUse != nullptr);
YX_SEAM("SetPerchPointQuery", "game/ai", g_perchPoints != nullptr);

bool FindNearestPerchPoint(Entity& entity, vec3& out) {
    return g_perchPoints != nullptr && g_perchPoints(entity, out);
}

const RTTIType* RegisteredComponentType::Type() const {
    // Only a found type is kept, so a lookup made before the type is registered is repeated on the
    // next call.
    if (m_type == nullptr && m_name != nullptr)
        m_type = TypeRegistry::FindByName(m_name);
    return m_type;
}

Component* RegisteredComponentType::Find(const Entity* entity) const {
    const RTTIType* type = entity != nullptr ? Type() : nullptr;
    return type != nullptr ? entity->GetComponent(*type) : nullptr;
}

}  // namespace Yx
