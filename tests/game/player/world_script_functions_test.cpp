// The world-query and debug script functions: the plain functions as one
// table of calls and results on a game script state, then spawns, kills and
// the fresh start in a game on the headless runner.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/random_generator.h"
#include "game/combat/co_damageable.h"
#include "game/combat/combat_gameplay.h"
#include "game/player/co_controller.h"
#include "game/player/spawn_position_search.h"
#include "game/player/test_flat_spawn_world.h"
#include "game/player/video_subtitle_seam.h"
#include "game/rules/test_game_script_fixture.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"
#include "object/script/lua_api.h"
#include "object/script/script_object_values.h"
#include "object/script/script_state.h"
#include "object/entity/domain.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "support/test_support.h"

namespace Yx {
namespace test {

// The AI controller of the library above, under its name: the functions
// find its entities on the controllers' list by that name. While probe is
// set its tick draws from probe's generator (a component without a world).
class CoControllerAI : public CoController {
    YX_RTTI_DECLARE(CoControllerAI)
public:
    // With probe null the tick does nothing, so entities with this controller stay where they were
    // spawned.
    void Tick(float) override {
        if (probe != nullptr)
            probe->GetRNG().Next();
    }
    // One pointer shared by all instances and not owned. It outlives a test unless it is reset, so
    // a test that sets it must clear it before the component is deleted.
    static inline Component* probe = nullptr;
};
YX_RTTI_DEFINE(CoControllerAI, CoController)

}  // namespace test

namespace {

// The team component's SetTeam and the teams it gives, by entity.
class TeamGameplay : public CombatGameplay {
public:
    // Takes over two global hooks, the combat gameplay and the team lookup of Entity, and keeps
    // both earlier values for the destructor. The map is static and keyed by address, so it is
    // emptied here: a leftover entry could give a new entity at a reused address an old team.
    TeamGameplay() : m_previous(SetCombatGameplay(this)) {
        m_relations = Entity::SetTeamRelations(&TeamOf, nullptr);
        s_teams.clear();
    }
    ~TeamGameplay() override {
        Entity::SetTeamRelations(m_relations.teamIndex, m_relations.table);
        SetCombatGameplay(m_previous);
        s_teams.clear();
    }
    // Notes the team for TeamOf and records the number as text, so a test can tell a call with
    // team 0 from no call.
    void SetTeam(Entity& entity, int32_t team, bool) override {
        s_teams[&entity] = team;
        calls.push_back(std::to_string(team));
    }
    // Static because SetTeamRelations takes a plain function pointer; this is also why the map is
    // static. An entity without an entry has team -1.
    static int32_t TeamOf(const Entity& entity) {
        const auto found = s_teams.find(&entity);
        return found != s_teams.end() ? found->second : -1;
    }
    std::vector<std::string> calls;
    static inline std::map<const Entity*, int32_t> s_teams;

private:
    CombatGameplay* m_previous;
    Entity::TeamRelations m_relations;
};

// Gives a fixed reply for each name, so that the script function's return codes can be checked
// without resources. Success is 0 even when nothing was added to out; telling an empty list apart
// is left to the script function, which answers -3 for it.
class TableSubtitles : public VideoSubtitleSource {
public:
    int32_t Lookup(const char* name, Array<VideoSubtitleEntry>& out) const override {
        const std::string text = name;
        if (text == "Broken")
            return kNotLoaded;
        if (text == "Empty")
            return 0;
        // 300000 entries of three values each would be 900000 return values. The lookup itself
        // succeeds, so the -3 expected for this name comes from the script function.
        if (text == "Huge") {
            for (int i = 0; i < 300000; ++i)
                out.PushBack(VideoSubtitleEntry{String("LC_Line"), 0.0, 1.0});
            return 0;
        }
        if (text != "Intro")
            return kNoReference;
        // Halves and quarters are exact in binary, so the values print as 0.5 and 4.25 with no
        // rounding tail.
        out.PushBack(VideoSubtitleEntry{String("LC_First"), 0.5, 2.0});
        out.PushBack(VideoSubtitleEntry{String("LC_Second"), 2.0, 4.25});
        return 0;
    }
    // The fraction shows that the script function drops it: 41.75 must come out as 41, where
    // rounding would give 42.
    double FullscreenVideoFrame() const override { return 41.75; }
};

// The Game world while a tick runs (SimWorld::Tick marks it): only then
// may scripts draw from the simulation's generator. A Game world of its own
// when the fixture has none.
class InsideGameTick {
public:
    // Creates and registers a Game world only if there is none, then marks whichever is
    // registered. The registration has to come first, because the flag is set through
    // EntityWorld::Get.
    InsideGameTick() {
        if (EntityWorld::Get(WORLD_Game) == nullptr) {
            m_own = std::make_unique<EntityWorld>(WORLD_Game);
            EntityWorld::Register(m_own.get());
        }
        Access::Set(*EntityWorld::Get(WORLD_Game), true);
    }
    // The flag is cleared while the world can still be looked up. A world made here is then
    // unregistered, and m_own deletes it only after this body, so no deleted world stays
    // registered.
    ~InsideGameTick() {
        Access::Set(*EntityWorld::Get(WORLD_Game), false);
        if (m_own != nullptr)
            EntityWorld::Unregister(m_own.get());
    }

private:
    // Deriving from EntityWorld lets Access name SetTicking. The member pointer still belongs to
    // EntityWorld, so it can be applied to a world that is not an Access, and no Access object is
    // ever made.
    struct Access : EntityWorld {
        static void Set(EntityWorld& world, bool ticking) { (world.*(&Access::SetTicking))(ticking); }
    };
    // Null when the fixture already had a Game world; that one is neither unregistered nor deleted
    // here.
    std::unique_ptr<EntityWorld> m_own;
};

// Runs script functions without a game, over flat ground and the table of subtitles. Both are
// members of the fixture, so the global pointers to them have to be put back in TearDown, before
// the members are destroyed.
class WorldScriptFunctions : public test::GameScriptFixture {
protected:
    void SetUp() override {
        test::GameScriptFixture::SetUp();
        m_previousWorld = SetSpawnSearchWorld(&ground);
        m_previousSubtitles = SetVideoSubtitleSource(&subtitles);
    }
    void TearDown() override {
        SetVideoSubtitleSource(m_previousSubtitles);
        SetSpawnSearchWorld(m_previousWorld);
        test::GameScriptFixture::TearDown();
    }
    test::FlatSpawnWorld ground;
    TableSubtitles subtitles;

private:
    SpawnSearchWorld* m_previousWorld = nullptr;
    const VideoSubtitleSource* m_previousSubtitles = nullptr;
};

TEST_F(WorldScriptFunctions, CallsAndResults) {
    struct Case {
        const char* call;
        const char* result;
    };
    // Results are the returned values joined by commas; an empty text means that the call returned
    // nothing, as with too few arguments. NormalizeVector takes two points: from (1, 2, 3) to (1,
    // 2, 7) is (0, 0, 4), giving 0, 0, 1, and equal points give zeros. The triangle's 1, 1, 0 lies
    // halfway between its first corner and the middle (2, 2, 0) of the other two; the average of
    // the corners would be 4/3.
    const Case cases[] = {
        {"game.GetRandomInteger(1, 1)", "1"},
        {"game.GetRandomInteger(1)", ""},
        {"game.NormalizeVector(1, 2, 3, 1, 2, 3)", "0, 0, 0"},
        {"game.NormalizeVector(1, 2, 3, 1, 2, 7)", "0, 0, 1"},
        {"game.NormalizeVector(1, 2, 3)", ""},
        {"game.GetTriCenter(0, 0, 0, 4, 0, 0, 0, 4, 0)", "1, 1, 0"},
        {"game.GetMidPoint(0, 0, 0, 4, -2, 6)", "2, -1, 3"},
        {"game.GetClosestPlayer(0, 0, 0)", "nil"},
        {"game.GetRandomPlayer()", "nil"},
        {"game.GetVideoSubtitles('Nothing')", "-1"},
        {"game.GetVideoSubtitles({})", "-1"},
        {"game.GetVideoSubtitles('Broken')", "-2"},
        {"game.GetVideoSubtitles('Empty')", "-3"},
        {"game.GetVideoSubtitles('Intro')", "LC_First, 0.5, 2, LC_Second, 2, 4.25"},
        // Far more values than a script stack takes.
        {"game.GetVideoSubtitles('Huge')", "-3"},
        {"game.getCurrentFrame()", "41"},
        // No live player: an empty table and no draw.
        {"#game.GetPositionsAroundPlayers(5, 4)", "0"},
        {"#game.GetPositionsAroundPlayers(5, 0)", "0"},
        {"#game.GetPositionsAroundPlayers(5, 5000)", "0"},
        // The ground at height 2 below every candidate.
        {"game.FindValidSpawnPos(3, 5, 4, 1, 0)", "3, 2, 4"},
        {"game.FindValidSpawnPos(3, 5, 4, 1)", ""},
        // Facing +X from anywhere: a yaw of 90 degrees.
        {"math.floor(select(2, game.GetOrientationFromVectors(1, 2, 3, 6, 2, 3)) + 0.5)", "90"},
        // Without a session and its gateway nothing happens.
        {"game.FreshStartAtLocation(0, 1)", ""},
    };
    // Stays in force to the end of the test; without it the drawing functions would answer with an
    // error.
    const InsideGameTick tick;
    for (const Case& test : cases) {
        const uint32_t before = SimRandom().Peek();
        EXPECT_EQ(Run(std::string("return ") + test.call), test.result) << test.call;
        // Calls with Random in their text may draw. For the others an unchanged Peek shows that
        // the simulation's generator was left alone, which lock-step play depends on.
        if (std::string(test.call).find("Random") == std::string::npos) {
            EXPECT_EQ(SimRandom().Peek(), before) << test.call << " drew";
        }
    }
    // Without solid ground the sweep reports no hit, so no candidate has anything to stand on. A
    // failed search still returns three values, unlike a call with too few arguments.
    ground.solid = false;
    EXPECT_EQ(Run("return game.FindValidSpawnPos(3, 5, 4, 1, 0, false, false, true)"), "nil, nil, nil");
}

// Between ticks (a user interface's or a console's call) a draw from the
// simulation's generator is a script error, and nothing is drawn.
TEST_F(WorldScriptFunctions, DrawsOutsideTheGameTickAreRefused) {
    const uint32_t before = SimRandom().Peek();
    for (const char* function : {"GetRandomInteger(1, 6)", "GetRandomFloat(0, 1)"}) {
        // The expected message names the function without its arguments: the text up to the
        // bracket, so GetRandomInteger(1, 6) gives GetRandomInteger.
        EXPECT_EQ(Run(std::string("local v = game.") + function),
                  std::string("error: test:1: game.") + std::string(function).substr(0, std::string(function).find('(')) +
                      " draws from the simulation's generator, which only the Game tick may do");
    }
    EXPECT_EQ(SimRandom().Peek(), before);
}

TEST_F(WorldScriptFunctions, RandomIntegersTakeOneDrawWhateverTheArguments) {
    struct Case {
        const char* arguments;
        double low;
        double high;
    };
    // For 2, 5 the modulus is |5 - 2 + 1| = 4, so 2 to 5 can come out; for 5, 2 it is |2 - 5 + 1|
    // = 2, so only 2 and 3. With the two int limits swapped it is 4294967294, whose largest
    // remainder 4294967293 added to -2147483648 gives 2147483645, two short of the int maximum.
    const Case cases[] = {
        {"2, 5", 2, 5},
        // min > max: the formula as written, min(min, max) + r mod |max - min + 1|.
        {"5, 2", 2, 3},
        // A modulus of 0 answers min(min, max).
        {"5, 4", 4, 4},
        {"-2147483648, 2147483647", -2147483648.0, 2147483647.0},
        {"2147483647, -2147483648", -2147483648.0, 2147483645.0},
        // Beyond int: saturated.
        {"-1e300, 1e300", -2147483648.0, 2147483647.0},
    };
    const InsideGameTick tick;
    // The results are random, so the bounds are tried on 16 draws per case; the draw count is
    // checked exactly each time.
    for (const Case& test : cases)
        for (int i = 0; i < 16; ++i) {
            // A copy of the generator advanced by one step shows the state the real one must
            // reach. It is taken before the call, and it holds for a modulus of 0 too: the draw is
            // made even when the result does not depend on it.
            RandomGenerator expected = SimRandom();
            expected.Next();
            const std::string text = Run(std::string("return game.GetRandomInteger(") + test.arguments + ", 'label')");
            const double value = std::stod(text);
            EXPECT_GE(value, test.low) << test.arguments;
            EXPECT_LE(value, test.high) << test.arguments;
            // The bounds above keep the value well inside int64, so the round trip changes it only
            // if it has a fraction.
            EXPECT_EQ(value, double(int64_t(value))) << test.arguments;
            EXPECT_EQ(SimRandom().Peek(), expected.Peek()) << test.arguments;
        }
    const double unit = std::stod(Run("return game.GetRandomFloat(-1, 1)"));
    EXPECT_GE(unit, -1.0);
    EXPECT_LE(unit, 1.0);
}

// ---- In a game.

constexpr const char* kWorldPrototypes =
    "Prototype { Name = WsMech; Parent = BaseEntity; Components = [CoTransform { }, CoDamageable { },"
    " CoControllerSlavePlayer { }, CoTeam { }]; }"
    "Prototype { Name = WsGrunt; Parent = BaseEntity; Components = [CoTransform { }, CoDamageable { },"
    " CoControllerAI { }]; }"
    "Prototype { Name = WsBoss; Parent = BaseEntity; Components = [CoTransform { },"
    " CoDamageable { Immortal = true; }, CoControllerAI { }]; }"
    "Prototype { Name = WsDrone; Parent = BaseEntity; Components = [CoTransform { }, CoControllerAI { }]; }"
    "Prototype { Name = WsProp; Parent = BaseEntity; Components = [CoTransform { }, CoDamageable { }]; }"
    "Prototype { Name = WsTrigger; Parent = BaseEntity; Components = [CoPlayerTrigger {"
    " AABB = <<-4, 0, -4>, <4, 2, 4>>; }]; }";

// Mission rules in combat from the start, each player a WsMech 50 apart.
class WorldScriptRules : public VantorRules {
    YX_RTTI_DECLARE(WorldScriptRules)
protected:
    // Ignores the start position it is given: player 0 stands at x = 0 and player 1 at x = 50. The
    // tests count on these places when they ask for the closest player.
    void _CreatePlayer(int32_t, const vec3&, const quat&, const PlayerSetupData&, int32_t, RTTIPrototype*, int32_t,
                       int32_t playerIndex, uint32_t, bool, Entity*& outEntity) override {
        outEntity = Prototype::CreateEntity(vec3(float(playerIndex) * 50.0f, 0.0f, 0.0f),
                                            FindPrototypeByName("WsMech"), Domain::GetDefault(),
                                            Prototype::kCreate_AddToWorld, quat(), EntityWorld::Get(WORLD_Game));
        // Written straight to the map, so it does not show up in the recorded SetTeam calls. Team
        // 1 is what the summons that take the player's or the owner's team expect.
        TeamGameplay::s_teams[outEntity] = 1;
    }
    // Goes straight to combat; the empty phase methods below then keep the mission rules from
    // acting on the entities of a test.
    void OnGameStarted() override { SetPhase(kPhase_Combat); }
    // Calls the GameRules version directly and so passes over any override in VantorRules.
    void CreateInputStreams() override { GameRules::CreateInputStreams(); }
    void EnterCombat() override {}
    void TickCombat(float) override {}
    void EnterPreMission() override {}
    void TickPreMission(float) override {}
};

}  // namespace

// Start asks for the rules class by this name as text, so the two have to be renamed together.
YX_RTTI_DEFINE(WorldScriptRules, VantorRules)

namespace {

class WorldScriptGame : public test::GameWorldRunner {
protected:
    // The prototypes must be in prototypeFiles before Start, which is where the game is started.
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] = kWorldPrototypes;
        m_previousWorld = SetSpawnSearchWorld(&ground);
    }
    // The probe is cleared first, so that no later tick draws from it. The ground stays installed
    // until the runner is down and goes back afterwards.
    void TearDown() override {
        test::CoControllerAI::probe = nullptr;
        GameWorldRunner::TearDown();
        SetSpawnSearchWorld(m_previousWorld);
    }
    // A failed ASSERT leaves only this function, and the calling test would go on without a game.
    void Start(int32_t players = 2) {
        test::RunnerSetup setup;
        setup.players = players;
        setup.rulesClass = "WorldScriptRules";
        ASSERT_TRUE(StartGame(setup));
        Tick(1);
    }
    std::string Lua(const std::string& code) { return test::RunScriptText(GameScriptState()->L(), code.c_str()); }
    // Spawns prototype at x with team (13: the prototype's) under name.
    Entity* SpawnNamed(const char* prototype, const char* name, float x, int32_t team = 13) {
        Lua("return game.SpawnAtPosition('" + std::string(prototype) + "', nil, " + std::to_string(x) + ", 0, 0, " +
            std::to_string(team) + ", false, '" + name + "')");
        // Null when the spawn was refused, since nothing then has the name. Names should differ
        // within a test, because the lookup has nothing else to go by.
        return EntityWorld::FindNamed(Name::Intern(name));
    }
    // The entity needs a CoDamageable, so this is not for a WsDrone or a WsTrigger.
    static bool Dead(Entity* entity) { return CoDamageable::Of(entity)->dead; }

