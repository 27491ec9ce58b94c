// The lighting commands on the test world: lighting groups chosen by the
// climate's weather tags (as commands and through a run that creates an
// entity in a group), the lights of the cutscene's world off and on, one
// actor's point and projected light, the shadow range and the terrain
// level-of-detail freeze.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "cutscene/commands/command_test_support.h"
#include "cutscene/commands/entity_commands.h"
#include "cutscene/commands/game_cutscene_services.h"
#include "cutscene/commands/light_commands.h"
#include "cutscene/support/cutscene_test_world.h"
#include "object/prototype/prototype_parser.h"
#include "render/scene/co_light.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_test_support.h"
#include "world/climate/climate_manager.h"

namespace Yx {
namespace {

// Handed to the commands as a position, a brightness and a shadow range. A NaN compares unequal
// even to itself, so the checks after it look for the old value instead.
constexpr float kLightNaN = std::numeric_limits<float>::quiet_NaN();

// Climates and weathers come from a small pack, and the run is assembled by hand around an empty
// timeline instead of being read from text. Tests choose a climate with SetWeather, build
// commands, start them directly on the run and read the result from the run, the world or the
// light.
class LightCommandsTest : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        RegisterTypesOfWeatherNames();
        Rs_Descriptor& c = Climate::StaticRsDescriptor();
        Rs_Descriptor& w = Weather::StaticRsDescriptor();
        // One period with a single weather at chance 1 leaves nothing to chance, so the climate
        // alone fixes the tags: Rainy gives rain, Snowy gives snow.
        auto allDay = [](const char* weather) {
            return test::MungedText(std::string("Climate { TimesOfDay = [TimePeriod { PossibleWeather = [\"") +
                                    weather + "\"]; WeatherChances = [1]; StartTime = \"0\"; EndTime = \"0\"; }]; }");
        };
        // The names passed to allDay are those of the Weather entries in the same pack, so both
        // must be renamed together. Storm carries two tags, which lets a test include a group by
        // one and exclude it by the other.
        ASSERT_NE(AddFile("climate.pak", {{"Rainy", &c, allDay("Rain")},
                                          {"Snowy", &c, allDay("Snow")},
                                          {"Stormy", &c, allDay("Storm")},
                                          {"Rain", &w, test::MungedText("Weather { Tags = [rain]; }")},
                                          {"Snow", &w, test::MungedText("Weather { Tags = [snow]; }")},
                                          {"Storm", &w, test::MungedText("Weather { Tags = [rain, storm]; }")}}),
                  nullptr);
        world = new test::CutsceneTestWorld();
        run = new Cutscene;
        run->timeline = new CutsceneTimeline;
    }
    void TearDown() override {
        // The reverse of SetUp: the run goes while the world it acted on still exists, and the
        // base fixture comes last.
        delete run;
        delete world;
        test::RsFixture::TearDown();
    }

    void SetWeather(const char* climate) {
        world->climate.SetClimate(world->climate.DefaultLayer(), ClimateRef::Resolve(climate), true);
        // The group tests start their commands straight after this call, with no tick of the
        // manager between, so the new climate must already be in force when it returns.
        world->climate.PushUpdateOfDefaultClimate();
    }
    // Does by hand what loading a cutscene would do for the command: puts it on the timeline, then
    // calls OnLoad. A default group is known to the run from here on, before any command has
    // started.
    CcCreateLightingGroup* Group(uint32_t id, const char* include, const char* exclude = "", bool isDefault = false) {
        auto* group = new CcCreateLightingGroup;
        group->groupID = id;
        group->includeTags = include;
        group->excludeTags = exclude;
        group->defaultGroup = isDefault;
        run->timeline->commands.PushBack(group);
        // OnLoad takes no run as an argument, so run is made the current cutscene around the call.
        CurrentCutscene scope(run);
        group->OnLoad();
        return group;
    }
    // The ids in the order they were disabled, each followed by a blank, so expected strings end
    // in one: "3 4 ". An empty string means that no group is disabled.
    std::string Disabled() const {
        std::string out;
        for (uint32_t id : run->disabledGroups)
            out += std::to_string(id) + " ";
        return out;
    }
    Entity* Light(const char* name, const RTTIType& type, const vec3& at = vec3()) {
        Entity* entity = test::PlacedEntity(world->game, world->domain, name, at);
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_NE(entity->AddComponentOfType(type), nullptr);
        return entity;
    }

