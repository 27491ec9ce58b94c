// The gas generator in a mission game of the headless runner: generators at
// their spot's height where there is no ground, the climate delay
// and the needle, the gas weight rising and falling, an early end when every
// generator dies, minions beside a living generator with their draws
// predicted, none without a name, and the spawn events' seam.
#include "game/components/co_gas_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/random_generator.h"
#include "game/buffs/spawn_events.h"
#include "game/combat/co_damageable.h"
#include "game/combat/damage_info.h"
#include "game/components/co_ground_turret_ai.h"
#include "game/rules/spawn_manager.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_service_doubles.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/domain.h"
#include "object/entity/state_machine.h"
#include "object/prototype/prototype.h"
#include "world/climate/climate.h"
#include "world/climate/climate_manager.h"

namespace Yx::test {
namespace {

constexpr const char* kGasPrototypes =
    "Prototype { Name = GasPost; Parent = BaseEntity; Components = [CoTransform { }, CoDamageable { }]; }\n"
    "Prototype { Name = GasSpigot; Parent = BaseEntity; Components = [CoTransform { }, CoDamageable { }, "
    "CoGroundTurretAI { Life = -1; }]; }\n"
    "Prototype { Name = GasMinion; Parent = BaseEntity; Components = [CoTransform { }]; }\n";

class GasGeneratorTest : public GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] = kGasPrototypes;
        ASSERT_NE(AddFile("gas.pak", {{"Fx/Gas", &Climate::StaticRsDescriptor(), Munged("Climate { }")}}), nullptr);
    }
    // A mission game of one player and a gas generator of the given keys
    // (set up before it is added) on an entity of its own.
    CoGasGenerator* Start(const std::function<void(CoGasGenerator&)>& setup) {
        RunnerSetup game;
        game.rulesClass = "VantorRules";
        if (!StartGame(game))
            return nullptr;
        hud.emplace();
        Entity* entity = Entity::Create(Name::Intern("Gas"), EntityWorld::Get(WORLD_Game), Domain::GetDefault());
        entity->AddComponent(new CoTransform());
        auto* gas = new CoGasGenerator();
        gas->generatorProto.Set(FindPrototypeByName("GasPost"));
        gas->climateOverride = ClimateRef::Resolve("Fx/Gas");
        gas->minionProtoName = Name::Intern("GasMinion");
        setup(*gas);
        entity->AddComponent(gas);
        self = EntityRef(entity);
        ServiceCalls().clear();
        return gas;
    }
    void TearDown() override {
        self.Reset();
        EndGame();
        hud.reset();
        GameWorldRunner::TearDown();
    }
    static bool In(Entity* entity, const RTTIType& state) {
        const StateMachine* machine = CoGroundTurretAI::Of(entity)->GetStateMachine();
        return &machine->GetCurrentState()->GetType() == &state;
    }
    static const ClimateLayer* Override() { return ClimateManager::Get()->OverrideLayer(); }
    static std::vector<Entity*> Minions() {
        std::vector<Entity*> found;
        EntityWorld* game = EntityWorld::Get(WORLD_Game);
        for (uint32_t i = 0; i < game->EntityCount(); ++i)
            if (Entity* entity = game->EntityAt(i);
                entity != nullptr && !entity->IsDestroyed() && entity->GetPrototypeName() == Name::Intern("GasMinion"))
                found.push_back(entity);
        return found;
    }
    static Array<vec3> Spots(std::initializer_list<vec3> spots) {
        Array<vec3> out;
        for (const vec3& spot : spots)
            out.PushBack(spot);
        return out;
    }

    std::optional<RecordingOxilHud> hud;
    EntityRef self;
};

// The generators stand where they were asked (no ground here); 45 ticks later the gas comes at
// weight 0 with the jammed needle and rises by 0.5 a second to 1 in about
// two seconds; at the end they retract (a turret) or are killed, the gas
// falls back in about two seconds, the HUD is restored and the entity goes.
TEST_F(GasGeneratorTest, GasRisesAndFallsAroundItsLife) {
    CoGasGenerator* gas = Start([](CoGasGenerator& g) {
        g.climateWeightScale = 0.5f;
        g.lifeDuration = 4.0f;
        g.minionProtoName = Name();
        g.generatorProto.Set(FindPrototypeByName("GasSpigot"));
    });
    ASSERT_NE(gas, nullptr);
    EXPECT_EQ(gas->Life(), 120);
    // The runner's level has no terrain: the spots keep their height.
    ASSERT_TRUE(GetSpawnEventComponents().StartGas(*self.Get(), Spots({vec3(5, 50, 5), vec3(-5, 50, 5)})));
    ASSERT_EQ(gas->Generators().Count(), 2u);
    EntityRef spigot(const_cast<EntityRef&>(gas->Generators()[0]).Get());
    EXPECT_EQ(spigot.Get()->GetCoTransform()->GetAbsPosition(), vec3(5, 50, 5));
    Tick(1);
    ASSERT_NE(spigot.Get(), nullptr);
    EXPECT_TRUE(In(spigot.Get(), CoGroundTurretAI::Alive::StaticType()));
    Tick(43);
    EXPECT_EQ(Override(), nullptr);
    EXPECT_FALSE(hud->State().needleJammed);
    Tick(1);
    ASSERT_NE(Override(), nullptr);
    EXPECT_TRUE(hud->State().needleJammed);
    int rising = 0;
    while (Override()->weight < 1.0f && rising < 200) {
        Tick(1);
        ++rising;
    }
    EXPECT_NEAR(rising, 60, 2);
    EXPECT_LT(Override()->weight, 1.0f + 0.5f / 30.0f + 1e-6f);

    while (!gas->IsEnding() && rising < 400) {
        Tick(1);
        ++rising;
    }
    // The turret retracted: it is gone by the tick's end.
    EXPECT_TRUE(spigot.Get() == nullptr || spigot.Get()->IsDestroyed());
    int falling = 0;
    while (self.Get() != nullptr && !self.Get()->IsDestroyed() && falling < 200) {
        Tick(1);
        ++falling;
    }
    EXPECT_NEAR(falling, 60, 2);
    EXPECT_EQ(Override(), nullptr);
    EXPECT_FALSE(hud->State().needleJammed);
}

