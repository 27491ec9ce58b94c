// NetMsgExitMatch (41, immediate): a peer's mission has run its exit phase
// and leaves the match. It carries no body; the session's manager acts on
// it with the match's end.
#pragma once
#include <cstdint>

#include "net/net_message.h"
#include "net/net_message_ids.h"

namespace Yx {

class NetMsgExitMatch : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_ExitMatch;

    NetMsgExitMatch() : NetMessage(kId, kNetChannel_Immediate) {}

protected:
    bool Serialize(Stream&) override { return true; }
};

}  // namespace Yx
