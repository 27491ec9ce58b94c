// The players' script functions without a game: their answers, their
// argument counts and the script errors of bad arguments. With a game they
// are held in player_creation_test.cpp.
#include <gtest/gtest.h>

#include "game/rules/test_game_script_fixture.h"

namespace Yx {
namespace {

using PlayerScriptFunctions = test::GameScriptFixture;

TEST_F(PlayerScriptFunctions, AnswerNoPlayersWithoutAGame) {
    ExpectResults({
        {"return game.GetLocalPlayerIndex()", "-1"},
        {"return game.GetCommandPlayerIndex()", "0"},
        {"return game.GetPlayer(0)", "nil"},
        {"return game.GetLocalPlayer()", "nil"},
        {"return game.GetNumPlayers()", "0"},
        {"return debug.IsPlayerStuck()", "false"},
        {"return debug.IsPlayerStuck(nil)", "false"},
        {"return debug.GetPlayer()", "nil"},
        // A wrong count answers nothing.
        {"return select('#', game.GetLocalPlayerIndex(1))", "0"},
        {"return select('#', game.GetCommandPlayerIndex(1))", "0"},
        {"return select('#', game.GetPlayer())", "0"},
        {"return select('#', game.GetPlayer(0, 1))", "0"},
        {"return select('#', game.GetLocalPlayer(1))", "0"},
        {"return select('#', game.GetNumPlayers(1))", "0"},
        {"return select('#', debug.IsPlayerStuck(0, 1))", "0"},
        {"return select('#', debug.GetPlayer(1))", "0"},
        // Bad arguments are script errors.
        {"game.GetPlayer('first')", "error: test:1: GetPlayer arg 1: expected number, got string"},
        {"debug.IsPlayerStuck({})", "error: test:1: IsPlayerStuck arg 1: expected number, got table"},
    });
}

}  // namespace
}  // namespace Yx