// Every generator killed before the climate delay ends: ending begins in
// the next tick, the weight read is 0 and falls below 0 at once.
TEST_F(GasGeneratorTest, AllGeneratorsKilledEndsAlmostAtOnce) {
    CoGasGenerator* gas = Start([](CoGasGenerator&) {});
    ASSERT_NE(gas, nullptr);
    gas->StartGas(Spots({vec3(5, 50, 5), vec3(-5, 50, 5)}));
    Tick(3);
    const DamageInfo killing(nullptr, nullptr, 1000.0f, kDAMAGE_Normal, vec3(), vec3(0.0f, 0.0f, 1.0f), vec3(), -1.0f,
                             -1.0f, true);
    Entity* first = const_cast<EntityRef&>(gas->Generators()[0]).Get();
    CoDamageable::Of(first)->Impact(killing);
    EXPECT_EQ(gas->Life(), 297) << "one generator still lives";
    CoDamageable::Of(const_cast<EntityRef&>(gas->Generators()[1]).Get())->Impact(killing);
    EXPECT_EQ(gas->Life(), 0);
    EXPECT_TRUE(gas->AllGeneratorsDead());
    Tick(1);
    EXPECT_TRUE(self.Get() == nullptr || self.Get()->IsDestroyed());
    EXPECT_EQ(Override(), nullptr);
    EXPECT_FALSE(hud->State().needleJammed);
}

// Removed early, the component retracts its generators (a plain
// damageable is killed) and restores the climate and the needle.
TEST_F(GasGeneratorTest, RemovalKillsGeneratorsAndRestores) {
    CoGasGenerator* gas = Start([](CoGasGenerator&) {});
    ASSERT_NE(gas, nullptr);
    gas->StartGas(Spots({vec3(5, 50, 5)}));
    EntityRef post(const_cast<EntityRef&>(gas->Generators()[0]).Get());
    Tick(50);
    ASSERT_NE(Override(), nullptr);
    self.Get()->Destroy();
    Tick(1);
    EXPECT_EQ(Override(), nullptr);
    EXPECT_FALSE(hud->State().needleJammed);
    EXPECT_TRUE(post.Get() == nullptr || CoDamageable::Of(post.Get())->dead);
}

// A minion attempt every second while a generator lives: one pick from the
// component's generator, then four SimRandom draws, whether or not the
// spawn manager makes the minion (here it finds no ground and makes none);
// without a name nothing is drawn and the countdown still starts again.
TEST_F(GasGeneratorTest, MinionAttemptsDrawInOrder) {
    CoGasGenerator* gas = Start([](CoGasGenerator& g) { g.minionFrequency = 1.0f; });
    ASSERT_NE(gas, nullptr);
    gas->StartGas(Spots({vec3(5, 50, 5), vec3(-5, 7, 5)}));
    EXPECT_EQ(const_cast<EntityRef&>(gas->Generators()[1]).Get()->GetCoTransform()->GetAbsPosition().y, 7.0f);
    EXPECT_EQ(gas->MinionCountdown(), 30);
    for (int i = 0; i < 30; ++i)
        gas->Tick(SimWorld::kBaseStep);
    RandomGenerator own = gas->GetRNG();
    RandomGenerator sim = SimRandom();
    own.Next();
    for (int i = 0; i < 4; ++i)
        sim.FloatInRange(-1.0f, 1.0f);
    gas->Tick(SimWorld::kBaseStep);
    EXPECT_EQ(gas->MinionCountdown(), 30);
    EXPECT_EQ(gas->GetRNG().Peek(), own.Peek());
    EXPECT_EQ(SimRandom().Peek(), sim.Peek());
    EXPECT_TRUE(Minions().empty());

    gas->minionProtoName = Name();
    const RandomGenerator untouched = SimRandom();
    while (gas->MinionCountdown() > 0)
        gas->Tick(SimWorld::kBaseStep);
    gas->Tick(SimWorld::kBaseStep);
    EXPECT_EQ(gas->MinionCountdown(), 30);
    EXPECT_EQ(SimRandom().Peek(), untouched.Peek());
}

}  // namespace
}  // namespace Yx::test
