/*
 * Reduces an entity to a bounding sphere and hands it to a replaceable test function held in one
 * file-wide pointer. Swapping the test returns the old pointer, so a caller can put it back
 * afterwards; the query reads the pointer anew on each call.
 */
#include "navigation/player_visibility.h"

#include "core/seam_registry.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "physics/components/co_physics.h"

namespace Yx {

namespace {

PlayerVisibilityTest g_visibilityTest = nullptr;

}  // namespace

PlayerVisibilityTest SetPlayerVisibilityTest(PlayerVisibilityTest test) {
    const PlayerVisibilityTest previous = g_visibilityTest;
    g_visibilityTest = test;
    return previous;
}
YX_SEAM("SetPlayerVisibilityTest", "navigation", g_visibilityTest != nullptr);

PlayerVisibilityTest GetPlayerVisibilityTest() { return g_visibilityTest; }

bool IsSeenByAnyPlayer(const Entity& entity) {
    if (g_visibilityTest == nullptr)
        return false;
    CoTransform* transform = entity.GetCoTransform();
    if (transform == nullptr)
        return false;
    vec3 centre = transform->GetAbsPosition();
    float radius = 0.0f;
    if (const auto* physics = static_cast<const CoPhysics*>(Entity::GetComponent(&entity, CoPhysics::StaticType()))) {
        // Only y is raised: an extent of 0.9 on an entity at height 10 centres the sphere at 10.9.
        centre.y += physics->GetHeightExtent();
        radius = physics->GetBoundingRadius();
    }
    return g_visibilityTest(entity, centre, radius);
}

}  // namespace Yx
