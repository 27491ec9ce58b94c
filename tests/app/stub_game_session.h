// A game session without a transport: one connected local player who hosts,
// for tests of code that only asks whether and what kind of session runs.
#pragma once
#include "net/game_session.h"
#include "net/net_message.h"

namespace Yx::test {

struct StubGameSession : GameSession {
    bool IsActive() const override { return true; }
    int32_t LocalPlayerIndex() const override { return 0; }
    int32_t ConnectedPlayerCount() const override { return 1; }
    bool IsHostPlayer(int32_t) const override { return true; }
    void SendMessage(NetMessage* message) override { delete message; }
    void DisconnectPlayer(int32_t) override {}
};

}  // namespace Yx::test