    // Lives as long as the fixture, so it is installed before SetUp and still there while TearDown
    // takes the game down.
    TeamGameplay teams;
    test::FlatSpawnWorld ground;

private:
    SpawnSearchWorld* m_previousWorld = nullptr;
};

TEST_F(WorldScriptGame, SpawnTeamModes) {
    Start();
    struct Case {
        std::string call;
        bool spawned;
        std::string teamCall;  // empty: no SetTeam
    };
    // Teams 0 to 12 are set on the new entity, 13 and -2 leave the prototype's team without a
    // SetTeam call, and 14 and -3 refuse the spawn. 0/0 is a NaN position and is refused too. The
    // order matters: SummonAtEntity needs the M0 spawned by an earlier row.
    const std::vector<Case> cases = {
        {"game.SpawnAtPosition('WsProp', nil, 0, 0, 0, 13, false, 'M13')", true, ""},
        {"game.SpawnAtPosition('WsProp', nil, 0, 0, 0, -2, false, 'Mm2')", true, ""},
        {"game.SpawnAtPosition('WsProp', nil, 0, 0, 0, 0, false, 'M0')", true, "0"},
        {"game.SpawnAtPosition('WsProp', nil, 0, 0, 0, 12, false, 'M12')", true, "12"},
        {"game.SpawnAtPosition('WsProp', nil, 0, 0, 0, 14, false, 'M14')", false, ""},
        {"game.SpawnAtPosition('WsProp', nil, 0, 0, 0, -3, false, 'Mm3')", false, ""},
        {"game.SpawnAtPosition('NoSuchPrototype', nil, 0, 0, 0)", false, ""},
        {"game.SpawnAtPosition('WsProp', nil, 0/0, 0, 0)", false, ""},
        // -1 with an owner that has a team: the owner's team.
        {"debug.SummonAt('WsProp', 1, 0, 1, -1, 1, true, 'Owned')", true, "1"},
        // -1 without an owner: no change.
        {"debug.SummonAtEntity('WsProp', 'M0')", true, ""},
        // 13: the player's team.
        {"debug.Summon('WsProp', 13, 0)", true, "1"},
        {"debug.Summon('WsProp', 5, 1)", true, "5"},
        {"debug.Summon('WsProp', 5, 7)", false, ""},
    };
    for (const Case& test : cases) {
        // Emptied for each row, so that the comparison sees only the calls of this spawn.
        teams.calls.clear();
        const std::string result = Lua("return " + test.call);
        EXPECT_EQ(result != "", test.spawned) << test.call << ": " << result;
        EXPECT_EQ(teams.calls, test.teamCall.empty() ? std::vector<std::string>{}
                                                     : std::vector<std::string>{test.teamCall})
            << test.call;
    }
    // Snapped to the ground (height 2) + 0.001, ahead of the summoning player.
    Entity* summoned = EntityWorld::FindNamed(Name::Intern("Owned"));
    ASSERT_NE(summoned, nullptr);
    EXPECT_FLOAT_EQ(summoned->GetCoTransform()->GetAbsPosition().y, 2.001f);
    // WsProp has no skeleton among its components, so the joint has no position.
    EXPECT_EQ(Lua("local x, y, z = game.GetWorldPositionOfSkeletonJoint('Owned', 'Root') return x"), "nil");
}

