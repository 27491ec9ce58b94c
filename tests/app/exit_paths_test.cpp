// The ways the process ends, as death tests: a normal end, a quit during
// start-up, a script error that escaped every protected call, a
// configuration's os.exit and the debug namespace's deliberate ends. Each
// ends in a child process; the resource log it leaves is read here.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app/game_app.h"
#include "app/oxil_app.h"
#include "object/script/lua_api.h"
#include "object/script/script_state.h"
#include "resources/files/file_system.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_resource_log.h"
#include "resources/rs_test_support.h"
#include "support/temp_folder.h"
#include "ui/flash/flash_fixture.h"
#include "ui/vantor_sys_display.h"

namespace Yx {
namespace {

constexpr const char* kFolderVariable = "YX_EXIT_PATHS_FOLDER";
constexpr const char* kLogName = "exit.log";

// The log of one event (7, 10, 20): empty rows, the event, empty strings
// and pairs.
const std::string kOneEventLog = std::string("\0\0\1\0\7", 5) + std::string("\12\0\0\0\24\0\0\0", 8) +
                                 std::string("\0\0\0\0", 4);

// The threads of the process, counted as the exit routines start: the
// routine registered last runs first.
void ReportThreadsAtExit() {
    int threads = 0;
    std::string names;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.')
                continue;
            ++threads;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            names += " " + name;
        }
        closedir(tasks);
    }
    std::fprintf(stderr, "threads at exit: %d (%s )\n", threads, names.c_str());
}

// The start-up and shut-down steps, run for real.
class ExitApp : public GameApp {
public:
    using GameApp::RunShutdownStep;
    using GameApp::RunStartupStep;
};

class OxilExitApp : public OxilApp {
public:
    using OxilApp::RunStartupStep;
};

// The resource system with its I/O and resource threads, and a write root
// that the child process shares with the test (through the environment).
class ExitPaths : public test::RsFixture {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        test::RsFixture::SetUp();
        if (const char* shared = std::getenv(kFolderVariable)) {
            m_path = shared;
        } else {
            m_folder.emplace();
            m_path = m_folder->Path();
            setenv(kFolderVariable, m_path.c_str(), 1);
        }
        FileSystem::SetWriteRoot(m_path.c_str());
    }
    void TearDown() override {
        unsetenv(kFolderVariable);
        test::RsFixture::TearDown();
    }
    void StartThreads() {
        ASSERT_TRUE(manager->Io()->StartThreads());
        ASSERT_TRUE(manager->StartResourceThread());
    }
    // The loader threads running, the application's process-end handler
    // installed (start-up step 1) and a game script state made.
    lua_State* StartWithGameScripts(ExitApp& app, ScriptState& state) {
        StartThreads();
        app.RunStartupStep(1);
        state.Create();
        OpenGameLibraries(state.L());
        return state.L();
    }
    void StartLogWithOneEvent() {
        ASSERT_TRUE(Rs_StartResourceLog(kLogName));
        Rs_LogResourceEvent(7, 10, 20);
    }
    std::string Log() const {
        std::ifstream in(m_path + "/" + kLogName, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::optional<test::TempFolder> m_folder;
    std::string m_path;
};

TEST_F(ExitPaths, ANormalEndClosesTheResourceLogInTheShutDownAndTheExitWritesNothing) {
    EXPECT_EXIT(
        {
            StartLogWithOneEvent();
            ExitApp app;
            app.RunShutdownStep(12);
            std::fprintf(stderr, "log closed at shut-down: %zu bytes, open %d\n", Log().size(),
                         int(Rs_IsResourceLogActive()));
            std::exit(0);
        },
        testing::ExitedWithCode(0), "log closed at shut-down: 17 bytes, open 0");
    EXPECT_EQ(Log(), kOneEventLog);
}

TEST_F(ExitPaths, AQuitDuringStartUpStopsTheThreadsAndFlushesTheOpenLogOnce) {
    EXPECT_EXIT(
        {
            StartThreads();
            StartLogWithOneEvent();
            ExitApp app;
            std::atexit(ReportThreadsAtExit);
            app.QuitImmediately();
        },
        testing::ExitedWithCode(0), "Quit during start-up: ending the process(.|\n)*threads at exit: 1 ");
    EXPECT_EQ(Log(), kOneEventLog);
}

TEST_F(ExitPaths, AnUncaughtBootScriptErrorStopsTheThreadsAndEndsWithCodeOne) {
    EXPECT_EXIT(
        {
            ExitApp app;
            ScriptState state;
            lua_State* L = StartWithGameScripts(app, state);
            // The boot script's error, left on the stack as the scripting
            // library leaves it for the panic when no protected call catches
            // it.
            luaL_loadstring(L, "error('the boot script failed', 0)");
            lua_pcall(L, 0, 0, 0);
            std::atexit(ReportThreadsAtExit);
            ScriptPanic(L);
        },
        testing::ExitedWithCode(1), "Unhandled error inside lua: the boot script failed(.|\n)*threads at exit: 1 ");
}

TEST_F(ExitPaths, TheDebugNamespacesDeliberateEndsGoThroughTheExitPath) {
    const struct {
        const char* call;
        const char* message;
    } cases[] = {
        {"debug.TestSegFault()", "debug.TestSegFault: a script ended the process"},
        {"debug.TestHavokAssert(1, 2)", "debug.TestHavokAssert: a script ended the process"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                ExitApp app;
                ScriptState state;
                luaL_loadstring(StartWithGameScripts(app, state), c.call);
                std::atexit(ReportThreadsAtExit);
                state.PCall(0, 0);
            },
            testing::ExitedWithCode(1), std::string(c.message) + "(.|\n)*threads at exit: 1 ")
            << c.call;
    }
}

