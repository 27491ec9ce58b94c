// GameProfile: the local player's profile, the one object that holds what
// the program keeps about the player across runs and matches: the options
// (with a copy of the values last applied), the save storage, the chapter
// list and unlock progress, the history of the last matches, the
// platform's statistics object with its reader and the profile's
// leaderboard view, and the extended data and achievement progress, which
// it makes through virtual factories so that the game layer supplies its
// own kinds.
//
// The session manager makes the active profile and installs it in the
// profile layer's slot; without one GetLocal answers null and every
// caller does nothing. Profiles are local: nothing read here may change the
// Game world (options reach it only as lock-step input; statistics,
// achievements, loot and cash never).
//
// The profile lock is recursive: every public operation takes it, and
// operations that call each other re-enter it. The unlock operations also
// run from the simulation thread, through the world's unlock slot; the rest
// runs on the main thread.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/array.h"
#include "core/string.h"
#include "core/wstring.h"
#include "game/mechs/data/war_chest.h"
#include "game/rules/data/stat_table.h"
#include "net/setup_data.h"
#include "profile/data/game_options.h"
#include "profile/data/save_game_data.h"
#include "profile/achievement_tracker.h"
#include "profile/extended_oxil_profile_data.h"
#include "profile/game_layer_profile_access.h"
#include "profile/regiment_manager.h"
#include "profile/save_storage.h"
#include "world/progress/data/game_unlocks.h"

namespace Yx {

class GameLeaderboard;
class GameProfile;
class GameProfileCallbacks;
class NetLeaderboardQueue;
class NetProfile;
class RichPresence;
struct NetStatRowList;

// One finished match: copies of the match's game, team and player
// statistics.
struct MatchRecord {
    StatTable game;
    Array<StatTable> teams{kMEMTAG_Stats};
    Array<StatTable> players{kMEMTAG_Stats};
};

// The platform profile's events as the profile answers them.
class NetProfileCallbackImpl;

// The profile answers the game layer's questions (game_layer_profile_access.h)
// with what it holds; the game layer's profile overrides the answers.
class GameProfile : public GameLayerProfileAccess {
public:
    static constexpr int32_t kAchievementCount = 24;
    // The history keeps this many matches, the newest last.
    static constexpr uint32_t kMatchHistory = 5;
    // Seconds between two rich-presence evaluations.
    static constexpr float kRichPresencePeriod = 1.0f;

    // userIndex: the local user (pad) whose profile this is; callbacks:
    // the session manager's (null: the base answers). Nothing is read or
    // written before Init.
    explicit GameProfile(int32_t userIndex = 0, GameProfileCallbacks* callbacks = nullptr);
    ~GameProfile() override;
    GameProfile(const GameProfile&) = delete;
    GameProfile& operator=(const GameProfile&) = delete;

    // The signed-in player's profile, null without one. Set answers the
    // previous one.
    static GameProfile* GetLocal();
    static GameProfile* SetLocal(GameProfile* profile);

    // ---- Life: Init once after construction, Tick every frame.
    // Makes the storage (none when the current game forbids saves), the
    // languages, the platform profile; loads everything when loadNow.
    virtual void Init(int32_t initValue, int32_t, int32_t, int32_t, bool loadNow);
    virtual void Tick(float dt);
    // The session manager's per-frame call (seconds).
    void Update(double dt) { Tick(float(dt)); }

