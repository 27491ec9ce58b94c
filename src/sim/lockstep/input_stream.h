// Input streams: where a simulation world takes its per-tick input. The kind
// decides how the world is driven: from the lock-step gateway (every peer's
// input, delayed by the input delay), directly from the local pad, from a
// script function, or not at all. Each world's stream is owned by its input
// record (input_records.h).
//
// Threading: main thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/quat.h"
#include "core/vec3.h"
#include "input/input_state.h"

struct lua_State;

namespace Yx {

class Component;
class InputMessage;
struct InputState;

class InputStream {
public:
    virtual ~InputStream() = default;
    // The input of the next tick is there: the world may tick.
    virtual bool IsReady() = 0;
    // Once per tick: the local input for a later tick.
    virtual void Update() = 0;
    // Appends this tick's pad messages; true when the list owns them (the
    // record deletes them after delivery).
    virtual bool GetInput(Array<InputMessage*>& messages) = 0;
    // True, with the pad slot to read in slot, when player is the local
    // player.
    virtual bool GetLocalPad(int32_t& slot, int32_t player) = 0;
    // The mission kind sends extended heartbeats.
    virtual bool IsSlave() const { return false; }
};

// Always ready; one heartbeat of the local pad per tick.
class RealtimeInputStream : public InputStream {
public:
    bool IsReady() override { return true; }
    void Update() override {}
    bool GetInput(Array<InputMessage*>& messages) override;
    bool GetLocalPad(int32_t& slot, int32_t player) override;
};

// Drives nothing: ready, without input.
class EmptyInputStream : public InputStream {
public:
    bool IsReady() override { return true; }
    void Update() override {}
    bool GetInput(Array<InputMessage*>&) override { return true; }
    bool GetLocalPad(int32_t&, int32_t) override { return false; }
};

// Ticks when the gateway has every peer's input; sends the local pad.
class GatewayInputStream : public InputStream {
public:
    bool IsReady() override;
    void Update() override;
    bool GetInput(Array<InputMessage*>& messages) override;
    bool GetLocalPad(int32_t& slot, int32_t player) override;
};

// The mission worlds: the gateway kind sending extended heartbeats (pad and
// camera) of the local player controller.
class SlaveInputStream : public GatewayInputStream {
public:
    void Update() override;
    bool IsSlave() const override { return true; }

private:
    InputMessage* MakeHeartbeat();

    bool m_reportedMissing = false;
};

// The lobby: always ready; lobby ticks to the session, the local lobby
// player's pad as the input.
class RPCInputStream : public InputStream {
public:
    bool IsReady() override { return true; }
    void Update() override;
    bool GetInput(Array<InputMessage*>& messages) override;
    bool GetLocalPad(int32_t& slot, int32_t player) override;
};

// The pad from a script function (called with the player index, answering
// nil or {buttons = {[0..17] = bool}, joysticks = {[0..1] = {[0] = x, [1] =
// y}}}). Holds a registry reference to the function in its script state.
class LuaInputStream : public InputStream {
public:
    // Takes the function at index of L into the registry.
    LuaInputStream(lua_State* L, int index);
    ~LuaInputStream() override;
    LuaInputStream(const LuaInputStream&) = delete;
    LuaInputStream& operator=(const LuaInputStream&) = delete;

    bool GetLocalPad(int32_t&, int32_t) override { return false; }
    // The function's pad for player (neutral when it fails or answers
    // nil); the script stack is left as it was.
    void BuildPad(InputState& pad, int32_t player);

private:
    lua_State* m_state;
    int m_function;
};

// The script pad sent through the gateway.
class LuaGatewayInputStream : public LuaInputStream {
public:
    using LuaInputStream::LuaInputStream;
    bool IsReady() override;
    void Update() override;
    bool GetInput(Array<InputMessage*>& messages) override;
};

// The script pad as this tick's input, without waiting.
class LuaRealtimeInputStream : public LuaInputStream {
public:
    using LuaInputStream::LuaInputStream;
    bool IsReady() override { return true; }
    void Update() override {}
    bool GetInput(Array<InputMessage*>& messages) override;
};

// One heartbeat's reading of the local player controller: its pad, its
// chase camera (position, orientation, field of view in degrees) and the
// request bits of the pad supplement (InputMessage_PadSupplement flags).
struct LocalPlayerInput {
    InputState pad;
    vec3 position{0.0f, 0.0f, 0.0f};
    quat orientation = quat::Identity();
    float fovDegrees = 0.0f;
    uint8_t requests = 0;
};

// What the streams need of the session and of the player controllers above
// the simulation; a null member does the least.
struct InputStreamHooks {
    // The current game session's local player index; -1 without a session
    // (the member null counts as none).
    int32_t (*localPlayerIndex)();
    // Lobby: the rules want lobby ticks; send one for the local player.
    bool (*wantsLobbyTicks)();
    void (*sendLobbyTick)(int32_t localPlayer);
    // Lobby: the local lobby player's pad from the local pad. Answers false
    // without a lobby controller; sets uiActive when a lobby screen has the
    // input.
    bool (*lobbyController)(int32_t localPlayer, bool& uiActive);
    // Lobby: the position update of every other lobby player in its
    // mech-bay phase.
    void (*updateLobbyAvatars)(int32_t localPlayer);
    // Mission: what the extended heartbeat and its pad supplement carry of
    // a local player controller component. The supplement's requests are
    // taken: the controller forgets them once read. False when it has no
    // camera entity (the pad and requests still count).
    bool (*readLocalPlayer)(Component& controller, LocalPlayerInput& out);
};

InputStreamHooks SetInputStreamHooks(const InputStreamHooks& hooks);
const InputStreamHooks& GetInputStreamHooks();

}  // namespace Yx
