// Quitting and the shut-down steps.
#include <cstdlib>

#include "app/debug_console.h"
#include "app/game_app.h"
#include "app/game_app_internal.h"
#include "app/loading_monitor.h"
#include "app/scene_presentation_hooks.h"
#include "audio/audio_manager.h"
#include "core/thread.h"
#include "effects/effect_manager.h"
#include "input/input_manager.h"
#include "navigation/navigation_hooks.h"
#include "net/net_message.h"
#include "net/net_socket.h"
#include "net/net_startup.h"
#include "physics/character/physics_character_hooks.h"
#include "physics/components/physics_component_hooks.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_world_hooks.h"
#include "platform/input/sdl_devices.h"
#include "platform/video/video_player.h"
#include "render/device/debug_text_console.h"
#include "render/device/graphics_manager.h"
#include "render/particles/particle_manager.h"
#include "render/particles/particle_services.h"
#include "render/scene/builtin_shapes.h"
#include "render/scene/material_list.h"
#include "render/scene/render_residency.h"
#include "render/scene/scene_graph.h"
#include "resources/files/prototype_file_source.h"
#include "resources/rs_clump.h"
#include "resources/rs_resource_log.h"
#include "resources/rs_system.h"
#include "sim/lockstep/input_message.h"
#include "sim/simulation_manager.h"
#include "video/video_screen.h"
#include "world/climate/climate_manager.h"
#include "world/level/entity_name_resolvers.h"
#include "world/level/level.h"

namespace Yx {

namespace {

// Takes the application down in one of two ways, and holds small helpers for skipping frames,
// reading the screen fade and pausing sound. The full way, Shutdown, runs numbered steps in
// ascending order and logs each by its name from this table, whose entry 0 is blank because steps
// count from 1. The order puts users before what they use: the scene goes before the graphics
// device, the simulation before the script state. The short way runs from ExitIfQuitRequested
// through QuitImmediately and StopThreadsAndEnd to EndProcess; it stops threads and sound, then
// ends the process without running the steps.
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

// StopThreadsAndEnd sleeps this long twice, and only while audio is running, so a quit with sound
// spends 10 + 10 = 20 ms here.
constexpr uint32_t kQuitSleepMs = 10;

// The categories the session pause mutes.
const char* const kPausedCategories[] = {"FX/Clean",        "FX/Player",      "FX/Enemy", "FX/Boss",
                                         "FX/FX_Cutscenes", "FX/Environment", "Voice"};

}  // namespace

// Does not return: the process ends with code 0, and none of the numbered shut-down steps run.
void GameApp::QuitImmediately() {
    Trace::Printf(TT_Default, TL_Info, "Quit during start-up: ending the process");
    StopThreadsAndEnd(0);
}

// The order matters: borrowed device, loading monitor, render thread, Flash, prototype thread,
// resources, then audio. Most objects are stopped rather than deleted, since the process ends
// right after.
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
    // The thread object is deleted only after an unlimited wait for its exit, and before the
    // resource manager begins to shut down.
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
    // Exit runs static destructors but does not unwind the stack, so guards in the calling
    // functions, such as a DeviceBorrow, never get to run theirs. That is why borrowed devices are
    // given back by hand in StopThreadsAndEnd.
    std::exit(code);
}

// Returns only when there is no application or no quit was requested; otherwise the process ends
// inside this call.
void GameApp::ExitIfQuitRequested() {
    if (GameApp* app = Get(); app != nullptr && app->QuitRequested())
        app->QuitImmediately();
}

// Works with PrepareFrame: the flag drops the next frame whatever the state, and the stored tick
// goes on dropping frames while a running, unpaused simulation still stands at it. Called at tick
// 120, frames are skipped until the Game world reads 121 or another value; PrepareFrame then
// resets the stored tick to -1.
GameApp* GameApp::SkipFrameUntilTick() {
    m_skipFrame = true;
    m_skipUntilTick = ReadFrameState().gameElapsedTicks;
    return this;
}

// Gives 0 when there is no scene graph. During a session, Update turns this level into the weight
// of the Voice and FX volumes.
float GameApp::ScreenFade() {
    SceneGraph* scene = SceneGraph::Get();
    return scene != nullptr ? scene->Settings().fadeLevel : 0.0f;
}

