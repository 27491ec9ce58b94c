/*
 * Runs the Lua configuration files and command-line texts in one script state, copies the
 * resulting globals into an AppConfig, and then hands that record to the engine. LoadConfiguration
 * comes first: it runs the sources in order, so a later one overrides an earlier one, and the Read
 * functions then pick up the top-level keys and the named tables. ApplyConfiguration follows and
 * publishes the values to the resource switches, network settings, language and runtime flags.
 * Some settings skip the second step and take effect during loading, among them the resource
 * memory budgets and the script instruction limits.
 */
#include "app/app_config.h"

#include <atomic>

#include <cmath>
#include <cstring>

#include "core/process_end.h"
#include "core/seam_registry.h"
#include "core/trace.h"
#include "navigation/path_request_manager.h"
#include "object/prototype/compiled_prototype.h"
#include "object/reflection/languages.h"
#include "object/script/lua_table_ref.h"
#include "object/script/script_instruction_budget.h"
#include "object/script/script_loader.h"
#include "object/script/script_state.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"
#include "resources/resource_settings.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_resource_log.h"
#include "sim/lockstep/input_records.h"

namespace Yx {
namespace {

const char* DefaultLocalAddressText() { return "127.0.0.1"; }
// Provider of the text that replaces "localhost" in test.netServer. It is not null at any time,
// because SetLocalAddressText turns null into the default, so ReadTestKeys calls it without a
// check.
LocalAddressText g_localAddressText = DefaultLocalAddressText;

// Run in this order in one Lua state, so a global set by a later file replaces the value from an
// earlier one.
const char* const kConfigFiles[] = {
    "Data/Config/TarvinDefault.cfg",
    "Data/Config/Tarvin.cfg",
    "Data/Config/Language.cfg",
};
constexpr size_t kMaxChunkNameLength = 260;
// Script budgets are configured in millions of instructions; LoadConfiguration multiplies by this.
constexpr uint64_t kMillion = 1000000;

struct EnumGlobal {
    const char* name;
    intptr_t value;
};

// Names a configuration file can use in place of bare numbers, as in mode = RM_Record.
// SetConfigGlobals defines them before the first file runs.
const EnumGlobal kEnumGlobals[] = {
    {"RM_Disabled", RM_Disabled},
    {"RM_Record", RM_Record},
    {"RM_Playback", RM_Playback},
    {"TNM_None", TNM_None},
    {"TNM_AI", TNM_AI},
    {"TNM_Server", TNM_Server},
    {"TNM_ServerCoop", TNM_ServerCoop},
    {"TNM_Matchmake", TNM_Matchmake},
    {"TNM_Client", TNM_Client},
    {"kPST_Easy", 0},
    {"kPST_Medium", 1},
    {"kPST_Hard", 2},
    {"kPST_Boss", 3},
    {"kPST_Replay", 4},
    {"kFT_Neutral", 0},
    {"kFT_A", 1},
    {"kFT_B", 2},
    {"kFT_D", 4},
};

// os.exit([code]): the configuration ends the process through the
// application's exit path, which stops the engine's threads first; true or
// no code is 0, false is 1.
int ConfigExit(lua_State* L) {
    int code = 0;
    // Tests the exact Lua type, so a numeric string such as os.exit("3") is not converted and ends
    // with code 0.
    if (lua_type(L, 1) == LUA_TNUMBER)
        code = int(lua_tointeger(L, 1));
    else if (lua_type(L, 1) == LUA_TBOOLEAN)
        code = lua_toboolean(L, 1) ? 0 : 1;
    // There is no return statement after this call, so the function relies on EndProcessNow not
    // coming back.
    EndProcessNow(code, "the configuration called os.exit");
}

bool OpenConfigLibraries(lua_State* L) {
    // Configuration files are the user's own: they keep io, os and package.
    const bool opened = OpenStandardLibraries(L) && CallLibraryOpener(L, luaopen_io, LUA_IOLIBNAME) &&
                        CallLibraryOpener(L, luaopen_os, LUA_OSLIBNAME) &&
                        CallLibraryOpener(L, luaopen_package, LUA_LOADLIBNAME);
    // Has to follow the openers, since luaopen_os fills the table with its own exit, which would
    // end the process without stopping the engine's threads.
    lua_getglobal(L, LUA_OSLIBNAME);
    // The chain above stops at the first opener that fails, so the os table may not exist. Setting
    // a field on nil would raise a Lua error outside a protected call.
    if (lua_istable(L, -1)) {
        lua_pushcfunction(L, ConfigExit);
        lua_setfield(L, -2, "exit");
    }
    lua_pop(L, 1);
    return opened;
}

// Must run before the first source, because the files may test PLATFORM and DEBUG or use the enum
// names while they execute. The enum values go in as light userdata, not as Lua numbers.
void SetConfigGlobals(ScriptState& state) {
    lua_State* L = state.L();
    for (const EnumGlobal& global : kEnumGlobals)
        state.SetGlobalLightUserData(global.name, global.value);
    lua_pushstring(L, "PC");
    lua_setglobal(L, "PLATFORM");
    lua_pushboolean(L, 0);
    lua_setglobal(L, "DEBUG");
}

// Loads and runs one source; an error is logged (its message carries the
// chunk name and line) and the stack cleared.
void RunSource(ScriptState& state, const char* text, size_t length, const char* chunkName) {
    lua_State* L = state.L();
    // A source that fails to load skips the call and goes straight to the error report. One that
    // fails while running keeps the globals it had already set, because a protected call does not
    // undo assignments.
    int status = LoadScriptBuffer(L, text, length, chunkName);
    if (status == 0) {
        // Limits the call below for as long as this object lives. The limit is the one in force
        // before loading: LoadConfiguration stores the configured startup budget only after the
        // sources have run, so a file cannot raise its own limit.
        const ScriptInstructionBudget budget(L, StartupScriptInstructions());
        status = lua_pcall(L, 0, 0, 0);
    }
    if (status != 0) {
        // An error value need not be a string: error({}) leaves a table, for which lua_tostring
        // gives null. The text belongs to Lua, so it is printed before the stack is cleared.
        const char* message = lua_tostring(L, -1);
        Trace::Printf(TT_Lua, TL_Error, "Configuration error in %s: %s", chunkName,
                      message != nullptr ? message : "(no message)");
    }
    lua_settop(L, 0);
}

// The bytes of a configuration file under the read root. A missing file is
// no error; one that exists but cannot be read is logged.
bool ReadConfigFile(const char* path, Array<uint8_t>& bytes) {
    File* file = File::Open(path, File::kRead, kRootRead);
    if (file == nullptr)
        return false;
    const bool read = ReadWholeFile(*file, bytes);
    // File::Open hands over ownership, so the file is deleted whether or not the read worked,
    // before the result is looked at.
    delete file;
    if (!read)
        Trace::Printf(TT_Lua, TL_Error, "Configuration file %s could not be read", path);
    return read;
}

void RunConfigFile(ScriptState& state, const char* path) {
    Array<uint8_t> bytes;
    if (!ReadConfigFile(path, bytes))
        return;
    // A leading @ tells Lua that the chunk name is a file name, so messages show the path and not
    // a piece of the source text.
    String chunkName = String::Concat("@", path);
    // The limit counts the @ as well, leaving 259 characters for the path.
    if (chunkName.Length() > kMaxChunkNameLength)
        chunkName = String(chunkName.CStr(), kMaxChunkNameLength);
    RunSource(state, reinterpret_cast<const char*>(bytes.Data()), bytes.Count(), chunkName.CStr());
}

// The empty test comes first because Length() - 1 would wrap around on an empty string.
bool EndsWith(const String& text, char c) { return !text.IsEmpty() && text[text.Length() - 1] == c; }

// A bare level name is expanded to its standard place: "Foo" becomes "Worlds/Foo/Foo.LevelData".
// Text that contains a slash is taken as a full path, and an empty name stays empty.
String CampaignLevelPath(const String& level) {
    if (level.IsEmpty() || std::strchr(level.CStr(), '/') != nullptr)
        return level;
    return String::Format("Worlds/%s/%s.LevelData", level.CStr(), level.CStr());
}

// Megabytes (a float) to bytes: negative (or not a number) leaves the
// budget alone; values past the 64-bit range saturate.
void SetBudgetFromMegabytes(float megabytes, int64_t (*setBudget)(int64_t)) {
    // Worked out in double so that fractions count and large values keep their range: 1.5 gives
    // 1572864 bytes.
    const double bytes = static_cast<double>(megabytes) * 1048576.0;
    // Written as a negated comparison so that NaN is turned away together with negative values.
    // Zero passes and sets a budget of 0.
    if (!(bytes >= 0.0))
        return;
    // A little below 2^63, about 9.22e18, because converting a double outside the int64_t range is
    // undefined.
    constexpr double kLimit = 9.2e18;
    setBudget(bytes >= kLimit ? static_cast<int64_t>(kLimit) : static_cast<int64_t>(bytes));
}

// Keeps the list in strcmp order with one entry for each name. Giving a name again overwrites its
// volume in place, so the last entry in the configuration wins.
void InsertCategoryVolume(Array<SoundCategoryVolume>& volumes, const Name& name, float volume) {
    uint32_t at = 0;
    while (at < volumes.Count() && std::strcmp(volumes[at].name.CStr(), name.CStr()) < 0)
        ++at;
    if (at < volumes.Count() && volumes[at].name == name) {
        volumes[at].volume = volume;
        return;
    }
    volumes.PushBack(SoundCategoryVolume{name, volume});
    // The new entry starts at the end and is swapped down to its place. Inserting b into a, c
    // finds at = 1, appends to get a, c, b and swaps once to a, b, c.
    for (uint32_t i = volumes.Count() - 1; i > at; --i) {
        SoundCategoryVolume swap = volumes[i];
        volumes[i] = volumes[i - 1];
        volumes[i - 1] = swap;
    }
}

// Each element is a pair of name and level, and the first missing index ends the list. Levels turn
// into linear volumes, so 0 dB is 1.0 and -6 dB is about 0.5.
void ReadSoundCategoryVolumes(lua_State* L, LuaTableRef& globals, AppConfig& config) {
    LuaTableRef list(L, globals.RefSubTable("soundCategoryVolumes"));
    for (int i = 1;; ++i) {
        LuaTableRef element(L, list.RefSubTableAt(i));
        if (!element.IsValid())
            break;
        const String name = element.GetStringAt(1);
        // Decibels; a value that is no number counts as 0.
        const double level = element.GetNumberAt(2, 0.0f);
        // Amplitude takes 20 dB for a factor of ten, hence 0.05, which is 1/20.
        const double power = std::pow(10.0, level * 0.05);
        // Positive levels are held at 1.0, so a category can be lowered but not boosted. A NaN
        // result fails the first test and gives silence.
        const float volume = power > 0.0 ? static_cast<float>(power < 1.0 ? power : 1.0) : 0.0f;
        InsertCategoryVolume(config.soundCategoryVolumes, Name::Intern(name.CStr()), volume);
    }
}

// Appends to out without clearing it. An empty string reads as the end of the list, so {"a", "",
// "b"} yields just "a".
void ReadStringList(lua_State* L, LuaTableRef& globals, const char* key, Array<String>& out) {
    LuaTableRef list(L, globals.RefSubTable(key));
    if (!list.IsValid())
        return;
    for (int i = 1;; ++i) {
        String text = list.GetStringAt(i);
        if (text.IsEmpty())
            break;
        out.PushBack(text);
    }
}

// A category pattern in the form the resource matcher takes.
ResourcePathPattern NormalisePattern(const String& text) {
    // Input has the form path or path:type. "Art/Props" becomes art\props, then art\props\*, and
    // finally the same text with both backslashes doubled.
    ResourcePathPattern result;
    String path = text;
    // Splits at the first colon: the text after it names the resource type, and the text before it
    // is the path.
    if (const char* colon = std::strchr(text.CStr(), ':')) {
        result.type = Rs_FindDescriptor(colon + 1);
        path = String(text.CStr(), static_cast<int>(colon - text.CStr()));
    }
    String pattern;
    for (uint32_t i = 0; i < path.Length(); ++i) {
        // Only ASCII letters are lowered, independent of the locale.
        char c = path[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c == '/')
            c = '\\';
        pattern.AppendChar(c);
    }
    if (pattern == "*") {
        pattern.Clear();
    } else if (!EndsWith(pattern, '*')) {
        // A path without a final star is read as a folder and covers what lies below it. A text
        // such as "art/pro*" keeps its own ending and so works as a prefix.
        if (!EndsWith(pattern, '\\'))
            pattern.AppendChar('\\');
        pattern.AppendChar('*');
    }
    // Doubling comes last so that the separator appended above is doubled like the others.
    for (uint32_t i = 0; i < pattern.Length(); ++i) {
        if (pattern[i] == '\\')
            result.pattern.AppendChar('\\');
        result.pattern.AppendChar(pattern[i]);
    }
    return result;
}

// Each element holds a name, a budget in megabytes and then patterns from index 3 up to the first
// empty one. For example {"fx", 64, "art/fx"} gives a budget of 67108864 bytes and one pattern.
void ReadResourceCategories(lua_State* L, LuaTableRef& globals, AppConfig& config) {
    LuaTableRef list(L, globals.RefSubTable("resourceCategories"));
    for (int i = 1;; ++i) {
        LuaTableRef element(L, list.RefSubTableAt(i));
        if (!element.IsValid())
            break;
        ResourceCategory category;
        category.name = element.GetStringAt(1);
        // 64-bit: budgets of 2048 MB and more stay positive. A negative
        // budget means none.
        const int64_t megabytes = element.GetIntAt(2);
        category.budget = megabytes > 0 ? megabytes * 1048576 : 0;
        for (int p = 3;; ++p) {
            const String pattern = element.GetStringAt(p);
            if (pattern.IsEmpty())
                break;
            category.patterns.PushBack(NormalisePattern(pattern));
        }
        config.resourceCategories.PushBack(category);
    }
}

void ReadGpuBudgets(lua_State* L, LuaTableRef& globals, AppConfig& config) {
    LuaTableRef list(L, globals.RefSubTable("gpuBudgets"));
    for (int i = 1;; ++i) {
        LuaTableRef element(L, list.RefSubTableAt(i));
        if (!element.IsValid())
            break;
        GpuBudget budget;
        budget.name = element.GetStringAt(1);
        budget.value = element.GetNumberAt(2, 0.0f);
        // An entry without a name or with a budget that is not above zero is passed over, and
        // reading goes on with the next. The negated test also catches NaN.
        if (budget.name.IsEmpty() || !(budget.value > 0.0f))
            continue;
        // A repeated name changes the value of the entry already held, so the last value wins
        // while the first position is kept.
        bool replaced = false;
        for (GpuBudget& known : config.gpuBudgets) {
            if (known.name == budget.name) {
                known.value = budget.value;
                replaced = true;
            }
        }
        if (!replaced)
            config.gpuBudgets.PushBack(budget);
    }
}

// Every top-level key, each read once: a tracked read consumes its key, so
// a second read would silently give the default.
void ReadGlobalKeys(lua_State* L, LuaTableRef& g, AppConfig& c) {
    // Most keys below fall back to a fixed literal when absent, which overwrites whatever c held.
    // Those that pass a field of c or a as the default keep its current value instead, so a new
    // key has to choose between the two.
    c.campaignLevel = CampaignLevelPath(g.GetString("campaignLevel"));
    c.language = g.GetString("language");
    c.gameStartDelay = g.GetFloat("gameStartDelay", 0.0f);
    c.lockSimBubble = g.GetBool("LockSimBubble", false);
    c.worldBuilderMode = g.GetBool("WorldBuilderMode", false);
    // In a build without debug features the && stops before the read, so the key is left unread
    // and access stays off.
    c.debugAccess = kDebugFeaturesBuild && g.GetInt("DebugAccessCode", 0) == kDebugAccessCode;
    c.hiddenTestSwitch = g.GetBool("HiddenTestSwitch", false);
    c.campaignGameMission = g.GetString("campaignGameMission");
    c.defaultLevelID = g.GetInt("DefaultLevelID", 0);
    c.defaultMission = g.GetInt("DefaultMission", 0);
    c.matchmakingActive = g.GetBool("MatchmakingActive", false);
    c.showMainMenu = g.GetBool("ShowMainMenu", false);
    c.showTutorial = g.GetBool("ShowTutorial", false);
    c.bDisplayStartupDialog = g.GetBool("bDisplayStartupDialog", false);
    c.overwriteDebugLogs = g.GetBool("OverwriteDebugLogs", false);
    c.bSkipToLobby = g.GetBool("bSkipToLobby", false);
    c.bFixedStep = g.GetBool("bFixedStep", false);
    c.useIntermediateData = g.GetBool("UseIntermediateData", true);
    c.useMungedData = g.GetBool("UseMungedData", true);
    c.usePackfiles = g.GetBool("UsePackfiles", false);
    c.discardAssetNames = g.GetBool("DiscardAssetNames", true);
    c.warnOnForbiddenPackfiles = g.GetBool("WarnOnForbiddenPackfiles", true);
    c.useHdCache = g.GetBool("UseHdCache", false);
    c.useInstall = g.GetBool("UseInstall", false);
    c.restictTurretsToNonpathable = g.GetBool("RestictTurretsToNonpathable", false);
    c.minValidTSSDataVersion = g.GetInt("MinValidTSSDataVersion", 0);
    // The result is dropped, but the read still consumes the key before ValidateKeys runs.
    g.GetBool("UseDevFriendly360Hd", false);  // read and ignored
    c.useElevatorIo = g.GetBool("UseElevatorIo", c.useElevatorIo);
    c.bDisablePathFinding = g.GetBool("bDisablePathFinding", false);
    c.bDisplayDebugUnitHealth = g.GetBool("bDisplayDebugUnitHealth", false);
    c.showAnnotations = g.GetBool("showAnnotations", false);
    c.bDisplaySessionInfo = g.GetBool("bDisplaySessionInfo", false);
    c.bWaitForDebugConnection = g.GetBool("bWaitForDebugConnection", false);
    c.hotkeysFile = g.GetString("hotkeysFile");
    c.defaultMaxPopCap = g.GetInt("defaultMaxPopCap", 0);
    c.maxRagdolls = g.GetInt("maxRagdolls", 0);
    c.debugText = g.GetInt("DebugText", 0);
    c.mtPhysics = g.GetBool("mtPhysics", true);
    c.spuPhysics = g.GetBool("spuPhysics", false);
    c.havokProfilingBufferSize = g.GetInt("havokProfilingBufferSize", 0);
    c.enablePrerenders = g.GetBool("enablePrerenders", true);
    c.playOpeningLogo = g.GetBool("playOpeningLogo", false);
    c.bDisableLoadingMonitor = g.GetBool("bDisableLoadingMonitor", false);
    c.bDisableSaving = g.GetBool("bDisableSaving", false);
    c.autoHD = g.GetBool("autoHD", false);
    c.enableCancelTriggers = g.GetBool("enableCancelTriggers", true);
    c.bEnableHUDMemory = g.GetBool("bEnableHUDMemory", true);
    c.bShowFrameTime = g.GetBool("bShowFrameTime", true);
    c.defaultToLocal = g.GetBool("DefaultToLocal", false);
    c.demoMode = g.GetBool("demoMode", false);
    c.conferenceDemoMode = g.GetBool("ConferenceDemoMode", false);
    c.disableVoiceLoad = g.GetBool("DisableVoiceLoad", false);
    c.useLanguageSpecificLST = g.GetBool("UseLanguageSpecificLST", false);
    c.disableUnloadOnUnlock = g.GetBool("disableUnloadOnUnlock", false);
    c.warnOnUnreferencedBlockingGet = g.GetBool("warnOnUnreferencedBlockingGet", false);
    c.primeClumps = g.GetBool("primeClumps", false);
    // These two budgets go straight to the resource settings and are not kept in c. The default of
    // -1 makes an absent key leave the current budget alone.
    SetBudgetFromMegabytes(g.GetFloat("requiredResourceMem", -1.0f), SetRequiredResourceMem);
    SetBudgetFromMegabytes(g.GetFloat("managedResourceMem", -1.0f), SetManagedResourceMem);
    c.loadAllOnFadeOut = g.GetBool("loadAllOnFadeOut", true);
    c.enableCompiledPrototypes = g.GetBool("enableCompiledPrototypes", false);
    // Passed on at once, so the setting is in force before ApplyConfiguration is called.
    SetCompiledPrototypesEnabled(c.enableCompiledPrototypes);
    c.bConsoleOutput = g.GetBool("bConsoleOutput", true);
    c.enableRumble = g.GetBool("enableRumble", true);
    c.allowDebugMenu = g.GetBool("allowDebugMenu", true);
    c.managedResourceMemDelay = g.GetInt("managedResourceMemDelay", 0);
    c.enableResourceLog = g.GetBool("enableResourceLog", false);
    c.resourceLogFile = g.GetString("resourceLogFile");
    c.syncFrameRate = g.GetBool("syncFrameRate", true);
    c.optimizedShaders = g.GetBool("optimizedShaders", true);
    c.detailCullingScale = g.GetFloat("detailCullingScale", 1.0f);
    c.shaderLODScale = g.GetFloat("shaderLODScale", 1.0f);
    c.shadowRangeScale = g.GetFloat("shadowRangeScale", 1.0f);
    c.ambmeshDensityScale = g.GetFloat("ambmeshDensityScale", 1.0f);
    c.meshLODBias = g.GetFloat("meshLODBias", 1.0f);
    // For this and the next two limits a negative number counts as not given and the earlier value
    // stays, while 0 is accepted. LoadConfiguration later casts them to unsigned types, where a
    // negative value would turn into a huge limit.
    const int budget = g.GetInt(kStartupScriptBudgetSetting, c.startupScriptBudget);
    c.startupScriptBudget = budget >= 0 ? budget : c.startupScriptBudget;
    const int callBudget = g.GetInt(kGameScriptCallBudgetSetting, c.gameScriptCallBudget);
    c.gameScriptCallBudget = callBudget >= 0 ? callBudget : c.gameScriptCallBudget;
    const int textLimit = g.GetInt(kScriptTextLimitSetting, c.scriptTextLimit);
    c.scriptTextLimit = textLimit >= 0 ? textLimit : c.scriptTextLimit;

    // Most audio keys default to what the record already holds. The Doppler scale and the bleep
    // cue do not: without a key they are reset.
    CoreSettings& a = c.audio;
    a.soundMemoryMB = g.GetInt("soundMemoryMB", a.soundMemoryMB);
    a.rsxMemoryMB = g.GetInt("rsxMemoryMB", a.rsxMemoryMB);
    a.voiceLRUMaxMB = g.GetInt("voiceLRUMaxMB", a.voiceLRUMaxMB);
    a.voiceLRUBufferMB = g.GetInt("voiceLRUBufferMB", a.voiceLRUBufferMB);
    a.virtualChannels = g.GetInt("virtualChannels", a.virtualChannels);
    a.realChannels = g.GetInt("realChannels", a.realChannels);
    a.pcmCodecs = g.GetInt("pcmCodecs", a.pcmCodecs);
    a.adpcmCodecs = g.GetInt("adpcmCodecs", a.adpcmCodecs);
    a.compressedCodecs = g.GetInt("compressedCodecs", a.compressedCodecs);
    a.maxInputChannels = g.GetInt("maxInputChannels", a.maxInputChannels);
    // The key is phrased as a switch to disable, so its value is inverted; sound is on when the
    // key is absent.
    a.soundEnabled = !g.GetBool("disableSoundSystem", false);
    a.environmentalReverb = g.GetBool("environmentalReverb", a.environmentalReverb);
    a.soundAuditioning = g.GetBool("soundAuditioning", a.soundAuditioning);
    a.soundProfiling = g.GetBool("soundProfiling", a.soundProfiling);
    a.distantLowpass = g.GetBool("distantLowpass", a.distantLowpass);
    a.enableNear2DBlend = g.GetBool("enableNear2DBlend", a.enableNear2DBlend);
    a.soundFsCallbacks = g.GetBool("soundFsCallbacks", a.soundFsCallbacks);
    a.dopplerScale = g.GetFloat("dopplerScale", 0.0f);
    // Configuration supplies just the name; id and plainSample are set to fixed starting values.
    a.bleepCue.name = Name::Intern(g.GetString("bleepCue").CStr());
    a.bleepCue.id = -1;
    a.bleepCue.plainSample = false;
    c.masterVolume = g.GetFloat("masterVolume", 1.0f);
    c.distantLowpassStart = g.GetFloat("distantLowpassStart", 1.0f);
    c.distantLowpassEnd = g.GetFloat("distantLowpassEnd", 1.0f);
    c.distantLowpassMaxOcclussion = g.GetFloat("distantLowpassMaxOcclussion", 1.0f);
    c.near2DBlendStart = g.GetFloat("near2DBlendStart", 1.0f);
    c.near2DBlendEnd = g.GetFloat("near2DBlendEnd", 1.0f);
    c.near2DBlendLevel = g.GetFloat("near2DBlendLevel", 1.0f);
    ReadSoundCategoryVolumes(L, g, c);
    ReadStringList(L, g, "soundProjects", c.soundProjects);
    // Read as strings first because ReadStringList fills strings, then interned one by one.
    Array<String> groups;
    ReadStringList(L, g, "preloadSoundGroups", groups);
    for (const String& group : groups)
        c.preloadSoundGroups.PushBack(Name::Intern(group.CStr()));

    ReadResourceCategories(L, g, c);
    ReadGpuBudgets(L, g, c);
    // Demo mode overrides whatever primeClumps said, so this has to follow that key's read.
    if (c.demoMode)
        c.primeClumps = true;
    // Stays last: reads through g consume their keys, and a key read after this point would still
    // look unread here.
    g.ValidateKeys();
}

void ReadIntermediateDataInclusions(lua_State* L) {
    LuaTableRef list = LuaTableRef::FromGlobal(L, "IncludeInIntermediateData");
    // Without the table the existing inclusions stay as they are. A table that is present replaces
    // them, so an empty one clears the list.
    if (!list.IsValid())
        return;
    Array<String>& inclusions = IntermediateDataInclusions();
    inclusions.Clear();
    for (int i = 1;; ++i) {
        String name = list.GetStringAt(i);
        if (name.IsEmpty())
            break;
        inclusions.PushBack(name);
    }
}

LuaTableRef TrackedGlobal(lua_State* L, const char* name) {
    LuaTableRef table = LuaTableRef::FromGlobal(L, name);
    // Tracking is switched on before the caller's first read, so that reads through the returned
    // table are recorded from the start.
    table.SetTrack(true);
    return table;
}

void ReadNetKeys(lua_State* L, AppConfig& c) {
    LuaTableRef t = TrackedGlobal(L, "net");
    c.maxPlayers = t.GetInt("maxPlayers", 0);
    c.maxTeams = t.GetInt("maxTeams", 0);
    c.natFilter = t.GetBool("NatFilter", false);
    c.skillFilter = t.GetBool("SkillFilter", true);
    c.voiceEnabled = t.GetBool("VoiceEnabled", true);
    c.police = t.GetBool("Police", true);
    c.syncdInputDelay = t.GetBool("SyncdInputDelay", true);
    c.hostRelay = t.GetBool("HostRelay", false);
    c.clientServer = t.GetBool("ClientServer", false);
    c.bEnableChecksum = t.GetBool("bEnableChecksum", false);
    c.bEnableFillPattern = t.GetBool("bEnableFillPattern", false);
    c.bEnableBackgroundChecksum = t.GetBool("bEnableBackgroundChecksum", false);
    c.bWriteStats = t.GetBool("bWriteStats", false);
    c.bTelemetry = t.GetBool("bTelemetry", false);
    c.gameName = t.GetString("gameName");
    c.nameSuffix = t.GetString("nameSuffix");
    c.gameTimeout = t.GetInt("gameTimeout", 1);
    c.loadTimeout = t.GetInt("loadTimeout", 30);

    // Written back as a whole, starting from the current values.
    NetworkSettings n = c.network;
    n.maxPing = t.GetFloat("MaxPing", n.maxPing);
    n.maxAvgPacketLoss = t.GetFloat("MaxAvgPacketLoss", n.maxAvgPacketLoss);
    n.maxAvgPacketLossPadding = t.GetFloat("MaxAvgPacketLossPadding", n.maxAvgPacketLossPadding);
    n.maxPeakPacketLoss = t.GetFloat("MaxPeakPacketLoss", n.maxPeakPacketLoss);
    n.maxPeakLossTime = t.GetFloat("MaxPeakLossTime", n.maxPeakLossTime);
    n.scorePercentageDifference = t.GetFloat("ScorePercentageDifference", n.scorePercentageDifference);
    n.policeBroadcastInterval = t.GetFloat("PoliceBroadcastInterval", n.policeBroadcastInterval);
    n.policeAnalyzeInterval = t.GetFloat("PoliceAnalyzeInterval", n.policeAnalyzeInterval);
    n.migrationWaitInterval = t.GetFloat("MigrationWaitInterval", n.migrationWaitInterval);
    n.maxNetworkStrikes = t.GetInt("MaxNetworkStrikes", n.maxNetworkStrikes);
    // The local-network lobby's five ports from LANPortBase, and where its
    // broadcasts go.
    const int32_t portBase = t.GetInt("LANPortBase", n.lanPortBase);
    // The upper bound is 65531, whose five ports end at 65535, the largest port number. The same
    // check makes the narrowing cast lossless.
    if (portBase > 0 && portBase <= 0xFFFF - 4)
        n.lanPortBase = uint16_t(portBase);
    else
        Trace::Printf(TT_Net, TL_Warning, "net.LANPortBase %d leaves no five ports; %u stays", portBase,
                      unsigned(n.lanPortBase));
    const String broadcast = t.GetString("LANBroadcastAddress");
    // An absent or empty address skips the parse and gives no warning.
    if (!broadcast.IsEmpty() && !ParseNetIpv4(broadcast.CStr(), n.lanBroadcastAddress))
        Trace::Printf(TT_Net, TL_Warning, "net.LANBroadcastAddress \"%s\" is no IPv4 address; it is not used",
                      broadcast.CStr());
    n.uploadPort = t.GetInt("UploadPort", n.uploadPort);
    // Unlike its neighbours this defaults to true and not to the record's current value.
    n.uploadUsePassword = t.GetBool("UploadUsePassword", true);
    n.uploadPassword = t.GetString("UploadPassword");
    // With the switch off, a password that was given is dropped as well.
    if (!n.uploadUsePassword)
        n.uploadPassword.Clear();
    // Absent keys keep what the record had.
    auto keepUnlessGiven = [&t](const char* key, String& field) {
        // An empty string counts as absent, so a configuration file can replace these three fields
        // but cannot blank them.
        String value = t.GetString(key);
        if (!value.IsEmpty())
            field = value;
    };
    keepUnlessGiven("UploadDefaultPassword", n.uploadDefaultPassword);
    keepUnlessGiven("UploadUser", n.uploadUser);
    keepUnlessGiven("UploadHost", n.uploadHost);
    c.network = n;

    // Handled like the network settings: copied, changed key by key with the old values as
    // defaults, then stored whole.
    InputDelayTuning d = c.inputDelay;
    d.baseline = t.GetFloat("InputDelayBaseline", d.baseline);
    d.rttDifference = t.GetFloat("InputDelayRTTDifference", d.rttDifference);
    d.rttDivisor = t.GetFloat("InputDelayRTTDivisor", d.rttDivisor);
    d.stdevDivisor = t.GetFloat("InputDelayStdevDivisor", d.stdevDivisor);
    d.lossDivisor = t.GetFloat("InputDelayLossDivisor", d.lossDivisor);
    d.iterationTime = t.GetFloat("InputDelayIterationTime", d.iterationTime);
    c.inputDelay = d;
}

// A value outside low..high is replaced by the fallback and not moved to the nearest bound: 9 in a
// range of 0 to 5 with fallback 1 gives 1.
int ClampToRange(int value, int low, int high, int fallback) { return value < low || value > high ? fallback : value; }

void ReadRecordKeys(lua_State* L, AppConfig& c) {
    LuaTableRef t = TrackedGlobal(L, "record");
    // Anything outside the three record modes turns recording and playback off.
    c.recordMode = ClampToRange(t.GetIntOrEnum("mode", RM_Disabled), RM_Disabled, RM_Playback, RM_Disabled);
    c.recordDirectory = t.GetString("directory");
    // Adds the separator so that a file name can be appended directly: "replays" becomes
    // "replays\". A trailing slash of either kind is kept, and an empty directory stays empty.
    if (!c.recordDirectory.IsEmpty() && !EndsWith(c.recordDirectory, '\\') && !EndsWith(c.recordDirectory, '/'))
        c.recordDirectory.AppendChar('\\');
    c.playbackFilename = t.GetString("playbackFilename");
}

void ReadTestKeys(lua_State* L, AppConfig& c) {
    LuaTableRef t = TrackedGlobal(L, "test");
    c.enablePopups = t.GetBool("enablePopups", true);
    c.netMode = ClampToRange(t.GetIntOrEnum("netMode", TNM_None), TNM_None, TNM_Client, TNM_None);
    c.faction = ClampToRange(t.GetIntOrEnum("faction", 1), 0, 5, 1);
    // The two defaults differ: an absent key gives 0, while a value outside 0 to 5 gives 4.
    c.enemyFaction = ClampToRange(t.GetIntOrEnum("enemyFaction", 0), 0, 5, 4);
    c.extraAIAvatarsPerTeam = t.GetInt("extraAIAvatarsPerTeam", 0);
    // The unsigned cast turns a negative count into a very large one, so one comparison covers
    // both ends: -1 and 7 both become 2.
    if (static_cast<uint32_t>(c.extraAIAvatarsPerTeam) > 2)
        c.extraAIAvatarsPerTeam = 2;
    c.netPlayerCount = ClampToRange(t.GetInt("netPlayerCount", 2), 1, 8, 2);
    c.netTestTimeout = t.GetFloat("netTestTimeout", 0.0f);
    c.netServerIP = t.GetString("netServerIP");
    c.netServerPort = t.GetInt("netServerPort", 0);
    c.netServer = t.GetString("netServer");
    if (c.netServer == "localhost")
        c.netServer = g_localAddressText();
    // A test network mode suppresses the startup dialog whatever bDisplayStartupDialog said.
    // ReadGlobalKeys sets that field, so it must run before this function.
    c.noTestNetworkMode = c.netMode == TNM_None;
    if (!c.noTestNetworkMode)
        c.bDisplayStartupDialog = false;
}

void ReadSkirmishMissions(lua_State* L, AppConfig& c) {
    LuaTableRef t = TrackedGlobal(L, "skirmishMissions");
    for (int i = 1;; ++i) {
        LuaTableRef element(L, t.RefSubTableAt(i));
        if (!element.IsValid())
            break;
        // Names and paths are parallel lists: both get an entry for each element, even an empty
        // one, so that the same index means the same mission.
        c.skirmishMissionNames.PushBack(element.GetStringAt(1));
        c.skirmishMissionPaths.PushBack(element.GetStringAt(2));
    }
}

void ReadGameSetupKeys(lua_State* L, AppConfig& c) {
    LuaTableRef t = TrackedGlobal(L, "gameSetup");
    c.gameType = t.GetString("GameType");
    c.debugTeamSkirmish = t.GetBool("DebugTeamSkirmish", false);
    c.publisherBuild = t.GetBool("PublisherBuild", false);
}

void ReadDevMaps(lua_State* L, AppConfig& c) {
    LuaTableRef t = TrackedGlobal(L, "devMaps");
    for (int i = 1;; ++i) {
        LuaTableRef element(L, t.RefSubTableAt(i));
        if (!element.IsValid())
            break;
        DevMapEntry entry;
        entry.debugName = element.GetStringAt(1);
        entry.resourcePath = element.GetStringAt(2);
        entry.scriptPath = element.GetStringAt(3);
        // The fourth value may be left out and is then 2.
        entry.determinismMode = element.GetIntOrEnumAt(4, 2);
        c.devMaps.PushBack(entry);
    }
}

void ReadOnlineKeys(lua_State* L, AppConfig& c) {
    LuaTableRef t = TrackedGlobal(L, "online");
    // Filled in a local record and checked before it reaches the configuration, so c.online does
    // not hold a half-valid service.
    OnlineServiceConfig online;
    online.address = t.GetString("address");
    online.port = t.GetInt("port", 0);
    online.account = t.GetInt("account", 0);
    online.persona = t.GetString("persona");
    constexpr int32_t kLargestPort = 65535;
    // Port and account default to 0, so a configured service that leaves either out fails this
    // test. A record that is not configured passes without a message.
    if (online.IsConfigured() && (online.port < 1 || online.port > kLargestPort || online.account < 1)) {
        Trace::Printf(TT_Net, TL_Error,
                      "Configuration: online needs a port of 1 to 65535 and an account number of 1 and up (port %d, "
                      "account %d); no online service",
                      online.port, online.account);
        // Reset after the message, which still needs the rejected numbers.
        online = OnlineServiceConfig();
    }
    c.online = online;
}

void ReadPlayerSetupKeys(lua_State* L, AppConfig& c) {
    LuaTableRef t = TrackedGlobal(L, "playerSetup");
    c.playerOverridePrototype = t.GetString("playerOverridePrototype");
    c.bInvertCameraHorizontal = t.GetBool("bInvertCameraHorizontal", false);
    c.bInvertCameraVertical = t.GetBool("bInvertCameraVertical", false);
    c.useGTADrivingControls = t.GetBool("UseGTADrivingControls", false);
}

}  // namespace

// Returns the provider that was in place so that a caller can put it back later. Null restores the
// default.
LocalAddressText SetLocalAddressText(LocalAddressText provider) {
    const LocalAddressText previous = g_localAddressText;
    g_localAddressText = provider != nullptr ? provider : DefaultLocalAddressText;
    return previous;
}
// The condition holds while a provider other than the default is installed.
YX_SEAM("SetLocalAddressText", "app", g_localAddressText != DefaultLocalAddressText);

void LoadConfiguration(const Array<String>& cfgTexts, AppConfig& config) {
    ScriptState state;
    // Leaving here keeps config exactly as the caller passed it, and the script limits at the end
    // are not touched either.
    if (!state.Create()) {
        Trace::Printf(TT_Lua, TL_Error, "Configuration: no script state; built-in defaults used");
        return;
    }
    lua_State* L = state.L();
    // A failure is logged but does not stop the load; files that need none of the absent libraries
    // still run.
    if (!OpenConfigLibraries(L))
        Trace::Printf(TT_Lua, TL_Error, "Configuration: a standard library failed to open");
    lua_settop(L, 0);
    SetConfigGlobals(state);

    for (const char* path : kConfigFiles)
        RunConfigFile(state, path);
    // These run after the files, so a command-line setting overrides the same global from any of
    // them. They share one chunk name, and errors in them are reported under it.
    for (const String& text : cfgTexts)
        RunSource(state, text.CStr(), text.Length(), "command line");

    {
        // Lua keeps its globals in the table _G, so the top-level keys are read like those of any
        // other table. The enclosing block releases this reference before the state is closed.
        LuaTableRef globals = LuaTableRef::FromGlobal(L, "_G");
        globals.SetTrack(true);
        ReadGlobalKeys(L, globals, config);
    }
    // Depends on the switch that ReadGlobalKeys has just read, so it cannot move above the block.
    if (config.useIntermediateData)
        ReadIntermediateDataInclusions(L);
    ReadNetKeys(L, config);
    ReadRecordKeys(L, config);
    ReadTestKeys(L, config);
    ReadSkirmishMissions(L, config);
    ReadGameSetupKeys(L, config);
    ReadDevMaps(L, config);
    ReadPlayerSetupKeys(L, config);
    ReadOnlineKeys(L, config);
    // The values have been copied into config by now, and the table references held by the readers
    // ended with those functions.
    state.Close();
    // Widened before multiplying, since a budget of 5000 means 5000000000 instructions, more than
    // 32 bits hold. Setting the limits here means they apply to scripts run after the
    // configuration.
    SetStartupScriptInstructions(uint64_t(config.startupScriptBudget) * kMillion);
    SetGameScriptCallInstructions(uint64_t(config.gameScriptCallBudget) * kMillion);
    SetScriptTextLimit(size_t(config.scriptTextLimit));
}

namespace {

// Atomic so that the setter and the instance manager's query may run on different threads. Relaxed
// order is enough because the flag does not announce any other data.
std::atomic<bool> g_loadAllOnFadeOut{true};

// What the instance manager asks of the published switches.
bool ResourceSwitchQuery(const char* name) {
    // Names are compared exactly, including case, and an unknown name answers false. The values
    // are looked up on each call, so a later change to the switches is seen.
    if (std::strcmp(name, "loadAllOnFadeOut") == 0)
        return g_loadAllOnFadeOut.load(std::memory_order_relaxed);
    const ResourceSwitches& switches = GetResourceSwitches();
    if (std::strcmp(name, "UseMungedData") == 0)
        return switches.useMungedData;
    if (std::strcmp(name, "UseIntermediateData") == 0)
        return switches.useIntermediateData;
    return false;
}

// Carriage return is included so that files with Windows line ends do not leave it stuck to the
// last word.
bool IsWordBreak(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Lines split at line feeds, '#' to the end ignored, words split at blanks;
// a line of exactly two words whose second names a resource type pairs them.
void ReadUnmungedResources(Array<UnmungedResource>& out) {
    // Cleared before the file is opened, so a missing or unreadable file leaves an empty list and
    // not an old one.
    out.Clear();
    Array<uint8_t> bytes;
    if (!ReadConfigFile("Data/Config/Unmunged.cfg", bytes))
        return;
    const char* text = reinterpret_cast<const char*>(bytes.Data());
    const char* const end = text + bytes.Count();
    while (text < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(text, '\n', size_t(end - text)));
        if (lineEnd == nullptr)
            lineEnd = end;
        // The search stops at the line's end, so a # on a later line does not affect this one.
        if (const char* hash = static_cast<const char*>(std::memchr(text, '#', size_t(lineEnd - text))))
            lineEnd = hash;
        // There is room for a third word only to tell a line with too many words from a valid one;
        // scanning stops once it is found.
        String words[3];
        uint32_t count = 0;
        for (const char* c = text; c < lineEnd && count < 3;) {
            while (c < lineEnd && IsWordBreak(*c))
                ++c;
            const char* start = c;
            while (c < lineEnd && !IsWordBreak(*c))
                ++c;
            // Blanks at the end of a line leave start at lineEnd, and this test keeps them from
            // counting as an empty word.
            if (c > start)
                words[count++] = String(start, static_cast<int>(c - start));
        }
        if (count == 2) {
            // A second word that names no known type drops the line without a message.
            if (const Rs_Descriptor* type = Rs_FindDescriptor(words[1].CStr()))
                out.PushBack(UnmungedResource{words[0], type});
        }
        // Searched again from the line's start because lineEnd may have been pulled back to a #.
        // Without a further line feed, text moves to end and the loop finishes.
        const char* next = static_cast<const char*>(std::memchr(text, '\n', size_t(end - text)));
        text = next != nullptr ? next + 1 : end;
    }
}

}  // namespace

// Takes effect at the next ResourceSwitchQuery for this name.
void SetLoadAllOnFadeOut(bool on) { g_loadAllOnFadeOut.store(on, std::memory_order_relaxed); }

void ApplyConfiguration(AppConfig& config, AppRuntimeFlags& app) {
    app.debugMenu = config.allowDebugMenu;
    SetNetSettings(config.network);
    // With the three data sources all off there would be nowhere to load from, so munged data is
    // switched on. The change is made in config itself and before the copy below, so both agree.
    if (!config.useIntermediateData && !config.useMungedData && !config.usePackfiles)
        config.useMungedData = true;

    // A reference to the shared record, so the assignments are visible to its other users at once.
    ResourceSwitches& switches = GetResourceSwitches();
    switches.useMungedData = config.useMungedData;
    switches.usePackfiles = config.usePackfiles;
    switches.useIntermediateData = config.useIntermediateData;
    switches.warnOnForbiddenPackfiles = config.warnOnForbiddenPackfiles;
    switches.discardAssetNames = config.discardAssetNames;
    switches.assetCacheStart = false;
    switches.statistics = true;
    // Installed after the switches are filled, so the first query already gets the configured
    // values.
    Rs_InstanceMgr::SetSwitchQuery(&ResourceSwitchQuery);

    if (!config.language.IsEmpty()) {
        // The setting holds the bare name: "French" is looked up as "kLANG_French".
        const String name = String::Concat("kLANG_", config.language.CStr());
        int32_t language = kLanguageNone;
        // The configured language is used only while none has been chosen, so it does not replace
        // an earlier choice. kLanguageNone is the upper bound: accepted values run from 0 to one
        // below it.
        if (LanguagesFromName(name.CStr(), language) && CurrentLanguage() >= kLanguageNone && language >= 0 &&
            language < kLanguageNone)
            SetCurrentLanguage(language);
    }
    // An empty suffix leaves the one already in app.
    if (!config.nameSuffix.IsEmpty())
        app.nameSuffix = config.nameSuffix;
    if (config.enableResourceLog)
        Rs_StartResourceLog(config.resourceLogFile.CStr());
    PathRequestManager::SetConfiguredPathFindingDisabled(config.bDisablePathFinding);
    // Pad rumble is this machine's output only; the profile's option may
    // turn it off later.
    InputRecords::Get().rumbleEnabled = config.enableRumble;
    app.multiThreadedPhysics = config.mtPhysics;
    app.spuPhysics = config.spuPhysics;
    app.debugText = config.debugText;
    // The flag is only ever added here; switching the option off does not clear a bit that was set
    // before.
    if (config.optimizedShaders)
        app.displayFlags |= kDisplayOptimizedShaders;
    app.displayFlags |= kDisplayAlwaysOn;
    // Uses the final value of the switch. When it is off, the file is not read and the list in
    // config stays as it was.
    if (config.useIntermediateData)
        ReadUnmungedResources(config.unmungedResources);
}

}  // namespace Yx
