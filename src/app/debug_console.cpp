#include "app/debug_console.h"

#include <cstring>
#include <optional>

#include "core/math_util.h"
#include "core/trace.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_loader.h"
#include "object/script/script_state_data.h"
#include "object/script/script_values_to_text.h"
#include "render/device/debug_text_console.h"
#include "render/device/font.h"

namespace Yx {
namespace {

constexpr char kCurrentPlayerGlobal[] = "__currentPlayer";
constexpr float kMaxClockStep = 1.0f / 30.0f;
constexpr float kErrorLogSeconds = 10.0f;
constexpr float kLogSeconds = 3.0f;
constexpr float kCommandErrorSeconds = 5.0f;
constexpr float kResultSeconds = 3.0f;

DebugConsole* g_console = nullptr;
DebugCommandRoute g_route;

int ToggleConsoleSpam(lua_State*) {
    if (DebugConsole* console = DebugConsole::Current()) {
        console->SetVerbosity(console->Verbosity() == DebugConsole::kSpamVerbosity ? DebugConsole::kDefaultVerbosity
                                                                                   : DebugConsole::kSpamVerbosity);
    }
    return 0;
}

int IsConsoleSpamEnabled(lua_State* L) {
    const DebugConsole* console = DebugConsole::Current();
    lua_pushboolean(L, console != nullptr && console->Verbosity() == DebugConsole::kSpamVerbosity);
    return 1;
}

// game.QueueCommand(text): the command for the debug console. From
// Game-world work every peer reaches this call at the same tick, so each
// runs the command at once as the game's own (player 0's, alike on every
// peer) rather than sending it to all again; from this machine's own work it
// is submitted as a console line (in lock-step play every peer runs it).
int QueueCommand(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    if (lua_type(L, 1) != LUA_TSTRING)
        LuaArgError(L, 1, "string");
    DebugConsole* console = DebugConsole::Current();
    if (console == nullptr)
        return 0;
    // A copy: running the command empties this call's stack, which held the
    // only reference to a text made at run time.
    const String text(lua_tostring(L, 1));
    if (ScriptStateData::Of(L).IsGameWorldWork())
        console->Execute(text.CStr(), 0);
    else
        console->SubmitCommand(text.CStr(), false);
    return 0;
}

YX_SCRIPT_FUNCTION(game, "QueueCommand", QueueCommand)
YX_SCRIPT_FUNCTION(app, "ToggleConsoleSpam", ToggleConsoleSpam)
YX_SCRIPT_FUNCTION(app, "IsConsoleSpamEnabled", IsConsoleSpamEnabled)

}  // namespace

DebugCommandRoute SetDebugCommandRoute(const DebugCommandRoute& route) {
    const DebugCommandRoute previous = g_route;
    g_route = route;
    return previous;
}

DebugConsole::DebugConsole(lua_State* scriptState) : m_state(scriptState) {
    g_console = this;
    Trace::AddListener(OnLog, this);
}

DebugConsole::~DebugConsole() {
    Trace::RemoveListener(OnLog, this);
    if (g_console == this)
        g_console = nullptr;
}

DebugConsole* DebugConsole::Current() { return g_console; }

void DebugConsole::OnLog(void* context, int, int level, const char* text) {
    DebugConsole* console = static_cast<DebugConsole*>(context);
    if (level <= TL_Error)
        console->Print(text, kConsoleErrorColour, kErrorLogSeconds);
    else if (level <= console->m_verbosity)
        console->Print(text, console->m_textColour, kLogSeconds);
}

void DebugConsole::Print(const char* text, const ConsoleColour& colour, float seconds) {
    ConsoleLine line;
    line.text = text != nullptr ? text : "";
    line.time = seconds;
    line.sticky = seconds < 0.0f;
    line.colour = colour;
    std::lock_guard<std::mutex> hold(m_lock);
    line.serial = ++m_serial;
    m_lines.PushBack(line);
}

void DebugConsole::Update(float frameTime) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_clock += frameTime < kMaxClockStep ? frameTime : kMaxClockStep;
    // In place: a screen full of lines is not copied every frame.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_lines.Count(); ++i) {
        ConsoleLine& line = m_lines[i];
        line.time -= frameTime;
        if (!line.sticky && line.time < 0.0f)
            continue;
        if (kept != i)
            m_lines[kept] = static_cast<ConsoleLine&&>(line);
        ++kept;
    }
    m_lines.TryResize(kept);
}

void DebugConsole::Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_lines.Clear();
}

Array<ConsoleLine> DebugConsole::Lines() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lines;
}

