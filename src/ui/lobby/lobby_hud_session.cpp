/*
 * Answers the lobby HUD's questions about the current game and carries out its requests. Methods
 * that need the current session look it up anew and give a fixed fallback without one, so no
 * session pointer is kept between calls. Reads come largely from the session's setup data; writes
 * go into that record, to the session as messages, or, for fittings, to the local player's own
 * entity. Several writes act only without a network session, that is, with NetworkSessionState
 * below 0. Callers reach the object through GetLobbyHudSession, and SetLobbyHudSession can put
 * another in its place.
 */
#include "ui/lobby/lobby_hud_session.h"

#include "core/seam_registry.h"
#include "core/string.h"
#include "game/mechs/co_mech.h"
#include "game/mechs/co_mech_driver.h"
#include "game/mechs/data/driver_outfit.h"
#include "game/mechs/data/loadout.h"
#include "game/player/lobby_player_messages.h"
#include "game/rules/lobby_rules.h"
#include "game/session/oxil_session.h"
#include "game/session/oxil_setup_data.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "net/net_identity.h"
#include "net/setup_data.h"
#include "platform/online/platform_client.h"
#include "profile/game_profile.h"
#include "profile/oxil_leaderboard.h"
#include "session/session_manager.h"
#include "ui/lobby/mech_bay_slots.h"
#include "ui/lobby_hud.h"