TEST_F(WorldScriptGame, KillsReachTheAIEntitiesOfATeamInListOrder) {
    Start();
    // Two grunts share team 3 and one is in team 2, so a filter on 3 has something to hit and
    // something to spare. Boss, prop and drone are all in team 3 as well: whatever spares them
    // there is not the team.
    Entity* grunts[] = {SpawnNamed("WsGrunt", "G1", 10.0f, 3), SpawnNamed("WsGrunt", "G2", 20.0f, 3),
                        SpawnNamed("WsGrunt", "G3", 30.0f, 2)};
    Entity* boss = SpawnNamed("WsBoss", "Boss", 40.0f, 3);
    Entity* prop = SpawnNamed("WsProp", "Prop", 50.0f, 3);
    Entity* drone = SpawnNamed("WsDrone", "Drone", 60.0f, 3);
    ASSERT_NE(drone, nullptr);
    for (Entity* entity : grunts)
        ASSERT_NE(entity, nullptr);
    ASSERT_NE(boss, nullptr);
    ASSERT_NE(prop, nullptr);

    // A filter team outside 0-13 matches nothing.
    Lua("game.KillAllNonImmortals(14) game.KillAllNonImmortals(-1)");
    EXPECT_FALSE(Dead(grunts[0]));
    Lua("game.KillAllNonImmortals(3)");
    EXPECT_TRUE(Dead(grunts[0]));
    EXPECT_TRUE(Dead(grunts[1]));
    EXPECT_FALSE(Dead(grunts[2]));  // another team
    EXPECT_FALSE(Dead(boss));       // immortal
    EXPECT_FALSE(Dead(prop));       // no AI
    EXPECT_FALSE(Dead(Rules()->GetPlayerEntity(0)));

    // Here 13 is a filter that lets any team through: the grunt of team 2 goes as well, while the
    // immortal boss stays.
    Lua("game.DestroyAllNonImmortals(13)");
    EXPECT_TRUE(grunts[2]->IsDestroyed());
    EXPECT_FALSE(boss->IsDestroyed());
    EXPECT_FALSE(drone->IsDestroyed());  // no damageable
    // The drone is in team 3, so a filter on team 2 passes it by.
    Lua("debug.Azrael(false, 2)");
    EXPECT_FALSE(drone->IsDestroyed());
    Lua("debug.Azrael()");
    EXPECT_TRUE(drone->IsDestroyed());  // no damageable: destroyed
    EXPECT_TRUE(Dead(boss) || boss->IsDestroyed());  // the damageable's kill, immortal or not
    // By name the prop is reached although it has no AI. The first call only kills it; with true
    // as the second argument it is destroyed.
    Lua("game.Kill('Prop')");
    EXPECT_TRUE(Dead(prop));
    Lua("game.Kill('Prop', true)");
    EXPECT_TRUE(prop->IsDestroyed());
    // After one more tick the player entities must still be there: the calls above were not to
    // take them along.
    Tick(1);
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_NE(Rules()->GetPlayerEntity(i), nullptr) << i;
}

