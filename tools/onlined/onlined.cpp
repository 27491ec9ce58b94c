// onlined: the online daemon. One online platform (users, peer sessions and
// packets, lobbies, statistics) served over TCP on a loopback address, so
// that several processes of one machine host, join and play one game.
//
//   onlined --listen 127.0.0.1:0 [--app <file>] [--credential-file <path>] [--<limit> <n>]...
//
// --app names the application's services on the platform: a text file of
// "leaderboard <name>" and "achievement <name>" lines (# starts a comment;
// data/online/platform.txt is the game's). A line it cannot take ends the
// daemon before it listens, naming the line.
// The first line on standard output, flushed at once, names the port it
// listens on ("onlined listening on 127.0.0.1:<port>"): port 0 takes an
// ephemeral one, which is how a test or a script learns it. The second
// names the file that holds the controller credential ("onlined controller
// credential in <path>"), made at start, readable by the daemon's user only
// (mode 0600) and removed at the end: by default in a new private folder
// under $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp. Games need no credential.
// The limits (see OnlineDaemonSettings) are --max-connections,
// --connections-per-second, --max-pending-connections, --hello-deadline-ms
// and --max-queued-bytes (per receiver). The faults every pair starts with
// (OnlineFaults; controllers change them later) are --loss (a fraction
// 0-1 of unreliable sends lost), --latency-ms and --jitter-ms (unreliable
// sends) and --reliable-latency-ms (reliable ones; without it, the
// latency), each at most a minute; --account-loss <n>:<fraction> puts one
// account's user on a lossy line as well (its unreliable sends both ways,
// kept when a controller changes the others). The daemon ends on SIGTERM or
// SIGINT and when its standard input closes, so a test that dies leaves no
// daemon behind. Log lines go to standard error.
// What each account sent to peers (every packet the platform took, lost
// ones included) goes to standard output, flushed, as one line
// "onlined sent: account <n> <bytes> bytes <packets> packets; ..." for
// each line "counters" on standard input (other lines are ignored) and
// once more when the daemon ends.
#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/trace.h"
#include "platform/online/online_daemon.h"

