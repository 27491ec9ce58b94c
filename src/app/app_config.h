// The game's configuration: Lua files and "-cfg" command-line chunks run in
// a scratch state, read back key by key into AppConfig (each key has a
// built-in default), then applied to the engine by the configure step.
//
// Sources, in order, into one state (a later one overrides an earlier one by
// assigning the same global again): Data/Config/TarvinDefault.cfg,
// Data/Config/Tarvin.cfg, Data/Config/Language.cfg under the read root (a
// missing file is skipped), then each "-cfg" text as a chunk named
// "command line". A syntax or run error is logged with its chunk name and
// line, and the next source still runs; so is a source that runs past the
// start-up scripts' instruction budget (script_instruction_budget.h).
//
// Configuration files are the user's own, so the scratch state also opens
// io, os and package; it is closed before anything else runs. Main thread,
// start-up only.
#pragma once
#include <cstdint>

#include "audio/core_settings.h"
#include "core/array.h"
#include "core/name.h"
#include "core/string.h"
#include "net/net_settings.h"

namespace Yx {

struct Rs_Descriptor;

// Values of the enumeration globals the configuration may name.
enum RecordMode : int32_t { RM_Disabled = 0, RM_Record = 1, RM_Playback = 2 };
enum TestNetworkMode : int32_t {
    TNM_None = 0,
    TNM_AI = 1,
    TNM_Server = 2,
    TNM_ServerCoop = 3,
    TNM_Matchmake = 4,
    TNM_Client = 5,
};

struct SoundCategoryVolume {
    Name name;
    float volume = 1.0f;
};

// The session layer's network limits (ApplyConfiguration hands them to the
// session layer) and the desync upload's settings; the configuration's
// defaults are the record's own.
struct NetworkSettings : NetSettings {
    int32_t uploadPort = 2126;
    String uploadPassword;  // empty: uploadDefaultPassword
    bool uploadUsePassword = true;
    // The desync upload's login and endpoint. The shared password is a
    // setting, not a constant, so an install can replace it; an empty host
    // sends nothing.
    String uploadDefaultPassword{"cobalt_ferns"};
    String uploadUser{"hexmarch"};
    String uploadHost;
};

struct InputDelayTuning {
    float baseline = 2.0f;
    float rttDifference = 0.0f;
    float rttDivisor = 66.0f;
    float stdevDivisor = 33.0f;
    float lossDivisor = 33.0f;
    float iterationTime = 0.0f;
};

struct ResourcePathPattern {
    // Lower case, '\' separators written twice (the matcher's escape), "*"
    // at the end; empty matches everything.
    String pattern;
    const Rs_Descriptor* type = nullptr;
};

struct ResourceCategory {
    String name;
    int64_t budget = 0;  // bytes
    Array<ResourcePathPattern> patterns;
};

struct DevMapEntry {
    String debugName;
    String resourcePath;
    String scriptPath;
    int32_t determinismMode = 2;
};

struct GpuBudget {
    String name;
    float value = 0.0f;
};

// One line of "Data/Config/Unmunged.cfg": a resource name and its type.
struct UnmungedResource {
    String name;
    const Rs_Descriptor* type = nullptr;
};

// The online daemon's service and the user this program is on it (the
// "online" table). Without an address there is no service: the platform
// client stays the default and the front end hosts locally.
struct OnlineServiceConfig {
    String address;       // an IPv4 address of 127.0.0.0/8 ("127.0.0.1")
    int32_t port = 0;     // 1 to 65535
    int32_t account = 0;  // the user's account number, 1 and up
    String persona;       // the user's name (UTF-8)

    bool IsConfigured() const { return !address.IsEmpty(); }
};

struct AppConfig {
    CoreSettings audio;
    Array<String> soundProjects;
    Array<SoundCategoryVolume> soundCategoryVolumes;  // sorted by name text
    Array<Name> preloadSoundGroups;
    float masterVolume = 1.0f;
    float distantLowpassStart = 1.0f;
    float distantLowpassEnd = 1.0f;
    float distantLowpassMaxOcclussion = 1.0f;
    float near2DBlendStart = 1.0f;
    float near2DBlendEnd = 1.0f;
    float near2DBlendLevel = 1.0f;

    bool bDisplayStartupDialog = false;
    bool bSkipToLobby = false;
    // Each frame advances the simulation by exactly one tick (headless runs
    // that must tick alike on every machine); "-fixedstep" sets it too.
    bool bFixedStep = false;
    bool useIntermediateData = true;
    bool useMungedData = true;
    bool useHdCache = false;
    bool useInstall = false;
    bool overwriteDebugLogs = false;
    bool bDisplayDebugUnitHealth = false;
    bool showAnnotations = false;
    bool bWaitForDebugConnection = false;
    bool bDisplaySessionInfo = false;
    bool syncFrameRate = true;
    bool optimizedShaders = true;

    float detailCullingScale = 1.0f;
    float shaderLODScale = 1.0f;
    float shadowRangeScale = 1.0f;
    float ambmeshDensityScale = 1.0f;
    float meshLODBias = 1.0f;

    int32_t maxPlayers = 0;
    int32_t maxTeams = 0;
    bool natFilter = false;
    bool skillFilter = true;
    bool voiceEnabled = true;
    bool police = true;
    bool hostRelay = false;
    bool clientServer = false;
    bool syncdInputDelay = true;
    bool showMainMenu = false;
    bool showTutorial = false;
    bool autoHD = false;
    bool bEnableChecksum = false;
    bool bEnableBackgroundChecksum = false;
    bool bWriteStats = false;
    bool bTelemetry = false;
    bool bEnableFillPattern = false;
    bool enablePopups = true;
    bool bEnableHUDMemory = true;
    bool bShowFrameTime = true;
    int32_t gameTimeout = 1;
    int32_t loadTimeout = 30;

