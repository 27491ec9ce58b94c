// Several game processes in one session over the online daemon, each
// driven by a net script (-netscript) and each with other local settings.
//
// The environment names the programs and the data root: OXIL (the tests'
// copy of the game), ONLINED, OXIL_DATA (the build folder, whose path file
// points at the built data; the games run there) and ONLINE_APP (the
// daemon's application file); E2E_RECORDED_MATCH, the folder where the
// recorded match passes from ThreePeersDifferentLocalSettings to
// RecordedMatchReplays (a CTest fixture). Every case works in a temporary
// folder of its own (kept after a failure, or always with E2E_KEEP set,
// each child's log in it with every line's arrival in seconds from the
// child's start), gives each process its own HOME, XDG_DATA_HOME and
// -writeroot, and ends every child and the daemon by pid whatever happens
// (SIGTERM, then SIGKILL after 2 s). Waiting is done with poll on the children's output
// pipes and a self-pipe that SIGCHLD writes to, against deadlines: nothing
// sleeps.
#pragma once
#include <fcntl.h>
#include <sched.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace yx_e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The case's CTest time-out (E2E_CASE_SECONDS; 30 unless the build gives a
// slow or shared machine more). Every bound of the driver and the games'
// own deadlines scale with it, so a case still reports every game's log
// tail before CTest ends it.
inline int CaseSeconds() {
    static const int seconds = [] {
        const char* text = std::getenv("E2E_CASE_SECONDS");
        const int value = text != nullptr ? std::atoi(text) : 0;
        return value > 30 ? value : 30;
    }();
    return seconds;
}
inline std::chrono::seconds Scaled(int seconds) { return std::chrono::seconds(seconds * CaseSeconds() / 30); }

// Written by the SIGCHLD handler, read by the wait loop.
inline int g_childPipe[2] = {-1, -1};

inline void OnChild(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(g_childPipe[1], &byte, 1);
    errno = saved;
}

inline std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The rest of the first whole line that starts with prefix; empty until
// such a line has ended.
inline std::string LineAfter(const std::string& text, const std::string& prefix) {
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        if (at != 0 && text[at - 1] != '\n')
            continue;
        const size_t end = text.find('\n', at);
        if (end == std::string::npos)
            return "";
        return text.substr(at + prefix.size(), end - at - prefix.size());
    }
    return "";
}

// The rest of every whole line that starts with prefix, in order.
inline std::vector<std::string> LinesAfter(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos)
            break;
        if (at == 0 || text[at - 1] == '\n')
            lines.push_back(text.substr(at + prefix.size(), end - at - prefix.size()));
    }
    return lines;
}

// The daemon's "onlined sent:" line: bytes sent by account number.
inline std::map<int, double> SentBytes(const std::string& line) {
    std::map<int, double> bytes;
    std::istringstream entries(line);
    std::string word;
    int account = 0;
    double count = 0.0;
    while (entries >> word) {
        if (word == "account" && entries >> account >> count)
            bytes[account] = count;
    }
    return bytes;
}

// One child process: its output (standard output and error together)
// read through a pipe into text.
struct Child {
    std::string name;
    pid_t pid = -1;
    int output = -1;
    int input = -1;  // the write end of its standard input, or -1
    std::string text;
    // text with each line's arrival, in seconds from the child's start
    std::string stamped;
    bool exited = false;
    int status = 0;
    double cpuSeconds = 0.0;  // user and system, once exited
    Clock::time_point started;
    Clock::time_point ended;

    int ExitCode() const { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }
};

class Processes {
public:
    Processes() {
        if (g_childPipe[0] < 0) {
            if (pipe2(g_childPipe, O_CLOEXEC | O_NONBLOCK) != 0)
                std::abort();
            struct sigaction action = {};
            action.sa_handler = &OnChild;
            action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
            sigaction(SIGCHLD, &action, nullptr);
        }
    }
    ~Processes() { EndAll(); }