    // ---- The virtual operations the game layer overrides.
    virtual bool CheckTutorialPlayed() { return true; }
    virtual bool IsOnSignedInMenu() { return false; }
    virtual void LeaveSignedInMenu() {}
    virtual String GetProfileString() { return m_profileString; }
    virtual void ApplyDefaultWarChest() {}
    // The game's view (an OxilLeaderboard over the installed platform
    // client, scope none) until the game's own profile makes it.
    virtual std::unique_ptr<GameLeaderboard> CreateLeaderboard();
    virtual std::unique_ptr<ExtendedOxilProfileData> CreateExtendedProfileData();
    // The game's tracker (the game layer's profile makes its own kind).
    virtual std::unique_ptr<AchievementProgress> CreateAchievementProgress();
    virtual void OnLoaded() {}
    virtual void ApplyCameraOptions(bool skip) {}
    virtual void OnLanguageApplied() {}
    // The rich presence evaluation: 0 cleared, 1 applied (nothing is
    // published).
    virtual int32_t UpdateRichPresence();
    virtual bool RequestOwnStats() { return true; }
    virtual bool RequestLifetimeStats() { return true; }
    virtual void CacheStats() {}
    virtual void RestoreCachedStats() {}
    virtual void OnStatsCached() {}
    virtual void OnUnlocksEarned() {}
    virtual void RefreshExtendedData() {}
    virtual int32_t ClearRichPresence() { return -1; }
    virtual int32_t ApplyRichPresence() { return -1; }
    // The loading screen's progress questions (the game layer answers).
    virtual bool PlayedTutorial() const { return false; }
    virtual bool CampaignFinished() const { return false; }
    // The level of the first campaign mission not passed yet; 0 for none.
    virtual uint32_t NextCampaignLevel() const { return 0; }

    // ---- Loading and options.
    // Answers whether a save storage exists.
    bool LoadAll(int32_t reason);
    void Reload();
    void LoadOptions(int32_t reason);
    void ApplyOptionsFor(int32_t reason);
    void ApplyChangedOptions();
    void SendOptions(int32_t reason);
    void ApplyLanguage();
    // Options and screen settings written (with a storage), then applied.
    virtual void SaveOptions();
    virtual void ApplyOptions() { ApplyOptionsFor(0); }
    // The options, the achievements and the extended data queued; nothing
    // without a storage.
    virtual void SaveAll();
    // The extended record queued as "extend"; false without a storage or a
    // record, or when the storage refused it.
    bool QueueExtended();
    // The options record; the profile always has one.
    virtual GameOptions* Options() { return &m_options; }
    const GameOptions& AppliedOptions() const { return m_appliedOptions; }
    // The player agreed to desync uploads.
    virtual bool UploadEnabled() const { return m_options.uploadReports; }

    // ---- Saves.
    // Where the profile's files go; null while saves are off.
    virtual SaveStorage* Storage() { return m_storage.get(); }
    virtual bool WriteSaveGame(const char* name, const String& payload);
    // The saved game's text; false when there is none.
    virtual bool LoadSaveGame(const char* name, String& text);
    // Makes a storage when there is none and the current game allows saves.
    virtual void EnsureSaveStorage();
    void DeleteSaveStorage();
    bool IsLoaded() const { return m_loaded; }
    bool HasAutoSave() const { return m_hasAutoSave; }
    void SetHasAutoSave(bool has) { m_hasAutoSave = has; }
    bool HasExtendedFile() const { return m_hasExtendedFile; }
    void SetHasExtendedFile(bool has) { m_hasExtendedFile = has; }
    // Records a save slot's entry when the slot is empty.
    virtual void RecordSaveSlot(int32_t slot, const String& name, const String& description, int32_t value);
    // Chapter index from 1; recorded once.
    void SetChapter(int32_t index, const String& fileName, const String& title, float timePlayed);
    const Array<CheckpointData>& Chapters() const { return m_chapters; }
    void LoadExtendedData();
    void LoadAchievements();
    void LoadUnlocks();
    // The content-pack descriptors by pack name (the level list reads the
    // level lists they add); empty without a storage.
    const ContentManifestTable& GetContentManifests() const;

    // ---- Unlocks.
    void IncrementUnlock(UnlockableEventType id);
    // Answers the number of rewards the value reached.
    uint32_t SetUnlock(UnlockableEventType id, float value);
    float GetUnlock(UnlockableEventType id);
    UnlockProgress& Unlocks() { return m_unlocks; }

