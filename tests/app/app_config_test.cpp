// Configuration loading: defaults, sources and their order, conversions,
// clamps, errors, and the configure step.
#include "app/app_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/trace.h"
#include "object/prototype/compiled_prototype.h"
#include "object/reflection/languages.h"
#include "object/script/script_instruction_budget.h"
#include "platform/os/os_udp.h"
#include "resources/files/file_system.h"
#include "resources/files/file_system_fixture.h"
#include "resources/resource_settings.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_resource_log.h"
#include "sim/lockstep/input_records.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// A loader that reports failure whatever it is handed. The type registered with it exists to be
// looked up by name, so no test may expect a load of that type to succeed.
bool ReadNothing(void**, TextInputDataStream&) { return false; }

// A resource type that category patterns can name: the program's own
// texture type where it is linked in. A second type of that name would stay
// registered for the process and take the name's loads from the real one.
Rs_Descriptor& TextureDescriptor() {
    // The lambda runs once, on the first call, and later calls return the same reference. That
    // keeps registration to one per process and lets a test compare a descriptor's address with
    // the one a configuration holds.
    static Rs_Descriptor& r = []() -> Rs_Descriptor& {
        // The lookup has to come before the registration: a linked-in type is returned as it is,
        // and nothing is registered beside it.
        if (Rs_Descriptor* linked = Rs_FindDescriptor("Texture"))
            return *linked;
        // Static storage because the reference handed out lives on after the lambda has returned;
        // a local descriptor would leave it dangling.
        static Rs_Descriptor d{"Texture", "tex", "", 16, 2, 0, 0, kRsKindTextRecord, nullptr};
        return Rs_Descriptor::Register(d, nullptr, nullptr, &ReadNothing);
    }();
    return r;
}

// One key's value against its expected one, whatever its type.
struct KeyCase {
    // Taking the value by template lets one braced table mix bools, ints, floats and enums, each
    // cast to double. Bools become 0 or 1, and 32-bit integers and floats convert exactly, so
    // EXPECT_EQ can compare them without a tolerance. A 64-bit integer past 2^53 could be rounded
    // and does not belong in such a table.
    template <class T>
    KeyCase(const char* k, T a, double e) : key(k), actual(static_cast<double>(a)), expected(e) {}
    // Used to label a failure. The pointer is kept without a copy, so it has to outlive the case,
    // as the string literals in the tables do.
    const char* key;
    double actual;
    double expected;
};

// Gives each test the fixture's folder as both read and write root, collects error lines from the
// trace, and puts the two process-wide memory budgets at their defaults. Whatever else a test
// changes in process-wide state, such as the language, the switches or the script budget, it has
// to put back itself.
class AppConfigTest : public test::FileSystemFixture {
protected:
    void SetUp() override {
        test::FileSystemFixture::SetUp();
        FileSystem::SetReadRoot(folder.Path().c_str());
        // A configured resource log is written here.
        FileSystem::SetWriteRoot(folder.Path().c_str());
        // The fixture is passed as context so that the static Capture can reach its errors.
        // TearDown removes the listener with the same pair; left in place, it would be called with
        // a pointer to a destroyed fixture.
        Trace::AddListener(Capture, this);
        // The setter returns the value it replaces, which is kept for TearDown. Starting from the
        // default lets a test tell a budget that was left alone from one that was set.
        m_required = SetRequiredResourceMem(kDefaultRequiredResourceMem);
        m_managed = SetManagedResourceMem(kDefaultManagedResourceMem);
    }
    // Undoes SetUp with the base class last. A test may have configured a resource log, which is
    // written under the folder, so the log is stopped before the base takes its own set-up down.
    void TearDown() override {
        Rs_StopResourceLog();
        Trace::RemoveListener(Capture, this);
        SetRequiredResourceMem(m_required);
        SetManagedResourceMem(m_managed);
        test::FileSystemFixture::TearDown();
    }

    // Keeps error lines and drops the other levels, so a test that finds errors empty may still
    // have logged warnings. A test about warnings needs a test::TraceCapture of its own.
    static void Capture(void* context, int, int level, const char* text) {
        if (level == TL_Error)
            static_cast<AppConfigTest*>(context)->errors.emplace_back(text);
    }

    // Runs one whole load: the files under Data/Config in the test's folder, then each text as a
    // source of its own, in list order. A second call in the same test reads the same files again
    // and adds to errors instead of starting it afresh. Values kept outside AppConfig, such as the
    // memory budgets, carry over from one call to the next.
    AppConfig Load(std::initializer_list<const char*> cfgTexts = {}) {
        Array<String> texts;
        for (const char* text : cfgTexts)
            texts.PushBack(String(text));
        // A new object for each load, so a field that no source sets shows its default and not a
        // value from an earlier call.
        AppConfig config;
        LoadConfiguration(texts, config);
        return config;
    }

    // Error texts in the order they were logged. Tests that index it rely on the sources running
    // in a known order.
    std::vector<std::string> errors;

private:
    // The budgets found before the test, held until TearDown puts them back.
    int64_t m_required = 0;
    int64_t m_managed = 0;
};

