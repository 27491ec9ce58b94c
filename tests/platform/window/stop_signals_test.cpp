#include "platform/window/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/trace.h"
#include "platform/window/app_window.h"
#include "support/temp_folder.h"

extern char** environ;

namespace Yx {
namespace {

constexpr const char* kModeVariable = "YX_STOP_SIGNALS_CHILD";

// Run by the tests below as a process of their own, so that the signals and
// the end reach nothing else. Modes: "refuse" takes each close request and
// goes on, as a game whose loading screen holds does; "answer" closes on the
// window's close request.
TEST(StopSignalsConcurrency, Child) {
    const char* mode = std::getenv(kModeVariable);
    if (mode == nullptr)
        GTEST_SKIP() << "only as the child of the StopSignalsConcurrency tests";
    Trace::OpenLogFile(std::getenv("YX_STOP_SIGNALS_LOG"));
    // Blocked but while waiting, so that no signal comes between a look at
    // the requests and the wait.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigset_t waiting;
    pthread_sigmask(SIG_BLOCK, &stops, &waiting);
    if (!InstallStopSignals(std::atoi(std::getenv("YX_STOP_SIGNALS_GRACE_MS"))))
        _exit(3);
    AppWindowDesc desc;
    desc.headless = true;
    AppWindow* window = AppWindow::Create(desc);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        sigsuspend(&waiting);
        WindowEvent event;
        while (window->PollEvent(event)) {
            if (event.kind != WindowEventKind::kCloseRequest)
                continue;
            std::printf("close request\n");
            std::fflush(stdout);
            if (std::strcmp(mode, "answer") == 0)
                _exit(0);
        }
    }
}

// The child, started and ready for signals; its output (standard output and
// error, merged) and its log file.
class ChildProcess {
public:
    ChildProcess(const char* mode, int graceMs) {
        const std::string log = m_folder / "game.log";
        char self[4096];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
        int out[2];
        if (length <= 0 || pipe(out) != 0)
            return;
        self[length] = 0;
        std::vector<std::string> variables = {std::string(kModeVariable) + "=" + mode,
                                              "YX_STOP_SIGNALS_GRACE_MS=" + std::to_string(graceMs),
                                              "YX_STOP_SIGNALS_LOG=" + log};
        std::vector<char*> env;
        for (std::string& variable : variables)
            env.push_back(variable.data());
        for (char** e = environ; *e != nullptr; ++e)
            env.push_back(*e);
        env.push_back(nullptr);
        const char* argv[] = {self, "--gtest_filter=StopSignalsConcurrency.Child", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&m_pid, self, &actions, nullptr, const_cast<char**>(argv), env.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        m_out = fdopen(out[0], "r");
        m_ready = m_pid > 0 && m_out != nullptr && ReadUntil("ready");
    }
    ~ChildProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            Wait();
        }
        if (m_out != nullptr)
            std::fclose(m_out);
    }

    bool Ready() const { return m_ready; }
    void Send(int sig) { kill(m_pid, sig); }
    // Reads lines until one holds text; false at the end of the output.
    bool ReadUntil(const char* text) {
        char line[1024];
        while (std::fgets(line, sizeof line, m_out) != nullptr) {
            m_output += line;
            if (std::strstr(line, text) != nullptr)
                return true;
        }
        return false;
    }
    // The exit status once the child ended (reading its output to the end).
    int Wait() {
        while (ReadUntil("\x01")) {
        }
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    const std::string& Output() const { return m_output; }
    std::string Log() const { return m_folder.Read("game.log"); }

private:
    test::TempFolder m_folder;
    bool m_ready = false;
    pid_t m_pid = -1;
    FILE* m_out = nullptr;
    std::string m_output;
};

// The first signal is a close request; a second one ends the process that
// refused it, the log flushed first.
TEST(StopSignalsConcurrency, ASecondSignalEndsAGameThatRefusesToClose) {
    ChildProcess child("refuse", kStopSignalGraceMs);
    ASSERT_TRUE(child.Ready()) << child.Output();
    child.Send(SIGTERM);
    ASSERT_TRUE(child.ReadUntil("close request")) << child.Output();
    // The watchdog took the first one before the second is sent (two
    // pending signals of a kind would be one).
    if (child.Output().find("asking the game to close") == std::string::npos) {
        ASSERT_TRUE(child.ReadUntil("asking the game to close")) << child.Output();
    }
    child.Send(SIGTERM);
    EXPECT_EQ(child.Wait(), 128 + SIGTERM) << child.Output();
    EXPECT_NE(child.Log().find("SIGTERM again: ending the process now"), std::string::npos) << child.Log();
}

// Unanswered past the grace period, the first signal ends the process alone.
TEST(StopSignalsConcurrency, AnUnansweredSignalEndsTheGameAfterTheGracePeriod) {
    ChildProcess child("refuse", 100);
    ASSERT_TRUE(child.Ready()) << child.Output();
    child.Send(SIGINT);
    EXPECT_EQ(child.Wait(), 128 + SIGINT) << child.Output();
    EXPECT_NE(child.Output().find("close request"), std::string::npos) << child.Output();
    EXPECT_NE(child.Log().find("SIGINT unanswered: ending the process now"), std::string::npos) << child.Log();
}

TEST(StopSignalsConcurrency, AGameThatClosesOnTheRequestEndsAsItChooses) {
    ChildProcess child("answer", kStopSignalGraceMs);
    ASSERT_TRUE(child.Ready()) << child.Output();
    child.Send(SIGTERM);
    EXPECT_EQ(child.Wait(), 0) << child.Output();
    EXPECT_NE(child.Output().find("close request"), std::string::npos) << child.Output();
}

}  // namespace
}  // namespace Yx