    test::CutsceneTestWorld* world = nullptr;
    Cutscene* run = nullptr;
};

// One token that equals a tag is enough. Case counts, a longer word such as rainy does not match
// rain, and the star has no special meaning at this level: it is just a token that no tag equals.
TEST(TagListMatches, TokensAreExactNamesSplitAtCommasAndBlanks) {
    Array<Name> tags;
    tags.PushBack(Name::Intern("rain"));
    tags.PushBack(Name::Intern("storm"));
    struct Case {
        const char* tokens;
        bool matches;
    } cases[] = {
        {"rain, storm", true}, {"rain,,storm", true}, {"Rain", false},     {"", false},
        {" \t\n\v\f\rstorm\r", true}, {"snow,hail", false}, {"*", false}, {"rainy", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TagListMatches(String(c.tokens), tags), c.matches) << c.tokens;

    // Thousands of unknown tokens in one pass, none of them interned.
    String many;
    for (int i = 0; i < 5000; ++i)
        many.Append(String::Format("neverInterned%d,", i).CStr());
    EXPECT_FALSE(TagListMatches(many, tags));
    // kNAME_Lookup asks for the name without creating it; a plain Intern would add the very name
    // whose absence is checked. Token 17 is a sample of the 5000.
    EXPECT_TRUE(Name::Intern("neverInterned17", -1, kNAME_Lookup).IsEmpty());
}

// In snow with A first, A fails on its tag and group 1 is disabled while the default is still 2;
// then B is selected through its star and the default drops to 0. With B first the same state must
// come out, so the result may not depend on which group starts earlier.
TEST_F(LightCommandsTest, WeatherTagsSelectGroupsAndTheDefaultServesUntilOneIs) {
    struct Case {
        const char* climate;
        bool defaultFirst;
        const char* disabled;
    } cases[] = {
        // A ('rain') and B ('*', the default): both run in rain, whatever
        // the order; in snow only B.
        {"Rainy", false, ""},
        {"Rainy", true, ""},
        {"Snowy", false, "1 "},
        {"Snowy", true, "1 "},
    };
    for (const Case& c : cases) {
        SetWeather(c.climate);
        // The cases share one run, so the outcome of the last one has to be cleared. Its groups
        // stay on the timeline, but only the two started below take part.
        run->disabledGroups.Clear();
        run->defaultLightingGroup = 0;
        CcCreateLightingGroup* a = Group(1, "rain");
        CcCreateLightingGroup* b = Group(2, "*", "", true);
        // Already set although neither group has started, so A can count on the default even when
        // it starts first.
        EXPECT_EQ(run->defaultLightingGroup, 2u);
        test::StartCommand(*run, c.defaultFirst ? *b : *a);
        test::StartCommand(*run, c.defaultFirst ? *a : *b);
        EXPECT_EQ(Disabled(), c.disabled) << c.climate << " " << c.defaultFirst;
        EXPECT_EQ(run->defaultLightingGroup, 0u);
    }
}

// A lone star includes every weather, but "*, rain" is read as two plain tokens and fails in snow.
// Stormy has both rain and storm, so including rain and excluding storm matches on both sides and
// the exclusion decides. A star in the exclude list excludes nothing, and an empty include list
// selects nothing.
TEST_F(LightCommandsTest, ExclusionWinsAndAListWithAStarIsNoWildcard) {
    struct Case {
        const char* climate;
        const char* include;
        const char* exclude;
        bool selected;
    } cases[] = {
        {"Snowy", "*", "snow", false}, {"Snowy", "*, rain", "", false}, {"Rainy", "*, rain", "", true},
        {"Stormy", "rain, storm", "", true}, {"Stormy", "rain", "storm", false}, {"Rainy", "", "", false},
        {"Rainy", "*", "*", true},
    };
    for (const Case& c : cases) {
        SetWeather(c.climate);
        // Each case reuses id 7, so an entry left by the case before would make a selected group
        // look disabled.
        run->disabledGroups.Clear();
        test::StartCommand(*run, *Group(7, c.include, c.exclude));
        EXPECT_EQ(run->IsGroupDisabled(7), !c.selected) << c.climate << " '" << c.include << "' '" << c.exclude << "'";
    }
    // No group selected and no default: every lighting group is disabled.
    SetWeather("Snowy");
    run->disabledGroups.Clear();
    test::StartCommand(*run, *Group(3, "rain"));
    test::StartCommand(*run, *Group(4, "storm"));
    EXPECT_EQ(Disabled(), "3 4 ");
}

TEST_F(LightCommandsTest, AllLightsGoOffForTheRunAndAllComeBack) {
    Entity* point = Light("Lamp", CoPointLight::StaticType());
    Entity* projected = Light("Spot", CoProjectedLight::StaticType());
    Entity* already = Light("Broken", CoPointLight::StaticType());
    // Off before the run, yet expected on after it: the end of the run switches lights on and does
    // not restore the state each had before.
    already->GetComponent<CoLight>()->enabled = false;
    auto* off = new CcDisableAllLights;
    test::StartCommand(*run, *off);
    // The command stays unfinished while the lights are off, so it holds the run open until
    // something ends it.
    EXPECT_FALSE(off->IsFinished());
    EXPECT_FALSE(point->GetComponent<CoLight>()->enabled);
    EXPECT_FALSE(projected->GetComponent<CoLight>()->enabled);
    Entity* later = Light("Late", CoPointLight::StaticType());
    test::EndRun(*run, off);
    for (Entity* entity : {point, projected, already, later})
        EXPECT_TRUE(entity->GetComponent<CoLight>()->enabled) << entity->CStr();

    // Never started: nothing is switched on.
    already->GetComponent<CoLight>()->enabled = false;
    // The light switched off just above would come on again if the teardown did not check that its
    // command had started.
    test::EndRun(*run, new CcDisableAllLights);
    EXPECT_FALSE(already->GetComponent<CoLight>()->enabled);
}

// A position within a small tolerance of zero counts as none given. 0.000005 is inside it and the
// lamp stays at (1, 2, 3); 0.001 is outside it and the lamp moves there.
TEST_F(LightCommandsTest, LightPropertiesMoveTheActorOnlyForAPositionAwayFromZero) {
    Entity* lamp = Light("Lamp", CoPointLight::StaticType(), vec3(1, 2, 3));
    run->BindActor(Name::Intern("Lamp"), lamp);
    struct Case {
        vec3 position;
        vec3 expected;
    } cases[] = {
        {{0, 0, 0.000005f}, {1, 2, 3}},
        {{0, 0, 0.001f}, {0, 0, 0.001f}},
        {{kLightNaN, 0, 0}, {0, 0, 0.001f}},
    };
    // The cases build on each other and must keep their order: the NaN case expects the (0, 0,
    // 0.001) that the second one left behind.
    for (const Case& c : cases) {
        CcPointLightSetProperties command;
        command.actorName = Name::Intern("Lamp");
        command.position = c.position;
        command.outerRadius = 25.0f;
        command.color = vec3(1, 0, 0);
        test::StartCommand(*run, command);
        EXPECT_EQ(lamp->GetCoTransform()->GetAbsPosition(), c.expected) << c.position.z;
    }
    auto* light = lamp->GetComponent<CoPointLight>();
    EXPECT_FLOAT_EQ(light->outerRadius, 25.0f);
    EXPECT_EQ(light->color, vec3(1, 0, 0));

    // A value that is not finite leaves the light as it was.
    CcPointLightSetProperties broken;
    broken.actorName = Name::Intern("Lamp");
    broken.brightness = kLightNaN;
    test::StartCommand(*run, broken);
    EXPECT_FLOAT_EQ(light->brightness, 1.0f);
    EXPECT_FLOAT_EQ(light->outerRadius, 25.0f);

    // No such actor, or one without the light: nothing happens.
    CcPointLightSetProperties missing;
    missing.actorName = Name::Intern("Nobody");
    test::StartCommand(*run, missing);
    // The lamp has a point light but no projected one. The light has to be looked up before the
    // actor is moved, or the lamp would end at (9, 9, 9) although the command had nothing to set.
    CcProjectedLightSetProperties wrongKind;
    wrongKind.actorName = Name::Intern("Lamp");
    wrongKind.position = vec3(9, 9, 9);
    test::StartCommand(*run, wrongKind);
    EXPECT_EQ(lamp->GetCoTransform()->GetAbsPosition(), vec3(0, 0, 0.001f));
}

TEST_F(LightCommandsTest, ProjectedLightPropertiesMarkTheProjection) {
    Entity* spot = Light("Spot", CoProjectedLight::StaticType());
    run->BindActor(Name::Intern("Spot"), spot);
    auto* light = spot->GetComponent<CoProjectedLight>();
    // Cleared first, so that a true value afterwards can only come from the command.
    light->projectionChanged = false;
    CcProjectedLightSetProperties command;
    command.actorName = Name::Intern("Spot");
    command.fieldOfView = 30.0f;
    command.diameter = 4.0f;
    command.allowSubtractiveBlend = true;
    test::StartCommand(*run, command);
    EXPECT_TRUE(light->projectionChanged);
    EXPECT_FLOAT_EQ(light->fieldOfView, 30.0f);
    EXPECT_FLOAT_EQ(light->Diameter(), 4.0f);
    // The test gives neither a near distance nor a texture; this and the texture check below pin
    // what the light has when they are left out.
    EXPECT_FLOAT_EQ(light->nearDistance, 1000.0f);
    EXPECT_TRUE(light->allowSubtractiveBlend);
    EXPECT_EQ(light->texture.Value(), TextureRef().Value());
}

TEST_F(LightCommandsTest, ShadowRangeIsUnclampedAndTheFreezeLastsTheRun) {
    // The smaller range comes last, so 0.1 is the value the NaN command below must leave in place.
    for (float range : {5.0f, 0.1f}) {
        CcSetShadowRange command;
        command.shadowRange = range;
        test::StartCommand(*run, command);
        EXPECT_FLOAT_EQ(world->scene.ShadowRange(), range);
    }
    CcSetShadowRange broken;
    broken.shadowRange = kLightNaN;
    test::StartCommand(*run, broken);
    EXPECT_FLOAT_EQ(world->scene.ShadowRange(), 0.1f);

    auto* freeze = new CcFreezeTerrainLOD;
    test::StartCommand(*run, *freeze);
    // The freeze is a flag on the scene and not on the run, so without the reset at the run's end
    // the terrain would stay frozen for whatever plays next.
    EXPECT_TRUE(world->scene.RenderState().freezeTerrainLod);
    test::EndRun(*run, freeze);
    EXPECT_FALSE(world->scene.RenderState().freezeTerrainLod);
    // One not started leaves a freeze alone.
    world->scene.RenderState().freezeTerrainLod = true;
    test::EndRun(*run, new CcFreezeTerrainLOD);
    EXPECT_TRUE(world->scene.RenderState().freezeTerrainLod);
}

// Through the manager, from text: lights off keep the run open until its end
// command, in play and in a skip, and what the run changed comes back.
TEST_F(LightCommandsTest, ARunWithItsLightsOffEndsThroughItsEndCommand) {
    // The shadow range belongs to group 3, which wants the tag rain, while the same run forces
    // snow at time 0. The test still expects 1.7 at the end, so the group must follow the Rainy
    // climate and not the forced weather.
    ASSERT_NE(AddFile("Cutscenes.pack",
                      {{"Lights/Off", &Cutscene::StaticRsDescriptor(),
                        test::MungedText("Cutscene { Timeline = CutsceneTimeline { Commands = ["
                                         "CcDisableAllLights { StartTime = 0.0; },"
                                         "CcForceWeather { StartTime = 0.0; WeatherType = kWEATHER_Snow; },"
                                         "CcCreateLightingGroup { StartTime = 0.0; GroupID = 3; IncludeTags = \"rain\"; },"
                                         "CcSetShadowRange { StartTime = 0.5; GroupID = 3; ShadowRange = 1.7; },"
                                         "CcFreezeTerrainLOD { StartTime = 0.5; },"
                                         "CcEndCutscene { StartTime = 1.0; }]; }; }")}}),
              nullptr);
    SetWeather("Rainy");
    Entity* lamp = Light("Lamp", CoPointLight::StaticType());
    CutsceneManager* manager = CutsceneManager::Get();
    for (bool skip : {false, true}) {
        // The range outlives a run, so without this reset the second pass would find the 1.7 of
        // the first and prove nothing.
        world->scene.SetShadowRange(1.0f);
        CutsceneRef* ref = manager->CreateCutsceneRef(RsRef<Cutscene>::Resolve("Lights/Off"));
        ASSERT_NE(ref, nullptr);
        manager->PlayCutscene(*ref);
        // 20 ticks of 1/30 s come to about 0.67 s: past the commands at 0.5 s and short of the end
        // command at 1.0 s. The skip below therefore sets in with the lights off and the terrain
        // frozen.
        for (int tick = 0; tick < 20; ++tick)
            manager->Tick(1.0f / 30.0f);
        EXPECT_TRUE(manager->IsPlaying(ref));
        EXPECT_FALSE(lamp->GetComponent<CoLight>()->enabled);
        EXPECT_EQ(world->climate.ForcedWeather(), kWEATHER_Snow);
        EXPECT_TRUE(world->scene.RenderState().freezeTerrainLod);
        if (skip)
            manager->SkipAllCutscenes();
        // About 10 ticks remain in normal play; the limit of 30 turns a run that never ends into a
        // failure instead of an endless loop.
        for (int tick = 0; tick < 30 && manager->IsPlaying(ref); ++tick)
            manager->Tick(1.0f / 30.0f);
        EXPECT_FALSE(manager->IsPlaying(ref)) << skip;
        // One more tick after the run has stopped playing, before its changes are expected to be
        // undone.
        manager->Tick(1.0f / 30.0f);
        EXPECT_TRUE(lamp->GetComponent<CoLight>()->enabled) << skip;
        EXPECT_EQ(world->climate.ForcedWeather(), kWEATHER_Invalid) << skip;
        EXPECT_FALSE(world->scene.RenderState().freezeTerrainLod) << skip;
        EXPECT_FLOAT_EQ(world->scene.ShadowRange(), 1.7f) << skip;  // kept after the run
    }
}

// A lighting group gates the entity its group creates; the choice reads the
// climate's tags, which do not depend on what this machine loaded before.
class LightingGroupRunTest : public LightCommandsTest {
protected:
    void SetUp() override {
        LightCommandsTest::SetUp();
        world->services.takeOver = &game;
        static const char text[] = "Prototype { Name = CutsceneLamp; Components = [CoTransform {}]; }";
        lamp = CompilePrototypeText(text, std::strlen(text));
    }
    void TearDown() override {
        // The pointer leads to a member of this fixture and is cleared while the world still
        // exists, since the base TearDown deletes it.
        world->services.takeOver = nullptr;
        LightCommandsTest::TearDown();
    }
    // Plays a group and its entity for one step; whether the entity exists.
    bool PlayGatedEntity(const char* climate, bool weatherLoadedAhead) {
        if (weatherLoadedAhead) {
            Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
            for (const char* weather : {"Rain", "Snow"}) {
                const WeatherRef ref = WeatherRef::Resolve(weather);
                manager->RequestInstance(ref.Row(), WeatherRef::Descriptor(), 10, false, false, false);
            }
            // The requests above only queue the reads: they are served first and their completions
            // taken next, so both weathers are loaded before the climate is set.
            manager->Io()->ServeAllQueued();
            manager->ProcessCompletions(false, 0xFFFFFFFFu, -1);
        }
        SetWeather(climate);
        auto* played = new Cutscene;
        played->timeline = new CutsceneTimeline;
        auto* group = new CcCreateLightingGroup;
        group->groupID = 5;
        group->includeTags = "rain";
        auto* creator = new CcCreateEntity;
        creator->groupID = 5;
        creator->actorName = Name::Intern("GroupLamp");
        creator->prototypeName = lamp;
        // The creator goes in ahead of its group and neither is given a start time, so
        // SortCommands has to bring the group forward. If the creator started first in snow, group
        // 5 would not be disabled yet and the lamp would appear.
        played->timeline->commands.PushBack(creator);
        played->timeline->commands.PushBack(group);
        played->timeline->SortCommands();
        {
            CurrentCutscene scope(played);
            // This run does not go through the manager, so it is prepared here, as the current
            // cutscene, before its first step.
            played->PrepareRun();
        }
        test::CutsceneTestWorld::Step(*played, 1.0f / 30.0f);
        // Read before the delete, because the creator sits on the timeline of the run that is
        // about to go.
        const bool created = creator->Actor() != nullptr;
        delete played;
        return created;
    }
    GameCutsceneServices game;
    PrototypeRef lamp;
};

TEST_F(LightingGroupRunTest, TheGroupGatesItsEntityAloneOnEveryLoadState) {
    // With an empty prototype no lamp could be created, and the snow case would pass for the wrong
    // reason.
    ASSERT_TRUE(lamp);
    // The pass without loading comes first: weathers loaded ahead may stay in memory, and a later
    // pass could then no longer start without them.
    for (bool loadedAhead : {false, true}) {
        EXPECT_TRUE(PlayGatedEntity("Rainy", loadedAhead)) << loadedAhead;
        EXPECT_FALSE(PlayGatedEntity("Snowy", loadedAhead)) << loadedAhead;
    }
}

}  // namespace
}  // namespace Yx