// The test writes no file and passes no text, so it also shows that absent configuration files are
// not an error.
TEST_F(AppConfigTest, WithoutFilesEveryKeyHasItsDefault) {
    const AppConfig c = Load();
    EXPECT_TRUE(errors.empty());
    // Flags are written as 1 or 0 and enums by their constants. An expected float that has no
    // exact binary form needs its f suffix: 0.0025f widened to double equals the field, while
    // 0.0025 would not.
    const KeyCase cases[] = {
        {"UseIntermediateData", c.useIntermediateData, 1},
        {"UseMungedData", c.useMungedData, 1},
        {"UsePackfiles", c.usePackfiles, 0},
        {"DiscardAssetNames", c.discardAssetNames, 1},
        {"WarnOnForbiddenPackfiles", c.warnOnForbiddenPackfiles, 1},
        {"mtPhysics", c.mtPhysics, 1},
        {"enablePrerenders", c.enablePrerenders, 1},
        {"enableCancelTriggers", c.enableCancelTriggers, 1},
        {"bEnableHUDMemory", c.bEnableHUDMemory, 1},
        {"bShowFrameTime", c.bShowFrameTime, 1},
        {"loadAllOnFadeOut", c.loadAllOnFadeOut, 1},
        {"bConsoleOutput", c.bConsoleOutput, 1},
        {"enableRumble", c.enableRumble, 1},
        {"allowDebugMenu", c.allowDebugMenu, 1},
        {"syncFrameRate", c.syncFrameRate, 1},
        {"optimizedShaders", c.optimizedShaders, 1},
        {"meshLODBias", c.meshLODBias, 1},
        {"bDisplayStartupDialog", c.bDisplayStartupDialog, 0},
        {"maxRagdolls", c.maxRagdolls, 0},
        {"soundEnabled", c.audio.soundEnabled, 1},
        {"soundMemoryMB", c.audio.soundMemoryMB, 32},
        {"virtualChannels", c.audio.virtualChannels, 256},
        {"maxInputChannels", c.audio.maxInputChannels, 6},
        {"masterVolume", c.masterVolume, 1},
        {"dopplerScale", c.audio.dopplerScale, 0},
        {"bleepCue.id", c.audio.bleepCue.id, -1},
        {"SkillFilter", c.skillFilter, 1},
        {"Police", c.police, 1},
        {"HostRelay", c.hostRelay, 0},
        {"gameTimeout", c.gameTimeout, 1},
        {"loadTimeout", c.loadTimeout, 30},
        {"MaxPing", c.network.maxPing, 700},
        {"MaxAvgPacketLossPadding", c.network.maxAvgPacketLossPadding, 0.0025f},
        {"MaxNetworkStrikes", c.network.maxNetworkStrikes, 3},
        {"LANPortBase", c.network.lanPortBase, 2100},
        {"LANBroadcastAddress", c.network.lanBroadcastAddress, 0xFFFFFFFFu},
        {"UploadPort", c.network.uploadPort, 2126},
        {"InputDelayRTTDivisor", c.inputDelay.rttDivisor, 66},
        {"InputDelayBaseline", c.inputDelay.baseline, 2},
        {"record.mode", c.recordMode, RM_Disabled},
        {"enablePopups", c.enablePopups, 1},
        {"netMode", c.netMode, TNM_None},
        {"faction", c.faction, 1},
        {"enemyFaction", c.enemyFaction, 0},
        {"netPlayerCount", c.netPlayerCount, 2},
        {"noTestNetworkMode", c.noTestNetworkMode, 1},
        {"debugAccess", c.debugAccess, 0},
        {"hiddenTestSwitch", c.hiddenTestSwitch, 0},
        {"StartupScriptBudget", c.startupScriptBudget, 1000},
    };
    // EXPECT and not ASSERT, so one run reports every key that is off, each by its name.
    for (const auto& k : cases)
        EXPECT_EQ(k.actual, k.expected) << k.key;
    EXPECT_TRUE(c.campaignLevel.IsEmpty());
    EXPECT_TRUE(c.devMaps.IsEmpty());
    EXPECT_TRUE(c.resourceCategories.IsEmpty());
    // These budgets are process-wide and not fields of AppConfig. SetUp put them at the default,
    // so equality here means that a load without the keys leaves them alone.
    EXPECT_EQ(RequiredResourceMem(), kDefaultRequiredResourceMem);
    EXPECT_EQ(ManagedResourceMem(), kDefaultManagedResourceMem);
}

