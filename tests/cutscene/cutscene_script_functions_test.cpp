// The cutscenes and debug script functions through a script state, over
// named cutscenes of an in-memory pack and the cutscene test world.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cutscene/co_cutscene_trigger.h"
#include "cutscene/cutscene_manager.h"
#include "cutscene/support/cutscene_test_world.h"
#include "object/entity/co_transform.h"
#include "object/script/script_args.h"
#include "object/script/script_object_values.h"
#include "object/script/script_test_support.h"
#include "render/scene/co_light.h"
#include "resources/rs_test_support.h"
#include "support/script_names.h"

namespace Yx {
namespace {

// Runs short Lua snippets through a script state and checks both the text they return and what
// they leave behind in the cutscene manager, its instances and the world's entities. The fixture
// packs three named cutscenes in memory, then builds the world the snippets act on. Lua globals
// such as ref carry a reference from one Run to the next within a test, and cutscene time passes
// when a test calls Ticks.
TEST(ScriptNamesOfOwner, CutsceneRegistersEveryNameNotPending) { test::ExpectScriptNamesOfOwner("cutscene"); }

class CutsceneScripts : public test::ScriptFixtureOn<test::RsFixture> {
protected:
    // The base fixture comes first because the descriptor lookup and AddFile work on what it sets
    // up; the manager is fetched once the world exists.
    void SetUp() override {
        test::ScriptFixtureOn<test::RsFixture>::SetUp();
        const Rs_Descriptor* type = Rs_FindDescriptor("Cutscene");
        std::vector<test::MemRsFile::Entry> entries;
        // Wraps the commands in the text of a whole cutscene. The entry keeps the full path while
        // the inner Name is the part after the last slash, so 'Test/Short' gives Name = Short. The
        // name must contain a slash, as the search result is used directly.
        const auto add = [&](const char* name, const char* commands) {
            entries.emplace_back(
                name, type,
                test::MungedText(std::string("Cutscene { Name = ") + (std::strrchr(name, '/') + 1) +
                                 "; Timeline = CutsceneTimeline { Commands = [ " + commands + " ]; }; }"));
        };
        add("Test/Short", "CcEndCutscene { StartTime = 0.1; }");
        // The command at 20 s keeps this one running far beyond the few ticks a test gives it.
        add("Test/Long", "CcNullCommand { StartTime = 0.0; }, CcNullCommand { StartTime = 20.0; }");
        // The end command is listed last but starts at 3.0, before the 12.5 command, so the
        // expected duration of 12.5 shows that the latest start counts, not the end command or the
        // list order.
        add("Test/Duration",
            "CcNullCommand { StartTime = 0.0; }, CcNullCommand { StartTime = 12.5; }, CcEndCutscene { StartTime = "
            "3.0; }");
        // A failure here leaves SetUp with world still null; the test body is skipped, and
        // deleting null in TearDown is harmless.
        ASSERT_NE(AddFile("Cutscenes.pack", std::move(entries)), nullptr);
        world = new test::CutsceneTestWorld;
        manager = CutsceneManager::Get();
    }
    // Reverse order of SetUp: the world goes while the base fixture it was built on still stands.
    void TearDown() override {
        delete world;
        test::ScriptFixtureOn<test::RsFixture>::TearDown();
    }
    void Ticks(int count) {
        for (int i = 0; i < count; ++i)
            manager->Tick(1.0f / 30.0f);
    }
    // The one live reference the manager holds.
    CutsceneRef* OnlyRef() const { return manager->CutsceneCount() == 1 ? manager->CutsceneAt(0) : nullptr; }

