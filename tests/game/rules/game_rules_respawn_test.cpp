// Respawn entries and points in the runner: registration, death by a
// KilledMessage, the respawn at the first serving point, the
// checkpoint-loading entry, the removals, the cutscene actors' queries, and
// the respawn script functions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "cutscene/cutscene_manager.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_rules_players.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/messages.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/script/script_test_support.h"
#include "render/scene/scene_graph.h"

namespace Yx::test {
namespace {

// Runs the rules' respawn handling inside a started game. Entries in the rules say who comes back,
// after what delay and whether a checkpoint is loaded instead; points say where, and are matched
// by team, prototype name and player. A registration also makes the rules listen to the entity,
// which is how a KilledMessage reaches the entry, so the tests use listener counts to check that
// both sides agree. The game must be started before the rules pointer is read, and an entity's
// team must be known before it is registered. RespawnChild derives from RespawnBase so that
// matching along the type chain can be tested.
constexpr const char* kRespawnPrototypes =
    "Prototype { Name = RespawnBase; Parent = BaseEntity; Components = [CoTransform { }]; }\n"
    "Prototype { Name = RespawnChild; Parent = RespawnBase; }\n";

Name RespawnName(const char* text) { return Name::Intern(text); }

// Teams by entity, for the entries' team values.
std::map<const Entity*, int32_t> g_teams;
// A plain function, as its address is handed to Entity, which is why the teams sit in a map
// outside the fixture. An entity that is not in the map has team -1, which the entries treat as
// belonging to every team.
int32_t TeamOf(const Entity& entity) {
    const auto found = g_teams.find(&entity);
    return found != g_teams.end() ? found->second : -1;
}

class GameRulesRespawn : public GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        // The prototype text is in place before StartGame, so that Make can find the respawn types
        // by name once the game runs.
        prototypeFiles["Data/All.proto"] = std::string(kRulesTestPrototypes) + kRespawnPrototypes;
        m_previousTeams = Entity::SetTeamRelations(&TeamOf, m_relations);
        RunnerSetup setup;
        setup.rulesClass = "PlayerTestRules";
        // The configuration is static and shared by the tests that use these rules, so settings
        // left by another test are reset before the game starts.
        PlayerTestRules::config = PlayerTestRules::Config();
        ASSERT_TRUE(StartGame(setup));
        // Read only after a successful start: if the assertion above fails, SetUp returns and the
        // pointer stays null.
        rules = Rules();
    }
    void TearDown() override {
        // The game ends first, while the team lookup and its table are still installed for
        // whatever the shutdown asks of the entities.
        EndGame();
        Entity::SetTeamRelations(m_previousTeams.teamIndex, m_previousTeams.table);
        // The keys are raw addresses. If they stayed, an entity of a later test created at the
        // same address would inherit a team.
        g_teams.clear();
        GameWorldRunner::TearDown();
    }

    // An entity of prototype in the mission domain at position, of team.
    Entity* Make(const char* prototype, int32_t team = -1, vec3 position = vec3(0, 0, 0)) {
        // The entity goes into the current mission domain, whose name a registration records in
        // the entry.
        Entity* entity = Prototype::CreateEntity(position, FindPrototypeByName(prototype),
                                                 KnownDomainTable::Get(kKD_GameMission), Prototype::kCreate_AddToWorld,
                                                 quat(), EntityWorld::Get(WORLD_Game));
        // The team is noted only after creation, so code that runs while the entity is being made
        // still sees -1; registering must come after this.
        if (entity != nullptr && team >= 0)
            g_teams[entity] = team;
        return entity;
    }
    static void Kill(Entity& entity) {
        // Only delivers the message that reports the death. The helper deletes nothing, and the
        // tests go on using the entity as a key for queries afterwards.
        KilledMessage killed;
        killed.victim.Set(&entity);
        entity.HandleMessage(killed);
    }
    // The script's results on the game's script state.
    static std::string Script(const char* code) { return RunScriptText(GameScriptState()->L(), code); }

    // Borrowed from the running game; valid until EndGame.
    GameRules* rules = nullptr;

private:
    // Held by the fixture so that the table lasts as long as it is installed, from SetUp to
    // TearDown.
    uint8_t m_relations[Entity::kTeamCount * Entity::kTeamCount] = {};
    Entity::TeamRelations m_previousTeams;
};

