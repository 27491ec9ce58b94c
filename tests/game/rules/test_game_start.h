// How a game starts, in the application's order (its game-start callback,
// OxilApp::OnGameStarted): the lock-step generator seeded with the set-up's
// value, the session's multiplayer answer latched, then the session's rules
// made through the rules factory and their game started. The runner starts
// every game through it, and the application's tests hold the callback's
// order against it, so that whatever the callback adds the runner follows.
//
// Header-only, for the rules' and the application's tests.
#pragma once
#include <cstdint>

#include "core/random_generator.h"
#include "net/game_session.h"

namespace Yx::test {

// The determinism mode of a level played on the gateway (the level list's
// kDM_Deterministic).
inline constexpr int32_t kDeterministicLevel = 0;

// Answers whether the rules loaded a level.
inline bool StartSessionGame(GameSession& session, int32_t determinism = kDeterministicLevel) {
    SimRandom().Seed(session.Setup().Game().userValue);
    session.LatchMultiplayer();
    return session.CreateLevelRules(determinism);
}

}  // namespace Yx::test
