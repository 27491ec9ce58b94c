// NetMsgInputDelay (47, immediate): a peer's input delay in ticks, sent when
// its gateway makes an input buffer; every peer then starts that player with
// as many empty heartbeats.
#pragma once
#include <cstdint>

#include "net/net_message.h"
#include "net/net_message_ids.h"

namespace Yx {

class NetMsgInputDelay : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_InputDelay;
    // A delay is at most this many ticks; larger values are refused.
    static constexpr uint32_t kMaxDelay = 30;

    explicit NetMsgInputDelay(uint32_t delay = 0) : NetMessage(kId, kNetChannel_Immediate), delay(delay) {}
    // Hands {sender, delay} to the receiving session's gateway.
    void Handle() override;

    uint32_t delay;

protected:
    bool Serialize(Stream& stream) override;
};

}  // namespace Yx
