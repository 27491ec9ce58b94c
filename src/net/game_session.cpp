/*
 * Runs the part of a game session that does not depend on the network back end: editing the
 * set-up, getting ready, launching, ticking and ending. Set-up changes go out as requests while
 * SendsSetupMessages answers true and are written into m_setup directly otherwise. The rules and
 * the gateway come from installed factories, and the session owns and deletes both. Factories,
 * hooks and delay settings are file-wide and shared by all sessions. Most methods use m_setup
 * unchecked, so it must exist before they are called.
 */
#include "net/game_session.h"

#include <cmath>

#include "core/random_generator.h"
#include "core/seam_registry.h"
#include "core/trace.h"
#include "net/current_session.h"
#include "net/net_message.h"
#include "net/net_session_info.h"
#include "net/rules_level_list.h"
#include "net/session_manager_view.h"
#include "net/session_messages.h"
#include "platform/os/os_time.h"

namespace Yx {

namespace {
GatewayFactory g_factory = nullptr;
RulesFactory g_rulesFactory = nullptr;
// The session messages are this layer's own; tests record requests instead.
SessionMessageFactory g_messageFactory = MakeSessionMessage;
InputDelaySettings g_inputDelay;
GameSessionCallbacks g_defaultCallbacks;

// The code compares these states by size, so their order matters; a negative state means there is
// no network session.
constexpr int32_t kStateLobby = 5;
constexpr int32_t kStateArbitrating = 7;
constexpr int32_t kStateInGame = 8;
constexpr int32_t kStateEnded = 9;
constexpr int32_t kHostParty = 5;
constexpr int32_t kHostPartyMatch = 6;
// The same number as reason 15 in the departure and error texts below.
constexpr int32_t kJoinRefusedStarted = 15;
// Seconds after the simulation starts before links are policed.
constexpr double kPolicingDelay = 10.0;
// Two ticks cover a round trip on a local network at 30 ticks a second.
constexpr int32_t kDefaultTargetDelay = 2;
}  // namespace

// Like the other setters here, it returns the value it replaces, so a temporary replacement can be
// undone.
GatewayFactory SetGatewayFactory(GatewayFactory factory) {
    const GatewayFactory previous = g_factory;
    g_factory = factory;
    return previous;
}

GatewayFactory GetGatewayFactory() { return g_factory; }

RulesFactory SetRulesFactory(RulesFactory factory) {
    const RulesFactory previous = g_rulesFactory;
    g_rulesFactory = factory;
    return previous;
}
YX_SEAM("SetGatewayFactory", "net", g_factory != nullptr);
YX_SEAM("SetRulesFactory", "net", g_rulesFactory != nullptr);
YX_SEAM("SetSessionMessageFactory", "net", g_messageFactory != nullptr);

namespace {
PendingSavesWait g_pendingSavesWait = nullptr;
DepartureNotice g_departureNotice = nullptr;
}  // namespace

DepartureNotice SetDepartureNotice(DepartureNotice notice) {
    const DepartureNotice previous = g_departureNotice;
    g_departureNotice = notice;
    return previous;
}
YX_SEAM("SetDepartureNotice", "net", g_departureNotice != nullptr);

// Uses the same reason numbers as SessionErrorLineCode; a number not listed gets the general text.
const char* DepartureReasonText(int32_t reason) {
    switch (reason) {
        case 0:
            return "nothing was heard from it within the time-out";
        case 12:
        case 13:
            return "its link failed";
        case 14:
            return "its links were too bad to play on";
        case 15:
            return "it came while a game was running";
        case 19:
            return "it did not answer before the launch";
        case 21:
            return "the host dropped it";
        case 23:
            return "it closed the game";
        case 24:
            return "no player reaches it";
        case 25:
            return "a player has no link to it";
        default:
            return "the link ended";
    }
}

// Player 2 without a name, dropped by the host at tick 90, reads "player 2 (no name) left at tick
// 90: the host dropped it".
String DepartureLine(int32_t player, const WString& name, uint32_t tick, int32_t reason) {
    const String persona = name.ToUtf8();
    return String::Format("player %d (%s) left at tick %u: %s", player, persona.IsEmpty() ? "no name" : persona.CStr(),
                          tick, DepartureReasonText(reason));
}

// Without a gateway the tick is given as 0. The notice's last argument is true only for reason 23,
// the player closing the game.
void NotifyDeparture(GameSession& session, int32_t player, int32_t reason) {
    const SessionGateway* gateway = session.Gateway();
    const uint32_t tick = gateway != nullptr ? gateway->TickCount() : 0;
    const WString name = session.GetPlayerName(player);
    Trace::Printf(TT_Net, TL_Info, "%s", DepartureLine(player, name, tick, reason).CStr());
    if (g_departureNotice != nullptr)
        g_departureNotice(player, name, reason == 23);
}

PendingSavesWait SetPendingSavesWait(PendingSavesWait wait) {
    const PendingSavesWait previous = g_pendingSavesWait;
    g_pendingSavesWait = wait;
    return previous;
}
YX_SEAM("SetPendingSavesWait", "net", g_pendingSavesWait != nullptr);

SessionMessageFactory SetSessionMessageFactory(SessionMessageFactory factory) {
    const SessionMessageFactory previous = g_messageFactory;
    g_messageFactory = factory;
    return previous;
}

InputDelaySettings SetInputDelaySettings(const InputDelaySettings& settings) {
    const InputDelaySettings previous = g_inputDelay;
    g_inputDelay = settings;
    return previous;
}

const InputDelaySettings& GetInputDelaySettings() { return g_inputDelay; }

// Answers in one of two ways: a line-code id with *name null, or -1 with *name set to a text name.
// Callers must therefore look at the name first. nat matters for reasons 11, 13 and 20 only, where
// 3 selects the local text.
int32_t SessionErrorLineCode(int32_t reason, int32_t nat, const char** name) {
    *name = nullptr;
    // Line-code ids of the error texts.
    enum : int32_t {
        kInternal = 39,
        kNetwork = 40,
        kSignInPC = 43,
        kPermissionsPS3 = 45,
        kLinkDisconnectPS3 = 29,
        kRemoteGame = 49,
        kUnavailable = 50,
        kHandshaking = 51,
        kMigrateLocalStrict = 52,
        kMigrateRemoteStrict = 53,
        kLocalStrict = 54,
        kRemoteStrict = 55,
        kLatency = 56,
        kStarted = 57,
        kGameFull = 58,
        kNetworkFull = 59,
        kArbitration = 62,
        kKicked = 63,
        kNetworkDropped = 64,
        kClosing = 65,
        kUnknown = 67,
    };
    switch (reason) {
        case 2:
            return kInternal;
        case 3:
            return kNetwork;
        case 4:
            return kLinkDisconnectPS3;
        case 5:
            return kSignInPC;
        case 6:
        case 7:
            return kPermissionsPS3;
        case 8:
            *name = "KTPC090TEXT";
            return -1;
        case 9:
            return kRemoteGame;
        case 10:
            return kUnavailable;
        case 11:
            // Three outcomes: nat 3 blames the local side, nat 2 the remote side, and any other
            // value gets the named text.
            if (nat == 3)
                return kLocalStrict;
            if (nat == 2)
                return kRemoteStrict;
            *name = "KTPC091TEXT";
            return -1;
        case 12:
            return kHandshaking;
        case 13:
            // Unlike reason 11 there is no neutral text here, so every nat other than 3 counts as
            // remote.
            return nat == 3 ? kLocalStrict : kRemoteStrict;
        case 14:
            return kLatency;
        case 15:
            return kStarted;
        case 16:
            return kGameFull;
        case 17:
            return kNetworkFull;
        case 19:
            return kArbitration;
        case 20:
            // A nat that is neither 3 nor 2 falls back to the dropped-network text.
            return nat == 3 ? kMigrateLocalStrict : nat == 2 ? kMigrateRemoteStrict : kNetworkDropped;
        case 21:
            return kKicked;
        case 22:
        case 24:
        case 25:
            return kNetworkDropped;
        case 23:
            return kClosing;
        case 26:
            // The join's compatibility values differ: the join-failure text.
            *name = "KTPC006TEXT";
            return -1;
        default:
            return kUnknown;
    }
}

const char* GetSessionErrorText(int32_t reason, int32_t nat) {
    const char* name = nullptr;
    const int32_t id = SessionErrorLineCode(reason, nat, &name);
    return name != nullptr ? SessionTextByName(name) : SessionTextById(id);
}

RulesFactory GetRulesFactory() { return g_rulesFactory; }

void SessionGateway::SetPlayerInputDelay(int32_t sender, uint32_t delay) {
    // Compared while still unsigned: a huge delay is cut to the maximum before the conversion
    // could make it negative.
    OnPeerInputDelay(sender, delay > uint32_t(kMaxGatewayInputDelay) ? uint32_t(kMaxGatewayInputDelay) : delay);
}

SessionManagerView& GameSessionCallbacks::Manager() { return NullSessionManagerView(); }

// One shared object, built on first use, stands in where the callbacks supply no manager of their
// own.
SessionManagerView& NullSessionManagerView() {
    static SessionManagerView none;
    return none;
}

GameSession::GameSession() : m_sessionCallbacks(&g_defaultCallbacks) {}

// The rules end first, while the gateway still exists, so ending the game can still reach it.
GameSession::~GameSession() {
    LeaveGame();
    DeleteGateway();
}

// From the in-game state on, the value latched by EnterMatch counts, not the present number of
// players. A two-player match therefore stays multiplayer after one of them leaves. A latched
// local game is treated alike; before that, the live count decides.
bool GameSession::IsMultiplayer() const {
    const int32_t state = NetworkSessionState();
    if (state >= kStateInGame || (state < 0 && m_multiplayerLatched))
        return m_multiplayerLatched;
    return ConnectedPlayerCount() > 1;
}

// Null brings back the default object, so calls through the pointer need no null test.
void GameSession::SetSessionCallbacks(GameSessionCallbacks* callbacks) {
    m_sessionCallbacks = callbacks != nullptr ? callbacks : &g_defaultCallbacks;
}

void GameSession::SendRequest(SessionRequest::Kind kind, int32_t a, int32_t b) {
    if (g_messageFactory == nullptr) {
        Trace::Printf(TT_Net, TL_Warning, "GameSession: no session messages; request %d is not sent", int32_t(kind));
        return;
    }
    SessionRequest request;
    request.kind = kind;
    request.a = a;
    request.b = b;
    request.session = this;
    // A factory may answer null for a request; nothing is sent then, and no warning is logged.
    if (NetMessage* message = g_messageFactory(request))
        SendMessage(message);
}

// The count includes the player itself while connected, so 1 means it is the last of its team,
// which is how Quit reads it. An absent player or one without a team gives 0.
int32_t GameSession::CountConnectedOnTeam(int32_t player) const {
    const int32_t team = m_setup->GetTeam(player);
    if (m_setup->GetPlayer(player) == nullptr || team < 0)
        return 0;
    int32_t count = 0;
    for (uint32_t i = 0; i < m_setup->PlayerCount(); ++i)
        count += m_setup->GetTeam(int32_t(i)) == team && IsPlayerConnected(int32_t(i)) ? 1 : 0;
    return count;
}

bool GameSession::IsSingleTeamGame() const { return m_setup->Game().singleTeam || GetHostType() == kHostParty; }

void GameSession::CreateSetup(const NetSessionInfo* info, const SetupData* source) {
    m_setup.reset(m_sessionCallbacks->CreateSetupData());
    // The callbacks may decline with null; the plain set-up class is used then.
    if (!m_setup)
        m_setup = std::make_unique<SetupData>();
    m_setup->EnsureAllocated();
    m_setup->ApplySessionInfo(info);
    // Copied after the session info is applied, so where both write a value the copied one stays.
    if (source != nullptr)
        m_setup->Copy(*source);
}

// Fails without touching the set-up when there is no network session or the info is refused. A
// client only copies; the host also hands out teams again.
bool GameSession::ApplySessionInfo(const NetSessionInfo& info, const SetupData& source) {
    if (NetworkSessionState() < 0 || !UpdateSessionInfo(info))
        return false;
    m_setup->Copy(source);
    if (!IsHost())
        return true;
    int32_t team = 0;
    const bool single = IsSingleTeamGame();
    for (uint32_t i = 0; i < m_setup->PlayerCount(); ++i) {
        const int32_t kind = m_setup->GetPlayerKind(int32_t(i));
        // Other slots are skipped without changing the team. Humans in slots 0, 1 and 3 get teams
        // 0, 1 and 0, or team 0 throughout in a single-team game.
        if (kind != kST_Human && kind != kST_PendingHuman)
            continue;
        SendRequest(SessionRequest::kAssignTeam, team, int32_t(i));
        if (!single)
            team = 1 - team;
    }
    return true;
}

int32_t GameSession::CheckJoinable() {
    if (NetworkSessionState() != kStateLobby)
        return kJoinRefusedStarted;
    return m_sessionCallbacks->CheckJoinable(*this);
}

// ---- The map.

uint32_t GameSession::FindAvailableMap(int32_t start, bool backwards, bool stopAtEnd) const {
    // Searches the level list from start for a map that is available here and answers 0 when there
    // is none.
    const RulesLevelList* list = InstalledRulesLevelList();
    const int32_t count = list != nullptr ? int32_t(list->LevelCount()) : 0;
    if (count == 0)
        return 0;
    // A start before the list means its last entry, and one past the end means its first. This
    // also takes the -1 that SetMap passes without a list.
    if (start < 0)
        start = count - 1;
    else if (start >= count)
        start = 0;
    int32_t index = start;
    // Tests start itself first and ends on coming back to it, so no entry is tried twice. With
    // four levels and start 2 the order is 2, 3, 0, 1; with stopAtEnd it is 2, 3 and then 0 is the
    // answer.
    do {
        const uint32_t id = list->LevelIdAt(uint32_t(index));
        if (IsMapAvailable(id))
            return id;
        index += backwards ? -1 : 1;
        if (index >= count) {
            if (stopAtEnd)
                return 0;
            index = 0;
        } else if (index < 0) {
            if (stopAtEnd)
                return 0;
            index = count - 1;
        }
    } while (index != start);
    return 0;
}

// Refuses a map that is not in the list, but lets 0 pass that test. A listed map that is
// unavailable is replaced by the next available one in the given direction.
bool GameSession::SetMap(uint32_t mapId, bool backwards) {
    const RulesLevelList* list = InstalledRulesLevelList();
    if (mapId != 0 && (list == nullptr || !list->Contains(mapId)))
        return false;
    // The search stops at the end of the list, so the id can become 0. That is set like any other
    // id, the answer is still true, and PickRandomMap acts on it later.
    if (!IsMapAvailable(mapId))
        mapId = FindAvailableMap(list != nullptr ? list->IndexOf(mapId) : -1, backwards, true);
    if (SendsSetupMessages())
        SendRequest(SessionRequest::kSetMap, int32_t(mapId), 0);
    else
        m_setup->Game().mapID = mapId;
    return true;
}

// Takes the id found by name as it is, without SetMap's tests for list membership and
// availability. Without a list the id is 0.
void GameSession::SetMapFile(const char* name) {
    const RulesLevelList* list = InstalledRulesLevelList();
    const uint32_t mapId = list != nullptr ? list->FindByName(name) : 0;
    if (SendsSetupMessages())
        SendRequest(SessionRequest::kSetMap, int32_t(mapId), 0);
    else
        m_setup->Game().mapID = mapId;
}

void GameSession::CycleMap(bool backwards) {
    const RulesLevelList* list = InstalledRulesLevelList();
    const int32_t count = list != nullptr ? int32_t(list->LevelCount()) : 0;
    const int32_t index = count > 0 ? list->IndexOf(m_setup->Game().mapID) : -1;
    // Nothing changes when the current map has no place in the list.
    if (index < 0)
        return;
    // Going back adds count - 1 instead of subtracting 1, which keeps the dividend from being
    // negative: with four levels, index 0 gives (0 + 3) % 4 = 3.
    const int32_t next = (index + (backwards ? count - 1 : 1)) % count;
    SetMap(list->LevelIdAt(uint32_t(next)), backwards);
}

void GameSession::PickRandomMap() {
    // Acts only while no map is chosen, so a chosen map also uses up no random number. The result
    // goes straight into the set-up without a message, so the peers agree only if their level
    // lists and available maps do.
    const RulesLevelList* list = InstalledRulesLevelList();
    if (m_setup->Game().mapID != 0 || list == nullptr || list->LevelCount() == 0)
        return;
    // Runs inside the rules' start on every peer, after the simulation's
    // generator was seeded from the agreed start value.
    const auto start = int32_t(SimRandom().Next() % list->LevelCount());
    // Wraps round the list, so 0 remains only when no map at all is available.
    m_setup->Game().mapID = FindAvailableMap(start, true, false);
}

// ---- Teams and slots.

void GameSession::RequestTeam(int32_t team, int32_t player) {
    // Refused once the match runs, for an empty slot, for a team out of range and in a single-team
    // game.
    const int32_t state = NetworkSessionState();
    if (state >= kStateInGame || m_setup->GetPlayer(player) == nullptr || team < 0 ||
        uint32_t(team) >= m_setup->TeamCount() || IsSingleTeamGame())
        return;
    if (SendsSetupMessages()) {
        SendRequest(SessionRequest::kRequestTeam, team, player);
        return;
    }
    // Without messages nobody has to confirm the wish, so it is granted at once.
    m_setup->SetRequestedTeam(player, team);
    m_setup->SetTeam(player, team);
}

void GameSession::AssignTeam(int32_t team, int32_t player) {
    const int32_t state = NetworkSessionState();
    // Only the host may assign. Unlike RequestTeam this also works in a single-team game.
    if (state >= kStateInGame || !IsHost() || m_setup->GetPlayer(player) == nullptr || team < 0 ||
        uint32_t(team) >= m_setup->TeamCount())
        return;
    if (SendsSetupMessages()) {
        SendRequest(SessionRequest::kAssignTeam, team, player);
        return;
    }
    m_setup->SetRequestedTeam(player, team);
    m_setup->SetTeam(player, team);
}

void GameSession::SetSlotKind(int32_t player, int32_t kind) {
    if (m_setup->GetPlayer(player) == nullptr)
        return;
    if (SendsSetupMessages())
        SendRequest(SessionRequest::kSetSlot, player, kind);
    else
        m_setup->SetPlayerKind(player, kind);
}

void GameSession::SetAIDifficulty(uint32_t difficulty) {
    if (SendsSetupMessages())
        SendRequest(SessionRequest::kAIDifficulty, int32_t(difficulty));
    else
        m_setup->Game().aiDifficulty = difficulty;
}

// Takes the first slot from 1 on whose kind is below kST_Closed and answers its index, or -1 when
// there is none. Slot 0 is never given to an AI.
int32_t GameSession::AddAI(int32_t team, bool active) {
    if (m_setup->PlayerCount() < 2)
        return -1;
    for (int32_t slot = 1; slot < int32_t(m_setup->PlayerCount()); ++slot) {
        const PlayerSetupData* player = m_setup->GetPlayer(slot);
        if (player == nullptr || player->kind >= kST_Closed)
            continue;
        // Marked locally at once, because SetSlotKind may only send a request and leave the set-up
        // as it is.
        m_setup->SetPlayerKind(slot, kST_Reserved);
        SetSlotKind(slot, active ? kST_ActiveAI : kST_PassiveAI);
        // AssignTeam may ignore the call, for example away from the host; the slot is taken and
        // returned all the same.
        AssignTeam(team, slot);
        return slot;
    }
    return -1;
}

// The player table and the set-up are swapped together, since both are looked up by the same slot
// index.
void GameSession::MovePlayerSlot(int32_t a, int32_t b) {
    SwapPlayerTableSlots(a, b);
    if (PlayerSetupData* first = m_setup->GetPlayer(a))
        first->SwapWith(m_setup->GetPlayer(b));
}

// Moves the slots of one kind together, starting at index, and leaves index just behind them, so
// another kind can follow from there. For kind K, the slots A K B K become K A B K, then K K B A,
// and index ends at 2.
void GameSession::CompactPlayers(int32_t kind, int32_t& index) {
    const auto count = int32_t(m_setup->PlayerCount());
    for (int32_t position = index < 0 ? 0 : index; position < count; ++position) {
        if (m_setup->GetPlayerKind(position) != kind) {
            int32_t next = position + 1;
            while (next < count && m_setup->GetPlayerKind(next) != kind)
                ++next;
            // No slot of this kind is left. index keeps its value, even a negative one if none was
            // found at all.
            if (next >= count)
                return;
            MovePlayerSlot(position, next);
        }
        index = position + 1;
    }
}

// ---- Ready and launch.

void GameSession::SendReady() {
    // A party match waits for the exact number of humans it expects. Other games wait until no
    // player is pending and the callbacks do not object.
    if (IsPartyMatch()) {
        if (uint32_t(m_setup->CountHumanPlayers()) != m_setup->Game().expectedHumans)
            return;
    } else {
        if (m_setup->CountPendingPlayers() != 0)
            return;
        bool complete = false;
        // Holds the message back only when CheckReady answers true and reports incomplete; when it
        // answers false, complete is ignored.
        if (m_sessionCallbacks->CheckReady(*this, complete) && !complete)
            return;
    }
    SendRequest(SessionRequest::kReady, 1);
}

void GameSession::SetPlayerReady(int32_t player, bool ready) {
    if (PlayerSetupData* slot = m_setup->GetPlayer(player))
        slot->ready = ready;
    // Records that the local player's ready state has been applied; a later false does not clear
    // it here.
    if (ready && player == LocalPlayerIndex())
        m_localReadyEchoed = true;
}

void GameSession::OnReady(int32_t player, bool ready) {
    SetPlayerReady(player, ready);
    // A party match needs no launch command to go on: the last player to become ready starts the
    // arbitration.
    if (IsPartyMatch() && m_setup->AreAllReady())
        BeginArbitration();
}

void GameSession::BeginArbitration() {
    const int32_t state = NetworkSessionState();
    // Once the state has reached arbitration, further ready messages do not start it again.
    if (state >= 0 && state < kStateArbitrating)
        StartArbitration();
}

void GameSession::SendPreLaunch() {
    if (NetworkSessionState() < 0)
        return;
    SendRequest(SessionRequest::kPreLaunch, 0, int32_t(m_launchFlags));
}

bool GameSession::RequestLaunch() {
    const int32_t state = NetworkSessionState();
    // A launch from within a running game is allowed for the party match host type only.
    if (state < 0 || state > kStateInGame || (state == kStateInGame && GetHostType() != kHostPartyMatch))
        return false;
    if (!IsHost() || !AllRegistered() || !m_setup->AreAllReady())
        return false;
    Launch();
    return true;
}

void GameSession::Launch() {
    // Machine-local until it travels: every peer then seeds the simulation
    // from the same agreed value.
    RandomGenerator generator;
    generator.Seed(uint32_t(OsReadCycleCounter()));
    // The hook runs before both messages, so what it sends or changes comes ahead of the launch.
    OnBeforeLaunch();
    // The seed goes out before the launch request, which carries the host's delay and the launch
    // flags.
    SendRequest(SessionRequest::kSeed, int32_t(generator.Next()));
    SendRequest(SessionRequest::kLaunch, HostInputDelay(), int32_t(m_launchFlags));
}

// Each flag is overwritten, so an absent bit switches it off. StartGateway reads both, so they
// must be taken before it runs.
void GameSession::TakeLaunchFlags(uint32_t flags) {
    m_syncTracing = (flags & kLaunch_SyncTracing) != 0;
    m_hostInputDelay = (flags & kLaunch_HostInputDelay) != 0;
}

void GameSession::EnterMatch() {
    if (NetworkSessionState() >= 0)
        SetNetworkSessionState(kStateInGame);
    // Counts the players directly: in the state just set, IsMultiplayer would answer the old
    // latch.
    m_multiplayerLatched = ConnectedPlayerCount() > 1;
    LatchPlayerCount();
    m_matchClock = 0.0;
}

// ---- The input delay.

double GameSession::EstimateInputDelay(double rtt, double deviation, double loss) {
    // A game with one player waits for nobody and needs no delay. Otherwise round trip, deviation
    // and loss are weighted by the settings, summed with a base, and raised to a minimum.
    if (!IsMultiplayer())
        return 0.0;
    const InputDelaySettings& settings = g_inputDelay;
    const uint32_t rate = SendRateDivisor();
    double base = settings.baseline - 0.6;
    double lossFactor = settings.lossDivisor;
    double minimum = 2.0;
    // A send rate divisor of 2 or more drops the 0.6 reduction, doubles the weight of loss and
    // raises the minimum from 2 to 3.
    if (rate >= 2) {
        base = settings.baseline;
        lossFactor = settings.lossDivisor * 2.0;
        minimum = 3.0;
    }
    const double estimate = (rtt - settings.rttDifference) / settings.rttDivisor + deviation / settings.stdevDivisor +
                            loss * lossFactor + base;
    // Kept as the last measurement. The estimate is stored before the minimum applies, so it can
    // be lower than the delay returned.
    m_lastRoundTrip = rtt;
    m_lastDeviation = deviation;
    m_lastEstimate = estimate;
    m_lastMinimum = minimum;
    // An estimate of 1.4 gives 2 at divisor 1 and 3 at divisor 2.
    return estimate > minimum ? estimate : minimum;
}

int32_t GameSession::HostInputDelay() {
    double rtt = 0.0;
    double deviation = 0.0;
    double loss = 0.0;
    WorstLink(rtt, deviation, loss);
    return int32_t(std::floor(EstimateInputDelay(rtt, deviation, loss)));
}

// Passes the reciprocal divisors to RouteQuality, the same weights EstimateInputDelay gives round
// trip and deviation. Without a session or a measured route the answer is 0, below the usual
// minimum.
int32_t GameSession::LocalInputDelay() {
    double rtt = 0.0;
    double deviation = 0.0;
    double loss = 0.0;
    if (NetworkSessionState() < 0 ||
        !RouteQuality(1.0 / g_inputDelay.rttDivisor, 1.0 / g_inputDelay.stdevDivisor, rtt, deviation, loss))
        return 0;
    return int32_t(std::floor(EstimateInputDelay(rtt, deviation, loss)));
}

bool GameSession::StartGateway(int32_t inputDelay) {
    // Both limits are applied before the conversion to unsigned, where -1 would turn into a huge
    // delay.
    if (inputDelay < 0)
        inputDelay = 0;
    if (inputDelay > kMaxGatewayInputDelay)
        inputDelay = kMaxGatewayInputDelay;
    // The launch flag can switch tracing on here but not off; a setting that is already on stays
    // on.
    m_traceSetting = m_syncTracing || m_traceSetting;
    return CreateGateway(uint32_t(inputDelay), m_hostInputDelay);
}

// ---- The frame and the match.

void GameSession::Tick(double dt) {
    // The session clock counts in every state; the match clock only once the simulation has
    // started.
    m_sessionClock += dt;
    if (m_simulationStarted) {
        // A network game's clock never stops; a local one stops in a pause.
        const bool localPause = m_gateway != nullptr && NetworkSessionState() < 0 && m_setup->CountHumanPlayers() > 0 &&
                                m_gateway->IsPaused();
        if (!localPause)
            m_matchClock += dt;
        // Counts down in a pause too. It fires once, since the value is no longer positive
        // afterwards: at 0.5 seconds a tick, the 10 seconds set by StartSimulation take 20 ticks.
        if (m_policingDelay > 0.0) {
            m_policingDelay -= dt;
            if (m_policingDelay <= 0.0)
                SetPolicing(true);
        }
    }
    // The network comes first, and the gateway is tested only afterwards, because handling
    // messages may create or delete it.
    UpdateNetwork(dt);
    if (m_gateway != nullptr) {
        m_gateway->Update();
        // Tested again because the update can call back into this session and remove the gateway.
        if (m_gateway != nullptr && m_gateway->HasEnded())
            DeleteGateway();
    } else if (m_endPending) {
        // Cleared before the callback, so an end requested from inside it is not lost.
        m_endPending = false;
        m_sessionCallbacks->OnGameEnd(*this);
    }
    Update(dt);
}

void GameSession::StartSimulation() {
    m_simulationStarted = true;
    m_policingDelay = kPolicingDelay;
    // Delivers a pause that RequestPause had to hold back because nothing was running yet.
    if (m_pausePending) {
        m_pausePending = false;
        if (m_gateway != nullptr)
            m_gateway->RequestPause();
    }
}

// With a gateway the end comes later: it is asked to quit, and Tick deletes it once it has ended.
// Without one, report decides whether OnGameEnd is called now or by a later Tick. saveCheckpoint
// matters only to a gateway.
void GameSession::EndGame(bool saveCheckpoint, bool report) {
    Quit();
    if (m_gateway != nullptr) {
        m_gateway->Unpause();
        m_gateway->RequestQuit(saveCheckpoint);
        return;
    }
    m_endPending = true;
    if (report) {
        m_endPending = false;
        m_sessionCallbacks->OnGameEnd(*this);
    }
}

void GameSession::Quit() {
    // Set in every state, even when there is no running network match to leave.
    m_quitting = true;
    if (NetworkSessionState() != kStateInGame)
        return;
    const int32_t local = LocalPlayerIndex();
    // The last connected player of a team ends the match and records the result; with a team mate
    // still connected, only the local player is removed.
    if (CountConnectedOnTeam(local) == 1) {
        RecordMatchTime(2);
        EndMatch(2);
    } else {
        RemovePlayer(local, 2);
    }
}

// Prefers the simulation's ticks to the frame clock, which sums frame times: 900 ticks of 1/30
// second are 30 seconds. The clock serves while no tick has run.
double GameSession::MatchTime() const {
    if (m_gateway != nullptr && m_gateway->TickCount() > 0)
        return double(m_gateway->TickCount()) * m_gateway->TickSeconds();
    return m_matchClock;
}

void GameSession::RecordMatchTime(int32_t outcome) {
    if (GetHostType() == kHostParty)
        return;
    // Stored before RecordMatchResult is called, so the time is there when the result is written.
    m_recordedMatchTime = MatchTime();
    RecordMatchResult(outcome);
}

// Surrenders for the whole team of the local player, and only from the current session with a
// gateway.
void GameSession::Surrender() {
    if (!m_sessionCallbacks->IsCurrentSession(*this) || m_gateway == nullptr)
        return;
    m_gateway->SendSurrender(m_setup->GetTeam(LocalPlayerIndex()));
}

void GameSession::SyncRequest(int32_t player) {
    if (m_sessionCallbacks->IsCurrentSession(*this))
        SendRequest(SessionRequest::kSyncRequest, player);
}

void GameSession::RequestLateJoinSync() {
    if (!IsNetSessionActive() || GetHostType() == kHT_Party || !IsLocalHost())
        return;
    GameSession* current = GetCurrentGameSession();
    const SessionRules* rules = current != nullptr ? current->Rules() : nullptr;
    if (rules == nullptr)
        return;
    // Asks for a sync for each slot whose player is not connected but still alive in the rules.
    // The slots come from the current session, and SyncRequest sends nothing when this is not that
    // session.
    for (uint32_t p = 0; p < current->Setup().PlayerCount(); ++p)
        if (!current->IsPlayerConnected(int32_t(p)) && rules->HoldsLivePlayer(int32_t(p)))
            SyncRequest(int32_t(p));
}

void GameSession::ReturnToLobby() {
    m_sessionClock = 0.0;
    m_matchClock = 0.0;
    m_expiryTime = 0.0;
    m_simulationStarted = false;
    m_pausePending = false;
    m_multiplayerLatched = false;
    m_endPending = false;
    // The level left was quit; the next one is not.
    m_quitting = false;
    m_quitRequested = false;
    // Only an ended match moves back to the lobby state; other states, including the negative one,
    // stay.
    if (NetworkSessionState() == kStateEnded)
        SetNetworkSessionState(kStateLobby);
    // The hook still sees the slots as the match left them; they are reset below.
    OnReturnToLobby();
    for (uint32_t i = 0; i < m_setup->PlayerCount(); ++i) {
        PlayerSetupData* player = m_setup->GetPlayer(int32_t(i));
        // Connected humans keep their entry for the next game; AI players and those who left are
        // cleared.
        if (player != nullptr && !(player->kind == kST_Human && IsPlayerConnected(int32_t(i))))
            player->Reset();
    }
}

void GameSession::CloseGame(int32_t reason) {
    if (NetworkSessionState() == kStateInGame) {
        if (reason != 0)
            OnGameOver(reason);
        // This host type goes straight back to the lobby; the others stay ended until
        // ReturnToLobby.
        SetNetworkSessionState(GetHostType() == kHostParty ? kStateLobby : kStateEnded);
        OnRegistrationGameEnded();
    }
    // Cleared in every state, which stops the match clock and the policing countdown in Tick.
    m_simulationStarted = false;
}

void GameSession::BroadcastPlayerData(int32_t mask, const String* optionsText) {
    // A mask of -1 sends everything in one request; otherwise bits 0 to 3 send one request each.
    // Since -1 has bit 0 set, the option recording at the end applies to it too.
    if (mask == -1) {
        SendRequest(SessionRequest::kPlayerInfo, 0);
    } else {
        // The order must match the mask bits: a mask of 5 sends the options and the statistics.
        const SessionRequest::Kind kinds[] = {SessionRequest::kPlayerOptions, SessionRequest::kPlayerGUID,
                                              SessionRequest::kPlayerStats, SessionRequest::kPlayerExtended};
        for (int32_t bit = 0; bit < 4; ++bit)
            if ((mask & (1 << bit)) != 0)
                SendRequest(kinds[bit], 0);
    }
    // A recorded game replays the option change at the frame it was made.
    if ((mask & 1) != 0 && optionsText != nullptr && m_sessionCallbacks->IsCurrentSession(*this) &&
        m_gateway != nullptr && m_gateway->IsRecording() && m_rules != nullptr)
        m_gateway->SendOptions(*optionsText);
}

void GameSession::OnPlayerInfoApplied(int32_t player) {
    m_sessionCallbacks->OnPlayerInfo(*this, player);
    // The new data may have been the last thing missing, so readiness is tested again.
    SendReady();
    if (m_rules == nullptr || m_gateway != nullptr)
        return;
    // With rules but no gateway yet, the player joins the game directly. One without a team gets
    // team 0 first, so AddPlayer finds it set.
    if (m_setup->GetTeam(player) < 0 && m_setup->TeamCount() > 0)
        m_setup->SetTeam(player, 0);
    m_rules->AddPlayer(player);
}

void GameSession::DropGatewayRecorder() {
    if (m_gateway != nullptr)
        m_gateway->DropRecorder();
}

void GameSession::SendVoiceToAll(const uint8_t* bytes, uint32_t length) {
    if (NetworkSessionState() < 0 || length == 0)
        return;
    // No slot is left out here, the local one included.
    for (uint32_t i = 0; i < m_setup->PlayerCount(); ++i)
        SendVoice(int32_t(i), bytes, length);
}

bool GameSession::CreateLevelRules(int32_t determinism) {
    // The old game ends before the factory is tried, so a failure leaves no game running.
    LeaveGame();
    if (g_rulesFactory == nullptr)
        return false;
    m_rules = g_rulesFactory(determinism);
    if (m_rules == nullptr)
        return false;
    m_runsGame = true;
    // When the start fails the rules stay in place until LeaveGame ends and deletes them.
    return m_rules->StartGame(*this);
}

bool GameSession::CreateLevelRules() {
    const uint32_t map = m_setup->Game().mapID;
    const RulesLevelList* list = InstalledRulesLevelList();
    RulesLevelInfo level;
    // Without a list, or with map 0, the level's default values are used; only a map missing from
    // an existing list stops the start.
    if (list != nullptr && map != 0 && !list->FindLevel(map, level)) {
        Trace::Printf(TT_Net, TL_Error, "GameSession: the map %u is not in the level list; no level starts", map);
        LeaveGame();
        return false;
    }
    return CreateLevelRules(level.determinism);
}

// Ends and deletes the rules the session owns. Without rules it does nothing, not even wait for
// saves, so it can be called before every start.
void GameSession::LeaveGame() {
    if (m_rules == nullptr)
        return;
    // What the game wrote last (a checkpoint, the results) is on disk first.
    if (g_pendingSavesWait != nullptr)
        g_pendingSavesWait();
    // The game layer's hook, while the rules still run.
    OnLeaveGame();
    // Cleared first: what ending the game calls back sees no rules.
    SessionRules* rules = m_rules;
    m_rules = nullptr;
    m_runsGame = false;
    // Called through the local pointer. A nested LeaveGame finds no rules and returns, so they are
    // not deleted twice.
    rules->EndGame();
    delete rules;
}

bool GameSession::CreateGateway(uint32_t initialDelay, bool delayBySync) {
    // The old gateway goes first, so after a failure here the session has none.
    DeleteGateway();
    if (g_factory == nullptr)
        return false;
    m_gateway = g_factory(*this);
    if (m_gateway == nullptr)
        return false;
    // The set-up is lent as a plain pointer; the session still owns it.
    m_gateway->Init(m_setup.get(), initialDelay, delayBySync);
    return true;
}

void GameSession::DeleteGateway() {
    // m_gateway still points at the object while its destructor runs, unlike m_rules, which
    // LeaveGame clears first.
    delete m_gateway;
    m_gateway = nullptr;
}

void GameSession::OnInPlay() {
    m_inPlay = true;
    m_monitoring = true;
    // The start countdown's end is the simulation's start.
    StartSimulation();
    // Separate from the pause that StartSimulation delivers. Without a gateway the wish stays set.
    if (m_pauseAtStart && m_gateway != nullptr) {
        m_pauseAtStart = false;
        m_gateway->RequestPause();
    }
    if (m_callbacks != nullptr)
        m_callbacks->OnGameRunning(*this);
}

// This and the next three notices pass an event to m_callbacks, which may be null, unlike
// m_sessionCallbacks.
void GameSession::OnGameStarted() {
    if (m_callbacks != nullptr)
        m_callbacks->OnGameStarted(*this);
}

void GameSession::OnGameQuit() {
    if (m_callbacks != nullptr)
        m_callbacks->OnGameEnded(*this);
}

void GameSession::OnGamePaused() {
    if (m_callbacks != nullptr)
        m_callbacks->OnGamePaused(*this);
}

void GameSession::OnGameUnpaused() {
    if (m_callbacks != nullptr)
        m_callbacks->OnGameUnpaused(*this);
}

SessionManagerCallbacks* GameSession::SetCallbacks(SessionManagerCallbacks* callbacks) {
    SessionManagerCallbacks* previous = m_callbacks;
    m_callbacks = callbacks;
    return previous;
}

int32_t GameSession::TargetDelay(bool) const { return kDefaultTargetDelay; }

bool GameSession::IsSlotOccupied(int32_t player) const {
    const PlayerSetupData* entry = m_setup->GetPlayer(player);
    return entry != nullptr && entry->IsOccupied();
}

int32_t GameSession::HighestOccupiedSlot() const {
    // Compares before it decrements: four slots are visited as 3, 2, 1, 0, and an empty set-up
    // goes straight to -1.
    for (auto player = int32_t(m_setup->PlayerCount()); player-- > 0;)
        if (IsSlotOccupied(player))
            return player;
    return -1;
}

int32_t GameSession::HostIndex() const {
    for (int32_t player = 0; player < int32_t(m_setup->PlayerCount()); ++player)
        if (IsHostPlayer(player))
            return player;
    // Slot 0 is also the answer when no slot is the host's, so callers cannot tell the two cases
    // apart.
    return 0;
}

// Keeps the list free of duplicates and of negative indices such as the -1 used for no slot.
void GameSession::MarkPlayerQuit(int32_t player) {
    if (player >= 0 && !HasPlayerQuit(player))
        m_quitPlayers.PushBack(player);
}

FlashMovieInstance* GameSession::SetPostMissionMovie(FlashMovieInstance* movie) {
    FlashMovieInstance* previous = m_postMissionMovie;
    m_postMissionMovie = movie;
    return previous;
}

// Before the simulation starts the wish is kept for StartSimulation; without a gateway it is
// dropped.
void GameSession::RequestPause() {
    if (m_gateway == nullptr)
        return;
    if (m_simulationStarted)
        m_gateway->RequestPause();
    else
        m_pausePending = true;
}

}  // namespace Yx
