/*
 * Carries one delay value and refuses it above the limit; the handler passes it to the gateway
 * under the sender's own index, never one from the body.
 */
#include "net/net_msg_input_delay.h"

#include "core/stream.h"
#include "core/trace.h"
#include "net/game_session.h"

namespace Yx {

YX_NET_MESSAGE(NetMsgInputDelay);

bool NetMsgInputDelay::Serialize(Stream& stream) {
    if (!stream.SerializeU32(delay))
        return false;
    // A delay of 30 passes, 31 fails the message.
    if (delay > kMaxDelay) {
        Trace::Printf(TT_Net, TL_Error, "NetMsgInputDelay: a delay of %u ticks is above %u", delay, kMaxDelay);
        return false;
    }
    return true;
}

void NetMsgInputDelay::Handle() {
    GameSession* session = Session();
    if (session == nullptr || !session->IsActive() || session->Gateway() == nullptr || Sender() < 0)
        return;
    session->Gateway()->SetPlayerInputDelay(Sender(), delay);
}

}  // namespace Yx
