// The game's program entry: the command line's check, file-system start-up,
// the crash filter, the one application object, the single-instance check
// and the run.
//
// Exit codes: 0 after a normal run (or a quit during start-up, or --help);
// 1 when the application could not start; 2 for a command line with a flag
// the program does not take; 3 when a playback (-playback) met a tick that
// differs from the recording.
//
// A build with YX_OXIL_TEST_SWITCHES (the tests' own copy of the program,
// never the game's) also takes "-test-nudge TICK": at the end of that Game
// tick the crate "CrateB" moves by one bit, a divergence that the tick
// checksums must show from the next tick on; "-test-sim-workers N", the
// workers of the simulation's pools, which must change nothing; and
// "-test-base-rules": every level runs on the base rules, whose Game world
// takes its input through the lock-step gateway, so that the lobby level's
// crates can be recorded and played back (the lobby's own rules are not
// lock-step); "-test-seams TICK": at the end of that Game tick the seam
// census line is logged (as the census test reads it).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "app/command_line.h"
#include "app/data_paths.h"
#include "app/oxil_app.h"
#include "app/seam_census.h"
#include "core/trace.h"
#include "game/rules/game_rules.h"
#include "net/game_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/type_registry.h"
#include "platform/os/os_env.h"
#include "platform/os/os_file.h"
#include "platform/window/app_window.h"
#include "platform/window/crash_filter.h"
#include "platform/window/message_box.h"
#include "platform/window/single_instance.h"
#include "platform/window/window_event.h"
#include "render/device/graphics_manager.h"
#include "resources/files/file_system.h"
#include "resources/rs_install_job.h"
#include "sim/lockstep/input_recording.h"
#include "sim/sim_hooks.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"
#include "sim/world_type.h"

