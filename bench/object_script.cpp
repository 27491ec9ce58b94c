// Crossing between C++ and scripts: a registered C++ function called from a
// script loop beside the same function called through a pointer in C++, and
// a script function called from C++ through LuaCallWithFormat beside the raw
// protected call.
#include <benchmark/benchmark.h>

#include "object/script/lua_api.h"
#include "object/script/lua_call.h"
#include "object/script/script_function_registry.h"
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

}  // namespace
}  // namespace Yx