    // Starts argv with env added to this process's environment; its
    // standard input a pipe held here when keepInput, else /dev/null.
    Child* Start(const std::string& name, const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const fs::path& folder, bool keepInput = false) {
        int out[2];
        int in[2] = {-1, -1};
        if (pipe2(out, O_CLOEXEC) != 0 || (keepInput && pipe2(in, O_CLOEXEC) != 0))
            return nullptr;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (keepInput)
            posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        else
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry)
            environment.emplace_back(*entry);
        environment.insert(environment.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = argv;
        std::vector<char*> argp;
        for (std::string& arg : args)
            argp.push_back(arg.data());
        argp.push_back(nullptr);
        auto child = std::make_unique<Child>();
        child->name = name;
        child->started = Clock::now();
        const int spawned = posix_spawnp(&child->pid, argp[0], &actions, nullptr, argp.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (keepInput)
            close(in[0]);
        if (spawned != 0) {
            close(out[0]);
            if (keepInput)
                close(in[1]);
            return nullptr;
        }
        fcntl(out[0], F_SETFL, O_NONBLOCK);
        child->output = out[0];
        child->input = keepInput ? in[1] : -1;
        m_children.push_back(std::move(child));
        return m_children.back().get();
    }

    // Reads what is there and reaps what ended, waiting at most until
    // deadline for something to happen, until done() holds; false at the
    // deadline.
    bool WaitFor(const std::function<bool()>& done, Clock::time_point deadline) {
        for (;;) {
            Drain();
            Reap();
            if (done())
                return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            std::vector<pollfd> fds;
            fds.push_back({g_childPipe[0], POLLIN, 0});
            for (const auto& child : m_children)
                if (child->output >= 0)
                    fds.push_back({child->output, POLLIN, 0});
            // Woken at least every 100 ms: a case may watch a file, which
            // says nothing when it grows.
            poll(fds.data(), fds.size(), int(std::min<long long>(left.count(), 100)));
            char bytes[64];
            while (read(g_childPipe[0], bytes, sizeof bytes) > 0) {
            }
        }
    }

    bool AllExited(const std::vector<Child*>& children) const {
        for (const Child* child : children)
            if (!child->exited)
                return false;
        return true;
    }

    // SIGTERM to child; true once it exited before deadline. A sanitised
    // game's end (its leak check) may take seconds on a loaded machine.
    bool Terminate(Child* child, Clock::time_point deadline) {
        if (!child->exited)
            kill(child->pid, SIGTERM);
        return WaitFor([child] { return child->exited; }, deadline);
    }

    // SIGTERM to every child still running, SIGKILL to those left after 2 s.
    void EndAll() {
        for (const auto& child : m_children) {
            if (child->input >= 0) {
                close(child->input);
                child->input = -1;
            }
            if (!child->exited)
                kill(child->pid, SIGTERM);
        }
        const auto all = [this] {
            for (const auto& child : m_children)
                if (!child->exited)
                    return false;
            return true;
        };
        if (!WaitFor(all, Clock::now() + std::chrono::seconds(2))) {
            for (const auto& child : m_children)
                if (!child->exited)
                    kill(child->pid, SIGKILL);
            WaitFor(all, Clock::now() + std::chrono::seconds(5));
        }
        for (const auto& child : m_children)
            if (child->output >= 0) {
                close(child->output);
                child->output = -1;
            }
    }

    // The last lines of every child's output, for a failure's report.
    std::string Tails(size_t lines = 40) const {
        std::string report;
        for (const auto& child : m_children) {
            report += "---- " + child->name + (child->exited ? " (exit " + std::to_string(child->ExitCode()) + ")"
                                                             : " (running)") +
                      ", last lines:\n";
            size_t at = child->text.size();
            for (size_t n = 0; n <= lines && at != std::string::npos && at > 0; ++n)
                at = child->text.rfind('\n', at - 1);
            report += child->text.substr(at == std::string::npos ? 0 : at) + "\n";
        }
        return report;
    }

    // Each ended child's wall and CPU time, for the case's time bound.
    void PrintTimes() const {
        for (const auto& child : m_children)
            if (child->exited)
                std::printf("time: %s ran %.1f s, %.1f s of CPU\n", child->name.c_str(),
                            std::chrono::duration<double>(child->ended - child->started).count(), child->cpuSeconds);
    }

    // Every child's whole output into folder/<name>.log.
    void SaveLogs(const fs::path& folder) const {
        for (const auto& child : m_children)
            WriteFile(folder / (child->name + ".log"), child->stamped);
    }

private:
    void Drain() {
        char bytes[65536];
        for (const auto& child : m_children) {
            while (child->output >= 0) {
                const ssize_t got = read(child->output, bytes, sizeof bytes);
                if (got > 0) {
                    const double at = std::chrono::duration<double>(Clock::now() - child->started).count();
                    for (ssize_t i = 0; i < got; ++i) {
                        if (child->text.empty() || child->text.back() == '\n') {
                            char stamp[24];
                            std::snprintf(stamp, sizeof stamp, "[%7.3f] ", at);
                            child->stamped += stamp;
                        }
                        child->text += bytes[i];
                        child->stamped += bytes[i];
                    }
                } else {
                    if (got == 0) {
                        close(child->output);
                        child->output = -1;
                    }
                    break;
                }
            }
        }
    }
    void Reap() {
        for (const auto& child : m_children) {
            if (child->exited)
                continue;
            int status = 0;
            rusage usage = {};
            if (wait4(child->pid, &status, WNOHANG, &usage) == child->pid) {
                child->exited = true;
                child->status = status;
                child->ended = Clock::now();
                child->cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                    double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
            }
        }
    }

    std::vector<std::unique_ptr<Child>> m_children;
};

// One peer: its name, account, script and local differences.
struct Peer {
    std::string name;
    int account = 0;
    std::string script;
    std::vector<std::string> flags;  // after the common ones
    std::vector<std::string> env;
    std::vector<std::string> wrapper;  // before the program (taskset)
};

// hostType: 3 private (joined by "+connect_lobby"), 1 local network (found
// by a search).
inline std::string Script(const char* role, int humans, const std::string& actions, int ticks = 300, int hostType = 3) {
    return std::string("NetScript {\n  Role = \"") + role + "\"; HostType = " + std::to_string(hostType) +
           "; Humans = " + std::to_string(humans) +
           "; Deadline = " + std::to_string(CaseSeconds() - 5) + "; Ticks = " + std::to_string(ticks) +
           ";\n  Actions = [" + actions + "];\n}\n";
}

inline bool Logged(const Child* child, const std::string& text) { return child->text.find(text) != std::string::npos; }

// The checksum lines of the last game a file holds (a game's ticks start
// again from 0 or 1), keyed by tick.
inline std::map<long, std::string> LastGameTicks(const fs::path& file) {
    std::map<long, std::string> ticks;
    std::istringstream lines(ReadFile(file));
    std::string line;
    long previous = -1;
    while (std::getline(lines, line)) {
        const long tick = std::strtol(line.c_str(), nullptr, 10);
        if (tick <= previous)
            ticks.clear();
        ticks[tick] = line;
        previous = tick;
    }
    return ticks;
}

// The first tick from 1 to last whose lines differ or are missing on
// either side; 0 when all agree.
inline long FirstDifferingTick(const std::map<long, std::string>& a, const std::map<long, std::string>& b, long last) {
    for (long tick = 1; tick <= last; ++tick) {
        const auto mine = a.find(tick);
        const auto other = b.find(tick);
        if (mine == a.end() || other == b.end() || mine->second != other->second)
            return tick;
    }
    return 0;
}

// One processor of those this test may use, for taskset: cases that run at
// once (each its own process) mostly take different ones, so that their
// pinned peers do not share one processor.
inline std::string OneProcessor() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> allowed;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                allowed.push_back(cpu);
    return allowed.empty() ? "0" : std::to_string(allowed[size_t(getpid()) % allowed.size()]);
}