// A "-cfg" chunk that calls os.exit during start-up ends through the same
// path, with its code; only what start-up built so far is taken down.
TEST(ExitPathsConfiguration, AConfigurationsExitEndsStartUpWithItsCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            OxilExitApp app;
            Array<String> tokens;
            tokens.PushBack(String("-cfg"));
            tokens.PushBack(String("os.exit(3)"));
            app.ParseCommandLine(tokens);
            std::atexit(ReportThreadsAtExit);
            for (int step = 1; step <= 3; ++step)
                app.RunStartupStep(step);
            std::fprintf(stderr, "start-up went on\n");
            std::exit(0);
        },
        testing::ExitedWithCode(3), "the configuration called os.exit(.|\n)*threads at exit: 1 ");
}

class ExitPathsFlash : public test::FlashFixture {
protected:
    std::vector<test::TestMovie> Movies() const override {
        return {{VantorSysDisplay::kMovieName, test::Description()}};
    }
    // The quit leaves the resource system's objects to the process's end
    // (only the threads stop): the child checks no leaks.
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        const char* options = std::getenv("ASAN_OPTIONS");
        m_asanOptions = options != nullptr ? std::optional<std::string>(options) : std::nullopt;
        setenv("ASAN_OPTIONS", (m_asanOptions.value_or("") + ":detect_leaks=0").c_str(), 1);
        test::FlashFixture::SetUp();
    }
    void TearDown() override {
        test::FlashFixture::TearDown();
        if (m_asanOptions)
            setenv("ASAN_OPTIONS", m_asanOptions->c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
    }
    std::optional<std::string> m_asanOptions;
};

void DestroySystemDisplay() {
    VantorSysDisplay::Destroy();
    std::fprintf(stderr, "display destroyed\n");
}

// The display's release at exit, after the quit shut the Flash manager
// down, calls nothing of the manager that is gone.
TEST_F(ExitPathsFlash, TheSystemDisplaysReleaseAfterTheFlashShutDownCallsNoManager) {
    EXPECT_EXIT(
        {
            VantorSysDisplay::Create()->SetMessage("leaving");
            if (VantorSysDisplay::Get()->Movie() == nullptr)
                std::exit(2);
            std::atexit(DestroySystemDisplay);
            ExitApp app;
            app.QuitImmediately();
        },
        testing::ExitedWithCode(0), "display destroyed");
}

}  // namespace
}  // namespace Yx
