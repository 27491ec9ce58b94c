// Pilots and ambient animators in the headless Game-world runner: two mechs
// built from the sample starter loadout with the sample pilot (dressed from
// the starter outfit), whose pilots go down, get up, fire with hold and
// receive suggested animations, and two turrets with ambient animators, the
// second paused and resumed by turret messages and disabled and enabled
// again, over 300 ticks. Two games in one process, the second on the other
// player's profile, trace alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/combat/combat_messages.h"
#include "game/combat/test_first_difference.h"
#include "game/mechs/co_ambient_animator.h"
#include "game/mechs/co_inventory.h"
#include "game/mechs/co_mech.h"
#include "game/mechs/co_mech_driver.h"
#include "game/mechs/test_mech_fixture.h"
#include "game/mechs/test_sample_manifest.h"
#include "game/rules/data/loot_lookup.h"
#include "game/rules/test_game_world_runner.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_define.h"
#include "support/test_support.h"

namespace Yx {

// What happens to the pilots and turrets, tick by tick.
class PilotScenario : public Component {
    YX_RTTI_DECLARE(PilotScenario)
public:
    // The list is empty because the references are set in code by PilotRules::OnGameStarted, not
    // from data.
    static const AttributeList& GetAttributeList() {
        static AttributeListHolder holder;
        return holder.Get<PilotScenario, Component>([](AttributeDeclarer<PilotScenario>&) {});
    }
    void Tick(float) override;
    // References instead of pointers, as Tick looks each one up anew and passes over a mech or
    // turret that is gone.
    EntityRef mechs[2];
    EntityRef turrets[2];
};

YX_RTTI_DEFINE(PilotScenario, Component)

class PilotRules : public GameRules {
    YX_RTTI_DECLARE(PilotRules)
public:
    bool IsCheckpointSavingEnabled() const override { return false; }
    void OnGameStarted() override;
};

// The test names these rules as text in its runner setup, so the class name and that text must
// stay the same.
YX_RTTI_DEFINE(PilotRules, GameRules)

namespace {

// Mech_Pilot is not defined here; it has to come from the sample prototype files that SetUp loads
// beside this text.
constexpr const char* kPilotPrototypes =
    "Prototype { Name = Pilot_Mech; Parent = BaseEntity; Components = [CoTransform { }, "
    "CoMech { Loadout = \"Gameplay/Loadouts/Starter\"; DriverPrototype = Mech_Pilot; }]; }\n";

// The clips every pilot and turret plays, made once per process: a looped
// one-second clip and a plain half-second one.
struct ScenarioClips {
    RsRef<AnimResource> looped;
    RsRef<AnimResource> plain;
};

// Shared by the fixture, which fills the clips, and by the rules and MakeTurret, which copy them.
// The references are unset before SetUp and again after TearDown.
ScenarioClips& Clips() {
    static ScenarioClips clips;
    return clips;
}

// Registers a new clip with the instance manager and wraps the row it gets back in a reference.
// Only the looped clip gets a loop window.
RsRef<AnimResource> MakeClip(float seconds, bool loopSection) {
    AnimResource* clip = AnimResource::Create();
    clip->SetDuration(seconds);
    if (loopSection)
        clip->AddLoopWindow(0.2f, 0.6f);
    const int32_t row = Rs_InstanceMgr::Get()->AddInstance(&AnimResource::StaticRsDescriptor(), clip);
    RsRef<AnimResource> ref(RsRefFromRow(uint32_t(row)));
    // Takes a count on the clip before handing it out, since it has to last through both games.
    ref.AddRef();
    return ref;
}

// Builds a turret by hand instead of from a prototype. The animator is filled in before it joins
// the entity, so it has its clips from the moment it is attached.
Entity* MakeTurret(EntityWorld& world, const char* name, float x) {
    Entity* turret = Entity::Create(Name::Intern(name), &world, nullptr);
    auto* transform = new CoTransform();
    turret->AddComponent(transform);
    transform->SetAbsPosition(vec3(x, 0.0f, 8.0f));
    turret->AddComponent(new test::RiggedSkeleton());
    auto* animator = new CoAmbientAnimator();
    animator->idleAnimation = Clips().looped;
    animator->activeAnimations.PushBack(Clips().plain);
    animator->activeAnimations.PushBack(Clips().looped);
    // Two active clips and a sleep range with different ends leave the animator something to
    // choose, which both games must choose alike.
    animator->sleepRange = Range<float>{0.2f, 0.9f};
    turret->AddComponent(animator);
    return turret;
}

}  // namespace

void PilotRules::OnGameStarted() {
    EntityWorld* game = EntityWorld::Get(WORLD_Game);
    // Made before the mechs, so that the loop can collect its references.
    auto* scenario = new PilotScenario();
    for (int i = 0; i < 2; ++i) {
        Entity* mech = Prototype::CreateEntity(vec3(float(i) * 12.0f, 0, 0), FindPrototype(Name::Intern("Pilot_Mech")),
                                               nullptr, Prototype::kCreate_AddToWorld, quat(), game);
        // A mech without a driver skips the two steps below but still joins the scenario.
        CoMechDriver* driver = CoMechDriver::FromEntity(mech);
        // A pilot without a skeleton of its own gets one of the test's rig,
        // so that its clips have a stack.
        if (driver != nullptr && Entity::GetComponent(driver->GetEntity(), CoSkeleton::StaticType()) == nullptr)
            driver->GetEntity()->AddComponent(new test::RiggedSkeleton());
        // Gives each kind from Breathe up a clip, so that whatever the scenario asks a pilot to
        // play exists. Breathing and gun fire loop; the rest play once.
        if (driver != nullptr)
            for (int32_t kind = kMDA_Breathe; kind < kMDA_Num; ++kind)
                driver->clips[kind] = kind == kMDA_FireGun || kind == kMDA_Breathe ? Clips().looped : Clips().plain;
        scenario->mechs[i].Set(mech);
        scenario->turrets[i].Set(MakeTurret(*game, i == 0 ? "TurretA" : "TurretB", float(i) * 6.0f));
    }
    // The first mech carries the script and owns it once AddComponent succeeds; otherwise it is
    // deleted here. The scenario therefore ticks with that mech.
    Entity* first = scenario->mechs[0].Get();
    if (first == nullptr || !first->AddComponent(scenario))
        delete scenario;
}

// Steps are tied to the world's tick count and not to elapsed time, so they fall on the same ticks
// in both games. Both mechs get the same orders.
void PilotScenario::Tick(float) {
    const uint32_t tick = GetEntity()->GetWorld()->ElapsedTicks();
    for (EntityRef& ref : mechs) {
        CoMech* mech = CoMech::Of(ref.Get());
        if (mech == nullptr)
            continue;
        if (tick == 20)
            mech->SetDowned(true);
        // Changes the speed while the pilots are still down, between ticks 20 and 90.
        if (tick == 70)
            mech->SetDriverAnimSpeed(1.5f);
        if (tick == 90)
            mech->SetDowned(false);
        if (tick == 130)
            mech->PlayDriverAnim(kMDA_FireGun, 1, true);
        // Repeats the same held shot ten ticks after the first, so a request meets an animation
        // already asked for. Tick 180 then sends the pilot back to idle.
        if (tick == 140)
            mech->PlayDriverAnim(kMDA_FireGun, 1, true);
        if (tick == 180)
            mech->DriverGoIdle(true);
        // The first request falls on tick 196, the next on 203, and so on to 294: fifteen for each
        // mech. As 7 is odd, even and odd ticks take turns, so Victory and Sprint alternate.
        if (tick > 190 && tick % 7 == 0)
            mech->PlayDriverAnim(tick % 2 == 0 ? kMDA_Victory : kMDA_Sprint, 0, false);
    }
    // Only the second turret is disturbed; the first runs its animations without interruption.
    Entity* turret = turrets[1].Get();
    CoAmbientAnimator* animator = CoAmbientAnimator::Of(turret);
    if (animator == nullptr)
        return;
    // The turret is stopped in two ways: by messages from tick 50 to 100, and by a direct call
    // from 150 to 200.
    if (tick == 50)
        SendMessage(new TurretDisableMessage(), turret);
    if (tick == 100)
        SendMessage(new TurretEnableMessage(), turret);
    if (tick == 150)
        animator->SetEnabled(false);
    if (tick == 200)
        animator->SetEnabled(true);
}

namespace {

class PilotDeterminism : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        // The enums are registered before the records and prototypes that may name their values
        // are read.
        test::RegisterMechRecordEnums();
        (void)test::RiggedSkeleton::StaticType();
        prototypeFiles["Data/All.proto"] = kPilotPrototypes;
        prototypeFiles["Data/Prototypes/Mechs.proto"] = test::SampleText("Data/Prototypes/Mechs.proto");
        prototypeFiles["Data/Prototypes/Weapons.proto"] = test::SampleText("Data/Prototypes/Weapons.proto");
        std::vector<test::MemRsFile::Entry> entries;
        // DriverOutfit is among the kinds because the pilots get their clothes from it.
        test::AddSampleManifestEntries({"MechItem", "Loadout", "Outfit", "DriverOutfit", "LootLookup"}, entries);
        entries.emplace_back("Physics/Crate.RgBdy", &PhysicsRigidBody::StaticRsDescriptor(), std::string());
        ASSERT_NE(AddFile("pilots.pak", std::move(entries)), nullptr);
        // The lookup is one of the records in the file just added, so it can only be made after
        // it.
        ASSERT_NE(LootLookup::CreateGlobal(), nullptr);
        // Both clips must exist before a game starts, because OnGameStarted copies them to the
        // pilots and turrets.
        Clips().looped = MakeClip(1.0f, true);
        Clips().plain = MakeClip(0.5f, false);
        // The team relations outlast this fixture, so the former ones are kept for TearDown to put
        // back.
        m_previousTeams = Entity::SetTeamRelations(&test::DoubleTeamOf, test::NoTeamRelations());
    }
    void TearDown() override {
        // The runner is taken down first, while the clips, the loot lookup and the team relations
        // are still in place.
        GameWorldRunner::TearDown();
        Clips() = ScenarioClips();
        LootLookup::DestroyGlobal();
        Entity::SetTeamRelations(m_previousTeams.teamIndex, m_previousTeams.table);
    }