// Every key set away from its default reaches its field: a key read twice
// would be consumed by its first read and come back as its default.
TEST_F(AppConfigTest, EveryKeySetAwayFromItsDefaultArrives) {
    // The pieces join into a single Lua source. Statements need no separator beyond white space,
    // but each piece must end in a line break or space, or the last word would run into the next
    // key. Numeric keys that stand together take different values, 2, 3, 4, 5 and so on, so that
    // two fields swapped in the loader fail here; flags cannot show that.
    const AppConfig c = Load({
        "LockSimBubble = true WorldBuilderMode = true MatchmakingActive = true ShowMainMenu = true\n"
        "ShowTutorial = true bDisplayStartupDialog = true OverwriteDebugLogs = true bSkipToLobby = true\n"
        "UseIntermediateData = false UseMungedData = false UsePackfiles = true DiscardAssetNames = false\n"
        "WarnOnForbiddenPackfiles = false UseHdCache = true UseInstall = true\n"
        "RestictTurretsToNonpathable = true MinValidTSSDataVersion = 11 UseElevatorIo = true\n"
        "bDisablePathFinding = true bDisplayDebugUnitHealth = true showAnnotations = true\n"
        "bDisplaySessionInfo = true bWaitForDebugConnection = true defaultMaxPopCap = 12 maxRagdolls = 13\n"
        "DebugText = 14 mtPhysics = false spuPhysics = true havokProfilingBufferSize = 15\n"
        "enablePrerenders = false playOpeningLogo = true bDisableLoadingMonitor = true bDisableSaving = true\n"
        "autoHD = true enableCancelTriggers = false bEnableHUDMemory = false bShowFrameTime = false\n"
        "DefaultToLocal = true ConferenceDemoMode = true DisableVoiceLoad = true\n"
        "UseLanguageSpecificLST = true disableUnloadOnUnlock = true warnOnUnreferencedBlockingGet = true\n"
        "primeClumps = true loadAllOnFadeOut = false bConsoleOutput = false enableRumble = false\n"
        "allowDebugMenu = false managedResourceMemDelay = 16 syncFrameRate = false optimizedShaders = false\n"
        "detailCullingScale = 2 shaderLODScale = 3 shadowRangeScale = 4 ambmeshDensityScale = 5\n"
        "meshLODBias = 6 gameStartDelay = 7 DefaultLevelID = 17 DefaultMission = 18\n"
        "soundMemoryMB = 21 rsxMemoryMB = 22 voiceLRUMaxMB = 23 voiceLRUBufferMB = 24 virtualChannels = 25\n"
        "realChannels = 26 pcmCodecs = 27 adpcmCodecs = 28 compressedCodecs = 29 maxInputChannels = 30\n"
        "environmentalReverb = true soundAuditioning = true soundProfiling = true distantLowpass = true\n"
        "enableNear2DBlend = true soundFsCallbacks = true dopplerScale = 0.5 masterVolume = 0.25\n"
        "distantLowpassStart = 8 distantLowpassEnd = 9 distantLowpassMaxOcclussion = 10\n"
        "near2DBlendStart = 11 near2DBlendEnd = 12 near2DBlendLevel = 13\n"
        "net = { maxPlayers = 4, maxTeams = 2, NatFilter = true, SkillFilter = false, VoiceEnabled = false,\n"
        "  Police = false, SyncdInputDelay = false, HostRelay = true, ClientServer = true,\n"
        "  bEnableChecksum = true, bEnableFillPattern = true, bEnableBackgroundChecksum = true,\n"
        "  bWriteStats = true, bTelemetry = true, gameTimeout = 5, loadTimeout = 6, MaxPing = 1,\n"
        "  MaxAvgPacketLoss = 2, MaxAvgPacketLossPadding = 3, MaxPeakPacketLoss = 4, MaxPeakLossTime = 5,\n"
        "  ScorePercentageDifference = 6, PoliceBroadcastInterval = 7, PoliceAnalyzeInterval = 8,\n"
        "  MigrationWaitInterval = 9, MaxNetworkStrikes = 10, UploadPort = 11, UploadPassword = 'pw',\n"
        "  LANPortBase = 2200, LANBroadcastAddress = '10.1.255.255',\n"
        "  UploadDefaultPassword = 'dp', UploadUser = 'u', UploadHost = 'logs.example',\n"
        "  InputDelayBaseline = 12, InputDelayRTTDifference = 13, InputDelayRTTDivisor = 14,\n"
        "  InputDelayStdevDivisor = 15, InputDelayLossDivisor = 16, InputDelayIterationTime = 17 }\n"
        "test = { enablePopups = false, netTestTimeout = 3, netServerPort = 99, netServerIP = '10.0.0.1' }\n"
        "gameSetup = { GameType = 'Skirmish', DebugTeamSkirmish = true, PublisherBuild = true }\n"
        "playerSetup = { playerOverridePrototype = 'Hero', bInvertCameraHorizontal = true,\n"
        "  bInvertCameraVertical = true, UseGTADrivingControls = true }\n"
        "record = { playbackFilename = 'play.rec' }\n"
        "campaignGameMission = 'M1' hotkeysFile = 'keys' enableResourceLog = true resourceLogFile = 'r.log'\n"
        "enableCompiledPrototypes = true",
    });
    EXPECT_TRUE(errors.empty());
    const KeyCase cases[] = {
        {"LockSimBubble", c.lockSimBubble, 1},
        {"WorldBuilderMode", c.worldBuilderMode, 1},
        {"MatchmakingActive", c.matchmakingActive, 1},
        {"ShowMainMenu", c.showMainMenu, 1},
        {"ShowTutorial", c.showTutorial, 1},
        {"bDisplayStartupDialog", c.bDisplayStartupDialog, 1},
        {"OverwriteDebugLogs", c.overwriteDebugLogs, 1},
        {"bSkipToLobby", c.bSkipToLobby, 1},
        {"UseIntermediateData", c.useIntermediateData, 0},
        {"UseMungedData", c.useMungedData, 0},
        {"UsePackfiles", c.usePackfiles, 1},
        {"DiscardAssetNames", c.discardAssetNames, 0},
        {"WarnOnForbiddenPackfiles", c.warnOnForbiddenPackfiles, 0},
        {"UseHdCache", c.useHdCache, 1},
        {"UseInstall", c.useInstall, 1},
        {"RestictTurretsToNonpathable", c.restictTurretsToNonpathable, 1},
        {"MinValidTSSDataVersion", c.minValidTSSDataVersion, 11},
        {"UseElevatorIo", c.useElevatorIo, 1},
        {"bDisablePathFinding", c.bDisablePathFinding, 1},
        {"bDisplayDebugUnitHealth", c.bDisplayDebugUnitHealth, 1},
        {"showAnnotations", c.showAnnotations, 1},
        {"bDisplaySessionInfo", c.bDisplaySessionInfo, 1},
        {"bWaitForDebugConnection", c.bWaitForDebugConnection, 1},
        {"defaultMaxPopCap", c.defaultMaxPopCap, 12},
        {"maxRagdolls", c.maxRagdolls, 13},
        {"DebugText", c.debugText, 14},
        {"mtPhysics", c.mtPhysics, 0},
        {"spuPhysics", c.spuPhysics, 1},
        {"havokProfilingBufferSize", c.havokProfilingBufferSize, 15},
        {"enablePrerenders", c.enablePrerenders, 0},
        {"playOpeningLogo", c.playOpeningLogo, 1},
        {"bDisableLoadingMonitor", c.bDisableLoadingMonitor, 1},
        {"bDisableSaving", c.bDisableSaving, 1},
        {"autoHD", c.autoHD, 1},
        {"enableCancelTriggers", c.enableCancelTriggers, 0},
        {"bEnableHUDMemory", c.bEnableHUDMemory, 0},
        {"bShowFrameTime", c.bShowFrameTime, 0},
        {"DefaultToLocal", c.defaultToLocal, 1},
        {"ConferenceDemoMode", c.conferenceDemoMode, 1},
        {"DisableVoiceLoad", c.disableVoiceLoad, 1},
        {"UseLanguageSpecificLST", c.useLanguageSpecificLST, 1},
        {"disableUnloadOnUnlock", c.disableUnloadOnUnlock, 1},
        {"warnOnUnreferencedBlockingGet", c.warnOnUnreferencedBlockingGet, 1},
        {"primeClumps", c.primeClumps, 1},
        {"loadAllOnFadeOut", c.loadAllOnFadeOut, 0},
        {"bConsoleOutput", c.bConsoleOutput, 0},
        {"enableRumble", c.enableRumble, 0},
        {"allowDebugMenu", c.allowDebugMenu, 0},
        {"managedResourceMemDelay", c.managedResourceMemDelay, 16},
        {"syncFrameRate", c.syncFrameRate, 0},
        {"optimizedShaders", c.optimizedShaders, 0},
        {"detailCullingScale", c.detailCullingScale, 2},
        {"shaderLODScale", c.shaderLODScale, 3},
        {"shadowRangeScale", c.shadowRangeScale, 4},
        {"ambmeshDensityScale", c.ambmeshDensityScale, 5},
        {"meshLODBias", c.meshLODBias, 6},
        {"gameStartDelay", c.gameStartDelay, 7},
        {"DefaultLevelID", c.defaultLevelID, 17},
        {"DefaultMission", c.defaultMission, 18},
        {"soundMemoryMB", c.audio.soundMemoryMB, 21},
        {"rsxMemoryMB", c.audio.rsxMemoryMB, 22},
        {"voiceLRUMaxMB", c.audio.voiceLRUMaxMB, 23},
        {"voiceLRUBufferMB", c.audio.voiceLRUBufferMB, 24},
        {"virtualChannels", c.audio.virtualChannels, 25},
        {"realChannels", c.audio.realChannels, 26},
        {"pcmCodecs", c.audio.pcmCodecs, 27},
        {"adpcmCodecs", c.audio.adpcmCodecs, 28},
        {"compressedCodecs", c.audio.compressedCodecs, 29},
        {"maxInputChannels", c.audio.maxInputChannels, 30},
        {"environmentalReverb", c.audio.environmentalReverb, 1},
        {"soundAuditioning", c.audio.soundAuditioning, 1},
        {"soundProfiling", c.audio.soundProfiling, 1},
        {"distantLowpass", c.audio.distantLowpass, 1},
        {"enableNear2DBlend", c.audio.enableNear2DBlend, 1},
        {"soundFsCallbacks", c.audio.soundFsCallbacks, 1},
        {"dopplerScale", c.audio.dopplerScale, 0.5},
        {"masterVolume", c.masterVolume, 0.25},
        {"distantLowpassStart", c.distantLowpassStart, 8},
        {"distantLowpassEnd", c.distantLowpassEnd, 9},
        {"distantLowpassMaxOcclussion", c.distantLowpassMaxOcclussion, 10},
        {"near2DBlendStart", c.near2DBlendStart, 11},
        {"near2DBlendEnd", c.near2DBlendEnd, 12},
        {"near2DBlendLevel", c.near2DBlendLevel, 13},
        {"maxPlayers", c.maxPlayers, 4},
        {"maxTeams", c.maxTeams, 2},
        {"NatFilter", c.natFilter, 1},
        {"SkillFilter", c.skillFilter, 0},
        {"VoiceEnabled", c.voiceEnabled, 0},
        {"Police", c.police, 0},
        {"SyncdInputDelay", c.syncdInputDelay, 0},
        {"HostRelay", c.hostRelay, 1},
        {"ClientServer", c.clientServer, 1},
        {"bEnableChecksum", c.bEnableChecksum, 1},
        {"bEnableFillPattern", c.bEnableFillPattern, 1},
        {"bEnableBackgroundChecksum", c.bEnableBackgroundChecksum, 1},
        {"bWriteStats", c.bWriteStats, 1},
        {"bTelemetry", c.bTelemetry, 1},
        {"gameTimeout", c.gameTimeout, 5},
        {"loadTimeout", c.loadTimeout, 6},
        {"MaxPing", c.network.maxPing, 1},
        {"MaxAvgPacketLoss", c.network.maxAvgPacketLoss, 2},
        {"MaxAvgPacketLossPadding", c.network.maxAvgPacketLossPadding, 3},
        {"MaxPeakPacketLoss", c.network.maxPeakPacketLoss, 4},
        {"MaxPeakLossTime", c.network.maxPeakLossTime, 5},
        {"ScorePercentageDifference", c.network.scorePercentageDifference, 6},
        {"PoliceBroadcastInterval", c.network.policeBroadcastInterval, 7},
        {"PoliceAnalyzeInterval", c.network.policeAnalyzeInterval, 8},
        {"MigrationWaitInterval", c.network.migrationWaitInterval, 9},
        {"MaxNetworkStrikes", c.network.maxNetworkStrikes, 10},
        {"LANPortBase", c.network.lanPortBase, 2200},
        {"LANBroadcastAddress", c.network.lanBroadcastAddress, double(OsIpv4(10, 1, 255, 255))},
        {"UploadPort", c.network.uploadPort, 11},
        {"InputDelayBaseline", c.inputDelay.baseline, 12},
        {"InputDelayRTTDifference", c.inputDelay.rttDifference, 13},
        {"InputDelayRTTDivisor", c.inputDelay.rttDivisor, 14},
        {"InputDelayStdevDivisor", c.inputDelay.stdevDivisor, 15},
        {"InputDelayLossDivisor", c.inputDelay.lossDivisor, 16},
        {"InputDelayIterationTime", c.inputDelay.iterationTime, 17},
        {"enablePopups", c.enablePopups, 0},
        {"netTestTimeout", c.netTestTimeout, 3},
        {"netServerPort", c.netServerPort, 99},
        {"DebugTeamSkirmish", c.debugTeamSkirmish, 1},
        {"PublisherBuild", c.publisherBuild, 1},
        {"bInvertCameraHorizontal", c.bInvertCameraHorizontal, 1},
        {"bInvertCameraVertical", c.bInvertCameraVertical, 1},
        {"UseGTADrivingControls", c.useGTADrivingControls, 1},
        {"enableResourceLog", c.enableResourceLog, 1},
        {"enableCompiledPrototypes", c.enableCompiledPrototypes, 1},
    };
    for (const auto& k : cases)
        EXPECT_EQ(k.actual, k.expected) << k.key;
    // Strings do not fit KeyCase, which holds doubles. The actual value is a reference into c, so
    // the table must not outlive the config.
    const struct {
        const char* key;
        const String& actual;
        const char* expected;
    } texts[] = {
        {"UploadPassword", c.network.uploadPassword, "pw"},
        {"UploadDefaultPassword", c.network.uploadDefaultPassword, "dp"},
        {"UploadUser", c.network.uploadUser, "u"},
        {"UploadHost", c.network.uploadHost, "logs.example"},
        {"netServerIP", c.netServerIP, "10.0.0.1"},
        {"GameType", c.gameType, "Skirmish"},
        {"playerOverridePrototype", c.playerOverridePrototype, "Hero"},
        {"playbackFilename", c.playbackFilename, "play.rec"},
        {"campaignGameMission", c.campaignGameMission, "M1"},
        {"hotkeysFile", c.hotkeysFile, "keys"},
        {"resourceLogFile", c.resourceLogFile, "r.log"},
    };
    for (const auto& t : texts)
        EXPECT_STREQ(t.actual.CStr(), t.expected) << t.key;
    // ApplyConfiguration is not called in this test: the load alone already turns this
    // process-wide switch on.
    EXPECT_TRUE(AreCompiledPrototypesEnabled());
    // Put back by hand because the fixture does not restore it, and tests that follow in the same
    // process would find it on.
    SetCompiledPrototypesEnabled(false);
}