TEST_F(WorldScriptGame, PlayersQueriesAndPositionsAroundThem) {
    Start();
    // Needed for GetRandomPlayer and for the positions, which draw from the simulation's
    // generator.
    const InsideGameTick tick;
    // From (45, 0, 3) the player at x = 50 is about 5.8 away and the one at x = 0 about 45, so
    // both calls must name the same player.
    EXPECT_EQ(Lua("return game.GetClosestPlayer(45, 0, 3) == game.GetClosestPlayer(50, 0, 0)"), "true");
    EXPECT_NE(Lua("return game.GetRandomPlayer()"), "nil");
    // Four points on the circle of radius 10 around one player (x 0 or 50).
    const std::string points = Lua(
        "local function r(v) return math.floor(v * 1000 + 0.5) / 1000 end "
        "local t = game.GetPositionsAroundPlayers(10, 4) "
        "return #t, r(t[1][1] - t[3][1]), r(t[1][3] - t[3][3]), r(t[2][1] - t[4][1]), r(t[1][2])");
    // Differences of opposite points cancel the unknown centre: points 1 and 3 lie 20 apart along
    // Z and points 2 and 4 lie 20 apart along X, twice the radius. Rounding to thousandths hides
    // float error.
    EXPECT_EQ(points, "4, 0, 20, 20, 0");
    // There are live players here, so the empty table comes from the count being too large.
    EXPECT_EQ(Lua("return #game.GetPositionsAroundPlayers(10, 2000)"), "0");
}

