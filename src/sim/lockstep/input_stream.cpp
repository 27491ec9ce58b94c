/*
 * Turns a pad, a player controller or a script function into the per-tick input of a simulation
 * world. The streams that go through the gateway build a heartbeat in Update and send it for a
 * later tick, and their GetInput collects what the gateway holds for the current one. The others
 * make their heartbeat inside GetInput, so it counts at once. The answer of GetInput settles who
 * deletes the messages: true for heartbeats made here, false for those the gateway keeps. The
 * streams share the installed hooks and the gateway pointer, either of which may be null.
 */
#include "sim/lockstep/input_stream.h"

#include <bit>
#include <cmath>

#include "core/seam_registry.h"
#include "core/trace.h"
#include "input/input_state.h"
#include "input/pad_source.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/type_registry.h"
#include "object/script/lua_api.h"
#include "sim/lockstep/input_message.h"
#include "sim/lockstep/input_records.h"
#include "sim/lockstep/lockstep_gateway.h"
#include "sim/sim_hooks.h"
#include "sim/sim_world.h"

namespace Yx {

namespace {

InputStreamHooks g_streamHooks = {};
LockstepGateway* g_gateway = nullptr;

int32_t SessionLocalPlayer() { return g_streamHooks.localPlayerIndex ? g_streamHooks.localPlayerIndex() : -1; }

// slot is written only on a match, so a caller must not read it after a false answer.
bool LocalPadOf(int32_t localPlayer, int32_t& slot, int32_t player) {
    if (player != localPlayer)
        return false;
    slot = LocalPadSlot();
    return true;
}

// A heartbeat of pad for player, null without memory.
InputMessage_Heartbeat* HeartbeatOf(const InputState& pad, int32_t player) {
    auto* message = new InputMessage_Heartbeat();
    if (message == nullptr)
        return nullptr;
    message->SetPlayerIndex(player);
    message->Pack(pad);
    return message;
}

// Takes over message in every case: when PushBack fails it is deleted here, since no list would
// free it later. A null message, from a failed allocation, is skipped and the tick has one message
// fewer.
void AppendOwned(Array<InputMessage*>& messages, InputMessage* message) {
    if (message != nullptr && messages.PushBack(message) < 0)
        delete message;
}

}  // namespace

// The whole table is swapped, so a caller that changes one member starts from a copy of
// GetInputStreamHooks() and can put the returned table back afterwards.
InputStreamHooks SetInputStreamHooks(const InputStreamHooks& hooks) {
    const InputStreamHooks previous = g_streamHooks;
    g_streamHooks = hooks;
    return previous;
}
YX_SEAM("SetInputStreamHooks.localPlayerIndex", "sim/lockstep", g_streamHooks.localPlayerIndex != nullptr);
YX_SEAM("SetInputStreamHooks.wantsLobbyTicks", "sim/lockstep", g_streamHooks.wantsLobbyTicks != nullptr);
YX_SEAM("SetInputStreamHooks.sendLobbyTick", "sim/lockstep", g_streamHooks.sendLobbyTick != nullptr);
YX_SEAM("SetInputStreamHooks.lobbyController", "sim/lockstep", g_streamHooks.lobbyController != nullptr);
YX_SEAM("SetInputStreamHooks.updateLobbyAvatars", "sim/lockstep", g_streamHooks.updateLobbyAvatars != nullptr);
YX_SEAM("SetInputStreamHooks.readLocalPlayer", "sim/lockstep", g_streamHooks.readLocalPlayer != nullptr);

const InputStreamHooks& GetInputStreamHooks() { return g_streamHooks; }

// The pointer is borrowed: the previous gateway is handed back, not deleted. An installed gateway
// has to be taken out again before it is destroyed, because the streams call through this pointer.
LockstepGateway* SetLockstepGateway(LockstepGateway* gateway) {
    LockstepGateway* previous = g_gateway;
    g_gateway = gateway;
    return previous;
}
YX_OPTIONAL_SEAM("SetLockstepGateway", "sim/lockstep", g_gateway != nullptr);

LockstepGateway* GetLockstepGateway() { return g_gateway; }

// ---- Realtime

bool RealtimeInputStream::GetInput(Array<InputMessage*>& messages) {
    // The pad is read while the tick takes its input, so no input delay applies to this stream.
    InputState pad;
    ReadPad(pad, LocalPadSlot());
    AppendOwned(messages, HeartbeatOf(pad, SessionLocalPlayer()));
    return true;
}

bool RealtimeInputStream::GetLocalPad(int32_t& slot, int32_t player) {
    return LocalPadOf(SessionLocalPlayer(), slot, player);
}

// ---- Gateway

namespace {

// Sends the heartbeat make builds through the gateway, working off one tick
// of a pending input-delay change: a shrinking delay sends nothing this
// tick, a growing one sends the heartbeat and a clone. Answers the pending
// change as read; cloned says whether the clone went.
template <class Make>
int32_t SendWithDelayAdjustment(LockstepGateway& gateway, Make make, bool& cloned) {
    // One step of the change is worked off per call. With -2 pending, two calls send nothing and
    // leave -1, then 0. With 2 pending, two calls each send a heartbeat and its clone and leave 1,
    // then 0.
    const int32_t pending = gateway.pendingDelayChange;
    cloned = false;
    // Leaves before make runs, because making a heartbeat can have effects of its own, such as
    // running a script function or taking the controller's requests, which would be lost with an
    // unsent message.
    if (pending < 0) {
        gateway.pendingDelayChange = pending + 1;
        return pending;
    }
    // A failed make returns before a positive change is counted down, so the extra heartbeat is
    // still owed at the next call.
    InputMessage* message = make();
    if (message == nullptr)
        return pending;
    InputMessage* clone = nullptr;
    if (pending > 0) {
        gateway.pendingDelayChange = pending - 1;
        // Cloned before the gateway owns the message.
        clone = message->Clone();
        cloned = clone != nullptr;
    }
    gateway.SendInputMessage(message);
    if (clone != nullptr)
        gateway.SendInputMessage(clone);
    return pending;
}

// Without a gateway the answer is not ready, so the world waits instead of ticking without its
// peers' input.
bool GatewayReady() { return g_gateway != nullptr && g_gateway->IsTickReady(); }

// The gateway applies the tick's commands and hands out its pads, which it
// keeps owning.
bool TakeGatewayInputs(Array<InputMessage*>& messages) {
    if (g_gateway != nullptr) {
        // The tick's messages are collected first; a delay change due this tick is applied only
        // after them.
        g_gateway->TakeTickInputs(messages);
        g_gateway->AdjustInputDelay();
    }
    // False keeps the record from deleting the messages, which the gateway still owns. Without a
    // gateway the list is left as it came.
    return false;
}

}  // namespace

bool GatewayInputStream::IsReady() { return GatewayReady(); }

void GatewayInputStream::Update() {
    if (g_gateway == nullptr)
        return;
    bool cloned = false;
    SendWithDelayAdjustment(
        *g_gateway,
        [] {
            InputState pad;
            ReadPad(pad, LocalPadSlot());
            return HeartbeatOf(pad, 0);
        },
        cloned);
}

bool GatewayInputStream::GetInput(Array<InputMessage*>& messages) { return TakeGatewayInputs(messages); }

bool GatewayInputStream::GetLocalPad(int32_t& slot, int32_t player) {
    // The number compared is the gateway's lock-step index, while the real-time and lobby streams
    // compare with the session hook's.
    return g_gateway != nullptr && LocalPadOf(g_gateway->LocalPlayerIndex(), slot, player);
}

// ---- Slave

InputMessage* SlaveInputStream::MakeHeartbeat() {
    // These defaults are what is sent when no controller is found or the readLocalPlayer hook is
    // null.
    LocalPlayerInput read;
    Component* controller = nullptr;
    SimWorld* local = SimWorldAt(WORLD_LocalGame);
    const RTTIType* type = TypeRegistry::FindByName("CoControllerLocalPlayer");
    if (local != nullptr && type != nullptr) {
        // A missing list (negative index) and an empty one both leave controller null; otherwise
        // the first component of the list is the one read.
        const int32_t list = local->FindComponentListIndex(*type);
        if (list >= 0 && !local->TypeList(uint32_t(list)).IsEmpty())
            controller = local->TypeList(uint32_t(list))[0];
    }
    if (controller == nullptr) {
        // Every peer waits for this player's input: send a neutral pad with
        // the camera at rest rather than nothing.
        if (!m_reportedMissing)
            Trace::Printf(TT_Sim, TL_Error, "SlaveInputStream: the LocalGame world has no CoControllerLocalPlayer");
        // Set once and never cleared, so the error is traced once per stream and not on every
        // tick.
        m_reportedMissing = true;
    } else if (g_streamHooks.readLocalPlayer != nullptr && !g_streamHooks.readLocalPlayer(*controller, read)) {
        // A false answer means there is no camera entity: the camera values are put back to rest,
        // while read.pad and read.requests are kept and still go out.
        read.position = vec3(0.0f, 0.0f, 0.0f);
        read.orientation = quat::Identity();
        read.fovDegrees = 0.0f;
    }
    auto* message = new InputMessage_Heartbeat_Extended();
    if (message == nullptr)
        return nullptr;
    message->Pack(read.pad);
    message->SetCamera(read.position, read.orientation, read.fovDegrees);
    message->SetSendTime(GameElapsedTime());
    // The rest of the pad travels with the heartbeat (and with its clone
    // when the delay grows).
    if (auto* supplement = new InputMessage_PadSupplement()) {
        // Packed from the same reading as the heartbeat, so the two halves describe one moment. If
        // the supplement cannot be allocated, the heartbeat goes without it.
        supplement->Pack(read.pad, read.requests);
        message->AttachSupplement(supplement);
    }
    return message;
}

void SlaveInputStream::Update() {
    if (g_gateway == nullptr)
        return;
    // The line describes the message as sent: taken before the gateway
    // owns it.
    bool made = false;
    uint32_t player = 0;
    String pad;
    bool cloned = false;
    const int32_t pending = SendWithDelayAdjustment(
        *g_gateway,
        [&]() -> InputMessage* {
            // MakeHeartbeat answers either null or an extended heartbeat, which is what makes this
            // cast valid.
            auto* message = static_cast<InputMessage_Heartbeat_Extended*>(MakeHeartbeat());
            if (message != nullptr) {
                made = true;
                player = uint32_t(message->PlayerIndex());
                pad = message->PadText();
            }
            return message;
        },
        cloned);
    SyncTraceSink* sink = GetSyncTraceSink();
    // made stays false on a tick skipped for a shrinking delay and when no message could be made,
    // and then no line is written.
    if (made && sink != nullptr) {
        // The time is printed as its raw bits, so traces can be compared without rounding: 1.0
        // appears as 0x3F800000. pending is the value before this call's step, so the first clone
        // for a change of 2 logs 2.
        const String line =
            String::Format("_Heartbeat_Extended %u %d %s {%s} 0x%X\n", player, pending, cloned ? "cloned" : "noclone",
                           pad.CStr(), std::bit_cast<uint32_t>(GameElapsedTime()));
        sink->AppendRingLine(line.CStr(), line.Length());
    }
}

// ---- Lobby

void RPCInputStream::Update() {
    // Both hooks must be present before the question is put; with either missing, no lobby tick
    // goes out.
    if (g_streamHooks.wantsLobbyTicks && g_streamHooks.sendLobbyTick && g_streamHooks.wantsLobbyTicks())
        g_streamHooks.sendLobbyTick(SessionLocalPlayer());
}

bool RPCInputStream::GetInput(Array<InputMessage*>& messages) {
    // The gateway takes none of these ticks' input, but its start still
    // counts them: that is what reports the game in play.
    if (g_gateway != nullptr)
        g_gateway->CountStartTick();
    if (!IsGameSessionActive())
        return true;
    const int32_t local = SessionLocalPlayer();
    InputState pad;
    bool uiActive = false;
    // Without a lobby controller a heartbeat is still appended, marked as not connected, so the
    // tick keeps its message.
    if (g_streamHooks.lobbyController == nullptr || !g_streamHooks.lobbyController(local, uiActive)) {
        pad.connected = 0;
    } else {
        InputState localPad;
        ReadPad(localPad, LocalPadSlot());
        if (uiActive) {
            // A lobby screen has the input: only the extra button goes out.
            pad.buttons[kButton_Extra16] = localPad.buttons[kButton_Extra16];
            pad.connected = 0;
        } else {
            pad = localPad;
        }
    }
    AppendOwned(messages, HeartbeatOf(pad, local));
    if (g_streamHooks.updateLobbyAvatars)
        g_streamHooks.updateLobbyAvatars(local);
    return true;
}

bool RPCInputStream::GetLocalPad(int32_t& slot, int32_t player) {
    return LocalPadOf(SessionLocalPlayer(), slot, player);
}

// ---- Script pads

LuaInputStream::LuaInputStream(lua_State* L, int index) : m_state(L), m_function(LUA_NOREF) {
    if (L != nullptr && lua_isfunction(L, index)) {
        // luaL_ref pops the value it stores, so a copy is pushed and the caller's argument stays
        // in place. When index holds no function, m_function remains LUA_NOREF and BuildPad gives
        // a neutral pad.
        lua_pushvalue(L, index);
        m_function = luaL_ref(L, LUA_REGISTRYINDEX);
    }
}

// Releasing the reference needs the Lua state, so that state has to outlive the stream.
LuaInputStream::~LuaInputStream() {
    if (m_state != nullptr && m_function != LUA_NOREF)
        luaL_unref(m_state, LUA_REGISTRYINDEX, m_function);
}

namespace {

// trunc(v × 127 + 128) − 128 added to byte, clamped to -127..127.
int8_t AddStick(int8_t byte, lua_Number v) {
    // Adding 128 before the cut makes it round downwards between -1 and 1: 0.5 gives 191.5, cut to
    // 191, so 63, while -0.5 gives 64.5, cut to 64, so -64. The ends come out even, at 127 and
    // -127.
    const double step = std::trunc(double(v) * 127.0 + 128.0) - 128.0;
    // An infinite or NaN script value counts as no movement. The sum is a double, so it cannot
    // wrap: 100 plus 63 is 163 and ends as 127.
    double sum = double(byte) + (std::isfinite(step) ? step : 0.0);
    sum = sum < -127.0 ? -127.0 : (sum > 127.0 ? 127.0 : sum);
    return int8_t(sum);
}

}  // namespace

void LuaInputStream::BuildPad(InputState& pad, int32_t player) {
    pad.Reset();
    lua_State* L = m_state;
    if (L == nullptr || m_function == LUA_NOREF)
        return;
    // Both exits after the call go back to this height, which drops the function's result or its
    // error message.
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_function);
    lua_pushinteger(L, player);
    if (lua_pcall(L, 1, 1, 0) != 0 || lua_isnil(L, -1)) {
        lua_settop(L, top);
        return;
    }
    InputState slot0;
    ReadPad(slot0, 0);
    // Stick 1 starts from pad slot 0, so the script's value is added to the real stick, while
    // stick 0 starts from rest. An answer that is neither nil nor a table yields just this.
    pad.stick[1][0] = slot0.stick[1][0];
    pad.stick[1][1] = slot0.stick[1][1];
    if (lua_istable(L, -1)) {
        // Read by key, never by traversal: table order differs per peer.
        lua_getfield(L, -1, "buttons");
        if (lua_istable(L, -1)) {
            // Indices start at 0, unlike a usual Lua array: a script table written as {true} fills
            // index 1 and so presses button 1.
            for (int b = 0; b < kButtonCount; ++b) {
                lua_rawgeti(L, -1, b);
                // Lua counts everything but nil and false as true, so a button given as the number
                // 0 is pressed too.
                if (lua_toboolean(L, -1))
                    pad.buttons[b] = 0xFF;
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
        lua_getfield(L, -1, "joysticks");
        if (lua_istable(L, -1)) {
            for (int s = 0; s < 2; ++s) {
                lua_rawgeti(L, -1, s);
                if (lua_istable(L, -1)) {
                    for (int axis = 0; axis < 2; ++axis) {
                        // The type test below accepts real numbers only; a string such as "0.5" is
                        // passed over.
                        lua_rawgeti(L, -1, axis);
                        if (lua_type(L, -1) == LUA_TNUMBER)
                            pad.stick[s][axis] = AddStick(pad.stick[s][axis], lua_tonumber(L, -1));
                        lua_pop(L, 1);
                    }
                }
                lua_pop(L, 1);
            }
        }
    }
    lua_settop(L, top);
}

bool LuaGatewayInputStream::IsReady() { return GatewayReady(); }

void LuaGatewayInputStream::Update() {
    if (g_gateway == nullptr)
        return;
    bool cloned = false;
    // The script function runs inside the heartbeat builder, so it is not called on ticks skipped
    // for a shrinking delay. A function that counts its own calls falls behind the ticks there.
    SendWithDelayAdjustment(
        *g_gateway,
        [this] {
            InputState pad;
            BuildPad(pad, g_gateway->LocalPlayerIndex());
            return HeartbeatOf(pad, 0);
        },
        cloned);
}

bool LuaGatewayInputStream::GetInput(Array<InputMessage*>& messages) { return TakeGatewayInputs(messages); }

bool LuaRealtimeInputStream::GetInput(Array<InputMessage*>& messages) {
    const int32_t player = SessionLocalPlayer();
    InputState pad;
    BuildPad(pad, player);
    AppendOwned(messages, HeartbeatOf(pad, player));
    return true;
}

}  // namespace Yx
