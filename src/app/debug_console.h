// DebugConsole: the overlay of timed text lines at the bottom left of each
// frame (log messages, script errors, results of debug commands), and the
// running of debug commands: one line of Lua in the game's script state with
// the global "__currentPlayer" naming the player it acts for.
//
// One per process, created at start-up for the game's script state; it
// listens to the log from creation to destruction and is the console the
// script functions app.ToggleConsoleSpam and app.IsConsoleSpamEnabled act
// on.
//
// Threading: log messages arrive from any thread; Print and the listener
// take the console's lock, and so do Update and the copy of the lines that
// drawing uses. Commands run on the main thread only.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "core/array.h"
#include "core/string.h"

struct lua_State;

namespace Yx {

struct DebugTextConsole;

struct ConsoleColour {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
};

inline constexpr ConsoleColour kConsoleErrorColour{1.0f, 0.2f, 0.2f, 1.0f};

struct ConsoleLine {
    String text;
    float time = 0.0f;    // seconds left on screen
    bool sticky = false;  // given a negative time: stays until cleared
    ConsoleColour colour;
    uint64_t serial = 0;  // the console's count of lines printed, at this one
};

// A console line as drawn: its text (the placed line's own, valid while
// that line is), its colour (faded) and the pen position it is written at.
struct PlacedConsoleLine {
    const char* text = "";
    ConsoleColour colour;
    int32_t x = 0;
    int32_t y = 0;
};

// The box width the lines are measured for, in pixels.
inline constexpr int32_t kConsoleBoxWidth = 1280;
// The console's margin from the left and bottom edges, in pixels.
inline constexpr int32_t kConsoleMargin = 40;

// Places the lines at the bottom left of a back buffer backBufferHeight
// pixels tall, oldest at the top. measureHeight answers a text's height in
// a kConsoleBoxWidth box; a line it gives no height (the measurement
// failed) is left out. Non-sticky lines fade out during their last half
// second.
Array<PlacedConsoleLine> PlaceConsoleLines(const Array<ConsoleLine>& lines, int32_t lineHeight,
                                           int32_t backBufferHeight,
                                           const std::function<int32_t(const char*)>& measureHeight);

// Where a submitted command goes when a game session exists; filled by the
// session layer at start-up. The defaults: no session, so submitted
// commands are dropped.
struct DebugCommandRoute {
    // A session manager with a current session exists.
    bool (*hasSession)() = nullptr;
    // Sends the text through the lock-step input stream when the session's
    // gateway runs lock-step and is not playing back; false when it did not
    // (the command then runs here at once).
    bool (*submitLockStep)(const char* text) = nullptr;
};
// Answers the previous route.
DebugCommandRoute SetDebugCommandRoute(const DebugCommandRoute& route);

class DebugConsole {
public:
    static constexpr int kSpamVerbosity = 3;  // TL_Spam
    static constexpr int kDefaultVerbosity = 1;

    explicit DebugConsole(lua_State* scriptState);
    ~DebugConsole();
    DebugConsole(const DebugConsole&) = delete;
    DebugConsole& operator=(const DebugConsole&) = delete;

    // The console script functions act on; null when none exists.
    static DebugConsole* Current();

    // Appends a line; a negative time makes it sticky.
    void Print(const char* text, const ConsoleColour& colour, float seconds);
    // Advances the clock by at most 1/30 s and removes the lines whose time
    // ran out (sticky ones stay).
    void Update(float frameTime);
    void Clear();
    // A copy of the lines, oldest first.
    Array<ConsoleLine> Lines() const;
    // Writes the lines into the frame being built through writer, with its
    // font (nothing without one, or while the console is closed). Main
    // thread.
    void Draw(DebugTextConsole& writer, int32_t backBufferHeight) const;
    // Whether the console is open: only then are its lines drawn over the
    // game (a player's screen carries no log lines); closed at start. The
    // lines are kept, and the log keeps every message, either way.
    bool IsOpen() const { return m_open; }
    void SetOpen(bool open) { m_open = open; }

    // Runs the command here (player -1) or, in a lock-step game and unless
    // localOnly, on every peer at the same tick.
    void SubmitCommand(const char* text, bool localOnly);
    // Runs the command for the player: an expression prints its results
    // ("> " and the values joined with ", "); an error prints in red.
    void Execute(const char* text, int playerIndex);
    // "__currentPlayer" as a number; -1 when it is none.
    int GetCurrentPlayerIndex() const;
    // "__currentPlayer" becomes -1 (true) or nil (false).
    void SetCurrentPlayerGlobal(bool set);

    int Verbosity() const { return m_verbosity; }
    void SetVerbosity(int verbosity) { m_verbosity = verbosity; }
    // Set at start-up, before messages of other threads arrive.
    void SetTextColour(const ConsoleColour& colour) { m_textColour = colour; }
    const ConsoleColour& TextColour() const { return m_textColour; }
    float Clock() const { return m_clock; }

private:
    static void OnLog(void* context, int tag, int level, const char* text);

    ConsoleColour m_textColour;
    float m_clock = 0.0f;
    bool m_open = false;
    lua_State* m_state;
    std::atomic<int> m_verbosity{kDefaultVerbosity};  // read by the log listener on any thread
    mutable std::mutex m_lock;
    Array<ConsoleLine> m_lines;
    uint64_t m_serial = 0;
    // Draw's copy of the lines (main thread).
    mutable Array<ConsoleLine> m_drawn;
};

}  // namespace Yx