    test::InventoryGameplay gameplay;

private:
    Entity::TeamRelations m_previousTeams;
};

// Plays the same setup and seed twice for 300 ticks, changing only the local profile. Who is
// local, audio and gore may affect what one machine shows, but not the simulated trace.
TEST_F(PilotDeterminism, PilotsAndAmbientAnimatorsRunAlikeOnAnotherPeersProfile) {
    test::RunnerSetup setup;
    setup.players = 2;
    setup.teams = {0, 1};
    setup.randomSeed = 31;
    setup.rulesClass = "PilotRules";
    test::LocalProfile other;
    other.localPlayer = 1;
    other.audio = false;
    other.gore = false;
    // The sample pilot wears the starter outfit's five parts.
    std::vector<std::string> dressed;
    // Called in both games. Tick 1 is early enough to show the clothes the pilots were built with,
    // before the scenario's first step at tick 20.
    onTick = [&](uint32_t tick) {
        if (tick != 1)
            return;
        const EntityWorld* game = EntityWorld::Get(WORLD_Game);
        for (uint32_t i = 0; i < game->EntityCount(); ++i)
            if (const CoMechDriver* driver = CoMechDriver::Of(game->EntityAt(i))) {
                // One mark for each part in the order listed; a pilot without pants would read
                // "+++-+".
                std::string parts;
                for (const char* part : {"Head", "Hat", "Jacket", "Pants", "Accessory"})
                    parts += CoInventory::Of(driver->GetEntity())->GetAccessoryByName(Name::Intern(part)) != nullptr
                                 ? "+"
                                 : "-";
                dressed.push_back(parts);
            }
    };
    const test::TwoRuns runs = RunTwice(setup, {}, 300, other);
    // Four entries: two pilots in each of the two games.
    EXPECT_EQ(dressed, std::vector<std::string>(4, "+++++"));
    ASSERT_EQ(runs.first.ticksRun, 300u);
    ASSERT_EQ(runs.second.ticksRun, 300u);
    EXPECT_EQ(test::TraceLinesOf(runs.first.trace, "CoMech::_BuildDriver()").size(), 2u);
    // Counts each place where the word stands in the trace, also when one line holds several.
    const auto occurrences = [&](const char* word) {
        size_t n = 0;
        for (size_t at = runs.first.trace.find(word); at != std::string::npos;
             at = runs.first.trace.find(word, at + 1))
            ++n;
        return n;
    };
    // The pilots' switches and the turrets' queued clips are traced.
    EXPECT_GE(occurrences("CoMechDriver::Animating"), 8u);
    EXPECT_GE(occurrences("PlayAnimAction"), 4u);
    test::ExpectRunsAlike(runs);
}

}  // namespace
}  // namespace Yx
