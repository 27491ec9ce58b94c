/*
 * Drives the player profile and its screen settings file through whole lives, with the services,
 * callbacks and save dialogs it reports to replaced by recorders whose logs are compared. The
 * ProfileTest fixture points both file roots at a temporary folder and swaps process-wide slots
 * before a test, then puts the earlier values back. A typical test runs Init, changes an option or
 * the user, and then takes the recorded lines or looks for files on disk. Queued saves are written
 * when their storage goes, so tests end a profile's scope or change the user before expecting
 * prefs.sav.
 */
#include "profile/game_profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "dialogue/line_codes/line_code.h"
#include "dialogue/line_codes/line_code_ids.h"
#include "net/net_profile.h"
#include "object/script/script_test_support.h"
#include "profile/game_profile_callbacks.h"
#include "profile/net_profile_callback_impl.h"
#include "profile/profile_services.h"
#include "profile/screen_settings.h"
#include "profile/save_storage.h"
#include "render/device/graphics_device.h"
#include "render/device/graphics_manager.h"
#include "resources/files/file_system.h"
#include "support/online_fixture.h"
#include "support/test_support.h"
#include "support/temp_folder.h"

namespace Yx {
namespace {

// Every sink call as a line.
class RecordingProfileServices : public ProfileServices {
public:
    // Gives Init a fixed display to copy into the options. Bit 2 is clear in 0x1, so a profile set
    // up from these flags has to come out windowed.
    bool DisplayState(int32_t& width, int32_t& height, uint32_t& flags) override {
        width = 1280;
        height = 720;
        flags = 0x1;  // vsync, windowed
        return true;
    }
    // Answers from fields, so a test can change the mode or report none. The defaults agree with
    // DisplayState, so both sources give 1280x720.
    bool DisplayModeSize(int32_t& width, int32_t& height) override {
        width = modeWidth;
        height = modeHeight;
        return hasMode;
    }
    void ApplyDisplayOptions(const GameOptions& o) override {
        Log("display " + std::to_string(o.xres) + "x" + std::to_string(o.yres));
    }
    void ApplyRenderSettings(const GameOptions& o) override { Log("render " + std::to_string(o.brightness)); }
    // std::to_string writes a float with six decimals, so 0.5 is expected as "0.500000" in the
    // compared lines.
    void SetCategoryVolume(const char* category, float volume) override {
        Log(std::string("volume ") + category + " " + std::to_string(volume));
    }
    // The two filter sinks take true to mean that words are filtered, while SetVideoProfanity
    // takes true to mean that they are allowed. One option therefore shows up as 1 here and as 0
    // there.
    void SetAudioProfanityFilter(bool filter) override { Log("audio filter " + std::to_string(filter)); }
    void PlayPreviewCue(const char* cue, bool at3D) override { Log(std::string("cue ") + cue + (at3D ? " 3d" : " 2d")); }
    void SetVideoVolume(float volume) override { Log("video volume " + std::to_string(volume)); }
    void SetVideoProfanity(bool allowed) override { Log("video profanity " + std::to_string(allowed)); }
    void SetRumble(bool enabled) override { Log("rumble " + std::to_string(enabled)); }
    void SetUiProfanityFilter(bool filter) override { Log("ui filter " + std::to_string(filter)); }
    // Reports success, as does the text loader, so ApplyLanguage is exercised on the path where
    // both languages load.
    bool LoadVoiceLanguage(int32_t language) override {
        Log("voice " + std::to_string(language));
        return true;
    }
    bool LoadTextLanguage(int32_t language) override {
        Log("text " + std::to_string(language));
        return true;
    }
    void MountLocalisationPack(int32_t language) override { Log("pack " + std::to_string(language)); }
    bool IsNetworkGame() override { return network; }
    void SetUploadReports(bool upload) override { Log("upload " + std::to_string(upload)); }

    void Log(const std::string& line) { calls.push_back(line); }
    // Hands over the lines and leaves the log empty, so the next check sees just the calls made
    // since this one.
    std::vector<std::string> Take() { return std::exchange(calls, {}); }