namespace {

// The write end of the stop pipe: a stop signal closes it, once.
std::atomic<int> g_stopWriter{-1};

void OnStopSignal(int) {
    const int writer = g_stopWriter.exchange(-1);
    if (writer >= 0)
        ::close(writer);
}

int Usage() {
    std::fprintf(stderr,
                 "usage: onlined --listen <127.x.y.z:port> [--app <file>] [--credential-file <path>] "
                 "[--max-connections <n>] "
                 "[--connections-per-second <n>] [--max-pending-connections <n>] [--hello-deadline-ms <n>] "
                 "[--max-queued-bytes <n>] [--loss <0-1>] [--latency-ms <n>] [--jitter-ms <n>] "
                 "[--reliable-latency-ms <n>] [--account-loss <account>:<0-1>]\n");
    return 2;
}

constexpr uint64_t kDayMs = 24ull * 60 * 60 * 1000;

// A whole number option's value; false for anything else.
bool ReadCount(const char* text, uint64_t& value) {
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && *end == 0;
}

// A fraction from 0 to 1 in decimal; false for anything else.
bool ReadFraction(const char* text, double& value) {
    if (text == nullptr || ((*text < '0' || *text > '9') && *text != '.'))
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return errno == 0 && *end == 0 && value >= 0.0 && value <= 1.0;
}

// "<account>:<fraction>": that account's user alone on a lossy line.
bool ReadAccountLoss(const char* text, Yx::OnlineFaults& faults) {
    const char* colon = text != nullptr ? std::strchr(text, ':') : nullptr;
    if (colon == nullptr)
        return false;
    const std::string number(text, colon);
    uint64_t account = 0;
    if (!ReadCount(number.c_str(), account) || account == 0 || account > UINT32_MAX ||
        !ReadFraction(colon + 1, faults.lossyUserLoss))
        return false;
    faults.lossyUser = Yx::OnlineHub::UserIdFor(uint32_t(account));
    return true;
}

// Sets the limit or starting fault an option names; false for an unknown
// option or value.
bool SetLimit(const char* option, const char* text, Yx::OnlineDaemonSettings& settings) {
    Yx::OnlineFaults& faults = settings.hub.faults;
    if (std::strcmp(option, "--loss") == 0)
        return ReadFraction(text, faults.loss);
    if (std::strcmp(option, "--account-loss") == 0)
        return ReadAccountLoss(text, faults);
    uint64_t value = 0;
    if (!ReadCount(text, value))
        return false;
    const bool fits32 = value <= UINT32_MAX;
    if (std::strcmp(option, "--max-connections") == 0 && fits32)
        settings.maxConnections = uint32_t(value);
    else if (std::strcmp(option, "--connections-per-second") == 0 && fits32)
        settings.connectionsPerSecond = uint32_t(value);
    else if (std::strcmp(option, "--max-pending-connections") == 0 && fits32 && value > 0)
        settings.maxPendingConnections = uint32_t(value);
    else if (std::strcmp(option, "--hello-deadline-ms") == 0 && value <= kDayMs)
        settings.helloDeadlineMs = value;
    else if (std::strcmp(option, "--max-queued-bytes") == 0)
        settings.hub.maxQueuedBytesPerReceiver = value;
    else if (std::strcmp(option, "--latency-ms") == 0 && value <= Yx::OnlineFaults::kMaxDelayMs)
        faults.latencyMs = uint32_t(value);
    else if (std::strcmp(option, "--jitter-ms") == 0 && value <= Yx::OnlineFaults::kMaxDelayMs)
        faults.jitterMs = uint32_t(value);
    else if (std::strcmp(option, "--reliable-latency-ms") == 0 && value <= Yx::OnlineFaults::kMaxDelayMs)
        faults.reliableLatencyMs = int32_t(value);
    else
        return false;
    return true;
}

// Writes the credential to a new file only this user can read. The path is
// the one given, else one in a new private folder (folder set to remove it
// at the end). False, with a line on standard error, when that fails.
bool WriteCredentialFile(const Yx::String& credential, std::string& path, std::string& folder) {
    if (path.empty()) {
        // The first of the user's runtime folder, the temporary folder and
        // /tmp where a private folder can be made.
        const char* const bases[] = {std::getenv("XDG_RUNTIME_DIR"), std::getenv("TMPDIR"), "/tmp"};
        for (const char* base : bases) {
            if (base == nullptr || base[0] != '/')
                continue;
            std::string pattern = std::string(base) + "/onlined-XXXXXX";
            if (::mkdtemp(pattern.data()) != nullptr) {
                folder = pattern;
                break;
            }
        }
        if (folder.empty()) {
            std::fprintf(stderr, "onlined: cannot make a private folder for the credential: %s\n",
                         std::strerror(errno));
            return false;
        }
        path = folder + "/controller.credential";
    }
    // A new file, never one that exists or a link someone left there.
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) {
        std::fprintf(stderr, "onlined: cannot make the credential file %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    const std::string line = std::string(credential.CStr()) + "\n";
    const bool written = ::write(file, line.data(), line.size()) == ssize_t(line.size());
    ::close(file);
    if (!written)
        std::fprintf(stderr, "onlined: cannot write the credential file %s\n", path.c_str());
    return written;
}

// Configures the hub's leaderboards and achievements from the file at path;
// false, with a line on standard error naming the fault, when it cannot.
bool LoadApplication(const char* path, Yx::OnlineHub& hub) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        std::fprintf(stderr, "onlined: cannot read the application file %s: %s\n", path, std::strerror(errno));
        return false;
    }
    std::vector<std::string> achievements;
    char buffer[512];
    bool ok = true;
    for (int number = 1; ok && std::fgets(buffer, sizeof buffer, file) != nullptr; ++number) {
        std::string line(buffer);
        const bool whole = !line.empty() && line.back() == '\n';
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        const size_t space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string name = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (!whole && !std::feof(file))
            ok = false;
        else if (line.empty() || line[0] == '#')
            continue;
        else if (word == "leaderboard")
            ok = hub.AddLeaderboard(name.c_str());
        else if (word == "achievement" && !name.empty() && name.size() <= Yx::kOnlineMaxNameBytes)
            achievements.push_back(name);
        else
            ok = false;
        if (!ok)
            std::fprintf(stderr, "onlined: %s:%d: not a leaderboard or achievement of 1-%u bytes, or a repeated one\n",
                         path, number, Yx::kOnlineMaxNameBytes);
    }
    std::fclose(file);
    std::vector<const char*> names;
    for (const std::string& name : achievements)
        names.push_back(name.c_str());
    return ok && (names.empty() || hub.SetAchievementNames(names.data(), uint32_t(names.size())));
}

