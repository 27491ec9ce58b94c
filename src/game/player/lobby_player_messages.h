// The lobby's avatar messages and their handling. Each peer broadcasts its
// own avatar's state (NetMsgRPCSimTick); the lobby screens move the local
// avatar to a station (NetMsgForcePosition); the intro's start and end are
// told to every peer (NetMsgPlayIntro, NetMsgEndIntro).
//
// A message acts only on its sender's own avatar: a state for the local
// index, a forced move naming another player, an index outside the players
// and non-finite positions, directions or weights are refused with one log
// line per peer and cause; a facing of kNoFacing means none; salute weights
// are clamped to 0-1.
//
// Threading: main thread (the session's message handling).
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "net/net_message.h"
#include "net/net_message_ids.h"

namespace Yx {

// Wire form: position (3 x f32); a standing avatar (every throttle
// component below 1e-5) sends the marker 3.4028235e38 and its facing, a
// moving one throttle x and z (y is never sent); then each salute weight as
// one byte (x 255, truncated). The receiver of a standing tick holds the
// marker in every throttle component; of a moving one (x, 0, z) and no
// facing. 22 bytes.
class NetMsgRPCSimTick : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_RPCSimTick;
    NetMsgRPCSimTick();
    void Handle() override;

    vec3 position{0.0f, 0.0f, 0.0f};
    // Yaw in degrees, or the largest finite float for none.
    float facing = 3.4028235e38f;
    vec3 throttle{0.0f, 0.0f, 0.0f};
    float rightSalute = 0.0f;
    float leftSalute = 0.0f;

protected:
    bool Serialize(Stream& stream) override;
};

// The forced move, the intro's start and its end act on the sender's own
// avatar: player is the sender's index, kept for the sender and never sent.
class NetMsgForcePosition : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_ForcePosition;
    NetMsgForcePosition() : NetMessage(kId, kNetChannel_Immediate) {}
    void Handle() override;

    int32_t player = -1;
    vec3 position{0.0f, 0.0f, 0.0f};
    float facing = 3.4028235e38f;

protected:
    bool Serialize(Stream& stream) override;
};

class NetMsgPlayIntro : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_PlayIntro;
    NetMsgPlayIntro() : NetMessage(kId, kNetChannel_Immediate) {}
    void Handle() override;

    int32_t player = -1;

protected:
    bool Serialize(Stream& stream) override;
};

class NetMsgEndIntro : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_EndIntro;
    NetMsgEndIntro() : NetMessage(kId, kNetChannel_Immediate) {}
    void Handle() override;

    int32_t player = -1;

protected:
    bool Serialize(Stream& stream) override;
};

// The handlers' checks and effects, for a message from sender to a peer
// whose local index is local; false when refused (logged).
bool ApplyLobbySimTick(int32_t sender, int32_t local, const vec3& position, const vec3& throttle, float facing,
                       float rightSalute, float leftSalute);
bool ApplyLobbyForcePosition(int32_t sender, int32_t player, const vec3& position, float facing);
bool ApplyLobbyPlayIntro(int32_t sender, int32_t player);
bool ApplyLobbyEndIntro(int32_t sender, int32_t player);

class CoControllerLobbyPlayer;

// The movement update of every other player's roaming avatar (the lobby
// RPC stream runs it each tick).
void UpdateRemoteLobbyAvatars(int32_t localPlayer);
// The local avatar's broadcast state: position, yaw, throttle and the two
// salute weights.
void FillLobbySimTick(CoControllerLobbyPlayer& controller, NetMsgRPCSimTick& message);

// Sends the local player's NetMsgEndIntro through the current session
// (nothing without one).
void SendLobbyEndIntro(int32_t localPlayer);

}  // namespace Yx