// maxRagdolls is set by three sources, 2, then 3, then 4, and the last one wins. DefaultMission
// appears in the first file alone and keeps its 7, so a later source replaces single keys and not
// the whole configuration.
TEST_F(AppConfigTest, LaterSourcesOverrideEarlierOnesAndSeeTheGlobals) {
    folder.Write("Data/Config/TarvinDefault.cfg", "maxRagdolls = 2\nDefaultMission = 7\n");
    folder.Write("Data/Config/Tarvin.cfg", "maxRagdolls = 3\n");
    folder.Write("Data/Config/Language.cfg", "language = 'frFR'\n");
    // The second text relies on names that the loader defines before it runs a source: the enum
    // constants, PLATFORM and DEBUG. An undefined name would be nil in Lua, and the two keyed by
    // enums would then fall back to their defaults.
    const AppConfig c = Load({"maxRagdolls = 4",
                              "test = { netMode = TNM_Client, faction = kFT_D }\n"
                              "record = { mode = RM_Playback }\n"
                              "hotkeysFile = PLATFORM .. tostring(DEBUG)\n"
                              "gameStartDelay = (io and os and package and not jit) and 1.5 or -1"});
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(c.maxRagdolls, 4);
    EXPECT_EQ(c.defaultMission, 7);
    EXPECT_STREQ(c.language.CStr(), "frFR");
    EXPECT_EQ(c.netMode, TNM_Client);
    // The constant kFT_D arrives as the number 4, as kFT_B arrives as 2 in the Clamps test.
    EXPECT_EQ(c.faction, 4);
    EXPECT_EQ(c.recordMode, RM_Playback);
    // PLATFORM holds "PC" and DEBUG is a boolean, which tostring turns into "false"; Lua cannot
    // join a boolean to a string without it.
    EXPECT_STREQ(c.hotkeysFile.CStr(), "PCfalse");
    // The Lua expression yields 1.5 if io, os and package are there and jit is not, and -1
    // otherwise. The one number therefore checks which libraries a configuration source can reach.
    EXPECT_FLOAT_EQ(c.gameStartDelay, 1.5f);
}

