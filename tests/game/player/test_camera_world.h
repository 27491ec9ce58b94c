// A world of camera entities for the camera tests: each camera has a
// CoCamera and the controller given. Everything it made goes with it.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <cstdint>

#include "core/name.h"
#include "game/player/co_camera.h"
#include "game/player/co_camera_controller.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/rtti_define.h"

namespace Yx::test {

class CameraTestWorld {
public:
    explicit CameraTestWorld(uint32_t index) : world(index), domain(Name::Intern("CameraTests")) {}
    ~CameraTestWorld() {
        domain.DestroyEntities();
        world.ProcessDestroyList();
    }
    CameraTestWorld(const CameraTestWorld&) = delete;
    CameraTestWorld& operator=(const CameraTestWorld&) = delete;

    Entity* Make(const char* name) { return Entity::Create(Name::Intern(name), &world, &domain); }
    // A camera entity with its lens and controller (owned by the entity);
    // null when either is refused.
    Entity* MakeCamera(const char* name, CoCameraController* controller, bool withLens = true) {
        Entity* entity = Make(name);
        if (entity == nullptr)
            return nullptr;
        auto* lens = withLens ? new CoCamera() : static_cast<CoTransform*>(new CoTransform());
        if (!entity->AddComponent(lens)) {
            delete lens;
            return nullptr;
        }
        if (controller != nullptr && !entity->AddComponent(controller)) {
            delete controller;
            return nullptr;
        }
        return entity;
    }

    EntityWorld world;
    Domain domain;
};

}  // namespace Yx::test
