#include "net/net_msg_exit_match.h"

#include "net/current_session.h"
#include "net/game_session.h"
#include "net/session_manager_view.h"

namespace Yx {

YX_NET_MESSAGE(NetMsgExitMatch);

void NetMsgExitMatch::Handle() {
    GameSession* session = Session();
    if (session == nullptr || !session->IsActive() || !IsNetSessionActive())
        return;
    SessionManagerView& manager = session->SessionCallbacks().Manager();
    manager.OnExitMatch();
    manager.SetReturnToLobby(true);
    GameSession* current = manager.GetCurrentSession();
    // Quits, then the gateway unpauses and quits with the save; without a
    // gateway the end waits for the session's next tick.
    (current != nullptr ? current : session)->EndGame(true, false);
}

}  // namespace Yx