// Covers both kinds of failure. A source that does not parse runs none of its lines, while one
// that fails as it runs keeps what it had done up to that line.
TEST_F(AppConfigTest, AnErrorIsLoggedWithItsChunkAndLineAndLaterSourcesStillRun) {
    folder.Write("Data/Config/TarvinDefault.cfg", "maxRagdolls = 2\nthis is not lua\n");
    folder.Write("Data/Config/Tarvin.cfg", "maxTeams = 1\nerror('stop here')\nmaxRagdolls = 9\n");
    const AppConfig c = Load({"maxRagdolls = (maxRagdolls or 0) + 5", "nil()"});
    // An ASSERT, because the lines below index three entries and would read past the end of a
    // shorter vector.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("Data/Config/TarvinDefault.cfg:2:"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("Data/Config/Tarvin.cfg:2: stop here"), std::string::npos) << errors[1];
    // A source passed as text has no file name, so the log calls it "command line".
    EXPECT_NE(errors[2].find("command line"), std::string::npos) << errors[2];
    EXPECT_EQ(c.maxRagdolls, 5);  // the broken file set nothing; the run-time error kept what ran before it
}

// A source that never ends stops at the start-up scripts' budget, named in
// the log; the next sources still run, and the budget the configuration
// sets is the boot and input scripts' one (millions of instructions).
TEST_F(AppConfigTest, ARunawaySourceEndsAtTheBudgetAndTheNextOnesRun) {
    // A small budget ends the endless loops quickly, and its value appears in the expected
    // message. The setter returns the previous budget, which the last line of the test restores.
    const uint64_t previous = SetStartupScriptInstructions(100000);
    // The assignment stands before the loop, so it has taken effect when the budget runs out, and
    // defaultMaxPopCap is 1 below.
    folder.Write("Data/Config/Tarvin.cfg", "defaultMaxPopCap = 1\nwhile true do end\n");
    // Two sources never end and the third is sound, which makes two errors. That the third still
    // runs after two others have used up 100000 instructions shows that each source gets the
    // budget anew.
    const AppConfig c = Load({"repeat until false", "maxRagdolls = 4\nStartupScriptBudget = 5"});
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("Data/Config/Tarvin.cfg:2: script ran past its budget of 100000 instructions"),
              std::string::npos)
        << errors[0];
    EXPECT_NE(errors[1].find("command line"), std::string::npos) << errors[1];
    EXPECT_EQ(c.defaultMaxPopCap, 1);
    EXPECT_EQ(c.maxRagdolls, 4);
    EXPECT_EQ(c.startupScriptBudget, 5);
    // The key counts millions, so 5 becomes 5 * 1000000 instructions. The process-wide budget has
    // changed as a result of the load.
    EXPECT_EQ(StartupScriptInstructions(), 5000000u);
    // The result is dropped because just the process-wide budget matters here. The endless
    // Tarvin.cfg is still in the folder and runs again, so this load logs a further error, after
    // the count was checked above.
    Load({"StartupScriptBudget = 0"});
    EXPECT_EQ(StartupScriptInstructions(), 0u);  // no budget
    SetStartupScriptInstructions(previous);
}

