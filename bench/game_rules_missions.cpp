// The mission tree's tick: one root Tick over 32 sub-missions whose scripts
// define "Tick" (each child's own tick, its notifications' copy, its "Tick"
// event through the script table), beside the floor, 32 bare
// LuaCallWithFormat calls of an empty Lua function with a self argument.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "core/string.h"
#include "game/rules/game_rules.h"
#include "game/rules/mission.h"
#include "object/script/lua_api.h"
#include "object/script/lua_call.h"
#include "object/script/script_loader.h"
#include "object/script/script_state.h"

namespace Yx {
namespace {

constexpr int kMissions = 32;
constexpr float kTickSeconds = 1.0f / 30.0f;

// Every mission script: a table whose "Tick" counts.
class BenchMissionScripts : public ScriptResourceSource {
public:
    ScriptResourceStatus Read(const char*, Array<char>& bytes) override {
        static const char kScript[] = "return {ticks = 0, Tick = function(self, dt) self.ticks = self.ticks + 1 end}";
        bytes.Append(kScript, uint32_t(std::strlen(kScript)));
        return ScriptResourceStatus::kFound;
    }
};

struct BenchGame {
    BenchGame() {
        state.Create();
        OpenGameLibraries(state.L());
        state.SetLockStep(true);
        previousState = SetGameScriptState(&state);
        previousSource = SetScriptResourceSource(&source);
    }
    ~BenchGame() {
        SetScriptResourceSource(previousSource);
        SetGameScriptState(previousState);
    }
    BenchMissionScripts source;
    ScriptState state;
    ScriptState* previousState = nullptr;
    ScriptResourceSource* previousSource = nullptr;
};

void BM_MissionTreeTick(benchmark::State& s) {
    BenchGame game;
    {
        GameRules rules;
        Mission* root = rules.CreateMission(nullptr, Name::Intern("BenchRoot"), nullptr, MissionDataRef());
        for (int i = 0; i < kMissions; ++i)
            root->StartSubMission(Name::Intern(String::Format("Bench%02d", i).CStr()), 0, "");
        root->Tick(kTickSeconds);  // starts them
        for (auto _ : s)
            root->Tick(kTickSeconds);
        s.SetItemsProcessed(s.iterations() * kMissions);
        Mission::Delete(root);
    }
}
BENCHMARK(BM_MissionTreeTick);

void BM_EmptyScriptCallsFloor(benchmark::State& s) {
    BenchGame game;
    lua_State* L = game.state.L();
    luaL_dostring(L, "return {}");
    const int self = luaL_ref(L, LUA_REGISTRYINDEX);
    luaL_dostring(L, "return function(self, dt) end");
    for (auto _ : s)
        for (int i = 0; i < kMissions; ++i)
            LuaCallWithFormat(self, L, "f", double(kTickSeconds));
    s.SetItemsProcessed(s.iterations() * kMissions);
    lua_settop(L, 0);
    luaL_unref(L, LUA_REGISTRYINDEX, self);
}
BENCHMARK(BM_EmptyScriptCallsFloor);

}  // namespace
}  // namespace Yx
