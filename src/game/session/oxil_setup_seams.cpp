// What the game reads of the current session's set-up through seams below
// it: the mech's loadout store (a loadout the script SetEmplacement builds
// for a player goes into that player's slot, where the lobby sends it on)
// and the lobby's station table (answered from the game record's station
// locks: one table, the set-up's); the lobby avatar's questions about the
// session (its start count, the local player's readiness).
#include "game/mechs/co_mech.h"
#include "game/player/co_controller_lobby_player.h"
#include "game/rules/game_rules.h"
#include "game/rules/lobby_rules.h"
#include "game/session/oxil_session.h"
#include "game/session/oxil_session_manager.h"
#include "game/session/oxil_setup_data.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "net/lobby_station_table.h"
#include "platform/online/platform_client.h"
#include "profile/game_profile.h"
#include "session/session_manager.h"

namespace Yx {

namespace {

void StoreCurrentLoadout(int32_t playerIndex, const Loadout& loadout) {
    if (GameSession* session = GetCurrentGameSession())
        OxilSetupData::SetPlayerLoadout(playerIndex, session->Setup(), loadout);
}

SetupData* CurrentSetup() {
    GameSession* session = GetCurrentGameSession();
    return session != nullptr ? &session->Setup() : nullptr;
}

class SetupStationTable final : public LobbyStationTable {
public:
    int32_t Occupant(int32_t station) const override {
        const SetupData* setup = CurrentSetup();
        const OxilGameData* game = setup != nullptr && station >= 0 ? OxilSetupData::GameOf(*setup) : nullptr;
        const int32_t* holder = game != nullptr ? game->stationLocks.Find(uint32_t(station)) : nullptr;
        return holder != nullptr ? *holder : kNoPlayer;
    }
    void SetOccupant(int32_t station, int32_t player) override {
        if (SetupData* setup = CurrentSetup(); setup != nullptr && station >= 0)
            OxilSetupData::SetStationLock(*setup, uint32_t(station), player != kNoPlayer, player);
    }
};

SetupStationTable g_stations;

// The lobby rules' questions about the session, answered by the current
// session's game layer; the defaults without one.
class SessionLobbyServices final : public LobbyRulesServices {
public:
    // The game table of the profile's newest match: what the lobby reads of
    // the mission just played.
    const StatTable* LatestProfileStats() override {
        const GameProfile* profile = GameProfile::GetLocal();
        const MatchRecord* latest = profile != nullptr ? profile->HistoryAt(0) : nullptr;
        return latest != nullptr ? &latest->game : nullptr;
    }
    bool PickDefaultMission(uint32_t& map, uint32_t& mission) override {
        const OxilSession* session = OxilSession::Of(GetCurrentGameSession());
        return session != nullptr && session->PickDefaultMission(map, mission);
    }
    bool IsMissionUnlocked(uint32_t map, uint32_t mission) override {
        const OxilSession* session = OxilSession::Of(GetCurrentGameSession());
        return session == nullptr || session->IsMissionUnlocked(map, mission);
    }
    bool IsPlatformLoggedOn() override {
        SessionManager* manager = SessionManager::Get();
        return manager != nullptr && manager->PlatformUser().IsLoggedOn();
    }
};

SessionLobbyServices g_lobbyServices;

// The program's manager starts the lobby's simulation on its counter; the
// rest are the base answers.
class SessionLobbyPlayerServices final : public LobbyPlayerServices {
public:
    void StartPostLoadCount() override {
        if (auto* manager = dynamic_cast<OxilSessionManager*>(SessionManager::Get()))
            manager->StartLobbyCount();
    }
    uint32_t SelectedMap() override {
        const SetupData* setup = CurrentSetup();
        const OxilGameData* game = setup != nullptr ? OxilSetupData::GameOf(*setup) : nullptr;
        return game != nullptr ? game->selectedMap : 0;
    }
    bool IsLocalPlayerReady() override {
        GameSession* session = GetCurrentGameSession();
        const OxilSession* oxil = OxilSession::Of(session);
        return oxil != nullptr && oxil->IsPlayerReadyToDeploy(session->GetLocalPlayerIndex());
    }
};

SessionLobbyPlayerServices g_lobbyPlayerServices;

// A player the session has no link to yet: the running rules' wait notice.
void ShowUnconnectedNotice(int32_t player) {
    if (GameRules* rules = GameRules::Current())
        rules->ShowWaitNotice(player);
}

const bool kInstalled = (SetStoreCurrentLoadoutHook(&StoreCurrentLoadout), LobbyStationTable::SetCurrent(&g_stations),
                         SetLobbyRulesServices(&g_lobbyServices), SetLobbyPlayerServices(&g_lobbyPlayerServices),
                         SessionManager::SetUnconnectedNotice(&ShowUnconnectedNotice), true);

}  // namespace

}  // namespace Yx
