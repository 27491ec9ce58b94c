// FlashFSCommandHandler: what movies send. A command is recognised by the
// hash of its name (its text up to the first "(") and then by the name's
// text itself:
//
//   "L:Begin" path       starts a call of the Lua function at the dotted
//                        path (globals, then fields of tables, read raw)
//   "boolean" "number" "string" arg   push one argument (64 at most)
//   "L:Exec" variable    runs the call; its results go to the variable
//   any other command inside a sequence pushes nil.
//
// Outside a sequence the built-in queries write their answers into the
// current movie ("GetLineCodeText", "DisableMovie", "IsNativeResolution",
// "GetCurrentLanguage"); anything else is offered to the game's handler,
// then run as a call ("name()" with the argument naming the variable) or
// evaluated as a Lua expression (a text chunk named "Flash").
//
// A call runs protected with "__currentPlayer" set to -1; its error is
// dropped. One result sets the variable, two or more make it an array of
// them (numbers, Booleans as 1 or 0, strings; anything else null). Nothing
// is written while no movie is current. The script stack is left as the
// sequence found it, also when a new "L:Begin" abandons an open one.
//
// Ownership: the kit state owns it; each movie definition borrows it. Called
// under the Flash lock, synchronously inside a view's advance or event.
#pragma once
#include <cstdint>

#include "platform/flash/kit_handlers.h"

struct lua_State;

namespace Yx {

class FlashManager;
class FlashMovieInstance;

class FlashFSCommandHandler final : public flashkit::CommandHandler {
public:
    // A sequence takes at most this many arguments; further ones are
    // dropped with a warning.
    static constexpr int32_t kMaxArguments = 64;
    // Stack slots made ready before a call runs.
    static constexpr int32_t kCallStackRoom = 1200;

    // scripts: the game's script state (may be null: no calls); translator:
    // borrowed.
    FlashFSCommandHandler(FlashManager& manager, lua_State* scripts, flashkit::Translator* translator)
        : m_manager(manager), m_scripts(scripts), m_translator(translator) {}

    void Callback(flashkit::MovieView* view, const char* command, const char* argument) override;

    // The manager's current movie, set while a movie advances.
    void SetCurrentMovie(FlashMovieInstance* movie) { m_current = movie; }
    FlashMovieInstance* CurrentMovie() const { return m_current; }
    lua_State* Scripts() const { return m_scripts; }
    flashkit::Translator* GetTranslator() const { return m_translator; }
    // Between "L:Begin" and "L:Exec", and the arguments pushed so far.
    bool IsCallOpen() const { return m_callOpen; }
    int32_t ArgumentCount() const { return m_argumentCount; }

private:
    void Begin(const char* path, size_t length);
    void Push(int32_t kind, const char* argument);
    void Exec(const char* variable);
    // Runs the function under its arguments on top of the stack.
    void RunCall(int32_t arguments, const char* variable);
    void Evaluate(const char* command, const char* variable);
    void WriteResults(int32_t first, int32_t count, const char* variable);
    void RunBuiltIn(int32_t kind, const char* argument);
    void Abandon();

    FlashManager& m_manager;
    lua_State* m_scripts;
    flashkit::Translator* m_translator;
    FlashMovieInstance* m_current = nullptr;
    bool m_callOpen = false;
    // The stack's height when the open sequence began.
    int32_t m_base = 0;
    int32_t m_argumentCount = 0;
    bool m_dropReported = false;
};

}  // namespace Yx