    // Owned by the fixture, from SetUp to TearDown.
    test::CutsceneTestWorld* world = nullptr;
    // Borrowed from CutsceneManager::Get(), so the fixture does not delete it.
    CutsceneManager* manager = nullptr;
};

// An empty expected string means the script returned no value, which differs from a returned false
// or nil. A wrong argument count gives no value, while IsPlaying(5) has the right count and
// answers false for something that is no reference.
TEST_F(CutsceneScripts, WrongCountsUnknownNamesAndStrangersGiveNoValue) {
    ExpectResults({
        {"return cutscenes.StartCutscene()", ""},
        {"return cutscenes.StartCutscene('Test/Long', false, 1)", ""},
        {"return cutscenes.StartCutscene('Test/Missing')", ""},
        {"return cutscenes.StartCutscene('')", ""},
        {"return cutscenes.LoadAndPauseCutscene({'Resource', 'Test/Missing'})", ""},
        {"return cutscenes.IsPlaying()", ""},
        {"return cutscenes.IsPlaying(5)", "false"},
        {"return cutscenes.IsCutscenePlaying(1, 2)", ""},
        {"return cutscenes.GetCutsceneDuration('Test/Long')", ""},
        {"return cutscenes.HasCutsceneBeenViewed()", ""},
        {"return cutscenes.HasCutsceneBeenViewed('Test/Long')", "false"},
        {"return debug.GetCutsceneActorPosition('Nobody')", ""},
        {"return debug.ControlCutsceneEntity('Nobody')", "false"},
        {"return debug.RunCutsceneString('null')", "nil"},
    });
    // None of the failed starts and loads above may leave an entry behind.
    EXPECT_EQ(manager->CutsceneCount(), 0u);
}

TEST_F(CutsceneScripts, StopCutsceneStopsAtOnceOrALoadedOneAfterTwoTicks) {
    EXPECT_EQ(Run("ref = cutscenes.StartCutscene('Test/Long'); return cutscenes.IsPlaying(ref)"), "true");
    EXPECT_EQ(Run("cutscenes.StopCutscene(ref); return cutscenes.IsPlaying(ref)"), "false");
    EXPECT_EQ(manager->CutsceneCount(), 0u);

    // With false as second argument the loaded cutscene already counts as not playing, yet its
    // entry stays in kStopDeferred: it survives the first tick and is gone after the second.
    EXPECT_EQ(Run("ref = cutscenes.LoadAndPauseCutscene({'Resource', 'Test/Long'}); cutscenes.StopCutscene(ref, "
                  "false); return cutscenes.IsPlaying(ref)"),
              "false");
    ASSERT_NE(OnlyRef(), nullptr);
    EXPECT_EQ(manager->StateOf(OnlyRef()), CutsceneManager::kStopDeferred);
    Ticks(1);
    EXPECT_EQ(manager->CutsceneCount(), 1u);
    Ticks(1);
    EXPECT_EQ(manager->CutsceneCount(), 0u);
}

// Without camera commands a cutscene never enters cutscene mode.
TEST_F(CutsceneScripts, IsCutscenePlayingAsksForCutsceneModeUnlessGivenAReference) {
    EXPECT_EQ(Run("ref = cutscenes.StartCutscene('Test/Long')"), "");
    Ticks(2);
    // Without an argument the question is about cutscene mode, with a reference about that
    // cutscene, and 3 is no reference. Two ticks are enough to count as viewed, although the
    // command at 20 s is far off.
    EXPECT_EQ(Run("return cutscenes.IsCutscenePlaying(), cutscenes.IsCutscenePlaying(ref), "
                  "cutscenes.IsCutscenePlaying(3), cutscenes.HasCutsceneBeenViewed('Test/Long')"),
              "false, true, false, true");
}

TEST_F(CutsceneScripts, ReferenceEditsReachTheInstance) {
    lua_State* state = L;
    // Passes -2 through LuaPushIntOrPointer instead of as a Lua literal, so the table also covers
    // a number pushed that way.
    LuaPushIntOrPointer(state, -2);
    lua_setglobal(state, "minusTwo");
    EXPECT_EQ(Run("ref = cutscenes.LoadAndPauseCutscene('Test/Duration'); return cutscenes.GetCutsceneDuration(ref)"),
              "12.5");
    CutsceneRef* ref = OnlyRef();
    ASSERT_NE(ref, nullptr);
    Cutscene& instance = ref->Instance();
    struct Case {
        const char* script;
        bool (*holds)(const Cutscene&);
    };
    // The rows share one instance and run in order, so later ones build on earlier ones. Team
    // types drop the fraction (2.9 gives 2), NaN gives 0 and 1e30 is held at INT32_MAX. Two
    // LeaveNonActors(ref, false) calls append the same eight types twice, hence 16 with entry 0
    // equal to entry 8; that count still holds after ClearAllNonActorTypes.
    const Case cases[] = {
        {"cutscenes.SetCutsceneTeamTypeOverride(ref, 2.9)", [](const Cutscene& c) { return c.teamTypeOverride == 2; }},
        {"cutscenes.SetCutsceneTeamTypeOverride(ref, minusTwo)",
         [](const Cutscene& c) { return c.teamTypeOverride == -2; }},
        {"cutscenes.SetCutsceneTeamTypeOverride(ref, 0/0)", [](const Cutscene& c) { return c.teamTypeOverride == 0; }},
        {"cutscenes.SetCutsceneTeamTypeOverride(ref, 1e30)",
         [](const Cutscene& c) { return c.teamTypeOverride == INT32_MAX; }},
        {"cutscenes.LeaveNonActors(ref, true)", [](const Cutscene& c) { return c.nonActorTypes.IsEmpty(); }},
        {"cutscenes.LeaveNonActors(ref, false); cutscenes.LeaveNonActors(ref, false)",
         [](const Cutscene& c) { return c.nonActorTypes.Count() == 16 && c.nonActorTypes[0] == c.nonActorTypes[8]; }},
        {"cutscenes.ClearAllNonActorTypes(ref); cutscenes.SetCutsceneDestroyHotrods(ref, true)",
         [](const Cutscene& c) { return c.nonActorTypes.Count() == 16; }},
        {"cutscenes.HideNonActorsOfType(ref, 'Rock')",
         [](const Cutscene& c) { return c.nonActorTypes.Back() == Name::Intern("Rock"); }},
        {"cutscenes.SetCutscenePlayForever(ref)", [](const Cutscene& c) { return c.playForever && !c.skippable; }},
        {"cutscenes.SetCutsceneCanNeverBeSkipped(ref)", [](const Cutscene& c) { return c.canNeverBeSkipped; }},
        {"cutscenes.SetCutsceneNoSnapCamerasOnCleanUp(ref)", [](const Cutscene& c) { return !c.snapCamerasOnCleanUp; }},
        {"cutscenes.ShutPlayerUp(ref, false); cutscenes.DetachPlayer(ref, false)",
         [](const Cutscene& c) { return !c.shutPlayerUp && !c.detachPlayer; }},
        {"cutscenes.SetOriginPosition(ref, 1, 2, 3)",
         [](const Cutscene& c) { return c.originMatrix.GetTranslation() == vec3(1.0f, 2.0f, 3.0f); }},
        {"cutscenes.SetOriginOrientation(ref, 0, 90, 0)",
         [](const Cutscene& c) {
             const vec3 x = c.originMatrix.GetRow3(0);
             // The translation set by the row before must survive the turn. A 90 degree turn lays
             // the x row along z; the check accepts either sign and a small rounding error.
             return c.originMatrix.GetTranslation() == vec3(1.0f, 2.0f, 3.0f) && std::abs(x.z) > 0.99f;
         }},
        {"cutscenes.SetCutsceneDomain(ref, 'CutsceneTestDomain')",
         [](const Cutscene& c) { return c.domain != nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(Run(c.script), "");
        EXPECT_TRUE(c.holds(instance));
    }
}

// A reference whose cutscene finished resolves to nothing: every function
// given it does nothing, also under the sanitizers.
TEST_F(CutsceneScripts, AReferenceUsedAfterItsCutsceneFinishedDoesNothing) {
    EXPECT_EQ(Run("old = cutscenes.StartCutscene('Test/Short'); other = cutscenes.LoadAndPauseCutscene('Test/Long')"),
              "");
    // Ten ticks are about 0.33 s, past the end command at 0.1 s, so old has finished and the
    // paused other is the one entry left.
    Ticks(10);
    ASSERT_EQ(manager->CutsceneCount(), 1u);
    ExpectResults({
        {"cutscenes.PlayCutscene(old); cutscenes.StopCutscene(old); cutscenes.SetCutscenePlayForever(old)", ""},
        {"return cutscenes.IsPlaying(old), cutscenes.IsCutscenePlaying(old)", "false, false"},
        {"return cutscenes.GetCutsceneDuration(old)", ""},
        {"cutscenes.ChainCutscene(other, old); cutscenes.ChainCutscene(old, other)", ""},
    });
    // Chaining to or from the finished reference must leave the live one without a successor.
    EXPECT_EQ(OnlyRef()->next, nullptr);
}

TEST_F(CutsceneScripts, TheCameraReadoutWithoutADebugCutsceneIsItsWorldPosition) {
    CoTransform* transform = world->services.playerCamera->AddTransform();
    ASSERT_NE(transform, nullptr);
    // These values are exact in binary floating point, so the six printed decimals can be compared
    // as text.
    transform->SetAbsPosition(vec3(1.5f, -2.0f, 30.0f));
    EXPECT_EQ(Run("return debug.GetCutsceneActorPosition('camera')"), "1.500000, -2.000000, 30.000000");
}

// Fourteen values of any size come back whole.
TEST_F(CutsceneScripts, LightReadoutsOfLargeValuesAreNotCutShort) {
    Entity* lamp = world->Make(world->game, "Lamp");
    auto* light = static_cast<CoPointLight*>(lamp->AddComponentOfType(CoPointLight::StaticType()));
    ASSERT_NE(light, nullptr);
    LuaPushObject(L, lamp);
    lua_setglobal(L, "lamp");
    // The debug functions find the lamp by the alias 'Light', which this binds in the cutscene run
    // from text.
    ASSERT_EQ(Run("ref = debug.RunCutsceneString('Cutscene { Name = Lit; }'); cutscenes.AddNamedEntity(ref, "
                  "'Light', lamp)"),
              "");
    // 3e38 lies just below the float maximum and prints with 39 digits before the point. With six
    // decimals that is 46 characters a value, so fourteen values need well over 256.
    EXPECT_EQ(Run("debug.SetPointLightProperties('Light', 3e38, 3e38, 3e38, 3e38, 3e38, 3e38, 3e38, 3e38, 3e38, "
                  "3e38, 3e38, 3e38, 3e38, 3e38)"),
              "");
    EXPECT_EQ(light->outerRadius, 3e38f);
    const std::string text = Run("return debug.GetPointLightProperties('Light')");
    EXPECT_GT(text.size(), 256u);
    // Thirteen commas separate fourteen values, and the ending checked next shows that the last
    // one is complete.
    EXPECT_EQ(std::count(text.begin(), text.end(), ','), 13);
    EXPECT_EQ(text.substr(text.size() - 7), ".000000");
    // The lamp has a point light only, so the projected light readout returns nothing.
    EXPECT_EQ(Run("return debug.GetProjectedLightProperties('Light')"), "");
}

TEST_F(CutsceneScripts, BindEntityToCutsceneTriggerTakesExactlyThreeArguments) {
    Entity* holder = world->Make(world->game, "Holder");
    auto* trigger = new CoCutsceneTrigger;
    ASSERT_TRUE(holder->AddComponent(trigger));
    LuaPushObject(L, holder);
    lua_setglobal(L, "holder");
    LuaPushObject(L, world->unit);
    lua_setglobal(L, "unit");
    ExpectResults({
        {"game.BindEntityToCutsceneTrigger(holder, unit)", ""},
        {"game.BindEntityToCutsceneTrigger(holder, unit, 'Guard', 1)", ""},
        {"game.BindEntityToCutsceneTrigger(unit, holder, 'Guard')", ""},  // no trigger there
        {"game.BindEntityToCutsceneTrigger(holder, unit, 'Guard')", ""},
        {"game.BindEntityToCutsceneTrigger(holder, unit, 5)", ""},
    });
    // Only the last two calls bind. Entities and aliases are parallel arrays, and the 5 given as
    // alias still binds the unit, under an empty name.
    ASSERT_EQ(trigger->cutsceneEntities.Count(), 2u);
    EXPECT_EQ(trigger->cutsceneEntities[0].Peek(), world->unit);
    EXPECT_EQ(trigger->cutsceneAliases[0], Name::Intern("Guard"));
    EXPECT_TRUE(trigger->cutsceneAliases[1].IsEmpty());
}

}  // namespace
}  // namespace Yx
