/*
 * Runs the game's side of matchmaking and of the moves between lobby and mission. Sessions are
 * built here with this manager as their owner, so a relaunch comes back to SelectMission and then
 * RelaunchMatch. FillSessionInfo describes what is hosted or sought and GetFirstSearchResult
 * judges what was found; both use GetSkillWindow, whose limit loosens as attempts fail. The
 * session's relaunchPending flag links the end of one level to the next: RelaunchMatch or
 * OnExitMatch sets it, and OnPlayerReady launches and clears it once all are ready. The lobby's
 * own start is a separate count of updates.
 */
#include "game/session/oxil_session_manager.h"

#include <x86intrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/random_generator.h"
#include "core/trace.h"
#include "game/rules/data/experience.h"
#include "game/rules/lobby_rules.h"
#include "game/session/lobby_messages.h"
#include "game/session/oxil_setup_data.h"
#include "net/loopback_session.h"
#include "net/net_game_session.h"
#include "net/net_lobby.h"
#include "net/net_session.h"
#include "net/net_session_info.h"
#include "net/net_socket.h"
#include "platform/online/platform_client.h"
#include "net/rules_level_list.h"
#include "net/session_messages.h"
#include "object/reflection/rtti_define.h"
#include "profile/game_profile.h"
#include "profile/oxil_profile.h"
#include "ui/lobby_hud.h"

