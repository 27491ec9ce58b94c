// Start-up: the steps from the memory handlers to the render thread.
#include <cmath>
#include <new>

#include "animation/skeleton_pass.h"
#include "app/app_video.h"
#include "app/boot_scripts.h"
#include "app/debug_console.h"
#include "app/game_app.h"
#include "app/game_app_internal.h"
#include "app/lockstep_console.h"
#include "app/scene_presentation_hooks.h"
#include "audio/audio_manager.h"
#include "core/process_end.h"
#include "core/thread.h"
#include "effects/effect_manager.h"
#include "input/input_manager.h"
#include "navigation/navigation_hooks.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "physics/character/physics_character_hooks.h"
#include "physics/components/physics_component_hooks.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_world_hooks.h"
#include "platform/gfx/gl_device.h"
#include "platform/input/sdl_devices.h"
#include "platform/video/video_player.h"
#include "platform/window/app_window.h"
#include "profile/screen_settings.h"
#include "render/device/debug_text_console.h"
#include "render/device/graphics_manager.h"
#include "render/particles/particle_manager.h"
#include "render/particles/particle_services.h"
#include "render/scene/builtin_shapes.h"
#include "render/scene/material_list.h"
#include "render/scene/render_residency.h"
#include "resources/files/prototype_file_source.h"
#include "resources/rs_build_stamp.h"
#include "resources/rs_clump.h"
#include "resources/rs_io.h"
#include "resources/rs_pack_mount.h"
#include "resources/rs_system.h"
#include "sim/lockstep/input_records.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"
#include "ui/flash/flash_manager.h"
#include "video/video_screen.h"
#include "world/climate/climate_manager.h"
#include "world/level/entity_name_resolvers.h"
#include "world/level/level.h"

namespace Yx {

namespace {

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

// Prototype parsing recurses; 64-bit frames need more than the default.
constexpr size_t kPrototypeThreadStack = 1024 * 1024;
constexpr uint32_t kPrototypeStartSleepMs = 8;
constexpr float kPhysicsBoxHalfSize = 256.0f;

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

bool HandlePumpedEvent(void*, const WindowEvent& event) {
    if (YxApp* app = YxApp::Current())
        app->HandleWindowEvent(event);
    return true;
}

}  // namespace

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

}  // namespace Yx
