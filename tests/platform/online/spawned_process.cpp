/*
 * Runs a child process over pipes and collects what it writes. Start makes the pipes, spawns the
 * child and keeps the parent's ends; Fill is the one place that reads them, adding each chunk to a
 * pending buffer, which ReadLine consumes, and to a full text, which is kept. Wait drains the
 * streams before it reaps, because a child blocked on a full pipe could not exit. A value of -1
 * marks a descriptor that is not open and, in m_pid, that there is no child to reap.
 */
#include "platform/online/spawned_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/online/daemon_socket.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace Yx::test {

namespace {

// The channel's descriptors in the child.
constexpr int kCommandFd = 3;
constexpr int kAnswerFd = 4;
// Where the channel's ends wait before the spawn, clear of 3 and 4.
constexpr int kHighFd = 64;

// Resets the caller's variable, so a second close does nothing and cannot hit a number the system
// has since given to another file.
void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A pipe whose ends close on exec (the child gets only what is dup'ed).
bool MakePipe(int ends[2]) { return ::pipe2(ends, O_CLOEXEC) == 0; }

}  // namespace

std::string SelfPath() {
    char self[4096];
    // readlink adds no terminating zero, so the string is built from the length; a failure gives
    // an empty string.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    return length > 0 ? std::string(self, size_t(length)) : std::string();
}

SpawnedProcess::~SpawnedProcess() {
    Kill();
    CloseFd(m_input);
    CloseFd(m_commands);
    for (int& fd : m_read)
        CloseFd(fd);
}

bool SpawnedProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                           Pipes pipes) {
    // Pipes that were not asked for stay at -1, which lets the closing and handing over below run
    // without checks.
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    int errors[2] = {-1, -1};
    int commands[2] = {-1, -1};
    int answers[2] = {-1, -1};
    if ((pipes.input && !MakePipe(input)) || (pipes.output && !MakePipe(output)) ||
        (pipes.errors && !MakePipe(errors)) || (pipes.channel && (!MakePipe(commands) || !MakePipe(answers))))
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets the read end of its input and the write ends of its outputs. dup2 leaves
    // close-on-exec off on the copy, so 0, 1 and 2 survive the exec while the originals close.
    if (pipes.input)
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    if (pipes.output)
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    if (pipes.errors)
        posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    int highCommands = -1;
    int highAnswers = -1;
    // New pipes take the lowest free numbers, which may be 3 or 4. If answers[1] were 3, putting
    // the commands on 3 would overwrite it before its own turn, and a dup2 onto the same number
    // could leave close-on-exec set. Copies at 64 or above avoid both.
    if (pipes.channel) {
        highCommands = ::fcntl(commands[0], F_DUPFD_CLOEXEC, kHighFd);
        highAnswers = ::fcntl(answers[1], F_DUPFD_CLOEXEC, kHighFd);
        posix_spawn_file_actions_adddup2(&actions, highCommands, kCommandFd);
        posix_spawn_file_actions_adddup2(&actions, highAnswers, kAnswerFd);
    }
    // The given entries go first: glibc's getenv answers the first match, so they win over an
    // inherited variable of the same name.
    std::vector<std::string> variables = environment;
    for (char** e = environ; *e != nullptr; ++e)
        variables.push_back(*e);
    // Pointers are taken once the strings are all in place, since a growing vector would move
    // them.
    std::vector<char*> env;
    for (std::string& variable : variables)
        env.push_back(variable.data());
    env.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> arguments;
    for (std::string& arg : args)
        arguments.push_back(arg.data());
    arguments.push_back(nullptr);
    // The path is used as given, without a search of PATH. posix_spawn answers an error number, so
    // anything but 0 is a failure.
    if (posix_spawn(&m_pid, arguments[0], &actions, nullptr, arguments.data(), env.data()) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    CloseFd(highCommands);
    CloseFd(highAnswers);
    // The parent keeps its ends only.
    CloseFd(input[0]);
    // Needed for the streams to end: while the parent held a write end itself, its reads would
    // wait on after the child had gone.
    CloseFd(output[1]);
    CloseFd(errors[1]);
    CloseFd(commands[0]);
    CloseFd(answers[1]);
    // Stored after a failed spawn too, so the destructor closes them.
    m_input = input[1];
    m_read[kOutput] = output[0];
    m_read[kErrors] = errors[0];
    m_commands = commands[1];
    m_read[kAnswers] = answers[0];
    return m_pid > 0;
}

// True means that another look is worthwhile, also after an interrupted read. At the stream's end
// the descriptor is closed and becomes -1, at the deadline it stays open; Wait tells the two apart
// by that.
bool SpawnedProcess::Fill(Stream stream, uint64_t deadline) {
    const int fd = m_read[stream];
    if (fd < 0)
        return false;
    const uint64_t now = DaemonClockMs();
    if (now >= deadline)
        return false;
    pollfd waiting = {fd, POLLIN, 0};
    // Positive here, as a passed deadline has returned already. poll takes an int, so a huge wait
    // is capped instead of turning negative, which would mean no limit.
    const uint64_t wait = deadline - now;
    if (::poll(&waiting, 1, wait > uint64_t(INT_MAX) ? INT_MAX : int(wait)) <= 0)
        return false;
    char chunk[4096];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) {
        if (got < 0 && errno == EINTR)
            return true;
        CloseFd(m_read[stream]);
        return false;
    }
    m_pending[stream].append(chunk, size_t(got));
    m_text[stream].append(chunk, size_t(got));
    return true;
}

