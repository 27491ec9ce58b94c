/*
 * Adds the game's own decisions to the base session m_self: which missions are open, when the
 * lobby deploys, who may join, and how experience and results are booked. Requests pass through a
 * replaceable sender, which sends a network message or, in local play, changes the set-up
 * directly. A player's readiness starts a countdown in the game record; DoUpdate runs it down and
 * the host then asks for the relaunch. The selected map lives in that game record but the mission
 * in the base's game data, so the two are read from different places. Progress checks walk the
 * set-up's slots and skip those without a human's extended record.
 */
#include "game/session/oxil_session.h"

#include <algorithm>

#include "core/trace.h"
#include "game/player/co_controller.h"
#include "game/rules/data/experience.h"
#include "game/rules/game_rules.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/stat_list.h"
#include "game/session/lobby_messages.h"
#include "game/session/oxil_setup_data.h"
#include "net/current_session.h"
#include "net/net_game_session.h"
#include "net/net_identity.h"
#include "net/net_session.h"
#include "net/net_session_info.h"
#include "net/rules_level_list.h"
#include "net/session_messages.h"
#include "ui/flash/flash_manager.h"

namespace Yx {

namespace {

// The answer of DoCheckJoinable for the refusals it decides itself; other answers come from the
// session callbacks.
constexpr int32_t kRefuseJoin = 15;
// The one network state in which DoCheckJoinable goes on to ask the callbacks. Negative states
// mean there is no network session.
constexpr int32_t kLobbyState = 5;
// The departure outcomes a player keeps (quit, left).
constexpr int32_t kOutcomeQuit = 4;
constexpr int32_t kOutcomeLeft = 5;
constexpr int32_t kOutcomeWin = 1;
constexpr int32_t kOutcomeLose = 2;

OxilLobbyMessages g_defaultMessages;
// Null selects the default sender. The pointer is borrowed: replacing it deletes nothing.
OxilLobbyMessages* g_messages = nullptr;


// A kill's awards reach the current game session through the rules.
void AwardCurrentKillXP(uint32_t xp) {
    // The session is looked up at each call, so the hook stays installed while sessions come and
    // go; an award without one is dropped.
    if (OxilSession* session = OxilSession::Of(GetCurrentGameSession()))
        session->AwardKillXP(xp);
}
void ShareCurrentReward(uint32_t amount) {
    if (OxilSession* session = OxilSession::Of(GetCurrentGameSession()))
        session->ShareReward(amount);
}
// The constant exists for its initialiser, which installs both hooks during static initialisation.
const bool g_awardsInstalled = (SetSessionAwardHooks({&AwardCurrentKillXP, &ShareCurrentReward}), true);

// An empty slot, a non-human and a human whose extended data is absent all count as having no
// record.
bool HasRecord(const PlayerSetupData* player) { return player != nullptr && player->IsHuman() && player->extended; }

// Without a network session the lobby's requests apply here at once.
bool AppliesLocally(const GameSession& session) { return session.NetworkSessionState() < 0; }

}  // namespace

// ---- The lobby messages.

// Local play (no network session) applies a request at once: its one peer
// is the host, and the lobby of local play may run under a gateway.

void OxilLobbyMessages::SendSetGameMap(GameSession& session, uint32_t map) {
    // With a network session nothing is written here: the map changes when the message is handled,
    // in the order the host sends.
    if (!AppliesLocally(session))
        return session.SendMessage(new NetMsgSetGameMap(map));
    if (OxilGameData* game = OxilSetupData::GameOf(session.Setup()))
        game->selectedMap = map;
}

void OxilLobbyMessages::SendSetMission(GameSession& session, uint32_t mission) {
    if (!AppliesLocally(session))
        return session.SendMessage(new NetMsgSetMission(mission));
    // Stored signed; the readers in this file cast it back to unsigned, so the value survives the
    // round trip.
    session.Setup().Game().missionID = int32_t(mission);
}

void OxilLobbyMessages::SendRelaunch(GameSession& session, uint32_t map, uint32_t mission) {
    if (!AppliesLocally(session))
        return session.SendMessage(new NetMsgRelaunch(map, mission));
    // Local play has no message handler to start the relaunch, so the request goes straight to the
    // session's owner.
    if (OxilSession* oxil = OxilSession::Of(&session))
        oxil->SelectMissionThroughOwner(map, mission);
}

void OxilLobbyMessages::SendPatchVersion(GameSession& session, uint32_t patch) {
    if (!AppliesLocally(session))
        return session.SendMessage(new NetMsgPatchVersion(patch));
    if (OxilGameData* game = OxilSetupData::GameOf(session.Setup()))
        game->patchLevel = patch;
}

void OxilLobbyMessages::SendSyncLoadout(GameSession& session, int32_t player) {
    // Local play: every slot already holds its own loadout.
    if (!AppliesLocally(session))
        session.SendMessage(NetMsgSyncLoadout::FromPlayer(player, &session));
}

void OxilLobbyMessages::SendSetExpiration(GameSession& session, float seconds) {
    // Local play drops the request; no expiry time is set here.
    if (!AppliesLocally(session))
        session.SendMessage(new NetMsgSetExpiration(seconds));
}

void OxilLobbyMessages::SendFindSessions(GameSession& session, uint32_t attempt) {
    // Local play has nobody to search with.
    if (!AppliesLocally(session))
        session.SendMessage(new NetMsgFindSessions(kHT_Public, attempt));
}

OxilLobbyMessages& GetOxilLobbyMessages() { return g_messages != nullptr ? *g_messages : g_defaultMessages; }

// Returns what was installed before, null for the default, so a caller can put it back by passing
// the result in again.
OxilLobbyMessages* SetOxilLobbyMessages(OxilLobbyMessages* messages) {
    OxilLobbyMessages* previous = g_messages;
    g_messages = messages;
    return previous;
}

// ---- The session.

OxilSession::~OxilSession() {
    ReleaseResourceLocks();
    // A post-mission movie the lobby never took goes with the session.
    FlashMovieInstance* movie = m_self.SetPostMissionMovie(nullptr);
    // The swap above clears the session's pointer before the movie is released. Either side may be
    // missing: the flash manager may already be gone, or no movie was waiting.
    if (FlashManager* flash = FlashManager::Get(); flash != nullptr && movie != nullptr)
        flash->ReleaseMovie(movie, true);
}

OxilGameData* OxilSession::Game() const { return OxilSetupData::GameOf(m_self.Setup()); }

OxilPlayerData* OxilSession::Player(int32_t slot) const { return OxilSetupData::PlayerOf(m_self.Setup(), slot); }

// Null means the slot does not count for progress; callers skip it rather than treat it as zero
// experience.
const ExtendedOxilProfileData* OxilSession::ProgressOf(int32_t slot) const {
    const PlayerSetupData* player = m_self.Setup().GetPlayer(slot);
    return HasRecord(player) ? ExtendedOxilProfileData::Of(player) : nullptr;
}

void OxilSession::SelectMissionThroughOwner(uint32_t map, uint32_t mission) {
    if (m_owner == nullptr)
        return;
    // RelaunchMatch takes no map or mission, so the selection has to be made first.
    m_owner->SelectMission(map, mission);
    m_owner->RelaunchMatch();
}

// ---- Missions.

bool OxilSession::IsMissionUnlocked(uint32_t map, uint32_t mission) const {
    // The owner's switch comes before every other test, even whether the map is in the level list.
    if (m_owner != nullptr && m_owner->UnlockAllMissions())
        return true;
    return IsMissionAvailable(map, mission);
}

// Tests run from the list outward: the level must exist, then the mission, then its gates, then
// the rank. An unknown map or mission is not available.
bool OxilSession::IsMissionAvailable(uint32_t map, uint32_t mission) const {
    const RulesLevelList& list = GetRulesLevelList();
    RulesLevelInfo level;
    if (!list.FindLevel(map, level))
        return false;
    // Such a level answers true for whatever mission number is asked; the number is not looked up.
    if (level.devOnly || level.missionIds.IsEmpty())
        return true;
    RulesMissionInfo info;
    if (!list.FindMission(map, mission, info) || !AreMissionGatesMet(map, mission))
        return false;
    // The highest experience in the session decides for everybody. The player who meets the gates
    // need not be the one who has the rank.
    return Experience::GetRankFromXP(GetHighestPlayerXP()) >= info.minRank;
}

bool OxilSession::AreMissionGatesMet(uint32_t map, uint32_t mission) const {
    RulesMissionInfo info;
    if (!GetRulesLevelList().FindMission(map, mission, info))
        return false;
    // The gates are a flat list read in pairs, so fewer than two entries make no gate and the
    // mission is open even when no slot has a record.
    if (info.gates.Count() < 2)
        return true;
    for (int32_t slot = 0; slot < m_self.CountSetupSlots(); ++slot) {
        const ExtendedOxilProfileData* progress = ProgressOf(slot);
        if (progress == nullptr)
            continue;
        // One player must hold every medal alone; medals spread over two players do not add up.
        bool all = true;
        // Steps by pairs and ignores an odd last entry: with five entries it checks (0, 1) and (2,
        // 3) and leaves entry 4 out.
        for (uint32_t g = 0; g + 1 < info.gates.Count() && all; g += 2)
            all = progress->GetGateMedal(info.gates[g], info.gates[g + 1]) != 0;
        if (all)
            return true;
    }
    return false;
}

bool OxilSession::IsSurvivalMissionBeaten(uint32_t mission) const {
    RulesMissionInfo info;
    if (!GetRulesLevelList().FindMission(kMap_Survival, mission, info))
        return false;
    for (int32_t slot = 0; slot < m_self.CountSetupSlots(); ++slot) {
        const ExtendedOxilProfileData* progress = ProgressOf(slot);
        // A mission the player has no wave count for gives null and counts as not beaten.
        const uint32_t* waves =
            progress != nullptr ? progress->wavesCompleted.Find(GateKey(kMap_Survival, mission)) : nullptr;
        if (waves != nullptr && *waves >= kSurvivalBeatenWaves)
            return true;
    }
    return false;
}

// Each unlocked mission overwrites the pick, so the last one in list order wins: with both
// missions of map 1 and only the first of map 2 open, the answer is map 2 and its first mission.
// With nothing open it returns false and leaves map 1, mission 1.
bool OxilSession::PickDefaultMission(uint32_t& map, uint32_t& mission) const {
    map = 1;
    mission = 1;
    bool found = false;
    bool allUnlocked = true;
    const RulesLevelList& list = GetRulesLevelList();
    // Shares the outputs and both flags by reference. A level missing from the list changes
    // nothing, so it does not count as locked.
    const auto pass = [&](uint32_t id) {
        RulesLevelInfo level;
        if (!list.FindLevel(id, level))
            return;
        for (uint32_t m : level.missionIds) {
            if (IsMissionUnlocked(id, m)) {
                map = id;
                mission = m;
                found = true;
            } else {
                allUnlocked = false;
            }
        }
    };
    for (uint32_t id : {1u, 2u, 3u})
        pass(id);
    // Reached only when everything listed in maps 1 to 3 is open. A locked mission in this pass
    // clears allUnlocked again, which also keeps the survival map below from being chosen.
    if (found && allUnlocked)
        pass(kMap_Bonus);
    RulesLevelInfo survival;
    if (found && allUnlocked && list.FindLevel(kMap_Survival, survival)) {
        // Positions 1, 0, 2, 3, ...: the first two exchanged.
        const uint32_t count = survival.missionIds.Count();
        // The bound is at least 2 because of the exchange: with a single mission, i = 0 gives
        // position 1, which is skipped, and i = 1 gives position 0. A bound of 1 would end before
        // that mission was tried.
        for (uint32_t i = 0; i < std::max(count, 2u); ++i) {
            const uint32_t position = i == 0 ? 1 : i == 1 ? 0 : i;
            if (position >= count)
                continue;
            map = kMap_Survival;
            mission = survival.missionIds[position];
            // Stops at the first mission nobody has beaten. When all are beaten the last one tried
            // stays picked, position 3 of four.
            if (!IsSurvivalMissionBeaten(mission))
                break;
        }
    }
    return found;
}

// Each record is held to the cap before comparing; with no records the answer is 0, the lowest
// experience.
uint32_t OxilSession::GetHighestPlayerXP() const {
    uint32_t highest = 0;
    for (int32_t slot = 0; slot < m_self.CountSetupSlots(); ++slot)
        if (const ExtendedOxilProfileData* progress = ProgressOf(slot))
            highest = std::max(highest, std::min(progress->xp, Experience::GetXPCap()));
    return highest;
}

// The sum is 64-bit so many large records cannot overflow it, and the division drops the fraction:
// 100 and 201, both under the cap, give 150. With no records the caller's own value is used, also
// capped.
uint32_t OxilSession::GetAveragePlayerXP(uint32_t localXP) const {
    uint64_t sum = 0;
    uint32_t count = 0;
    for (int32_t slot = 0; slot < m_self.CountSetupSlots(); ++slot)
        if (const ExtendedOxilProfileData* progress = ProgressOf(slot)) {
            // A peer's record is held to the cap: no huge average steers
            // matchmaking.
            sum += std::min(progress->xp, Experience::GetXPCap());
            ++count;
        }
    return count == 0 ? std::min(localXP, Experience::GetXPCap()) : uint32_t(sum / count);
}

// ---- Choosing.

void OxilSession::SetMap(uint32_t map) {
    // When set-up messages are sent, the sender decides whether the change goes over the network
    // or applies at once; otherwise only this peer's record changes.
    if (m_self.SendsSetupMessages())
        return GetOxilLobbyMessages().SendSetGameMap(m_self, map);
    if (OxilGameData* game = Game())
        game->selectedMap = map;
}

void OxilSession::SetMission(uint32_t mission) {
    if (m_self.SendsSetupMessages())
        return GetOxilLobbyMessages().SendSetMission(m_self, mission);
    // The game record is tested although the mission is stored in the base's data: without it the
    // choice is dropped, as it is for the map.
    if (Game() != nullptr)
        m_self.Setup().Game().missionID = int32_t(mission);
}

uint32_t OxilSession::StepGameMap(uint32_t map, bool backwards) const {
    const RulesLevelList& list = GetRulesLevelList();
    uint32_t current = map;
    // Each level at most once: a list where nothing qualifies ends.
    for (uint32_t visits = 0; visits <= list.LevelCount(); ++visits) {
        // The search takes a position in the list, not a map ID, hence the lookup before stepping
        // to the neighbour.
        const int32_t p = list.IndexOf(current);
        const uint32_t candidate = m_self.FindAvailableMap(backwards ? p - 1 : p + 1, backwards, true);
        RulesLevelInfo level;
        // The lobby, map 5, unlisted and dev-only levels are passed over; the search then goes on
        // from the rejected one.
        if (candidate != kMap_Lobby && candidate != 5 && list.FindLevel(candidate, level) && !level.devOnly)
            return candidate;
        // A search that returns the level it started from, or one outside the list, cannot get
        // further, so the caller's map is returned unchanged.
        if (candidate == current || list.IndexOf(candidate) < 0)
            break;
        current = candidate;
    }
    return map;
}

// Does not wrap around: in a list of 1, 2, 3, forward from 3 gives 3 and backwards from 1 gives 1.
// An unknown map or mission also comes back as it was.
uint32_t OxilSession::StepMission(uint32_t map, uint32_t mission, bool backwards) const {
    RulesLevelInfo level;
    if (!GetRulesLevelList().FindLevel(map, level))
        return mission;
    const int32_t j = level.missionIds.Find(mission);
    if (j < 0)
        return mission;
    // The mission was found, so the list has at least one entry and the subtraction cannot wrap.
    const uint32_t last = level.missionIds.Count() - 1;
    if (backwards && j > 0)
        return level.missionIds[uint32_t(j - 1)];
    if (!backwards && uint32_t(j) != last)
        return level.missionIds[uint32_t(j + 1)];
    return mission;
}

// ---- Readiness and launch.

void OxilSession::RequestRelaunch() {
    if (!m_self.AllRegistered() || !m_self.Setup().AreAllReady())
        return;
    bool everyoneDeploys = true;
    for (int32_t slot = 0; slot < m_self.CountSetupSlots(); ++slot) {
        const PlayerSetupData* player = m_self.Setup().GetPlayer(slot);
        if (player == nullptr)
            continue;
        // A human still joining blocks the launch too, since that slot has no readiness to ask for
        // yet.
        if (player->kind == kST_PendingHuman || (player->IsHuman() && !IsPlayerReadyToDeploy(slot)))
            everyoneDeploys = false;
    }
    // A player alone in the session may relaunch without having marked readiness.
    if (!everyoneDeploys && m_self.CountConnectedPlayers() != 1)
        return;
    const OxilGameData* game = Game();
    GetOxilLobbyMessages().SendRelaunch(m_self, game != nullptr ? game->selectedMap : 0,
                                        game != nullptr ? uint32_t(m_self.Setup().Game().missionID) : 0);
}

void OxilSession::ClearReadyFlags() {
    for (int32_t slot = 0; slot < m_self.CountSetupSlots(); ++slot)
        if (OxilPlayerData* player = Player(slot))
            player->readyToDeploy = false;
    // The values here mean idle: DoUpdate skips a negative countdown, and OnReadyToDeploy takes a
    // negative launching player as a free place.
    if (OxilGameData* game = Game()) {
        game->launchingPlayer = -1;
        game->launchCountdown = -1.0f;
    }
}

// Player -1 stands for the local one. Empty and non-human slots count as ready, so they never hold
// up a launch.
bool OxilSession::IsPlayerReadyToDeploy(int32_t player) const {
    const int32_t slot = player == -1 ? m_self.GetLocalPlayerIndex() : player;
    const OxilPlayerData* data = Player(slot);
    return data == nullptr || !data->IsHuman() || data->readyToDeploy;
}

// The first ready player starts the countdown, later ones leave it running, and the one who
// completes the set cuts it to 0. An expired countdown is negative as well, so a player who gets
// ready after it starts a new one if others are still missing.
void OxilSession::OnReadyToDeploy(int32_t player) {
    OxilPlayerData* data = Player(player);
    OxilGameData* game = Game();
    if (data == nullptr || game == nullptr)
        return;
    data->readyToDeploy = true;
    // Zero is not idle: the next DoUpdate takes the frame time off it and launches.
    if (OxilSetupData::AreAllReadyToDeploy(m_self.Setup()))
        game->launchCountdown = 0.0f;
    else if (game->launchCountdown < 0.0f)
        game->launchCountdown = kDeployCountdownSeconds;
    // The first player to get ready keeps this place until ClearReadyFlags.
    if (game->launchingPlayer < 0)
        game->launchingPlayer = player;
}

// The record stays owned by the player's slot; the caller only borrows it.
const SetupExtendedRecord* OxilSession::GetPlayerProfileData(int32_t player) const {
    const PlayerSetupData* data = m_self.Setup().GetPlayer(player);
    return data != nullptr ? data->extended.get() : nullptr;
}

// A gateway means a lock-step level, so a local lobby that runs under one answers false.
bool OxilSession::IsLobbyRunning() const { return m_self.Rules() != nullptr && m_self.Gateway() == nullptr; }

void OxilSession::UpdateHostTypeForSignIn(bool signedIn) {
    auto* net = dynamic_cast<NetGameSession*>(&m_self);
    NetSession* session = net != nullptr ? net->GetNetSession() : nullptr;
    if (session == nullptr)
        return;
    const int32_t type = session->Description() != nullptr ? int32_t(session->Description()->hostType) : 0;
    // Signing in lifts a type up to LAN to private and signing out drops one above LAN to none;
    // the other combinations stay as they are. A missing description counts as type 0.
    if (signedIn && type <= kHT_LAN)
        session->ChangeHostType(kHT_Private);
    else if (!signedIn && type > kHT_LAN)
        session->ChangeHostType(kHT_None);
}

// ---- Experience and results.

void OxilSession::AwardXP(int32_t player, uint32_t amount, bool kill) {
    GameSession* current = GetCurrentGameSession();
    PlayerSetupData* slot = current != nullptr ? current->Setup().GetPlayer(player) : nullptr;
    ExtendedOxilProfileData* record = ExtendedOxilProfileData::Of(slot);
    if (record == nullptr)
        return;
    ExtendedOxilProfileData& progress = *record;
    // A record at or above the cap has no room (never a wrapped one).
    const uint32_t cap = Experience::GetXPCap();
    // With a cap of 1000 and 950 held, an amount of 80 awards 50. The comparison comes first
    // because the unsigned subtraction would wrap for a record above the cap.
    const uint32_t room = progress.xp >= cap ? 0 : cap - progress.xp;
    const uint32_t award = std::min(amount, room);
    StatTable* stats = GrowPlayerStats(player);
    if (award > 0) {
        progress.xp += award;
        const Name name = Name::Intern(kill ? "KillXP" : "LevelXP");
        uint32_t earned = 0;
        if (stats != nullptr) {
            // The stat holds what was earned since the table began, split by source, so the award
            // is added to it rather than replacing it.
            stats->Get(name, earned);
            stats->SetUInt(name, earned + award);
        }
    }
    // Written even when nothing was awarded, so a player at the cap still has a total.
    if (stats != nullptr)
        stats->SetUInt(Name::Intern("TotalXP"), progress.xp);
}

// Every human gets the full amount; only ShareReward divides.
void OxilSession::AwardKillXP(uint32_t amount) {
    for (int32_t slot = 0; slot < m_self.CountSetupSlots(); ++slot) {
        const PlayerSetupData* player = m_self.Setup().GetPlayer(slot);
        if (player != nullptr && player->IsHuman())
            AwardXP(slot, amount, true);
    }
}

float OxilSession::ShareReward(uint32_t amount) {
    // The rules' lock-step count, never the transport's table, which
    // peers see change in different ticks.
    const int32_t players = GetNumSessionPlayers();
    GameRules* rules = GameRules::Current();
    // Leaves before the division, which a count of zero would spoil.
    if (players <= 0 || rules == nullptr)
        return 0.0f;
    // A reward of 100 among four players is 25 each. The share of a player without a controller is
    // not handed to the others.
    const float share = float(amount) / float(players);
    for (uint32_t p = 0; p < rules->PlayerCount(); ++p) {
        if (CoControllerPlayer* controller = CoControllerPlayer::Of(rules->GetPlayerEntity(int32_t(p))))
            controller->AddRewardShare(share);
    }
    return share;
}

void OxilSession::DoRecordMatchResult(int32_t outcome) {
    GameRules* rules = GameRules::Current();
    if (!IsNetSessionActive() || m_self.GetLocalPlayerIndex() < 0 || rules == nullptr)
        return;
    // Whatever is not a win is recorded as a loss, here and in the players' tables.
    const int32_t result = outcome == kOutcomeWin ? kOutcomeWin : kOutcomeLose;
    StatStore::Game().Set(Name::Intern("Outcome"), result, true);
    // The players the Game world still holds, and the gateway's time:
    // the same on every peer.
    const float matchTime = float(m_self.MatchTime());
    const uint64_t counted = rules->CountedPlayers();
    for (int32_t p = 0; p < 64; ++p) {
        // One bit for each player: a mask of 5 selects players 0 and 2. The 1 must be 64 bits
        // wide, since shifting a plain int by 32 or more is undefined.
        if ((counted & (uint64_t(1) << p)) == 0)
            continue;
        StatTable* stats = GrowPlayerStats(p);
        if (stats == nullptr)
            continue;
        int32_t kept = 0;
        stats->Get(Name::Intern("Outcome"), kept);
        // A player who quit or left keeps that outcome but still gets the match time below.
        if (kept != kOutcomeQuit && kept != kOutcomeLeft)
            stats->Set(Name::Intern("Outcome"), result, true);
        stats->Set(Name::Intern("MatchTime"), matchTime);
    }
}

// ---- The base's hooks.

void OxilSession::DoOnBeforeLaunch() {
    if (m_self.NetworkSessionState() < 0)
        return;
    // The humans' common patch level; 0 when two differ.
    bool first = true;
    uint32_t patch = 0;
    for (int32_t slot = 0; slot < m_self.CountSetupSlots(); ++slot) {
        const PlayerSetupData* player = m_self.Setup().GetPlayer(slot);
        const auto* record =
            player != nullptr && player->IsHuman()
                ? ExtendedOxilProfileData::Of(player)
                : nullptr;
        if (record == nullptr)
            continue;
        // The first record sets the level and a later mismatch makes it 0: 7, 7, 7 gives 7, while
        // 7, 8, 7 gives 0, since the last 7 differs from 0 and sets 0 again.
        if (first)
            patch = record->patchVersion;
        else if (record->patchVersion != patch)
            patch = 0;
        first = false;
    }
    // Sent even when no human has a record; the level is then 0.
    GetOxilLobbyMessages().SendPatchVersion(m_self, patch);
}

int32_t OxilSession::DoCheckJoinable() {
    const bool lobby = m_self.Setup().Game().mapID == kMap_Lobby;
    // Away from the lobby map only a LAN session can still be joined, and it must pass the state
    // test below as well.
    if (!lobby && m_self.GetHostType() != kHT_LAN)
        return kRefuseJoin;
    if (m_self.NetworkSessionState() != kLobbyState)
        return kRefuseJoin;
    return m_self.SessionCallbacks().CheckJoinable(m_self);
}

bool OxilSession::DoAssignJoinSlot(uint64_t partyId, int32_t slotHint, int32_t& slot) {
    slot = -1;
    SetupData& setup = m_self.Setup();
    const PlayerSetupData* hinted = setup.GetPlayer(slotHint);
    // The hint is taken only for a slot free or reserved for that party.
    const bool hintFits = hinted != nullptr && (hinted->kind < kST_Closed ||
                                                (hinted->kind == kST_Reserved && hinted->partyID == partyId));
    // The hint also needs a nonzero party that is this session's own. Everyone else gets the first
    // slot the set-up finds free.
    if (partyId != 0 && partyId == m_self.GetSessionID() && hintFits) {
        slot = slotHint;
    } else {
        slot = setup.FindFreeSlot();
        if (slot < 0)
            return false;
        // Reserved at once, so the slot no longer counts as free when the next join asks.
        setup.SetPlayerKind(slot, kST_Reserved);
    }
    // Only a session that already has an expiry gets a new one; 0 means it does not expire.
    if (m_self.ExpiryTime() > 0.0)
        GetOxilLobbyMessages().SendSetExpiration(m_self, m_owner != nullptr ? m_owner->SearchTimeout() : 15.0f);
    return true;
}

void OxilSession::DoCheckExpiration() {
    if (!m_self.IsLocalHost())
        return;
    const double expiry = m_self.ExpiryTime();
    // Written as a negation so that an expiry that is not a number also returns.
    if (!(expiry > 0.0 && expiry < m_self.SessionClock()))
        return;
    // Cleared before the owner is asked, so one expiry acts once even when the owner keeps the
    // session.
    m_self.SetExpiryTime(0.0);
    if (m_owner != nullptr && m_owner->OwnsHostedSession(m_self.GetSessionID()))
        return;
    // Everybody searches again, one attempt further.
    GetOxilLobbyMessages().SendFindSessions(m_self, m_owner != nullptr ? m_owner->SearchNumber() + 1 : 1);
}

bool OxilSession::DoIsLobbyMap() const {
    return m_self.Setup().GetGame() != nullptr && m_self.Setup().Game().mapID == kMap_Lobby;
}

// Only the host sends, one message for each human slot, so the peers enter the mission with the
// host's copy of every loadout.
void OxilSession::DoLaunchPrologue() {
    if (!m_self.IsLocalHost())
        return;
    for (int32_t slot = 0; slot < m_self.CountSetupSlots(); ++slot) {
        const PlayerSetupData* player = m_self.Setup().GetPlayer(slot);
        if (player != nullptr && player->IsHuman())
            GetOxilLobbyMessages().SendSyncLoadout(m_self, slot);
    }
}

void OxilSession::DoUpdate(double dt) {
    OxilGameData* game = Game();
    if (game == nullptr || game->launchCountdown < 0.0f)
        return;
    game->launchCountdown -= float(dt);
    // From 0, a frame of 0.016 gives -0.016: the code below runs now, and the next update returns
    // at the top.
    if (game->launchCountdown > 0.0f)
        return;
    // Every peer counts down but only the host asks. If somebody is not registered or ready at
    // this moment, the countdown is spent and no request follows until a new one is started.
    if (m_self.IsLocalHost() && m_self.AllRegistered() && m_self.Setup().AreAllReady())
        GetOxilLobbyMessages().SendRelaunch(m_self, game->selectedMap, uint32_t(m_self.Setup().Game().missionID));
    // Expired: below 0, so the relaunch goes out once.
    if (game->launchCountdown == 0.0f)
        game->launchCountdown = -0.0001f;
}

void OxilSession::DoLatchPlayerCount() {
    int32_t count = 0;
    for (int32_t slot = 0; slot < m_self.CountSetupSlots(); ++slot)
        count += m_self.IsPlayerConnected(slot) ? 1 : 0;
    // A copy taken at this moment; players who join or leave afterwards do not change it by
    // themselves.
    latchedPlayerCount = count;
}

}  // namespace Yx