// A second registration changes only the delay and the flag; a delay that
// is not finite is refused and a negative one counts as 0.
TEST_F(GameRulesRespawn, RegistrationsAndTheirDelays) {
    Entity* entity = Make("RespawnBase", 2);
    rules->RegisterForRespawn(*entity, -1, 2.0f, false);
    // The player index 4 is ignored because the entry exists already: delay and flag become 0.5
    // and true, while the index stays -1.
    rules->RegisterForRespawn(*entity, 4, 0.5f, true);
    ASSERT_EQ(rules->RespawnEntries().Count(), 1u);
    // A reference into the array, used only before further registrations can make the array grow.
    const RespawnEntry& entry = rules->RespawnEntries()[0];
    EXPECT_EQ(entry.delay, 0.5f);
    EXPECT_TRUE(entry.loadCheckpoint);
    EXPECT_EQ(entry.playerIndex, -1);
    EXPECT_EQ(entry.team, 2);
    EXPECT_EQ(entry.prototypeName, RespawnName("RespawnBase"));
    EXPECT_EQ(entry.domainName, KnownDomainTable::Get(kKD_GameMission)->GetName());
    EXPECT_EQ(entry.timer, RespawnEntry::kTimerStopped);
    // Two registrations still leave a single listener, so one death is reported to the rules once.
    EXPECT_EQ(entity->MessageListenerCount(), 1u);

    Entity* other = Make("RespawnBase");
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        rules->RegisterForRespawn(*other, -1, bad, false);
    EXPECT_FALSE(rules->IsRegisteredForRespawn(*other));
    rules->RegisterForRespawn(*other, -1, -3.0f, false);
    EXPECT_EQ(rules->RespawnEntries().Back().delay, 0.0f);
    // Only the flag of an existing entry; otherwise a registration with 0.
    rules->SetLoadCheckpointOnDeath(*other, -1, true);
    EXPECT_TRUE(rules->RespawnEntries().Back().loadCheckpoint);
    Entity* third = Make("RespawnBase");
    // There is no entry for this entity yet, so one is made even though the flag passed is false;
    // it takes delay 0 and the given player index 3.
    rules->SetLoadCheckpointOnDeath(*third, 3, false);
    EXPECT_EQ(rules->RespawnEntries().Back().delay, 0.0f);
    EXPECT_EQ(rules->RespawnEntries().Back().playerIndex, 3);
}

// Which point serves an entry: team, name along the type chain, player.
TEST_F(GameRulesRespawn, TheFirstServingPoint) {
    Entity* child = Make("RespawnChild");
    // A null name becomes the empty Name, which serves any prototype; -1 does the same for team
    // and player.
    auto point = [](int32_t team, const char* name, int32_t player) {
        RespawnPoint p;
        p.team = team;
        p.name = name != nullptr ? RespawnName(name) : Name();
        p.playerIndex = player;
        return p;
    };
    // Team and player turn a point down only when both sides name one and the two differ: point
    // team 5 refuses entry team 3 but serves entry team -1, and point player 2 serves an entry
    // with player -1.
    struct Case {
        const char* what;
        RespawnPoint point;
        int32_t entryTeam;
        int32_t entryPlayer;
        bool serves;
    } const cases[] = {
        {"a universal point", point(-1, nullptr, -1), 3, -1, true},
        {"an entry of every team", point(5, nullptr, -1), -1, -1, true},
        {"another team", point(5, nullptr, -1), 3, -1, false},
        {"the same team", point(3, nullptr, -1), 3, -1, true},
        {"the parent prototype's point", point(-1, "RespawnBase", -1), 3, -1, true},
        {"the prototype's own point", point(-1, "RespawnChild", -1), 3, -1, true},
        {"another prototype's", point(-1, "TestPlayer", -1), 3, -1, false},
        {"another player's", point(-1, nullptr, 1), 3, 2, false},
        {"the player's own", point(-1, nullptr, 2), 3, 2, true},
        {"an entry of no player", point(-1, nullptr, 2), 3, -1, true},
    };
    for (const Case& c : cases) {
        // The point of the previous row must go, or it could serve this row's entry and hide a
        // refusal.
        rules->ClearRespawnPoints();
        rules->RespawnPoints().PushBack(c.point);
        // Built by hand and never registered: the search needs only the team, the player index and
        // the prototype, not a living entity.
        RespawnEntry entry;
        entry.team = c.entryTeam;
        entry.playerIndex = c.entryPlayer;
        entry.prototype = &child->GetType();
        EXPECT_EQ(rules->FindRespawnPoint(entry) != nullptr, c.serves) << c.what;
    }
}

