// The lobby screen's questions of one frame through the setup and session
// script namespaces: for each of eight slots its name, team, kind, voice
// state and connection, then the counts and the host question, asked by a
// script of a local session's manager; beside it the same answers read
// straight from the set-up in C++, which is what the namespaces add to.
#include <benchmark/benchmark.h>

#include "net/game_session.h"
#include "net/setup_data.h"
#include "object/script/lua_api.h"
#include "object/script/script_state.h"
#include "session/session_manager.h"

namespace Yx {
namespace {

constexpr int32_t kSlots = 8;

struct LobbyScripts {
    LobbyScripts() {
        previous = SessionManager::Set(&manager);
        manager.Host(kSessionKind_Local, false, false);
        SetupData& setup = manager.GetCurrentSession()->Setup();
        setup.SetCounts(kSlots, 2);
        setup.EnsureAllocated();
        for (int32_t slot = 0; slot < kSlots; ++slot)
            setup.SetPlayerKind(slot, slot < 4 ? kST_Human : kST_Open);
        state.Create();
        OpenGameLibraries(state.L());
        luaL_dostring(state.L(),
                      "function frame(n)\n"
                      "  local seen = 0\n"
                      "  for slot = 0, n - 1 do\n"
                      "    local name = setup.getPlayerName(slot)\n"
                      "    if setup.getHuman(slot) then seen = seen + 1 end\n"
                      "    seen = seen + setup.getPlayerTeam(slot) + #name\n"
                      "    if setup.getTalking(slot) or setup.getMuted(slot) then seen = seen + 1 end\n"
                      "    if session.IsConnected(slot) then seen = seen + 1 end\n"
                      "  end\n"
                      "  return seen + setup.getNumPlayers() + setup.getMaxPlayers() + (setup.isHost() and 1 or 0)\n"
                      "end");
    }
    ~LobbyScripts() { SessionManager::Set(previous); }

    SessionManager manager;
    SessionManager* previous = nullptr;
    ScriptState state;
};

void BM_LobbyFrameThroughScripts(benchmark::State& s) {
    LobbyScripts bench;
    lua_State* L = bench.state.L();
    for (auto _ : s) {
        lua_getglobal(L, "frame");
        lua_pushnumber(L, kSlots);
        lua_call(L, 1, 1);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    s.SetItemsProcessed(s.iterations() * kSlots);
}
BENCHMARK(BM_LobbyFrameThroughScripts);

void BM_LobbyFrameInCpp(benchmark::State& s) {
    LobbyScripts bench;
    const GameSession& session = *bench.manager.GetCurrentSession();
    const SetupData& setup = session.Setup();
    for (auto _ : s) {
        double seen = 0;
        for (int32_t slot = 0; slot < kSlots; ++slot) {
            const String name = setup.GetPlayerName(slot).ToUtf8();
            const PlayerSetupData* player = setup.GetPlayer(slot);
            seen += player != nullptr && player->IsHuman() ? 1 : 0;
            seen += (player != nullptr ? player->team : -1) + name.Length();
            seen += bench.manager.IsPlayerTalking(slot) || bench.manager.IsPlayerMuted(slot) ? 1 : 0;
            seen += session.IsPlayerConnected(slot) ? 1 : 0;
        }
        seen += setup.CountHumanPlayers() + setup.PlayerCount() + (session.IsHost() ? 1 : 0);
        benchmark::DoNotOptimize(seen);
    }
    s.SetItemsProcessed(s.iterations() * kSlots);
}
BENCHMARK(BM_LobbyFrameInCpp);

}  // namespace
}  // namespace Yx