// One line of what every account sent so far.
void PrintSentCounts(const Yx::OnlineHub& hub) {
    Yx::Array<Yx::OnlineSentCount> counts;
    hub.SentCounts(counts);
    std::string line = "onlined sent:";
    for (const Yx::OnlineSentCount& count : counts) {
        char entry[96];
        std::snprintf(entry, sizeof entry, " account %u %llu bytes %llu packets;", Yx::PlatformIdAccount(count.user),
                      static_cast<unsigned long long>(count.bytes), static_cast<unsigned long long>(count.packets));
        line += entry;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Collects standard input's lines and answers each "counters" line.
class InputLines {
public:
    explicit InputLines(const Yx::OnlineHub& hub) : m_hub(hub) {}
    void Take(const char* bytes, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            if (bytes[i] != '\n') {
                // A line longer than any command is no command.
                if (m_line.size() < kLongestLine)
                    m_line += bytes[i];
                continue;
            }
            if (m_line == "counters")
                PrintSentCounts(m_hub);
            m_line.clear();
        }
    }

private:
    static constexpr size_t kLongestLine = 64;
    const Yx::OnlineHub& m_hub;
    std::string m_line;
};

void RemoveCredentialFile(const std::string& path, const std::string& folder) {
    if (!path.empty())
        ::unlink(path.c_str());
    if (!folder.empty())
        ::rmdir(folder.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const char* endpoint = nullptr;
    const char* application = nullptr;
    std::string credentialPath;
    Yx::OnlineDaemonSettings settings;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--listen") == 0 && i + 1 < argc)
            endpoint = argv[++i];
        else if (std::strcmp(argv[i], "--app") == 0 && i + 1 < argc)
            application = argv[++i];
        else if (std::strcmp(argv[i], "--credential-file") == 0 && i + 1 < argc && argv[i + 1][0] != 0)
            credentialPath = argv[++i];
        else if (i + 1 < argc && SetLimit(argv[i], argv[i + 1], settings))
            ++i;
        else
            return Usage();
    }
    if (endpoint == nullptr)
        return Usage();

    // Writes to a closed connection come back as errors (MSG_NOSIGNAL);
    // a closed log pipe must not end the daemon either.
    std::signal(SIGPIPE, SIG_IGN);
    int stopPipe[2];
    if (::pipe2(stopPipe, O_CLOEXEC) != 0) {
        std::perror("onlined: pipe");
        return 1;
    }
    g_stopWriter.store(stopPipe[1]);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    Yx::OnlineDaemon daemon(settings);
    if (daemon.ControllerCredential().IsEmpty()) {
        std::fprintf(stderr, "onlined: the system's random generator gave no credential\n");
        return 1;
    }
    if (application != nullptr && !LoadApplication(application, daemon.Hub()))
        return 1;
    if (!daemon.Listen(endpoint))
        return 1;
    std::string credentialFolder;
    if (!WriteCredentialFile(daemon.ControllerCredential(), credentialPath, credentialFolder)) {
        RemoveCredentialFile(std::string(), credentialFolder);
        return 1;
    }
    std::printf("onlined listening on %.*s:%u\nonlined controller credential in %s\n",
                int(std::strrchr(endpoint, ':') - endpoint), endpoint, unsigned(daemon.Port()), credentialPath.c_str());
    std::fflush(stdout);

    const int watched[] = {STDIN_FILENO, stopPipe[0]};
    InputLines input(daemon.Hub());
    daemon.Run(watched, 2, [&input](uint32_t which, const char* bytes, size_t size) {
        if (which == 0)
            input.Take(bytes, size);
    });
    PrintSentCounts(daemon.Hub());
    RemoveCredentialFile(credentialPath, credentialFolder);
    Yx::Trace::Printf(Yx::TT_Net, Yx::TL_Info, "onlined: stopped");
    ::close(stopPipe[0]);
    return 0;
}