    bool mtPhysics = true;
    bool spuPhysics = false;
    int32_t havokProfilingBufferSize = 0;
    bool enablePrerenders = true;
    bool playOpeningLogo = false;
    bool bDisableLoadingMonitor = false;
    bool bDisableSaving = false;
    bool primeClumps = false;

    int32_t netPlayerCount = 2;
    float netTestTimeout = 0.0f;
    int32_t netMode = TNM_None;
    int32_t faction = 1;
    int32_t enemyFaction = 0;
    int32_t extraAIAvatarsPerTeam = 0;
    String gameName;
    String nameSuffix;
    String netServer;
    String netServerIP;
    int32_t netServerPort = 0;
    bool bConsoleOutput = true;
    bool loadAllOnFadeOut = true;

    int32_t recordMode = RM_Disabled;
    String recordDirectory;
    String playbackFilename;

    String campaignLevel;  // a level-data path
    String campaignGameMission;
    int32_t defaultLevelID = 0;
    int32_t defaultMission = 0;
    String hotkeysFile;
    bool enableResourceLog = false;
    String resourceLogFile;
    // "Data/Config/Unmunged.cfg", read by the configure step with
    // intermediate data: resource names paired with their types. Kept for
    // the resource tools; nothing changes behaviour by it yet.
    Array<UnmungedResource> unmungedResources;
    int32_t defaultMaxPopCap = 0;
    int32_t maxRagdolls = 0;
    int32_t debugText = 0;
    bool usePackfiles = false;
    bool discardAssetNames = true;
    bool warnOnForbiddenPackfiles = true;

    Array<DevMapEntry> devMaps;
    Array<String> skirmishMissionNames;
    Array<String> skirmishMissionPaths;

    String gameType;
    bool publisherBuild = false;
    bool debugTeamSkirmish = false;
    String language;
    String playerOverridePrototype;
    bool bInvertCameraHorizontal = false;
    bool bInvertCameraVertical = false;
    bool useGTADrivingControls = false;
    bool defaultToLocal = false;
    bool demoMode = false;
    bool conferenceDemoMode = false;
    bool allowDebugMenu = true;
    bool matchmakingActive = false;
    bool restictTurretsToNonpathable = false;
    bool noTestNetworkMode = true;
    int32_t minValidTSSDataVersion = 0;

    // Kept on the application object; read by their subsystems when they
    // start.
    Array<ResourceCategory> resourceCategories;
    Array<GpuBudget> gpuBudgets;
    NetworkSettings network;
    InputDelayTuning inputDelay;
    OnlineServiceConfig online;
    float gameStartDelay = 0.0f;
    bool lockSimBubble = false;
    bool worldBuilderMode = false;
    bool debugAccess = false;
    // "HiddenTestSwitch": the weapons' random-damage combination asks for
    // its mode; a plain switch, off unless the configuration sets it.
    bool hiddenTestSwitch = false;
    bool useElevatorIo = false;
    bool bDisablePathFinding = false;
    bool enableCancelTriggers = true;
    bool disableVoiceLoad = false;
    bool useLanguageSpecificLST = false;
    bool disableUnloadOnUnlock = false;
    bool warnOnUnreferencedBlockingGet = false;
    bool enableCompiledPrototypes = false;
    bool enableRumble = true;
    int32_t managedResourceMemDelay = 0;
    // Millions of instructions each start-up script may run (0: no limit;
    // StartupScriptBudget). The configuration files run under the budget in
    // force when loading starts; LoadConfiguration publishes this one for
    // the boot and input scripts.
    int32_t startupScriptBudget = 1000;
    // Millions of instructions one engine call into a Game-world script may
    // run (0: no limit; GameScriptCallBudget); a compatibility value.
    int32_t gameScriptCallBudget = 100;
    // The most script text one chunk may have [bytes] (0: no limit;
    // ScriptTextLimit).
    int32_t scriptTextLimit = 1 << 20;
};

// What the configure step sets on the application object.
struct AppRuntimeFlags {
    bool debugMenu = false;
    String nameSuffix;
    bool multiThreadedPhysics = false;
    bool spuPhysics = false;
    int32_t debugText = 0;
    uint32_t displayFlags = 0;
};

inline constexpr uint32_t kDisplayOptimizedShaders = 0x1;
inline constexpr uint32_t kDisplayAlwaysOn = 0x40;

// The code DebugAccessCode must name. Not a secret (any configuration can
// set it): the switch only counts in builds that carry debug features.
inline constexpr int32_t kDebugAccessCode = 417;
#ifdef NDEBUG
inline constexpr bool kDebugFeaturesBuild = false;
#else
inline constexpr bool kDebugFeaturesBuild = true;
#endif

// The text netServer "localhost" becomes; the session layer installs its
// own at start-up ("127.0.0.1" until then). Answers the previous provider.
using LocalAddressText = const char* (*)();
LocalAddressText SetLocalAddressText(LocalAddressText provider);

// Runs the sources and reads every key into config. Also publishes the
// resource budgets (requiredResourceMem, managedResourceMem), the
// intermediate-data inclusions and the compiled-prototype switch. Never
// fails: whatever cannot be read keeps its default.
void LoadConfiguration(const Array<String>& cfgTexts, AppConfig& config);

// The resource system's "loadAllOnFadeOut" switch (every load finishes
// while the screen is faded out); the frame update sets it.
void SetLoadAllOnFadeOut(bool on);

// The configure step: publishes the resource switches, chooses the
// language, starts the resource log, fills the application's flags and,
// with intermediate data, reads the unmunged-resource list.
void ApplyConfiguration(AppConfig& config, AppRuntimeFlags& app);

}  // namespace Yx
