/*
 * Filters, formats and delivers log lines, and ends the process on fatal errors. Printf drops a
 * line by its tag's level without taking a lock and formats it on the stack; Emit then passes it
 * under one lock to the listeners, the debug output and the log file. The levels, handlers and
 * output switch are atomics, while the listener list, the walk depth and the log file belong to
 * that lock. Context texts and the print depth are per thread, so they need none.
 */
#include "core/trace.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/printf_format.h"
#include "core/seam_registry.h"
#include "platform/os/os_debug.h"
#include "platform/os/os_sync.h"

namespace Yx {
namespace {

// Indexed by tag value, so the order must match TraceTagId; a name out of place would make Name
// answer for the wrong tag.
constexpr const char* kTagNames[kTraceTagCount] = {
    "TT_DebugEvent", "TT_Core",      "TT_Default",    "TT_Gameplay", "TT_SAI",    "TT_AIAvatar",
    "TT_Camera",     "TT_Physics",   "TT_Havok",      "TT_Anim",     "TT_Net",    "TT_Voice",
    "TT_Render",     "TT_Sound",     "TT_VoiceEvent", "TT_Lua",      "TT_Sim",    "TT_Resource",
    "TT_Streaming",  "TT_Messaging", "TT_Particle",   "TT_Collada",  "TT_Verlet", "TT_Gui",
    "TT_Munge",      "TT_Input",     "TT_SPU",        "TT_Tile",     "TT_Object", "TT_MSUserResearch",
};

// Constant-initialised to TL_Default, so the tags are set before main and
// before any static initialiser prints.
#define YX_TEN_DEFAULTS                                                                                         \
    TL_Default, TL_Default, TL_Default, TL_Default, TL_Default, TL_Default, TL_Default, TL_Default, TL_Default, \
        TL_Default
// Three groups of ten give 30 entries. An entry left out would be zero, which is TL_Error, and
// would silence that tag's other lines.
std::atomic<int> g_levels[kTraceTagCount] = {YX_TEN_DEFAULTS, YX_TEN_DEFAULTS, YX_TEN_DEFAULTS};
#undef YX_TEN_DEFAULTS
static_assert(kTraceTagCount == 30, "one default level per tag");

struct ListenerEntry {
    Trace::Listener fn;
    void* context;
};

// Everything below is guarded by TraceLock(). All of it is trivially
// destructible, so tracing keeps working while exit routines run.
ListenerEntry g_listeners[Trace::kMaxListeners];
int g_listenerCount = 0;
// Above 0 while the lock's holder walks the listeners: a listener removed
// then leaves a hole (null function), so that the walk still reaches every
// later listener; the outermost walk closes the holes.
int g_walkDepth = 0;
std::FILE* g_logFile = nullptr;

int DefaultMessageBox(int, const char*, const char*, uint32_t) { return Trace::kBoxResultOk; }

// Never null, since SetMessageBoxHandler swaps null for the default; MessageBox calls through it
// without a check.
std::atomic<Trace::MessageBoxHandler> g_messageBox{&DefaultMessageBox};
std::atomic<Trace::FatalErrorCallback> g_fatalError{nullptr};
std::atomic<bool> g_debugOutput{true};

// A lock that is never destroyed.
OsCriticalSection& TraceLock() {
    // Placement new into static storage registers no destructor, so code that prints during exit
    // still finds a working lock. The static pointer has the first call build it, once even when
    // threads race.
    alignas(OsCriticalSection) static unsigned char storage[sizeof(OsCriticalSection)];
    static OsCriticalSection* lock = new (storage) OsCriticalSection();
    return *lock;
}

// Lines printed from inside a listener or the allocator's failure path are
// allowed one level deep, so a failing listener cannot recurse without end.
thread_local int t_printDepth = 0;

// Pointers to the callers' buffers, outermost first; the texts are not copied.
thread_local const char* t_contexts[kMaxContextTexts];
thread_local int t_contextDepth = 0;

bool ValidTag(int tag) { return tag >= 0 && tag < kTraceTagCount; }

// Formats into line (kMaxLine bytes), marking a cut line with "...".
void FormatLine(char* line, const char* format, va_list args) {
    int n = FormatV(line, Trace::kMaxLine, format, args);
    if (n < 0) {
        std::snprintf(line, Trace::kMaxLine, "(bad trace format: %s)", format ? format : "null");
    } else if (n >= Trace::kMaxLine) {
        // Overwrites the last four bytes, 2044 to 2047, with three dots and the terminator.
        std::memcpy(line + Trace::kMaxLine - 4, "...", 4);
    }
}

// Appends text to out (size bytes), cutting it to fit.
void AppendText(char* out, size_t size, size_t& len, const char* text) {
    while (*text && len + 1 < size)
        out[len++] = *text++;
    out[len] = '\0';
}

// With the trace lock held.
class ListenerWalk {
public:
    // The depth is a count and not a flag because a listener may print, which starts a second walk
    // on the same thread inside the first.
    ListenerWalk() { ++g_walkDepth; }
    ~ListenerWalk() {
        if (--g_walkDepth > 0)
            return;
        // Moves live entries down over the holes in their old order: A, hole, C becomes A, C with
        // kept at 2.
        int kept = 0;
        for (int i = 0; i < g_listenerCount; ++i) {
            if (g_listeners[i].fn)
                g_listeners[kept++] = g_listeners[i];
        }
        g_listenerCount = kept;
    }
    ListenerWalk(const ListenerWalk&) = delete;
    ListenerWalk& operator=(const ListenerWalk&) = delete;
};

void Emit(int tag, int level, const char* line) {
    // Held through the output as well, so lines from different threads do not mix and the log file
    // cannot be closed during a write.
    OsLock lock(TraceLock());
    {
        ListenerWalk walk;
        // A listener added by a listener hears from the next line on.
        const int count = g_listenerCount;
        // The function pointer is tested at each step, because a listener called earlier in this
        // walk may have removed a later one.
        for (int i = 0; i < count; ++i) {
            if (g_listeners[i].fn)
                g_listeners[i].fn(g_listeners[i].context, tag, level, line);
        }
    }

    const bool toDebug = g_debugOutput.load(std::memory_order_relaxed);
    if (!toDebug && !g_logFile)
        return;
    // Listeners get the bare line; the prefix and the contexts are added only for the debug output
    // and the log file.
    char out[Trace::kMaxLine + kMaxContextTexts * kContextTextSize + 16];
    // AppendText keeps len at most room - 1, which leaves one byte for the newline and one for the
    // final null even when the text is cut.
    const size_t room = sizeof out - 1;  // the newline always fits
    size_t len = 0;
    out[0] = '\0';
    const char* prefix = level == TL_Error ? "Error: " : level == TL_Warning ? "Warning: " : "";
    AppendText(out, room, len, prefix);
    AppendText(out, room, len, line);
    if (level <= TL_Warning) {
        // Contexts "level" and "door" give " [in level / door]".
        for (int i = 0; const char* context = ContextText(i); ++i) {
            AppendText(out, room, len, i ? " / " : " [in ");
            AppendText(out, room, len, context);
        }
        if (ContextText(0))
            AppendText(out, room, len, "]");
    }
    out[len++] = '\n';
    out[len] = '\0';
    if (toDebug)
        OsDebugOutput(out);
    if (g_logFile) {
        std::fputs(out, g_logFile);
        // Errors are flushed at once, so they are not lost in the stdio buffer if the process then
        // ends abruptly.
        if (level == TL_Error)
            std::fflush(g_logFile);
    }
}

}  // namespace

void Trace::InitTags() {
    for (auto& level : g_levels)
        level.store(TL_Default, std::memory_order_relaxed);
}

void TraceTag::SetLevel(int tag, int level) {
    // TL_Error is the lowest level allowed, so no tag can be set to drop its errors.
    if (level < TL_Error || level > TL_ToolsSpam) {
        Trace::Printf(TT_Core, TL_Error, "TraceTag::SetLevel: level %d of %s out of range", level, Name(tag));
        return;
    }
    if (tag == TT_All) {
        for (auto& l : g_levels)
            l.store(level, std::memory_order_relaxed);
    } else if (ValidTag(tag)) {
        g_levels[tag].store(level, std::memory_order_relaxed);
    } else {
        Trace::Printf(TT_Core, TL_Error, "TraceTag::SetLevel: no trace tag %d", tag);
    }
}

// TT_All is not a table entry, so asking for its level gives TL_Error.
int TraceTag::GetLevel(int tag) { return ValidTag(tag) ? g_levels[tag].load(std::memory_order_relaxed) : TL_Error; }

const char* TraceTag::Name(int tag) {
    if (tag == TT_All)
        return "TT_All";
    return ValidTag(tag) ? kTagNames[tag] : "?";
}

bool Trace::IsEnabled(int tag, int level) {
    // An unknown tag still reports its errors.
    return level <= (ValidTag(tag) ? g_levels[tag].load(std::memory_order_relaxed) : static_cast<int>(TL_Error));
}

void Trace::Printf(int tag, int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    VPrintf(tag, level, format, args);
    va_end(args);
}

void Trace::VPrintf(int tag, int level, const char* format, va_list args) {
    // The depth is 0 for an ordinary line and 1 for a line printed from within it; at 2 the line
    // is dropped.
    if (!IsEnabled(tag, level) || t_printDepth > 1)
        return;
    ++t_printDepth;
    char line[kMaxLine];
    FormatLine(line, format, args);
    Emit(tag, level, line);
    --t_printDepth;
}

bool Trace::AddListener(Listener listener, void* context) {
    if (!listener)
        return false;
    OsLock lock(TraceLock());
    // The same function may be listed again with another context; only an equal pair is refused.
    for (int i = 0; i < g_listenerCount; ++i)
        if (g_listeners[i].fn == listener && g_listeners[i].context == context)
            return false;
    // Holes left during a walk still count towards the limit until the outermost walk ends.
    if (g_listenerCount == kMaxListeners)
        return false;
    g_listeners[g_listenerCount++] = {listener, context};
    return true;
}

bool Trace::RemoveListener(Listener listener, void* context) {
    if (!listener)
        return false;
    // Taking the lock waits for a walk on another thread to finish, so a depth above 0 seen below
    // means that this very thread is inside a listener.
    OsLock lock(TraceLock());
    for (int i = 0; i < g_listenerCount; ++i) {
        if (g_listeners[i].fn == listener && g_listeners[i].context == context) {
            if (g_walkDepth > 0) {
                g_listeners[i].fn = nullptr;
                return true;
            }
            // Keep the order: listeners see lines in the order they were added.
            std::memmove(&g_listeners[i], &g_listeners[i + 1], sizeof(ListenerEntry) * size_t(g_listenerCount - i - 1));
            --g_listenerCount;
            return true;
        }
    }
    return false;
}

Trace::MessageBoxHandler Trace::SetMessageBoxHandler(MessageBoxHandler handler) {
    return g_messageBox.exchange(handler ? handler : &DefaultMessageBox);
}

int Trace::MessageBox(int kind, const char* text, const char* caption, uint32_t flags) {
    return g_messageBox.load()(kind, text ? text : "", caption ? caption : "", flags);
}

Trace::FatalErrorCallback Trace::SetFatalErrorCallback(FatalErrorCallback callback) {
    return g_fatalError.exchange(callback);
}
YX_SEAM("Trace::SetMessageBoxHandler", "core", g_messageBox.load() != &DefaultMessageBox);
YX_SEAM("Trace::SetFatalErrorCallback", "core", g_fatalError.load() != nullptr);

void Trace::FatalError(const char* file, int line, const char* format, ...) {
    // Formatted here once, because the callback and the message box need the text as well as the
    // log.
    char text[kMaxLine];
    va_list args;
    va_start(args, format);
    FormatLine(text, format, args);
    va_end(args);
    // Logging and flushing come first, because a callback that throws leaves this function at once
    // and skips the message box and the abort.
    Printf(TT_Default, TL_Error, "%s(%d): fatal error: %s", file ? file : "?", line, text);
    FlushLogFile();
    if (FatalErrorCallback callback = g_fatalError.load())
        callback(file, line, text);
    MessageBox(kBoxFatal, text, "Fatal Error", 0);
    std::abort();
}

void Trace::SetDebugOutput(bool enabled) { g_debugOutput.store(enabled); }

bool Trace::OpenLogFile(const char* path) {
    // Opened before the lock is taken, so other threads can go on printing meanwhile.
    std::FILE* file = path ? std::fopen(path, "a") : nullptr;
    {
        OsLock lock(TraceLock());
        if (g_logFile)
            std::fclose(g_logFile);
        // A failed open stores null here, so logging to the earlier file ends as well.
        g_logFile = file;
    }
    if (!file)
        Printf(TT_Core, TL_Error, "Trace::OpenLogFile: cannot open \"%s\"", path ? path : "");
    return file != nullptr;
}

void Trace::FlushLogFile() {
    OsLock lock(TraceLock());
    if (g_logFile)
        std::fflush(g_logFile);
}

void Trace::CloseLogFile() {
    OsLock lock(TraceLock());
    if (g_logFile) {
        std::fclose(g_logFile);
        g_logFile = nullptr;
    }
}

void Trace::Shutdown() { CloseLogFile(); }

char* PushContextText(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = FormatV(buffer, kContextTextSize, format, args);
    va_end(args);
    // A failed format leaves an empty text, which is still pushed so that the matching pop stays
    // right.
    if (n < 0)
        buffer[0] = '\0';
    // Deeper contexts count but are not kept, so every pop stays matched.
    if (t_contextDepth < kMaxContextTexts)
        t_contexts[t_contextDepth] = buffer;
    ++t_contextDepth;
    return buffer;
}

// Example: after five pushes the depth is 5 with four texts kept; the first pop lowers it to 4 and
// loses none of them.
void PopContextText() {
    if (t_contextDepth > 0)
        --t_contextDepth;
}

int ContextTextCount() { return t_contextDepth; }

const char* ContextText(int index) {
    int kept = t_contextDepth < kMaxContextTexts ? t_contextDepth : kMaxContextTexts;
    return index >= 0 && index < kept ? t_contexts[index] : nullptr;
}

}  // namespace Yx
