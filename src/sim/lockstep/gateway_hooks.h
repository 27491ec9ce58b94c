// What the lock-step gateway needs of the game layer above the simulation:
// the rules' heartbeat kinds and effects, the debug console, the player
// controllers, the scene graph, sounds and rumble. Each member may be null;
// a null member does the least (noted per member).
//
// Threading: install on the main thread before a game starts; the members
// are called on the main thread.
#pragma once
#include <cstdint>

namespace Yx {

class InputMessage;
class String;

struct GatewayHooks {
    // The current rules count messages of type as heartbeats. Null: the base
    // rules (type 2 only).
    bool (*isHeartbeat)(uint8_t type);
    // The debug console runs text as player (the console's Execute). Null:
    // debug commands do nothing.
    void (*executeDebugCommand)(const char* text, int32_t player);
    // The player's entity exists and its active camera entity has a camera
    // controller. Null: false.
    bool (*hasCameraController)(int32_t player);
    // Options read from the player's text into that controller: inversion
    // flags and rotation and movement sensitivities.
    void (*applyCameraOptions)(int32_t player, bool invertX, bool invertY, float rotationSensitivity,
                               float moveSensitivity);
    // The rules' removal of a player whose entity exists; false without
    // one. Null: false.
    bool (*removePlayer)(int32_t player);
    // The rules' surrender of team (1-based).
    void (*surrender)(int32_t team);
    // The player controller of player's entity ignores button for a while.
    void (*ignoreButton)(int32_t player, int32_t button);
    // The rules write a checkpoint when they allow one now.
    void (*writeCheckpoint)();
    // Every sound and every pad's rumble stop (a quit).
    void (*stopSoundsAndRumble)();
    // The scene graph's running flag (cleared while paused).
    void (*setSceneRunning)(bool running);
    // The chat display adds text under the name of player sender.
    void (*addChatLine)(int32_t sender, const char16_t* text);
    // The application's modal dialog with the texts of two line codes.
    // Null: no dialog.
    void (*showModalDialog)(const char* titleCode, const char* bodyCode, int32_t mode);
    // A message the Game world's gateway (the current lock-step gateway)
    // sends for this machine's player, just before it goes: a heartbeat and
    // each clone of it, a checksum, a command; the gateway keeps owning it.
    // For a harness whose stand-in peers send what this machine sends, when
    // it sends it. Null: nothing.
    void (*localInputSent)(const InputMessage& message);
};

// Answers the previous hooks.
GatewayHooks SetGatewayHooks(const GatewayHooks& hooks);
const GatewayHooks& GetGatewayHooks();

// The rules' heartbeat test through the hooks.
bool IsHeartbeatType(uint8_t type);

}  // namespace Yx