TEST_F(WorldScriptGame, FreshStartPutsPlayersAtTheStartsOfTheNewSet) {
    Start();
    SpawnNamed("WsGrunt", "Doomed", 10.0f, 3);
    // Moved far from any start, so that only the fresh start can explain the position found below.
    Rules()->GetPlayerEntity(1)->GetCoTransform()->SetAbsPosition(vec3(500.0f, 0.0f, 500.0f));
    Lua("game.FreshStartAtLocation(2, 4, 'unused')");
    EXPECT_EQ(Rules()->PlayerStartSet(), 4);
    // No start of type 2 in the level: (0, ground + 2, 0) for both.
    for (int32_t i = 0; i < 2; ++i) {
        vec3 position;
        quat orientation;
        Rules()->GetPlayerStartTransform(position, orientation, 2, i);
        EXPECT_EQ(Rules()->GetPlayerEntity(i)->GetCoTransform()->GetAbsPosition(), position) << i;
    }
    // The grunt is killed but can still be found by its name, so it was not removed at once.
    EXPECT_TRUE(CoDamageable::Of(EntityWorld::FindNamed(Name::Intern("Doomed")))->dead);
    EXPECT_EQ(LocalSession()->Setup().Game().missionID, 0);
    EXPECT_FALSE(Dead(Rules()->GetPlayerEntity(0)));
}