namespace Yx {

namespace {
LobbyHudSession g_defaultSession;
LobbyHudSession* g_session = nullptr;
// Tutorials spoken in this process, until the profile keeps them.
Array<String> g_spokenTutorials;

// Null without a session, so a result that isn't null also proves that there is a current session.
OxilGameData* CurrentGameData() {
    GameSession* session = GetCurrentGameSession();
    return session != nullptr ? OxilSetupData::GameOf(session->Setup()) : nullptr;
}
}  // namespace

int32_t LobbyHudSession::LocalPlayerIndex() {
    const GameSession* session = GetCurrentGameSession();
    return session != nullptr ? session->LocalPlayerIndex() : -1;
}

bool LobbyHudSession::IsLocalHostOrRelay() {
    const GameSession* session = GetCurrentGameSession();
    if (session == nullptr)
        return false;
    const int32_t local = session->LocalPlayerIndex();
    // The test for 0 or more keeps a missing local index of -1 from matching a host or relay index
    // that is -1 as well.
    return local >= 0 && (local == session->HostIndex() || local == session->RelayIndex());
}

bool LobbyHudSession::PickDefaultMission(uint32_t& map, uint32_t& mission) {
    return GetLobbyRulesServices().PickDefaultMission(map, mission);
}

bool LobbyHudSession::LocalSetupLoadout(Loadout& out) {
    const GameSession* session = GetCurrentGameSession();
    return session != nullptr && OxilSetupData::GetPlayerLoadout(session->LocalPlayerIndex(), &out, session->Setup());
}

bool LobbyHudSession::LocalSetupOutfit(DriverOutfit& out) {
    const GameSession* session = GetCurrentGameSession();
    return session != nullptr &&
           OxilSetupData::GetPlayerDriverOutfit(session->LocalPlayerIndex(), &out, session->Setup());
}

void LobbyHudSession::SendPlayIntro(int32_t localPlayer) {
    GameSession* session = GetCurrentGameSession();
    if (session == nullptr || localPlayer < 0)
        return;
    auto* message = new NetMsgPlayIntro();
    if (message == nullptr)
        return;
    message->player = localPlayer;
    session->SendMessage(message);
}

void LobbyHudSession::SendFitting(int32_t message, int32_t player, int32_t field, int32_t item) {
    GameSession* session = GetCurrentGameSession();
    auto* rules = session != nullptr ? dynamic_cast<LobbyRules*>(session->Rules()) : nullptr;
    // The stand-in fits only the local player's own mech and pilot.
    if (rules == nullptr || player < 0 || player != session->LocalPlayerIndex())
        return;
    Entity* avatar = rules->GetPlayerEntity(player);
    // An item below 0 means take off: the hat, weapon and emplacement cases test item itself and
    // call the remove method, so there ref is used only for a real fitting.
    const MechItemRef ref = ResolveLootId(item);
    // Messages from kMsgDriverHat up go to the pilot and those below it to the mech, so a new mech
    // message has to be numbered below kMsgDriverHat.
    if (message >= bay::kMsgDriverHat) {
        CoMechDriver* driver = CoMechDriver::Of(avatar);
        if (driver == nullptr)
            return;
        if (message == bay::kMsgDriverHat)
            item < 0 ? driver->RemoveHat() : driver->SetHat(ref, false);
        else if (message == bay::kMsgDriverHead)
            driver->SetHead(ref, false);
        else if (message == bay::kMsgDriverJacket)
            driver->SetJacket(ref, false);
        // A pilot message ends here even if no case matched, so it can't reach the mech switch.
        return;
    }
    CoMech* mech = CoMech::FromEntity(avatar);
    if (mech == nullptr)
        return;
    switch (message) {
    case bay::kMsgMechLegs:
        mech->SetLegs(ref, false);
        break;
    case bay::kMsgMechChassis:
        mech->SetChassis(ref, false);
        break;
    case bay::kMsgMechPaintJob:
        mech->SetPaintJob(ref, false);
        break;
    case bay::kMsgMechWeapon:
        item < 0 ? mech->RemoveWeapon(field) : mech->SetWeapon(field, ref, false);
        break;
    case bay::kMsgMechEmplacement:
        // A field outside 0 to kEmplacementSlots - 1 is dropped, for removing as well as for
        // fitting.
        if (field >= 0 && field < CoMech::kEmplacementSlots)
            item < 0 ? mech->RemoveEmplacement(field) : mech->SetEmplacement(field, ref, false, nullptr);
        break;
    default:
        break;
    }
}

void LobbyHudSession::SetMap(uint32_t map) {
    if (OxilSession* oxil = OxilSession::Of(GetCurrentGameSession()))
        oxil->SetMap(map);
}

void LobbyHudSession::SetMission(uint32_t mission) {
    if (OxilSession* oxil = OxilSession::Of(GetCurrentGameSession()))
        oxil->SetMission(mission);
}

void LobbyHudSession::SendSetMapDisplay(uint32_t map, uint32_t mission, bool refresh) {
    const GameSession* session = GetCurrentGameSession();
    OxilGameData* game = CurrentGameData();
    // A state of 0 or more means there is a network session, and then nothing is changed here;
    // without one this peer's own record takes the values at once.
    if (session == nullptr || game == nullptr || session->NetworkSessionState() >= 0)
        return;
    game->displayMap = map;
    game->displayMission = mission;
    // The record is written before the HUD is told, so OnSetMapDisplay can find the new values
    // there; without refresh the record changes and the HUD isn't told.
    if (LobbyHud* hud = LobbyHud::GetLocal(); hud != nullptr && refresh)
        hud->OnSetMapDisplay();
}

uint32_t LobbyHudSession::SelectedMap() {
    const OxilGameData* game = CurrentGameData();
    return game != nullptr ? game->selectedMap : 0;
}

uint32_t LobbyHudSession::SelectedMission() {
    const GameSession* session = GetCurrentGameSession();
    const int32_t mission = session != nullptr ? session->Setup().Game().missionID : 0;
    // Zero or a negative id counts as no mission: -1 gives 0 and 7 gives 7. Without the test the
    // cast would turn -1 into 4294967295.
    return mission > 0 ? uint32_t(mission) : 0;
}

void LobbyHudSession::SendRequestStationLock(int32_t station, bool lock) {
    const GameSession* session = GetCurrentGameSession();
    if (session == nullptr || session->NetworkSessionState() >= 0)
        return;
    const int32_t local = session->LocalPlayerIndex();
    // The host grants a lock only while nobody else holds the station.
    const int32_t holder = StationHolder(station);
    // With local player 0, a lock on a station held by 2 is refused, while one on a station that
    // is free (-1) or already held by 0 goes on.
    if (lock && holder >= 0 && holder != local)
        return;
    SendLockStation(station, lock, lock ? local : -1);
}

void LobbyHudSession::SendLockStation(int32_t station, bool lock, int32_t player) {
    GameSession* session = GetCurrentGameSession();
    // The station has to be 0 or more because it is cast to unsigned below, where -1 would become
    // a very large key.
    if (session == nullptr || session->NetworkSessionState() >= 0 || station < 0)
        return;
    OxilSetupData::SetStationLock(session->Setup(), uint32_t(station), lock, player);
    if (LobbyHud* hud = LobbyHud::GetLocal())
        hud->ApplyStationLock(station, lock, player);
}

bool LobbyHudSession::IsInLobby() {
    const GameSession* session = GetCurrentGameSession();
    // In the lobby means a session with rules but no gateway; QuitSession also goes by the gateway
    // to choose its way out.
    return session != nullptr && session->Rules() != nullptr && session->Gateway() == nullptr;
}

int32_t LobbyHudSession::NetworkPlayerCount() {
    const GameSession* session = GetCurrentGameSession();
    return session != nullptr ? session->ConnectedPlayerCount() : 1;
}

bool LobbyHudSession::IsMultiplayerGame() {
    const GameSession* session = GetCurrentGameSession();
    return session != nullptr && session->IsMultiplayer();
}

// Gives a player index, -1 for a station with no lock entry, or -2 when there is no game data.
// Both negatives pass as not held in SendRequestStationLock.
int32_t LobbyHudSession::StationHolder(int32_t station) {
    const OxilGameData* game = CurrentGameData();
    if (game == nullptr)
        return -2;
    const int32_t* holder = station >= 0 ? game->stationLocks.Find(uint32_t(station)) : nullptr;
    return holder != nullptr ? *holder : -1;
}

void LobbyHudSession::ReleaseStations(int32_t player) {
    if (OxilGameData* game = CurrentGameData())
        game->ReleaseStations(player);
}

int32_t LobbyHudSession::PlayerSlotCount() {
    const GameSession* session = GetCurrentGameSession();
    return session != nullptr ? session->CountSetupSlots() : 0;
}

// On false the three outputs are left as they were. A slot whose player isn't human still returns
// true, with an empty name and ready false.
bool LobbyHudSession::PlayerSlot(int32_t slot, WString& name, bool& human, bool& ready) {
    GameSession* session = GetCurrentGameSession();
    const PlayerSetupData* player = session != nullptr ? session->Setup().GetPlayer(slot) : nullptr;
    if (player == nullptr)
        return false;
    human = player->IsHuman();
    name = human ? player->name : WString();
    const OxilSession* oxil = OxilSession::Of(session);
    ready = human && oxil != nullptr && oxil->IsPlayerReadyToDeploy(slot);
    return true;
}

bool LobbyHudSession::PlayerExperience(int32_t slot, uint32_t& xp) {
    const GameSession* session = GetCurrentGameSession();
    const PlayerSetupData* player = session != nullptr ? session->Setup().GetPlayer(slot) : nullptr;
    const ExtendedOxilProfileData* progress = ExtendedOxilProfileData::Of(player);
    if (progress == nullptr)
        return false;
    // Written only on success, so a caller has to test the result before using xp, as
    // GetCurrentRank does.
    xp = progress->xp;
    return true;
}

bool LobbyHudSession::ReadGameView(LobbyGameView& out) {
    const GameSession* session = GetCurrentGameSession();
    const OxilGameData* game = CurrentGameData();
    if (game == nullptr)
        return false;
    out.selectedMap = game->selectedMap;
    // The session needs no null test of its own: game was found through the same current session.
    out.missionId = uint32_t(session->Setup().Game().missionID);
    out.launchingPlayer = game->launchingPlayer;
    out.displayMap = game->displayMap;
    out.displayMission = game->displayMission;
    out.launchCountdown = game->launchCountdown;
    return true;
}

bool LobbyHudSession::SetupMission(uint32_t& map, uint32_t& mission) {
    const GameSession* session = GetCurrentGameSession();
    if (session == nullptr)
        return false;
    map = session->Setup().Game().mapID;
    mission = uint32_t(session->Setup().Game().missionID);
    return true;
}

bool LobbyHudSession::IsMissionUnlocked(uint32_t map, uint32_t mission) {
    const OxilSession* oxil = OxilSession::Of(GetCurrentGameSession());
    // Without an OxilSession a mission counts as locked, whereas IsPlayerReadyToDeploy answers
    // true in that case.
    return oxil != nullptr && oxil->IsMissionUnlocked(map, mission);
}

void LobbyHudSession::SendForcePosition(int32_t player, const vec3& position, float facingDegrees) {
    GameSession* session = GetCurrentGameSession();
    if (session == nullptr || player < 0)
        return;
    auto* message = new NetMsgForcePosition();
    message->player = player;
    message->position = position;
    message->facing = facingDegrees;
    session->SendMessage(message);
}

void LobbyHudSession::SendReadyToDeploy(int32_t player) {
    // Message 62 is the game-layer session's: without a network session
    // this peer's record takes it at once.
    GameSession* session = GetCurrentGameSession();
    OxilSession* oxil = OxilSession::Of(session);
    if (oxil != nullptr && session->NetworkSessionState() < 0)
        oxil->OnReadyToDeploy(player);
}

void LobbyHudSession::SetSelection(uint32_t map, uint32_t mission) {
    SetMap(map);
    SetMission(mission);
}

void LobbyHudSession::RequestRelaunch() {
    if (OxilSession* oxil = OxilSession::Of(GetCurrentGameSession()))
        oxil->RequestRelaunch();
}

bool LobbyHudSession::IsPlayerReadyToDeploy(int32_t player) {
    const OxilSession* oxil = OxilSession::Of(GetCurrentGameSession());
    return oxil == nullptr || oxil->IsPlayerReadyToDeploy(player);
}

bool LobbyHudSession::IsSearching() {
    const SessionManager* manager = SessionManager::Get();
    if (manager != nullptr && manager->IsSearching())
        return true;
    const GameSession* session = GetCurrentGameSession();
    // Even when the manager isn't searching, a network session of the public host type still
    // counts as searching.
    return session != nullptr && session->NetworkSessionState() >= 0 && session->GetHostType() == kHT_Public;
}

bool LobbyHudSession::IsTransmittingVoice() {
    const SessionManager* manager = SessionManager::Get();
    return IsMultiplayerGame() && manager != nullptr && manager->IsVoiceTransmitting();
}

bool LobbyHudSession::IsLoggedOn() {
    const PlatformClient& client = PlatformClient::Get();
    return client.HasUserInterface() && client.IsLoggedOn();
}

void LobbyHudSession::QuitSession() {
    GameSession* session = GetCurrentGameSession();
    if (session == nullptr)
        return;
    session->Quit();
    SessionGateway* gateway = session->Gateway();
    // Without a gateway the session is only marked for quitting; with one, the game is unpaused
    // before the quit is requested.
    if (gateway == nullptr) {
        session->MarkQuitRequest();
        return;
    }
    gateway->Unpause();
    gateway->RequestQuit(false);
}

// A linear search over names kept for this process only; starting the game again forgets them.
bool LobbyHudSession::IsTutorialCompleted(const char* name) {
    for (const String& spoken : g_spokenTutorials)
        if (spoken == name)
            return true;
    return false;
}

void LobbyHudSession::MarkTutorialCompleted(const char* name) {
    // The test keeps a name in the list once, however often it is marked.
    if (!IsTutorialCompleted(name))
        g_spokenTutorials.PushBack(String(name));
}

bool LobbyHudSession::LeaderboardEntry(int32_t entry, Loadout& loadout, DriverOutfit& outfit) {
    GameProfile* profile = GameProfile::GetLocal();
    const auto* board =
        profile != nullptr ? dynamic_cast<const OxilLeaderboard*>(profile->FindLeaderboard()) : nullptr;
    if (board == nullptr || entry < 0 || board->GetState() != GameLeaderboard::kStateFinished)
        return false;
    // BuildOutfit runs only after BuildLoadout has succeeded, so on false the loadout may already
    // be filled.
    return board->BuildLoadout(entry, loadout) && board->BuildOutfit(entry, outfit);
}

void LobbyHudSession::StoreExtendedProfile() {
    GameProfile* profile = GameProfile::GetLocal();
    if (profile == nullptr)
        return;
    // The lock scope lasts to the end of the method, so it covers the whole SaveAll call.
    GameProfile::LockScope lock(*profile);
    profile->SaveAll();
}

LobbyHudSession& GetLobbyHudSession() { return g_session != nullptr ? *g_session : g_defaultSession; }

// Returns the session installed before, so a caller can put it back later; passing null brings the
// default back. Only the pointer is kept, and nothing here deletes the object.
LobbyHudSession* SetLobbyHudSession(LobbyHudSession* session) {
    LobbyHudSession* previous = g_session;
    g_session = session;
    return previous;
}
YX_SEAM("SetLobbyHudSession", "ui/lobby", g_session != nullptr);

}  // namespace Yx
