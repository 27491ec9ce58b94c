#include "app/game_app.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "animation/skeleton_pass.h"
#include "app/app_config.h"
#include "app/app_video.h"
#include "app/app_rules_services.h"
#include "app/boot_scripts.h"
#include "app/data_paths.h"
#include "app/debug_console.h"
#include "app/game_registration.h"
#include "app/level_registry.h"
#include "app/loading_monitor.h"
#include "app/lobby_outcome.h"
#include "app/lockstep_console.h"
#include "app/scene_camera_fill.h"
#include "app/scene_presentation_hooks.h"
#include "app/screen_text.h"
#include "app/script_enum_export.h"
#include "audio/audio_manager.h"
#include "audio/sound_instance.h"
#include "core/memory.h"
#include "core/process_end.h"
#include "core/thread.h"
#include "core/timer.h"
#include "core/trace.h"
#include "dialogue/strings/string_table_manager.h"
#include "effects/effect_manager.h"
#include "game/player/camera_registry.h"
#include "game/player/co_camera.h"
#include "game/player/co_debug_camera_controller.h"
#include "game/rules/game_rules.h"
#include "input/input_manager.h"
#include "input/input_script.h"
#include "input/pad_source.h"
#include "navigation/navigation_hooks.h"
#include "net/net_message.h"
#include "net/net_settings.h"
#include "net/net_socket.h"
#include "net/net_startup.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/type_registry.h"
#include "object/script/script_instruction_budget.h"
#include "object/script/script_loader.h"
#include "object/script/script_state.h"
#include "physics/character/physics_character_hooks.h"
#include "physics/components/impact_effects_data.h"
#include "physics/components/physics_component_hooks.h"
#include "physics/terrain/heightfield.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_world_hooks.h"
#include "platform/gfx/gl_device.h"
#include "platform/input/sdl_devices.h"
#include "platform/online/platform_client.h"
#include "platform/os/os_thread.h"
#include "platform/os/os_time.h"
#include "platform/video/video_instance_list.h"
#include "platform/video/video_player.h"
#include "platform/window/app_window.h"
#include "platform/window/message_box.h"
#include "platform/window/window_event.h"
#include "profile/screen_settings.h"
#include "render/device/debug_text_console.h"
#include "render/device/device_ownership.h"
#include "render/device/graphics_manager.h"
#include "render/particles/particle_manager.h"
#include "render/particles/particle_services.h"
#include "render/scene/builtin_shapes.h"
#include "render/scene/material_list.h"
#include "render/scene/render_residency.h"
#include "render/scene/scene_graph.h"
#include "resources/files/file_system.h"
#include "resources/files/prototype_file_source.h"
#include "resources/rs_build_stamp.h"
#include "resources/rs_clump.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_io.h"
#include "resources/rs_pack_mount.h"
#include "resources/rs_resource_log.h"
#include "resources/rs_system.h"
#include "sim/lockstep/input_message.h"
#include "sim/lockstep/input_records.h"
#include "sim/sim_hooks.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"
#include "sim/world_type.h"
#include "ui/flash/flash_manager.h"
#include "video/video_screen.h"
#include "world/climate/climate_manager.h"
#include "world/level/entity_name_resolvers.h"
#include "world/level/level.h"

