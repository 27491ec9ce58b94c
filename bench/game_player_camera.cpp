// One chase camera tick (the component's tick and its chase state) over a
// sloped plane of ground: with the ground-slope pitch off, on with a warm
// sample cache (the target at rest), and on with a cold one (the target
// jumps 16 cells each tick, so that all 121 samples cast their ray). The
// budget is the 33 ms of a tick; the label gives the share of it.
#include <benchmark/benchmark.h>

#include "game/combat/combat_physics.h"
#include "game/player/co_camera.h"
#include "game/player/co_game_camera_controller.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/state_machine.h"
#include "sim/world_type.h"

namespace Yx {
namespace {

constexpr float kStep = 1.0f / 30.0f;

// Ground along y = 0.1 x + 0.2 z, no walls.
class PlaneGround : public CombatPhysics {
public:
    PlaneGround() : m_previous(SetCombatPhysics(this)) {}
    ~PlaneGround() override { SetCombatPhysics(m_previous); }
    bool GetGroundHeightAndNormal(const vec3& position, float& height, vec3& normal) const override {
        height = 0.1f * position.x + 0.2f * position.z;
        normal = vec3(-0.1f, 1.0f, -0.2f).SafeNormalize();
        return true;
    }
    int32_t GetEntitiesInRadius(const vec3&, float, uint32_t, Array<TrackedEntry>& out) const override {
        return int32_t(out.Count());
    }
    int32_t LinearCastSphere(const vec3&, float, const vec3&, Array<RayHit>& out, uint32_t, bool) const override {
        out.Clear();
        return 0;
    }

private:
    CombatPhysics* m_previous;
};

struct Scene {
    explicit Scene(bool disc) {
        owner = Entity::Create(Name::Intern("BenchPlayer"), &world, &domain);
        owner->AddComponent(new CoTransform());
        Entity* camera = Entity::Create(Name::Intern("BenchChase"), &world, &domain);
        camera->AddComponent(new CoCamera());
        controller = new CoGameCameraController();
        camera->AddComponent(controller);
        CameraSettings settings;
        settings.enableHeavyMetalDisc = disc;
        controller->SetSettingsSlot(&settings, kCP_Exploration, owner, 2);
    }
    ~Scene() {
        domain.DestroyEntities();
        world.ProcessDestroyList();
    }
    void Tick() {
        controller->Tick(kStep);
        controller->GetStateMachine()->Tick(kStep);
    }

    PlaneGround ground;
    EntityWorld world{WORLD_LocalGame};
    Domain domain{Name::Intern("BenchCamera")};
    Entity* owner = nullptr;
    CoGameCameraController* controller = nullptr;
};

// 0: pitch off; 1: on, warm cache; 2: on, cold cache.
void BM_ChaseCameraTick(benchmark::State& s) {
    const int64_t mode = s.range(0);
    Scene scene(mode != 0);
    float x = 0.0f;
    for (auto _ : s) {
        if (mode == 2) {
            x += 48.0f;
            scene.owner->GetCoTransform()->SetAbsPosition(vec3(x, 0.1f * x, 0.0f));
        }
        scene.Tick();
    }
    static const char* labels[] = {"ground pitch off", "ground pitch on, warm cache", "ground pitch on, cold cache"};
    s.SetLabel(labels[mode]);
    // Share of the 33 ms tick, per mille, as a counter.
    s.counters["tick_share_permille"] = benchmark::Counter(double(s.iterations()) * 0.0333333 / 1000.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChaseCameraTick)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
}  // namespace Yx
