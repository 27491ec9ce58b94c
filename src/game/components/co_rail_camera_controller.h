// CoRailCameraController: a camera controller that slides its camera along
// the straight rail between the level's "RailLocator1" and "RailLocator2",
// abreast of a followed entity: the camera sits at the followed entity's
// projection onto the rail (clamped to its ends), turned by blending the
// locators' Euler angles (as plain numbers, without wrapping), and focuses
// on the followed entity. It keeps the base's shakes.
//
// The followed entity is set from outside (SetFollowedEntity, or the rules'
// seam game/rules/rail_camera_seam.h, which this library fills); without
// it, a locator or a CoCamera the controller behaves as its base and
// leaves the camera where it is.
//
// Presentation only: the placement goes to the camera's transform without
// a sync-trace line, and nothing of the Game world reads it. Threading:
// main thread, inside its world's tick; the references are its own.
#pragma once

#include "game/player/co_camera_controller.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class CoRailCameraController : public CoCameraController {
    YX_RTTI_DECLARE(CoRailCameraController)
public:
    // Declares no attributes of its own; its list is its parent's.
    static const AttributeList& GetAttributeList();
    static CoRailCameraController* Of(const Entity* entity);

    // As the base (the shake noise), then the locators are looked up in the
    // world's name table.
    void OnAdded() override;
    // As the base, then the placement on the rail.
    void Tick(float dt) override;

    // Null: none.
    void SetFollowedEntity(Entity* entity) { m_followed.Set(entity); }
    Entity* FollowedEntity() { return m_followed.Get(); }
    // index 0 or 1.
    Entity* Locator(int index) { return m_locators[index].Get(); }

private:
    // Released in reverse order: the second locator, the first, the
    // followed entity.
    EntityRef m_followed;
    EntityRef m_locators[2];
};

// Fills the rules' seam; done once before main.
void InstallRailCameraSeam();

}  // namespace Yx
