// The controllers' pass of a Game tick with four simulated player
// controllers (each casting its aim ray through its slave camera, searching
// its teammates for one to assist, and an upgrade hook walking 64 placed
// emplacements) beside the same pass without them: the other components
// of the four mechs and the emplacements. The difference is the
// controllers' own cost per tick.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/math_util.h"
#include "game/combat/combat_physics.h"
#include "game/player/camera_registry.h"
#include "game/player/co_camera.h"
#include "game/player/co_controller_slave_player.h"
#include "navigation/co_locomotion.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_memory.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"
#include "sim/world_type.h"

namespace Yx {
namespace {

constexpr int kMechs = 4;
constexpr int kEmplacements = 64;
constexpr float kStep = 1.0f / 30.0f;

// Ground 1 unit below every ray's start.
class Ground : public CombatPhysics {
public:
    Ground() : m_previous(SetCombatPhysics(this)) {}
    ~Ground() override { SetCombatPhysics(m_previous); }
    int32_t CastRay(const vec3& from, const vec3& to, RayHit* hits, int32_t, uint32_t, const Entity*) const override {
        if (to.y >= from.y - 1.0f)
            return 0;
        const float t = 1.0f / (from.y - to.y);
        hits[0].fraction = t;
        hits[0].position = from + (to - from) * t;
        return 1;
    }

private:
    CombatPhysics* m_previous;
};

// The placed emplacements an upgrade search looks through: the nearest in
// range and in view of the aim.
std::vector<Entity*>* g_emplacements = nullptr;

void SearchUpgrade(CoControllerSlavePlayer& controller, float) {
    const vec3 self = controller.GetEntity()->GetCoTransform()->GetAbsPosition();
    const float limit = controller.emplacementUpgradeDistance * controller.emplacementUpgradeDistance;
    float best = limit;
    Entity* found = nullptr;
    for (Entity* emplacement : *g_emplacements) {
        vec3 to = emplacement->GetCoTransform()->GetAbsPosition() - self;
        const float d2 = to.LengthSquared();
        if (!(d2 < best))
            continue;
        to.Normalize();
        if (AcosClamped(vec3::Dot(controller.aimDirection, to)) < controller.emplacementUpgradeViewAngle) {
            best = d2;
            found = emplacement;
        }
    }
    controller.upgradeTarget.Set(found);
}

// The locomotion is abstract; the mechs stand still here.
class StandingLocomotion : public CoLocomotion {
public:
    float GetMaxSpeed(float) const override { return 0.0f; }
};

struct Scene {
    explicit Scene(bool controllers) {
        StartPhysicsKit();
        manager.Init();
        manager.CreateWorlds();
        registry = CameraRegistry::Create();
        SimWorld* game = manager.World(WORLD_Game);
        for (int i = 0; i < kMechs; ++i) {
            Entity* mech = Make(game, "BenchMech", vec3(float(i) * 3.0f, 0.0f, 0.0f));
            mech->AddComponent(new StandingLocomotion());
            if (controllers) {
                mech->AddComponent(new CoControllerSlavePlayer());
                // Two teammates down: every search measures them.
                if (i >= 2)
                    CoControllerSlavePlayer::Of(mech)->SwitchToState("CoControllerSlavePlayer::DownedSleep");
                Entity* camera = Entity::Create(Name::Intern("BenchCamera"), game, &domain);
                auto* lens = new CoCamera();
                camera->AddComponent(lens);
                lens->SetAbsPosition(vec3(float(i) * 3.0f, 3.0f, -6.0f));
                registry->InitCameraViewport(*registry->RegisterPlayer(mech), camera);
            }
            mechs.push_back(mech);
        }
        for (int i = 0; i < kEmplacements; ++i)
            emplacements.push_back(Make(game, "BenchEmplacement", vec3(float(i % 8) * 4.0f, 0.0f, float(i / 8) * 4.0f)));
        g_emplacements = &emplacements;
        SlavePlayerHooks hooks{};
        hooks.upgradeSearch = &SearchUpgrade;
        SetSlavePlayerHooks(hooks);
        for (Entity* entity : mechs)
            Collect(entity);
        for (Entity* entity : emplacements)
            Collect(entity);
    }
    ~Scene() {
        SetSlavePlayerHooks(SlavePlayerHooks{});
        g_emplacements = nullptr;
        CameraRegistry::Destroy();
        domain.DestroyEntities();
        manager.DestroyWorlds();
        manager.Reset();
        ShutdownPhysicsKit();
    }
    Entity* Make(SimWorld* world, const char* name, const vec3& position) {
        Entity* entity = Entity::Create(Name::Intern(name), world, &domain);
        auto* transform = new CoTransform();
        entity->AddComponent(transform);
        transform->SetAbsPosition(position);
        return entity;
    }
    void Collect(Entity* entity) {
        for (uint32_t i = 0; i < entity->ComponentCount(); ++i)
            components.push_back(entity->ComponentAt(i));
    }
    void Tick() {
        for (Component* component : components)
            component->Tick(kStep);
    }

    OxilSimulationManager manager;
    Domain domain{Name::Intern("BenchControllers")};
    Ground ground;
    CameraRegistry* registry = nullptr;
    std::vector<Entity*> mechs;
    std::vector<Entity*> emplacements;
    std::vector<Component*> components;
};

void BM_GameTickControllers(benchmark::State& s) {
    Scene scene(s.range(0) != 0);
    for (auto _ : s)
        scene.Tick();
    s.SetLabel(s.range(0) != 0 ? "four slave controllers" : "without them");
}
BENCHMARK(BM_GameTickControllers)->Arg(0)->Arg(1);

}  // namespace
}  // namespace Yx