// Delay 0: the entity comes back on the first tick after its death, at the
// point, registered again; the cutscene actors' queries follow it.
TEST_F(GameRulesRespawn, ADeadEntityComesBackAtItsPoint) {
    CutsceneGameServices& actors = GetCutsceneGameServices();
    Entity* entity = Make("RespawnChild", 1);
    EXPECT_FALSE(actors.IsRegisteredForRespawn(*entity));
    // The point carries the parent's name, so the RespawnChild entity is served through its type
    // chain.
    rules->SetRespawnPoint(vec3(5, 0, 5), quat(), RespawnName("RespawnBase"), -1, -1);
    rules->RegisterForRespawn(*entity, -1, 0.0f, false);
    EXPECT_TRUE(actors.IsRegisteredForRespawn(*entity));
    EXPECT_FALSE(actors.IsAwaitingRespawn(*entity));
    Kill(*entity);
    EXPECT_TRUE(actors.IsAwaitingRespawn(*entity));
    // The rules stop listening at death, so another KilledMessage for the same entity would not
    // reach the entry.
    EXPECT_EQ(entity->MessageListenerCount(), 0u);
    Tick(1);
    ASSERT_EQ(rules->RespawnEntries().Count(), 1u);
    // The entry is kept and its handle now refers to the new entity; that is how the registration
    // moves from the dead entity to its successor.
    Entity* made = rules->RespawnEntries()[0].entity.Get();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, entity);
    // The point only gives the place. The new entity is made from the entry's own prototype,
    // RespawnChild, not from the RespawnBase named by the point.
    EXPECT_EQ(made->GetPrototypeName(), RespawnName("RespawnChild"));
    EXPECT_EQ(made->GetCoTransform()->GetAbsPosition(), vec3(5, 0, 5));
    EXPECT_EQ(made->MessageListenerCount(), 1u);
    EXPECT_FALSE(rules->IsRegisteredForRespawn(*entity));

    // RespawnNow: at once; an entity without an entry answers itself.
    Entity* now = actors.RespawnNow(*made);
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, made);
    EXPECT_TRUE(rules->IsRegisteredForRespawn(*now));
    EXPECT_EQ(rules->RespawnNow(*entity), entity);
    // Without a serving point the entry is dropped and nothing is made.
    rules->ClearRespawnPoints();
    // Null therefore means that the entry is gone as well; adding a point later does not bring
    // this entity back.
    EXPECT_EQ(rules->RespawnNow(*now), nullptr);
    EXPECT_TRUE(rules->RespawnEntries().IsEmpty());
}

// A checkpoint-loading entry fades the screen out at death and asks for the
// checkpoint and its restore when its timer runs out.
TEST_F(GameRulesRespawn, ACheckpointLoadingEntryFadesAndAsksForTheRestore) {
    SceneGraph* scene = SceneGraph::Get();
    ASSERT_NE(scene, nullptr);
    Entity* entity = Make("RespawnBase");
    // The flag true selects the checkpoint path; no respawn point is set, as this path makes no
    // entity.
    rules->RegisterForRespawn(*entity, -1, 0.1f, true);
    Kill(*entity);
    // Dead but not awaiting: the query covers only entries that will produce a new entity, not
    // those that load a checkpoint.
    EXPECT_FALSE(rules->IsAwaitingRespawn(*entity));
    const RenderSettings& fade = scene->Settings();
    EXPECT_TRUE(fade.fadeOn);
    EXPECT_GE(fade.fadeFloor, 0.05f);
    // The rate is 1 / 0.04999, or about 20.004, so the fade is already running when the death has
    // been handled.
    EXPECT_FLOAT_EQ(fade.fadeRate, 1.0f / (0.05f - 0.00001f));
    bool restoreAsked = false;
    // The request is sampled on each tick and the result latched, because it may have been served
    // and cleared again by the time Tick returns.
    onTick = [&](uint32_t) { restoreAsked = restoreAsked || rules->IsTextRestorePending(); };
    // Five ticks are enough for the delay of 0.1 to run out.
    Tick(5);
    EXPECT_TRUE(restoreAsked);
    EXPECT_TRUE(rules->RespawnEntries().IsEmpty());
}