class LockstepE2E : public ::testing::Test {
protected:
    void SetUp() override {
        m_oxil = Env("OXIL");
        m_onlined = Env("ONLINED");
        m_data = Env("OXIL_DATA");
        m_app = Env("ONLINE_APP");
        if (m_oxil.empty() || m_onlined.empty() || m_data.empty() || m_app.empty())
            GTEST_SKIP() << "OXIL, ONLINED, OXIL_DATA and ONLINE_APP name the programs and data";
        char pattern[] = "/tmp/oxil_e2e_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_work = pattern;
    }
    void TearDown() override {
        m_processes.EndAll();
        m_processes.PrintTimes();
        std::printf("%s took %.1f s of wall time\n", ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                    std::chrono::duration<double>(Clock::now() - m_caseStarted).count());
        if (!m_work.empty())
            m_processes.SaveLogs(m_work);
        if (!m_work.empty() && !HasFailure() && Env("E2E_KEEP").empty()) {
            std::error_code ignored;
            fs::remove_all(m_work, ignored);
        }
    }

    // The daemon on an ephemeral loopback port: its port, or 0.
    int StartDaemon(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv = {m_onlined, "--listen", "127.0.0.1:0", "--app", m_app};
        argv.insert(argv.end(), extra.begin(), extra.end());
        m_daemon = m_processes.Start("onlined", argv, {}, m_work, true);
        if (m_daemon == nullptr)
            return 0;
        std::string port;
        const bool found = m_processes.WaitFor(
            [&] {
                port = LineAfter(m_daemon->text, "onlined listening on 127.0.0.1:");
                return !port.empty() || m_daemon->exited;
            },
            Clock::now() + Scaled(10));
        if (!found || m_daemon->exited)
            return 0;
        return std::atoi(port.c_str());
    }

