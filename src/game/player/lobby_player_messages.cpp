#include "game/player/lobby_player_messages.h"

#include <algorithm>
#include <cmath>

#include "core/stream.h"
#include "core/trace.h"
#include "game/player/co_controller_lobby_player.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "ui/lobby_hud.h"

namespace Yx {

YX_NET_MESSAGE(NetMsgRPCSimTick);
YX_NET_MESSAGE(NetMsgForcePosition);
YX_NET_MESSAGE(NetMsgPlayIntro);
YX_NET_MESSAGE(NetMsgEndIntro);

namespace {

enum RefusalCause : uint32_t {
    kRefusal_Index = 0,
    kRefusal_OtherPlayer = 1,
    kRefusal_NonFinite = 2,
    kRefusalCount = 3,
};
constexpr const char* kRefusalText[kRefusalCount] = {"a player index outside the players",
                                                     "another player's avatar", "a value that is not finite"};

// One log line per peer and cause (peers beyond the table share a row).
bool g_logged[kNetMaxPlayers + 1][kRefusalCount] = {};

bool Refuse(const char* message, int32_t sender, RefusalCause cause) {
    const uint32_t row = sender >= 0 && sender < int32_t(kNetMaxPlayers) ? uint32_t(sender) : kNetMaxPlayers;
    if (!g_logged[row][cause]) {
        g_logged[row][cause] = true;
        Trace::Printf(TT_Net, TL_Warning, "%s from player %d refused: %s", message, sender, kRefusalText[cause]);
    }
    return false;
}

bool Finite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The facing is finite or the "none" value (the largest finite float is
// finite, so one test covers both).
bool FacingValid(float facing) { return std::isfinite(facing); }

float ClampWeight(float weight) { return std::clamp(weight, 0.0f, 1.0f); }

// The lobby controller of player; null (refused, logged) for an index
// outside the players or an avatar without one.
CoControllerLobbyPlayer* ControllerOf(const char* message, int32_t sender, int32_t player) {
    LobbyPlayerServices& services = GetLobbyPlayerServices();
    if (player < 0 || player >= services.PlayerCount()) {
        Refuse(message, sender, kRefusal_Index);
        return nullptr;
    }
    return CoControllerLobbyPlayer::Of(services.PlayerEntity(player));
}

bool SerializeVec3(Stream& stream, vec3& v) {
    return stream.SerializeF32(v.x) && stream.SerializeF32(v.y) && stream.SerializeF32(v.z);
}

constexpr float kNoFacingMarker = 3.4028235e38f;
// Below this in every component the avatar stands still.
constexpr float kStandingThrottle = 1e-5f;

// A weight in 0-1 as a byte: clamped before the cast (no wrap above 1, none
// for NaN), truncated toward zero.
uint8_t WeightByte(float weight) {
    if (!(weight > 0.0f))
        return 0;
    if (weight >= 1.0f)
        return 255;
    return uint8_t(weight * 255.0f);
}

int32_t LocalIndex() { return GetLobbyPlayerServices().LocalPlayerIndex(); }

}  // namespace

// ---- The checks and effects.

bool ApplyLobbySimTick(int32_t sender, int32_t local, const vec3& position, const vec3& throttle, float facing,
                       float rightSalute, float leftSalute) {
    static const char* const kName = "NetMsgRPCSimTick";
    // Every peer's own broadcast comes back to it: ignored, not refused.
    if (sender == local)
        return false;
    if (!Finite(position) || !Finite(throttle) || !FacingValid(facing) || !std::isfinite(rightSalute) ||
        !std::isfinite(leftSalute))
        return Refuse(kName, sender, kRefusal_NonFinite);
    CoControllerLobbyPlayer* controller = ControllerOf(kName, sender, sender);
    if (controller == nullptr)
        return false;
    controller->ApplyRemoteState(position, throttle, facing, ClampWeight(rightSalute), ClampWeight(leftSalute),
                                 false);
    return true;
}

bool ApplyLobbyForcePosition(int32_t sender, int32_t player, const vec3& position, float facing) {
    static const char* const kName = "NetMsgForcePosition";
    if (player != sender)
        return Refuse(kName, sender, kRefusal_OtherPlayer);
    if (!Finite(position) || !FacingValid(facing))
        return Refuse(kName, sender, kRefusal_NonFinite);
    CoControllerLobbyPlayer* controller = ControllerOf(kName, sender, player);
    if (controller == nullptr)
        return false;
    controller->ApplyRemoteState(position, vec3{0.0f, 0.0f, 0.0f}, facing, 0.0f, 0.0f, true);
    return true;
}

bool ApplyLobbyPlayIntro(int32_t sender, int32_t player) {
    static const char* const kName = "NetMsgPlayIntro";
    if (player != sender)
        return Refuse(kName, sender, kRefusal_OtherPlayer);
    CoControllerLobbyPlayer* controller = ControllerOf(kName, sender, player);
    if (controller == nullptr)
        return false;
    controller->SetMode(CoControllerLobbyPlayer::kMode_IntroRequested);
    return true;
}

bool ApplyLobbyEndIntro(int32_t sender, int32_t player) {
    static const char* const kName = "NetMsgEndIntro";
    if (player != sender)
        return Refuse(kName, sender, kRefusal_OtherPlayer);
    CoControllerLobbyPlayer* controller = ControllerOf(kName, sender, player);
    if (controller == nullptr)
        return false;
    controller->EnterFreeRoam();
    controller->SetMode(CoControllerLobbyPlayer::kMode_FreeRoam);
    if (LobbyHud* hud = LobbyHud::Of(controller->GetHUD())) {
        hud->freeRoam = true;
        hud->UpdateVisibility();
    }
    return true;
}

void SendLobbyEndIntro(int32_t localPlayer) {
    GameSession* session = GetCurrentGameSession();
    if (session == nullptr || localPlayer < 0)
        return;
    auto* message = new NetMsgEndIntro();
    if (message == nullptr)
        return;
    message->player = localPlayer;
    session->SendMessage(message);
}

// ---- The messages.

NetMsgRPCSimTick::NetMsgRPCSimTick()
    : NetMessage(kId, kNetChannel_Unreliable) {}

// Position, then the throttle block (a standing avatar: the marker and its
// facing; a moving one: throttle x and z), then the two weights as bytes:
// 22 bytes, sent every tick.
bool NetMsgRPCSimTick::Serialize(Stream& stream) {
    if (!SerializeVec3(stream, position))
        return false;
    float first = 0.0f;
    float second = 0.0f;
    uint8_t right = 0;
    uint8_t left = 0;
    if (stream.IsWriting()) {
        const float largest = std::max({std::fabs(throttle.x), std::fabs(throttle.y), std::fabs(throttle.z)});
        const bool standing = largest < kStandingThrottle;
        first = standing ? kNoFacingMarker : throttle.x;
        second = standing ? facing : throttle.z;
        right = WeightByte(rightSalute);
        left = WeightByte(leftSalute);
    }
    if (!stream.SerializeF32(first) || !stream.SerializeF32(second) || !stream.SerializeU8(right) ||
        !stream.SerializeU8(left))
        return false;
    if (!stream.IsWriting()) {
        if (first == kNoFacingMarker) {
            throttle = vec3{kNoFacingMarker, kNoFacingMarker, kNoFacingMarker};
            facing = second;
        } else {
            throttle = vec3{first, 0.0f, second};
            facing = kNoFacingMarker;
        }
        rightSalute = float(right) * (1.0f / 255.0f);
        leftSalute = float(left) * (1.0f / 255.0f);
    }
    return true;
}

void NetMsgRPCSimTick::Handle() {
    ApplyLobbySimTick(Sender(), LocalIndex(), position, throttle, facing, rightSalute, leftSalute);
}

bool NetMsgForcePosition::Serialize(Stream& stream) {
    return SerializeVec3(stream, position) && stream.SerializeF32(facing);
}

// The player is the sender's own: it is not on the wire.
void NetMsgForcePosition::Handle() { ApplyLobbyForcePosition(Sender(), Sender(), position, facing); }

bool NetMsgPlayIntro::Serialize(Stream&) { return true; }

void NetMsgPlayIntro::Handle() { ApplyLobbyPlayIntro(Sender(), Sender()); }

bool NetMsgEndIntro::Serialize(Stream&) { return true; }

void NetMsgEndIntro::Handle() { ApplyLobbyEndIntro(Sender(), Sender()); }

}  // namespace Yx