// One large source exercises the keys whose stored form differs from what is written. Each value
// below is to be read against its line in the source.
TEST_F(AppConfigTest, Conversions) {
    // The type has to be registered before the load, or 'Art/Chars:Texture' would name an unknown
    // type and its pattern would carry none.
    TextureDescriptor();
    const AppConfig c = Load({
        "campaignLevel = 'Dunes'\n"
        "soundCategoryVolumes = { {'FX', -6}, {'Music', 3}, {'Amb', 'loud'}, {'FX', -20} }\n"
        "soundProjects = { 'a.fsb', 'b.fsb' }\n"
        "preloadSoundGroups = { 'Weapons' }\n"
        "resourceCategories = { {'Big', 4096, 'Art/Chars:Texture', '*', 'Sound\\\\', 'Fx*', 'X:Nope'}, {'Neg', -3} }\n"
        "gpuBudgets = { {'Shadows', 12.5}, {'Zero', 0}, {nil, 3} }\n"
        "requiredResourceMem = 0\n"
        "managedResourceMem = 3000\n"
        "disableSoundSystem = true\n"
        "bleepCue = 'Bleep'\n"
        "demoMode = true\n"
        "record = { directory = 'Rec/Out' }\n"
        "test = { netServer = 'localhost' }\n"
        "net = { UploadUsePassword = false, UploadPassword = 'x', MaxPing = '350' }\n"
        "devMaps = { {'Dbg', 'Worlds/Dbg', 'dbg.lua', 1}, {'Dbg2', 'p', 's'} }\n"
        "skirmishMissions = { {'One', 'm1'}, {'Two', 'm2'} }\n"
        "IncludeInIntermediateData = { 'Chars', '', 'Never' }\n",
    });
    EXPECT_TRUE(errors.empty());
    // A bare level name is used twice, as the folder and as the file: Dunes gives
    // Worlds/Dunes/Dunes.LevelData. The next line shows that a full path is kept as written.
    EXPECT_STREQ(c.campaignLevel.CStr(), "Worlds/Dunes/Dunes.LevelData");
    EXPECT_STREQ(Load({"campaignLevel = 'Worlds/X/Y.LevelData'"}).campaignLevel.CStr(), "Worlds/X/Y.LevelData");

    // Four entries go in and three come out: the second FX entry replaces the first, -20 in place
    // of -6.
    ASSERT_EQ(c.soundCategoryVolumes.Count(), 3u);  // sorted by name, FX replaced
    EXPECT_STREQ(c.soundCategoryVolumes[0].name.CStr(), "Amb");
    // 'loud' is not a number, and the category gets full volume instead of being dropped.
    EXPECT_FLOAT_EQ(c.soundCategoryVolumes[0].volume, 1.0f);
    EXPECT_STREQ(c.soundCategoryVolumes[1].name.CStr(), "FX");
    // The number is read as decibels and stored as a linear factor: 10^(-20/20) = 0.1. The -6
    // loaded below gives 10^(-6/20), about 0.501.
    EXPECT_NEAR(c.soundCategoryVolumes[1].volume, 0.1, 1e-4);
    // Music asks for +3 decibels, a factor of about 1.41, and is held at 1.
    EXPECT_FLOAT_EQ(c.soundCategoryVolumes[2].volume, 1.0f);
    EXPECT_NEAR(Load({"soundCategoryVolumes = { {'FX', -6} }"}).soundCategoryVolumes[0].volume, 0.501, 1e-3);
    ASSERT_EQ(c.soundProjects.Count(), 2u);
    EXPECT_STREQ(c.preloadSoundGroups[0].CStr(), "Weapons");

    ASSERT_EQ(c.resourceCategories.Count(), 2u);
    const ResourceCategory& big = c.resourceCategories[0];
    // Budgets are given in megabytes and stored in bytes: 4096 << 20 is 4294967296, or 2^32. The
    // int64_t is needed in the expectation too, as a plain int shift would overflow.
    EXPECT_EQ(big.budget, int64_t{4096} << 20);  // past the 32-bit range
    // A budget of -3 is taken as 0, and the category itself stays in the list.
    EXPECT_EQ(c.resourceCategories[1].budget, 0);
    // The expected form is lower case, with each slash or backslash written as two backslashes,
    // and a bare name gets a separator and a star so that it covers what lies below it. Thus
    // 'Art/Chars:Texture' becomes art, two backslashes, chars, two backslashes, star, with the
    // type taken from behind the colon. 'Fx*' brings its own star and gets nothing added. 'X:Nope'
    // keeps its pattern but has no type, since none of that name is registered.
    const struct {
        const char* pattern;
        const char* type;
    } patterns[] = {{"art\\\\chars\\\\*", "Texture"},
                    {"", nullptr},
                    {"sound\\\\*", nullptr},
                    {"fx*", nullptr},
                    {"x\\\\*", nullptr}};
    // Checked before the loop, which uses the same index for both lists.
    ASSERT_EQ(big.patterns.Count(), std::size(patterns));
    for (uint32_t i = 0; i < big.patterns.Count(); ++i) {
        EXPECT_STREQ(big.patterns[i].pattern.CStr(), patterns[i].pattern) << i;
        // A missing type is compared as a null pointer: EXPECT_STREQ takes two nulls as equal and
        // a null and a string as different.
        EXPECT_STREQ(big.patterns[i].type != nullptr ? big.patterns[i].type->name : nullptr, patterns[i].type) << i;
    }
    // Of the three entries one survives: a budget of 0 is dropped, and so is an entry whose name
    // is nil.
    ASSERT_EQ(c.gpuBudgets.Count(), 1u);
    EXPECT_FLOAT_EQ(c.gpuBudgets[0].value, 12.5f);

    // Zero is a value in its own right here and is not treated as a missing key. Two further loads
    // without these keys have run since, at campaignLevel and soundCategoryVolumes, and they left
    // both budgets as they were.
    EXPECT_EQ(RequiredResourceMem(), 0);
    // 3000 << 20 is 3145728000 bytes, above the 2147483647 that a signed 32-bit integer can hold.
    EXPECT_EQ(ManagedResourceMem(), int64_t{3000} << 20);
    // The key is worded the other way round from the field: disableSoundSystem = true clears
    // soundEnabled.
    EXPECT_FALSE(c.audio.soundEnabled);
    EXPECT_STREQ(c.audio.bleepCue.name.CStr(), "Bleep");
    EXPECT_TRUE(c.primeClumps);
    // The directory gets a closing backslash so that a file name can be appended directly; the
    // slash inside it stays as written.
    EXPECT_STREQ(c.recordDirectory.CStr(), "Rec/Out\\");
    // The host name is stored as a numeric address, so readers of netServer do not find
    // 'localhost' in it.
    EXPECT_STREQ(c.netServer.CStr(), "127.0.0.1");
    // UploadUsePassword = false empties the password even though the same table sets one.
    EXPECT_TRUE(c.network.uploadPassword.IsEmpty());
    // A string that reads as a number counts as that number, so '350' is accepted where 'loud' was
    // not.
    EXPECT_FLOAT_EQ(c.network.maxPing, 350.0f);
    ASSERT_EQ(c.devMaps.Count(), 2u);
    // The fourth element of a map entry is its determinism mode. The second entry has three
    // elements and gets 2.
    EXPECT_EQ(c.devMaps[0].determinismMode, 1);
    EXPECT_EQ(c.devMaps[1].determinismMode, 2);
    EXPECT_STREQ(c.devMaps[0].scriptPath.CStr(), "dbg.lua");
    ASSERT_EQ(c.skirmishMissionPaths.Count(), 2u);
    // Each mission is a pair, and this list takes the second element, so 'm2' is stored and 'Two'
    // is not.
    EXPECT_STREQ(c.skirmishMissionPaths[1].CStr(), "m2");
    ASSERT_EQ(IntermediateDataInclusions().Count(), 1u);
    EXPECT_STREQ(IntermediateDataInclusions()[0].CStr(), "Chars");
    // The list is process-wide and outlives the config, and loads without its key do not empty it,
    // so the test clears it for those that follow.
    IntermediateDataInclusions().Clear();
}