    // ---- Statistics.
    bool RequestStats();
    bool RefreshOwnStats();
    void CancelStatRequests();
    bool StatsPending() const { return m_statsPending; }
    NetLeaderboardQueue* StatReader() const { return m_statReader.get(); }
    NetStatRowList* StatResults() const { return m_statResults.get(); }

    // ---- The platform.
    NetProfile* Platform() const { return m_netProfile.get(); }
    NetProfileCallbackImpl* PlatformCallbacks() const { return m_netCallbacks.get(); }
    GameProfileCallbacks* Callbacks() const { return m_callbacks; }
    // True for host types 0 and 1 (no platform sign-in needed); otherwise
    // whether the platform user exists and is logged on.
    bool IsSignedIn(int32_t hostType) const;
    // The profile has its platform profile, which saves need (a local
    // player without a platform log-on saves too).
    virtual bool HasSignedInUser() const { return m_netProfile != nullptr; }
    // The platform persona name of the signed-in user; false when the
    // platform's friends service is unavailable.
    bool GetPersonaName(WString& name) const override;
    // Opens the platform's "Achievements" page; false when it cannot.
    bool ShowAchievementsOverlay();
    // Unlocks achievement index (1 to 23) on the platform.
    bool UnlockAchievement(int32_t index) override;

    // ---- The game layer's questions, answered from the extended data,
    // the achievement progress, the platform and the statistics results.
    PlayerWarChest* ExtendedWarChest() override;
    // Sends the extended information (flag 8) through the callbacks.
    bool AddExperience(uint32_t experience) override;
    OxilAchievementTracker* AchievementTracker() override;
    RegimentManager* Regiment() override;
    uint64_t LocalUserId() const override;
    const NetStatRowList* OwnStatRows() const override { return m_statResults.get(); }

    // ---- The lock.
    virtual void Lock() { m_lock.lock(); }
    virtual void Unlock() { m_lock.unlock(); }
    class LockScope {
    public:
        explicit LockScope(GameProfile& profile) : m_profile(profile) { m_profile.Lock(); }
        ~LockScope() { m_profile.Unlock(); }
        LockScope(const LockScope&) = delete;
        LockScope& operator=(const LockScope&) = delete;

    private:
        GameProfile& m_profile;
    };

    // ---- What the rules and the lobby ask of the game layer's profile.
    // The invert-vertical-look option.
    virtual void SetInvertVerticalLook(bool invert) { m_options.invertCameraY = invert; }
    virtual void SetCurrentLoadout(const Loadout& loadout) {}
    virtual void SetCurrentOutfit(const DriverOutfit& outfit) {}
    // The lowest medal over every mission of the first three levels; 0
    // (none) without progress.
    virtual int32_t CampaignMedal() const { return 0; }
    // The extended data; null without it.
    virtual ExtendedOxilProfileData* Extended() { return m_extended.get(); }
    AchievementProgress* Achievements() const { return m_achievements.get(); }
    // The regiment's snapshot of the set-up's players (reset: the start
    // snapshot) with the local player's platform id, and its refresh after
    // the match (won: every player of the session joins). Nothing without
    // the extended data.
    virtual void RecordRegimentSquad(const SetupData& setup, bool reset, uint64_t localPlatformId);
    virtual void RefreshRegiment(bool won);
    // Whether the user may join a session now.
    virtual bool CheckCanJoin() { return true; }
    // Whether the user may hear and send voice.
    virtual bool AllowsVoice() const { return true; }
    // The platform's link went: cached leaderboard rows and statistics go.
    virtual void ClearOnlineCaches() {}

    // ---- The local user and the system notices.
    int32_t UserIndex() const { return m_userIndex; }
    void SetUserIndex(int32_t user) { m_userIndex = user; }
    int32_t InitValue() const { return m_initValue; }
    // The system notice the platform asked for (0: none; 1-6, see the
    // session manager) and the one last shown; RaiseNotice never lowers it.
    int32_t RequestedNotice() const { return m_requestedNotice; }
    int32_t ShownNotice() const { return m_shownNotice; }
    void RaiseNotice(int32_t level) {
        if (m_requestedNotice < level)
            m_requestedNotice = level;
    }
    void SetRequestedNotice(int32_t level) { m_requestedNotice = level; }
    void SetShownNotice(int32_t level) { m_shownNotice = level; }

