// The pump messages (17-20): one per channel, no body, a handler that does
// nothing. All four carry the wire id 17, so a received pump is made by the
// factory of key 17 whatever channel it came on. The network session sends
// one on each channel right after its session identifier changed, so that
// every channel of the new identifier carries traffic at once.
#pragma once
#include <cstdint>

#include "net/net_message.h"
#include "net/net_message_ids.h"

namespace Yx {

template <uint8_t kChannel>
class NetMsgPump : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_PumpSynchronized;
    NetMsgPump() : NetMessage(kId, kChannel) {}

protected:
    bool Serialize(Stream&) override { return true; }
};

using NetMsgPumpSynchronized = NetMsgPump<kNetChannel_Synchronized>;
using NetMsgPumpImmediate = NetMsgPump<kNetChannel_Immediate>;
using NetMsgPumpSystem = NetMsgPump<kNetChannel_System>;
using NetMsgPumpUnreliable = NetMsgPump<kNetChannel_Unreliable>;

}  // namespace Yx
