// The session script namespace: the running game's pause, quit, surrender,
// kick, neighbours, ping and voice, as thin adapters over the program's
// session manager and its current game session. A call with another number
// of arguments than the function's own does nothing and returns nothing;
// numbers are truncated toward zero; a missing manager or session gives
// the function's default. No function raises a script error.
//
// Answers that differ from machine to machine must not steer the Game
// world: called from a lock-step script state they still answer, and log
// one warning per function name.
#include "session/session_script_functions.h"

#include "core/trace.h"
#include "net/net_game_session.h"
#include "net/net_session.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_state_data.h"
#include "platform/online/platform_client.h"
#include "session/session_manager.h"
#include "session/session_script_access.h"

namespace Yx {

using namespace script_session;

namespace {

constexpr int32_t kKickReason = 21;
constexpr int32_t kMaxCloseReason = 25;
constexpr int32_t kMaxStallMs = 1000;
constexpr int32_t kHostTypeParty = 5;
constexpr int32_t kManagerStateMatch = 2;

SessionFlashPauseQuery g_flashPauseQuery = nullptr;

// Drops a present remote player with reason; nothing in local play.
void CloseConnection(GameSession* session, int32_t player, int32_t reason) {
    NetSession* net = NetOf(session);
    if (net != nullptr && player != session->GetLocalPlayerIndex() && net->GetPlayerGUID(player) != nullptr)
        net->DropPlayer(player, reason);
}

int ShowSystemCard(lua_State* L) {
    (void)Count(L, 1);
    return 0;
}

int Kick(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    // Only the host may cut a player off; on a member this would cut only
    // its own links.
    GameSession* session = Current();
    if (session != nullptr && SessionCanKick())
        CloseConnection(session, Int(L, 1), kKickReason);
    return 0;
}

int ApplyStall(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    if (SessionManager* manager = SessionManager::Get()) {
        int32_t ms = Int(L, 1);
        ms = ms < 0 ? 0 : ms > kMaxStallMs ? kMaxStallMs : ms;
        manager->SetSleepMilliseconds(ms);
    }
    return 0;
}

int Pause(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    GameSession* session = Current();
    if (session == nullptr || !IsNetSessionActive() || !session->IsHost())
        return 0;
    if (LuaToBool(L, 1))
        session->RequestPause();
    else if (SessionGateway* gateway = session->Gateway())
        gateway->Unpause();
    return 0;
}

int IsPaused(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    SessionManager* manager = SessionManager::Get();
    lua_pushboolean(L, IsNetSessionActive() && manager != nullptr && manager->IsGamePaused());
    return 1;
}

int Quit(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    SessionManager* manager = SessionManager::Get();
    GameSession* session = Current();
    if (!IsNetSessionActive() || session == nullptr) {
        if (manager != nullptr)
            manager->Reset();
        return 0;
    }
    session->Quit();
    if (SessionGateway* gateway = session->Gateway()) {
        gateway->Unpause();
        gateway->RequestQuit(false);
    } else {
        session->MarkQuitRequest();
    }
    return 0;
}

int ShouldPauseFlash(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    YX_SCRIPT_MACHINE_LOCAL(L, "session.ShouldPauseFlash");
    GameSession* session = Current();
    const bool multiplayer = session != nullptr && session->IsMultiplayer();
    lua_pushboolean(L, !multiplayer && g_flashPauseQuery != nullptr && g_flashPauseQuery());
    return 1;
}

int Surrender(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    GameSession* session = Current();
    if (session != nullptr && IsNetSessionActive())
        session->Surrender();
    return 0;
}

int CanKick(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    lua_pushboolean(L, SessionCanKick());
    return 1;
}

int IsGameActive(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    lua_pushboolean(L, IsNetSessionActive());
    return 1;
}

int IsConnected(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    YX_SCRIPT_MACHINE_LOCAL(L, "session.IsConnected");
    GameSession* session = Current();
    lua_pushboolean(L, session != nullptr && session->IsPlayerConnected(Int(L, 1)));
    return 1;
}

int GetPrevNeighbor(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    GameSession* session = Current();
    const int32_t slot = Int(L, 1);
    lua_pushnumber(L, session != nullptr ? SessionNeighbour(session->Setup(), slot, -1) : slot);
    return 1;
}

int GetNextNeighbor(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    GameSession* session = Current();
    const int32_t slot = Int(L, 1);
    lua_pushnumber(L, session != nullptr ? SessionNeighbour(session->Setup(), slot, 1) : slot);
    return 1;
}

int GetNetworkLinkActive(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    YX_SCRIPT_MACHINE_LOCAL(L, "session.GetNetworkLinkActive");
    SessionManager* manager = SessionManager::Get();
    const PlatformClient& client = manager != nullptr ? manager->PlatformUser() : PlatformClient::Get();
    lua_pushboolean(L, client.HasUserInterface() && client.IsLoggedOn());
    return 1;
}

int IsVoiceAllowed(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    YX_SCRIPT_MACHINE_LOCAL(L, "session.IsVoiceAllowed");
    const SessionManager* manager = SessionManager::Get();
    lua_pushboolean(L, manager != nullptr && manager->Voice() != nullptr);
    return 1;
}

int GetPing(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    YX_SCRIPT_MACHINE_LOCAL(L, "session.GetPing");
    GameSession* session = Current();
    const int32_t slot = Int(L, 1);
    lua_pushnumber(L, SessionPing(session, slot));
    return 1;
}

int CloseConnectionToPlayer(lua_State* L) {
    if (!Count(L, 2))
        return 0;
    const int32_t reason = Int(L, 2);
    GameSession* session = Current();
    if (session != nullptr && reason >= 0 && reason <= kMaxCloseReason)
        CloseConnection(session, Int(L, 1), reason);
    return 0;
}

}  // namespace

namespace script_session {

NetSession* NetOf(const GameSession* session) {
    const auto* net = dynamic_cast<const NetGameSession*>(session);
    return net != nullptr ? net->GetNetSession() : nullptr;
}

}  // namespace script_session

SessionFlashPauseQuery SetSessionFlashPauseQuery(SessionFlashPauseQuery query) {
    const SessionFlashPauseQuery previous = g_flashPauseQuery;
    g_flashPauseQuery = query;
    return previous;
}

bool SessionCanKick() {
    SessionManager* manager = SessionManager::Get();
    GameSession* session = Current();
    if (manager == nullptr || session == nullptr || IsNetSessionActive() || !session->IsHost())
        return false;
    return manager->State() == kManagerStateMatch || session->GetHostType() < kHostTypeParty;
}

int32_t SessionNeighbour(const SetupData& setup, int32_t slot, int32_t step) {
    const int32_t count = int32_t(setup.PlayerCount());
    // A slot outside the table would never be met again.
    if (slot < 0 || slot >= count)
        return slot;
    for (int32_t at = (slot + step + count) % count; at != slot; at = (at + step + count) % count)
        if (setup.GetPlayerKind(at) == kST_Human)
            return at;
    return slot;
}

int32_t SessionPing(const GameSession* session, int32_t slot) {
    if (session == nullptr || slot == session->GetLocalPlayerIndex())
        return -1;
    const NetSession* net = NetOf(session);
    return net != nullptr ? int32_t(net->GetPing(slot)) : 0;
}

YX_SCRIPT_FUNCTION(session, "showSystemCard", ShowSystemCard)
YX_SCRIPT_FUNCTION(session, "kick", Kick)
YX_SCRIPT_FUNCTION(session, "applyStall", ApplyStall)
YX_SCRIPT_FUNCTION(session, "Pause", Pause)
YX_SCRIPT_FUNCTION(session, "IsPaused", IsPaused)
YX_SCRIPT_FUNCTION(session, "Quit", Quit)
YX_SCRIPT_FUNCTION(session, "ShouldPauseFlash", ShouldPauseFlash)
YX_SCRIPT_FUNCTION(session, "Surrender", Surrender)
YX_SCRIPT_FUNCTION(session, "CanKick", CanKick)
YX_SCRIPT_FUNCTION(session, "IsGameActive", IsGameActive)
YX_SCRIPT_FUNCTION(session, "IsConnected", IsConnected)
YX_SCRIPT_FUNCTION(session, "GetPrevNeighbor", GetPrevNeighbor)
YX_SCRIPT_FUNCTION(session, "GetNextNeighbor", GetNextNeighbor)
YX_SCRIPT_FUNCTION(session, "GetNetworkLinkActive", GetNetworkLinkActive)
YX_SCRIPT_FUNCTION(session, "IsVoiceAllowed", IsVoiceAllowed)
YX_SCRIPT_FUNCTION(session, "GetPing", GetPing)
YX_SCRIPT_FUNCTION(session, "CloseConnectionToPlayer", CloseConnectionToPlayer)

}  // namespace Yx
