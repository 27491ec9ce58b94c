// Game data, types, paths, the application's camera, and the scripts.
#include <cstdio>
#include <new>

#include "app/app_config.h"
#include "app/app_rules_services.h"
#include "app/boot_scripts.h"
#include "app/data_paths.h"
#include "app/debug_console.h"
#include "app/game_app.h"
#include "app/game_app_internal.h"
#include "app/game_registration.h"
#include "app/level_registry.h"
#include "app/lobby_outcome.h"
#include "audio/audio_manager.h"
#include "core/thread.h"
#include "dialogue/strings/string_table_manager.h"
#include "game/player/camera_registry.h"
#include "game/player/co_debug_camera_controller.h"
#include "game/rules/game_rules.h"
#include "input/input_manager.h"
#include "input/input_script.h"
#include "net/net_startup.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/reflection/type_registry.h"
#include "object/script/script_instruction_budget.h"
#include "object/script/script_loader.h"
#include "platform/window/message_box.h"
#include "render/device/graphics_manager.h"
#include "resources/files/prototype_file_source.h"
#include "resources/rs_clump.h"
#include "sim/world_type.h"
#include "ui/flash/flash_manager.h"

namespace Yx {

void GameApp::ReleaseBootGroup() {
    if (m_bootGroup == nullptr)
        return;
    m_bootGroup->AddRef(-1);
    delete m_bootGroup;
    m_bootGroup = nullptr;
}

void GameApp::InitPaths() {
    MessageBoxOptions options;
    options.console = IsConsoleMode();
    options.acquireDevice = &AcquireGraphicsDevice;
    options.releaseDevice = &ReleaseGraphicsDevice;
    InstallMessageBoxHandler(options);
    InitDataPaths();
}

void GameApp::RegisterTypes() {
    SetMainThreadId(OsCurrentThreadId());
    SetThreadDebugName(OsCurrentThreadId(), "Main");
    // Before the configuration, whose server name "localhost" becomes the
    // host name read here. It cannot fail on this system.
    NetStartup();
    SetLocalAddressText(&NetHostName);
    // The version word of every local-network lobby datagram.
    SetNetVersionInfo(NetVersionInfo());
    static bool s_coreTypes = false;
    if (!s_coreTypes) {
        RegisterCoreTypes();
        s_coreTypes = true;
    }
    RegisterGameTypes();
    ExportScriptEnums();
}

namespace {

// The rules read the level list through it from the game-data step to
// shut-down.
const AppRulesLevelList g_rulesLevelList;

}  // namespace

void GameApp::InitGameData() {
    LevelRegistry::Create();
    SetRulesLevelList(&g_rulesLevelList);
    // The session layer's texts (nameless players, session errors) come
    // from the string tables, which sit above it.
    SessionTextSource texts;
    texts.byId = [](int32_t id) -> const char* {
        const StringTableManager* strings = StringTableManager::Get();
        return strings != nullptr ? strings->GetTextByID(id) : nullptr;
    };
    texts.byName = [](const char* name) -> const char* {
        const StringTableManager* strings = StringTableManager::Get();
        return strings != nullptr ? strings->GetLineCodeTextByName(name) : nullptr;
    };
    SetSessionTextSource(texts);
    SetMatchResultSource(&MissionMatchResult);
    if (CameraRegistry* cameras = CameraRegistry::Create()) {
        cameras->SetApplicationCameraSource([]() -> Entity* {
            GameApp* app = GameApp::Get();
            return app != nullptr ? app->GetCamera() : nullptr;
        });
        cameras->SetConsolePlayerSource([]() -> int32_t {
            DebugConsole* console = DebugConsole::Current();
            return console != nullptr ? console->GetCurrentPlayerIndex() : -1;
        });
    }
    // The first-person camera's pause and step go through the console, so
    // that a session carries them in lock-step.
    SetDebugCameraCommandSink([](const char* text) {
        if (DebugConsole* console = DebugConsole::Current())
            console->SubmitCommand(text, false);
    });
    m_gameDataReady = true;
}

namespace {

constexpr const char* kAppCameraPrototype = "FPCamera";
// Eye of the application camera; it looks along -Z, so its rotation is the
// identity.
const vec3 kAppCameraEye{0.0f, 10.0f, 40.0f};

}  // namespace

void GameApp::CreateAppCamera() {
    if (m_appCamera.Peek() != nullptr)
        return;
    // The Debug domain and world: a camera the local player moves must never
    // reach the Game world that every peer simulates alike.
    RTTIPrototype* prototype = FindPrototype(Name::Intern(kAppCameraPrototype));
    Domain* domain = KnownDomainTable::Get(kKD_Debug);
    EntityWorld* world = EntityWorld::Get(WORLD_Debug);
    Entity* camera = prototype != nullptr && world != nullptr
                         ? Prototype::CreateEntity(vec3(0.0f, 0.0f, 0.0f), prototype,
                                                   domain != nullptr ? domain : Domain::GetDefault(),
                                                   Prototype::kCreate_AddToWorld, quat(), world)
                         : nullptr;
    if (camera == nullptr) {
        Trace::Printf(TT_Default, TL_Warning, "No application camera: %s",
                      prototype == nullptr ? "prototype 'FPCamera' is missing" : "no Debug world (no level)");
        return;
    }
    if (CoTransform* transform = camera->GetCoTransform())
        transform->SetAbsPosition(kAppCameraEye);
    m_appCamera.Set(camera);
}

void GameApp::DestroyAppCamera() {
    if (Entity* camera = m_appCamera.Get())
        camera->Destroy();
    m_appCamera.Reset();
}

Entity* GameApp::GetCamera() {
    // Outside the free camera the view is the game's: the local player's
    // active camera, or the override camera.
    if (!m_freeCameraMode)
        if (CameraRegistry* cameras = CameraRegistry::Get())
            if (Entity* camera = cameras->GetActiveCamera())
                return camera;
    return m_appCamera.Get();
}

void GameApp::ShutdownGameData() {
    SetMatchResultSource(nullptr);
    SetRulesLevelList(nullptr);
    SetDebugCameraCommandSink(nullptr);
    CameraRegistry::Destroy();
    LevelRegistry::Destroy();
    m_gameDataReady = false;
}

bool GameApp::OnWindowMessage(const WindowEvent& event) {
    InputManager& input = InputManager::Get();
    // Keys the player's mapping moved away raise no key event.
    const bool queueKey = !input.IsCodeRemapped(int32_t(event.key));
    input.Devices().OnWindowEvent(event, queueKey);
    if (m_flash != nullptr)
        m_flash->RelayWindowEvent(event);
    return false;
}

bool GameApp::RegisterScriptLibraries() {
    if (!OpenGameLibraries(ScriptL()) || !OpenApplicationLibraries())
        return false;
    // Last: the pad names become numbers here, as in the input script state.
    RegisterInputScriptConstants(ScriptL());
    return true;
}

void GameApp::GetAudioSettings(AudioStartSettings& settings) {
    settings = AudioStartSettings();
    settings.window = Window();
    settings.core.forceNoSound = (m_appFlags & kAppAudioSettingsFlag) != 0;
}

void GameApp::SetUpAudio() {}

void GameApp::InitScripts() {
    m_scriptState = new (std::nothrow) ScriptState;
    if (m_scriptState == nullptr || !m_scriptState->Create(m_scriptAllocator, "game")) {
        delete m_scriptState;
        m_scriptState = nullptr;
        return;
    }
    // Missions, notifications and the rules run their scripts here, as in
    // every peer: a lock-step state from the boot script on. The user
    // interface's calls into it mark themselves as local work.
    m_scriptState->SetLockStep(true);
    RegisterScriptLibraries();
    SetGameScriptState(m_scriptState);
    lua_State* L = ScriptL();
    int status = LuaLoadScript(kBootScriptName, L);
    const bool loaded = status == 0;
    if (loaded) {
        const ScriptInstructionBudget budget(L, StartupScriptInstructions());
        status = m_scriptState->PCall(0, 0);  // logs a failed run itself
    }
    if (status != 0) {
        // The game starts with what the script set up before the error;
        // the error is shown, not swallowed.
        const char* message = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(not a text)";
        char text[Trace::kMaxLine];
        std::snprintf(text, sizeof(text), "%s failed:\n%s", kBootScriptName, message);
        if (!loaded)
            Trace::Printf(TT_Lua, TL_Error, "%s", text);
        Trace::MessageBox(Trace::kBoxError, text, "Script error", 0);
    }
    m_scriptState->ResetStack();
}

}  // namespace Yx
