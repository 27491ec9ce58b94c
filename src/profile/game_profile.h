// GameProfile: the local player's profile as the game rules use it during
// and after a mission: saved games and options, save slots, achievements,
// the current loadout and outfit, the persona name, and the extended data
// the results write into (the war chest).
//
// The profile layer installs the local player's profile while one is
// signed in; without one GetLocal answers null and every caller does
// nothing. Profiles are local: nothing read here may change the Game world
// (loot and cash go into the profile after the mission, never into the
// simulation). Main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "core/wstring.h"
#include "game/mechs/data/war_chest.h"
#include "net/setup_data.h"

namespace Yx {

class SaveStorage;
struct GameOptions;

// What the results phase writes beside the progress: the war chest, the
// stored loadout and outfit, three result flags, and the profile's copy of
// the player's experience, medals and best waves.
struct ExtendedProfileData {
    PlayerWarChest warChest;
    SetupLoadout storedLoadout;
    bool resultFlags[3] = {false, false, false};
    PlayerProgress progress;
};

class GameProfile {
public:
    static constexpr int32_t kAchievementCount = 24;

    virtual ~GameProfile() = default;

    // The signed-in player's profile, null without one. Set answers the
    // previous one.
    static GameProfile* GetLocal();
    static GameProfile* SetLocal(GameProfile* profile);

    // Where the profile's files go; null: nothing is written.
    virtual SaveStorage* Storage() { return nullptr; }
    // A user is signed in (saves need one).
    virtual bool HasSignedInUser() const { return false; }
    // The profile's lock, held around every use of its storage.
    virtual void Lock() {}
    virtual void Unlock() {}
    class LockScope {
    public:
        explicit LockScope(GameProfile& profile) : m_profile(profile) { m_profile.Lock(); }
        ~LockScope() { m_profile.Unlock(); }
        LockScope(const LockScope&) = delete;
        LockScope& operator=(const LockScope&) = delete;

    private:
        GameProfile& m_profile;
    };
    // The saved game's text; false when there is none.
    virtual bool LoadSaveGame(const char* name, String& text) { return false; }
    virtual void ApplyOptions() {}
    virtual void SaveOptions() {}
    virtual void SaveAll() {}
    // Records a save slot's entry when the slot is empty.
    virtual void RecordSaveSlot(int32_t slot, const String& name, const String& description, int32_t value) {}
    // The platform persona name of the signed-in user; false when the
    // platform's friends service is unavailable.
    virtual bool GetPersonaName(WString& name) const { return false; }
    // Unlocks achievement index (0 to 23).
    virtual void UnlockAchievement(int32_t index) {}
    // The invert-vertical-look option; nothing without an options store.
    virtual void SetInvertVerticalLook(bool invert) {}
    virtual void SetCurrentLoadout(const SetupLoadout& loadout) {}
    virtual void SetCurrentOutfit(const SetupLoadout& outfit) {}
    // The lowest medal over every mission of the first three levels; 0
    // (none) without progress.
    virtual int32_t CampaignMedal() const { return 0; }
    // The extended data; null without it.
    virtual ExtendedProfileData* Extended() { return nullptr; }
    // The regiment record: rebuilt from the set-up's players (reset: from
    // scratch) with the local player's platform id, and refreshed with the
    // match's result. Nothing without a regiment.
    virtual void RecordRegimentSquad(const SetupData& setup, bool reset, uint64_t localPlatformId) {}
    virtual void RefreshRegiment(bool won) {}

    // ---- What the session manager and the front end ask of the profile.
    // The player's options record; null while the profile has none.
    virtual GameOptions* Options() { return nullptr; }
    // The player agreed to desync uploads.
    virtual bool UploadEnabled() const { return false; }
    // The player's progress, as the loading screen chooses its picture.
    virtual bool PlayedTutorial() const { return false; }
    virtual bool CampaignFinished() const { return false; }
    // The level of the first campaign mission not passed yet; 0 for none.
    virtual uint32_t NextCampaignLevel() const { return 0; }
    // The local user (pad) whose profile this is.
    int32_t UserIndex() const { return m_userIndex; }
    void SetUserIndex(int32_t user) { m_userIndex = user; }
    // Once per frame, from the session manager's update (seconds).
    virtual void Update(double dt) {}
    // Whether the user may join a session now.
    virtual bool CheckCanJoin() { return true; }
    // Whether the user may hear and send voice.
    virtual bool AllowsVoice() const { return true; }
    // The user's storage changed: the save storage is made again.
    virtual void EnsureSaveStorage() {}
    // The platform's link went: cached leaderboard rows and statistics go.
    virtual void ClearOnlineCaches() {}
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
    // A finished match, newest last; the six newest are kept.
    struct MatchRecord {
        int32_t reason = 0;
    };
    static constexpr uint32_t kMatchHistory = 6;
    void AppendMatch(const MatchRecord& record) {
        if (m_matches.Count() >= kMatchHistory)
            m_matches.RemoveAt(0);
        m_matches.PushBack(record);
    }
    const Array<MatchRecord>& Matches() const { return m_matches; }

private:
    int32_t m_userIndex = 0;
    int32_t m_requestedNotice = 0;
    int32_t m_shownNotice = 0;
    Array<MatchRecord> m_matches;
};

// Achievement progress (achievement 9 sums the scrap collected).
class OxilAchievementTracker {
public:
    virtual ~OxilAchievementTracker() = default;
    // The installed tracker, null without one; Set answers the previous.
    static OxilAchievementTracker* Get();
    static OxilAchievementTracker* Set(OxilAchievementTracker* tracker);
    virtual void UpdateProgress(int32_t achievement, int32_t value) {}
};

}  // namespace Yx
