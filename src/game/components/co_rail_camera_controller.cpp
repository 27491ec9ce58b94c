/*
 * Finds its two locators once, in OnAdded, and from then on projects the followed entity onto the
 * line between them each tick, writing the result to the CoCamera on its own entity. Tick reads
 * only the stored references, so the locators must be in the world's name table when the component
 * is added. The followed entity arrives through SetFollowedEntity, either directly or by way of
 * the hook that static initialisation installs.
 */
#include "game/components/co_rail_camera_controller.h"

#include "core/euler.h"
#include "core/matrix44.h"
#include "core/name.h"
#include "core/quat.h"
#include "game/player/co_camera.h"
#include "game/rules/rail_camera_seam.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoRailCameraController, CoCameraController)

const AttributeList& CoRailCameraController::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoRailCameraController, CoCameraController>([](AttributeDeclarer<CoRailCameraController>&) {});
}

namespace {

// Below this the rail counts as a point: its direction is not normalised.
constexpr float kShortRail = 0.00001f;

// Both names are interned on the first call and kept. The index is not checked and must be 0 or 1.
const Name& LocatorName(int index) {
    static const Name names[2] = {Name::Intern("RailLocator1", -1, kNAME_Keep),
                                  Name::Intern("RailLocator2", -1, kNAME_Keep)};
    return names[index];
}

float RailBlend(float a, float b, float t) { return a * (1.0f - t) + b * t; }

// Returns false, changing nothing, when the camera entity has no rail controller. A null followed
// entity is passed on and ends the following.
bool RailFollowHook(Entity& camera, Entity* followed) {
    CoRailCameraController* rail = CoRailCameraController::Of(&camera);
    if (rail == nullptr)
        return false;
    rail->SetFollowedEntity(followed);
    return true;
}

}  // namespace

CoRailCameraController* CoRailCameraController::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoRailCameraController>() : nullptr;
}

void CoRailCameraController::OnAdded() {
    CoCameraController::OnAdded();
    EntityWorld* world = GetEntity() != nullptr ? GetEntity()->GetWorld() : nullptr;
    for (int i = 0; i < 2; ++i) {
        const EntityHandle found = world != nullptr ? world->EntityNames().FindHandle(LocatorName(i)) : kNoEntity;
        // Without a world the handle is kNoEntity, which replaces a locator held from before.
        if (found != m_locators[i].Handle())
            m_locators[i] = EntityRef::FromHandle(found);
    }
}

void CoRailCameraController::Tick(float dt) {
    CoCameraController::Tick(dt);
    Entity* followed = m_followed.Get();
    CoTransform* target = followed != nullptr ? followed->GetCoTransform() : nullptr;
    CoCamera* camera = GetEntity() != nullptr ? GetEntity()->GetComponent<CoCamera>() : nullptr;
    if (target == nullptr || camera == nullptr)
        return;
    const vec3 p = target->GetAbsPosition();
    // Focus is set before the locators are checked, so the camera still turns its focus to the
    // followed entity when a locator is absent.
    camera->FocusOn(p);

    Entity* first = m_locators[0].Get();
    Entity* second = m_locators[1].Get();
    CoTransform* a = first != nullptr ? first->GetCoTransform() : nullptr;
    CoTransform* b = second != nullptr ? second->GetCoTransform() : nullptr;
    if (a == nullptr || b == nullptr)
        return;
    const vec3 start = a->GetAbsPosition();
    const vec3 rail = b->GetAbsPosition() - start;
    const float length = rail.Length();
    const vec3 direction = length - kShortRail >= 0.0f ? rail * (1.0f / length) : rail;
    // Distance along the rail from its start. For a rail from (0, 0, 0) to (10, 0, 0) and an
    // entity at (4, 3, 0), s is 4, t is 0.4 and the camera goes to (4, 0, 0).
    const float s = vec3::Dot(p - start, direction);

    vec3 position;
    quat rotation;
    // Testing this end first also settles a rail of zero length: s and length are both 0, so the
    // second locator wins and s / length is never computed with a zero divisor.
    if (s >= length) {
        position = b->GetAbsPosition();
        rotation = b->GetAbsOrientation();
    } else if (s <= 0.0f) {
        position = start;
        rotation = a->GetAbsOrientation();
    } else {
        const float t = s / length;
        position = start + rail * t;
        const Euler from = quat::ToEuler(a->GetAbsOrientation());
        const Euler to = quat::ToEuler(b->GetAbsOrientation());
        // Each angle is blended on its own, so going from 3 to -3 passes through 0 at the midpoint
        // and does not take the short way round the circle.
        rotation = quat::FromEuler(Euler(RailBlend(from.x, to.x, t), RailBlend(from.y, to.y, t), RailBlend(from.z, to.z, t)));
    }
    Matrix44 matrix = Matrix44::FromQuat(rotation);
    matrix.SetTranslation(position);
    quat placed = quat::FromMatrix(matrix);
    placed.Normalize();
    camera->_SetAbsTransform(placed, matrix.GetTranslation());
}

void InstallRailCameraSeam() { SetRailCameraFollowHook(&RailFollowHook); }

namespace {

// The comma expression exists for its call: initialising this constant installs the hook during
// static initialisation.
[[maybe_unused]] const bool s_railCameraSeamInstalled = (InstallRailCameraSeam(), true);

}  // namespace

}  // namespace Yx
