// The script functions of the input records and streams.
#include "core/trace.h"
#include "net/current_session.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "sim/lockstep/input_records.h"
#include "sim/lockstep/input_stream.h"

namespace Yx {

namespace {

// The kinds scripts name with the INPUTSTREAM_ constants.
enum ScriptStreamKind { kStream_Realtime = 0, kStream_Deterministic = 2, kStream_Lua = 3, kStream_LuaRealtime = 4 };

// SetInputStreamType(kind, world[, function]): replaces the world's stream;
// the script kinds need the function, other kinds do nothing; the real-time
// kinds are refused in a multiplayer game.
int SetInputStreamType(lua_State* L) {
    const int args = lua_gettop(L);
    if (args < 2)
        return 0;
    const int kind = LuaToIntOrPointer(L, 1);
    const int world = LuaToIntOrPointer(L, 2);
    if (world < 0 || uint32_t(world) >= kSimWorldCount)
        return 0;
    // The real-time kinds read this machine's own input: in a multiplayer
    // game they would feed one peer's local input into the shared worlds.
    if ((kind == kStream_Realtime || kind == kStream_LuaRealtime) && IsMultiplayerGame()) {
        Trace::Printf(TT_Sim, TL_Warning, "test.SetInputStreamType: real-time input is refused in a multiplayer game");
        return 0;
    }
    InputStream* stream = nullptr;
    switch (kind) {
        case kStream_Realtime:
            stream = new RealtimeInputStream();
            break;
        case kStream_Deterministic:
            stream = new GatewayInputStream();
            break;
        case kStream_Lua:
        case kStream_LuaRealtime:
            if (args < 3 || !lua_isfunction(L, 3))
                return 0;
            if (kind == kStream_Lua)
                stream = new LuaGatewayInputStream(L, 3);
            else
                stream = new LuaRealtimeInputStream(L, 3);
            break;
        default:
            return 0;
    }
    InputRecords::Get().SetStream(uint32_t(world), stream);
    return 0;
}

// SetEntityForVG(entity, gamepad): the entity receives that virtual
// gamepad's controller state every tick.
int SetEntityForVG(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    Entity* entity = LuaGetEntity(L, 1);
    if (entity != nullptr)
        InputRecords::Get().SetEntityForVG(*entity, LuaToIntOrPointer(L, 2));
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(test, "SetInputStreamType", SetInputStreamType)
YX_SCRIPT_FUNCTION(input, "SetEntityForVG", SetEntityForVG)

}  // namespace Yx
