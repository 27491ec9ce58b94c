// NetMsgExitMatch (41, immediate, from the host): the mission ends with the
// party staying together. It carries no body. While a level runs, the
// manager hears it and returns to the lobby, and the current session quits
// through its gateway (the rules' checkpoint save first).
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