// Looks at the pending text before it reads, so lines that came in one chunk need no new wait.
// From "a\nb\nc" it answers "a", then "b"; "c" waits for its newline, and if the stream ends first
// it is found in Text alone.
bool SpawnedProcess::ReadLine(Stream stream, std::string& line, uint64_t deadline) {
    for (;;) {
        const size_t end = m_pending[stream].find('\n');
        if (end != std::string::npos) {
            line = m_pending[stream].substr(0, end);
            m_pending[stream].erase(0, end + 1);
            return true;
        }
        if (!Fill(stream, deadline))
            return false;
    }
}

// The lines passed over, and the matching one, are consumed: the next ReadLine starts behind the
// match.
bool SpawnedProcess::ReadUntil(Stream stream, const std::string& text, uint64_t deadline) {
    std::string line;
    while (ReadLine(stream, line, deadline))
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Commands and answers pair up by their order alone, so the child has to send exactly one line for
// each command.
std::string SpawnedProcess::Ask(const std::string& command, uint64_t deadline) {
    const std::string line = command + "\n";
    std::string answer;
    if (m_commands < 0 || ::write(m_commands, line.data(), line.size()) != ssize_t(line.size()) ||
        !ReadLine(kAnswers, answer, deadline))
        return std::string();
    return answer;
}

// Gives the child an end of file on both its input and its commands. A child that reads until then
// must get this before Wait; the answers can still be read.
void SpawnedProcess::CloseInput() {
    CloseFd(m_input);
    CloseFd(m_commands);
}

bool SpawnedProcess::Wait(uint64_t deadline, int& status) {
    for (Stream stream : {kOutput, kErrors, kAnswers}) {
        while (m_read[stream] >= 0)
            if (!Fill(stream, deadline) && m_read[stream] >= 0)
                return false;
    }
    int raw = 0;
    if (m_pid <= 0 || ::waitpid(m_pid, &raw, 0) != m_pid)
        return false;
    // Forgotten once reaped, as the system may reuse the number and Kill would then hit a
    // stranger.
    m_pid = -1;
    // An exit code of 3 stays 3; an end by SIGKILL, signal 9, gives 137.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return true;
}

// Does nothing after Wait has reaped the child. The waitpid behind the signal keeps a zombie from
// staying.
void SpawnedProcess::Kill() {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

}  // namespace Yx::test
