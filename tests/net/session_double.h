// A game session without a transport and with a chosen number of connected
// players, for tests of code that asks whether the game is multiplayer.
#pragma once
#include "net/game_session.h"
#include "net/net_message.h"

namespace Yx::test {

class SessionDouble : public GameSession {
public:
    explicit SessionDouble(int32_t players) : m_players(players) {}
    bool IsActive() const override { return true; }
    int32_t LocalPlayerIndex() const override { return 0; }
    int32_t ConnectedPlayerCount() const override { return m_players; }
    bool IsHostPlayer(int32_t player) const override { return player == 0; }
    void SendMessage(NetMessage* message) override { delete message; }
    void DisconnectPlayer(int32_t) override {}

private:
    int32_t m_players;
};

}  // namespace Yx::test
