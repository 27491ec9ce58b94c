/*
 * Keeps the local player's profile in step with its save storage, the platform and the running
 * services. Init makes the storage and the platform profile, then LoadAll fills options, chapters,
 * unlocks, extended data and achievements; a null storage means that nothing is read or written.
 * Changed options are found by comparing the current record with the one last applied. Statistics
 * requests are started by RequestStats or RefreshOwnStats and finished in Tick, with one pending
 * flag between them. The callback class at the end passes platform events on to the profile or to
 * the session's callbacks.
 */
#include "profile/game_profile.h"

#include "core/seam_registry.h"
#include "core/trace.h"
#include "dialogue/line_codes/line_code_ids.h"
#include "net/net_profile.h"
#include "net/net_stat_reader.h"
#include "net/net_stat_row.h"
#include "platform/online/platform_client.h"
#include "profile/data/achievement_ids.h"
#include "profile/game_profile_callbacks.h"
#include "profile/net_profile_callback_impl.h"
#include "profile/oxil_leaderboard.h"
#include "profile/profile_services.h"
#include "profile/rich_presence.h"
#include "profile/screen_settings.h"
#include "resources/files/file_system.h"
#include "resources/rs_instance_mgr.h"
#include "world/progress/data/local_unlocks.h"

namespace Yx {

namespace {
// Not owned: SetLocal only swaps the pointer and the destructor does not touch it, so whoever
// installs a profile must take it out before destroying it.
GameProfile* g_localProfile = nullptr;

// The unlock progress as the storage reads it.
class UnlocksText final : public SaveText {
public:
    // Holds a reference, so it must not outlive the progress; LoadUnlocks builds it on the stack
    // for a single read.
    explicit UnlocksText(UnlockProgress& unlocks) : m_unlocks(unlocks) {}
    bool WriteSaveText(TextOutputDataStream& stream) const override { return m_unlocks.Write(stream); }
    bool ReadSaveText(TextInputDataStream& stream) override { return m_unlocks.Read(stream); }

private:
    UnlockProgress& m_unlocks;
};

// The extended record's text form as the storage writes and reads it ("extend").
class ExtendedText final : public SaveText {
public:
    explicit ExtendedText(ExtendedProfileData& record) : m_record(record) {}
    bool WriteSaveText(TextOutputDataStream& stream) const override { return m_record.WriteText(stream); }
    bool ReadSaveText(TextInputDataStream& stream) override { return m_record.ReadText(stream); }

private:
    ExtendedProfileData& m_record;
};

// A persona name is shown as plain text and bounded like every platform
// name.
constexpr int kMaxPersonaUnits = 64;
// The player-information flag of the extended record.
constexpr int32_t kSendExtendedInfo = 8;

// The game's reward table, which unlock progress is judged against.
constexpr const char* kRewardTableName = "Gameplay/Unlocks";
}  // namespace

// The world's unlock slot over this profile: each operation takes the
// profile's lock inside.
class GameProfile::UnlockSlot final : public LocalUnlocks {
public:
    explicit UnlockSlot(GameProfile& profile) : m_profile(profile) {}
    void IncrementEvent(UnlockableEventType event) override { m_profile.IncrementUnlock(event); }
    void SetEventValue(UnlockableEventType event, float value) override { m_profile.SetUnlock(event, value); }

private:
    GameProfile& m_profile;
};

GameProfile::GameProfile(int32_t userIndex, GameProfileCallbacks* callbacks)
    : m_callbacks(callbacks), m_userIndex(userIndex) {}

GameProfile::~GameProfile() {
    // The slot is withdrawn only while it is still this profile's own. If another profile has
    // installed its slot since, that one stays in place.
    if (m_unlockSlot && GetLocalUnlocks() == m_unlockSlot.get())
        SetLocalUnlocks(nullptr);
    // The declared order of the members destroys the rest as the owner
    // expects; the achievements and extended data go first.
    m_achievements.reset();
    m_extended.reset();
    m_statReader.reset();
    m_leaderboard.reset();
    m_statResults.reset();
    m_netProfile.reset();
    m_netCallbacks.reset();
    // The storage writes what is still queued before it goes.
    m_storage.reset();
    // Gives back the hold taken by Acquire in BindRewardTable. The flag is set only after a
    // successful Acquire, so the two stay balanced.
    if (m_holdsRewardTable)
        m_unlocks.GetRewardTable().Unlock();
}

GameProfile* GameProfile::GetLocal() { return g_localProfile; }

GameProfile* GameProfile::SetLocal(GameProfile* profile) {
    GameProfile* previous = g_localProfile;
    g_localProfile = profile;
    return previous;
}

bool GameProfile::SavesForbidden() const {
    // Without a save folder (before the data paths are set) nothing may land
    // in whatever folder the process runs in.
    return (GetProfileServices().SetupFlags() & kSetupFlag_NoSaves) != 0 || FileSystem::Root(kRootSave).IsEmpty();
}

// The lock is taken in short scopes around the profile's own state rather than for the whole call.
// The order matters: the storage must exist before anything is read, and the platform profile
// before RequestStats asks whether the user is signed in.
void GameProfile::Init(int32_t initValue, int32_t, int32_t, int32_t, bool loadNow) {
    {
        LockScope lock(*this);
        m_initValue = initValue;
        m_storage = std::make_unique<SaveStorage>();
        m_options = GameOptions();
        m_appliedOptions = GameOptions();
    }
    ProfileServices& services = GetProfileServices();
    // The options were reset just above, so this is the default language, and the text is loaded
    // only when the voice load succeeds. ApplyLanguage is the call that loads a language chosen in
    // the saved options.
    if (services.LoadVoiceLanguage(m_options.selectedLanguage))
        services.LoadTextLanguage(m_options.selectedLanguage);
    m_requestedNotice = 0;
    m_netCallbacks = std::make_unique<NetProfileCallbackImpl>(*this);
    m_netProfile = std::make_unique<NetProfile>(PlatformClient::Get(), m_userIndex, m_netCallbacks.get());
    // Covers the ids strictly between the two bounds, the same range that UnlockAchievement
    // accepts.
    for (int32_t id = kACHV_DEFAULT + 1; id < kACHV_MAX_ID; ++id)
        m_netProfile->SetAchievementName(id, AchievementPlatformName(id));
    // Drops the storage made above. With the pointer null, the loads that follow skip their reads
    // and the profile runs on defaults.
    if (SavesForbidden())
        DeleteSaveStorage();
    if (!m_unlockSlot)
        m_unlockSlot = std::make_unique<UnlockSlot>(*this);
    SetLocalUnlocks(m_unlockSlot.get());
    // Must come before LoadAll: LoadUnlocks re-evaluates the progress it has read, and that needs
    // the reward table.
    BindRewardTable();
    // Without a load the extended record must still exist, so it is made with its defaults and
    // passed through the same war chest step that LoadExtendedData ends with.
    if (!loadNow) {
        {
            LockScope lock(*this);
            m_extended = CreateExtendedProfileData();
        }
        ApplyDefaultWarChest();
    } else {
        LoadAll(0);
        RequestStats();
    }
    {
        LockScope lock(*this);
        // The factory is virtual and may answer null, so the record is tested even though both
        // branches above have tried to make it.
        if (m_extended)
            m_extended->regiment.Init();
    }
    OnLoaded();
    // Zero makes the first Tick evaluate the rich presence at once instead of a period later.
    m_timer = 0.0f;
}

void GameProfile::Tick(float dt) {
    m_timer -= dt;
    // The timer restarts at a full period instead of catching up: with 0.3 seconds left, a frame
    // of 2.5 seconds gives one evaluation, not three, and the next is due 1 second later.
    if (m_timer <= 0.0f) {
        UpdateRichPresence();
        m_timer = kRichPresencePeriod;
    }
    if (m_netProfile)
        m_netProfile->Tick(dt);
    {
        LockScope lock(*this);
        if (m_storage)
            m_storage->Tick();
    }
    if (m_leaderboard)
        m_leaderboard->Pump();
    {
        LockScope lock(*this);
        if (m_extended)
            m_extended->regiment.Tick();
    }
    if (!m_statReader)
        return;
    m_statReader->Update();
    // A request counts as finished only when no queued read is left and the reader itself is idle;
    // until then Tick looks again on the next frame.
    if (!m_statsPending || m_statReader->PendingCount() != 0 || m_statReader->Reader().IsBusy())
        return;
    // Lowered before the callbacks run, because RequestStats answers early while it is set. A
    // handler called below can therefore start a new request.
    m_statsPending = false;
    if (m_statReader->Reader().GetState() == NetStatReaderImpl::kDone) {
        if (m_callbacks != nullptr)
            m_callbacks->OnStatsChanged();
        CacheStats();
        OnStatsCached();
    } else {
        RestoreCachedStats();
    }
}

// ---- Loading

void GameProfile::CheckLoaded() {
    // The options' ranges; records of other kinds check themselves on read.
    m_options.Validate();
}

// Every part is reset and then read, so this also serves a reload or a change of user. The reason
// travels through LoadOptions to SendOptions, where only zero or nonzero matters.
bool GameProfile::LoadAll(int32_t reason) {
    {
        LockScope lock(*this);
        m_hasAutoSave = m_storage && m_storage->HasAutoSave();
        m_hasExtendedFile = m_storage && m_storage->HasExtended();
    }
    LoadOptions(reason);
    {
        LockScope lock(*this);
        // Cleared even without a storage, so that chapters of an earlier load do not linger.
        m_chapters.Clear();
        if (m_storage)
            m_storage->ReadCheckpoints(m_chapters);
    }
    LoadUnlocks();
    LoadExtendedData();
    LoadAchievements();
    {
        LockScope lock(*this);
        // A storage made here comes too late for the reads above, which have left their defaults.
        // The loaded flag below therefore says that a storage exists, not that any file was read.
        EnsureSaveStorage();
        RefreshExtendedData();
        m_loaded = m_storage != nullptr;
    }
    return m_loaded;
}

void GameProfile::Reload() {
    LoadAll(0);
    RequestStats();
    OnLoaded();
}

void GameProfile::LoadUnlocks() {
    LockScope lock(*this);
    // Happens before the storage test, so a profile without a storage ends with empty progress
    // instead of the previous values.
    m_unlocks.Clear();
    if (m_storage) {
        UnlocksText text(m_unlocks);
        if (m_storage->ReadUnlocks(text))
            m_unlocks.ReevaluateAll();
    }
}

void GameProfile::BindRewardTable() {
    LockScope lock(*this);
    // A second call does nothing once the table is held; otherwise the table would be acquired
    // twice and unlocked once by the destructor.
    if (m_holdsRewardTable || Rs_InstanceMgr::Get() == nullptr)
        return;
    // Held, so that the simulation thread's evaluations never load it.
    const GameUnlocksRef table = GameUnlocksRef::Resolve(kRewardTableName);
    // On failure the flag stays false, so nothing is unlocked later and another call may try
    // again.
    if (table.Acquire() == nullptr) {
        Trace::Printf(TT_Default, TL_Warning, "Unlocks: no reward table %s; nothing unlocks", kRewardTableName);
        return;
    }
    m_unlocks.SetRewardTable(table);
    m_holdsRewardTable = true;
}

const ContentManifestTable& GameProfile::GetContentManifests() const {
    static const ContentManifestTable none;
    // The global qualification is needed: inside the class the plain name finds this method and
    // would call it again. The empty table is static so that the returned reference stays valid.
    return m_storage ? ::Yx::GetContentManifests() : none;
}

void GameProfile::LoadExtendedData() {
    {
        LockScope lock(*this);
        m_extended.reset();
        // Made with or without a storage, so a missing file leaves a default record rather than
        // none.
        m_extended = CreateExtendedProfileData();
        bool read = false;
        if (m_storage && m_extended) {
            ExtendedText text(*m_extended);
            read = m_storage->ReadExtended(&text);
        }
        // What a file holds is checked after every read, a sign-in
        // change's included.
        if (m_extended)
            m_extended->regiment.Normalise();
        // What the player kept from earlier runs, in one line.
        if (read) {
            // The read flag can be true only when the record exists, so no further null test is
            // needed here.
            const ExtendedOxilProfileData& record = *m_extended;
            Trace::Printf(TT_Default, TL_Info,
                          "Profile read: %u experience, %u medals, %u credits, %u items, %u regiment members, %u "
                          "lobby tutorials, tutorial %s",
                          record.xp, record.gates.Count(), record.warChest.credits, record.warChest.items.Count(),
                          record.regiment.Members().Count(), record.completedTutorials.Count(),
                          record.playedTutorial ? "played" : "not played");
        }
    }
    // Runs after the lock scope above has closed, for a record read from a file as well as for a
    // new one. It is not told which, so an override has to judge by the chest's contents.
    ApplyDefaultWarChest();
}

// Unlike the extended record, the progress is made only with a storage. While saves are off,
// Achievements and AchievementTracker answer null.
void GameProfile::LoadAchievements() {
    LockScope lock(*this);
    m_achievements.reset();
    if (m_storage) {
        m_achievements = CreateAchievementProgress();
        if (m_achievements)
            m_storage->ReadAchievements(*m_achievements);
    }
}

void GameProfile::LoadOptions(int32_t reason) {
    LockScope lock(*this);
    // The display state queried below carries no refresh rate, so the current one is kept across
    // the reset and put back before the saved options are read.
    const int32_t hz = m_options.hz;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t flags = 0;
    const bool display = GetProfileServices().DisplayState(width, height, flags);
    m_options = GameOptions();
    if (display) {
        m_options.xres = width;
        m_options.yres = height;
        // The first test is inverted: a clear 0x4 bit means windowed. Flags of 5 give full screen
        // with vsync, and flags of 0 give windowed without it.
        m_options.windowed = (flags & 0x4u) == 0;
        m_options.vsync = (flags & 0x1u) != 0;
    }
    m_options.hz = hz;
    if (m_storage) {
        // Options that were read have their ranges checked. When the read fails, the defaults with
        // the present display values are written out, so that the next start finds them.
        if (m_storage->ReadPrefs(m_options)) {
            CheckLoaded();
        } else {
            m_storage->WritePrefs(m_options);
            WriteScreenSettings();
        }
    }
    ApplyOptionsFor(reason);
}

void GameProfile::WriteScreenSettings() const {
    ScreenSettings::Write(m_options.xres, m_options.yres, m_options.hz, m_options.windowed, m_options.vsync);
}

// ---- Options

void GameProfile::SaveOptions() {
    LockScope lock(*this);
    if (m_storage) {
        m_storage->WritePrefs(m_options);
        WriteScreenSettings();
    }
    ApplyOptionsFor(0);
}

// Unlike SaveOptions, this neither writes the screen settings nor applies the options.
void GameProfile::SaveAll() {
    LockScope lock(*this);
    if (!m_storage)
        return;
    m_storage->WritePrefs(m_options);
    if (m_achievements)
        m_storage->WriteAchievements(*m_achievements);
    QueueExtended();
}

bool GameProfile::QueueExtended() {
    LockScope lock(*this);
    if (!m_storage || !m_extended)
        return false;
    ExtendedText text(*m_extended);
    return m_storage->WriteExtended(&text);
}

void GameProfile::ApplyOptionsFor(int32_t reason) {
    LockScope lock(*this);
    ApplyChangedOptions();
    if (GetProfileServices().IsNetworkGame())
        SendOptions(reason);
    // Copied last, because ApplyChangedOptions compares against the old copy; done earlier, it
    // would find no differences.
    m_appliedOptions = m_options;
}

void GameProfile::ApplyChangedOptions() {
    LockScope lock(*this);
    ProfileServices& services = GetProfileServices();
    // After Init both records hold defaults, so a loaded volume equal to its default causes no
    // service call.
    const GameOptions& now = m_options;
    const GameOptions& was = m_appliedOptions;
    if (now.voiceVolume != was.voiceVolume) {
        services.SetCategoryVolume("Voice", now.voiceVolume);
        services.SetVideoVolume(now.voiceVolume);
    }
    if (now.fxVolume != was.fxVolume)
        services.SetCategoryVolume("FX", now.fxVolume);
    if (now.rumble != was.rumble)
        services.SetRumble(now.rumble);
    if (now.uploadReports != was.uploadReports && services.IsNetworkGame())
        services.SetUploadReports(now.uploadReports);
    if (now.musicVolume != was.musicVolume)
        services.SetCategoryVolume("music", now.musicVolume);
    if (now.profanity != was.profanity) {
        // The option means that profanity is allowed, so the two filters take its opposite while
        // the video setting takes it unchanged.
        services.SetAudioProfanityFilter(!now.profanity);
        services.SetUiProfanityFilter(!now.profanity);
        services.SetVideoProfanity(now.profanity);
    }
    // Gamma (Brightness) and the switches, then the display request.
    services.ApplyRenderSettings(now);
    // This call and the one above go out on every apply, without a comparison with the applied
    // copy.
    services.ApplyDisplayOptions(now);
}

void GameProfile::SendOptions(int32_t reason) {
    if (!GetProfileServices().IsNetworkGame())
        return;
    // Any nonzero reason asks the override to skip its camera step; a plain save or apply passes
    // 0. The player information is sent in both cases.
    ApplyCameraOptions(reason != 0);
    if (m_callbacks != nullptr)
        m_callbacks->SendLocalPlayerInfo(1);
}

void GameProfile::ApplyLanguage() {
    LockScope lock(*this);
    ProfileServices& services = GetProfileServices();
    const int32_t text = m_options.selectedLanguage;
    // Only the voice can be forced to English; the text and the localisation pack keep the
    // selected language.
    services.LoadVoiceLanguage(m_options.forceEnglishVoice ? int32_t(kLANG_enUS) : text);
    services.LoadTextLanguage(text);
    OnLanguageApplied();
    services.MountLocalisationPack(text);
}

// ---- Saves

void GameProfile::EnsureSaveStorage() {
    LockScope lock(*this);
    // A game set up without saves keeps none, whoever asks.
    if (!m_storage && !SavesForbidden())
        m_storage = std::make_unique<SaveStorage>();
}

void GameProfile::DeleteSaveStorage() {
    LockScope lock(*this);
    m_storage.reset();
}

bool GameProfile::WriteSaveGame(const char* name, const String& payload) {
    LockScope lock(*this);
    return m_storage && m_netProfile && m_storage->WriteSaveGame(name, payload);
}

bool GameProfile::LoadSaveGame(const char* name, String& text) {
    LockScope lock(*this);
    return m_storage && m_netProfile && m_storage->ReadSaveGame(name, text);
}

// The slot serves as the chapter index and the value as the time played, while the description is
// dropped. Slot 3 with value 90 becomes the third chapter with 90.0 played.
void GameProfile::RecordSaveSlot(int32_t slot, const String& name, const String&, int32_t value) {
    SetChapter(slot, name, String(), float(value));
}

void GameProfile::SetChapter(int32_t index, const String& fileName, const String& title, float timePlayed) {
    // Chapters are numbered from 1; a data file cannot grow the list
    // without bound.
    constexpr int32_t kMaxChapters = 256;
    if (index < 1 || index > kMaxChapters)
        return;
    LockScope lock(*this);
    // Fills gaps with blank chapters: index 4 on a list of two adds two entries and then writes
    // element 3.
    while (m_chapters.Count() < uint32_t(index))
        m_chapters.PushBack(CheckpointData());
    CheckpointData& chapter = m_chapters[uint32_t(index - 1)];
    // A file name marks a chapter as recorded, and the first record wins. The blank entries added
    // above can still be filled later.
    if (!chapter.fileName.IsEmpty())
        return;
    chapter.fileName = fileName;
    chapter.title = title;
    chapter.timePlayed = timePlayed;
}

// ---- Unlocks

float GameProfile::GetUnlock(UnlockableEventType id) {
    LockScope lock(*this);
    return m_unlocks.GetEventProgress(id);
}

// The lock spans the read and the write, so increments from two threads cannot lose one. It is
// also still held when SetUnlock calls OnUnlocksEarned, which a direct SetUnlock calls after
// releasing its own scope.
void GameProfile::IncrementUnlock(UnlockableEventType id) {
    LockScope lock(*this);
    SetUnlock(id, m_unlocks.GetEventProgress(id) + 1.0f);
}

uint32_t GameProfile::SetUnlock(UnlockableEventType id, float value) {
    uint32_t earned = 0;
    {
        LockScope lock(*this);
        earned = m_unlocks.SetEventProgress(id, value).Count();
    }
    if (earned > 0)
        OnUnlocksEarned();
    return earned;
}

// ---- Statistics

bool GameProfile::RequestStats() {
    LockScope lock(*this);
    if (m_statsPending)
        return true;
    // Host type 2 is the lowest for which IsSignedIn really asks the platform. A true answer also
    // proves that the platform profile exists, so it is used below without a test.
    if (IsSignedIn(2)) {
        if (!m_statReader)
            m_statReader = std::make_unique<NetLeaderboardQueue>(m_netProfile->Client());
        if (!m_statResults)
            m_statResults = std::make_unique<NetStatRowList>();
        m_statsPending = RequestLifetimeStats();
    } else {
        // The result list is made for a signed-out user too, so that RestoreCachedStats has
        // somewhere to put its rows.
        if (!m_statResults)
            m_statResults = std::make_unique<NetStatRowList>();
        RestoreCachedStats();
    }
    return m_statsPending;
}

// Asks for the player's own statistics only. Unlike RequestStats, it leaves the current results
// alone when the user is signed out, instead of restoring cached ones.
bool GameProfile::RefreshOwnStats() {
    LockScope lock(*this);
    if (m_statsPending || !IsSignedIn(2))
        return m_statsPending;
    if (!m_statReader)
        m_statReader = std::make_unique<NetLeaderboardQueue>(m_netProfile->Client());
    if (!m_statResults)
        m_statResults = std::make_unique<NetStatRowList>();
    m_statsPending = RequestOwnStats();
    return m_statsPending;
}

void GameProfile::CancelStatRequests() {
    LockScope lock(*this);
    if (m_leaderboard)
        m_leaderboard->CancelRequests();
    if (m_statReader)
        m_statReader->Clear();
    // Lowered so that Tick does not take the emptied queue for a finished request and report or
    // restore statistics.
    m_statsPending = false;
}

// ---- The platform

bool GameProfile::IsSignedIn(int32_t hostType) const {
    if (hostType <= 1)
        return true;
    if (!m_netProfile)
        return false;
    const PlatformClient& client = m_netProfile->Client();
    return client.HasUserInterface() && client.IsLoggedOn();
}

bool GameProfile::GetPersonaName(WString& name) const {
    // Before Init there is no platform profile, so the installed client is asked directly.
    const PlatformClient& client = m_netProfile ? m_netProfile->Client() : PlatformClient::Get();
    if (!client.HasFriendsInterface()) {
        name = WString();
        return false;
    }
    const WString persona = client.PersonaName();
    // The limit counts string units: a name of 80 is cut to its first 64, and a shorter one is
    // kept whole.
    const int length = int(persona.Length()) < kMaxPersonaUnits ? int(persona.Length()) : kMaxPersonaUnits;
    name = WString(persona.CStr(), length);
    return true;
}

bool GameProfile::ShowAchievementsOverlay() {
    PlatformClient& client = m_netProfile ? m_netProfile->Client() : PlatformClient::Get();
    if (!client.HasFriendsInterface() || !client.HasUserInterface() || !client.IsLoggedOn())
        return false;
    return client.OpenOverlayPage("Achievements");
}

bool GameProfile::UnlockAchievement(int32_t index) {
    return m_netProfile && index > kACHV_DEFAULT && index < kACHV_MAX_ID && m_netProfile->UnlockAchievement(index);
}

// ---- The game layer's questions

GameLayerProfileAccess* ActiveGameLayerProfile() { return g_localProfile; }

PlayerWarChest* GameProfile::ExtendedWarChest() {
    // Goes through the virtual Extended rather than the member, so that an override's record is
    // the one used.
    ExtendedOxilProfileData* extended = Extended();
    return extended != nullptr ? &extended->warChest : nullptr;
}

bool GameProfile::AddExperience(uint32_t experience) {
    {
        LockScope lock(*this);
        ExtendedOxilProfileData* extended = Extended();
        if (extended == nullptr)
            return false;
        const uint32_t xp = extended->xp;
        // The sum stops at the maximum instead of wrapping: 4294967290 plus 10 gives 4294967295.
        // The change is in memory only until QueueExtended or SaveAll writes the record.
        extended->xp = xp > UINT32_MAX - experience ? UINT32_MAX : xp + experience;
    }
    if (m_callbacks != nullptr)
        m_callbacks->SendLocalPlayerInfo(kSendExtendedInfo);
    return true;
}

OxilAchievementTracker* GameProfile::AchievementTracker() {
    // The factory is virtual, so the progress may be of another kind; the answer is then null,
    // just as it is without any progress.
    return dynamic_cast<OxilAchievementTracker*>(m_achievements.get());
}

RegimentManager* GameProfile::Regiment() {
    ExtendedOxilProfileData* extended = Extended();
    return extended != nullptr ? &extended->regiment : nullptr;
}

uint64_t GameProfile::LocalUserId() const { return m_netProfile ? m_netProfile->Client().UserId() : 0; }

void GameProfile::RecordRegimentSquad(const SetupData& setup, bool reset, uint64_t localPlatformId) {
    LockScope lock(*this);
    if (RegimentManager* regiment = Regiment())
        regiment->TakeSnapshot(setup, reset, localPlatformId);
}

void GameProfile::RefreshRegiment(bool won) {
    LockScope lock(*this);
    if (RegimentManager* regiment = Regiment())
        regiment->Refresh(won);
}

void GameProfile::OnSignInChanged(bool ignore, bool profileChanged, int32_t reason) {
    if (ignore)
        return;
    {
        LockScope lock(*this);
        if (m_leaderboard)
            m_leaderboard->CancelRequests();
        // The reader is dropped and the flag lowered before RequestStats, which would otherwise
        // answer early for the old request. It makes a new reader if the user is signed in.
        m_statReader.reset();
        m_statsPending = false;
        RequestStats();
        if (profileChanged) {
            // The storage writes its queue before it goes.
            DeleteSaveStorage();
            // Must come before LoadAll, which reads only through a storage that already exists
            // when it starts.
            EnsureSaveStorage();
            LoadAll(reason);
            m_matches.Clear();
            OnLoaded();
        }
    }
    // Called after the lock scope has closed, so the session's handler does not run under this
    // call's hold on the lock.
    if (m_callbacks != nullptr)
        m_callbacks->OnSignInChanged(false, profileChanged, reason != 0);
}

// ---- Leaderboard and rich presence

GameLeaderboard* GameProfile::GetLeaderboard() {
    if (!m_leaderboard)
        m_leaderboard = CreateLeaderboard();
    return m_leaderboard.get();
}

std::unique_ptr<GameLeaderboard> GameProfile::CreateLeaderboard() {
    return std::make_unique<OxilLeaderboard>(m_netProfile ? m_netProfile->Client() : PlatformClient::Get());
}

std::unique_ptr<ExtendedOxilProfileData> GameProfile::CreateExtendedProfileData() {
    return std::make_unique<ExtendedOxilProfileData>();
}

std::unique_ptr<AchievementProgress> GameProfile::CreateAchievementProgress() {
    return std::make_unique<OxilAchievementTracker>();
}

int32_t GameProfile::UpdateRichPresence() {
    if (!m_richPresence)
        m_richPresence = std::make_unique<RichPresence>();
    return m_richPresence->Update();
}

// ---- Match history

void GameProfile::AppendMatch(MatchRecord record) {
    LockScope lock(*this);
    Array<int32_t> loot(kMEMTAG_Stats);
    // The loot is read before the record is moved into the history below. Values of any other type
    // in the list are passed over.
    if (const StatList* items = record.game.Find(Name::Intern("Loot", -1, kNAME_Keep)))
        for (const Any& value : items->values)
            if (value.IsExactly<MechItem>())
                loot.PushBack(value.Get<MechItem>()->lootID);
    // Added even when the match gave no loot; otherwise LastLootItems would show the loot of an
    // earlier match.
    m_lootRecords.PushBack(std::move(loot));
    while (m_lootRecords.Count() > kMatchHistory)
        m_lootRecords.RemoveAt(0);
    // The newest goes to the end and the front is trimmed, so a sixth match pushes out the first.
    m_matches.PushBack(std::move(record));
    while (m_matches.Count() > kMatchHistory)
        m_matches.RemoveAt(0);
}

void GameProfile::LastLootItems(Array<MechItemRef>& out) const {
    // Emptied before the test, so the caller never keeps old items. The ids are turned into
    // references only now, since the records store plain numbers.
    out.Clear();
    if (m_lootRecords.IsEmpty())
        return;
    for (const int32_t id : m_lootRecords[m_lootRecords.Count() - 1])
        out.PushBack(ResolveLootId(id));
}

void GameProfile::ClearLootRecords() {
    LockScope lock(*this);
    m_lootRecords.Clear();
}

void GameProfile::AppendMatch(const StatTable& game, const Array<StatTable>& teams, const Array<StatTable>& players) {
    MatchRecord record;
    record.game = game;
    for (uint32_t i = 0; i < teams.Count(); ++i)
        record.teams.PushBack(teams[i]);
    for (uint32_t i = 0; i < players.Count(); ++i)
        record.players.PushBack(players[i]);
    AppendMatch(std::move(record));
}

const MatchRecord* GameProfile::HistoryAt(int64_t index) const {
    const uint32_t count = m_matches.Count();
    if (index < 0 || index >= int64_t(count))
        return nullptr;
    // The list runs from oldest to newest, so the index is mirrored: with five matches, index 0
    // gives element 4 and index 4 gives element 0.
    return &m_matches[count - 1 - uint32_t(index)];
}

// ---- NetProfileCallbackImpl

bool NetProfileCallbackImpl::IsOnlineBlocked(bool force) {
    // The session's callbacks may be null; the profile then counts as not blocked.
    GameProfileCallbacks* callbacks = m_profile.Callbacks();
    return callbacks != nullptr && callbacks->IsOnlineBlocked(force, 0);
}

void NetProfileCallbackImpl::OnSignInChanged(bool ignore, bool profileChanged, int32_t reason) {
    m_profile.OnSignInChanged(ignore, profileChanged, reason);
}

void NetProfileCallbackImpl::OnControllerLost() {
    if (GameProfileCallbacks* callbacks = m_profile.Callbacks())
        callbacks->OnControllerLost();
}

void NetProfileCallbackImpl::OnStatsChanged() {
    if (GameProfileCallbacks* callbacks = m_profile.Callbacks())
        callbacks->OnStatsChanged();
}

void NetProfileCallbackImpl::OnReserved() {
    if (GameProfileCallbacks* callbacks = m_profile.Callbacks())
        callbacks->Reserved6();
}

String NetProfileCallbackImpl::GetPlayerName() { return m_profile.GetProfileString(); }

void NetProfileCallbackImpl::OnAchievementWriteFailed(bool noSpace) {
    SaveDialog dialog;
    dialog.mode = 1;
    dialog.titleLineCode = kLC_TitleWarning;
    dialog.bodyLineCode = noSpace ? kLC_WarningAchievementNoSpace : kLC_WarningAchievementFailed;
    // A static call, so the warning needs no storage object and can be raised while saves are off.
    SaveStorage::DisplayDialog(dialog);
}

int32_t NetProfileCallbackImpl::PollSessionEvent() {
    GameProfileCallbacks* callbacks = m_profile.Callbacks();
    return callbacks != nullptr ? callbacks->PollSessionEvent() : 0;
}

YX_SEAM("GameProfile::SetLocal", "profile", g_localProfile != nullptr);

}  // namespace Yx
