/*
 * Registers each channel's variant under its own key, since kId is the same for all four.
 */
#include "net/net_msg_pump.h"

namespace Yx {

YX_NET_MESSAGE_AS(NetMsgPumpSynchronized, kNetMsg_PumpSynchronized);
YX_NET_MESSAGE_AS(NetMsgPumpImmediate, kNetMsg_PumpImmediate);
YX_NET_MESSAGE_AS(NetMsgPumpSystem, kNetMsg_PumpSystem);
YX_NET_MESSAGE_AS(NetMsgPumpUnreliable, kNetMsg_PumpUnreliable);

}  // namespace Yx
