// "-test-script FILE" of the tests' copy of the program: a player's session
// written as steps, each taken once the one before it is done, that drive
// the game through the window's event queue alone (keys typed) and wait on
// what the game logs, so that one run can go from the title to a mission
// and back the way a person does.
//
//   # a comment
//   timeout FRAMES     how long a later wait may take (default 3000 frames)
//   wait TEXT          until a line logged since the last wait ended holds TEXT
//   shown TEXT         until a visible interface movie draws a text field
//                      whose whole text is TEXT (a sign's prompt, say: no
//                      log line says so)
//   frames N           N frames
//   press CODE [N]     the key (a set-1 scan code) down, up N frames later (3)
//   down CODE, up CODE the key held while later steps run, then let go
//   shot FILE          a frame built after the step began written to the
//                      PNG FILE (the third one presented)
//   console LINE       LINE typed into the debug console, as a developer
//                      does (a cheat the game's console offers, say)
//
// The run closes the game after the last step ("the script ran to its
// end") or at a wait that timed out (an error naming the script's line);
// the program's exit code then says the script failed.
//
// Threading: Parse anywhere; a Runner on the main thread, its log listener
// on whichever thread logs.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Yx::test_script {

struct Step {
    enum class Kind { kTimeout, kWait, kShown, kFrames, kPress, kDown, kUp, kShot, kConsole };
    Kind kind = Kind::kFrames;
    uint64_t number = 0;  // frames, or a key's scan code
    uint64_t hold = 0;    // press: frames the key stays down
    std::string text;     // wait, shown: the text; shot: the file; console: the line
    uint32_t line = 0;    // in the script, from 1
};

// False with error naming the line for a step it does not know or whose
// values it refuses.
bool Parse(const std::string& text, std::vector<Step>& steps, std::string& error);

// What a runner does to the game. Called on the main thread.
class Host {
public:
    virtual ~Host() = default;
    virtual void PostKey(uint32_t code, bool down) = 0;
    // Asks for the next frame drawn as a PNG; Written answers once it is.
    virtual void RequestShot(const std::string& path) = 0;
    virtual bool ShotWritten(const std::string& path) = 0;
    // The line to the game's debug console, as typed there; false when
    // there is no console to take it.
    virtual bool Console(const std::string& line);
    // Whether a visible interface movie draws a field whose whole text is
    // text (UTF-8) now.
    virtual bool Shows(const std::string& text);
    virtual void Close() = 0;
};

class Runner {
public:
    Runner(std::vector<Step> steps, Host& host);
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Once a frame, at the end of its update.
    void OnFrame();
    // After the game has closed: a key press under way and the waits left
    // whose lines were logged by then count (a script may end on the quit
    // it asked for); the run has ended when no other step is left.
    void Settle();
    bool Failed() const { return m_failed; }
    bool Ended() const { return m_ended; }

private:
    static void Listen(void* context, int tag, int level, const char* text);
    // Whether the current step is done this frame.
    bool Advance(const Step& step);
    bool SeenSinceLastWait(const std::string& text);
    void Finish(bool failed);

    std::vector<Step> m_steps;
    Host& m_host;
    size_t m_next = 0;
    uint64_t m_frame = 0;
    uint64_t m_stepStart = 0;
    bool m_stepBegun = false;
    uint64_t m_timeout = 3000;
    uint32_t m_shotRound = 0;  // pictures of the shot step written so far
    uint32_t m_shotAsked = 0;  // pictures of it asked for so far
    bool m_failed = false;
    bool m_ended = false;
    std::mutex m_linesLock;
    std::vector<std::string> m_lines;  // logged since the last wait ended
};

}  // namespace Yx::test_script