namespace Yx {
namespace {

constexpr int kExitBadCommandLine = 2;
constexpr int kExitPlaybackDiffered = 3;

// The application's view of the SDL window.
class SdlWindowPort final : public AppWindowPort {
public:
    bool Create(const char* title, bool popup, int32_t& width, int32_t& height) override {
        AppWindowDesc desc;
        desc.title = title;
        desc.popup = popup;
        m_window = AppWindow::Create(desc);
        if (m_window == nullptr)
            return false;
        int32_t w = 0;
        int32_t h = 0;
        if (DesktopSize(w, h)) {
            width = w;
            height = h;
        }
        return true;
    }
    void Destroy() override {
        delete m_window;
        m_window = nullptr;
    }
    bool PollEvent(WindowEvent& event) override { return m_window != nullptr && m_window->PollEvent(event); }
    void ShowCursor(bool shown) override {
        if (m_window != nullptr)
            m_window->SetCursorShown(shown);
    }
    void ClientSize(int32_t& width, int32_t& height) override {
        if (m_window == nullptr)
            return;
        width = m_window->ClientWidth();
        height = m_window->ClientHeight();
    }
    AppWindow* PlatformWindow() const override { return m_window; }

private:
    AppWindow* m_window = nullptr;
};

#ifdef YX_OXIL_TEST_SWITCHES
constexpr CommandLineFlag kTestFlags[] = {
    {"-test-nudge", "TICK", "moves the crate CrateB by one bit at the end of Game tick TICK (test builds only)"},
    {"-test-sim-workers", "N", "the Game and LocalGame worlds' pools get N workers (test builds only)"},
    {"-test-base-rules", nullptr, "every level runs on the base rules, in lock-step (test builds only)"},
    {"-test-seams", "TICK", "logs the seam census at the end of Game tick TICK (test builds only)"},
};
constexpr uint32_t kTestFlagCount = 4;

SessionRules* MakeBaseRules(int32_t) {
    RTTIObject* object = TypeRegistry::CreateDataObject("GameRules");
    GameRules* rules = RTTICast<GameRules>(object);
    if (rules == nullptr)
        delete object;
    return rules;
}

uint32_t g_nudgeTick = 0;
uint32_t g_censusTick = 0;
void (*g_sendTickChecksums)() = nullptr;
void (*g_beforeCensus)() = nullptr;

void CensusAtTheEndOfItsTick() {
    if (g_beforeCensus != nullptr)
        g_beforeCensus();
    SimWorld* game = SimulationManager::GameWorld();
    if (game != nullptr && game->ElapsedTicks() == g_censusTick + 1)
        Trace::Printf(TT_Default, TL_Info, "%s", SeamCensusLine(TakeSeamCensus()).c_str());
}

void NudgeAtTheEndOfItsTick() {
    if (g_sendTickChecksums != nullptr)
        g_sendTickChecksums();
    SimWorld* game = SimulationManager::GameWorld();
    if (game == nullptr || game->ElapsedTicks() != g_nudgeTick + 1)
        return;
    Entity* crate = game->EntityNames().FindEntity(Name::Intern("CrateB"));
    CoTransform* transform = crate != nullptr ? crate->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return;
    vec3 position = transform->GetRelTransform().position;
    position.x = std::nextafter(position.x, std::numeric_limits<float>::infinity());
    transform->SetRelPosition(position);
    Trace::Printf(TT_Default, TL_Info, "Test switch: CrateB nudged at the end of tick %u, at (%g, %g, %g)", g_nudgeTick,
                  double(position.x), double(position.y), double(position.z));
}

void InstallTestSwitches(const Array<String>& tokens) {
    for (const String& token : tokens)
        if (token == String("-test-base-rules"))
            SetRulesFactory(MakeBaseRules);
    for (uint32_t i = 0; i + 1 < tokens.Count(); ++i) {
        if (tokens[i] == String("-test-sim-workers"))
            SimWorld::SetWorkerCount(int(std::strtol(tokens[i + 1].CStr(), nullptr, 10)));
        if (tokens[i] == String("-test-nudge")) {
            g_nudgeTick = uint32_t(std::strtoul(tokens[i + 1].CStr(), nullptr, 10));
            SessionHooks hooks = GetSessionHooks();
            g_sendTickChecksums = hooks.sendTickChecksums;
            hooks.sendTickChecksums = NudgeAtTheEndOfItsTick;
            SetSessionHooks(hooks);
        }
        if (tokens[i] == String("-test-seams")) {
            g_censusTick = uint32_t(std::strtoul(tokens[i + 1].CStr(), nullptr, 10));
            SessionHooks hooks = GetSessionHooks();
            g_beforeCensus = hooks.sendTickChecksums;
            hooks.sendTickChecksums = CensusAtTheEndOfItsTick;
            SetSessionHooks(hooks);
        }
    }
}
#else
constexpr const CommandLineFlag* kTestFlags = nullptr;
constexpr uint32_t kTestFlagCount = 0;
#endif

int Main(int argc, char** argv) {
    Array<String> tokens;
    for (int i = 1; i < argc; ++i)
        tokens.PushBack(String(argv[i]));
    if (AsksForHelp(tokens)) {
        std::fputs(CommandLineHelp("oxil").CStr(), stdout);
        for (uint32_t i = 0; i < kTestFlagCount; ++i) {
            const char* value = kTestFlags[i].value != nullptr ? kTestFlags[i].value : "";
            const String left = String::Format("%s %s", kTestFlags[i].name, value);
            std::printf("  %-18s %s\n", left.CStr(), kTestFlags[i].help);
        }
        return 0;
    }
    String error;
    if (!CheckCommandLine(tokens, error, kTestFlags, kTestFlagCount)) {
        std::fprintf(stderr, "oxil: %s (oxil --help lists the flags)\n", error.CStr());
        return kExitBadCommandLine;
    }
#ifdef YX_OXIL_TEST_SWITCHES
    InstallTestSwitches(tokens);
#endif
    FileSystem::Init();
    // Nothing is installed in this game; the job answers "not installed".
    InstallJob::Create("", "");
    InstallCrashFilter();
    // Boxes before start-up (no GPU, a second instance) are shown or printed
    // too; start-up installs the handler again with the device borrow.
    InstallMessageBoxHandler(MessageBoxOptions());
    int exitCode = 0;
    {
        OxilApp app;
        app.ParseCommandLine(tokens);

        SingleInstanceLock instance;
        const String userFolder = DataPathSurroundings::FromProcess().userDataHome;
        if (!userFolder.IsEmpty() && instance.Acquire(OsNativePath(userFolder.CStr()).c_str(), kAppTitle) ==
                                         SingleInstanceLock::Result::kHeldElsewhere) {
            Trace::MessageBox(Trace::kBoxError, "Game already running", "Error", 0);
        } else {
            SdlWindowPort window;
            app.Run(window);
            if (!app.StartedUp())
                exitCode = 1;
            else if (LastPlaybackVerdict() == PlaybackVerdict::kDiffered)
                exitCode = kExitPlaybackDiffered;
        }
    }
    RemoveCrashFilter();
    InstallJob::Destroy();
    FileSystem::Shutdown();
    Trace::Printf(TT_Default, TL_Info, "Exit code %d", exitCode);
    return exitCode;
}

}  // namespace
}  // namespace Yx

int main(int argc, char** argv) { return Yx::Main(argc, argv); }