// Budgets are shifted from megabytes to bytes, where a careless conversion could turn a huge
// number negative or small. -1 is refused and leaves the default from SetUp.
TEST_F(AppConfigTest, NegativeOrHugeBudgetsNeverWrap) {
    Load({"requiredResourceMem = -1\nmanagedResourceMem = 1e30"});
    EXPECT_EQ(RequiredResourceMem(), kDefaultRequiredResourceMem);
    // 1e30 megabytes is far beyond int64_t. The exact ceiling is left open; the test asks that the
    // result be positive and larger than 2^40 bytes.
    EXPECT_GT(ManagedResourceMem(), int64_t{1} << 40);
    Load({"managedResourceMem = 0/0"});  // not a number: left alone
    // Still the large value of the load before, as nothing has reset it in between.
    EXPECT_GT(ManagedResourceMem(), int64_t{1} << 40);
}

TEST_F(AppConfigTest, Clamps) {
    // A value out of range is replaced by a fixed substitute, not moved to the nearest bound:
    // netPlayerCount accepts 8, but 9 becomes 2. The substitute can differ from the default too:
    // enemyFaction is 0 when unset or of the wrong type, as with 'x', yet -1 gives 4. The member
    // pointer lets one loop read a different field for each case.
    const struct {
        const char* text;
        int32_t AppConfig::*field;
        int32_t expected;
    } cases[] = {
        {"test = { netPlayerCount = 9 }", &AppConfig::netPlayerCount, 2},
        {"test = { netPlayerCount = 8 }", &AppConfig::netPlayerCount, 8},
        {"test = { netPlayerCount = 0 }", &AppConfig::netPlayerCount, 2},
        {"test = { extraAIAvatarsPerTeam = -1 }", &AppConfig::extraAIAvatarsPerTeam, 2},
        {"test = { extraAIAvatarsPerTeam = 1 }", &AppConfig::extraAIAvatarsPerTeam, 1},
        {"test = { netMode = 6 }", &AppConfig::netMode, TNM_None},
        {"test = { faction = 6 }", &AppConfig::faction, 1},
        {"test = { faction = kFT_B }", &AppConfig::faction, 2},
        {"test = { enemyFaction = -1 }", &AppConfig::enemyFaction, 4},
        {"test = { enemyFaction = 'x' }", &AppConfig::enemyFaction, 0},
        {"record = { mode = 3 }", &AppConfig::recordMode, RM_Disabled},
        {"record = { mode = RM_Record }", &AppConfig::recordMode, RM_Record},
    };
    // Each case loads a config of its own, so no case sees a value set by another.
    for (const auto& k : cases)
        EXPECT_EQ(Load({k.text}).*k.field, k.expected) << k.text;

    // A test client gets no start-up dialog even when the configuration asks for one. The last
    // line of the test loads the same key without netMode and keeps the dialog, so it is the
    // client mode that turns it off.
    const AppConfig client = Load({"bDisplayStartupDialog = true\ntest = { netMode = TNM_Client }"});
    EXPECT_FALSE(client.bDisplayStartupDialog);
    EXPECT_FALSE(client.noTestNetworkMode);
    EXPECT_TRUE(Load({"bDisplayStartupDialog = true"}).bDisplayStartupDialog);
}

// A value of the wrong type is no value: the default stays, and the key,
// the value's type and the default are logged once.
TEST_F(AppConfigTest, WrongTypesKeepTheirDefaultsAndAreLoggedOnce) {
    // The fixture collects errors alone, and these messages are looked for among all trace lines.
    // The capture has to exist before the load that logs them.
    test::TraceCapture trace;
    // Three ways to be unusable: a table where a flag is wanted, a number too large for an int,
    // and 0/0, which Lua evaluates to not-a-number.
    const AppConfig c = Load({"UsePackfiles = {}\nnet = { UploadPort = 1e300, MaxNetworkStrikes = 0/0 }"});
    EXPECT_FALSE(c.usePackfiles);
    EXPECT_EQ(c.network.uploadPort, 2126);
    EXPECT_EQ(c.network.maxNetworkStrikes, 3);
    // A key inside a table is reported with the table's name in front, as in net.UploadPort, so
    // the message can be matched to the source.
    const char* const warnings[] = {
        "Key UsePackfiles holds a table, not a boolean: the default false is kept",
        "Key net.UploadPort holds a number 1e+300, not a number in the int range: the default 2126 is kept",
        "Key net.MaxNetworkStrikes holds a number nan, not a number in the int range: the default 3 is kept",
    };
    // Counts the lines that contain the message and does not stop at the first, so a warning
    // logged twice fails as surely as one that is missing.
    for (const char* warning : warnings) {
        int seen = 0;
        for (const test::TraceLine& line : trace.Lines())
            seen += line.text.find(warning) != std::string::npos ? 1 : 0;
        EXPECT_EQ(seen, 1) << warning;
    }
}

// The online table names the daemon's service and the user; a service
// without a usable port or account is none.
TEST_F(AppConfigTest, TheOnlineTableNamesTheServiceAndTheUser) {
    // Having no online table is the normal case and leaves the service unconfigured.
    EXPECT_FALSE(Load().online.IsConfigured());
    const AppConfig c = Load({"online = { address = '127.0.0.1', port = 4100, account = 3, persona = 'Ann' }"});
    EXPECT_TRUE(errors.empty());
    ASSERT_TRUE(c.online.IsConfigured());
    EXPECT_STREQ(c.online.address.CStr(), "127.0.0.1");
    EXPECT_EQ(c.online.port, 4100);
    EXPECT_EQ(c.online.account, 3);
    EXPECT_STREQ(c.online.persona.CStr(), "Ann");
    // The first text has a port above 65535, the second no account. Either one makes the whole
    // service unconfigured, and both are answered with the same error.
    for (const char* bad : {"online = { address = '127.0.0.1', port = 70000, account = 3 }",
                            "online = { address = '127.0.0.1', port = 4100 }"}) {
        // Errors gather over the loads of a test; without this, the second text would find two
        // entries and fail the size check.
        errors.clear();
        EXPECT_FALSE(Load({bad}).online.IsConfigured()) << bad;
        ASSERT_EQ(errors.size(), 1u) << bad;
        EXPECT_NE(errors[0].find("online needs a port of 1 to 65535"), std::string::npos);
    }
}

TEST_F(AppConfigTest, TheHiddenTestSwitchIsAPlainKeyWithoutAnAccessCode) {
    EXPECT_TRUE(Load({"HiddenTestSwitch = true"}).hiddenTestSwitch);
    // The text is built from the constant, so the test keeps working if the code is changed. It
    // sets nothing but the access code, which must leave the hidden switch off.
    const String code = String::Format("DebugAccessCode = %d", kDebugAccessCode);
    EXPECT_FALSE(Load({code.CStr()}).hiddenTestSwitch);
}

