#include "render/scene/co_fade_out.h"

#include <gtest/gtest.h>

#include <vector>

#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "render/scene/co_light.h"
#include "render/scene/co_render_mesh.h"

namespace Yx {
namespace {

std::vector<float> g_effectIntensities;
void RecordEffectIntensity(Entity& /*entity*/, float value) { g_effectIntensities.push_back(value); }

// One fading entity (a render mesh, optionally a light) in a world of its own.
struct FadingEntity {
    explicit FadingEntity(SimWorldIndex index, bool withLight = true)
        : world(index), domain(Name::Intern("FadeDomain")) {
        entity = Entity::Create(Name::Intern("Faded"), &world, &domain);
        mesh = new CoRenderMesh;
        EXPECT_TRUE(entity->AddComponent(mesh));
        if (withLight) {
            light = new CoPointLight;
            EXPECT_TRUE(entity->AddComponent(light));
        }
        fade = new CoFadeOut;
        EXPECT_TRUE(entity->AddComponent(fade));
    }
    ~FadingEntity() {
        domain.DestroyEntities();
        world.ProcessDestroyList();
    }
    float Alpha() const { return mesh->GetMeshInstance().tint.w; }

    EntityWorld world;
    Domain domain;
    Entity* entity = nullptr;
    CoRenderMesh* mesh = nullptr;
    CoLight* light = nullptr;
    CoFadeOut* fade = nullptr;
};

class CoFadeOutTest : public ::testing::Test {
protected:
    CoFadeOutTest() : previous(CoFadeOut::SetEffectIntensityHook(&RecordEffectIntensity)) {
        g_effectIntensities.clear();
    }
    ~CoFadeOutTest() override { CoFadeOut::SetEffectIntensityHook(previous); }

    CoFadeOut::EffectIntensityHook previous;
};

// Delay 10, duration 2: nothing until 10, alpha 0.5 at 11, and at 12 the
// entity goes without alpha 0 being written first.
TEST_F(CoFadeOutTest, WaitsFadesAndDestroys) {
    FadingEntity faded(WORLD_Debug);
    faded.fade->Tick(10.0f);
    EXPECT_EQ(faded.Alpha(), 1.0f);
    EXPECT_TRUE(g_effectIntensities.empty());
    faded.fade->Tick(1.0f);
    EXPECT_EQ(faded.Alpha(), 0.5f);
    EXPECT_EQ(g_effectIntensities, std::vector<float>{0.5f});
    EXPECT_FALSE(faded.entity->IsDestroyed());
    faded.fade->Tick(1.0f);
    EXPECT_TRUE(faded.entity->IsDestroyed());
    EXPECT_EQ(faded.Alpha(), 0.5f);
    EXPECT_EQ(g_effectIntensities.size(), 1u);
}

// The light is only ever dimmed: a cap of 0.2 stays while the alpha is
// above it and follows the alpha below it.
TEST_F(CoFadeOutTest, ALightOnlyDims) {
    FadingEntity faded(WORLD_Debug);
    faded.light->brightness = 0.2f;
    faded.fade->Tick(10.5f);  // alpha 0.75
    EXPECT_EQ(faded.light->brightness, 0.2f);
    faded.fade->Tick(1.3f);  // alpha 0.1
    EXPECT_NEAR(faded.light->brightness, 0.1f, 1e-5f);
    faded.light->brightness = 0.05f;
    faded.fade->Tick(0.1f);  // alpha 0.05
    EXPECT_NEAR(faded.light->brightness, 0.05f, 1e-5f);
}

// Two worlds fed the same steps destroy their entities at the same tick,
// whatever either draws (one has no light, and its mesh's alpha is changed
// by others in between).
TEST_F(CoFadeOutTest, TheSameStepsDestroyAtTheSameTick) {
    FadingEntity first(WORLD_Debug);
    FadingEntity second(WORLD_LocalGame, false);
    const float steps[] = {1.0f / 30.0f, 0.05f, 1.0f / 60.0f};
    int destroyedFirst = -1;
    int destroyedSecond = -1;
    for (int tick = 0; tick < 2000 && (destroyedFirst < 0 || destroyedSecond < 0); ++tick) {
        const float dt = steps[tick % 3];
        second.mesh->GetMeshInstance().tint.w = 0.25f;
        if (destroyedFirst < 0) {
            first.fade->Tick(dt);
            if (first.entity->IsDestroyed())
                destroyedFirst = tick;
        }
        if (destroyedSecond < 0) {
            second.fade->Tick(dt);
            if (second.entity->IsDestroyed())
                destroyedSecond = tick;
        }
    }
    EXPECT_GT(destroyedFirst, 0);
    EXPECT_EQ(destroyedFirst, destroyedSecond);
}

}  // namespace
}  // namespace Yx
