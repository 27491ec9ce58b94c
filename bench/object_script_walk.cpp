// The ordered table walk of script states against the scripting library's
// raw `next` (a plain state with the same standard libraries, the compiler
// off as in script states): a whole pairs
// traversal, the emptiness test `next(t) == nil` (and script states' own
// yes/no test table.isempty(t), whose peer is the raw next(t) == nil), and the drain idiom
// (`local k = next(t) while k ~= nil do t[k] = nil k = next(t) end`), each
// over tables of string keys. Items are keys visited (walk, drain) or tests
// made (emptiness).
#include <benchmark/benchmark.h>

#include "object/script/lua_api.h"
#include "object/script/script_state.h"

namespace Yx {
namespace {

const char kFunctions[] = R"lua(
function Build(n)
  local t = {}
  for i = 1, n do t["key" .. i] = i end
  return t
end
function Walk(t)
  local count = 0
  for k, v in pairs(t) do count = count + 1 end
  return count
end
function TestEmpty(t, rounds)
  local empty = 0
  for i = 1, rounds do if next(t) == nil then empty = empty + 1 end end
  return empty
end
function TestIsEmpty(t, rounds)
  local empty = 0
  for i = 1, rounds do if table.isempty(t) then empty = empty + 1 end end
  return empty
end
function Drain(t)
  local k = next(t)
  while k ~= nil do t[k] = nil k = next(t) end
end
)lua";

constexpr int kEmptyRounds = 100;

// One state of either kind with the functions above and a table of keys.
class WalkState {
public:
    WalkState(bool ordered, int keys) {
        if (ordered) {
            m_state.Create();
            OpenStandardLibraries(m_state.L());
            L = m_state.L();
        } else {
            m_plain = luaL_newstate();
            const lua_CFunction openers[] = {luaopen_base, luaopen_table, luaopen_string, luaopen_math};
            for (lua_CFunction opener : openers) {
                lua_pushcfunction(m_plain, opener);
                lua_call(m_plain, 0, 0);
            }
            L = m_plain;
        }
        luaL_dostring(L, kFunctions);
        Build(keys);
    }
    ~WalkState() {
        if (m_plain != nullptr)
            lua_close(m_plain);
    }

    // The global table t gets keys keys.
    void Build(int keys) {
        lua_getglobal(L, "Build");
        lua_pushnumber(L, keys);
        lua_call(L, 1, 1);
        lua_setglobal(L, "t");
    }
    // name(t, argument) and its number.
    double Call(const char* name, double argument = 0) {
        lua_getglobal(L, name);
        lua_getglobal(L, "t");
        lua_pushnumber(L, argument);
        lua_call(L, 2, 1);
        const double result = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return result;
    }

private:
    ScriptState m_state;
    lua_State* m_plain = nullptr;
    lua_State* L = nullptr;
};

template <bool Ordered>
void BM_Walk(benchmark::State& s) {
    const int keys = static_cast<int>(s.range(0));
    WalkState state(Ordered, keys);
    for (auto _ : s)
        benchmark::DoNotOptimize(state.Call("Walk"));
    s.SetItemsProcessed(s.iterations() * keys);
}

template <bool Ordered>
void BM_TestEmpty(benchmark::State& s) {
    WalkState state(Ordered, static_cast<int>(s.range(0)));
    for (auto _ : s)
        benchmark::DoNotOptimize(state.Call("TestEmpty", kEmptyRounds));
    s.SetItemsProcessed(s.iterations() * kEmptyRounds);
}

template <bool Ordered>
void BM_TestIsEmpty(benchmark::State& s) {
    WalkState state(Ordered, static_cast<int>(s.range(0)));
    for (auto _ : s)
        benchmark::DoNotOptimize(state.Call("TestIsEmpty", kEmptyRounds));
    s.SetItemsProcessed(s.iterations() * kEmptyRounds);
}

template <bool Ordered>
void BM_Drain(benchmark::State& s) {
    const int keys = static_cast<int>(s.range(0));
    WalkState state(Ordered, keys);
    for (auto _ : s) {
        state.Call("Drain");
        s.PauseTiming();
        state.Build(keys);
        s.ResumeTiming();
    }
    s.SetItemsProcessed(s.iterations() * keys);
}

BENCHMARK(BM_Walk<true>)->Name("OrderedWalk")->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Walk<false>)->Name("RawWalk")->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_TestEmpty<true>)->Name("OrderedNextIsNil")->Arg(0)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_TestEmpty<false>)->Name("RawNextIsNil")->Arg(0)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_TestIsEmpty<true>)->Name("OrderedIsEmpty")->Arg(0)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Drain<true>)->Name("OrderedDrain")->Arg(1000)->Arg(4000)->Arg(16000);
BENCHMARK(BM_Drain<false>)->Name("RawDrain")->Arg(1000)->Arg(4000)->Arg(16000);

}  // namespace
}  // namespace Yx
