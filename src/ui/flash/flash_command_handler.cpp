/*
 * Turns the commands a Flash movie sends into Lua calls, built-in answers or game commands.
 * Callback sorts them: a call is either built up by Begin, Push and Exec over several commands, or
 * compiled from text by Evaluate. Both ways end in RunCall, and WriteResults stores what it
 * returns in the movie variable that the command names. An open call lives on the Lua stack
 * between commands, with m_base as the height below it and m_argumentCount as the values above the
 * function, so other users of that stack must leave it balanced.
 */
#include "ui/flash/flash_command_handler.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "core/hash.h"
#include "core/name.h"
#include "core/string.h"
#include "core/trace.h"
#include "core/wstring.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/languages.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_loader.h"
#include "object/script/script_state_data.h"
#include "platform/flash/kit_value.h"
#include "platform/flash/movie_view.h"
#include "platform/flash/var_ref.h"
#include "profile/data/game_options.h"
#include "render/device/graphics_manager.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_markup.h"
#include "ui/flash/local_game_options.h"

namespace Yx {

namespace {

// The order matters: Callback takes every kind from kCommandGetLineCodeText on as a built-in. A
// new built-in goes after it and needs a case in RunBuiltIn; other kinds go before it.
enum CommandKind : int32_t {
    kCommandOther,
    kCommandBegin,
    kCommandExec,
    kCommandBoolean,
    kCommandNumber,
    kCommandString,
    kCommandGetLineCodeText,
    kCommandDisableMovie,
    kCommandIsNativeResolution,
    kCommandGetCurrentLanguage,
};

struct KnownCommand {
    const char* name;
    CommandKind kind;
};

constexpr KnownCommand kKnownCommands[] = {
    {"L:Begin", kCommandBegin},
    {"L:Exec", kCommandExec},
    {"boolean", kCommandBoolean},
    {"number", kCommandNumber},
    {"string", kCommandString},
    {"GetLineCodeText", kCommandGetLineCodeText},
    {"DisableMovie", kCommandDisableMovie},
    {"IsNativeResolution", kCommandIsNativeResolution},
    {"GetCurrentLanguage", kCommandGetCurrentLanguage},
};
constexpr size_t kKnownCount = sizeof(kKnownCommands) / sizeof(kKnownCommands[0]);

// The names' hashes, computed once.
struct KnownHashes {
    uint32_t hashes[kKnownCount];
    KnownHashes() {
        for (size_t i = 0; i < kKnownCount; ++i)
            hashes[i] = HashString(kKnownCommands[i].name);
    }
};

// A name whose hash matches is compared as text too: another text with the
// same hash is no built-in.
CommandKind Recognise(const char* name, size_t length) {
    static const KnownHashes known;
    const uint32_t hash = HashStringN(name, length);
    // The lengths are compared before the bytes because name need not end at length: of
    // "L:Exec(x)" only the first 6 characters belong to the name.
    for (size_t i = 0; i < kKnownCount; ++i)
        if (known.hashes[i] == hash && std::strlen(kKnownCommands[i].name) == length &&
            std::memcmp(kKnownCommands[i].name, name, length) == 0)
            return kKnownCommands[i].kind;
    return kCommandOther;
}

// "GetLineCodeText" looks up only names of 11 characters with a digit
// fifth ("KTPC081TEXT").
constexpr size_t kLineCodeNameLength = 11;
constexpr size_t kLineCodeNameDigit = 4;

constexpr const char* kCurrentPlayerGlobal = "__currentPlayer";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The global is -1 while set and nil otherwise, which is the same to Lua as not being there.
// RunCall brackets each call with the two.
void SetCurrentPlayerGlobal(lua_State* L, bool set) {
    if (set)
        lua_pushinteger(L, -1);
    else
        lua_pushnil(L);
    LuaRawSetGlobal(L, kCurrentPlayerGlobal);
}

// Pushes the value at the dotted path: the first part from the globals,
// every further one from the table before it; a part read from anything but
// a table is nil (no metamethod runs). One slot.
void PushPath(lua_State* L, const char* path, size_t length) {
    size_t at = 0;
    bool first = true;
    while (true) {
        const char* dot = static_cast<const char*>(std::memchr(path + at, '.', length - at));
        const size_t end = dot != nullptr ? size_t(dot - path) : length;
        if (first) {
            lua_pushlstring(L, path + at, end - at);
            lua_rawget(L, LUA_GLOBALSINDEX);
            first = false;
        } else if (lua_type(L, -1) == LUA_TTABLE) {
            lua_pushlstring(L, path + at, end - at);
            lua_rawget(L, -2);
            lua_remove(L, -2);
        } else {
            lua_pop(L, 1);
            lua_pushnil(L);
        }
        if (dot == nullptr)
            return;
        at = end + 1;
    }
}

// A result as the movie keeps it.
flashkit::Value ResultValue(lua_State* L, int index) {
    // Booleans become 1 or 0. Nil, tables, functions and text that the value does not accept
    // become null.
    flashkit::Value value;
    switch (lua_type(L, index)) {
        case LUA_TNUMBER:
            value.SetNumber(double(lua_tonumber(L, index)));
            break;
        case LUA_TBOOLEAN:
            value.SetNumber(lua_toboolean(L, index) ? 1.0 : 0.0);
            break;
        case LUA_TSTRING: {
            size_t length = 0;
            const char* text = lua_tolstring(L, index, &length);
            if (!value.SetStringUtf8(std::string_view(text, length)))
                value.SetNull();
            break;
        }
        default:
            value.SetNull();
            break;
    }
    return value;
}

// Without a graphics manager the answer is yes.
bool DisplayIsWidescreen() {
    const GraphicsManager* graphics = GraphicsManager::Get();
    return graphics == nullptr || graphics->IsWidescreen();
}

}  // namespace

void FlashFSCommandHandler::Callback(flashkit::MovieView*, const char* command, const char* argument) {
    if (command == nullptr)
        return;
    if (argument == nullptr)
        argument = "";
    const char* nameEnd = std::strchr(command, '(');
    const size_t nameLength = nameEnd != nullptr ? size_t(nameEnd - command) : std::strlen(command);
    const CommandKind kind = Recognise(command, nameLength);
    if (kind == kCommandBegin) {
        Begin(argument, std::strlen(argument));
        return;
    }
    // While a call is open, each command other than L:Begin and L:Exec is an argument. A
    // built-in's name or an unknown one is not run but passed as nil, which keeps the later
    // arguments in their places.
    if (m_callOpen) {
        if (kind == kCommandExec)
            Exec(argument);
        else
            Push(kind, argument);
        return;
    }
    if (kind >= kCommandGetLineCodeText) {
        RunBuiltIn(kind, argument);
        return;
    }
    if (m_current != nullptr && m_manager.OfferGameCommand(command, argument, *m_current))
        return;
    // "Menu.Open()" with argument "result" calls the function at Menu.Open without arguments and
    // writes what it returns to result; no text is compiled.
    if (nameEnd != nullptr && nameEnd[1] == ')') {
        Begin(command, nameLength);
        Exec(argument);
        return;
    }
    Evaluate(command, argument);
}

// The smaller height is used because lua_settop would otherwise fill up with nils: with m_base 3 a
// top of 6 is cut to 3, while a top of 2 stays.
void FlashFSCommandHandler::Abandon() {
    if (m_callOpen && m_scripts != nullptr)
        lua_settop(m_scripts, std::min(lua_gettop(m_scripts), m_base));
    m_callOpen = false;
    m_argumentCount = 0;
}

void FlashFSCommandHandler::Begin(const char* path, size_t length) {
    lua_State* L = m_scripts;
    // A sequence never closed leaves nothing behind.
    Abandon();
    if (L == nullptr || !lua_checkstack(L, 2))
        return;
    // Taken before the function is pushed, so the function sits at m_base + 1 and the first
    // argument at m_base + 2. A path that leads nowhere pushes nil, and the call then fails inside
    // lua_pcall.
    m_base = lua_gettop(L);
    m_callOpen = true;
    m_dropReported = false;
    PushPath(L, path, length);
}

// Adds one slot and one to the count together, as Exec checks the stack height against the count.
// Arguments over the limit change neither, so the call is still made with the first ones, and the
// warning comes once per call.
void FlashFSCommandHandler::Push(int32_t kind, const char* argument) {
    lua_State* L = m_scripts;
    if (m_argumentCount >= kMaxArguments || !lua_checkstack(L, 1)) {
        if (!m_dropReported)
            Trace::Printf(TT_Gui, TL_Warning, "Flash: a call takes at most %d arguments; '%.64s' and later dropped",
                          int(kMaxArguments), argument);
        m_dropReported = true;
        return;
    }
    switch (kind) {
        // Only the exact text "true" is true. For numbers, strtod reads the leading part: "12px"
        // gives 12, and text without a number gives 0.
        case kCommandBoolean:
            lua_pushboolean(L, std::strcmp(argument, "true") == 0);
            break;
        case kCommandNumber:
            lua_pushnumber(L, lua_Number(std::strtod(argument, nullptr)));
            break;
        case kCommandString:
            lua_pushstring(L, argument);
            break;
        default:
            lua_pushnil(L);
            break;
    }
    ++m_argumentCount;
}

// With m_base 4 and 2 arguments the top must be 7: four slots below, the function and its
// arguments. Whether or not the call is made, Abandon closes the sequence.
void FlashFSCommandHandler::Exec(const char* variable) {
    lua_State* L = m_scripts;
    const int32_t arguments = m_argumentCount;
    // Someone else changed the stack meanwhile: the call is not made.
    const bool intact = L != nullptr && lua_gettop(L) == m_base + 1 + arguments;
    if (intact)
        RunCall(arguments, variable);
    Abandon();
}

// Expects the function and its arguments on top of the stack and leaves neither them nor any
// results: a top of 7 with 2 arguments gives base 4, and every way out returns to it.
void FlashFSCommandHandler::RunCall(int32_t arguments, const char* variable) {
    lua_State* L = m_scripts;
    const int base = lua_gettop(L) - arguments - 1;
    if (!lua_checkstack(L, kCallStackRoom)) {
        lua_settop(L, base);
        return;
    }
    // The movies are this machine's: their calls must not move what the
    // Game world's scripts see.
    const LocalScriptWork local(L);
    // lua_pcall comes back here even after a script error, so the global is cleared on both paths.
    SetCurrentPlayerGlobal(L, true);
    const int status = lua_pcall(L, arguments, LUA_MULTRET, 0);
    SetCurrentPlayerGlobal(L, false);
    // An error's message is dropped with the rest.
    if (status == 0) {
        const int results = lua_gettop(L) - base;
        if (results > 0 && *variable != '\0')
            WriteResults(base + 1, results, variable);
    }
    lua_settop(L, base);
}

void FlashFSCommandHandler::Evaluate(const char* command, const char* variable) {
    lua_State* L = m_scripts;
    // Text only: precompiled bytes never run.
    if (L == nullptr || command[0] == '\x1b' || !lua_checkstack(L, 2))
        return;
    const int base = lua_gettop(L);
    // The prefix turns an expression into a chunk that hands its value back; "a, b" gives two
    // results. If it does not compile, the message left on the stack is dropped with it.
    const String chunk = String::Concat("return ", command);
    if (LoadScriptBuffer(L, chunk.CStr(), chunk.Length(), "=Flash") != 0) {
        lua_settop(L, base);
        return;
    }
    RunCall(0, variable);
}

// One result is written as a plain value, several as an array counted from 0: with first 5 and
// count 3, stack slots 5, 6 and 7 become elements 0, 1 and 2. m_current is read under FlashLock,
// which is held until the last write.
void FlashFSCommandHandler::WriteResults(int32_t first, int32_t count, const char* variable) {
    // Nowhere to write while no movie is current.
    OsLock lock(FlashLock());
    flashkit::MovieView* view = m_current != nullptr ? m_current->View() : nullptr;
    if (view == nullptr)
        return;
    if (count == 1) {
        view->SetVariable(variable, ResultValue(m_scripts, first));
        return;
    }
    flashkit::VarRef array(view, variable);
    if (!array.IsValid() || !array.SetArrayLength(uint32_t(count)))
        return;
    for (int32_t i = 0; i < count; ++i) {
        const flashkit::Value value = ResultValue(m_scripts, first + i);
        view->SetVariableArray(variable, uint32_t(i), &value, 1);
    }
}

void FlashFSCommandHandler::RunBuiltIn(int32_t kind, const char* argument) {
    static const Name returnedLineCode = Name::Intern("_g_returnedLineCode");
    static const Name returnedLanguage = Name::Intern("_g_returnedLanguage");
    OsLock lock(FlashLock());
    FlashMovieInstance* movie = m_current;
    if (movie == nullptr)
        return;
    switch (kind) {
        case kCommandGetLineCodeText: {
            WString text;
            const size_t length = std::strlen(argument);
            if (length == kLineCodeNameLength && IsDigit(argument[kLineCodeNameDigit]))
                LineCodeMarkup(std::string_view(argument, length), CurrentFlashMarkupContext(), text);
            // Written even when the name was not looked up: the text is then empty and replaces an
            // earlier answer.
            movie->SetWString(returnedLineCode, std::u16string_view(text.CStr(), text.Length()));
            return;
        }
        case kCommandDisableMovie:
            // Hidden at its next update.
            movie->SetVisible(false);
            return;
        case kCommandIsNativeResolution:
            movie->SetPathNumber(argument, DisplayIsWidescreen() ? 1.0f : 0.0f);
            return;
        case kCommandGetCurrentLanguage: {
            const GameOptions* options = LocalGameOptions();
            const int32_t language = options != nullptr ? options->selectedLanguage : GameOptions::DefaultLanguage();
            // A language number without a registered name is answered with an empty string.
            const Name* name = EnumRegistry::FindName(typeid(Languages), language);
            movie->SetString(returnedLanguage, name != nullptr ? name->CStr() : "");
            return;
        }
        default:
            return;
    }
}

}  // namespace Yx
