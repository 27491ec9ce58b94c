// Fuzz target of the game session's messages from other peers: the first
// byte picks an id of 21-48 and the sender, the rest is the body. Each
// payload is read as the transport reads it and, when it reads, delivered
// to a lobby session of four slots and two teams through the authority
// check to its handler. Nothing may crash, read past the input or allocate
// beyond the caps, and the set-up must still write afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/stream.h"
#include "core/trace.h"
#include "net/game_session.h"
#include "net/net_message.h"
#include "net/session_messages.h"
#include "net/setup_data.h"

namespace {

using namespace Yx;

class FuzzSession : public GameSession {
public:
    FuzzSession() {
        Setup().SetCounts(4, 2);
        Setup().EnsureAllocated();
        Setup().Game().maxPlayers = 4;
        Setup().Game().numTeams = 2;
    }
    bool IsActive() const override { return true; }
    int32_t LocalPlayerIndex() const override { return 1; }
    int32_t ConnectedPlayerCount() const override { return 3; }
    bool IsHostPlayer(int32_t player) const override { return player == 0; }
    void SendMessage(NetMessage* message) override { delete message; }
    void DisconnectPlayer(int32_t) override {}
    int32_t NetworkSessionState() const override { return 5; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (Trace::SetDebugOutput(false), true);
    (void)quiet;
    if (size < 1)
        return 0;
    constexpr uint32_t kIds = 28;
    std::vector<uint8_t> payload;
    payload.push_back(uint8_t(kNetMsg_SetupData + data[0] % kIds));
    payload.push_back(0xFF);
    payload.insert(payload.end(), data + 1, data + size);
    std::unique_ptr<NetMessage> message(
        NetMessage::CreateFrom(payload.data(), payload.size(), 0, kNetChannel_Immediate));
    if (!message)
        return 0;
    FuzzSession session;
    const int32_t sender = int32_t(data[0] / kIds) % 4 - 1;  // -1 (unknown) to 2
    message->SetReceived(&session, sender, session.LocalPlayerIndex());
    if (PermitsSessionMessage(session, *message))
        message->Handle();
    ArrayWriter after;
    if (!session.Setup().Write(after))
        abort();
    return 0;
}