// Twelve tries, each a point of the trigger's box drawn from the trigger's
// world generator (three draws), then the search; the first that passes
// answers with true.
TEST_F(WorldScriptGame, TheTriggerVariantTriesTwelvePointsOfTheTrigger) {
    Start(1);
    ASSERT_NE(SpawnNamed("WsTrigger", "Zone", 100.0f), nullptr);
    // A reference to the live generator; the copy next to it is advanced by hand to predict where
    // the live one must stand.
    RandomGenerator& random = GameWorld()->Random();
    RandomGenerator expected = random;
    const uint32_t simBefore = SimRandom().Peek();
    // With no ground to hit, all twelve tries fail, which makes 12 * 3 = 36 draws.
    ground.solid = false;
    // This runs outside a Game tick and is not refused, because the draws come from the world's
    // generator and not from the simulation's. A failed search gives three nils and false.
    EXPECT_EQ(Lua("return game.FindValidSpawnPosInTrigger('Zone', 1, 0)"), "nil, nil, nil, false");
    for (int i = 0; i < 12 * 3; ++i)
        expected.Next();
    EXPECT_EQ(random.Peek(), expected.Peek());
    EXPECT_EQ(SimRandom().Peek(), simBefore);

    ground.solid = true;
    const std::string found = Lua(
        "local x, y, z, ok = game.FindValidSpawnPosInTrigger('Zone', 1, 0) "
        "return ok, y, x >= 96 and x <= 104 and z >= -4 and z <= 4");
    // The trigger stands at x = 100 with a box of -4 to 4, hence x from 96 to 104. The height is
    // that of the ground, 2, and not that of the drawn point.
    EXPECT_EQ(found, "true, 2, true");
    // The first try passes now, so only three more draws are expected on top of the 36.
    for (int i = 0; i < 3; ++i)
        expected.Next();
    EXPECT_EQ(random.Peek(), expected.Peek());
    // An unknown trigger returns no values at all, not even the false of a failed search.
    EXPECT_EQ(Lua("return game.FindValidSpawnPosInTrigger('Nobody', 1, 0)"), "");
}

TEST_F(WorldScriptGame, AWorldlessDrawInsideTheGameTickIsAnAssert) {
    Start(1);
    // Never added to an entity, so it has no world to take a generator from, and the test has to
    // delete it itself.
    auto* loose = new CoTransform();
    test::CoControllerAI::probe = loose;
    // The drone brings the CoControllerAI whose tick does the drawing.
    SpawnNamed("WsDrone", "Prober", 0.0f);
    {
        // Limited to this block, so that the expected asserts are not counted by the second
        // capture.
        test::AssertCapture captured;
        Tick(1);
        EXPECT_GE(captured.Count(), 1);
    }
    // Cleared before loose is deleted; a later tick of the drone would otherwise use a dangling
    // pointer.
    test::CoControllerAI::probe = nullptr;
    // Outside the tick the local generator serves without complaint.
    test::AssertCapture outside;
    loose->GetRNG().Next();
    EXPECT_EQ(outside.Count(), 0);
    delete loose;
}

}  // namespace
}  // namespace Yx