Array<PlacedConsoleLine> PlaceConsoleLines(const Array<ConsoleLine>& lines, int32_t lineHeight,
                                           int32_t backBufferHeight,
                                           const std::function<int32_t(const char*)>& measureHeight) {
    Array<int32_t> heights;
    int64_t total = 0;
    for (const ConsoleLine& line : lines) {
        const int32_t height = Max(measureHeight(line.text.CStr()), 0);
        heights.PushBack(height);
        total += height;
    }
    Array<PlacedConsoleLine> placed;
    int64_t y = int64_t(backBufferHeight) - lineHeight - total - kConsoleMargin;
    for (uint32_t i = 0; i < lines.Count(); ++i) {
        if (heights[i] == 0)
            continue;
        const ConsoleLine& line = lines[i];
        PlacedConsoleLine out;
        out.text = line.text.CStr();
        out.colour = line.colour;
        if (!line.sticky)
            out.colour.a = Clamp(line.time * 2.0f, 0.0f, 1.0f);
        out.x = kConsoleMargin;
        out.y = int32_t(Clamp<int64_t>(y, INT32_MIN, INT32_MAX));
        placed.PushBack(out);
        // The writer moves down one line height; a taller (wrapped) line
        // takes the rest.
        y += Max(heights[i], lineHeight);
    }
    return placed;
}

void DebugConsole::Draw(DebugTextConsole& writer, int32_t backBufferHeight) const {
    const Font* font = writer.font;
    if (font == nullptr || !m_open)
        return;
    {
        // Draw's copy follows the lines by their serials (both ascending:
        // lines are appended and leave in order): only a new line's text is
        // copied, once.
        std::lock_guard<std::mutex> hold(m_lock);
        uint32_t drawn = 0;
        uint32_t kept = 0;
        for (const ConsoleLine& line : m_lines) {
            while (drawn < m_drawn.Count() && m_drawn[drawn].serial < line.serial)
                ++drawn;
            if (drawn < m_drawn.Count() && m_drawn[drawn].serial == line.serial) {
                if (kept != drawn)
                    m_drawn[kept] = static_cast<ConsoleLine&&>(m_drawn[drawn]);
                m_drawn[kept].time = line.time;
                ++drawn;
            } else if (kept < m_drawn.Count()) {
                m_drawn[kept] = line;
            } else {
                m_drawn.PushBack(line);
            }
            ++kept;
        }
        m_drawn.TryResize(kept);
    }
    const Array<PlacedConsoleLine> placed = PlaceConsoleLines(
        m_drawn, font->Height(), backBufferHeight,
        [font](const char* text) { return font->MeasureHeight(text, kConsoleBoxWidth); });
    for (const PlacedConsoleLine& line : placed) {
        writer.x = line.x;
        writer.y = line.y;
        writer.colour = Color(line.colour.r, line.colour.g, line.colour.b, line.colour.a);
        writer.Print(line.text);
    }
}

void DebugConsole::SubmitCommand(const char* text, bool localOnly) {
    if (text == nullptr || g_route.hasSession == nullptr || !g_route.hasSession())
        return;
    if (!localOnly && g_route.submitLockStep != nullptr && g_route.submitLockStep(text))
        return;
    Execute(text, -1);
}

void DebugConsole::Execute(const char* text, int playerIndex) {
    if (m_state == nullptr || text == nullptr)
        return;
    lua_State* L = m_state;
    // A command of this machine alone (not one every peer runs in the
    // tick) must not move what the Game world's scripts see.
    std::optional<LocalScriptWork> local;
    if (playerIndex < 0)
        local.emplace(L);
    lua_settop(L, 0);
    lua_pushinteger(L, playerIndex);
    lua_setglobal(L, kCurrentPlayerGlobal);

    // "return " first, so that an expression yields its value.
    const String expression = String::Concat("return ", text);
    int status = LoadScriptBuffer(L, expression.CStr(), expression.Length(), "");
    if (status != 0) {
        lua_settop(L, 0);
        status = LoadScriptBuffer(L, text, std::strlen(text), "");
    }
    if (status == 0)
        status = lua_pcall(L, 0, LUA_MULTRET, 0);
    if (status != 0) {
        const char* message = lua_tostring(L, -1);
        Print(message != nullptr ? message : "(error without a message)", kConsoleErrorColour, kCommandErrorSeconds);
    } else if (lua_gettop(L) > 0) {
        String results;
        ScriptValuesToText(L, results);
        Print(String::Concat("> ", results.CStr()).CStr(), m_textColour, kResultSeconds);
    }
    lua_settop(L, 0);
    lua_pushnil(L);
    lua_setglobal(L, kCurrentPlayerGlobal);
}

int DebugConsole::GetCurrentPlayerIndex() const {
    if (m_state == nullptr)
        return -1;
    lua_getglobal(m_state, kCurrentPlayerGlobal);
    const int index = lua_type(m_state, -1) == LUA_TNUMBER ? static_cast<int>(lua_tointeger(m_state, -1)) : -1;
    lua_pop(m_state, 1);
    return index;
}

void DebugConsole::SetCurrentPlayerGlobal(bool set) {
    if (m_state == nullptr)
        return;
    if (set)
        lua_pushinteger(m_state, -1);
    else
        lua_pushnil(m_state);
    lua_setglobal(m_state, kCurrentPlayerGlobal);
}

}  // namespace Yx
