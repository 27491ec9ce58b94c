// The buff generator: entering and leaving entities, the fade, switching by
// script and by messages, the moving-fast hysteresis, the team filter, a
// shrunk radius, the life in entity-ticks, and its script functions.
#include "game/components/co_buff_generator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/buffs/buff.h"
#include "game/buffs/co_buff_aggregator.h"
#include "game/buffs/co_team.h"
#include "game/buffs/test_buff_world.h"
#include "game/buffs/test_gameplay_doubles.h"
#include "game/combat/co_damageable.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_messages.h"
#include "game/components/co_steam_geyser.h"
#include "game/components/test_plain_body.h"
#include "game/rules/test_game_script_fixture.h"
#include "object/entity/message.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "resources/rs_system.h"
#include "sim/game_enums.h"

namespace Yx {
namespace {

// Each test places buffable entities around a generator in one shared partition, calls Tick by
// hand with this fixed step, then reads the outcome back. The outcome shows in three places: the
// persistent buffs each entity holds, the generator's own Affected list, and the messages caught
// by a trace hook. Nothing here runs the world by itself, so a change of position, speed, radius
// or team shows up only after the next Tick, while switching off takes effect at once. The script
// tests reuse the same setup and reach the generator through script calls that name its entity.
constexpr float kGeneratorTick = 1.0f / 30.0f;

// The recorder is a free function with no fixture to reach, so SetUp points this at the running
// test's list and TearDown sets it back to null. While it is null the recorder does nothing.
std::vector<std::string>* g_generatorMessages = nullptr;

// Keeps just the two generator messages, as type names in the order they were sent. Other traffic
// is dropped because the tests compare the whole list for equality.
void RecordGeneratorMessage(const Message& message, const RTTIObject&) {
    if (g_generatorMessages != nullptr && (message.IsA(GeneratorAffectingEntitiesMessage::StaticType()) ||
                                           message.IsA(GeneratorAffectingNoEntitiesMessage::StaticType())))
        g_generatorMessages->push_back(message.GetType().GetName().CStr());
}

class BuffGeneratorTest : public test::BuffWorld {
protected:
    void SetUp() override {
        // The resource system has to be up before the Buff descriptor's manager is used to create
        // the template below.
        ASSERT_TRUE(Rs_Init());
        Rs_Descriptor& type = Buff::StaticRsDescriptor();
        auto* templ = static_cast<Buff*>(type.manager->CreateObject(type));
        templ->buffID = Name::Intern("Field");
        heal = RsRef<Buff>(RsRefFromRow(uint32_t(Rs_InstanceMgr::Get()->AddInstance(&type, templ))));
        partition = world.GetOrCreateEntityPartition(vec3(), 8, 16.0f);
        g_generatorMessages = &messages;
        // The old hook is kept so that TearDown can put it back; otherwise the recorder would stay
        // installed after this test.
        m_previousHook = SetMessageTraceHook(&RecordGeneratorMessage);
    }
    void TearDown() override {
        SetMessageTraceHook(m_previousHook);
        g_generatorMessages = nullptr;
        // The placed entities leave the partition before the base teardown runs, and the resource
        // system goes down last because the buff template lives in it.
        for (Entity* entity : m_placed)
            partition->Remove(*entity);
        test::BuffWorld::TearDown();
        Rs_Shutdown();
    }
    // A buffable entity at x, in the partition.
    Entity* Target(const char* name, float x, Entity* made = nullptr) {
        // An entity passed as made is reused and the name is ignored, which is why Generator()
        // passes null for the name.
        Entity* entity = made != nullptr ? made : Make(name);
        entity->GetCoTransform()->SetAbsPosition(vec3(x, 0.0f, 0.0f));
        if (CoDamageable::Of(entity) == nullptr)
            entity->AddComponent(new CoDamageable);
        AddBuffAggregator(*entity);
        partition->Insert(*entity);
        m_placed.push_back(entity);
        return entity;
    }
    // A generator of radius at the origin (itself buffable and placed).
    CoBuffGenerator* Generator(float radius, bool start = true, Entity* entity = nullptr) {
        // The component is added first, then the entity is placed, and radius and buff are set
        // before SetActive, so a generator that starts at once is already fully set up.
        if (entity == nullptr)
            entity = Make("Generator");
        auto* generator = new CoBuffGenerator;
        entity->AddComponent(generator);
        Target(nullptr, 0.0f, entity);
        generator->SetRadiusOfEffect(radius);
        generator->SetBuff(heal);
        generator->SetActive(start);
        return generator;
    }
    // The partition is updated right after the move; callers still have to Tick before they read
    // Held or the fade.
    void Move(Entity* entity, float x) {
        entity->GetCoTransform()->SetAbsPosition(vec3(x, 0.0f, 0.0f));
        partition->Update(nullptr);
    }
    // Counts every persistent buff on the entity, whichever source gave it, so a result of 1 also
    // proves there is no duplicate.
    static size_t Held(Entity* entity) { return CoBuffAggregator::Of(entity)->PersistentBuffs().Count(); }