TEST_F(AppConfigTest, TheDebugAccessCodeCountsOnlyInDebugBuilds) {
    const String text = String::Format("DebugAccessCode = %d", kDebugAccessCode);
    // Compared with the build's own flag instead of true or false, so the same line holds in
    // builds with and without the debug features. A wrong code is refused in both.
    EXPECT_EQ(Load({text.CStr()}).debugAccess, kDebugFeaturesBuild);
    EXPECT_FALSE(Load({"DebugAccessCode = 1"}).debugAccess);
}

// ApplyConfiguration carries a loaded config into process-wide state and into the runtime flags.
// The test applies one config several times, changing a field in between, and resets the state it
// touched at the end.
TEST_F(AppConfigTest, ConfigureStepPublishesSwitchesAndChoosesTheLanguage) {
    RegisterLanguagesEnum();
    // A language already chosen wins over the configuration, as shown further down, so the test
    // starts from none. The setter returns the earlier language for the restore at the end.
    const int32_t language = SetCurrentLanguage(kLanguageNone);
    AppConfig config =
        Load({"UseIntermediateData = false\nUseMungedData = false\nlanguage = 'deDE'\n"
              "enableResourceLog = true\nresourceLogFile = 'res.log'\n"
              "net = { nameSuffix = '-b', MigrationWaitInterval = 2 }\n"
              "optimizedShaders = false\nallowDebugMenu = false\nDebugText = 3"});
    AppRuntimeFlags app;
    // Set to true beforehand so that finding it false later proves that allowDebugMenu = false was
    // carried over.
    app.debugMenu = true;
    ApplyConfiguration(config, app);
    // The text turns both kinds of data off. The configure step turns munged data back on, in the
    // config itself as well as in the published switches, which is why config is not const.
    EXPECT_TRUE(config.useMungedData);
    EXPECT_TRUE(GetResourceSwitches().useMungedData);
    EXPECT_FALSE(GetResourceSwitches().useIntermediateData);
    EXPECT_TRUE(GetResourceSwitches().statistics);
    // The instance manager reads the published switches.
    const RsSwitchQuery query = Rs_InstanceMgr::SetSwitchQuery(nullptr);
    // The query was obtained by putting null in its place, as the setter returns the function it
    // replaces. It is asked by key name and answers with the published switches, not with the
    // values in the text.
    EXPECT_TRUE(query("UseMungedData"));
    EXPECT_FALSE(query("UseIntermediateData"));
    EXPECT_EQ(CurrentLanguage(), kLANG_deDE);
    EXPECT_STREQ(ResourceLogFile().CStr(), "res.log");
    EXPECT_STREQ(app.nameSuffix.CStr(), "-b");
    EXPECT_FALSE(app.debugMenu);
    EXPECT_EQ(app.debugText, 3);
    EXPECT_EQ(app.displayFlags, kDisplayAlwaysOn);
    // Rumble follows "enableRumble", on unless the configuration says no.
    EXPECT_TRUE(InputRecords::Get().rumbleEnabled);
    // The session layer's tuning.
    EXPECT_FLOAT_EQ(GetNetSettings().migrationWaitInterval, 2.0f);
    // No source set maxPing, so this is its default: the settings are published as a whole and not
    // just the keys that were given.
    EXPECT_FLOAT_EQ(GetNetSettings().maxPing, 700.0f);

    // A language already chosen stays; an unknown one changes nothing.
    config.language = "frFR";
    // The config now says frFR, but deDE is still current from the first call, and that is what
    // has to remain.
    ApplyConfiguration(config, app);
    EXPECT_EQ(CurrentLanguage(), kLANG_deDE);
    // Back to none first; otherwise the unknown name below would appear to be ignored merely
    // because a language was already chosen.
    SetCurrentLanguage(kLanguageNone);
    config.language = "xxXX";
    ApplyConfiguration(config, app);
    EXPECT_EQ(CurrentLanguage(), kLanguageNone);
    // The field is changed directly, as the configure step works from the struct and needs no new
    // load.
    config.enableRumble = false;
    ApplyConfiguration(config, app);
    EXPECT_FALSE(InputRecords::Get().rumbleEnabled);
    // From here on the process-wide state is put back: language, session settings, resource
    // switches and the switch query. The resource log is stopped in TearDown.
    SetCurrentLanguage(language);
    SetNetSettings(NetSettings());
    GetResourceSwitches() = ResourceSwitches();
    Rs_InstanceMgr::SetSwitchQuery(nullptr);
}

// The list is read in the configure step, not by the load, so the test has to call
// ApplyConfiguration before it looks at unmungedResources.
TEST_F(AppConfigTest, TheUnmungedListPairsNamesWithKnownTypes) {
    TextureDescriptor();
    // Three of the seven lines count. A usable line is a name and a known type with white space
    // between them; leading spaces, a tab, a trailing comment and a carriage return do no harm.
    // Dropped are the name without a type, the line with a third word, the unknown type and the
    // line that is all comment. The last line has no line break and must still be read.
    folder.Write("Data/Config/Unmunged.cfg",
                 "Art/Rock Texture\n"
                 "  Art/Sky\tTexture  # comment Texture\r\n"
                 "Art/Lone\n"
                 "Art/Three Texture more\n"
                 "Art/Odd NotAType\n"
                 "# Art/Hidden Texture\n"
                 "Art/Last Texture");
    AppConfig config = Load({});
    AppRuntimeFlags app;
    // The list is read if intermediate data is in use, so the flag is set here instead of relying
    // on its default.
    config.useIntermediateData = true;
    ApplyConfiguration(config, app);
    ASSERT_EQ(config.unmungedResources.Count(), 3u);
    const char* names[] = {"Art/Rock", "Art/Sky", "Art/Last"};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(config.unmungedResources[i].name.CStr(), names[i]) << i;
        // Compares addresses: the entry has to point at the registered descriptor itself. This
        // works because TextureDescriptor returns the same object each time.
        EXPECT_EQ(config.unmungedResources[i].type, &TextureDescriptor()) << i;
    }
    // Without intermediate data the list is not read.
    AppConfig munged = Load({});
    // The file is still in the folder, so the empty list below comes from this flag and not from a
    // missing file.
    munged.useIntermediateData = false;
    ApplyConfiguration(munged, app);
    EXPECT_EQ(munged.unmungedResources.Count(), 0u);
    // ApplyConfiguration has published its switches for the whole process; they go back to their
    // defaults and the query is taken out for the tests that follow.
    GetResourceSwitches() = ResourceSwitches();
    Rs_InstanceMgr::SetSwitchQuery(nullptr);
}

}  // namespace
}  // namespace Yx
