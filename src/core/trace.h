// Log output by tag and level, with listeners, the message-box and
// fatal-error slots, and the log file.
//
// Threading: Printf may be called from any thread. Listeners run on the
// printing thread under the trace lock (which that thread may take again),
// so a listener must not wait for another thread that prints.
#pragma once
#include <cstdarg>
#include <cstdint>

#if defined(__GNUC__)
#define YX_PRINTF_FORMAT(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))
#else
#define YX_PRINTF_FORMAT(fmtIndex, firstArg)
#endif

namespace Yx {

enum TraceLevel : int {
    TL_Error = 0,
    TL_Warning = 1,
    TL_Info = 2,
    TL_Spam = 3,
    TL_ToolsSpam = 4,
    TL_Default = TL_Info,
};

enum TraceTagId : int {
    TT_DebugEvent = 0,
    TT_Core = 1,  // assigned: the core runtime (allocator, containers, text)
    TT_Default = 2,
    TT_Gameplay = 3,
    TT_SAI = 4,
    TT_AIAvatar = 5,
    TT_Camera = 6,
    TT_Physics = 7,
    TT_Havok = 8,
    TT_Anim = 9,
    TT_Net = 10,
    TT_Voice = 11,
    TT_Render = 12,
    TT_Sound = 13,
    TT_VoiceEvent = 14,
    TT_Lua = 15,
    TT_Sim = 16,
    TT_Resource = 17,
    TT_Streaming = 18,
    TT_Messaging = 19,
    TT_Particle = 20,
    TT_Collada = 21,
    TT_Verlet = 22,
    TT_Gui = 23,
    TT_Munge = 24,
    TT_Input = 25,
    TT_SPU = 26,
    TT_Tile = 27,
    TT_Object = 28,  // assigned: the object model, reflection and text data
    TT_MSUserResearch = 29,
    TT_All = 30,  // as a tag for SetLevel: every tag
};

inline constexpr int kTraceTagCount = TT_All;

// The table of trace tags and their levels: a line of a tag is kept when its
// level is at or below the tag's level.
class TraceTag {
public:
    // TT_All sets every tag. Out-of-range tags or levels are ignored (logged).
    static void SetLevel(int tag, int level);
    static int GetLevel(int tag);
    // "TT_Camera"; "?" outside the table.
    static const char* Name(int tag);
};

class Trace {
public:
    using Listener = void (*)(void* context, int tag, int level, const char* text);
    // (kind, text, caption, box flags) -> the box's result.
    using MessageBoxHandler = int (*)(int kind, const char* text, const char* caption, uint32_t flags);
    // The third argument is the error text. May throw to unwind a parser.
    using FatalErrorCallback = void (*)(const char* file, int line, const char* text);

    static constexpr int kMaxListeners = 16;
    // Longer lines are cut to this many bytes (with the terminator).
    static constexpr int kMaxLine = 2048;
    // Message-box kinds and the default answer.
    enum { kBoxInfo = 0, kBoxError = 1, kBoxFatal = 2 };
    static constexpr int kBoxResultOk = 1;

    // Every tag back to TL_Default (which is also their level before main).
    static void InitTags();
    static bool IsEnabled(int tag, int level);
    // Writes one line when the tag's level lets it through: to every
    // listener, the debugger output and the log file.
    static void Printf(int tag, int level, const char* format, ...) YX_PRINTF_FORMAT(3, 4);
    static void VPrintf(int tag, int level, const char* format, va_list args);

    // False when the list is full or the pair is already listed.
    static bool AddListener(Listener listener, void* context);
    // After it returns the listener is not running and will not be called.
    static bool RemoveListener(Listener listener, void* context);

    // Null restores the default, which answers kBoxResultOk. Both answer the
    // previous slot value.
    static MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
    static int MessageBox(int kind, const char* text, const char* caption, uint32_t flags);

    // Answers the callback it replaces: a parser swaps in one that throws and
    // puts the old one back.
    static FatalErrorCallback SetFatalErrorCallback(FatalErrorCallback callback);
    // Logs the text as an error, calls the fatal-error callback (which may
    // throw), and when it returns shows a fatal message box and ends the
    // process.
    [[noreturn]] static void FatalError(const char* file, int line, const char* format, ...) YX_PRINTF_FORMAT(3, 4);

    // Lines also go to stderr unless switched off (tests keep their output
    // quiet when they provoke errors on purpose).
    static void SetDebugOutput(bool enabled);

    // Appends every kept line to the file; closes any earlier one. False when
    // it cannot be opened.
    static bool OpenLogFile(const char* path);
    static void FlushLogFile();
    static void CloseLogFile();
    // Shut-down: closes the log file.
    static void Shutdown();
};

// Context texts shown with error and warning lines: the innermost at most
// kMaxContextTexts of the calling thread. The caller keeps the buffer alive
// until it pops.
inline constexpr int kMaxContextTexts = 4;
// Buffer size of one context text, terminator included.
inline constexpr int kContextTextSize = 128;

// Formats into buffer (kContextTextSize bytes) and pushes it; answers buffer.
char* PushContextText(char* buffer, const char* format, ...) YX_PRINTF_FORMAT(2, 3);
// Lowers the depth by one, not below 0.
void PopContextText();
// The depth, which may exceed kMaxContextTexts; only the first four are kept.
int ContextTextCount();
// Kept text i (0 = outermost), null beyond the kept ones.
const char* ContextText(int index);

// Pushes on construction, pops on destruction.
class ScopedContextText {
public:
    template <typename... Args>
    explicit ScopedContextText(const char* format, Args... args) {
        PushContextText(m_text, format, args...);
    }
    ~ScopedContextText() { PopContextText(); }
    ScopedContextText(const ScopedContextText&) = delete;
    ScopedContextText& operator=(const ScopedContextText&) = delete;
    const char* Text() const { return m_text; }

private:
    char m_text[kContextTextSize];
};

}  // namespace Yx