    Child* StartPeer(const Peer& peer, int port, const std::vector<std::string>& more = {}) {
        const fs::path home = m_work / peer.name;
        fs::create_directories(home / "data");
        fs::create_directories(home / "write");
        WriteFile(home / "net.script", peer.script);
        std::vector<std::string> argv = peer.wrapper;
        argv.insert(argv.end(), {m_oxil, "-window", "-writeroot", (home / "write").string(), "-netscript",
                                 (home / "net.script").string(), "-checksums", (home / "checksums.txt").string(),
                                 "-cfg",
                                 "online = { address = '127.0.0.1', port = " + std::to_string(port) +
                                     ", account = " + std::to_string(peer.account) + ", persona = '" + peer.name +
                                     "' }; net = { maxPlayers = 4, maxTeams = 2 }"});
        argv.insert(argv.end(), peer.flags.begin(), peer.flags.end());
        const auto extra = m_extraFlags.find(peer.name);
        if (extra != m_extraFlags.end())
            argv.insert(argv.end(), extra->second.begin(), extra->second.end());
        argv.insert(argv.end(), more.begin(), more.end());
        std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "HOME=" + home.string(),
                                        "XDG_DATA_HOME=" + (home / "data").string()};
        env.insert(env.end(), peer.env.begin(), peer.env.end());
        const auto folder = m_peerFolders.find(peer.name);
        return m_processes.Start(peer.name, argv, env,
                                 folder != m_peerFolders.end() ? folder->second : fs::path(m_data));
    }

    // A folder to run a game in whose data is the build's with one more
    // gameplay file, which the data digest counts: another machine's data.
    fs::path OtherDataFolder(const std::string& name) {
        const fs::path folder = m_work / name;
        const fs::path data = folder / "data";
        const fs::path built = fs::path(m_data) / "data";
        fs::create_directories(data / "Gameplay");
        // The build's data, linked (its gameplay folder's files one by one).
        for (const fs::path& from : {built, built / "Gameplay"}) {
            std::error_code none;
            for (const auto& entry : fs::directory_iterator(from, none)) {
                const fs::path to = (from == built ? data : data / "Gameplay") / entry.path().filename();
                if (!fs::exists(to))
                    fs::create_symlink(entry.path(), to);
            }
        }
        WriteFile(data / "Gameplay" / "only_on_this_machine.txt", "a gameplay file only this machine has\n");
        WriteFile(folder / "YxCONFIG", ReadFile(fs::path(m_data) / "YxCONFIG"));
        return folder;
    }

    // A hosts a private lobby for two and B, started with joinerEnv added,
    // joins it and is refused because its "<what>" compatibility value
    // differs: the host logs the check's text and never has a second
    // player, B logs the same text and is shown the join-failure text.
    // host and joiner: A and B, still running.
    void ExpectJoinRefused(const std::string& what, const std::vector<std::string>& joinerEnv, Child*& host,
                           Child*& joiner) {
        const int port = StartDaemon();
        ASSERT_NE(port, 0) << m_processes.Tails();
        const auto deadline = Clock::now() + Scaled(25);
        host = StartPeer({"Ann", 1, Script("host", 2, ""), {"-fixedstep"}, {}, {}}, port);
        ASSERT_NE(host, nullptr);
        const std::string lobby = WaitForLobby(host, deadline);
        ASSERT_FALSE(lobby.empty()) << "the host named no lobby\n" << m_processes.Tails();
        joiner = StartPeer({"Bob", 2, Script("join", 2, ""), {"-fixedstep"}, joinerEnv, {}}, port,
                           {"+connect_lobby", lobby});
        ASSERT_NE(joiner, nullptr);
        const std::string refused = "is refused: " + what + " differs: the host has ";
        const std::string refusedHere =
            "NetSession: the host's session cannot be joined: " + what + " differs: the host has ";
        const std::string shown = "Session error shown: This game runs another version and cannot be joined.";
        const bool told = m_processes.WaitFor(
            [&] {
                return (Logged(host, refused) && Logged(joiner, refusedHere) && Logged(joiner, shown)) ||
                       host->exited || joiner->exited;
            },
            deadline);
        EXPECT_TRUE(told) << "the refusal was not logged on both sides\n" << m_processes.Tails();
        EXPECT_FALSE(Logged(host, "Net script: 2 of 2 humans")) << m_processes.Tails();
        EXPECT_FALSE(Logged(joiner, "Net script: 2 of 2 humans")) << m_processes.Tails();
    }

    // The peer at index stalled (SIGSTOP) for 2 s at its tick 150 of 300
    // and then resumed; ended by the test once it said it was cut off.
    // The others end normally.
    void StallOne(size_t stalled, std::vector<Child*>& peers, bool& resumed) {
        constexpr long kStopTick = 150;
        Clock::time_point stoppedAt;
        // Once: a second SIGTERM ends a game at once, without its orderly end.
        bool terminated = false;
        PlayThree(300, peers, [&] {
            if (peers.size() < 3 || peers[stalled]->exited)
                return;
            Child* peer = peers[stalled];
            if (stoppedAt == Clock::time_point()) {
                const auto ticks = LastGameTicks(m_work / peer->name / "checksums.txt");
                if (!ticks.empty() && ticks.rbegin()->first >= kStopTick && ticks.count(0) != 0) {
                    kill(peer->pid, SIGSTOP);
                    stoppedAt = Clock::now();
                }
            } else if (!resumed && Clock::now() > stoppedAt + std::chrono::seconds(2)) {
                kill(peer->pid, SIGCONT);
                resumed = true;
            } else if (resumed && !terminated && Logged(peer, kDroppedHere)) {
                kill(peer->pid, SIGTERM);
                terminated = true;
            }
        });
        if (peers.size() == 3 && stoppedAt != Clock::time_point() && !resumed)
            kill(peers[stalled]->pid, SIGCONT);
    }
    // A session failed as dropped (reason 24, whose text the player is
    // shown; a net script ends its game there).
    static constexpr const char* kDroppedHere = "NetSession: dropped with reason 24";

    // Where ThreePeersDifferentLocalSettings leaves A's recording and
    // checksums for RecordedMatchReplays (E2E_RECORDED_MATCH); empty when
    // unnamed.
    static fs::path RecordedMatchFolder() { return Env("E2E_RECORDED_MATCH"); }

    // The host's lobby id from its "oxil: hosting lobby 0x..." line.
    std::string WaitForLobby(Child* host, Clock::time_point deadline) {
        std::string lobby;
        if (!m_processes.WaitFor(
                [&] {
                    lobby = LineAfter(host->text, "oxil: hosting lobby ");
                    return !lobby.empty() || host->exited;
                },
                deadline) ||
            host->exited)
            return "";
        return lobby;
    }

    // Three processes that differ in everything a player's machine may
    // choose meet in one private lobby, refit there, deploy together and
    // play the sample mission's first ticks, each ending its match after
    // that tick; during runs in every step of the wait. peers: A, B and C.
    void PlayThree(int ticks, std::vector<Child*>& peers, const std::function<void()>& during = {}) {
        const int port = StartDaemon(m_daemonFlags);
        ASSERT_NE(port, 0) << m_processes.Tails();
        const auto deadline = Clock::now() + std::chrono::seconds(m_deadlineSeconds);
        // Each peer acts as soon as all are in; a ready flag that a later
        // message clears is sent again by the peer.
        const std::string ready = "NetScriptAction { Second = 0; Action = \"ready\"; },";
        Peer a{"Ann", 1,
               Script("host", 3,
                      "NetScriptAction { Second = 0; Action = \"activate\"; Map = 1; Mission = 1; }," + ready, ticks,
                      m_hostType),
               {"-fixedstep", "-cfg", "net = net or {}; net.bEnableBackgroundChecksum = true"}, {}, {}};
        Peer b{"Bob", 2,
               Script("join", 3, "NetScriptAction { Second = 0; Action = \"fit\"; Kind = 56; Slot = 2; Item = 1005; }," + ready,
                      ticks, m_hostType),
               {"-fixedstep", "-test-sim-workers", "1", "-cfg",
                "language = 'frFR'; masterVolume = 0.25; bDisplayStartupDialog = false; net = net or {}; "
                "net.InputDelayBaseline = 3; net.SyncdInputDelay = false"},
               {"SDL_AUDIODRIVER=none", "MALLOC_PERTURB_=165"},
               {}};
        Peer c{"Cy", 3,
               Script("join", 3, "NetScriptAction { Second = 0; Action = \"fit\"; Kind = 60; Item = 1104; }," + ready, ticks,
                      m_hostType),
               {"-test-sim-workers", "8", "-width", "640", "-height", "480", "-cfg", "detailCullingScale = 0.5"},
               {},
               {"taskset", "-c", OneProcessor()}};
        if (!m_realTimeC)
            c.flags.push_back("-fixedstep");
        m_accounts = {{a.name, a.account}, {b.name, b.account}, {c.name, c.account}};
        Child* host = StartPeer(a, port);
        ASSERT_NE(host, nullptr);
        // The joiners start together, as two friends joining at once: on
        // the local network from the start (their search goes on until the
        // host advertises), in a private session once the host names its
        // lobby, which they join by its id.
        std::vector<std::string> join;
        if (m_hostType != kLocalNetwork) {
            const std::string lobby = WaitForLobby(host, deadline);
            ASSERT_FALSE(lobby.empty()) << "the host named no lobby\n" << m_processes.Tails();
            join = {"+connect_lobby", lobby};
        }
        const auto joinersStarted = Clock::now();
        peers = {host, StartPeer(b, port, join), StartPeer(c, port, join)};
        ASSERT_NE(peers[1], nullptr);
        ASSERT_NE(peers[2], nullptr);
        // What goes wrong on the way to the mission is said at once rather
        // than at the deadline: empty while nothing has.
        Clock::time_point allReadySent;
        const auto fault = [&]() -> std::string {
            for (const Child* peer : peers)
                if (Logged(peer, "the ready flag did not reach this peer's set-up"))
                    return peer->name + "'s ready-to-deploy message did not reach its own set-up";
            for (const Child* peer : peers)
                if (m_lobbyInPlay.count(peer->name) == 0 && Logged(peer, "Net script: the lobby is in play"))
                    m_lobbyInPlay[peer->name] = Clock::now();
            const bool allIn = Logged(host, "Net script: 3 of 3 humans in the session's lobby");
            if (m_allInSession == Clock::time_point() && allIn)
                m_allInSession = Clock::now();
            if (allIn && Clock::now() > m_allInSession + Scaled(10) &&
                (!Logged(peers[1], "Net script: the lobby is in play") ||
                 !Logged(peers[2], "Net script: the lobby is in play")))
                return "a joiner's lobby level did not come into play";
            // Only the host's launch starts a joiner's mission, after the
            // host's lobby ended for it.
            const bool hostLeftLobby = Logged(host, "Net script: the lobby ended");
            if (hostLeftLobby && m_launchedAt == Clock::time_point()) {
                m_launchedAt = Clock::now();
                AskDaemonCounters();
            }
            if (!hostLeftLobby && (Logged(peers[1], "Net script: the set-up") || Logged(peers[2], "Net script: the set-up")))
                return "a joiner started the mission before the host left its lobby";
            if (allReadySent == Clock::time_point() && Logged(host, "Net script: ready to deploy") &&
                Logged(peers[1], "Net script: ready to deploy") && Logged(peers[2], "Net script: ready to deploy"))
                allReadySent = Clock::now();
            if (!hostLeftLobby && allReadySent != Clock::time_point() &&
                Clock::now() > allReadySent + Scaled(10))
                return "the host did not relaunch in time after every human sent its ready flag";
            return "";
        };
        std::string problem;
        const bool ended = m_processes.WaitFor(
            [&] {
                problem = fault();
                if (problem.empty() && during)
                    during();
                return m_processes.AllExited(peers) || !problem.empty();
            },
            deadline);
        ASSERT_TRUE(problem.empty()) << problem << "\n" << m_processes.Tails();
        ASSERT_TRUE(ended) << "the match did not end before the deadline\n" << m_processes.Tails();
        // Where the time went, for the case's time bound.
        const auto since = [this](Clock::time_point at) {
            return at == Clock::time_point() ? -1.0 : std::chrono::duration<double>(at - m_caseStarted).count();
        };
        std::printf(
            "phases: joiners started at %.1f s, all in the lobby at %.1f s, launched at %.1f s, ended at %.1f s\n",
            since(joinersStarted), since(m_allInSession), since(m_launchedAt), since(Clock::now()));
        PrintTraffic(ticks);
    }

    void AskDaemonCounters() {
        if (m_daemon != nullptr && m_daemon->input >= 0) {
            [[maybe_unused]] const ssize_t written = write(m_daemon->input, "counters\n", 9);
        }
    }

    // What each peer sent through the daemon, per tick (30 a second): in
    // the lobby, from its coming into play on that peer to the host's
    // launch; in the mission, from the launch to the end of the match
    // (the mission's loading included) over its ticks. For the closing
    // note, not a verdict.
    void PrintTraffic(int ticks) {
        if (m_launchedAt == Clock::time_point())
            return;
        AskDaemonCounters();
        std::vector<std::string> lines;
        m_processes.WaitFor(
            [&] {
                lines = LinesAfter(m_daemon->text, "onlined sent:");
                return lines.size() >= 2 || m_daemon->exited;
            },
            Clock::now() + std::chrono::seconds(5));
        if (lines.size() < 2) {
            std::printf("traffic: the daemon gave no counters\n");
            return;
        }
        const auto atLaunch = SentBytes(lines[0]);
        const auto atEnd = SentBytes(lines[1]);
        constexpr double kTicksPerSecond = 30.0;
        for (const auto& [name, account] : m_accounts) {
            const auto launch = atLaunch.find(account);
            const auto end = atEnd.find(account);
            const auto lobbyFrom = m_lobbyInPlay.find(name);
            if (launch == atLaunch.end() || end == atEnd.end() || lobbyFrom == m_lobbyInPlay.end())
                continue;
            const double lobbySeconds = std::chrono::duration<double>(m_launchedAt - lobbyFrom->second).count();
            // A peer whose lobby came into play just before the launch sent
            // mostly its join: no rate per tick then.
            const std::string lobby =
                lobbySeconds >= 1.0
                    ? std::to_string(int(launch->second / (lobbySeconds * kTicksPerSecond) + 0.5)) + " bytes per tick"
                    : std::string("no rate");
            std::printf("traffic: %s sent %s in the lobby (%.0f bytes in %.1f s), %.0f bytes per "
                        "tick in the mission (%.0f bytes over %d ticks)\n",
                        name.c_str(), lobby.c_str(), launch->second, lobbySeconds, (end->second - launch->second) / ticks,
                        end->second - launch->second, ticks);
        }
    }

    std::string m_oxil, m_onlined, m_data, m_app;
    fs::path m_work;
    Processes m_processes;
    Child* m_daemon = nullptr;
    Clock::time_point m_allInSession;
    // Accounts by peer name; when each peer's lobby came into play; when
    // the host's lobby ended for the mission.
    std::map<std::string, int> m_accounts;
    std::map<std::string, Clock::time_point> m_lobbyInPlay;
    Clock::time_point m_launchedAt;
    Clock::time_point m_caseStarted = Clock::now();
    static constexpr int kLocalNetwork = 1;
    // PlayThree's session: 3 private, kLocalNetwork.
    int m_hostType = 3;
    // PlayThree's bound from the daemon's start to the match's end, some
    // seconds inside the case's CTest time-out, so that a case that takes
    // too long still reports every game's log tail.
    int m_deadlineSeconds = CaseSeconds() - 4;
    // C runs real-time frames (ticks per frame vary) rather than one tick a
    // frame: the case of every local difference needs it; elsewhere it
    // would only pace the match to the wall clock.
    bool m_realTimeC = false;
    // The daemon's options in PlayThree (its faults).
    std::vector<std::string> m_daemonFlags;
    // Flags a case adds to one peer of PlayThree's, by the peer's name.
    std::map<std::string, std::vector<std::string>> m_extraFlags;
    // Where a peer runs (its YxCONFIG and data), by its name; the build's
    // folder for the others.
    std::map<std::string, fs::path> m_peerFolders;
};

}  // namespace yx_e2e
