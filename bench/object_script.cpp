// Crossing between C++ and scripts: a registered C++ function called from a
// script loop beside the same function called through a pointer in C++, and
// a script function called from C++ through LuaCallWithFormat beside the raw
// protected call. Global reads: a script's own globals and the standard
// library's names (`type`, `math.floor`, `tostring`). Then the compiler question: a hot arithmetic loop, the call
// loop, and a mix like the Game world's scripts (arithmetic, tables, string
// keys, engine calls), each interpreted (jit:0, as the host runs them) and
// with the trace compiler switched on by the benchmark itself (jit:1); and
// the cost of a Game-world call's instruction budget.
#include <benchmark/benchmark.h>

#include "object/script/lua_api.h"
#include "object/script/lua_call.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_instruction_budget.h"
#include "object/script/script_state.h"

namespace Yx {
namespace {

double g_sum = 0;

int Accumulate(lua_State* L) {
    g_sum += lua_tonumber(L, 1);
    return 0;
}

void AccumulateDirect(double value) { g_sum += value; }

struct BenchState {
    BenchState() {
        state.Create();
        OpenStandardLibraries(state.L());
        static const luaL_Reg functions[] = {{"Accumulate", Accumulate}, {nullptr, nullptr}};
        ScriptHost::RegisterNamespace(state.L(), "bench", functions);
        luaL_dostring(state.L(),
                      "function loop(n) local f = bench.Accumulate for i = 1, n do f(i) end end\n"
                      "function twice(x) return x * 2 end");
    }
    ScriptState state;
};

constexpr int kLoop = 1000;

void BM_CppFunctionFromScriptLoop(benchmark::State& s) {
    BenchState bench;
    lua_State* L = bench.state.L();
    for (auto _ : s) {
        lua_getglobal(L, "loop");
        lua_pushnumber(L, kLoop);
        lua_call(L, 1, 0);
    }
    s.SetItemsProcessed(s.iterations() * kLoop);
}
BENCHMARK(BM_CppFunctionFromScriptLoop);

void BM_CppFunctionThroughPointer(benchmark::State& s) {
    void (*volatile call)(double) = AccumulateDirect;
    for (auto _ : s) {
        for (int i = 1; i <= kLoop; ++i)
            call(i);
        benchmark::DoNotOptimize(g_sum);
    }
    s.SetItemsProcessed(s.iterations() * kLoop);
}
BENCHMARK(BM_CppFunctionThroughPointer);

void BM_ScriptFunctionByLuaCallWithFormat(benchmark::State& s) {
    BenchState bench;
    lua_State* L = bench.state.L();
    lua_getglobal(L, "twice");
    double result = 0;
    for (auto _ : s) {
        LuaCallWithFormat(kLuaNoSelf, L, "d/d", 3.0, &result);
        benchmark::DoNotOptimize(result);
    }
    s.SetItemsProcessed(s.iterations());
}
BENCHMARK(BM_ScriptFunctionByLuaCallWithFormat);

void BM_ScriptFunctionByRawProtectedCall(benchmark::State& s) {
    BenchState bench;
    lua_State* L = bench.state.L();
    for (auto _ : s) {
        lua_getglobal(L, "twice");
        lua_pushnumber(L, 3.0);
        lua_pcall(L, 1, 1, 0);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    s.SetItemsProcessed(s.iterations());
}
BENCHMARK(BM_ScriptFunctionByRawProtectedCall);

const char kGlobalScripts[] =
    "counter, step = 0, 1\n"
    "function own(n) for i = 1, n do counter = counter + step end return counter end\n"
    "function library(n) local x = 0 for i = 1, n do\n"
    "  if type(i) == 'number' then x = x + math.floor(i * 0.5) + math.abs(-i) end end return x end\n";

// Arguments: 0 the script's own globals (two reads and a write an
// iteration), 1 the standard library's names (three reads an iteration).
void BM_ScriptGlobals(benchmark::State& s) {
    BenchState bench;
    lua_State* L = bench.state.L();
    luaL_dostring(L, kGlobalScripts);
    const char* function = s.range(0) == 0 ? "own" : "library";
    for (auto _ : s) {
        lua_getglobal(L, function);
        lua_pushnumber(L, kLoop);
        lua_call(L, 1, 1);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    s.SetItemsProcessed(s.iterations() * kLoop);
}
BENCHMARK(BM_ScriptGlobals)->ArgName("library")->Arg(0)->Arg(1);

const char kCompilerScripts[] =
    "function hot(n) local x = 0 for i = 1, n do x = x + (i % 7) * 0.5 end return x end\n"
    "function mix(n)\n"
    "  local f = bench.Accumulate\n"
    "  local unit = { health = 100, armor = 5, pos = { x = 0, y = 0, z = 0 }, tags = {} }\n"
    "  local keys = { 'attack', 'defend', 'flee', 'idle' }\n"
    "  local acc = 0\n"
    "  for i = 1, n do\n"
    "    local pos = unit.pos\n"
    "    pos.x = pos.x + i * 0.25\n"
    "    pos.z = pos.z - i * 0.125\n"
    "    local damage = unit.health - unit.armor * (i % 7)\n"
    "    if damage > 80 then acc = acc + damage else acc = acc - damage * 0.25 end\n"
    "    local key = keys[i % 4 + 1]\n"
    "    unit.tags[key] = (unit.tags[key] or 0) + 1\n"
    "    if i % 3 == 0 then f(acc) end\n"
    "  end\n"
    "  return acc + pos_sum(unit.pos)\n"
    "end\n"
    "function pos_sum(p) return p.x + p.y + p.z end\n";

// Arguments: which script function (0 hot, 1 call loop, 2 mix) and whether
// the trace compiler is on.
void BM_ScriptCompiler(benchmark::State& s) {
    BenchState bench;
    lua_State* L = bench.state.L();
    luaL_dostring(L, kCompilerScripts);
    if (s.range(1)) {
        lua_pushcfunction(L, luaopen_jit);
        lua_call(L, 0, 0);
        luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_ON);
    }
    const char* function = s.range(0) == 0 ? "hot" : s.range(0) == 1 ? "loop" : "mix";
    for (auto _ : s) {
        lua_getglobal(L, function);
        lua_pushnumber(L, kLoop);
        lua_call(L, 1, 1);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    s.SetItemsProcessed(s.iterations() * kLoop);
}
BENCHMARK(BM_ScriptCompiler)->ArgNames({"script", "jit"})->ArgsProduct({{0, 1, 2}, {0, 1}});

// A Game-world call through LuaCallWithFormat into a lock-step state, with
// the instruction budget of an engine call (budget:1, as the game runs them)
// and without it (budget:0): what counting instructions costs.
void BM_GameWorldCallBudget(benchmark::State& s) {
    BenchState bench;
    lua_State* L = bench.state.L();
    bench.state.SetLockStep(true);
    luaL_dostring(L, kCompilerScripts);
    const uint64_t previous =
        SetGameScriptCallInstructions(s.range(1) != 0 ? kDefaultGameScriptCallInstructions : 0);
    lua_getglobal(L, s.range(0) == 0 ? "hot" : "mix");
    double result = 0;
    for (auto _ : s) {
        LuaCallWithFormat(kLuaNoSelf, L, "i/d", kLoop, &result);
        benchmark::DoNotOptimize(result);
    }
    lua_pop(L, 1);
    SetGameScriptCallInstructions(previous);
    s.SetItemsProcessed(s.iterations() * kLoop);
}
BENCHMARK(BM_GameWorldCallBudget)->ArgNames({"script", "budget"})->ArgsProduct({{0, 2}, {0, 1}});

}  // namespace
}  // namespace Yx
