// The de-rez fade: the off-screen check outside the Game world only, the
// fade's timing, the spots that throttle the sink effect, the sink depth,
// the parts that go with the entity and the hold.
#include "game/components/co_derez.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "game/combat/co_damageable.h"
#include "game/combat/combat_physics.h"
#include "game/components/test_pickup_world.h"
#include "game/player/camera_registry.h"
#include "game/player/co_camera.h"
#include "support/fixtures/bodiless_physics.h"

namespace Yx::test {
namespace {

// Ground at height 1 everywhere.
class FlatGround : public CombatPhysics {
public:
    FlatGround() : m_previous(SetCombatPhysics(this)) {}
    ~FlatGround() override { SetCombatPhysics(m_previous); }
    FlatGround(const FlatGround&) = delete;
    FlatGround& operator=(const FlatGround&) = delete;
    bool GetGroundHeight(vec3& position) const override {
        position.y = 1.0f;
        return true;
    }

private:
    CombatPhysics* m_previous;
};

class DerezTest : public PickupWorld {
protected:
    void TearDown() override {
        if (m_registry)
            CameraRegistry::Destroy();
        for (Entity* entity : m_owned)
            delete entity;
        m_owned.clear();
        PickupWorld::TearDown();
    }
    // A corpse in world at position with a 2-unit box and the default fade.
    CoDerez* Corpse(SimWorld& in, const vec3& at, bool sink = false) {
        Entity* entity = Entity::Create(Name::Intern("Corpse"), &in, &domain);
        auto* physics = new BodilessPhysics;
        physics->box = Box3(vec3(-0.5f, 0.0f, -0.5f), vec3(0.5f, 2.0f, 0.5f));
        entity->AddComponent(physics);
        physics->SetAbsPosition(at);
        auto* derez = new CoDerez;
        derez->sink = sink;
        entity->AddComponent(derez);
        m_owned.push_back(entity);
        return derez;
    }
    // One player's camera in the LocalGame world at the origin.
    void CameraInLocalWorld() {
        m_registry = CameraRegistry::Create();
        ASSERT_NE(m_registry, nullptr);
        Entity* player = Make("Viewer");
        Entity* camera = Entity::Create(Name::Intern("Lens"), &local, &domain);
        camera->AddComponent(new CoCamera);
        m_owned.push_back(camera);
        m_registry->InitCameraViewport(*m_registry->RegisterPlayer(player), camera);
    }
    // Seconds until the entity is destroyed (ticks of 1/30 s), at most 20 s.
    static float SecondsToDestroy(CoDerez* derez) {
        for (int tick = 1; tick <= 600; ++tick) {
            derez->Tick(kTick);
            if (derez->GetEntity()->IsDestroyed())
                return float(tick) / 30.0f;
        }
        return -1.0f;
    }
    static int EffectsStarted() {
        return int(std::count_if(ServiceCalls().begin(), ServiceCalls().end(), [](const std::string& line) {
            return line.rfind("EffectManager::CreateEffect", 0) == 0;
        }));
    }

    SimWorld local{WORLD_LocalGame};

private:
    CameraRegistry* m_registry = nullptr;
    std::vector<Entity*> m_owned;
};

// Outside the Game world a corpse no camera sees goes at the check start
// (5 s) and one in view fades from 10 s to 12 s; without any camera it goes
// at the first check. In the Game world both wait for the fade.
TEST_F(DerezTest, OffScreenCheckOnlyOutsideTheGameWorld) {
    CoDerez* unseenAlone = Corpse(local, vec3(0.0f, 0.0f, 20.0f));
    EXPECT_NEAR(SecondsToDestroy(unseenAlone), 5.0f, 0.04f);

    CameraInLocalWorld();
    CoDerez* ahead = Corpse(local, vec3(0.0f, 0.0f, 20.0f));
    CoDerez* behind = Corpse(local, vec3(0.0f, 0.0f, -20.0f));
    const float aheadSeconds = SecondsToDestroy(ahead);
    const float behindSeconds = SecondsToDestroy(behind);
    EXPECT_NEAR(std::min(aheadSeconds, behindSeconds), 5.0f, 0.04f);
    EXPECT_NEAR(std::max(aheadSeconds, behindSeconds), 12.0f, 0.04f);

    CoDerez* inGame = Corpse(world, vec3(0.0f, 0.0f, 20.0f));
    EXPECT_NEAR(SecondsToDestroy(inGame), 12.0f, 0.04f);
}

// BeginDisabled holds the time; a duration of 0 finishes in the first tick
// after the delay.
TEST_F(DerezTest, HoldAndZeroDuration) {
    CoDerez* held = Corpse(world, vec3());
    held->beginDisabled = true;
    for (int i = 0; i < 600; ++i)
        held->Tick(kTick);
    EXPECT_EQ(held->elapsed, 0.0f);
    EXPECT_FALSE(held->GetEntity()->IsDestroyed());
    held->beginDisabled = false;
    held->delay = 1.0f;
    held->duration = 0.0f;
    EXPECT_NEAR(SecondsToDestroy(held), 1.0f, 0.04f);
}

// With three remembered spots within 75 units the sink starts no effect
// and sinks all the same; with two it starts one and remembers its spot. A
// 2-unit box ends 2 units below the ground.
TEST_F(DerezTest, SpotsThrottleTheSinkEffect) {
    FlatGround ground;
    ASSERT_NE(AddFile("derez.pak", {{"Fx/Derez", &Effect::StaticRsDescriptor(),
                                     MungedText("{ Timeline = [ProbeEvent { }]; }")}}),
              nullptr);
    VantorRules* rules = StartMission(1);
    for (int spots : {3, 2}) {
        rules->UpdateDerezEntries(1000.0f);
        for (int i = 0; i < spots; ++i)
            rules->AddDerezEntry(vec3(float(i) * 10.0f, 0.0f, 70.0f), 5.0f);
        ServiceCalls().clear();
        CoDerez* corpse = Corpse(world, vec3(0.0f, 5.0f, 0.0f), true);
        corpse->derezEffect = RsRef<Effect>::Resolve("Fx/Derez");
        EXPECT_NEAR(SecondsToDestroy(corpse), 12.0f, 0.04f) << spots;
        EXPECT_EQ(EffectsStarted(), spots == 3 ? 0 : 1) << spots;
        EXPECT_EQ(rules->DerezEntryCount(), 3u) << spots;
        EXPECT_NEAR(corpse->GetEntity()->GetCoTransform()->GetAbsPosition().y, -1.0f, 1e-5f) << spots;
    }
    EXPECT_TRUE(rules->CanSpawnDerezEffect(vec3(0.0f, 0.0f, -100.0f)));
    EXPECT_FALSE(rules->CanSpawnDerezEffect(vec3(0.0f, 0.0f, 0.0f)));
}

// Attached and detached parts fade and vanish with the entity.
TEST_F(DerezTest, PartsGoWithTheEntity) {
    CoDerez* corpse = Corpse(world, vec3());
    auto* damageable = new CoDamageable;
    corpse->GetEntity()->AddComponent(damageable);
    Entity* attached = Make("Arm");
    Entity* detached = Make("Stump");
    damageable->attachedGibs.Insert(Name::Intern("arm"), EntityRef(attached));
    damageable->gibEntities.PushBack(detached);
    EXPECT_NEAR(SecondsToDestroy(corpse), 12.0f, 0.04f);
    EXPECT_TRUE(attached->IsDestroyed());
    EXPECT_TRUE(detached->IsDestroyed());
}

}  // namespace
}  // namespace Yx::test