// Unregistering by prototype name removes only the last such entry; the
// rules stop listening to what they let go.
TEST_F(GameRulesRespawn, RemovalsTakeTheRulesOffTheEntities) {
    Entity* first = Make("RespawnBase");
    Entity* child = Make("RespawnChild");
    Entity* last = Make("RespawnBase");
    for (Entity* entity : {first, child, last})
        rules->RegisterForRespawn(*entity, -1, 1.0f, false);
    // The name must match exactly. The child derives from RespawnBase but keeps its entry, and of
    // the two RespawnBase entities the one registered last is taken, which leaves first and child.
    rules->UnregisterPrototypeForRespawn(RespawnName("RespawnBase"));
    ASSERT_EQ(rules->RespawnEntries().Count(), 2u);
    EXPECT_TRUE(rules->IsRegisteredForRespawn(*first));
    EXPECT_FALSE(rules->IsRegisteredForRespawn(*last));
    EXPECT_EQ(last->MessageListenerCount(), 0u);
    rules->UnregisterForRespawn(*child);
    EXPECT_EQ(child->MessageListenerCount(), 0u);
    // Registered again so that the removal of all entries has two entities to let go, one of them
    // with a listener that was dropped and added anew.
    rules->RegisterForRespawn(*last, -1, 1.0f, false);
    rules->RemoveAllRespawnEntries();
    EXPECT_TRUE(rules->RespawnEntries().IsEmpty());
    for (Entity* entity : {first, last})
        EXPECT_EQ(entity->MessageListenerCount(), 0u);
}

// Respawn points: a non-finite place is refused; the player's point follows
// the player's team and index.
TEST_F(GameRulesRespawn, PointsRefuseNonFinitePlaces) {
    // Starts from an empty list, so the counts below cover only the points set in this test.
    rules->ClearRespawnPoints();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    rules->SetRespawnPoint(vec3(nan, 0, 0), quat(), Name(), -1, -1);
    // The rotation is checked as well as the position: one bad component in either refuses the
    // whole point.
    rules->SetRespawnPoint(vec3(0, 0, 0), quat(nan, 0, 0, 1), Name(), -1, -1);
    rules->SetPlayerRespawnPosition(0, vec3(0, std::numeric_limits<float>::infinity(), 0));
    EXPECT_TRUE(rules->RespawnPoints().IsEmpty());
    rules->SetRespawnPoint(vec3(1, 0, 0), quat(), RespawnName("RespawnBase"), 2, -1);
    // A point with the same name, team and player replaces the earlier one instead of joining it,
    // so one point remains, at x = 2.
    rules->SetRespawnPoint(vec3(2, 0, 0), quat(), RespawnName("RespawnBase"), 2, -1);
    ASSERT_EQ(rules->RespawnPoints().Count(), 1u);
    EXPECT_EQ(rules->RespawnPoints()[0].position, vec3(2, 0, 0));
    rules->SetPlayerRespawnPosition(0, vec3(3, 0, 0));
    // An index without a player is ignored, so the count of 2 comes from the RespawnBase point and
    // the point of player 0.
    rules->SetPlayerRespawnPosition(7, vec3(3, 0, 0));  // no such player
    ASSERT_EQ(rules->RespawnPoints().Count(), 2u);
    EXPECT_EQ(rules->RespawnPoints()[1].name, RespawnName("Player"));
    EXPECT_EQ(rules->RespawnPoints()[1].playerIndex, 0);
}