namespace Yx {

YX_RTTI_DEFINE(OxilSessionManager, SessionManager)

namespace {

// Typed values of a description: the two version numbers, the host's NAT
// filter and the players' average experience.
constexpr uint32_t kKeyGameVersion = 2;
constexpr uint32_t kKeyDataVersion = 3;
constexpr uint32_t kKeyNat = 4;
constexpr uint32_t kKeyXP = 5;
constexpr uint32_t kCompareEqual = 0;
constexpr uint32_t kCompareAtMost = 4;
constexpr uint32_t kCompareAtLeast = 5;
constexpr int32_t kFlagNatFilter = 0x1;
constexpr int32_t kFlagSkillFilter = 0x200;
// Both the starting best and the exclusive upper limit in GetFirstSearchResult: a session at 1000
// or above is not chosen even when it is the sole result.
constexpr float kNoPing = 1000.0f;

// A value that is not exactly four bytes long reads as 0, so callers cannot tell it from a stored
// 0.
int32_t TypedInt(const NetSessionParams& params, uint32_t key) {
    const NetTypedParam value = params.Typed(key);
    if (value.data.Count() != 4)
        return 0;
    int32_t out = 0;
    std::memcpy(&out, value.data.Data(), 4);
    return out;
}

void SetTypedInt(NetSessionParams& params, uint32_t key, int32_t value, uint32_t comparison) {
    params.SetTyped(key, kNTP_Int32, &value, 4, comparison);
}

// Every human slot's readiness is forgotten with the stations they held,
// and the deploy countdown is over: its time and its launching player
// follow each peer's frames and message order, and the set-up the mission
// starts from must be the same on every peer.
void ClearDeploy(SetupData& setup) {
    for (int32_t slot = 0; slot < int32_t(setup.PlayerCount()); ++slot)
        if (OxilPlayerData* player = OxilSetupData::PlayerOf(setup, slot))
            player->readyToDeploy = false;
    if (OxilGameData* game = OxilSetupData::GameOf(setup)) {
        game->ReleaseStations(-1);
        game->launchCountdown = -1.0f;
        game->launchingPlayer = -1;
    }
}

// The records of local play: a session made before its set-up is copied in.
class LocalRecords final : public GameSessionCallbacks {
public:
    SetupData* CreateSetupData() override { return new OxilSetupData(); }
};

}  // namespace

// The callbacks live on this function's stack, so they are installed just for CreateSetup and
// taken off again before returning; otherwise the session would keep a dangling pointer.
void CreateOxilSetup(GameSession& session) {
    LocalRecords records;
    session.SetSessionCallbacks(&records);
    session.CreateSetup(nullptr, nullptr);
    session.SetSessionCallbacks(nullptr);
}

std::unique_ptr<LoopbackSession> WithOxilRecords(std::unique_ptr<LoopbackSession> session) {
    CreateOxilSetup(*session);
    return session;
}

// The factory that LoopbackNetwork calls for its peers. It has no manager at hand, so a peer has
// no owner until NewLocalNetwork sets one after the network is built.
std::unique_ptr<LoopbackSession> MakeOxilLocalPeer(LoopbackNetwork& network, int32_t index) {
    return WithOxilRecords(std::make_unique<OxilSessionOver<LoopbackSession>>(network, index));
}

// Null without a current session, and also when that session does not carry the game's layer.
OxilSession* OxilSessionManager::CurrentOxil() const { return OxilSession::Of(GetCurrentSession()); }

std::unique_ptr<NetGameSession> OxilSessionManager::NewNetGameSession(NetSocket& socket, PlatformClient& client,
                                                                      uint64_t user) {
    // The owner is a plain pointer back to this manager, which must therefore outlive the
    // session's use of it.
    auto session = std::make_unique<OxilSessionOver<NetGameSession>>(socket, client, user);
    session->SetOwner(this);
    return session;
}

std::unique_ptr<LoopbackNetwork> OxilSessionManager::NewLocalNetwork(int32_t peers, const SetupData& setup) {
    auto network = std::make_unique<LoopbackNetwork>(peers, setup, &MakeOxilLocalPeer);
    for (int32_t i = 0; i < network->PeerCount(); ++i)
        if (OxilSession* session = OxilSession::Of(&network->Peer(i)))
            session->SetOwner(this);
    return network;
}

SetupData* OxilSessionManager::CreateSetupData() {
    // Limits of zero or below are raised to one, which also keeps the casts to unsigned from
    // turning a negative number into a huge count.
    return new OxilSetupData(uint32_t(std::max(GameParams().maxPlayers, 1)),
                             uint32_t(std::max(GameParams().maxTeams, 1)));
}

// ---- Matchmaking.

std::unique_ptr<GameProfile> OxilSessionManager::CreateProfile(int32_t userIndex) {
    return std::make_unique<OxilProfile>(userIndex, &ProfileCallbacks());
}

float OxilSessionManager::GetSearchTimeout() const {
    // A local generator from the time-stamp counter: never the lock-step
    // one.
    RandomGenerator generator{uint32_t(__rdtsc())};
    const double u = double(generator.Next()) / 4294967296.0;
    return float(6.0 * u - 3.0 + 15.0);
}

// A public network session counts as searching even when the base reports no search, because
// players can still arrive through it. OnPlayerInfo relies on this to stop matchmaking when the
// match fills up.
bool OxilSessionManager::IsSearching() const {
    const GameSession* session = GetCurrentSession();
    if (session != nullptr && session->NetworkSessionState() >= 0 && session->GetHostType() == kHT_Public)
        return true;
    return SessionManager::IsSearching();
}

// The lowest closeness accepted, from 0 to 1. It is 0.8 on attempt 0, 0.4 on attempt 1 and 0 from
// attempt 2 on. Zero means no skill limit, which is also the answer when the flag is off.
double OxilSessionManager::GetSkillWindow() const {
    if ((GameParams().flags & kFlagSkillFilter) == 0)
        return 0.0;
    const double window = 0.8 - 0.4 * double(FindAttempt());
    return window > 0.0 ? window : 0.0;
}

// The same limit expressed in experience points: with a window of 0.8 and a cap of 1000, averages
// may lie 200 apart. It grows to the whole cap as the window falls to 0.
uint32_t OxilSessionManager::GetXPSpread() const {
    const float spread = (1.0f - float(GetSkillWindow())) * float(Experience::GetXPCap());
    return uint32_t(std::lround(spread));
}

// 1 for equal averages, falling in a straight line to 0 at a difference of the whole cap: 300
// against 500 with a cap of 1000 gives 0.8. Without a top session of the game's kind the answer is
// 0, which passes only where no skill limit applies.
double OxilSessionManager::GetXPCloseness(const NetSessionInfo& found) const {
    const OxilSession* top = OxilSession::Of(GetTopSession());
    if (top == nullptr)
        return 0.0;
    const double a = double(top->GetAveragePlayerXP());
    const double b = double(std::max(TypedInt(found.params, kKeyXP), 0));
    const double closeness = 1.0 - std::fabs(a - b) / double(Experience::GetXPCap());
    return std::clamp(closeness, 0.0, 1.0);
}

bool OxilSessionManager::AcceptSearchResult(const NetSessionInfo& result) {
    // The found set-up's versions travel as the description's typed values.
    return AcceptSessionInfo(result);
}

// Both versions must match exactly. A description lacking them reads as version 0 and so matches
// only a build whose own numbers are 0.
bool OxilSessionManager::AcceptSessionInfo(const NetSessionInfo& description) {
    return uint32_t(TypedInt(description.params, kKeyGameVersion)) == GameVersion() &&
           uint32_t(TypedInt(description.params, kKeyDataVersion)) == DataVersion();
}

// Host and searcher fill the same keys, but a host states its own values while a searcher states
// the limits a host has to meet.
void OxilSessionManager::FillSessionInfo(bool hosting, NetSessionInfo& description) {
    NetSessionParams& params = description.params;
    params.SetEnum(0, 0);
    params.SetEnum(1, 0);
    SetTypedInt(params, kKeyGameVersion, int32_t(GameVersion()), kCompareEqual);
    SetTypedInt(params, kKeyDataVersion, int32_t(DataVersion()), kCompareEqual);
    GameSession* top = GetTopSession();
    if (hosting) {
        SetTypedInt(params, kKeyNat, top != nullptr ? top->GetNatType() : 0, kCompareEqual);
    } else if ((GameParams().flags & kFlagNatFilter) != 0) {
        // The two NAT types may add up to 4 at most, so the searcher asks for what its own type
        // leaves: type 3 accepts hosts of type 1 or lower.
        SetTypedInt(params, kKeyNat, 4 - (top != nullptr ? top->GetNatType() : 0), kCompareAtMost);
    }
    const double window = GetSkillWindow();
    // The host's own limit travels with its description. GetFirstSearchResult checks it beside the
    // searcher's window, so the stricter of the two decides.
    description.minQual = window;
    if (window <= 0.0)
        return;
    const OxilSession* oxil = OxilSession::Of(top);
    const uint32_t average = oxil != nullptr ? oxil->GetAveragePlayerXP() : 0;
    if (hosting) {
        SetTypedInt(params, kKeyXP, int32_t(average), kCompareEqual);
    } else {
        const uint32_t spread = GetXPSpread();
        // The comparison guards the unsigned subtraction: an average of 150 with a spread of 200
        // asks for 0 instead of wrapping round. Only the lower bound is sent; hosts far above the
        // average are dropped later by the closeness test.
        SetTypedInt(params, kKeyXP, average > spread ? int32_t(average - spread) : 0, kCompareAtLeast);
    }
}

// Answers the id of the acceptable session with the lowest ping, or -1 when none passes. The tests
// repeat the version and skill conditions of the search on the results themselves.
int32_t OxilSessionManager::GetFirstSearchResult() const {
    const NetLobby* lobby = Lobby();
    if (lobby == nullptr || lobby->Results().Count() == 0)
        return -1;
    const GameSession* current = GetCurrentSession();
    const int32_t humans = current != nullptr ? current->Setup().CountHumanPlayers() : 0;
    // AcceptSessionInfo is not const, so this const method needs a mutable pointer to call it.
    auto* self = const_cast<OxilSessionManager*>(this);
    float bestPing = kNoPing;
    int32_t answer = -1;
    for (uint32_t id : lobby->Results().Order()) {
        const NetSessionInfo* found = lobby->Results().Find(id);
        if (found == nullptr || !self->AcceptSessionInfo(*found))
            continue;
        // A ping that is not a number never wins.
        if (!std::isfinite(found->ping) || found->ping >= kNoPing)
            continue;
        if (found->playerCount == 0 || found->playerCount >= found->maxPlayers)
            continue;
        if (self->Socket().IsKnownId(found->regInfo.id))
            continue;
        // A session hosted by somebody already connected to the current one is skipped, since
        // joining it would lead back to the same group.
        bool hostIsHere = false;
        for (int32_t slot = 0; current != nullptr && slot < current->CountSetupSlots(); ++slot)
            hostIsHere |= current->IsPlayerConnected(slot) && current->GetPlayerGUID(slot) == found->hostGUID.id;
        if (hostIsHere)
            continue;
        // Everybody in the current session has to fit, measured against this game's own player
        // limit: with a limit of 4, a session holding 2 is skipped for a group of 3.
        if (GameParams().maxPlayers - int32_t(found->playerCount) < humans)
            continue;
        const double closeness = GetXPCloseness(*found);
        if (closeness < GetSkillWindow() || closeness < found->minQual)
            continue;
        // Strictly lower, so of two equal pings the one earlier in the result order stays chosen.
        if (!(found->ping < bestPing))
            continue;
        bestPing = found->ping;
        answer = int32_t(id);
    }
    return answer;
}

bool OxilSessionManager::GetLocalPlayerName(WString& name) {
    // A configured game name takes precedence over the name the base would supply.
    if (GameParams().gameName.IsEmpty())
        return SessionManager::GetLocalPlayerName(name);
    name = WString();
    name.AppendUtf8(GameParams().gameName.CStr());
    return true;
}

void OxilSessionManager::OnSearchExhausted() {
    // Drawn once and kept, so the delay in the trace is the one that is sent.
    const float seconds = float(GetSearchTimeout());
    Trace::Printf(TT_Net, TL_Info, "The search found no session: the match goes public in %.1f s", double(seconds));
    // The host's delay goes to every peer (each draws its own otherwise).
    GameSession* session = GetCurrentSession();
    if (session != nullptr && session->NetworkSessionState() >= 0)
        SendPublicizeMatch(*session, seconds);
}

bool OxilSessionManager::OwnsHostedSession(uint64_t sessionId) const {
    const GameSession* hosted = _HostedSession();
    return hosted != nullptr && hosted->GetSessionID() == sessionId;
}

// ---- The set-up and the players.

void OxilSessionManager::ConfigureSetupData(SetupData& setup, int32_t) {
    OxilGameData* game = OxilSetupData::GameOf(setup);
    if (game == nullptr)
        return;
    RulesLevelInfo level;
    const uint32_t levelId = uint32_t(GameParams().defaultLevelID);
    if (GetRulesLevelList().FindLevel(levelId, level)) {
        uint32_t mission = uint32_t(GameParams().defaultMission);
        // An unlisted mission gives way to the level's first: 5 against a list of 2 and 3 becomes
        // 2. An empty list yields 0, which the next test does not find, so the fallback below
        // applies.
        if (level.missionIds.Find(mission) < 0)
            mission = level.missionIds.IsEmpty() ? 0 : level.missionIds[0];
        if (level.missionIds.Find(mission) >= 0) {
            game->selectedMap = levelId;
            game->displayMap = levelId;
            setup.Game().missionID = int32_t(mission);
            game->displayMission = mission;
            return;
        }
    }
    game->selectedMap = 1;
    game->displayMap = 1;
    setup.Game().missionID = 1;
    game->displayMission = 1;
}

void OxilSessionManager::OnPlayerInfo(GameSession& session, int32_t player) {
    SessionManager::OnPlayerInfo(session, player);
    // Full of humans while it searches: the party stops matchmaking.
    if (session.NetworkSessionState() >= 0 && session.IsLocalHost() && IsSearching() &&
        int32_t(session.Setup().Game().maxPlayers) == session.Setup().CountHumanPlayers())
        session.SendMessage(new NetMsgStopFind);
    // Readiness was given for the previous set of players, so a change in it makes them declare
    // again; OnPlayerLeft does the same.
    if (OxilSession* oxil = OxilSession::Of(&session))
        oxil->ClearReadyFlags();
    if (LobbyHud* hud = LobbyHud::GetLocal())
        hud->OnPlayerUpdate(player, true);
}

void OxilSessionManager::OnPlayerLeft(GameSession& session, int32_t player, int32_t reason, bool local) {
    SessionManager::OnPlayerLeft(session, player, reason, local);
    if (OxilSession* oxil = OxilSession::Of(&session))
        oxil->ClearReadyFlags();
    if (LobbyHud* hud = LobbyHud::GetLocal())
        hud->OnPlayerUpdate(player, false);
}

void OxilSessionManager::OnProfileChanged() {
    GameSession* session = GetCurrentSession();
    OxilSession* oxil = OxilSession::Of(session);
    // Of answers null for a null session, so the session is known to exist once oxil does. Outside
    // the lobby's rules a sign-in change leaves the host type alone, so a running mission keeps
    // its own.
    if (oxil == nullptr || RTTICast<LobbyRules>(dynamic_cast<RTTIObject*>(session->Rules())) == nullptr)
        return;
    oxil->UpdateHostTypeForSignIn(PlatformUser().IsLoggedOn());
}

// ---- Readiness and relaunch.

void OxilSessionManager::OnExitMatch() {
    GameSession* session = GetCurrentSession();
    if (session == nullptr)
        return;
    // Old readiness must go before the relaunch is marked pending, or OnPlayerReady could find
    // everyone ready at once and launch the lobby without waiting.
    session->Setup().ClearReady();
    if (OxilSession* oxil = OxilSession::Of(session))
        oxil->relaunchPending = true;
    session->Setup().Game().mapID = kMap_Lobby;
}

// Which player became ready does not matter: each call tests the whole set-up and acts only while
// a relaunch is pending.
void OxilSessionManager::OnPlayerReady(int32_t) {
    GameSession* session = GetCurrentSession();
    OxilSession* oxil = OxilSession::Of(session);
    if (oxil == nullptr || !session->IsRelaunchPending() || !session->Setup().AreAllReady())
        return;
    if (session->IsLocalHost()) {
        // Local play has no launch messages: the level starts here.
        if (session->NetworkSessionState() < 0)
            LaunchGame(int32_t(session->Setup().Game().mapID));
        else if (session->IsPartyMatch())
            session->BeginArbitration();
        else
            session->RequestLaunch();
    }
    // Cleared on every peer, not just the host that launched, so a further ready call cannot start
    // the same relaunch twice.
    oxil->relaunchPending = false;
}

// When the session is the hosted one, this peer reports ready through the top session instead of
// launching; otherwise the usual launch test runs.
void OxilSessionManager::OnRemainingReady(GameSession& session) {
    const GameSession* hosted = _HostedSession();
    if (hosted != nullptr && hosted->GetSessionID() == session.GetSessionID()) {
        if (GameSession* top = GetTopSession())
            top->SendReady();
        return;
    }
    OnPlayerReady(-1);
}

// Ends matchmaking first, so that no search result can replace the session while the mission is
// being set. It only records the choice; RelaunchMatch acts on it and must come after.
void OxilSessionManager::SelectMission(uint32_t map, uint32_t mission) {
    SetJoiningByID(false);
    StopSearch();
    if (State() == kSMS_Finding)
        SetState(kSMS_Finding + 1);
    SetAttempt(0);
    GameSession* session = GetCurrentSession();
    if (session == nullptr)
        return;
    session->SetExpiryTime(0.0);
    if (const NetSession* net = Stack().NetSessionOf(session); net != nullptr && net->Description() != nullptr &&
                                                                net->Description()->hostType == kHT_Public) {
        // The description is read-only here, so a changed copy goes back through
        // UpdateSessionInfo. Going private closes the match to public matchmaking once its mission
        // is chosen.
        NetSessionInfo copy = *net->Description();
        copy.hostType = kHT_Private;
        session->UpdateSessionInfo(copy);
    }
    if (OxilGameData* game = OxilSetupData::GameOf(session->Setup()))
        game->selectedMap = map;
    session->Setup().Game().missionID = int32_t(mission);
}

void OxilSessionManager::RelaunchMatch() {
    GameSession* session = GetCurrentSession();
    OxilSession* oxil = OxilSession::Of(session);
    if (oxil == nullptr)
        return;
    SetupData& setup = session->Setup();
    // The local player's current loadout goes back into the profile.
    const PlayerSetupData* local = setup.GetPlayer(session->GetLocalPlayerIndex());
    const ExtendedOxilProfileData* record = ExtendedOxilProfileData::Of(local);
    GameProfile* profile = LocalProfile();
    ExtendedOxilProfileData* own = profile != nullptr ? profile->Extended() : nullptr;
    // Only a valid loadout overwrites the stored one; with none, the profile keeps what it had.
    if (own != nullptr && record != nullptr)
        if (const Loadout* loadout = record->CurrentLoadout(); loadout != nullptr && loadout->IsValid())
            own->StoreCurrentLoadout(*loadout);
    ClearAllReady();
    SetReturnToLobby(true);
    // SelectMission left the chosen map in selectedMap; here it becomes the map that OnPlayerReady
    // launches.
    if (OxilGameData* game = OxilSetupData::GameOf(setup))
        setup.Game().mapID = game->selectedMap;
    ClearDeploy(setup);
    // Set before the game is ended, because OnPlayerReady ignores ready calls without it and the
    // next level would not start.
    oxil->relaunchPending = true;
    // Quits, then the gateway unpauses and quits; without one the session's
    // next tick reports the end.
    session->EndGame(false, false);
}

// ---- The lobby start counter.

void OxilSessionManager::StartLobbyCount() {
    const GameSession* session = TickingSession() != nullptr ? TickingSession() : GetCurrentSession();
    // A negative count means idle. A count already running is not restarted, and none begins once
    // the simulation has started or while the session has a gateway.
    if (lobbyStartTicks >= 0 || session == nullptr || session->SimulationStarted() || session->Gateway() != nullptr)
        return;
    lobbyStartTicks = 0;
}

// Counts calls and ignores the elapsed time, so both thresholds are numbers of updates. Each is
// tested for equality and so acts once per count; if no lobby display exists on the first one's
// update, that step is passed over.
void OxilSessionManager::OnUpdate(float) {
    if (lobbyStartTicks < 0)
        return;
    ++lobbyStartTicks;
    if (lobbyStartTicks == kModeChangeTicks)
        if (LobbyHud* hud = LobbyHud::GetLocal())
            hud->SetModeChangesAllowed(true);
    if (lobbyStartTicks == kSimulationStartTicks) {
        StartSimulation();
        lobbyStartTicks = -1;
    }
}

}  // namespace Yx