namespace Yx {

namespace {

// The sound half of the impact effects' services: 3-D sounds through the
// audio manager, their handles passed as the manager's tokens.
uint64_t PlayImpactSound(const SoundCue& cue, const vec3& position) {
    AudioManager* audio = AudioManager::Get();
    return audio != nullptr ? AudioManager::HandleToken(audio->PlaySound3D(position, cue)) : 0;
}

void SetImpactSoundParameter(uint64_t token, const char* name, float value) {
    AudioManager* audio = AudioManager::Get();
    SoundInstance* sound = audio != nullptr ? ResolveSound(audio->HandleFromToken(token)) : nullptr;
    if (sound != nullptr)
        sound->SetParameter(SoundCue{sound->CueName()}.GetParameterIndex(name), value);
}

void InstallImpactSounds(bool install) {
    ImpactEffectServices services = GetImpactEffectServices();
    services.playSound3D = install ? &PlayImpactSound : nullptr;
    services.setSoundParameter = install ? &SetImpactSoundParameter : nullptr;
    SetImpactEffectServices(services);
}


GameApp* g_gameApp = nullptr;

// Particle culling measures from what this machine looks through.
vec3 CameraFocusPoint() {
    GameApp* app = g_gameApp;
    Entity* camera = app != nullptr ? app->GetCamera() : nullptr;
    CoTransform* transform = camera != nullptr ? camera->GetCoTransform() : nullptr;
    return transform != nullptr ? transform->GetAbsPosition() : vec3();
}

const char* const kStartupStepNames[kStartupStepCount + 1] = {
    "",
    "costs and memory handlers",
    "physics kit memory",
    "paths and types",
    "I/O and resource threads",
    "build information",
    "prototype thread",
    "graphics device",
    "debug text and fonts",
    "audio",
    "video player",
    "boot scripts group",
    "prototype join",
    "game data and scripts",
    "input",
    "boot scripts release",
    "scene, particles, effects, climate, user interface",
    "physics threads",
    "debug console",
    "heightfield sample pool",
    "simulation",
    "string holder",
    "render thread",
    "ready",
};

// A quit request noticed after these steps ends the process.
constexpr int kQuitCheckSteps[] = {4, 6, 7, 12, 15, 16, 23};

bool QuitCheckAfter(int step) {
    for (int checked : kQuitCheckSteps)
        if (checked == step)
            return true;
    return false;
}

const char* const kShutdownStepNames[kShutdownStepCount + 1] = {
    "",
    "sessions and input messages",
    "render thread",
    "simulation",
    "debug console",
    "user interface and audio",
    "input",
    "game data",
    "fonts, climate, effects, particles, scene",
    "graphics device",
    "game script state",
    "log file",
    "resource system",
    "physics kit",
    "platform client",
    "engine tables",
};

// Prototype parsing recurses; 64-bit frames need more than the default.
constexpr size_t kPrototypeThreadStack = 1024 * 1024;
constexpr uint32_t kPrototypeStartSleepMs = 8;
constexpr float kPhysicsBoxHalfSize = 256.0f;
constexpr uint32_t kQuitSleepMs = 10;
// The longest a headless frame that built nothing waits for the network:
// short beside a tick, so that real-time pacing and the session's timers
// keep their steps.
constexpr uint32_t kHeadlessIdleWaitMs = 5;
// Headless frames are built at most this often (a display's rate): nothing
// shows them.
constexpr double kHeadlessFramePeriod = 1.0 / 30.0;
constexpr uint32_t kMaxCostMs = 30;
constexpr int32_t kMinWaitBudgetMs = 1;
// Sound fades with the screen: silent from 90 % faded.
constexpr float kFadeFloor = 0.1f;
constexpr float kFadeScale = 1.1111112f;
constexpr float kFadeExponent = 0.6f;

constexpr const char* kDebugFontName = "DebugFont";
constexpr int32_t kDebugFontSize = 18;
constexpr const char* kSmallFontFile = "Data/Fonts/slkscr.ttf";
constexpr int32_t kSmallFontSize = 7;

void EmptyOutOfMemory() {}

bool InputGamepadMode() { return InputManager::Get().IsGamepadMode(); }
void CopyGamepadMode(bool gamepadMode) { InputRecords::Get().gamepadMode = gamepadMode; }
void InputSetRumble(int32_t slot, float low, float high, float duration, float priority) {
    InputManager::Get().SetRumble(slot, low, high, duration, priority);
}
void InputSetRumblePaused(int32_t slot, bool paused) { InputManager::Get().SetRumblePaused(slot, paused); }

// The video list's read paths and device test, and the screens' render
// texture and material.
bool VideoReadPath(const char* name, String& path) {
    path = MakeReadPath(name);
    return !path.IsEmpty();
}
bool VideoDeviceUsableByCaller() { return GraphicsDeviceOwnership().IsUsableByCurrentThread(); }
VideoListServices VideoServices() {
    VideoListServices services;
    services.makeReadPath = &VideoReadPath;
    services.deviceUsableByCaller = &VideoDeviceUsableByCaller;
    return WithVideoScreenServices(services);
}

int32_t PrototypeInitBody(void*) { return LoadPrototypeLibrary() ? 0 : 1; }

DiskPrototypeFileSource& PrototypeFiles() {
    static DiskPrototypeFileSource source;
    return source;
}

// The resource system's waits reach the application through these.
bool AppQuitting() { return YxApp::IsQuitting(); }

// What frames step by: the Game world's time while the simulation runs it.
float GameWorldTime() {
    const SimulationManager* simulation = SimulationManager::Get();
    const SimWorld* game = simulation != nullptr && simulation->IsRunning() ? simulation->World(WORLD_Game) : nullptr;
    return game != nullptr ? float(game->ElapsedTime()) : -1.0f;
}
void AppQuitNow() {
    if (GameApp* app = GameApp::Get())
        app->QuitImmediately();
}
// A script or configuration that ends the process ends it as a quit during
// start-up does: the engine's threads stop before the exit routines run.
void AppEndProcess(int code) {
    if (GameApp* app = GameApp::Get())
        app->StopThreadsAndEnd(code);
}
// Waits on the main thread keep the window answering, while there is one
// (waits at shut-down, such as the level's unload, come after it is gone).
void AppPump() {
    const GameApp* app = GameApp::Get();
    if (app != nullptr && app->IsWindowGone())
        return;
    if (GraphicsManager* device = GraphicsManager::Get())
        device->PumpMessages(PumpForm::kStandAsideInWindowFrame);
}
bool HandlePumpedEvent(void*, const WindowEvent& event) {
    if (YxApp* app = YxApp::Current())
        app->HandleWindowEvent(event);
    return true;
}

// The categories the session pause mutes.
const char* const kPausedCategories[] = {"FX/Clean",        "FX/Player",      "FX/Enemy", "FX/Boss",
                                         "FX/FX_Cutscenes", "FX/Environment", "Voice"};

}  // namespace

int32_t FrameWaitBudgetMs(float updateCost, float buildCost, float submitCost) {
    // Each term truncated on its own; a cost that is not a number or huge
    // counts as the whole tick.
    auto ms = [](float seconds) -> int32_t {
        if (!(seconds >= 0.0f))
            return 0;
        const float value = seconds * 1000.0f;
        return value >= float(kMaxCostMs + 3) ? int32_t(kMaxCostMs + 3) : int32_t(value);
    };
    const int32_t tickMs = int32_t(kGameTickLength * 1000.0f);
    int32_t budget = tickMs - ms(updateCost) - ms(buildCost) - ms(submitCost) - 1;
    if (budget < kMinWaitBudgetMs)
        budget = kMinWaitBudgetMs;
    if (budget > int32_t(kMaxCostMs))
        budget = int32_t(kMaxCostMs);
    return budget;
}

float NetworkFadeWeight(float fade) {
    float linear = (1.0f - fade - kFadeFloor) * kFadeScale;
    if (!(linear > 0.0f))
        return 0.0f;
    if (linear > 1.0f)
        linear = 1.0f;
    return std::pow(linear, kFadeExponent);
}

GameApp::GameApp() {
    if (g_gameApp == nullptr)
        g_gameApp = this;
}

GameApp::~GameApp() {
    if (g_gameApp == this) {
        g_gameApp = nullptr;
        SetProcessEndHandler(nullptr);
    }
}

GameApp* GameApp::Get() { return g_gameApp; }

lua_State* GameApp::ScriptL() const { return m_scriptState != nullptr ? m_scriptState->L() : nullptr; }

void GameApp::FoldCost(float& average, uint64_t startCycles) const {
    const double seconds = double(OsReadCycleCounter() - startCycles) * SecondsPerCycle();
    average = float(seconds) * (1.0f - m_smoothing) + average * m_smoothing;
}

// ---- Start-up

bool GameApp::Init() {
    for (int step = 1; step <= kStartupStepCount; ++step) {
        Trace::Printf(TT_Default, TL_Info, "Start-up %d: %s", step, kStartupStepNames[step]);
        if (!RunStartupStep(step)) {
            // Nothing can run without this step; what started is taken down.
            Trace::Printf(TT_Default, TL_Error, "Start-up %d (%s) failed", step, kStartupStepNames[step]);
            Shutdown();
            return false;
        }
        if (QuitCheckAfter(step) && QuitRequested())
            QuitImmediately();
    }
    m_startedUp = true;
    return true;
}

void GameApp::ReportGraphicsDevice(GraphicsManager& graphics, AppWindow* window, int32_t& width, int32_t& height) {
    const gfx::Device* device = graphics.Device();
    if (const gfx::GlCapabilities* gl = device != nullptr ? gfx::GetGlCapabilities(*device) : nullptr) {
        Trace::Printf(TT_Render, TL_Info, "Graphics: OpenGL %s on %s (%s), %dx%d", gl->version.CStr(),
                      gl->renderer.CStr(), gl->provider.CStr(), int(graphics.BackBufferWidth()),
                      int(graphics.BackBufferHeight()));
    } else if (device == nullptr && window != nullptr && !window->IsHeadless()) {
        // Nothing could be drawn into the window: it goes, rather than stay
        // black while the game runs.
        const char* why = gfx::LastGlDeviceFailure();
        Trace::Printf(TT_Render, TL_Error, "Graphics: no OpenGL 3.3 core context (%s): running headless",
                      why[0] != '\0' ? why : "no device was made");
        window->GoHeadless();
        width = window->ClientWidth();
        height = window->ClientHeight();
    }
    m_clientWidth = width;
    m_clientHeight = height;
}

bool GameApp::RunStartupStep(int step) {
    switch (step) {
        case 1:
            m_smoothing = std::pow(0.1f, kGameTickLength);
            m_buildCost = m_submitCost = m_updateCost = 0.0f;
            g_gameApp = this;
            SetProcessEndHandler(&AppEndProcess);
            Memory::SetOutOfMemoryCallback(&EmptyOutOfMemory);
            // Before any other thread starts.
            Timer::CalibrateTsc();
            return true;
        case 2:
            m_physicsKitStarted = StartPhysicsKit(!IsConsoleMode());
            InstallPhysicsWorldHooks();
            InstallPhysicsComponentHooks();
            InstallPhysicsCharacterHooks();
            InstallSkeletonPassHooks();
            InstallNavigationHooks();
            return true;
        case 3:
            InitPaths();
            RegisterTypes();
            // The game starts the resource system once its configuration
            // is read; an engine application without one starts it here.
            if (Rs_InstanceMgr::Get() == nullptr) {
                if (!Rs_Init())
                    return false;
                Rs_MountPacks();
            }
            return true;
        case 4: {
            RsAppHooks hooks;
            hooks.quitting = &AppQuitting;
            hooks.quitNow = &AppQuitNow;
            hooks.quitImmediately = &AppQuitting;
            hooks.fade = &GameApp::ScreenFade;
            hooks.pump = &AppPump;
            hooks.acquireDevice = &AcquireGraphicsDevice;
            hooks.releaseDevice = &ReleaseGraphicsDevice;
            Rs_InstanceMgr::SetAppHooks(hooks);
            Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
            return resources->Io()->StartThreads(&PhysicsThreadStart, &PhysicsThreadEnd) &&
                   resources->StartResourceThread(&PhysicsThreadStart, &PhysicsThreadEnd);
        }
        case 5:
            Rs_LoadBuildStamp(Rs_InstanceMgr::Switch("UseIntermediateData"));
            Trace::Printf(TT_Default, TL_Info, "Build: code %u, data %u (%s)", kCodeBuildVersion,
                          BuildStamp().perforceChange, BuildStamp().info.CStr());
            return true;
        case 6:
            SetPrototypeFileSource(&PrototypeFiles());
            m_prototypeThread = new Thread(&PrototypeInitBody, nullptr, "Prototype Init", kPrototypeThreadStack);
            if (m_prototypeThread == nullptr || !m_prototypeThread->IsValid()) {
                delete m_prototypeThread;
                m_prototypeThread = nullptr;
                // Loaded here instead, so that start-up still has prototypes.
                LoadPrototypeLibrary();
                return true;
            }
            m_prototypeThread->Resume();
            OsSleep(kPrototypeStartSleepMs);
            return true;
        case 7:
            if ((m_appFlags & kAppGraphics) != 0) {
                int32_t width = m_width;
                int32_t height = m_height;
                AppWindow* window = m_window != nullptr ? m_window->PlatformWindow() : nullptr;
                // The device by setting: OpenGL for a window on a display,
                // none for a headless run unless one is named.
                const char* deviceName = DeviceName().CStr();
                if (DeviceName().Length() == 0)
                    deviceName = window != nullptr && !window->IsHeadless() ? "opengl" : "";
                DeviceFactory factory;
                if (deviceName[0] != '\0' && !DeviceFactoryByName(deviceName, factory))
                    Trace::Printf(TT_Render, TL_Error, "Unknown graphics device '%s'; none made", deviceName);
                // The adapter's minimum: a box, and start-up ends.
                if (!GraphicsManager::CheckShaderModel3(factory))
                    return false;
                // The player's saved display mode and window are the
                // device's first choice.
                InstallScreenSettingsSlot();
                const DeviceFactory previousFactory = SetDeviceFactory(factory);
                GraphicsManager* graphics = GraphicsManager::Create(width, height, m_displayFlags, window);
                SetDeviceFactory(previousFactory);
                if (graphics == nullptr)
                    return false;
                ReportGraphicsDevice(*graphics, window, width, height);
                WindowEventSink sink;
                sink.handle = &HandlePumpedEvent;
                GraphicsManager::SetWindowEventSink(sink);
                // Device creation may change the floating-point state.
                OsSetupThreadFloatingPoint();
            }
            return true;
        case 8:
            // The fonts read nothing through the resource system (their
            // metrics are built in), so no I/O pause is held around them: a
            // paused device would deadlock any font read that went through it.
            if (IsGraphicsUi()) {
                GraphicsManager* device = GraphicsManager::Get();
                m_debugText = new (std::nothrow) DebugText;
                if (m_debugFont == nullptr) {
                    m_debugFont = device->CreateFont(kDebugFontName, kDebugFontSize);
                    m_smallFont = device->CreateFont(kSmallFontSize, kSmallFontFile, 1, 0, false);
                }
                if (m_debugText != nullptr)
                    m_debugText->font = m_debugFont;
                DebugTextConsole::Create().font = m_debugFont;
            }
            return true;
        case 9:
            if ((m_appFlags & kAppAudio) != 0) {
                AudioStartSettings settings;
                GetAudioSettings(settings);
                m_audio = new (std::nothrow) AudioManager;
                // A disabled sound system starts silent (the null output), so
                // that cues and lengths exist alike on every peer.
                if (m_audio != nullptr && m_audio->Init(settings)) {
                    InstallImpactSounds(true);
                    SetUpAudio();
                }
            }
            return true;
        case 10:
            if (IsGraphicsUi()) {
                if (VideoPlayer* player = VideoPlayer::Create((m_appFlags & kAppAudio) != 0)) {
                    InstallAppVideo(*player);
                    VideoInstanceList::Create(player, VideoServices());
                }
            }
            return true;
        case 11:
            m_bootGroup = LoadBootScriptGroup();
            if (m_bootGroup != nullptr && !m_bootGroup->LoadAll())
                Trace::Printf(TT_Lua, TL_Warning, "Not every boot script could be loaded");
            return true;
        case 12:
            if (m_prototypeThread != nullptr) {
                m_prototypeThread->SetPriority(kThreadPriorityHighest);
                if (m_prototypeThread->WaitForExit(-1) != 0)
                    Trace::Printf(TT_Object, TL_Error, "The prototype library did not load");
                delete m_prototypeThread;
                m_prototypeThread = nullptr;
            }
            return true;
        case 13:
            InitGameData();
            InitScripts();
            return m_scriptState != nullptr;
        case 14: {
            InputManager& input = InputManager::Get();
            // Devices need the window; a headless run has none.
            if ((m_appFlags & kAppGraphics) != 0)
                m_inputDevicesStarted = CreateSdlDevices(input.Devices());
            InputManagerHooks inputHooks = input.SetHooks({});
            inputHooks.gamepadModeChanged = &CopyGamepadMode;
            input.SetHooks(inputHooks);
            InputRecordHooks recordHooks = GetInputRecordHooks();
            recordHooks.inputManagerGamepadMode = &InputGamepadMode;
            recordHooks.setRumble = &InputSetRumble;
            recordHooks.setRumblePaused = &InputSetRumblePaused;
            SetInputRecordHooks(recordHooks);
            SetPadSource(&input);
            input.InitInput(m_scriptAllocator);
            return true;
        }
        case 15:
            ReleaseBootGroup();
            return true;
        case 16:
            if (IsGraphicsUi()) {
                RenderSettings settings;
                settings.displayFlags = m_displayFlags;
                settings.width = m_clientWidth;
                settings.height = m_clientHeight;
                // The render meshes' material lists, and the residency that
                // marks them ready to draw.
                m_madeMaterialTable = !MaterialList::TableIsUp();
                if (m_madeMaterialTable)
                    MaterialList::InitTable();
                m_madeResidency = !RenderResidency::Exists();
                if (m_madeResidency)
                    RenderResidency::Create();
                m_scene = new (std::nothrow) SceneGraph(settings);
                // While the main thread still holds the device.
                if (GraphicsManager* graphics = GraphicsManager::Get(); graphics != nullptr && graphics->Device())
                    BuiltinShapeSets::Create();
                // After the scene graph: its worker pool runs the particle tasks.
                m_particles = ParticleManager::Create(m_scene != nullptr ? m_scene->WorkerPool() : nullptr);
                SetParticleFocusQuery(&CameraFocusPoint);
                m_effects = new (std::nothrow) EffectManager;
                // The global manager, which the game rules delete with their
                // game (they make the next one when a level loads).
                if (ClimateManager::Get() == nullptr && new (std::nothrow) ClimateManager != nullptr) {
                    m_climateViewSource = true;
                    // Weather is placed around what this machine looks through.
                    ClimateManager::SetViewEntitySource([]() -> Entity* {
                        GameApp* app = GameApp::Get();
                        return app != nullptr ? app->GetCamera() : nullptr;
                    });
                }
                // A boot script that took the name flash ends start-up here.
                m_flash = FlashManager::Create(ScriptL());
                if (m_flash == nullptr)
                    return false;
                if (m_scene != nullptr) {
                    m_flash->SetRenderOutput(m_scene->Settings().outputValue);
                    m_scene->SetCurrentSubmitBuffer(0);
                    InstallScenePresentationHooks(true);
                }
            }
            return true;
        case 17:
            return true;
        case 18:
            m_console = new (std::nothrow) DebugConsole(ScriptL());
            if (m_console != nullptr)
                m_console->SetTextColour(ConsoleColour{1.0f, 1.0f, 1.0f, 1.0f});
            InstallLockstepConsole();
            return true;
        case 19:
            // A failed reservation is logged; levels then load unpooled.
            HeightfieldRsMgr::Get().RestoreDefaultPool();
            return true;
        case 20:
            m_simulation = new (std::nothrow) OxilSimulationManager;
            if (m_simulation == nullptr)
                return false;
            // The kit steps on one thread: the processor count would only
            // make every world report that it cannot use more.
            if ((m_appFlags & kAppPhysicsThreadsFromProcessors) != 0)
                Trace::Printf(TT_Physics, TL_Info, "Physics steps on one thread on every machine");
            m_simulation->Physics().boxMin =
                vec4(-kPhysicsBoxHalfSize, -kPhysicsBoxHalfSize, -kPhysicsBoxHalfSize, 0.0f);
            m_simulation->Physics().boxMax = vec4(kPhysicsBoxHalfSize, kPhysicsBoxHalfSize, kPhysicsBoxHalfSize, 0.0f);
            m_simulation->Init();
            InstallEntityNameResolvers();
            InstallLevelFactory();
            return true;
        case 21:
            return true;
        case 22:
            // Last, once every other manager exists: the device goes to the
            // render thread. Without it frames are drawn here.
            if (m_scene != nullptr) {
                m_scene->SetWorldTimeSource(&GameWorldTime);
                m_scene->SetQuitQuery(&AppQuitting);
                m_scene->SetRenderThreadHooks(WithVideoRenderHooks(m_scene->SetRenderThreadHooks({})));
                if (!m_scene->StartRenderThread())
                    Trace::Printf(TT_Render, TL_Warning, "No render thread: frames are drawn on the main thread");
            }
            return true;
        case 23:
            return true;
        default:
            return false;
    }
}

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

// ---- Quitting

void GameApp::QuitImmediately() {
    Trace::Printf(TT_Default, TL_Info, "Quit during start-up: ending the process");
    StopThreadsAndEnd(0);
}

void GameApp::StopThreadsAndEnd(int code) {
    if (m_audio != nullptr && m_audio->IsRunning()) {
        m_audio->StopAllSounds(true);
        OsSleep(kQuitSleepMs);
    }
    // Other threads must not run on while static destructors do: the
    // loading monitor's and the prototype thread are waited for, the
    // resource and I/O threads stopped. A quit from inside a wait that
    // borrowed the device (a language switch) gives it back first: the
    // monitor's thread may be waiting for it to draw. The monitor gives its
    // movies back before the Flash manager frees every movie.
    GraphicsDeviceOwnership().ReleaseAll();
    LoadingMonitor::Destroy();
    if (m_scene != nullptr)
        m_scene->StopRenderThread();
    FlashManager::Shutdown();
    m_flash = nullptr;
    if (m_prototypeThread != nullptr) {
        m_prototypeThread->WaitForExit(-1);
        delete m_prototypeThread;
        m_prototypeThread = nullptr;
    }
    if (Rs_InstanceMgr* resources = Rs_InstanceMgr::Get())
        resources->BeginShutdown();
    if (m_audio != nullptr && m_audio->IsRunning()) {
        OsSleep(kQuitSleepMs);
        m_audio->Shutdown();
    }
    TraceTag::SetLevel(TT_Sound, TL_Info);
    EndProcess(code);
}

void GameApp::EndProcess(int code) {
    Trace::FlushLogFile();
    std::exit(code);
}

void GameApp::ExitIfQuitRequested() {
    if (GameApp* app = Get(); app != nullptr && app->QuitRequested())
        app->QuitImmediately();
}

GameApp* GameApp::SkipFrameUntilTick() {
    m_skipFrame = true;
    m_skipUntilTick = ReadFrameState().gameElapsedTicks;
    return this;
}

float GameApp::ScreenFade() {
    SceneGraph* scene = SceneGraph::Get();
    return scene != nullptr ? scene->Settings().fadeLevel : 0.0f;
}

void GameApp::SetGameSoundPaused(bool paused) {
    AudioManager* audio = AudioManager::Get();
    if (audio == nullptr || !audio->IsRunning())
        return;
    const bool multiplayer = IsGameSessionActive();
    if (multiplayer)
        audio->SetCategoryMuted("music", paused);
    else
        audio->SetCategoryPaused("music", paused);
    for (const char* category : kPausedCategories)
        if (audio->IsCategoryMuted(category) != paused)
            audio->SetCategoryMuted(category, paused);
}

// ---- The frame

void GameApp::Update(float frameTime) {
    const uint64_t start = OsReadCycleCounter();
    if (m_scene != nullptr) {
        m_scene->ClearFrameCounter();
        // Without a Game world that ticks the fade moves with the frame,
        // before the sound reads it; a ticking world moves it by its ticks.
        const FrameState state = ReadFrameState();
        if (state.gameElapsedTicks < 0 || !IsGameSessionActive())
            m_scene->AdvanceFade(frameTime);
    }
    ApplyPendingVideoMode();
    if (Rs_InstanceMgr* resources = Rs_InstanceMgr::Get())
        resources->FrameStep();
    if (m_audio != nullptr && m_audio->IsRunning()) {
        // No profile yet: the options' volumes are 1.
        float voice = 1.0f;
        float fx = 1.0f;
        const float music = 1.0f;
        if (IsGameSessionActive()) {
            const float weight = NetworkFadeWeight(ScreenFade());
            voice *= weight;
            fx *= weight;
        } else {
            m_musicFade = true;
            m_musicFadeHold = false;
        }
        m_audio->SetCategoryFactor("Voice", kAudioFactorOptions, voice);
        m_audio->SetCategoryFactor("FX", kAudioFactorOptions, fx);
        m_audio->SetCategoryFactor("music", kAudioFactorOptions, music);
    }
    if (m_console != nullptr)
        m_console->Update(frameTime);
    if (m_startedUp) {
        // Pads plugged in since the last frame; new ones get their players
        // in the update.
        if (m_inputDevicesStarted)
            AttachNewSdlPads(InputManager::Get().Devices());
        InputManager::Get().Devices().PollDevices(true);
        InputManager::Get().Update(frameTime);
    }
    int32_t before = -1;
    int32_t after = -1;
    if (m_simulation != nullptr) {
        before = ReadFrameState().gameElapsedTicks;
        m_simulation->Tick(frameTime);
        after = ReadFrameState().gameElapsedTicks;
    }
    if (m_flash != nullptr && !IsConsoleMode()) {
        // The tick's group first, with the fixed step; then the frame's.
        const bool ticked = before != after;
        if (ticked)
            m_flash->Update(FlashManager::kStep, kFlashGroupTick, true);
        m_flash->Update(frameTime, kFlashGroupFrame, ticked);
    }
    if (m_audio != nullptr && (m_appFlags & kAppAudio) != 0)
        m_audio->Update(frameTime);
    UpdateAppVideo();
    FoldCost(m_updateCost, start);
}

FrameState GameApp::ReadFrameState() const {
    FrameState state;
    const SessionHooks& session = GetSessionHooks();
    state.paused = session.isGamePaused != nullptr && session.isGamePaused();
    const SimulationManager* simulation = SimulationManager::Get();
    if (simulation != nullptr) {
        state.simulationRunning = simulation->IsRunning();
        state.totalTicks = simulation->TotalTicks();
        if (state.simulationRunning) {
            if (const SimWorld* game = simulation->World(WORLD_Game))
                state.gameElapsedTicks = int32_t(game->ElapsedTicks());
        }
    }
    const GraphicsManager* graphics = GraphicsManager::Get();
    state.displayed = graphics != nullptr && graphics->Device() != nullptr;
    state.seconds = double(OsPerformanceCounter()) / double(OsPerformanceFrequency());
    return state;
}

bool GameApp::PrepareFrame(float) {
    if (m_skipFrame) {
        m_skipFrame = false;
        return false;
    }
    const FrameState state = ReadFrameState();
    if (!state.paused && state.simulationRunning && m_skipUntilTick == state.gameElapsedTicks) {
        m_skipFrame = false;
        return false;
    }
    if (IsDeviceFullscreen() && !IsActive() && !IsBackgroundRenderingAllowed(0)) {
        m_skipFrame = false;
        return false;
    }
    m_skipUntilTick = -1;
    const bool moving = state.simulationRunning && !state.paused;
    if (state.displayed) {
        // A running simulation draws what its worlds moved.
        if (moving && state.totalTicks == m_lastTickCount)
            return false;
    } else {
        // Headless nothing is shown: a frame is built only when the Game
        // world moved, and at most at a display's rate, so that a lock-step
        // peer waiting for the others' inputs (or one running a fixed step
        // as fast as it can) does not build frames back to back.
        if (moving && state.gameElapsedTicks == m_lastGameTick)
            return false;
        if (m_lastBuildSeconds >= 0.0 && state.seconds - m_lastBuildSeconds < kHeadlessFramePeriod)
            return false;
        m_lastBuildSeconds = state.seconds;
    }
    m_lastTickCount = state.totalTicks;
    m_lastGameTick = state.gameElapsedTicks;
    return BuildFrame();
}

void GameApp::WaitIdle() {
    const GraphicsManager* graphics = GraphicsManager::Get();
    if ((graphics == nullptr || graphics->Device() == nullptr) &&
        PlatformClient::Get().WaitForInput(kHeadlessIdleWaitMs))
        return;
    YxApp::WaitIdle();
}

bool GameApp::WaitForRenderThread(int32_t budgetMs) {
    for (int32_t waited = 0; m_scene != nullptr && !m_scene->PreviousFrameTaken(); ++waited) {
        if (waited >= budgetMs || IsQuitting() || (IsDeviceFullscreen() && !IsActive() && !m_backgroundRendering))
            return false;
        OsSleep(1);
        AppPump();
    }
    return true;
}

bool GameApp::BuildFrame() {
    if (GraphicsManager* device = GraphicsManager::Get()) {
        if (device->IsDeviceLost()) {
            DeviceBorrow borrow;
            device->HandleLostDevice();
            return false;
        }
        // A running render thread frees the device's releases in its own
        // loop; the main thread does not hold the device for them.
        if (m_scene == nullptr || !m_scene->RenderThreadRunning())
            device->BeginFrameStep();
    }
    // Locked to the frame rate, every frame waits to be taken.
    const bool discardLate = m_scene == nullptr || m_scene->DiscardsLateFrames();
    if (!WaitForRenderThread(discardLate ? FrameWaitBudgetMs(m_updateCost, m_buildCost, m_submitCost) : INT32_MAX))
        return false;
    const uint64_t start = OsReadCycleCounter();
    // A fixed step pins the frames' build clock to the frames counted, so
    // that what fades in on it (meshes that were not ready) fades alike on
    // every run.
    if (GraphicsManager* graphics = GraphicsManager::Get(); graphics != nullptr && FixedFrameTime() > 0.0f)
        graphics->SetElapsedSeconds(float(double(FrameCount()) * double(FixedFrameTime())));
    if (m_scene != nullptr) {
        m_scene->BeginFrame();
        m_scene->SetCurrentSubmitBuffer(0);
        if (const DebugConsole* console = DebugConsole::Current())
            console->Draw(DebugTextConsole::Get(), GraphicsManager::GetBackBufferHeight());
        // Without a camera the frame draws only the interface.
        Entity* camera = GetCamera();
        CoCamera* lens = camera != nullptr ? camera->GetComponent<CoCamera>() : nullptr;
        if (lens != nullptr) {
            CameraRegistry* cameras = CameraRegistry::Get();
            const bool overriding = cameras != nullptr && cameras->IsOverrideOn();
            const SceneCamera view =
                SceneCameraOf(*lens, overriding, overriding && cameras->GetOverrideCamera() != nullptr);
            m_scene->BuildFrame(&view);
        } else {
            m_scene->BuildFrame(nullptr);
        }
    }
    ++m_framesBuilt;
    FoldCost(m_buildCost, start);
    return true;
}

void GameApp::SubmitFrame() {
    const uint64_t start = OsReadCycleCounter();
    if (m_scene != nullptr) {
        if (m_flash != nullptr)
            m_scene->CurrentFrame().SetFlashSnapshot(m_flash->CaptureSnapshot());
        m_scene->SubmitFrame();
    }
    // The frame is drawn below: instances the previous frames let go of are
    // no longer read.
    if (VideoPlayer* player = VideoPlayer::Get())
        player->ReleaseMarkedInstances();
    // The render thread draws the handed frame. Without one (it could not
    // start, or start-up has not reached it) the frame is drawn and
    // presented here, borrowing the device so that the loading screen never
    // draws at once.
    const bool renderThread = m_scene != nullptr && m_scene->RenderThreadRunning();
    std::unique_ptr<SceneFrame> frame;
    if (m_scene != nullptr && !renderThread) {
        frame = m_scene->TakePendingFrame();
        m_scene->ProcessCommands(false);
    }
    if (GraphicsManager* device = GraphicsManager::Get(); device != nullptr && !renderThread) {
        DeviceBorrow borrow;
        if (device->BeginFrame()) {
            if (frame != nullptr)
                frame->DrawInterface(m_interfaceContext);
            device->EndFrame();
            device->SwapBuffers();
        }
    }
    ++m_framesSubmitted;
    FoldCost(m_submitCost, start);
}

void GameApp::ApplyPendingVideoMode() {
    GraphicsManager* device = GraphicsManager::Get();
    int index = -1;
    if (device == nullptr || !device->TakePendingVideoMode(index))
        return;
    const VideoMode* mode = device->VideoModeAt(index);
    if (mode == nullptr || mode->width <= 0 || mode->height <= 0) {
        Trace::Printf(TT_Render, TL_Warning, "Video mode %d cannot be applied; dropped", index);
        return;
    }
    // The window keeps its size: the device's back buffer takes the mode's.
    device->Resize(mode->width, mode->height);
    m_clientWidth = device->ClientWidth();
    m_clientHeight = device->ClientHeight();
    OnClientSizeChanged();
}

void GameApp::OnClientSizeChanged() {
    if (CameraRegistry* cameras = CameraRegistry::Get(); cameras != nullptr && m_clientWidth > 0 && m_clientHeight > 0)
        cameras->SetViewportSize(uint32_t(m_clientWidth), uint32_t(m_clientHeight));
    if (m_scene != nullptr && m_clientWidth > 0 && m_clientHeight > 0) {
        m_scene->ResizeTargets(m_clientWidth, m_clientHeight);
        m_scene->ResetPostProcessing();
    }
}

// ---- Shut-down

void GameApp::Shutdown() {
    for (int step = 1; step <= kShutdownStepCount; ++step) {
        Trace::Printf(TT_Default, TL_Info, "Shut-down %d: %s", step, kShutdownStepNames[step]);
        RunShutdownStep(step);
    }
}

void GameApp::RunShutdownStep(int step) {
    switch (step) {
        case 1:
            // The sessions are gone: nothing reads an input stream any more.
            InputMessageRegistry::Destroy();
            break;
        case 2:
            // The device comes back to the main thread for the rest of
            // shut-down.
            if (m_scene != nullptr)
                m_scene->StopRenderThread();
            break;
        case 3:
            RemoveEntityNameResolvers();
            if (m_simulation != nullptr) {
                // Clears the input records while the game script state is
                // still open.
                m_simulation->Reset();
                delete m_simulation;
                m_simulation = nullptr;
            }
            // Count 0 clears the pool once no level holds a heightfield.
            HeightfieldRsMgr::Get().ReservePool(HeightfieldRsMgr::kDefaultSide, 0);
            break;
        case 4:
            delete m_console;
            m_console = nullptr;
            break;
        case 5:
            if (m_flash != nullptr)
                FlashManager::Shutdown();
            m_flash = nullptr;
            VideoInstanceList::Destroy();
            VideoPlayer::Destroy();
            if (m_audio != nullptr) {
                InstallImpactSounds(false);
                m_audio->Shutdown();
                delete m_audio;
                m_audio = nullptr;
            }
            break;
        case 6: {
            InputManager& input = InputManager::Get();
            if (GetPadSource() == &input)
                SetPadSource(nullptr);
            input.Shutdown();
            input.Devices().Shutdown();
            if (m_inputDevicesStarted)
                ShutdownSdlInput();
            m_inputDevicesStarted = false;
            break;
        }
        case 7:
            DestroyAppCamera();
            ShutdownGameData();
            break;
        case 8:
            if (GraphicsManager* device = GraphicsManager::Get()) {
                device->ReleaseFont(m_debugFont);
                device->ReleaseFont(m_smallFont);
            }
            m_debugFont = m_smallFont = nullptr;
            DebugTextConsole::Create();
            delete m_debugText;
            m_debugText = nullptr;
            if (m_climateViewSource)
                ClimateManager::SetViewEntitySource(nullptr);
            m_climateViewSource = false;
            delete ClimateManager::Get();
            delete m_effects;
            m_effects = nullptr;
            SetParticleFocusQuery(nullptr);
            if (m_particles != nullptr && m_particles == ParticleManager::Get())
                ParticleManager::Destroy();
            m_particles = nullptr;
            if (m_scene != nullptr)
                InstallScenePresentationHooks(false);
            delete m_scene;
            m_scene = nullptr;
            BuiltinShapeSets::Destroy();
            if (m_madeResidency)
                RenderResidency::Destroy();
            if (m_madeMaterialTable)
                MaterialList::ShutdownTable();
            m_madeResidency = m_madeMaterialTable = false;
            break;
        case 9:
            if (const GraphicsManager* device = GraphicsManager::Get())
                Trace::Printf(TT_Render, TL_Info, "Graphics device: %llu frames presented",
                              (unsigned long long)device->PresentCount());
            GraphicsManager::SetWindowEventSink(WindowEventSink());
            GraphicsManager::Destroy();
            break;
        case 10:
            ReleaseBootGroup();
            if (GameScriptState() == m_scriptState)
                SetGameScriptState(nullptr);
            delete m_scriptState;
            m_scriptState = nullptr;
            break;
        case 12:
            if (m_prototypeThread != nullptr) {
                m_prototypeThread->WaitForExit(-1);
                delete m_prototypeThread;
                m_prototypeThread = nullptr;
            }
            if (Rs_InstanceMgr::Get() != nullptr) {
                Rs_StopResourceLog();
                Rs_Shutdown();
                RsClump::Shutdown();
            }
            Rs_InstanceMgr::SetAppHooks(RsAppHooks());
            SetPrototypeFileSource(nullptr);
            break;
        case 13:
            RemovePhysicsWorldHooks();
            RemovePhysicsCharacterHooks();
            RemovePhysicsComponentHooks();
            RemoveNavigationHooks();
            if (m_physicsKitStarted) {
                ShutdownPhysicsKit();
                m_physicsKitStarted = false;
            }
            break;
        case 14:
            NetSocket::Destroy();
            NetShutdown();
            // Started by the application even when the network was not.
            PlatformClient::Get().Shutdown();
            break;
        case 15:
            // Last: the loopback session read every lock-step message
            // through it, whether or not the network started.
            NetMessageRegistry::Destroy();
            break;
        default:
            break;
    }
}

}  // namespace Yx