void GameApp::SetGameSoundPaused(bool paused) {
    AudioManager* audio = AudioManager::Get();
    if (audio == nullptr || !audio->IsRunning())
        return;
    // In a session the music is muted, outside one it is paused. The choice is made anew on each
    // call.
    const bool multiplayer = IsGameSessionActive();
    if (multiplayer)
        audio->SetCategoryMuted("music", paused);
    else
        audio->SetCategoryPaused("music", paused);
    // A category already in the wanted state is left alone, so repeating a call with the same
    // value changes none of these.
    for (const char* category : kPausedCategories)
        if (audio->IsCategoryMuted(category) != paused)
            audio->SetCategoryMuted(category, paused);
}

void GameApp::Shutdown() {
    for (int step = 1; step <= kShutdownStepCount; ++step) {
        // Logged before the step runs, so if a step hangs or crashes, the last such line names it.
        Trace::Printf(TT_Default, TL_Info, "Shut-down %d: %s", step, kShutdownStepNames[step]);
        RunShutdownStep(step);
    }
}

// Steps rely on earlier ones having run, so moving work between them needs care. Pointers are set
// to null after their delete, and the started and made flags are cleared, so later tests of them
// skip what is gone.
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
            // The callbacks that InitGameData installed look the console up on each call and test
            // for null instead of keeping this pointer, so the console can go before the game data
            // does.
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
                // The impact effects' sound services are taken out first, while the audio manager
                // they belong with still exists.
                InstallImpactSounds(false);
                m_audio->Shutdown();
                delete m_audio;
                m_audio = nullptr;
            }
            break;
        case 6: {
            InputManager& input = InputManager::Get();
            // Cleared only if the input manager is still the installed source; a different pad
            // source stays in place.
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
            // The camera goes before the registry, whose application-camera source leads back to
            // it through GetCamera. The simulation was deleted in step 3, so DestroyAppCamera
            // tests whether its handle still yields an entity.
            DestroyAppCamera();
            ShutdownGameData();
            break;
        case 8:
            // Fonts are handed back while the device exists; step 9 destroys it.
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
            // Destroyed only if the manager this application holds is still the current one;
            // otherwise only the member is cleared.
            if (m_particles != nullptr && m_particles == ParticleManager::Get())
                ParticleManager::Destroy();
            m_particles = nullptr;
            // The presentation hooks come out before the scene is deleted. Its render thread was
            // already stopped in step 2, so nothing is being drawn from it on that thread.
            if (m_scene != nullptr)
                InstallScenePresentationHooks(false);
            delete m_scene;
            m_scene = nullptr;
            BuiltinShapeSets::Destroy();
            // The residency and the material table are torn down only if the flags say this
            // application made them; ones it found already in place are left to their owner.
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
            // A default-made sink replaces the installed one before the device is destroyed, so
            // window events raised during the teardown do not go to the old sink.
            GraphicsManager::SetWindowEventSink(WindowEventSink());
            GraphicsManager::Destroy();
            break;
        case 10:
            // The boot group drops its reference here, ahead of the resource system's shut-down in
            // step 12.
            ReleaseBootGroup();
            // The shared pointer is cleared before the delete so that it never points to a freed
            // state, and only if it still names this one.
            if (GameScriptState() == m_scriptState)
                SetGameScriptState(nullptr);
            delete m_scriptState;
            m_scriptState = nullptr;
            break;
        case 12:
            // The prototype thread must have ended before the resource system and the prototype
            // file source are taken away below.
            if (m_prototypeThread != nullptr) {
                m_prototypeThread->WaitForExit(-1);
                delete m_prototypeThread;
                m_prototypeThread = nullptr;
            }
            // These calls need a resource manager, which may never have been made; the hooks and
            // the file source below are reset either way.
            if (Rs_InstanceMgr::Get() != nullptr) {
                Rs_StopResourceLog();
                Rs_Shutdown();
                RsClump::Shutdown();
            }
            Rs_InstanceMgr::SetAppHooks(RsAppHooks());
            SetPrototypeFileSource(nullptr);
            break;
        case 13:
            // The hooks are removed whether or not the physics kit started, and before the kit
            // itself shuts down.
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
            // The socket is destroyed before the network layer under it is shut down.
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
        // Step 11 has no case of its own and lands here, so its only effect is the line Shutdown
        // logs.
        default:
            break;
    }
}

}  // namespace Yx
