// The setup script namespace: host type, map, teams, players, readiness and
// errors of the game being set up, as thin adapters over the program's
// session manager, its current game session and that session's set-up. A
// call with another number of arguments than the function's own does
// nothing and returns nothing; numbers are truncated toward zero, and the
// host-type and selector arguments may be light userdata taken as their
// integer value. A missing manager or session gives the function's default.
//
// Answers of this machine alone (search, join and match states, errors,
// voice, NAT) log one warning per function when a lock-step state asks.
#include "core/string.h"
#include "core/wstring.h"
#include "net/net_lobby.h"
#include "net/net_session.h"
#include "net/net_session_info.h"
#include "net/rules_level_list.h"
#include "net/session_messages.h"
#include "net/setup_data.h"
#include "object/script/script_function_registry.h"
#include "platform/online/platform_client.h"
#include "session/session_script_access.h"

namespace Yx {

using namespace script_session;

namespace {

constexpr int32_t kLoaded = 2;  // create and join answers during a loaded game
constexpr int32_t kManagerStateHosting = 1;
constexpr int32_t kManagerStateJoining = 3;
constexpr int32_t kNetStateLaunched = 6;
constexpr int32_t kStrictNat = 3;
constexpr int32_t kFlagStrictNatCheck = 0x1;
constexpr int32_t kFlagSyncTracing = 0x100;
constexpr int32_t kUnclassedHostType = 2;

const SetupData* SetupOf(const GameSession* session) { return session != nullptr ? &session->Setup() : nullptr; }

const PlayerSetupData* Slot(lua_State* L, int index) {
    const SetupData* setup = SetupOf(Current());
    return setup != nullptr ? setup->GetPlayer(Int(L, index)) : nullptr;
}

void PushWide(lua_State* L, const WString& text) { LuaPushString(L, text.ToUtf8().CStr()); }

// The network session's kept error of the session of host type (the top
// session for -1).
int32_t SessionError(int32_t hostType) {
    SessionManager* manager = Manager();
    if (manager == nullptr)
        return 0;
    GameSession* session = hostType < 0 ? manager->GetTopSession() : manager->FindByHostType(hostType);
    const NetSession* net = NetOf(session);
    return net != nullptr ? net->GetReason() : 0;
}

// The host type a mode turns the game into: its own class for modes 0 and
// 1 (local and LAN stay, every other becomes private), the party for 2.
int32_t ModeHostType(int32_t mode, int32_t current) {
    if (mode == 2)
        return kHT_Party;
    return current == kHT_None || current == kHT_LAN ? current : kHT_Private;
}

int Reset(lua_State* L) {
    if (Count(L, 0) && !IsNetSessionActive() && Manager() != nullptr)
        Manager()->Reset();
    return 0;
}

int SetActiveSession(lua_State* L) {
    if (Count(L, 1) && !IsNetSessionActive() && Manager() != nullptr)
        Manager()->SetActiveSession(Selector(L, 1));
    return 0;
}

int StopMatch(lua_State* L) {
    if (!Count(L, 0) || Manager() == nullptr)
        return 0;
    GameSession* party = Manager()->FindByHostType(kHT_Party);
    GameSession* target = party != nullptr ? party : Current();
    if (target != nullptr) {
        NetMsgStopFind message;
        target->SendMessage(&message);
    }
    return 0;
}

int CreateWith(lua_State* L, bool singleTeam) {
    SessionManager* manager = Manager();
    int32_t result = kLoaded;
    if (!IsNetSessionActive())
        result = manager != nullptr ? manager->CreateSession(Selector(L, 1), singleTeam, false) : kJoinResult_NoLobby;
    lua_pushnumber(L, result);
    return 1;
}

int CreateGame(lua_State* L) { return Count(L, 1) ? CreateWith(L, false) : 0; }

int HostGame(lua_State* L) { return Count(L, 2) ? CreateWith(L, LuaToBool(L, 2)) : 0; }

int FindGames(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    SessionManager* manager = Manager();
    bool result = false;
    if (manager != nullptr && manager->State() != kManagerStateHosting && manager->State() != kManagerStateJoining) {
        const int32_t selector = Selector(L, 1);
        if (GameSession* session = Current()) {
            NetMsgFindSessions message(uint32_t(selector), uint32_t(manager->FindAttempt() + 1));
            session->SendMessage(&message);
            result = true;
        } else {
            result = manager->StartFind(nullptr, selector, manager->FindAttempt());
        }
    }
    lua_pushboolean(L, result);
    return 1;
}

int MutateType(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    SessionManager* manager = Manager();
    if (manager != nullptr)
        manager->MutateType(Selector(L, 1), true);
    lua_pushboolean(L, manager != nullptr);
    return 1;
}

// The host announces a join type; answers whether a session heard it.
bool SendJoinType(lua_State* L) {
    GameSession* session = Current();
    NetSession* net = NetOf(session);
    if (net != nullptr && session->IsHost())
        net->SetJoinType(uint32_t(Selector(L, 1)));
    return session != nullptr;
}

int SetJoinType(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    SendJoinType(L);
    lua_pushboolean(L, false);
    return 1;
}

int SetPermissions(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    lua_pushboolean(L, SendJoinType(L));
    return 1;
}

int SetMode(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    const int32_t mode = Int(L, 1);
    GameSession* session = Current();
    if (mode < 0 || mode > 2 || session == nullptr || Manager() == nullptr) {
        lua_pushboolean(L, false);
        return 1;
    }
    Manager()->MutateType(ModeHostType(mode, session->GetHostType()), mode != 1);
    lua_pushboolean(L, true);
    return 1;
}

int GetMode(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    const GameSession* session = Current();
    int32_t mode = 0;
    if (session != nullptr) {
        const int32_t type = session->GetHostType();
        if (type == kHT_Party || type == kHT_PartyMatch)
            mode = 2;
        else if (type < kHT_NUM && type != kHT_Public && type != kUnclassedHostType)
            mode = session->Setup().Game().singleTeam ? 0 : 1;
    }
    lua_pushnumber(L, mode);
    return 1;
}

const NetSessionInfo* CurrentDescription() {
    const NetSession* net = NetOf(Current());
    return net != nullptr ? net->Description() : nullptr;
}

int GetPermissions(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    const NetSessionInfo* info = CurrentDescription();
    lua_pushnumber(L, info != nullptr ? info->joinType : 0);
    return 1;
}

int IsFinding(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    YX_SCRIPT_MACHINE_LOCAL(L, "setup.isFinding");
    SessionManager* manager = Manager();
    const GameSession* session = Current();
    lua_pushboolean(L, (manager != nullptr && manager->IsSearching()) ||
                           (session != nullptr && session->GetHostType() == kHT_Public));
    return 1;
}

const NetLobby* Lobby() { return Manager() != nullptr ? Manager()->Lobby() : nullptr; }

int GetNumGames(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    lua_pushnumber(L, Lobby() != nullptr ? Lobby()->Results().Count() : 0);
    return 1;
}

int GetGameID(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    const int32_t index = Int(L, 1);
    const NetLobby* lobby = Lobby();
    const bool inRange = lobby != nullptr && index >= 0 && uint32_t(index) < lobby->Results().Count();
    lua_pushnumber(L, inRange ? double(lobby->Results().Order()[uint32_t(index)]) : -1.0);
    return 1;
}

int GetGameName(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    const NetLobby* lobby = Lobby();
    const int32_t id = Int(L, 1);
    const NetSessionInfo* found = lobby != nullptr && id >= 0 ? lobby->Results().Find(uint32_t(id)) : nullptr;
    String name;
    if (found != nullptr) {
        name = found->gameName.ToUtf8();
        if (!Manager()->AcceptSessionInfo(*found))
            name.Append(" *");
    }
    LuaPushString(L, name.CStr());
    return 1;
}

int SetMapFile(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    GameSession* session = Current();
    if (session != nullptr && !IsNetSessionActive())
        session->SetMapFile(LuaToString(L, 1));
    return 0;
}

int SetMap(lua_State* L) {
    if (!CountIn(L, 1, 2))
        return 0;
    GameSession* session = Current();
    if (session != nullptr && !IsNetSessionActive())
        session->SetMap(uint32_t(Int(L, 1)), LuaToBool(L, 2));
    return 0;
}

int CycleLevel(lua_State* L) {
    if (!CountIn(L, 0, 1))
        return 0;
    GameSession* session = Current();
    if (session != nullptr && !IsNetSessionActive())
        session->CycleMap(LuaToBool(L, 1));
    return 0;
}

int GetCurrentMap(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    const SetupData* setup = SetupOf(Current());
    lua_pushnumber(L, setup != nullptr ? setup->Game().mapID : 0);
    return 1;
}

int GetCurrentMission(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    const SetupData* setup = SetupOf(Current());
    lua_pushnumber(L, setup != nullptr ? setup->Game().missionID : 0);
    return 1;
}

int GetNumberOfMaps(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    lua_pushnumber(L, GetRulesLevelList().LevelCount());
    return 1;
}

int GetMapIDAtIndex(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    const int32_t index = Int(L, 1);
    lua_pushnumber(L, index >= 0 ? GetRulesLevelList().LevelIdAt(uint32_t(index)) : 0);
    return 1;
}

int GetMapName(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    RulesLevelInfo level;
    const char* text = "";
    if (GetRulesLevelList().FindLevel(uint32_t(Int(L, 1)), level)) {
        const char* localised = level.name.IsEmpty() ? "" : SessionTextByName(level.name.CStr());
        text = localised[0] != '\0' ? localised : level.resourcePath.CStr();
    }
    LuaPushString(L, text);
    return 1;
}

int GetMapDescription(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    RulesLevelInfo level;
    const bool found = GetRulesLevelList().FindLevel(uint32_t(Int(L, 1)), level);
    LuaPushString(L, found && level.descriptionCode >= 0 ? SessionTextById(level.descriptionCode) : "");
    return 1;
}

int JoinGame(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    SessionManager* manager = Manager();
    int32_t result = kLoaded;
    if (!IsNetSessionActive()) {
        result = manager != nullptr ? manager->JoinResult(Int(L, 1)) : kJoinResult_NoLobby;
        if (manager != nullptr)
            manager->SetLastJoinResult(result);
    }
    lua_pushnumber(L, result);
    return 1;
}

int IsHost(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    const GameSession* session = Current();
    lua_pushboolean(L, session != nullptr && session->IsHost());
    return 1;
}

int InvitePlayer(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    GameSession* session = Current();
    bool opened = false;
    if (session != nullptr && !(session->Gateway() != nullptr && session->Gateway()->IsRecording())) {
        PlatformClient& client = Manager()->PlatformUser();
        const uint64_t lobby = session->GetSessionID();
        opened = lobby != 0 && client.HasUserInterface() && client.HasFriendsInterface() && client.IsLoggedOn();
        if (opened)
            client.OpenInviteDialog(lobby);
    }
    lua_pushboolean(L, opened);
    return 1;
}

int GetHostType(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    const GameSession* session = Current();
    lua_pushnumber(L, session != nullptr ? session->GetHostType() : 0);
    return 1;
}

int GetJoinStatus(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    YX_SCRIPT_MACHINE_LOCAL(L, "setup.getJoinStatus");
    const NetSession* net = Manager() != nullptr ? NetOf(Manager()->GetTopSession()) : nullptr;
    lua_pushnumber(L, net != nullptr ? net->GetState() : 0);
    return 1;
}

int HasLaunched(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    const GameSession* session = Current();
    lua_pushnumber(L, session != nullptr && session->NetworkSessionState() > kNetStateLaunched ? 1 : 0);
    return 1;
}

int AmIReady(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    const GameSession* session = Current();
    const PlayerSetupData* slot =
        session != nullptr ? session->Setup().GetPlayer(session->GetLocalPlayerIndex()) : nullptr;
    lua_pushboolean(L, slot != nullptr && slot->ready);
    return 1;
}

int GetHandshakeError(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    YX_SCRIPT_MACHINE_LOCAL(L, "setup.getHandshakeError");
    lua_pushnumber(L, SessionError(-1));
    return 1;
}

int GetCreationError(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    YX_SCRIPT_MACHINE_LOCAL(L, "setup.getCreationError");
    lua_pushnumber(L, Manager() != nullptr ? Manager()->LastJoinResult() : 0);
    return 1;
}

int GetMatchState(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    YX_SCRIPT_MACHINE_LOCAL(L, "setup.getMatchState");
    lua_pushnumber(L, Manager() != nullptr ? Manager()->State() : 0);
    return 1;
}

int GetMatchError(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    YX_SCRIPT_MACHINE_LOCAL(L, "setup.getMatchError");
    lua_pushnumber(L, SessionError(kHT_PartyMatch));
    return 1;
}

int GetNetworkErrorString(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    const GameSession* session = Current();
    LuaPushString(L, GetSessionErrorText(Int(L, 1), session != nullptr ? session->GetNatType() : 0));
    return 1;
}

int StartGame(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    GameSession* session = Current();
    lua_pushboolean(L, !IsNetSessionActive() && session != nullptr && session->RequestLaunch());
    return 1;
}

int EndGame(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    const bool loaded = IsNetSessionActive() && Manager() != nullptr;
    if (loaded)
        Manager()->EndSession(Selector(L, 1));
    lua_pushboolean(L, loaded);
    return 1;
}

// The team request (slot, team); false when none was made.
bool RequestTeamOf(lua_State* L) {
    GameSession* session = Current();
    if (session == nullptr || IsNetSessionActive())
        return false;
    session->RequestTeam(Int(L, 2), Int(L, 1));
    return true;
}

int RequestTeam(lua_State* L) {
    if (Count(L, 2))
        RequestTeamOf(L);
    return 0;
}

int SetTeam(lua_State* L) {
    if (!Count(L, 2))
        return 0;
    lua_pushboolean(L, RequestTeamOf(L));
    return 1;
}

int SetMute(lua_State* L) {
    if (!Count(L, 2))
        return 0;
    // The manager mutes only a remote human, tells that player and
    // refreshes where the local voice goes; nothing without voice chat.
    if (SessionManager* manager = Manager())
        manager->SetMute(Int(L, 1), LuaToBool(L, 2));
    return 0;
}

int GetMyPlayerID(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    const GameSession* session = Current();
    lua_pushnumber(L, session != nullptr ? session->GetLocalPlayerIndex() : -1);
    return 1;
}

int GetNumPlayers(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    const SetupData* setup = SetupOf(Current());
    lua_pushnumber(L, setup != nullptr ? setup->CountHumanPlayers() : 0);
    return 1;
}

int GetNumHumansOnTeam(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    const SetupData* setup = SetupOf(Current());
    const int32_t team = Int(L, 1);
    int32_t humans = 0;
    if (setup != nullptr)
        for (const PlayerSetupData& slot : setup->Players())
            humans += slot.IsHuman() && slot.team == team ? 1 : 0;
    lua_pushnumber(L, humans);
    return 1;
}

int GetMaxPlayers(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    const SetupData* setup = SetupOf(Current());
    lua_pushnumber(L, setup != nullptr ? setup->PlayerCount() : 0);
    return 1;
}

int GetPlayerName(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    const SetupData* setup = SetupOf(Current());
    if (setup == nullptr) {
        LuaPushString(L, "");
        return 1;
    }
    PushWide(L, setup->GetPlayerName(Int(L, 1)));
    return 1;
}

int GetPlayerTeam(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    const PlayerSetupData* slot = Slot(L, 1);
    lua_pushnumber(L, slot != nullptr ? slot->team : -1);
    return 1;
}

int GetMuted(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    YX_SCRIPT_MACHINE_LOCAL(L, "setup.getMuted");
    const SessionManager* manager = Manager();
    const GameSession* session = Current();
    const int32_t slot = Int(L, 1);
    lua_pushboolean(L, manager != nullptr && session != nullptr && session->IsPlayerConnected(slot) &&
                           manager->IsPlayerMuted(slot));
    return 1;
}

int GetTalking(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    YX_SCRIPT_MACHINE_LOCAL(L, "setup.getTalking");
    const SessionManager* manager = Manager();
    lua_pushboolean(L, manager != nullptr && manager->IsPlayerTalking(Int(L, 1)));
    return 1;
}

int AddAI(lua_State* L) {
    if (!Count(L, 2))
        return 0;
    GameSession* session = Current();
    const bool allowed = session != nullptr && !IsNetSessionActive();
    lua_pushnumber(L, allowed ? session->AddAI(Int(L, 1), LuaToBool(L, 2)) : -1);
    return 1;
}

int GetAIDifficulty(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    const SetupData* setup = SetupOf(Current());
    lua_pushnumber(L, setup != nullptr ? setup->Game().aiDifficulty : 0);
    return 1;
}

int SetAIDifficulty(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    GameSession* session = Current();
    const bool allowed = session != nullptr && !IsNetSessionActive();
    if (allowed)
        session->SetAIDifficulty(uint32_t(Int(L, 1)));
    lua_pushboolean(L, allowed);
    return 1;
}

int GetHuman(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    const PlayerSetupData* slot = Slot(L, 1);
    lua_pushboolean(L, slot != nullptr && slot->IsHuman());
    return 1;
}

int GetRequestedTeam(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    const PlayerSetupData* slot = Slot(L, 1);
    lua_pushnumber(L, slot != nullptr ? slot->requestedTeam : -1);
    return 1;
}

int GetSkill(lua_State* L) {
    if (!Count(L, 1))
        return 0;
    const GameSession* session = Current();
    lua_pushnumber(L, session != nullptr ? session->GetPlayerSkill(Int(L, 1)) : 0);
    return 1;
}

int IsStrictNAT(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    YX_SCRIPT_MACHINE_LOCAL(L, "setup.IsStrictNAT");
    SessionManager* manager = Manager();
    lua_pushboolean(L, manager != nullptr && (manager->GameParams().flags & kFlagStrictNatCheck) != 0 &&
                           manager->LocalNat() == kStrictNat);
    return 1;
}

int GetSyncTracing(lua_State* L) {
    if (!Count(L, 0))
        return 0;
    const SessionManager* manager = Manager();
    lua_pushboolean(L, manager != nullptr && (manager->GameParams().flags & kFlagSyncTracing) != 0);
    return 1;
}

int ToggleSyncTracing(lua_State* L) {
    if (Count(L, 0) && Manager() != nullptr)
        Manager()->ToggleGameFlags(kFlagSyncTracing);
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(setup, "reset", Reset)
YX_SCRIPT_FUNCTION(setup, "setActiveSession", SetActiveSession)
YX_SCRIPT_FUNCTION(setup, "stopMatch", StopMatch)
YX_SCRIPT_FUNCTION(setup, "createGame", CreateGame)
YX_SCRIPT_FUNCTION(setup, "hostGame", HostGame)
YX_SCRIPT_FUNCTION(setup, "findGames", FindGames)
YX_SCRIPT_FUNCTION(setup, "mutateType", MutateType)
YX_SCRIPT_FUNCTION(setup, "setJoinType", SetJoinType)
YX_SCRIPT_FUNCTION(setup, "setPermissions", SetPermissions)
YX_SCRIPT_FUNCTION(setup, "setMode", SetMode)
YX_SCRIPT_FUNCTION(setup, "getMode", GetMode)
YX_SCRIPT_FUNCTION(setup, "getPermissions", GetPermissions)
YX_SCRIPT_FUNCTION(setup, "isFinding", IsFinding)
YX_SCRIPT_FUNCTION(setup, "getNumGames", GetNumGames)
YX_SCRIPT_FUNCTION(setup, "getGameID", GetGameID)
YX_SCRIPT_FUNCTION(setup, "getGameName", GetGameName)
YX_SCRIPT_FUNCTION(setup, "setMapFile", SetMapFile)
YX_SCRIPT_FUNCTION(setup, "setMap", SetMap)
YX_SCRIPT_FUNCTION(setup, "CycleLevel", CycleLevel)
YX_SCRIPT_FUNCTION(setup, "getCurrentMap", GetCurrentMap)
YX_SCRIPT_FUNCTION(setup, "getCurrentMission", GetCurrentMission)
YX_SCRIPT_FUNCTION(setup, "GetMission", GetCurrentMission)
YX_SCRIPT_FUNCTION(setup, "getNumberOfMaps", GetNumberOfMaps)
YX_SCRIPT_FUNCTION(setup, "getMapIDAtIndex", GetMapIDAtIndex)
YX_SCRIPT_FUNCTION(setup, "getMapName", GetMapName)
YX_SCRIPT_FUNCTION(setup, "getMapDescription", GetMapDescription)
YX_SCRIPT_FUNCTION(setup, "joinGame", JoinGame)
YX_SCRIPT_FUNCTION(setup, "isHost", IsHost)
YX_SCRIPT_FUNCTION(setup, "invitePlayer", InvitePlayer)
YX_SCRIPT_FUNCTION(setup, "getHostType", GetHostType)
YX_SCRIPT_FUNCTION(setup, "getJoinStatus", GetJoinStatus)
YX_SCRIPT_FUNCTION(setup, "hasLaunched", HasLaunched)
YX_SCRIPT_FUNCTION(setup, "amIReady", AmIReady)
YX_SCRIPT_FUNCTION(setup, "getHandshakeError", GetHandshakeError)
YX_SCRIPT_FUNCTION(setup, "getCreationError", GetCreationError)
YX_SCRIPT_FUNCTION(setup, "getMatchState", GetMatchState)
YX_SCRIPT_FUNCTION(setup, "getMatchError", GetMatchError)
YX_SCRIPT_FUNCTION(setup, "getNetworkErrorString", GetNetworkErrorString)
YX_SCRIPT_FUNCTION(setup, "startGame", StartGame)
YX_SCRIPT_FUNCTION(setup, "endGame", EndGame)
YX_SCRIPT_FUNCTION(setup, "requestTeam", RequestTeam)
YX_SCRIPT_FUNCTION(setup, "setTeam", SetTeam)
YX_SCRIPT_FUNCTION(setup, "setMute", SetMute)
YX_SCRIPT_FUNCTION(setup, "getMyPlayerID", GetMyPlayerID)
YX_SCRIPT_FUNCTION(setup, "getNumPlayers", GetNumPlayers)
YX_SCRIPT_FUNCTION(setup, "getNumHumansOnTeam", GetNumHumansOnTeam)
YX_SCRIPT_FUNCTION(setup, "getMaxPlayers", GetMaxPlayers)
YX_SCRIPT_FUNCTION(setup, "getPlayerName", GetPlayerName)
YX_SCRIPT_FUNCTION(setup, "getPlayerTeam", GetPlayerTeam)
YX_SCRIPT_FUNCTION(setup, "getTeam", GetPlayerTeam)
YX_SCRIPT_FUNCTION(setup, "getMuted", GetMuted)
YX_SCRIPT_FUNCTION(setup, "getTalking", GetTalking)
YX_SCRIPT_FUNCTION(setup, "addAI", AddAI)
YX_SCRIPT_FUNCTION(setup, "GetAIDifficulty", GetAIDifficulty)
YX_SCRIPT_FUNCTION(setup, "SetAIDifficulty", SetAIDifficulty)
YX_SCRIPT_FUNCTION(setup, "getHuman", GetHuman)
YX_SCRIPT_FUNCTION(setup, "getRequestedTeam", GetRequestedTeam)
YX_SCRIPT_FUNCTION(setup, "getSkill", GetSkill)
YX_SCRIPT_FUNCTION(setup, "IsStrictNAT", IsStrictNAT)
YX_SCRIPT_FUNCTION(setup, "GetSyncTracing", GetSyncTracing)
YX_SCRIPT_FUNCTION(setup, "ToggleSyncTracing", ToggleSyncTracing)

}  // namespace Yx