    std::vector<std::string> calls;
    // Starts outside a network game, where neither the report upload setting nor the local
    // player's info goes out. The options test switches it on halfway.
    bool network = false;
    bool hasMode = true;
    int32_t modeWidth = 1280;
    int32_t modeHeight = 720;
};

class RecordingCallbacks : public GameProfileCallbacks {
public:
    // Records the second argument alone, so "signin 1" means a reinitialising change and tells
    // nothing of the other two flags.
    void OnSignInChanged(bool flag, bool reinitialised, bool userChanged) override {
        calls.push_back("signin " + std::to_string(reinitialised));
    }
    void OnStatsChanged() override { calls.push_back("stats"); }
    void SendLocalPlayerInfo(int32_t flags) override { calls.push_back("send " + std::to_string(flags)); }
    std::vector<std::string> calls;
};

// A profile counting the statistics fallbacks.
class CountingProfile : public GameProfile {
public:
    using GameProfile::GameProfile;
    // The overrides count and do not call the base class, so no statistics are really restored or
    // cached in tests that use this profile.
    void RestoreCachedStats() override { ++restored; }
    void CacheStats() override { ++cached; }
    void OnLoaded() override { ++loaded; }
    int restored = 0;
    int cached = 0;
    int loaded = 0;
};

// A free function has no fixture to write to, so the dialogs gather in a global that SetUp empties
// before each test.
std::vector<SaveDialog> g_profileDialogs;
void RecordProfileDialog(const SaveDialog& dialog) { g_profileDialogs.push_back(dialog); }

class ProfileTest : public ::testing::Test {
protected:
    // The setters return what was installed before, and that is kept for TearDown. The setup flags
    // start at 0, which lets a profile keep saves unless the test sets kSetupFlag_NoSaves before
    // Init.
    void SetUp() override {
        g_profileDialogs.clear();
        m_saveRoot = FileSystem::SetSaveRoot(m_folder.Path().c_str());
        m_userRoot = FileSystem::SetUserRoot(m_folder.Path().c_str());
        m_previousServices = SetProfileServices(&services);
        m_previousDialog = SaveStorage::SetDialogSlot(&RecordProfileDialog);
        m_previousFlags = SetCurrentSetupFlags(0);
    }
    // Runs after the test body's locals are gone, so a profile destroyed at the end of a test
    // still writes into the temporary folder. It also runs before the fixture's members are
    // destroyed, so the process lets go of services while that object still exists.
    void TearDown() override {
        SetCurrentSetupFlags(m_previousFlags);
        SaveStorage::SetDialogSlot(m_previousDialog);
        SetProfileServices(m_previousServices);
        FileSystem::SetSaveRoot(m_saveRoot.CStr());
        FileSystem::SetUserRoot(m_userRoot.CStr());
    }
    bool Exists(const char* file) const { return std::filesystem::exists(std::filesystem::path(m_folder.Path()) / file); }
    // Replaces the whole settings file, since opening for output truncates it. Binary mode keeps
    // bytes such as 0x0A unchanged, and the stream closes on return, so a following Read sees the
    // full content.
    void WriteBytes(const std::vector<uint8_t>& bytes) {
        std::ofstream out(std::filesystem::path(m_folder.Path()) / ScreenSettings::kFileName, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    test::TempFolder m_folder;
    RecordingProfileServices services;
    RecordingCallbacks callbacks;

private:
    String m_saveRoot;
    String m_userRoot;
    ProfileServices* m_previousServices = nullptr;
    SaveStorage::DialogSlot m_previousDialog = nullptr;
    uint32_t m_previousFlags = 0;
};

// ---- Screen settings

// The check word as the file format fixes it: FNV-1a-32 over the five
// other words' bytes, XOR 0x5C3E9A17.
uint32_t IndependentCheck(const std::vector<uint8_t>& bytes) {
    // The start value and the multiplier below are the standard 32-bit FNV ones, and unsigned
    // arithmetic supplies the wrap modulo 2^32 that the hash needs. Being a second calculation, it
    // can disagree with the one inside ScreenSettings.
    uint32_t hash = 2166136261u;
    // Bytes 12 to 15 hold the check word itself and cannot be part of their own hash. Skipping
    // them leaves 0 to 11 and 16 to 23, which is 20 bytes.
    for (size_t i = 0; i < 24; ++i)
        if (i < 12 || i >= 16)
            hash = (hash ^ bytes[i]) * 16777619u;
    return hash ^ 0x5C3E9A17u;
}

TEST_F(ProfileTest, ScreenSettingsRoundTripInTheFixedLittleEndianFormat) {
    // The numbers all differ and the two flags are opposite, so fields written in the wrong order
    // would show.
    ScreenSettings::Write(1920, 1080, 144, true, false);
    std::ifstream in(std::filesystem::path(m_folder.Path()) / ScreenSettings::kFileName, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 24u);
    // 1920 is 0x0780, so the file holds 0x80 and then 0x07, and 128 | 7 << 8 gives 1920 again. The
    // shift binds tighter than the or.
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 1920);
    EXPECT_EQ(bytes[4] | bytes[5] << 8, 1080);
    EXPECT_EQ(bytes[8], 144);
    EXPECT_EQ(bytes[16], 1);
    EXPECT_EQ(bytes[20], 0);
    // Each byte is widened to uint32_t before shifting, because a plain uint8_t would become a
    // signed int and a high byte shifted by 24 could reach its sign bit.
    const uint32_t check = uint32_t(bytes[12]) | uint32_t(bytes[13]) << 8 | uint32_t(bytes[14]) << 16 |
                           uint32_t(bytes[15]) << 24;
    EXPECT_EQ(check, IndependentCheck(bytes));
    ScreenSettings read;
    ASSERT_TRUE(ScreenSettings::Read(read));
    EXPECT_EQ(read.width, 1920);
    EXPECT_EQ(read.height, 1080);
    EXPECT_EQ(read.refresh, 144);
    EXPECT_TRUE(read.windowed);
    EXPECT_FALSE(read.vsync);
}

TEST_F(ProfileTest, ScreenSettingsIgnoreMissingShortLongAndTamperedFiles) {
    ScreenSettings read;
    // A marker value that no written file here contains. It has to survive all four refused reads.
    read.width = 7;
    EXPECT_FALSE(ScreenSettings::Read(read)) << "missing";
    ScreenSettings::Write(800, 600, 60, false, true);
    std::ifstream in(std::filesystem::path(m_folder.Path()) / ScreenSettings::kFileName, std::ios::binary);
    const std::vector<uint8_t> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Releases the file before WriteBytes replaces it, which some platforms would refuse while a
    // reader holds it open.
    in.close();
    std::vector<uint8_t> tampered = good;
    // Turns the stored width from 800 into 801 and leaves the check word as it was. The length is
    // still right, so only the check can refuse this file.
    tampered[0] ^= 1;
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    // The three contents are 23, 25 and 24 bytes long, covering one byte too few, one too many and
    // the right length with a wrong check.
    for (const auto& bytes : {std::vector<uint8_t>(good.begin(), good.end() - 1), longer, tampered}) {
        WriteBytes(bytes);
        EXPECT_FALSE(ScreenSettings::Read(read)) << bytes.size();
    }
    EXPECT_EQ(read.width, 7) << "a refused file changes nothing";
}

// The graphics layer makes its device with what screen.dat holds, through
// the slot the application fills; without the file, or with a damaged one,
// with the defaults, one line saying which. Its writes keep the file.
TEST_F(ProfileTest, TheDeviceIsMadeWithTheSavedScreenSettings) {
    // Empties the slot and keeps its earlier content, so the settings seen below can come only
    // from what InstallScreenSettingsSlot puts there.
    const WindowSettingsSlot previousSlot = SetWindowSettingsSlot(WindowSettingsSlot());
    const DeviceFactory previousFactory = SetDeviceFactory(ValidatingDeviceFactory());
    InstallScreenSettingsSlot();
    // Asks for 100x100 and fullscreen, values that no case expects, so the saved or default size
    // has to replace the request. A windowed result can then come only from the saved file. The
    // lambda returns nothing because a fatal ASSERT needs a void function.
    const auto make = [](int32_t& width, int32_t& height, bool& windowed) {
        width = height = 100;
        ASSERT_NE(GraphicsManager::Create(width, height, kDisplayFullscreen | kDisplayDeviceOnly, nullptr), nullptr);
        windowed = GraphicsManager::Get()->WindowedResult();
        // Each case needs a fresh creation, since that is when the settings are read.
        GraphicsManager::Destroy();
    };
    // The preparation is a std::function because two of the cases capture the fixture, which a
    // plain function pointer could not hold.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        int32_t width, height;
        bool windowed;
        const char* line;
    };
    // The order matters to the reader: the first case leaves a good screen.dat behind, so the
    // second must remove it. The damaged file is 23 bytes, one short of the fixed 24.
    const Case cases[] = {
        {"saved", [] { ScreenSettings::Write(640, 480, 60, true, true); }, 640, 480, true,
         "Screen settings: 640x480 at 60 Hz, windowed, vsync on"},
        {"missing", [this] { std::filesystem::remove(std::filesystem::path(m_folder.Path()) / "screen.dat"); },
         1280, 720, false, "Screen settings: none saved; the default display"},
        {"damaged", [this] { WriteBytes(std::vector<uint8_t>(23, 1)); }, 1280, 720, false,
         "Screen settings: screen.dat is damaged and ignored; the default display"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        // Capturing starts after the preparation, so the counted lines belong to making the
        // device.
        test::TraceCapture trace;
        int32_t width = 0;
        int32_t height = 0;
        bool windowed = false;
        make(width, height, windowed);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(windowed, c.windowed);
        // Counts by the common prefix, so a second line with another wording would fail the test
        // even if the expected one is present.
        int lines = 0;
        for (const test::TraceLine& line : trace.Lines())
            lines += line.text.find("Screen settings:") != std::string::npos ? 1 : 0;
        EXPECT_EQ(lines, 1);
        EXPECT_TRUE(trace.Contains(c.line));
    }
    // The other direction: a write by the graphics layer goes through the slot and must arrive in
    // a file that ScreenSettings accepts. It also replaces the damaged file left by the last case.
    WriteWindowSettings({800, 600, 75, false, false});
    ScreenSettings read;
    ASSERT_TRUE(ScreenSettings::Read(read));
    EXPECT_EQ(read.width, 800);
    EXPECT_EQ(read.refresh, 75);
    EXPECT_FALSE(read.windowed);
    SetDeviceFactory(previousFactory);
    SetWindowSettingsSlot(previousSlot);
}

// ---- The profile's life

TEST_F(ProfileTest, AFirstRunLoadsDefaultsAndWritesPrefsAndScreenSettings) {
    {
        // The inner scope ends the profile's life, and its storage with it, before prefs.sav is
        // looked for.
        CountingProfile profile(0, &callbacks);
        profile.Init(0, 0, 0, 0, true);
        EXPECT_TRUE(profile.IsLoaded());
        EXPECT_NE(profile.Storage(), nullptr);
        EXPECT_NE(profile.Achievements(), nullptr);
        EXPECT_NE(profile.Extended(), nullptr);
        EXPECT_EQ(profile.loaded, 1);
        // The screen settings are already on disk while the profile lives, unlike the preferences,
        // which are checked after the scope.
        EXPECT_TRUE(Exists("screen.dat"));
        EXPECT_EQ(profile.Options()->xres, 1280) << "the back buffer's size";
        EXPECT_FALSE(profile.Options()->windowed == false) << "display flags without bit 2 are windowed";
        // The 23 platform names, none for id 0.
        ASSERT_NE(profile.Platform(), nullptr);
        // Achievement ids start at 1 while the table of names starts at 0, so id 1 pairs with
        // entry 0 and id 23 with entry 22. Id 0 has no name.
        EXPECT_EQ(profile.Platform()->AchievementName(0), nullptr);
        for (int32_t id = 1; id <= 23; ++id)
            EXPECT_STREQ(profile.Platform()->AchievementName(id), test::kProfileAchievementNames[id - 1]);
    }
    // The queued options went to disk when the storage went.
    EXPECT_TRUE(Exists("prefs.sav"));
}

TEST_F(ProfileTest, ANoSavesGameKeepsNoStorageWhoeverAsks) {
    // Must be set before Init, which decides whether a storage is made.
    SetCurrentSetupFlags(kSetupFlag_NoSaves);
    GameProfile profile(0, &callbacks);
    profile.Init(0, 0, 0, 0, true);
    EXPECT_EQ(profile.Storage(), nullptr);
    EXPECT_FALSE(profile.IsLoaded());
    EXPECT_EQ(profile.Achievements(), nullptr);
    // These four calls could each be tempted to make a storage or use the absent one. They have to
    // accept the null storage, create none and write no file.
    profile.EnsureSaveStorage();
    profile.OnSignInChanged(false, true, 1);
    profile.SaveOptions();
    profile.SaveAll();
    EXPECT_EQ(profile.Storage(), nullptr);
    EXPECT_FALSE(Exists("prefs.sav"));
    EXPECT_FALSE(Exists("screen.dat"));
}

// The content-pack descriptors are the process's table while the profile
// keeps saves, and none without.
TEST_F(ProfileTest, ContentManifestsNeedASaveStorage) {
    // This table belongs to the process and outlives the test, so the entry is removed again at
    // the end.
    ASSERT_TRUE(GetContentManifests().Set(String("Pack"), DLCManifest()));
    for (const uint32_t flags : {0u, kSetupFlag_NoSaves}) {
        SetCurrentSetupFlags(flags);
        GameProfile profile(0, &callbacks);
        profile.Init(0, 0, 0, 0, false);
        // With flags 0 the pack must be found through the profile. With kSetupFlag_NoSaves the
        // same lookup must give null, although the process's table still holds the entry.
        EXPECT_EQ(profile.GetContentManifests().Find(String("Pack")) != nullptr, flags == 0) << flags;
    }
    GetContentManifests().Remove(String("Pack"));
}

TEST_F(ProfileTest, ASignInChangeDrainsTheQueueReloadsAndEmptiesTheHistory) {
    GameProfile profile(0, &callbacks);
    profile.Init(0, 0, 0, 0, false);
    profile.AppendMatch(MatchRecord());
    profile.Options()->fxVolume = 0.25f;
    profile.SaveOptions();
    // Proves that SaveOptions only queued the write, so that the file seen later was written by
    // the sign-in change.
    ASSERT_GT(profile.Storage()->QueuedCount(), 0);
    // Drops whatever Init reported, so the list compared below holds sign-in calls alone.
    callbacks.calls.clear();

    // The second argument asks for a reinitialisation. Without it the callback is still told, as
    // "signin 0", but the storage and the history stay.
    profile.OnSignInChanged(false, false, 1);
    EXPECT_EQ(profile.HistoryDepth(), 1u) << "the same user keeps the history";
    // The first argument wins over the second: a reinitialisation is requested too, yet no
    // callback follows and the list keeps its single entry.
    profile.OnSignInChanged(true, true, 1);
    EXPECT_EQ(callbacks.calls, std::vector<std::string>({"signin 0"})) << "ignore does nothing";

    // The order inside this call matters. If the new storage loaded before the old one had written
    // its queue, the reload would read older options and lose the 0.25.
    profile.OnSignInChanged(false, true, 1);
    EXPECT_TRUE(Exists("prefs.sav")) << "the old storage wrote its queue";
    EXPECT_EQ(profile.HistoryDepth(), 0u);
    EXPECT_FLOAT_EQ(profile.Options()->fxVolume, 0.25f) << "reloaded from the written prefs";
    EXPECT_EQ(callbacks.calls.back(), "signin 1");
}

TEST_F(ProfileTest, AppliesOnlyChangedOptionsToTheirSinks) {
    GameProfile profile(0, &callbacks);
    profile.Init(0, 0, 0, 0, false);
    // Discards the lines that Init sent, which would otherwise be counted against the first row.
    services.Take();
    // A plain function pointer is enough for the change, because the row lambdas capture nothing.
    struct Row {
        void (*change)(GameOptions&);
        std::vector<std::string> expected;
    };
    // The rows build on each other, since the profile keeps each change: a row's expected lines
    // are the difference from the row before. The order within a row is the order of the calls.
    // Voice volume also sets the video volume, and switching profanity off reaches three sinks.
    const Row rows[] = {
        {[](GameOptions& o) { o.voiceVolume = 0.5f; }, {"volume Voice 0.500000", "video volume 0.500000"}},
        {[](GameOptions& o) { o.fxVolume = 0.5f; }, {"volume FX 0.500000"}},
        {[](GameOptions& o) { o.musicVolume = 0.5f; }, {"volume music 0.500000"}},
        {[](GameOptions& o) { o.rumble = false; }, {"rumble 0"}},
        {[](GameOptions& o) { o.uploadReports = true; }, {}},  // no network game
        {[](GameOptions& o) { o.profanity = false; }, {"audio filter 1", "ui filter 1", "video profanity 0"}},
        {[](GameOptions& o) { o.brightness = 0.75f; }, {}},
        {[](GameOptions&) {}, {}},
    };
    for (const Row& row : rows) {
        row.change(*profile.Options());
        profile.ApplyOptions();
        std::vector<std::string> expected = row.expected;
        // Render and display are sent on each apply, even when nothing changed, and come last. The
        // text is built after the change, so the brightness row expects "render 0.750000".
        expected.push_back("render " + std::to_string(profile.Options()->brightness));
        expected.push_back("display 1280x720");
        EXPECT_EQ(services.Take(), expected);
    }
    EXPECT_TRUE(callbacks.calls.empty()) << "options are sent only in a network game";
    services.network = true;
    // An earlier row set this to true, so false counts as a change and is passed on now that a
    // network game is reported.
    profile.Options()->uploadReports = false;
    profile.ApplyOptions();
    EXPECT_EQ(services.Take().front(), "upload 0");
    EXPECT_EQ(callbacks.calls, std::vector<std::string>({"send 1"}));
}

TEST_F(ProfileTest, ApplyLanguageForcesEnglishVoiceAndMountsTheTextLanguage) {
    GameProfile profile;
    // German has the number 3 here. The forced English voice turns that into 0 for the voice
    // alone, while the text and the mounted pack stay with 3.
    profile.Options()->selectedLanguage = kLANG_deDE;
    profile.Options()->forceEnglishVoice = true;
    profile.ApplyLanguage();
    EXPECT_EQ(services.Take(), std::vector<std::string>({"voice 0", "text 3", "pack 3"}));
}

TEST_F(ProfileTest, ChaptersAreRecordedOnce) {
    GameProfile profile;
    // Chapters count from 1, so chapter 3 lands in entry 2 and the array grows to three, with
    // blank entries for chapters 1 and 2. The second call finds the chapter recorded and changes
    // nothing, and chapter 0 is refused, which keeps the count at 3.
    profile.SetChapter(3, String("c3"), String("Third"), 12.0f);
    profile.SetChapter(3, String("other"), String("Other"), 1.0f);
    profile.SetChapter(0, String("zero"), String(), 0.0f);
    ASSERT_EQ(profile.Chapters().Count(), 3u);
    EXPECT_TRUE(profile.Chapters()[0].fileName.IsEmpty());
    EXPECT_STREQ(profile.Chapters()[2].fileName.CStr(), "c3");
    EXPECT_FLOAT_EQ(profile.Chapters()[2].timePlayed, 12.0f);
}

TEST_F(ProfileTest, SignInAndStatisticsFollowThePlatformUser) {
    // Declared before the profile, so it is destroyed after it and the online side is there for
    // the profile's whole life.
    test::ProfileOnlineFixture online;
    CountingProfile profile(0, &callbacks);
    for (int32_t hostType : {0, 1})
        EXPECT_TRUE(profile.IsSignedIn(hostType)) << "no platform needed";
    // Host type 2 depends on the platform profile, which Init creates. The same question gets the
    // opposite answer two lines later.
    EXPECT_FALSE(profile.IsSignedIn(2)) << "no platform profile yet";
    profile.Init(0, 0, 0, 0, true);
    EXPECT_TRUE(profile.IsSignedIn(2));
    // The base request starts no query: the finished reader is not a
    // download, so the cache is restored.
    EXPECT_TRUE(profile.StatsPending());
    // One tick finishes the pending request. Nothing was downloaded, so the cached statistics are
    // restored and nothing new is cached.
    profile.Tick(0.0f);
    EXPECT_FALSE(profile.StatsPending());
    EXPECT_EQ(profile.restored, 1);
    EXPECT_EQ(profile.cached, 0);

    // Once logged off, RequestStats fails and falls back to the cache immediately, raising the
    // count from 1 to 2 without a tick. RefreshOwnStats fails as well but leaves the count alone.
    online.hub.SetLoggedOn(online.local, false);
    EXPECT_FALSE(profile.RequestStats());
    EXPECT_EQ(profile.restored, 2) << "logged off: the cache at once";
    EXPECT_FALSE(profile.RefreshOwnStats());
    EXPECT_EQ(profile.restored, 2) << "the own refresh restores nothing";
}

TEST_F(ProfileTest, AFailedAchievementStoreShowsTheWarningByItsCause) {
    GameProfile profile;
    NetProfileCallbackImpl impl(profile);
    // True selects the message about missing space and false the general failure. Each call raises
    // its dialog at once, through the slot that SetUp filled.
    impl.OnAchievementWriteFailed(true);
    impl.OnAchievementWriteFailed(false);
    ASSERT_EQ(g_profileDialogs.size(), 2u);
    EXPECT_EQ(g_profileDialogs[0].mode, 1);
    EXPECT_EQ(g_profileDialogs[0].titleLineCode, kLC_TitleWarning);
    EXPECT_EQ(g_profileDialogs[0].bodyLineCode, kLC_WarningAchievementNoSpace);
    EXPECT_EQ(g_profileDialogs[1].bodyLineCode, kLC_WarningAchievementFailed);
}

TEST_F(ProfileTest, TheHistoryKeepsTheFiveNewestMatches) {
    GameProfile profile;
    // Six matches go into a history of five, so match 1 drops out. Index 0 is the newest, match 6,
    // and index 4 the oldest kept, match 2.
    for (uint32_t match = 1; match <= 6; ++match) {
        MatchRecord record;
        record.game.SetUInt(Name::Intern("MapID"), match);
        profile.AppendMatch(std::move(record));
    }
    ASSERT_EQ(profile.HistoryDepth(), 5u);
    uint32_t map = 0;
    ASSERT_TRUE(profile.HistoryAt(0)->game.Get(Name::Intern("MapID"), map));
    EXPECT_EQ(map, 6u);
    ASSERT_TRUE(profile.HistoryAt(4)->game.Get(Name::Intern("MapID"), map));
    EXPECT_EQ(map, 2u);
    // Indexes outside the history give null on both sides, so callers must check before using the
    // record.
    EXPECT_EQ(profile.HistoryAt(5), nullptr);
    EXPECT_EQ(profile.HistoryAt(-1), nullptr);
}

// The ids the lobby's loot page resolves, in its order.
std::vector<int32_t> g_resolvedLoot;
// Returns an empty item for each id. The loot list still has to count it, so its length equals the
// number of ids resolved.
MechItemRef RecordLootId(int32_t id) {
    g_resolvedLoot.push_back(id);
    return MechItemRef();
}

TEST_F(ProfileTest, TheLastMatchsLootIsKeptUntilTheLobbyEmptiesIt) {
    const LootIdResolver previous = SetLootIdResolver(&RecordLootId);
    GameProfile profile;
    // Starts from a cleared record, so the ids returned come from this one query, in the order the
    // profile asked for them.
    const auto lastLoot = [&] {
        g_resolvedLoot.clear();
        Array<MechItemRef> loot;
        profile.LastLootItems(loot);
        EXPECT_EQ(loot.Count(), g_resolvedLoot.size());
        return g_resolvedLoot;
    };
    // Ends a match with the given loot. The last argument of Set adds a value beside those already
    // under "Loot", so {7, 3, 7} keeps three items, the repeated 7 included.
    const auto endMatch = [&](std::initializer_list<int32_t> ids) {
        MatchRecord record;
        for (const int32_t id : ids) {
            MechItem item;
            item.lootID = id;
            record.game.Set(Name::Intern("Loot"), item, true);
        }
        profile.AppendMatch(std::move(record));
    };
    EXPECT_TRUE(lastLoot().empty());
    endMatch({7, 3, 7});
    EXPECT_EQ(lastLoot(), (std::vector<int32_t>{7, 3, 7}));
    endMatch({12});
    EXPECT_EQ(lastLoot(), (std::vector<int32_t>{12}));
    // A match without loot shows none, not the loot of the one before.
    endMatch({});
    EXPECT_TRUE(lastLoot().empty());
    // The match without loot has a record of its own, which is why the count is 3 and the latest
    // answer is empty.
    EXPECT_EQ(profile.LootRecordCount(), 3u);
    // The lobby's statistics closing empties the records, not the history.
    profile.ClearLootRecords();
    EXPECT_EQ(profile.LootRecordCount(), 0u);
    EXPECT_TRUE(lastLoot().empty());
    EXPECT_EQ(profile.HistoryDepth(), 3u);
    SetLootIdResolver(previous);
}

}  // namespace
}  // namespace Yx
