// The camera side of a playing cutscene for the commands' tests: the physics
// kit, the cutscene test world, the real camera registry and an override
// camera from the prototype "CutsceneCamera" (a lens and a script camera
// controller). Made after the resource fixture's set-up, destroyed before
// its tear-down. One at a time.
#pragma once
#include <gtest/gtest.h>

#include "cutscene/support/cutscene_test_world.h"
#include "game/player/camera_registry.h"
#include "game/player/co_camera.h"
#include "game/player/co_script_camera_controller.h"
#include "object/prototype/prototype_library.h"
#include "object/prototype/prototype_parser.h"
#include "physics/world/physics_memory.h"

namespace Yx::test {

class CutsceneCameraWorld {
public:
    CutsceneCameraWorld() {
        physicsStarted = StartPhysicsKit();
        world = new CutsceneTestWorld();
        RegisterBaseEntityPrototype();
        const char text[] =
            "Prototype { Name = CutsceneCamera; Parent = BaseEntity; Components = [CoCamera { }, "
            "CoScriptCameraController { }]; }";
        const PrototypeRef prototype = CompilePrototypeText(text, sizeof text - 1);
        RegisterPrototypeName(Name::Intern("CutsceneCamera"), prototype.Get());
        registry = CameraRegistry::Create();
        if (registry != nullptr && registry->CreateOverrideCamera(Name::Intern("CutsceneCamera"))) {
            camera = registry->GetOverrideCamera();
            lens = camera->GetComponent<CoCamera>();
            script = camera->GetComponent<CoScriptCameraController>();
        }
    }
    ~CutsceneCameraWorld() {
        CameraRegistry::Destroy();
        delete world;
        ClearPrototypeTable();
        if (physicsStarted)
            ShutdownPhysicsKit();
    }
    CutsceneCameraWorld(const CutsceneCameraWorld&) = delete;
    CutsceneCameraWorld& operator=(const CutsceneCameraWorld&) = delete;

    bool Ready() const { return physicsStarted && lens != nullptr && script != nullptr; }

    bool physicsStarted = false;
    CutsceneTestWorld* world = nullptr;
    CameraRegistry* registry = nullptr;
    Entity* camera = nullptr;
    CoCamera* lens = nullptr;
    CoScriptCameraController* script = nullptr;
};

}  // namespace Yx::test
