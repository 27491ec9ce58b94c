// A child process of a test: the online daemon, or the test program itself
// run again in a child role. Pipes reach its standard input, output and
// errors, and a command channel on its descriptors 3 (commands to it) and 4
// (answers from it). Every read waits on the pipe until a deadline (a value
// of DaemonClockMs), never on time alone. A child still running when the
// object goes (the test failed half-way) is ended by its pid.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Yx::test {

class SpawnedProcess {
public:
    enum Stream { kOutput = 0, kErrors = 1, kAnswers = 2 };
    struct Pipes {
        bool input = false;
        bool output = false;
        bool errors = false;
        bool channel = false;
    };

    SpawnedProcess() = default;
    ~SpawnedProcess();
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    // argv[0] is the program's path; environment adds NAME=value entries to
    // the test's own.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment, Pipes pipes);
    pid_t Pid() const { return m_pid; }

    // The next whole line of a stream (without its newline); false at the
    // stream's end or the deadline.
    bool ReadLine(Stream stream, std::string& line, uint64_t deadline);
    // Reads lines until one contains text.
    bool ReadUntil(Stream stream, const std::string& text, uint64_t deadline);
    // Everything read from a stream so far.
    const std::string& Text(Stream stream) const { return m_text[stream]; }

    // Writes a command line to the channel and answers the answer line
    // ("" when none came by the deadline).
    std::string Ask(const std::string& command, uint64_t deadline);
    void CloseInput();
    // Reads the streams to their ends, then reaps the child: status is its
    // exit code, or 128 + the signal that ended it. False at the deadline.
    bool Wait(uint64_t deadline, int& status);
    // Ends the child now (SIGKILL) and reaps it.
    void Kill();

private:
    // Reads what a stream has, waiting until the deadline; false when
    // nothing more will come by then.
    bool Fill(Stream stream, uint64_t deadline);

    pid_t m_pid = -1;
    int m_input = -1;
    int m_commands = -1;
    int m_read[3] = {-1, -1, -1};
    std::string m_pending[3];
    std::string m_text[3];
};

// The test program's own path.
std::string SelfPath();

}  // namespace Yx::test
