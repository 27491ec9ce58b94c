// The camera registry's fixture: the five simulation worlds, the registry
// with its seams installed, prototypes "GameCamera", "ScriptCamera",
// "SlaveCamera", "OverrideCamera" and "FixedCamera" (a lens and a recording
// controller; the fixed camera's is CoFixedCameraController), and player
// entities whose controller records the registry's notifications.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/name.h"
#include "game/player/camera_registry.h"
#include "game/player/co_camera.h"
#include "game/player/co_camera_controller.h"
#include "game/player/co_controller.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype_library.h"
#include "object/prototype/prototype_parser.h"
#include "object/reflection/rtti_define.h"
#include "physics/world/physics_memory.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"

namespace Yx::test {

// Every notification as "Added <camera> <slot>", "Removed ...", "Active ...".
class RecordingPlayerController : public CoControllerPlayer {
    YX_RTTI_DECLARE(RecordingPlayerController)
public:
    void OnCameraAdded(Entity* camera, uint32_t slot) override { Note("Added", camera, slot); }
    void OnCameraRemoved(Entity* camera, uint32_t slot) override { Note("Removed", camera, slot); }
    void OnActiveCameraChanged(Entity* camera, uint32_t slot) override { Note("Active", camera, slot); }

    std::vector<std::string> calls;

private:
    void Note(const char* what, Entity* camera, uint32_t slot) {
        calls.push_back(std::string(what) + " " + (camera != nullptr ? camera->GetName().CStr() : "none") + " " +
                        std::to_string(slot));
    }
};

// Takes shakes; records hints, snaps and shakes.
class RecordingCameraController : public CoCameraController {
    YX_RTTI_DECLARE(RecordingCameraController)
public:
    bool AllowsCameraShake() const override { return true; }
    void SnapToIdeal() override { calls.push_back("Snap"); }
    void ClearCameraHint() override { calls.push_back("Clear"); }
    void CameraHint(Entity* target, const vec3& lookAt, const vec3& from, bool a, bool b, float fov,
                    bool c) override {
        char text[200];
        std::snprintf(text, sizeof text, "Hint %s (%g %g %g) (%g %g %g) %d %d %g %d",
                      target != nullptr ? target->GetName().CStr() : "none", double(lookAt.x), double(lookAt.y),
                      double(lookAt.z), double(from.x), double(from.y), double(from.z), a, b, double(fov), c);
        calls.push_back(text);
    }
    void CameraHintFromSourceCamera(Entity* source, bool flag, float value) override {
        calls.push_back(std::string("Source ") + (source != nullptr ? source->GetName().CStr() : "none") + " " +
                        std::to_string(int(flag)) + " " + std::to_string(value));
    }

    std::vector<std::string> calls;
};

inline RecordingCameraController* RecorderOf(Entity* camera) {
    return camera != nullptr ? RTTICast<RecordingCameraController>(camera->GetComponent<CoCameraController>())
                             : nullptr;
}

class CameraRegistryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartPhysicsKit());
        manager.Init();
        manager.CreateWorlds();
        RegisterBaseEntityPrototype();
        for (const char* name : {"GameCamera", "ScriptCamera", "SlaveCamera", "OverrideCamera"})
            AddPrototype(name, "CoCamera { }, RecordingCameraController { }");
        AddPrototype("FixedCamera", "CoCamera { }, CoFixedCameraController { }");
        registry = CameraRegistry::Create();
        ASSERT_NE(registry, nullptr);
    }
    void TearDown() override {
        CameraRegistry::Destroy();
        ClearPrototypeTable();
        manager.DestroyWorlds();
        manager.Reset();
        ShutdownPhysicsKit();
    }

    static void AddPrototype(const char* name, const char* components) {
        const std::string text =
            std::string("Prototype { Name = ") + name + "; Parent = BaseEntity; Components = [" + components + "]; }";
        const PrototypeRef prototype = CompilePrototypeText(text.c_str(), text.size());
        ASSERT_TRUE(RegisterPrototypeName(Name::Intern(name), prototype.Get()));
    }

    // An entity with a transform in world, registered under its name.
    Entity* Make(const char* name, uint32_t world = WORLD_Game) {
        Entity* entity = Entity::Create(Name::Intern(name), manager.World(world), Domain::GetDefault());
        if (entity != nullptr) {
            entity->SetName(Name::Intern(name));
            entity->AddComponent(new CoTransform());
        }
        return entity;
    }
    // A camera entity with a lens and a recording controller.
    Entity* MakeCamera(const char* name, uint32_t world = WORLD_Game) {
        Entity* entity = Entity::Create(Name::Intern(name), manager.World(world), Domain::GetDefault());
        if (entity != nullptr) {
            entity->SetName(Name::Intern(name));
            entity->AddComponent(new CoCamera());
            entity->AddComponent(new RecordingCameraController());
        }
        return entity;
    }
    // A player entity with a recording controller.
    Entity* MakePlayer(const char* name, uint32_t world = WORLD_Game) {
        Entity* entity = Make(name, world);
        if (entity != nullptr)
            entity->AddComponent(new RecordingPlayerController());
        return entity;
    }
    static std::vector<std::string>& Calls(Entity* player) {
        return RTTICast<RecordingPlayerController>(CoControllerPlayer::Of(player))->calls;
    }
    // A local player in the LocalGame world with the three cameras.
    Entity* AddLocalPlayer(const char* name = "Local") {
        Entity* player = MakePlayer(name, WORLD_LocalGame);
        registry->AddPlayer(player, false, false, 1.0f, 1.0f, Name::Intern("GameCamera"),
                            Name::Intern("ScriptCamera"));
        return player;
    }
    // A simulated player (Game world) with its slave camera in slot 0.
    Entity* AddSlavePlayer(const char* name, const char* camera) {
        Entity* player = MakePlayer(name);
        CameraRegistryEntry* entry = registry->RegisterPlayer(player);
        Entity* slave = MakeCamera(camera);
        registry->InitCameraViewport(*entry, slave);
        return player;
    }
    void Flush() {
        for (uint32_t world = 0; world < kSimWorldCount; ++world)
            if (SimWorld* w = manager.World(world))
                w->ProcessDestroyList();
    }

    OxilSimulationManager manager;
    CameraRegistry* registry = nullptr;
};

}  // namespace Yx::test
