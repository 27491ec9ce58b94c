/*
 * Reads and changes the local player's saved progress, chest, loadouts and flags, and sends
 * requests for statistics, boards and achievements on that player's behalf. Most of the state is
 * one extended record, which can be null; methods then do nothing or answer with a neutral value.
 * The bulk changes take the profile's lock in an inner block, edit the record, let the lock go and
 * then have the record sent to the session. Statistics requests hand over the profile's result
 * store as their destination, and the caching pair moves data between that store and the record.
 * Main menu and mech data come through a replaceable set of hooks.
 */
#include "profile/oxil_profile.h"

#include "core/seam_registry.h"
#include "core/trace.h"
#include "dialogue/line_codes/line_code.h"
#include "game/mechs/data/war_chest.h"
#include "game/rules/data/experience.h"
#include "game/rules/data/loot_lookup.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "net/net_leaderboard.h"
#include "net/net_profile.h"
#include "net/net_stat_reader.h"
#include "net/net_stat_row.h"
#include "net/rules_level_list.h"
#include "profile/data/achievement_ids.h"
#include "profile/game_profile_callbacks.h"
#include "profile/oxil_leaderboard.h"
#include "profile/profile_camera_options.h"
#include "profile/profile_services.h"

namespace Yx {

namespace {

// One set of hooks for the whole program. Members start null, so the code here tests a hook before
// calling it.
OxilProfileHooks s_hooks;

// The platform's achievement indices: none for index 0, the identity after.
constexpr int32_t kPlatformAchievementIndex[kACHV_MAX_ID] = {-1, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                            12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};

// The lifetime request's detail columns, in the order the rows keep them.
constexpr int32_t kLifetimeColumns[] = {2, 37, 4, 7, 8, 5, 6, 9, 10, 11, 12, 13, 14, 15};

// The tutorial dialog's title and body.
constexpr const char* kTutorialTitle = "MSGS010TEXT";
constexpr const char* kTutorialBody = "TTRL065TEXT";

// Copies of a loadout item in an unlocked chest: the one-slot ones fill
// every slot of a mech.
constexpr int32_t kSingleSlotCopies = 6;
// Used for any slot count other than 1, not just for larger ones.
constexpr int32_t kMultiSlotCopies = 2;

}  // namespace

// Replaces the whole set, so a member left null in the argument removes the hook installed before.
// Passing the returned value back in restores the earlier state.
OxilProfileHooks SetOxilProfileHooks(const OxilProfileHooks& hooks) {
    const OxilProfileHooks previous = s_hooks;
    s_hooks = hooks;
    return previous;
}
const OxilProfileHooks& GetOxilProfileHooks() { return s_hooks; }
YX_SEAM("SetOxilProfileHooks.mainMenuScreen", "profile", s_hooks.mainMenuScreen != nullptr);
YX_SEAM("SetOxilProfileHooks.requestMainMenuScreen", "profile", s_hooks.requestMainMenuScreen != nullptr);
YX_SEAM("SetOxilProfileHooks.missionPlayerCount", "profile", s_hooks.missionPlayerCount != nullptr);
YX_SEAM("SetOxilProfileHooks.localPlayerMech", "profile", s_hooks.localPlayerMech != nullptr);

// The cast gives null both when there is no active profile and when the active one is of another
// type, so callers need a single null test.
OxilProfile* OxilProfile::GetLocal() { return dynamic_cast<OxilProfile*>(GameProfile::GetLocal()); }

// ---- The engine profile's operations

bool OxilProfile::CheckTutorialPlayed() {
    {
        // The lock covers the read alone and is gone before the dialog and the pause request. A
        // missing record counts as played, so no dialog comes up for a profile that could not
        // remember the answer.
        LockScope lock(*this);
        const ExtendedOxilProfileData* record = Record();
        if (record == nullptr || record->playedTutorial)
            return true;
    }
    SaveDialog dialog;
    dialog.titleLineCode = LineCode::Register(kTutorialTitle);
    dialog.bodyLineCode = LineCode::Register(kTutorialBody);
    dialog.mode = 1;
    SaveStorage::DisplayDialog(dialog);
    // The session's pause: the gateway's lock-step pause when it is ready,
    // else pending until it is.
    if (GameSession* session = GetCurrentGameSession(); session != nullptr && session->Gateway() != nullptr)
        session->RequestPause();
    // The flag is not set here, so later calls show the dialog again until something else sets
    // playedTutorial.
    return false;
}

// The word is cleared under the lock, and the send follows once the inner block has released it.
// The send is asked for even when there was no record to change.
void OxilProfile::RefreshExtendedData() {
    {
        LockScope lock(*this);
        if (ExtendedOxilProfileData* record = Record())
            record->trailerWord = 0;
    }
    SendExtendedRecord();
}

void OxilProfile::CacheStats() {
    LockScope lock(*this);
    ExtendedOxilProfileData* record = Record();
    if (record != nullptr && StatResults() != nullptr)
        record->CacheStats(*StatResults());
}

void OxilProfile::RestoreCachedStats() {
    LockScope lock(*this);
    if (const ExtendedOxilProfileData* record = Record())
        record->RestoreStats(StatResults());
}

bool OxilProfile::PlayedTutorial() const {
    const ExtendedOxilProfileData* record = Record();
    return record != nullptr && record->playedTutorial;
}

// The search is run for its yes or no, and the level and mission it finds are dropped. Without a
// record the answer is false, so missing data never passes for a finished campaign.
bool OxilProfile::CampaignFinished() const {
    uint32_t level = 0;
    uint32_t mission = 0;
    const ExtendedOxilProfileData* record = Record();
    return record != nullptr && !record->FindNextUnfinishedMission(level, mission);
}

// A 0 can mean that nothing is left or that there is no record. CampaignFinished tells the two
// apart: it is true in the first case and false in the second.
uint32_t OxilProfile::NextCampaignLevel() const {
    uint32_t level = 0;
    uint32_t mission = 0;
    const ExtendedOxilProfileData* record = Record();
    return record != nullptr && record->FindNextUnfinishedMission(level, mission) ? level : 0;
}

bool OxilProfile::IsOnSignedInMenu() {
    return s_hooks.mainMenuScreen != nullptr && s_hooks.mainMenuScreen() == kSignedInMenuScreen;
}

// Acts from the signed-in screen alone, so a player on any other screen is not moved. Without the
// mainMenuScreen hook IsOnSignedInMenu is false and nothing is requested.
void OxilProfile::LeaveSignedInMenu() {
    if (IsOnSignedInMenu() && s_hooks.requestMainMenuScreen != nullptr)
        s_hooks.requestMainMenuScreen(kSignedOutMenuScreen);
}

void OxilProfile::ApplyCameraOptions(bool skip) {
    if (skip || !GetProfileServices().IsNetworkGame())
        return;
    // By meaning: the vertical invert from InvertCameraY, the rotation from
    // the rotation sensitivity.
    const GameOptions* options = Options();
    ApplyProfileCameraInvertVertical(options->invertCameraY);
    ApplyProfileCameraRotationSensitivity(options->cameraRotationSensitivity);
}

// Answers true on every path, also when there is no reader or platform, so the result does not
// tell whether a request went out.
bool OxilProfile::RequestLifetimeStats() {
    LockScope lock(*this);
    NetLeaderboardQueue* reader = StatReader();
    if (reader == nullptr || Platform() == nullptr)
        return true;
    // The queue is cleared before the new request goes in; RequestOwnStats submits without doing
    // so.
    reader->Clear();
    reader->Submit(LifetimeStatsQuery(Platform()->Client().UserId()), StatResults());
    return true;
}

NetLeaderboardQuery OxilProfile::LifetimeStatsQuery(uint64_t user) {
    NetLeaderboardQuery query(NetLeaderboardQuery::kUser, 0);
    query.SetUser(&user);
    query.name = String(kLifetimeBoardName);
    query.scoreKey = kLifetimeScoreColumn;
    // The columns go in exactly in table order, 2, 37, 4 and so on. The rows keep their values by
    // that order, so sorting the table would put values under the wrong statistic.
    for (const int32_t column : kLifetimeColumns)
        query.columns.PushBack(column);
    return query;
}

bool OxilProfile::RequestOwnStats() {
    LockScope lock(*this);
    NetLeaderboardQueue* reader = StatReader();
    if (reader == nullptr || Platform() == nullptr)
        return true;
    // Board -1 with no name: the reader refuses it, as the platform would.
    NetLeaderboardQuery query(NetLeaderboardQuery::kUser, -1);
    const uint64_t user = Platform()->Client().UserId();
    query.SetUser(&user);
    query.scoreKey = -1;
    query.columns.PushBack(0);
    reader->Submit(query, StatResults());
    return true;
}

void OxilProfile::SaveAll() {
    SaveOptions();
    // The flag that an extended file exists is raised only once the write was queued; a refused
    // write leaves the flag as it was.
    if (QueueExtended())
        SetHasExtendedFile(true);
    // Taken for the achievements step only, after the options and the record have been dealt with.
    LockScope lock(*this);
    if (Storage() != nullptr && Achievements() != nullptr)
        Storage()->WriteAchievements(*Achievements());
}

// The callers here release their own LockScope before calling this. Without callbacks nothing is
// sent and the caller is not told.
void OxilProfile::SendExtendedRecord() {
    if (GameProfileCallbacks* callbacks = Callbacks())
        callbacks->SendLocalPlayerInfo(kSendExtendedRecord);
}

// ---- Achievements

int32_t OxilProfile::PlatformAchievementIndex(int32_t index) {
    // The range test comes first because the index goes straight into the table. Index 5 gives 5,
    // while 0 and 24 both give -1, the first from the table and the second from the range test.
    return index >= 0 && index < kACHV_MAX_ID ? kPlatformAchievementIndex[index] : -1;
}

bool OxilProfile::UnlockAchievement(int32_t index) {
    if (index < 0 || index >= kACHV_MAX_ID)
        return false;
    NetProfile* platform = Platform();
    return platform != nullptr && platform->UnlockAchievement(PlatformAchievementIndex(index));
}

bool OxilProfile::UpdateAchievementProgress(int32_t index, float value) {
    OxilAchievementTracker* tracker = AchievementTracker();
    return tracker != nullptr && tracker->UpdateProgress(index, value);
}

void OxilProfile::AddAchievementName(int32_t index, const Name& name) {
    if (OxilAchievementTracker* tracker = AchievementTracker())
        tracker->AddDistinctName(index, name);
}

// ---- Campaign progress

void OxilProfile::UngateAllMissions() {
    {
        // The early return below leaves the whole method, so without a record nothing is sent
        // either.
        LockScope lock(*this);
        ExtendedOxilProfileData* record = Record();
        if (record == nullptr)
            return;
        const RulesLevelList& levels = GetRulesLevelList();
        RulesLevelInfo level;
        for (uint32_t i = 0; i < levels.LevelCount(); ++i) {
            // The same level object is filled again on each pass. Skipping a failed lookup keeps
            // the previous level's missions from being used under this one.
            if (!levels.FindLevel(levels.LevelIdAt(i), level))
                continue;
            for (const uint32_t mission : level.missionIds) {
                // Medals earned stay; only missing ones become Gold.
                if (record->GetGateMedal(level.levelId, mission) == kMMT_None)
                    record->RaiseGateMedal(level.levelId, mission, kMMT_Gold);
            }
        }
    }
    SendExtendedRecord();
}

// For example, limits 3 and 2 give Gold to every mission of levels 1 and 2, to missions up to 2 of
// level 3, and to nothing of level 4. Limits -1 and 2 give missions up to 2 in every level.
void OxilProfile::UnlockLevels(int32_t maxLevel, int32_t maxMission) {
    {
        LockScope lock(*this);
        ExtendedOxilProfileData* record = Record();
        if (record == nullptr)
            return;
        record->xp = 0;
        // Earned medals go here too, so a better one comes back as Gold at most. UngateAllMissions
        // is the variant that keeps them.
        record->gates.Clear();
        uint32_t highest = 0;
        const RulesLevelList& levels = GetRulesLevelList();
        RulesLevelInfo level;
        RulesMissionInfo mission;
        for (uint32_t i = 0; i < levels.LevelCount(); ++i) {
            if (!levels.FindLevel(levels.LevelIdAt(i), level) || level.missionIds.IsEmpty())
                continue;
            const int32_t levelId = int32_t(level.levelId);
            if (maxLevel != -1 && levelId > maxLevel)
                continue;
            for (const uint32_t missionId : level.missionIds) {
                // Higher levels were skipped above, so with a level limit this test holds for the
                // level maxLevel itself. With -1 it holds for every level with a non-negative id,
                // which makes the mission limit general.
                if (levelId >= maxLevel && maxMission != -1 && int32_t(missionId) > maxMission)
                    continue;
                // The lookup's result is not tested, so the object is reset first; otherwise a
                // mission that is not found could count with the rank of the one before it.
                mission = RulesMissionInfo();
                levels.FindMission(level.levelId, missionId, mission);
                // Keeps a running maximum: minimum ranks 1, 3 and 2 set the experience for rank 1,
                // then for rank 3, and leave it there. If no rank is above 0, the experience stays
                // at the 0 set above.
                if (mission.minRank > highest) {
                    highest = mission.minRank;
                    record->xp = Experience::GetXPForRank(int32_t(mission.minRank));
                }
                if (record->GetGateMedal(level.levelId, missionId) == kMMT_None)
                    record->RaiseGateMedal(level.levelId, missionId, kMMT_Gold);
            }
        }
    }
    SendExtendedRecord();
}

// ---- The war chest and the stored loadouts

PlayerWarChest* OxilProfile::GetWarChest() {
    // The pointer leads into the record itself and no lock is taken here. A caller that changes
    // the chest holds the lock around its use, as SetCash does.
    ExtendedOxilProfileData* record = Record();
    return record != nullptr ? &record->warChest : nullptr;
}

void OxilProfile::ApplyDefaultWarChest() {
    LockScope lock(*this);
    ExtendedOxilProfileData* record = Record();
    // Only the items decide whether the chest is empty; credits alone do not keep the defaults
    // out.
    if (record == nullptr || !record->warChest.items.IsEmpty())
        return;
    if (const WarChest* defaults = RsRef<WarChest>::Resolve(kDefaultWarChestName).Get())
        WarChest::CopyFrom(record->warChest, *defaults);
}

void OxilProfile::SetCurrentLoadout(const Loadout& loadout) {
    // The check sits here rather than in SaveMech, which passes on whatever loadout it has, and an
    // ignored one leaves the stored loadout in place.
    if (!loadout.IsValid())
        return;
    LockScope lock(*this);
    if (ExtendedOxilProfileData* record = Record())
        record->StoreCurrentLoadout(loadout);
}

void OxilProfile::SetCurrentOutfit(const DriverOutfit& outfit) {
    LockScope lock(*this);
    if (ExtendedOxilProfileData* record = Record())
        record->StoreCurrentOutfit(outfit);
}

void OxilProfile::UnlockAllLoot(int32_t maxLevel) {
    {
        LockScope lock(*this);
        ExtendedOxilProfileData* record = Record();
        if (record == nullptr)
            return;
        PlayerWarChest& chest = record->warChest;
        // Emptied before the master lookup is fetched, so without a lookup the chest ends up with
        // no items and no credits, and is still sent.
        chest.items.Clear();
        chest.credits = 0;
        if (const LootLookup* master = LootLookup::GetMaster().Get()) {
            for (const auto& entry : master->lootIDs) {
                const MechItem* item = entry.value.Get();
                if (item == nullptr)
                    continue;
                if (dynamic_cast<const Emplacement*>(item) != nullptr && item->slotCount == 0)
                    continue;
                // A limit of 10 keeps items of level 10 and drops those of level 11. 0 is a real
                // limit, while a negative value turns the test off before the cast to unsigned.
                if (maxLevel >= 0 && item->minLevel > uint32_t(maxLevel))
                    continue;
                int32_t copies = 1;
                // Items that are not loadout items stay at one copy. A loadout item taking one
                // slot gets 6 copies, one taking two slots gets 2.
                if (dynamic_cast<const LoadoutItem*>(item) != nullptr)
                    copies = item->slotCount == 1 ? kSingleSlotCopies : kMultiSlotCopies;
                for (int32_t i = 0; i < copies; ++i)
                    WarChest::AddItem(chest, item->lootID, false);
            }
        }
    }
    SendExtendedRecord();
}

// Changes the record without sending it, unlike UnlockAllLoot.
void OxilProfile::SetCash(double amount) {
    LockScope lock(*this);
    PlayerWarChest* chest = GetWarChest();
    if (chest == nullptr)
        return;
    chest->credits = SaturatedUnsigned(amount);
}

// The test is written as a negation because comparisons with NaN are false, which sends NaN to 0
// along with negatives. Converting an out-of-range double to an integer is undefined in C++, so
// the upper bound is tested before the cast. Thus -5 gives 0, 12.7 gives 12 and 1e12 gives
// 4294967295.
uint32_t OxilProfile::SaturatedUnsigned(double value) {
    // Scripts hand any number: negative, huge and NaN ones must not wrap.
    if (!(value > 0.0))
        return 0;
    return value >= 4294967295.0 ? UINT32_MAX : uint32_t(value);
}

void OxilProfile::SaveMech() {
    Loadout loadout;
    DriverOutfit outfit;
    if (s_hooks.localPlayerMech != nullptr)
        s_hooks.localPlayerMech(loadout, outfit);
    SetCurrentLoadout(loadout);
    SetCurrentOutfit(outfit);
}

// ---- What the lobby keeps in the record

bool OxilProfile::IsTutorialCompleted(const Name& name) const {
    // A missing record, an unknown name and a name stored as false all answer false.
    const ExtendedOxilProfileData* record = Record();
    const bool* completed = record != nullptr ? record->completedTutorials.Find(name) : nullptr;
    return completed != nullptr && *completed;
}

void OxilProfile::MarkTutorialCompleted(const Name& name) {
    LockScope lock(*this);
    ExtendedOxilProfileData* record = Record();
    if (record == nullptr)
        return;
    record->completedTutorials.Set(name, true);
    Trace::Printf(TT_Gui, TL_Info, "Lobby tutorial %s completed", name.CStr());
}

// Map 3, mission 2 has the key 3 x 65536 + 2 = 196610.
uint32_t OxilProfile::GateValue(uint32_t key) const {
    const ExtendedOxilProfileData* record = Record();
    const MissionMedalTypes* medal = record != nullptr ? record->gates.Find(key) : nullptr;
    return medal != nullptr ? uint32_t(*medal) : 0u;
}

bool OxilProfile::PlayedBeach() const {
    const ExtendedOxilProfileData* record = Record();
    return record != nullptr && record->playedBeach;
}

void OxilProfile::SetPlayedDLC() {
    LockScope lock(*this);
    if (ExtendedOxilProfileData* record = Record())
        record->playedDLC = true;
}

void OxilProfile::RefreshRegimentRows() {
    if (ExtendedOxilProfileData* record = Record())
        record->regiment.Refresh(false);
}

bool OxilProfile::RegimentRequestPending() const {
    const ExtendedOxilProfileData* record = Record();
    return record != nullptr && record->regiment.IsPending();
}

bool OxilProfile::RegimentTotalChanged(bool personal) const {
    const ExtendedOxilProfileData* record = Record();
    if (record == nullptr)
        return false;
    // Compares the current total with the kept old one instead of reading a flag, so the answer
    // stays the same until one of the totals changes.
    const RegimentManager& regiment = record->regiment;
    return personal ? !RegimentStats::StatsEqual(regiment.playerPersonalTotal, regiment.OldPersonalTotal())
                    : !RegimentStats::StatsEqual(regiment.playerTotal, regiment.OldTotal());
}

const RegimentRewardTable& OxilProfile::ChallengeRewards(int32_t which) {
    // Any value other than 0 picks the personal table, so 2 gives the same table as 1.
    return RegimentManager::GetRewardTable(which != 0);
}

// ---- Boards

bool OxilProfile::RequestBoard(int32_t kind, int32_t board, int32_t pageSize, bool aroundMe) {
    // Any kind but the regiment's takes this path, and just the friends kind sets the friends
    // filter. A result of 0 means the request was accepted, and the scope is set only after that,
    // so a refused request leaves the view's scope as it was.
    if (kind != OxilLeaderboard::kScopeRegiment) {
        GameLeaderboard* view = GetLeaderboard();
        if (view == nullptr || view->Request(kind == OxilLeaderboard::kScopeFriends, aroundMe, board, pageSize) != 0)
            return false;
        if (auto* oxil = dynamic_cast<OxilLeaderboard*>(view))
            oxil->SetScope(kind);
        return true;
    }
    RegimentManager* regiment = Regiment();
    if (regiment == nullptr)
        return false;
    // The regiment has no board filter of its own here, so its members' ids are listed and asked
    // for by user. aroundMe plays no part on this path.
    Array<uint64_t> users(kMEMTAG_TitleMisc);
    for (const RegimentStats& member : regiment->Members())
        users.PushBack(member.Id());
    GameLeaderboard* view = GetLeaderboard();
    // RequestUsers takes the page size before the board, the reverse of Request above. Both are
    // plain integers, so the compiler would not notice a swap.
    if (view == nullptr || view->RequestUsers(pageSize, board, users) != 0)
        return false;
    if (auto* oxil = dynamic_cast<OxilLeaderboard*>(view))
        oxil->SetScope(OxilLeaderboard::kScopeRegiment);
    return true;
}

}  // namespace Yx
