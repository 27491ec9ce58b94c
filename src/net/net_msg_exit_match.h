// NetMsgExitMatch (41, immediate): the mission has run its exit phase and
// the match ends with the party staying together. It carries no body.
// Every peer's rules send it; only the host's is taken (the authority
// check). While a level runs, the manager hears it and returns to the
// lobby after the game, and the current session quits through its gateway
// (the rules' checkpoint save first).
#pragma once
#include <cstdint>

#include "net/net_message.h"
#include "net/net_message_ids.h"

namespace Yx {

class NetMsgExitMatch : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_ExitMatch;

    NetMsgExitMatch() : NetMessage(kId, kNetChannel_Immediate) {}
    void Handle() override;

protected:
    bool Serialize(Stream&) override { return true; }
};

}  // namespace Yx
