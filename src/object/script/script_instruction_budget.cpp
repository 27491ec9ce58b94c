#include "object/script/script_instruction_budget.h"

#include <cinttypes>
#include <cstdio>

#include "object/script/lua_api.h"
#include "object/script/script_state.h"
#include "object/script/script_state_data.h"

namespace Yx {
namespace {

// Instructions between two counts: the hook's cost stays small, and a
// budget is kept to within this many.
constexpr int kCountStep = 1000;

uint64_t g_startupInstructions = kDefaultStartupScriptInstructions;
uint64_t g_gameCallInstructions = kDefaultGameScriptCallInstructions;
thread_local ScriptInstructionBudget* t_budget = nullptr;

int BudgetSpent(lua_State*);

// xpcall whose message handler is skipped once the budget is spent: the
// scripting library runs a handler with hooks off when the error came from
// a hook, so a handler that never ends could not be stopped. The handler is
// tail-called, so that a traceback it takes sees the frames it saw before.
const char kXpcall[] = R"lua(
local xpcall, spent = ...
return function(f, handler, ...)
  if handler == nil then return xpcall(f, handler, ...) end
  return xpcall(f, function(message)
    if spent() then return message end
    return handler(message)
  end, ...)
end
)lua";

}  // namespace

uint64_t SetStartupScriptInstructions(uint64_t instructions) {
    const uint64_t previous = g_startupInstructions;
    g_startupInstructions = instructions;
    return previous;
}

uint64_t StartupScriptInstructions() { return g_startupInstructions; }

uint64_t SetGameScriptCallInstructions(uint64_t instructions) {
    const uint64_t previous = g_gameCallInstructions;
    g_gameCallInstructions = instructions;
    return previous;
}

uint64_t GameScriptCallInstructions() { return g_gameCallInstructions; }

uint64_t EngineCallInstructions(lua_State* L) {
    if (L == nullptr || ScriptInstructionBudget::AnyCounting())
        return 0;
    const ScriptStateData& data = ScriptStateData::Of(L);
    const ScriptState* game = GameScriptState();
    const bool gameWorld = data.IsLockStep() || (game != nullptr && game->L() != nullptr &&
                                                  &ScriptStateData::Of(game->L()) == &data);
    return gameWorld ? g_gameCallInstructions : 0;
}

bool ScriptInstructionBudget::AnyCounting() { return t_budget != nullptr; }

ScriptInstructionBudget::ScriptInstructionBudget(lua_State* L, uint64_t instructions)
    : m_state(L),
      m_total(instructions),
      m_left(instructions),
      m_outer(t_budget),
      m_previousHook(L != nullptr ? lua_gethook(L) : nullptr),
      m_previousMask(L != nullptr ? lua_gethookmask(L) : 0),
      m_previousCount(L != nullptr ? lua_gethookcount(L) : 0) {
    if (L == nullptr || instructions == 0)
        return;
    t_budget = this;
    lua_sethook(L, &Count, LUA_MASKCOUNT, kCountStep);
}

ScriptInstructionBudget::~ScriptInstructionBudget() {
    if (m_state == nullptr || m_total == 0)
        return;
    t_budget = m_outer;
    lua_sethook(m_state, m_previousHook, m_previousMask, m_previousCount);
}

namespace {

int BudgetSpent(lua_State* L) {
    lua_pushboolean(L, t_budget != nullptr && t_budget->Spent());
    return 1;
}

}  // namespace

int OpenInstructionBudgets(lua_State* L) {
    lua_settop(L, 0);
    if (luaL_loadbuffer(L, kXpcall, sizeof(kXpcall) - 1, "=instruction budget") != 0)
        return lua_error(L);
    lua_getglobal(L, "xpcall");
    lua_pushcfunction(L, BudgetSpent);
    lua_call(L, 2, 1);
    lua_setglobal(L, "xpcall");
    return 0;
}

void ScriptInstructionBudget::Count(lua_State* L, lua_Debug*) {
    ScriptInstructionBudget* budget = t_budget;
    if (budget == nullptr)
        return;
    if (!budget->m_spent) {
        if (budget->m_left > uint64_t(kCountStep)) {
            budget->m_left -= kCountStep;
            return;
        }
        budget->m_spent = true;
        // From now on every instruction raises.
        lua_sethook(L, &Count, LUA_MASKCOUNT, 1);
    }
    char text[96];
    std::snprintf(text, sizeof text, "script ran past its budget of %" PRIu64 " instructions", budget->m_total);
    // Level 0 inside a hook is the script's own frame.
    luaL_where(L, 0);
    lua_pushstring(L, text);
    lua_concat(L, 2);
    lua_error(L);
}

}  // namespace Yx
