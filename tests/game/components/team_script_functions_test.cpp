// The team script functions: their answers without a game, their argument
// counts and the script errors of bad arguments, then teams, factions and
// the team lists searched by type in a game on the headless runner.
#include <gtest/gtest.h>

#include "game/buffs/co_team.h"
#include "game/components/data/faction_type.h"
#include "game/rules/game_rules.h"
#include "game/rules/team_entity_list.h"
#include "game/rules/test_game_script_fixture.h"
#include "game/rules/test_game_world_runner.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/script/script_engine_library.h"
#include "object/script/script_object_values.h"
#include "physics/world/collision_layers.h"
#include "sim/world_type.h"

namespace Yx {
namespace {

using TeamScriptFunctions = test::GameScriptFixture;

// No game is started here. Nil is a valid entity argument and is answered with nil or nothing,
// while a value of the wrong type, such as 5, raises a script error.
TEST_F(TeamScriptFunctions, AnswerNothingWithoutAGame) {
    // In the count rows select('#', ...) tells returning no value (0) from returning one nil (1).
    // The list functions must return an empty table even without a game, because # applied to nil
    // would itself be an error. The call with (1, {}) has an accepted count, since the third
    // argument is optional, and so reaches the type check.
    ExpectResults({
        {"return game.GetTeamType(nil)", "nil"},
        {"return game.GetFaction(nil)", "nil"},
        {"return game.GetEntityOnTeamOfType(1, 'Unit')", "nil"},
        {"return #game.GetEntitiesOnTeamOfType(1, 'Unit', true)", "0"},
        {"return #game.GetEntitiesOnTeamOfTypeInDomain(1, 'Unit', 'Nowhere')", "0"},
        {"game.SetTeam(nil, 1)", ""},
        // A wrong count answers nothing.
        {"return select('#', game.GetTeamType())", "0"},
        {"return select('#', game.GetFaction(nil, 1))", "0"},
        {"return select('#', game.GetEntityOnTeamOfType(1))", "0"},
        {"return select('#', game.GetEntitiesOnTeamOfType(1, 'Unit', true, 4))", "0"},
        {"return select('#', game.GetEntitiesOnTeamOfTypeInDomain(1, 'Unit'))", "0"},
        {"return select('#', game.SetTeam(nil))", "0"},
        // Bad arguments are script errors.
        {"game.GetTeamType(5)", "error: test:1: GetTeamType arg 1: expected Entity, got number"},
        {"game.GetEntityOnTeamOfType('one', 'Unit')",
         "error: test:1: GetEntityOnTeamOfType arg 1: expected team, got string"},
        {"game.GetEntitiesOnTeamOfType(1, {})",
         "error: test:1: GetEntitiesOnTeamOfType arg 2: expected type name, got table"},
        {"game.SetTeam(nil, {})", "error: test:1: SetTeam arg 2: expected team, got table"},
    });
}

// Both helpers work on the game's script state, so the test calls them after StartGame.
class TeamScriptGame : public test::GameWorldRunner {
protected:
    // Makes an entity on the given team and publishes it to Lua as a global of the same name, so
    // that scripts can write A or B directly. It is put in the player domain, the one the test
    // later searches as D.
    Entity* Unit(const char* name, int32_t team) {
        Entity* entity =
            Entity::Create(Name::Intern(name), EntityWorld::Get(WORLD_Game), KnownDomainTable::Get(kKD_Player));
        static_cast<CoTeam*>(entity->AddCoTeam())->SetTeam(team, false);
        // lua_setglobal pops what LuaPushObject pushed, which leaves the Lua stack balanced.
        LuaPushObject(GameScriptState()->L(), entity);
        lua_setglobal(GameScriptState()->L(), name);
        return entity;
    }
    // Several returned values come back as one text joined by commas, such as "true, true".
    std::string Lua(const char* code) { return test::RunScriptText(GameScriptState()->L(), code); }
};

TEST_F(TeamScriptGame, TeamsFactionsAndTheTeamListsByType) {
    test::RunnerSetup setup;
    ASSERT_TRUE(StartGame(setup));
    // The cases use enum names such as kTEAM_Hostile as Lua globals, so the names are registered
    // before the globals are set.
    RegisterTeamTypeNames();
    RegisterFactionTypeEnum();
    SetEnumGlobals(GameScriptState()->L());
    Entity* a = Unit("A", kTEAM_Hostile);
    // B is made after A on the same team; the list case below expects them in that order.
    Unit("B", kTEAM_Hostile);
    CoTeam::Of(a)->faction = kFT_B;
    // The type name is read from the entity itself, so the scripts search for T instead of a
    // literal name.
    const Name type = a->GetType().GetName();
    lua_pushstring(GameScriptState()->L(), type.CStr());
    lua_setglobal(GameScriptState()->L(), "T");
    LuaPushObject(GameScriptState()->L(), KnownDomainTable::Get(kKD_Player));
    lua_setglobal(GameScriptState()->L(), "D");

    // The rows run in order on one game, so the last ones depend on B's change of side: team 3
    // shrinks from two entities to A alone, and B is then found on team 2. An unknown type, team
    // 99 or an unknown domain gives nil or an empty list, not an error.
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"return game.GetTeamType(A) == kTEAM_Hostile, game.GetFaction(A) == kFT_B", "true, true"},
        {"return game.GetEntityOnTeamOfType(kTEAM_Hostile, T) == A", "true"},
        {"return game.GetEntityOnTeamOfType(3, T, true) == A", "true"},
        {"return game.GetEntityOnTeamOfType(3, 'Nothing'), game.GetEntityOnTeamOfType(99, T)", "nil, nil"},
        {"local all = game.GetEntitiesOnTeamOfType(3, T) return #all, all[1] == A, all[2] == B", "2, true, true"},
        {"return #game.GetEntitiesOnTeamOfTypeInDomain(3, T, D, true)", "2"},
        {"return #game.GetEntitiesOnTeamOfTypeInDomain(3, T, 'NoSuchDomain')", "0"},
        // B changes sides: the lists follow; a value outside 0-12 is refused.
        {"game.SetTeam(B, kTEAM_Player1) return game.GetTeamType(B) == kTEAM_Player1", "true"},
        {"return #game.GetEntitiesOnTeamOfType(3, T), game.GetEntityOnTeamOfType(2, T) == B", "1, true"},
        {"game.SetTeam(B, 13) return game.GetTeamType(B) == kTEAM_Player1", "true"},
    };
    // A failing row does not stop the loop, but a failed SetTeam row can make the rows after it
    // fail too.
    for (const auto& c : cases)
        EXPECT_EQ(Lua(c.script), c.result) << c.script;
}

}  // namespace
}  // namespace Yx