// The respawn script functions: argument counts, a non-player entity, and
// the delays, positions and rotations they refuse.
TEST_F(GameRulesRespawn, TheRespawnScriptFunctions) {
    Entity* entity = Make("RespawnBase", 4);
    // The script functions find their entities by name, so the entities get the names that the
    // calls below use.
    entity->SetName(RespawnName("Guard"));
    Entity* player = rules->GetPlayerEntity(0);
    ASSERT_NE(player, nullptr);
    player->SetName(RespawnName("Hero"));
    rules->ClearRespawnPoints();

    // One coordinate is missing, so the call does nothing and returns no value, which reads as an
    // empty string.
    EXPECT_EQ(Script("return game.RegisterEntityForRespawn('Guard', 2, 1, 2)"), "");
    EXPECT_FALSE(rules->IsRegisteredForRespawn(*entity));
    // In the script 0/0 is not a number and 1/0 is infinite. A bad delay or a bad coordinate
    // refuses the whole call, so no entry is left without its point.
    EXPECT_EQ(Script("return game.RegisterEntityForRespawn('Guard', 0/0, 1, 2, 3)"), "");
    EXPECT_EQ(Script("return game.RegisterEntityForRespawn('Guard', 2, 1, 1/0, 3)"), "");
    EXPECT_FALSE(rules->IsRegisteredForRespawn(*entity));
    // The arguments are the name, the delay and then x, y, z. One call makes both the entry and a
    // point at (1, 2, 3) that carries the entity's prototype name and its team 4.
    EXPECT_EQ(Script("return game.RegisterEntityForRespawn('Guard', 2, 1, 2, 3)"), "");
    ASSERT_TRUE(rules->IsRegisteredForRespawn(*entity));
    // Guard is not a player's entity, so the entry belongs to no player.
    EXPECT_EQ(rules->RespawnEntries().Back().playerIndex, -1);
    ASSERT_EQ(rules->RespawnPoints().Count(), 1u);
    EXPECT_EQ(rules->RespawnPoints()[0].position, vec3(1, 2, 3));
    EXPECT_EQ(rules->RespawnPoints()[0].name, RespawnName("RespawnBase"));
    EXPECT_EQ(rules->RespawnPoints()[0].team, 4);

    // Not a player: no point changes.
    EXPECT_EQ(Script("game.SetRespawnPointPosition('Guard', 9, 9, 9) game.SetRespawnPointAtCurrentPosition('Guard')"),
              "");
    EXPECT_EQ(rules->RespawnPoints().Count(), 1u);
    // Hero is the entity of player 0, so the call adds a point of that player's own and leaves
    // Guard's point alone.
    EXPECT_EQ(Script("game.SetRespawnPointPosition('Hero', 7, 8, 9)"), "");
    ASSERT_EQ(rules->RespawnPoints().Count(), 2u);
    EXPECT_EQ(rules->RespawnPoints()[1].position, vec3(7, 8, 9));
    EXPECT_EQ(rules->RespawnPoints()[1].playerIndex, 0);

    // The player had no entry, so this call registers one behind Guard's. That order is why Guard
    // is entry 0 and the player the last one below.
    EXPECT_EQ(Script("game.SetAllPlayerLoadCheckPointOnDeath(true)"), "");
    ASSERT_TRUE(rules->IsRegisteredForRespawn(*player));
    EXPECT_TRUE(rules->RespawnEntries().Back().loadCheckpoint);
    EXPECT_EQ(rules->RespawnEntries().Back().playerIndex, 0);
    EXPECT_EQ(Script("game.SetLoadCheckpointOnDeath('Guard', true)"), "");
    EXPECT_TRUE(rules->RespawnEntries()[0].loadCheckpoint);
    // The first call removes Guard's entry by prototype name and the second removes the player's
    // by entity name, which together empties the list.
    EXPECT_EQ(Script("game.DeRegisterPrototypeForRespawn('RespawnBase') game.DeRegisterEntityForRespawn('Hero')"),
              "");
    EXPECT_TRUE(rules->RespawnEntries().IsEmpty());
    // Registers once more first, so that the removal of all respawners has an entry to remove.
    EXPECT_EQ(Script("game.RegisterEntityForRespawn('Guard', 1, 0, 0, 0) game.RemoveAllRespawners()"), "");
    EXPECT_TRUE(rules->RespawnEntries().IsEmpty());
    // No active volume is set, so the first call answers true. The second lacks a coordinate and
    // returns no value at all, so the result is a single "true".
    EXPECT_EQ(Script("return game.IsPositionWithinActiveVolume(1, 2, 3), game.IsPositionWithinActiveVolume(1, 2)"),
              "true");
}

}  // namespace
}  // namespace Yx::test