    // ---- The profile's leaderboard view: made on first use through
    // CreateLeaderboard, then kept for the profile's life.
    GameLeaderboard* GetLeaderboard();
    // The view when it was made; null before.
    GameLeaderboard* FindLeaderboard() const { return m_leaderboard.get(); }

    // ---- Match history.
    // Appends copies of the current statistics; the oldest goes beyond
    // kMatchHistory.
    void AppendMatch(const StatTable& game, const Array<StatTable>& teams, const Array<StatTable>& players);
    void AppendMatch(MatchRecord record);
    // Oldest first.
    const Array<MatchRecord>& Matches() const { return m_matches; }
    uint32_t HistoryDepth() const { return m_matches.Count(); }
    // The record at a history index (0: the newest), null outside.
    const MatchRecord* HistoryAt(int64_t index) const;
    void ClearHistory() { m_matches.Clear(); }

    // ---- Loot records: the items each ended match listed under "Loot" in
    // its game statistics, the newest last (AppendMatch adds one; at most
    // kMatchHistory stay). The lobby shows the last one's loot and empties
    // the list when its statistics screen closes. Kept while the program
    // runs only.
    uint32_t LootRecordCount() const { return m_lootRecords.Count(); }
    // The last record's items as references (through their LootID);
    // empty without a record.
    void LastLootItems(Array<MechItemRef>& out) const;
    void ClearLootRecords();

    // The platform's sign-in changed (NetProfileCallbackImpl).
    void OnSignInChanged(bool ignore, bool profileChanged, int32_t reason);

private:
    // Normalises what a load read (the range checks of the options).
    void CheckLoaded();
    bool SavesForbidden() const;
    void WriteScreenSettings() const;
    // Binds the game's reward table to the unlock progress and holds it
    // loaded for the profile's life; nothing without the resource system.
    void BindRewardTable();

    // Destroyed in this order (members go bottom-up): the achievement
    // progress, the extended data, the statistics reader, the leaderboard,
    // the statistics results, the platform profile, its callbacks and the
    // save storage (which writes what is still queued), then the rest.
    Array<MatchRecord> m_matches{kMEMTAG_Stats};
    // Each record: the LootIDs of its items, in award order.
    Array<Array<int32_t>> m_lootRecords{kMEMTAG_Stats};
    String m_profileString;
    GameOptions m_appliedOptions;
    GameOptions m_options;
    Array<CheckpointData> m_chapters{kMEMTAG_Container};
    UnlockProgress m_unlocks;
    std::recursive_mutex m_lock;
    std::unique_ptr<SaveStorage> m_storage;
    std::unique_ptr<NetProfileCallbackImpl> m_netCallbacks;
    std::unique_ptr<NetProfile> m_netProfile;
    std::unique_ptr<NetStatRowList> m_statResults;
    std::unique_ptr<GameLeaderboard> m_leaderboard;
    std::unique_ptr<NetLeaderboardQueue> m_statReader;
    std::unique_ptr<ExtendedOxilProfileData> m_extended;
    std::unique_ptr<AchievementProgress> m_achievements;
    std::unique_ptr<RichPresence> m_richPresence;
    class UnlockSlot;
    std::unique_ptr<UnlockSlot> m_unlockSlot;

    GameProfileCallbacks* m_callbacks = nullptr;
    int32_t m_userIndex = 0;
    int32_t m_initValue = 0;
    int32_t m_requestedNotice = 0;
    int32_t m_shownNotice = 0;
    float m_timer = 0.0f;
    bool m_loaded = false;
    bool m_hasAutoSave = false;
    bool m_hasExtendedFile = false;
    bool m_statsPending = false;
    bool m_holdsRewardTable = false;
};

}  // namespace Yx
