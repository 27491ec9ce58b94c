// OxilProfile: the game's profile, the engine profile with the game's
// behaviour: the platform's achievement indices, the tutorial dialog, the
// signed-in menu, the camera options, the statistics requests, the board
// requests of the scripts, saving the extended record and the achievements,
// and the war chest and the stored loadouts of the extended record.
//
// The session manager makes it (its profile factory) and keeps it as the
// active profile. What it needs of the libraries above it (the main menu's
// screens, the mission rules' players, the session's loadout of the local
// player) comes through OxilProfileHooks, filled at start-up.
//
// Local to this machine: nothing here changes the Game world. What peers
// see of the profile travels as the extended record (player-data flag 8);
// the tutorial pause goes through the session's lock-step pause. Main
// thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "game/mechs/data/driver_outfit.h"
#include "game/mechs/data/loadout.h"
#include "net/net_leaderboard.h"
#include "profile/game_profile.h"

namespace Yx {

// Medals per mission: MissionMedalTypes (game/rules/data/stat_table.h).

// What the profile asks of the libraries above it; a null member answers
// as shown.
struct OxilProfileHooks {
    // The main menu's current screen (0), and a request for another.
    int32_t (*mainMenuScreen)() = nullptr;
    void (*requestMainMenuScreen)(int32_t screen) = nullptr;
    // The number of player entities of the current mission rules; -1 when
    // the current rules are not the mission rules.
    int32_t (*missionPlayerCount)() = nullptr;
    // The local player's loadout and outfit from the current session's
    // set-up; false (both untouched) when the local slot has no set-up.
    bool (*localPlayerMech)(Loadout& loadout, DriverOutfit& outfit) = nullptr;
};
// Installs hooks and answers the ones they replace.
OxilProfileHooks SetOxilProfileHooks(const OxilProfileHooks& hooks);
const OxilProfileHooks& GetOxilProfileHooks();

class OxilProfile : public GameProfile {
public:
    // The main menu's screen that needs a signed-in user, and the one it
    // goes back to.
    static constexpr int32_t kSignedInMenuScreen = 2;
    static constexpr int32_t kSignedOutMenuScreen = 1;
    // The player-information flag of the extended record.
    static constexpr int32_t kSendExtendedRecord = 8;
    // The lifetime board and the columns its one-user request downloads.
    static constexpr const char* kLifetimeBoardName = "LEADERBOARD_ID_LIFETIME";
    static constexpr int32_t kLifetimeScoreColumn = 2;

    using GameProfile::GameProfile;

    // The active profile when it is the game's; null otherwise.
    static OxilProfile* GetLocal();

    // ---- The engine profile's operations, the game's way.
    // True with the tutorial played (or without the record); otherwise the
    // tutorial dialog, the game paused at the same tick on every peer,
    // false.
    bool CheckTutorialPlayed() override;
    void RefreshExtendedData() override;
    void CacheStats() override;
    void RestoreCachedStats() override;
    bool PlayedTutorial() const override;
    bool CampaignFinished() const override;
    uint32_t NextCampaignLevel() const override;
    bool IsOnSignedInMenu() override;
    void LeaveSignedInMenu() override;
    String GetProfileString() override { return m_profileString; }
    void ApplyCameraOptions(bool skip) override;
    bool RequestOwnStats() override;
    bool RequestLifetimeStats() override;
    int32_t ClearRichPresence() override { return 0; }
    int32_t ApplyRichPresence() override { return 1; }
    // The options, then "extend" and "achieve" queued (nothing but the
    // options without a storage).
    void SaveAll() override;
    // The one-user request of the lifetime board RequestLifetimeStats sends.
    static NetLeaderboardQuery LifetimeStatsQuery(uint64_t user);

    // ---- Achievements.
    // Index 0-23 through the platform index table (0 goes as -1, which the
    // platform refuses); false outside, without a platform call.
    bool UnlockAchievement(int32_t index) override;
    // The tracker's; false / nothing without one.
    bool UpdateAchievementProgress(int32_t index, float value);
    void AddAchievementName(int32_t index, const Name& name);
    // The platform index of an achievement (-1 for index 0), or -1 outside.
    static int32_t PlatformAchievementIndex(int32_t index);

    // ---- Boards. Kind 0 global, 1 friends, 2 the regiment's members;
    // false when the request was refused.
    bool RequestBoard(int32_t kind, int32_t board, int32_t pageSize, bool aroundMe);

    // Asks the session manager to send the local player's extended record.
    void SendExtendedRecord();

    // ---- The extended record (null before Init).
    ExtendedOxilProfileData* Record() { return Extended(); }
    const ExtendedOxilProfileData* Record() const { return const_cast<OxilProfile*>(this)->Extended(); }

    // ---- Campaign progress. Every mission of the level list without a
    // medal gets Gold, medals earned stay; the record is sent.
    void UngateAllMissions();
    // Experience and medals anew: Gold on every mission of the levels with
    // ids up to maxLevel, of the level maxLevel only the missions with ids
    // up to maxMission (-1: no limit; with no level limit the mission limit
    // holds for every level), and the experience of the highest MinRank
    // among them; the record is sent.
    void UnlockLevels(int32_t maxLevel, int32_t maxMission);

    // ---- The war chest and the stored loadouts.
    PlayerWarChest* GetWarChest();
    // "Gameplay/DefaultWarChest" into a chest without items.
    void ApplyDefaultWarChest() override;
    // A loadout whose legs or chassis do not resolve is ignored.
    void SetCurrentLoadout(const Loadout& loadout) override;
    void SetCurrentOutfit(const DriverOutfit& outfit) override;
    // Every item of the master loot lookup (only those of MinLevel up to
    // maxLevel when it is 0 or more) in place of the chest's items, and no
    // credits; the record is sent.
    void UnlockAllLoot(int32_t maxLevel = -1);
    // The credits: a script number saturated to 0 ... 2^32 - 1 (NaN: 0).
    void SetCash(double amount);
    // A script number as an unsigned count: truncated, saturated to 0 ...
    // 2^32 - 1, NaN 0.
    static uint32_t SaturatedUnsigned(double value);
    // The session's loadout and outfit of the local player stored as the
    // current ones.
    void SaveMech();

    // ---- What the lobby keeps in the record (false, 0 or nothing without
    // it); saved with the record, so it outlasts the program.
    // A lobby tutorial is completed once its name is true in
    // m_aCompletedTutorials; marking it is for good.
    bool IsTutorialCompleted(const Name& name) const;
    void MarkTutorialCompleted(const Name& name);
    // The medal under a gate key (map x 65536 + mission); 0 when absent.
    uint32_t GateValue(uint32_t key) const;
    bool PlayedBeach() const;
    // The downloadable campaign's intro was shown (PlayedDLC).
    void SetPlayedDLC();
    // The regiment's leaderboard rows are asked for (its members only); and
    // whether that download is still pending.
    void RefreshRegimentRows();
    bool RegimentRequestPending() const;
    // The regimental (or the personal) total changed at the last refresh:
    // it differs from its old total.
    bool RegimentTotalChanged(bool personal) const;
    // The challenge rewards the regiment screens show: table 0 the
    // regiment's, 1 the personal one; one row per statistic, one reward
    // per level.
    static const RegimentRewardTable& ChallengeRewards(int32_t which);

private:
    // Nothing writes it: the platform's player name stays empty.
    String m_profileString;
};

}  // namespace Yx