    RsRef<Buff> heal;
    EntityPartition* partition = nullptr;
    std::vector<std::string> messages;

private:
    std::vector<Entity*> m_placed;
    MessageTraceHook m_previousHook = nullptr;
};

// Entities entering get one instance each, never two, and the generator's
// own entity none; leaving removes it. The messages tell the first and the
// last.
TEST_F(BuffGeneratorTest, EnteringAndLeaving) {
    Entity* a = Target("A", 3.0f);
    Entity* b = Target("B", 4.0f);
    Entity* far = Target("Far", 30.0f);
    CoBuffGenerator* generator = Generator(10.0f);
    generator->Tick(kGeneratorTick);
    EXPECT_EQ(Held(a), 1u);
    EXPECT_EQ(Held(b), 1u);
    EXPECT_EQ(Held(far), 0u);
    EXPECT_EQ(Held(generator->GetEntity()), 0u);
    // The enter event is delivered by hand with the same entity listed twice, although it is
    // already affected. Both repeats must be ignored, so the affected count stays at 2, for A and
    // B.
    Array<Entity*> again;
    again.PushBack(a);
    again.PushBack(a);
    generator->OnPartitionEvent(again, Array<Entity*>());
    EXPECT_EQ(Held(a), 1u);
    EXPECT_EQ(generator->Affected().Count(), 2u);
    EXPECT_EQ(CoBuffAggregator::Of(a)->PersistentBuffs()[0]->GetInstigator(), generator->GetEntity());

    // A leaves while B is still inside, so no message is due yet. Only when B goes as well does
    // the set become empty and the second message follow.
    Move(a, 20.0f);
    generator->Tick(kGeneratorTick);
    EXPECT_EQ(Held(a), 0u);
    Move(b, 20.0f);
    generator->Tick(kGeneratorTick);
    EXPECT_EQ(messages,
              (std::vector<std::string>{"GeneratorAffectingEntitiesMessage", "GeneratorAffectingNoEntitiesMessage"}));
}

// Switched off (by script or a turret's disable) it removes its buffs and
// sends no message.
TEST_F(BuffGeneratorTest, SwitchingOffReleasesSilently) {
    Entity* a = Target("A", 3.0f);
    CoBuffGenerator* generator = Generator(10.0f);
    generator->Tick(kGeneratorTick);
    ASSERT_EQ(Held(a), 1u);
    // Drops the message from the first entry, so the single one expected at the end comes from the
    // restart and neither switch-off added any.
    messages.clear();
    // The buff is gone without a Tick in between, so the release happens inside SetActive itself.
    generator->SetActive(false);
    EXPECT_EQ(Held(a), 0u);
    generator->SetActive(true);
    generator->Tick(kGeneratorTick);
    EXPECT_EQ(Held(a), 1u);
    TurretDisableMessage disable;
    generator->HandleMessage(disable);
    EXPECT_FALSE(generator->IsActive());
    EXPECT_EQ(Held(a), 0u);
    EXPECT_EQ(messages, (std::vector<std::string>{"GeneratorAffectingEntitiesMessage"}));
}

// The fade is 1 inside R - FadeDistance and falls to 0 at R; a FadeDistance
// of 0 leaves a band of a hundredth of R.
TEST_F(BuffGeneratorTest, FadeTowardsTheEdge) {
    // With R = 10 the fade is (R - x) / band. For a distance of 2, x = 9 gives 1 / 2 = 0.5 and x =
    // 9.9 gives 0.1 / 2 = 0.05. For a distance of 0 the band is 0.1, so 9.8 is still full and 9.95
    // gives 0.05 / 0.1 = 0.5.
    const struct {
        float fadeDistance;
        float x;
        float fade;
    } cases[] = {{2.0f, 0.5f, 1.0f},  {2.0f, 8.0f, 1.0f}, {2.0f, 9.0f, 0.5f},
                 {2.0f, 9.9f, 0.05f}, {0.0f, 9.8f, 1.0f}, {0.0f, 9.95f, 0.5f}};
    Entity* unit = Target("Unit", 1.0f);
    CoBuffGenerator* generator = Generator(10.0f);
    for (const auto& c : cases) {
        generator->fadeDistance = c.fadeDistance;
        Move(unit, c.x);
        generator->Tick(kGeneratorTick);
        ASSERT_EQ(generator->Affected().Count(), 1u) << c.x;
        // The fade is read from the buff instance the unit already holds; it is adjusted on each
        // run, not only on entry.
        EXPECT_NEAR(generator->Affected()[0].instance.Get()->visualIntensity, c.fade, 1e-3f) << c.x;
    }
}

// Becoming fast takes 10 units per second, staying fast 5.
TEST_F(BuffGeneratorTest, MovingFastHysteresis) {
    Entity* unit = Target("Unit", 3.0f);
    Entity* mover = Make("Mover", false);
    auto* physics = new test::PlainBody;
    mover->AddComponent(physics);
    CoBuffGenerator* generator = Generator(10.0f, true, mover);
    // Set after the generator was started but before its first Tick, so no run has happened
    // without the flag.
    generator->onlyBuffWhenMovingFast = true;
    const struct {
        float speed;
        size_t held;
    } steps[] = {{7.0f, 0}, {11.0f, 1}, {7.0f, 1}, {4.9f, 0}, {7.0f, 0}};
    for (const auto& step : steps) {
        physics->SetVelocity(vec3(step.speed, 0.0f, 0.0f));
        generator->Tick(kGeneratorTick);
        EXPECT_EQ(Held(unit), step.held) << step.speed;
    }
}

// With a team filter the generator finds nothing until its entity has a
// team.
TEST_F(BuffGeneratorTest, TeamFilterWaitsForATeam) {
    Entity* unit = Target("Unit", 3.0f);
    // Generator() leaves no room to set teamFilter before the component is added, so its steps are
    // repeated here in the same order.
    Entity* entity = Make("Generator");
    auto* generator = new CoBuffGenerator;
    generator->teamFilter = kTCM_Alliance;
    entity->AddComponent(generator);
    Target(nullptr, 0.0f, entity);
    generator->SetRadiusOfEffect(10.0f);
    generator->SetBuff(heal);
    generator->SetActive(true);
    generator->Tick(kGeneratorTick);
    EXPECT_EQ(generator->Query(), nullptr);
    EXPECT_EQ(Held(unit), 0u);
    // SetActive is not called again: the generator stayed active without a query, and a later Tick
    // builds the query once the team exists.
    static_cast<CoTeam*>(entity->AddCoTeam())->SetTeam(kTEAM_Player0, true);
    generator->Tick(kGeneratorTick);
    EXPECT_NE(generator->Query(), nullptr);
    EXPECT_EQ(Held(unit), 1u);
}

// Shrinking the radius takes the buff from entities now outside it on the
// next run.
TEST_F(BuffGeneratorTest, ShrinkingTheRadiusReleasesOutsiders) {
    Entity* near = Target("Near", 2.0f);
    // At 8 this entity lies inside the old radius of 10 and outside the new one of 5. It does not
    // move, so the release comes from the radius alone.
    Entity* edge = Target("Edge", 8.0f);
    CoBuffGenerator* generator = Generator(10.0f);
    generator->Tick(kGeneratorTick);
    ASSERT_EQ(Held(edge), 1u);
    generator->SetRadiusOfEffect(5.0f);
    generator->Tick(kGeneratorTick);
    EXPECT_EQ(Held(near), 1u);
    EXPECT_EQ(Held(edge), 0u);
    EXPECT_EQ(generator->Affected().Count(), 1u);
}

// Life counts entity-ticks; a generator out of life refuses to start again,
// by call and by a turret's enable.
TEST_F(BuffGeneratorTest, LifeInEntityTicks) {
    // Each Tick costs one unit of life per affected entity, and the generator stops when life
    // falls below zero, not at zero. One target takes 6 down to 0 in six ticks and stops on the
    // seventh; three targets go 6, 3, 0, -3 and stop on the third.
    const struct {
        int targets;
        int ticks;
    } cases[] = {{1, 7}, {3, 3}};
    int n = 0;
    for (const auto& c : cases) {
        // Each case sits 100 units further along x, so the second generator, with its radius of 5,
        // cannot reach the first case's targets.
        for (int i = 0; i < c.targets; ++i)
            Target(("T" + std::to_string(n) + "_" + std::to_string(i)).c_str(), 100.0f * float(n) + 1.0f + float(i));
        Entity* entity = Make(("Gen" + std::to_string(n)).c_str());
        entity->GetCoTransform()->SetAbsPosition(vec3(100.0f * float(n), 0.0f, 0.0f));
        auto* generator = new CoBuffGenerator;
        generator->limitedLife = true;
        generator->lifeDuration = 0.2f;  // 6 entity-ticks
        entity->AddComponent(generator);
        Target(nullptr, 100.0f * float(n), entity);
        ++n;
        generator->SetRadiusOfEffect(5.0f);
        generator->SetBuff(heal);
        generator->SetActive(true);
        ASSERT_EQ(generator->GetLife(), 6);
        int ticks = 0;
        // The cap of 20 ends the loop even if the generator never runs out.
        while (generator->IsActive() && ticks < 20) {
            generator->Tick(kGeneratorTick);
            ++ticks;
        }
        EXPECT_EQ(ticks, c.ticks) << c.targets;
        EXPECT_TRUE(generator->Affected().IsEmpty());
        generator->SetActive(true);
        EXPECT_FALSE(generator->IsActive());
        TurretEnableMessage enable;
        generator->HandleMessage(enable);
        EXPECT_FALSE(generator->IsActive());
        // What weapons read through combat's seam.
        BuffGeneratorState state;
        ASSERT_TRUE(GetCombatGameplay().GetBuffGenerator(*entity, state));
        EXPECT_TRUE(state.limitedLife);
        EXPECT_LT(state.remainingLife, 0);
    }
}

// ---- Script functions.

class BuffGeneratorScripts : public test::GameScriptFixtureOn<BuffGeneratorTest> {
protected:
    void SetUp() override {
        // The base setup comes first because Target and Generator need its partition and buff
        // template.
        GameScriptFixtureOn::SetUp();
        EntityWorld::Register(&world);
        unit = Target("Unit", 3.0f);
        unit->SetName(Name::Intern("Unit"));
        // Created switched off, so that a script call can be seen to switch it on.
        generator = Generator(10.0f, false);
        generator->GetEntity()->SetName(Name::Intern("Gen"));
        geyser = new CoSteamGeyser;
        generator->GetEntity()->AddComponent(geyser);
    }
    void TearDown() override {
        EntityWorld::Unregister(&world);
        GameScriptFixtureOn::TearDown();
    }
    Entity* unit = nullptr;
    CoBuffGenerator* generator = nullptr;
    CoSteamGeyser* geyser = nullptr;
};

// Each acts only with its own argument counts; ApplyBuff resolves Buff
// resources only; MockBuff without a positive duration lasts for ever.
TEST_F(BuffGeneratorScripts, ArgumentCountsAndEffects) {
    const std::vector<std::string> arguments = {"'Gen'", "true", "'x'", "4"};
    // These calls name the unit, which carries neither a generator nor a geyser. Each one must
    // return nothing or an error text.
    for (const char* function :
         {"game.SetBuffGeneratorActive", "game.ApplyBuff", "debug.MockBuff", "game.SetSteamGeyserActive"})
        for (const std::string& result : CallWithArgumentCounts(function, 4, {"'Unit'", "'Unit'", "'none'", "1"}))
            EXPECT_TRUE(result.empty() || result.find("error") != std::string::npos) << function << result;
    EXPECT_EQ(Held(unit), 0u);
    // Held sees persistent buffs only, and a MockBuff call in the loop may have left an active
    // one, so the unit is cleared before ActiveBuffs is checked below.
    CoBuffAggregator::Of(unit)->RemoveAllBuffs();
    EXPECT_FALSE(geyser->IsActive());
    EXPECT_EQ(Run("game.SetSteamGeyserActive('Gen')"), "");
    EXPECT_TRUE(geyser->IsActive());

    EXPECT_EQ(Run("game.SetBuffGeneratorActive('Gen', true)"), "");
    EXPECT_TRUE(generator->IsActive());
    // The extra third argument makes the call do nothing: it reports no error, and the generator
    // stays on despite the false.
    EXPECT_EQ(Run("game.SetBuffGeneratorActive('Gen', false, 1)"), "");
    EXPECT_TRUE(generator->IsActive());

    // A name of another resource type does nothing.
    Run("game.ApplyBuff('Unit', 'Gen', 'Data/Effects/Not.buff')");
    EXPECT_TRUE(CoBuffAggregator::Of(unit)->ActiveBuffs().IsEmpty());

    const struct {
        const char* call;
        bool forever;
        float duration;
    } mocks[] = {{"debug.MockBuff('Unit', 'A')", true, 0.0f},
                 {"debug.MockBuff('Unit', 'B', 0)", true, 0.0f},
                 {"debug.MockBuff('Unit', 'C', 2.5)", false, 2.5f},
                 {"debug.MockBuff('Unit', 7, nil)", true, 0.0f}};
    for (const auto& m : mocks) {
        // Clears the previous round's buff, so that active[0] is the one this call made.
        CoBuffAggregator::Of(unit)->RemoveAllBuffs();
        EXPECT_EQ(Run(m.call), "") << m.call;
        const Array<Buff*>& active = CoBuffAggregator::Of(unit)->ActiveBuffs();
        ASSERT_EQ(active.Count(), 1u) << m.call;
        EXPECT_EQ(active[0]->lastsForever, m.forever) << m.call;
        if (!m.forever) {
            EXPECT_FLOAT_EQ(active[0]->duration, m.duration);
        }
    }
}

}  // namespace
}  // namespace Yx
