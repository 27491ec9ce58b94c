// The instruction budget of start-up scripts (the configuration files, the
// boot script and what it runs, the input bindings): a script that runs past
// it ends with a script error at its own line, "script ran past its budget
// of N instructions", so a `while true do end` in a downloaded file cannot
// hold the game before it can even be closed.
//
// Game-world scripts (a lock-step state, and the game's script state, where
// missions, notifications and the rules run) count per engine call into
// script: each call from the engine that is not already counted runs under
// the budget of one call (GameScriptCallBudget), and one that runs past it
// ends with the same error, the engine going on without it. The count is
// the same on every peer: the scripts run interpreted (the compiler is never
// on in a script state), so the same bytecode on the same inputs runs the
// same instructions, and every call starts its count afresh.
//
// Threading: a budget belongs to the thread that made it, which runs its
// state's scripts while it lives; one state under one budget at a time.
#pragma once
#include <cstdint>

struct lua_State;
struct lua_Debug;

namespace Yx {

// Library opener (see CallLibraryOpener), after base: an xpcall whose
// message handler cannot outlast a spent budget.
int OpenInstructionBudgets(lua_State* L);

// The setting's name in the configuration: millions of instructions, 0 for
// no budget.
inline constexpr const char kStartupScriptBudgetSetting[] = "StartupScriptBudget";
// Generous: the game's own start-up scripts run a few million instructions.
inline constexpr uint64_t kDefaultStartupScriptInstructions = 1000000000;

// The budget of start-up scripts (instructions; 0: none); the configuration
// sets it. Main thread, at start-up. The setter answers the previous one.
uint64_t SetStartupScriptInstructions(uint64_t instructions);
uint64_t StartupScriptInstructions();

// The setting of one Game-world call's budget: millions of instructions, 0
// for none. It decides where a runaway call ends, so peers must share it:
// it travels with the compatibility values.
inline constexpr const char kGameScriptCallBudgetSetting[] = "GameScriptCallBudget";
// Generous: a mission's callbacks run thousands of instructions.
inline constexpr uint64_t kDefaultGameScriptCallInstructions = 100000000;

// The budget of one Game-world call (instructions; 0: none). Main thread, at
// start-up; the setter answers the previous one.
uint64_t SetGameScriptCallInstructions(uint64_t instructions);
uint64_t GameScriptCallInstructions();

// The budget an engine call into L gets: GameScriptCallInstructions() when
// L's state runs Game-world scripts and no budget counts on this thread
// already (a call made from inside a counted one is part of it); 0 (none)
// otherwise. For ScriptInstructionBudget around the call.
uint64_t EngineCallInstructions(lua_State* L);

// Counts the instructions L's state runs (every coroutine of it) while it
// lives; past instructions, each further instruction raises the error, so
// a script that catches it still ends. 0: no budget. The hook L had before
// is put back at the end.
class ScriptInstructionBudget {
public:
    ScriptInstructionBudget(lua_State* L, uint64_t instructions);
    ~ScriptInstructionBudget();
    ScriptInstructionBudget(const ScriptInstructionBudget&) = delete;
    ScriptInstructionBudget& operator=(const ScriptInstructionBudget&) = delete;

    // Whether the scripts ran past the budget.
    bool Spent() const { return m_spent; }
    // Whether any budget counts on the calling thread.
    static bool AnyCounting();

private:
    static void Count(lua_State* L, lua_Debug* ar);

    lua_State* m_state;
    uint64_t m_total;
    uint64_t m_left;
    bool m_spent = false;
    ScriptInstructionBudget* m_outer;
    void (*m_previousHook)(lua_State*, lua_Debug*);
    int m_previousMask;
    int m_previousCount;
};

}  // namespace Yx
