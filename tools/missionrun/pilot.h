// The scripted pilots of the headless mission runner: each plays one
// player as a person at a pad would, from what that player sees of the Game
// world (its mech, where its weapons aim, the living enemies in sight, the
// pickups lying near, the mission's headquarters and spawn positions), and reaches the game only
// through the pad and the camera it hands the lock-step road in the
// player's heartbeat (with, for a peer the runner stands in for, the weapon
// operations its weapons' twins would send). It reads nothing of this
// machine's presentation (the camera registry, the chase camera), so every
// peer decides alike.
//
// A pilot draws nothing from the Game world's generator and keeps no state
// of its own but what it already decided (and, for the peers it stands in
// for, what their weapons' twins count): every player's move for a tick is
// worked out together, from the Game world as it stands at the first ask
// for that tick (after tick - lead ran), and kept, so a peer that asks
// again hears the same and no move depends on which player is local. Every
// peer of a game works out the same moves; the first second's pads are
// neutral (the peers ask for them before their first tick).
//
// Kinds: "idle" holds a neutral pad and leaves the camera at rest; "turret"
// stands at its start, looks at the nearest enemy in sight, fires the
// weapon groups that reach it while that enemy is under the reticle (the
// shoulder group's long rifle a shot a press), reloads an empty or idle
// clip, places one emplacement early on and, with no enemy in sight, holds
// the attract button while a pickup lies near; "patrol" also walks between
// the headquarters and the spawn positions, fighting what it meets.
//
// Threading: main thread, while the runner's game runs.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "core/quat.h"
#include "core/vec3.h"
#include "input/input_state.h"

namespace Yx {
class DeterministicGateway;
}

namespace Yx::missionrun {

enum class PilotKind : int32_t { kNone, kIdle, kTurret, kPatrol };

// "idle", "turret", "patrol" (and "none"); false for another name.
bool PilotByName(const std::string& name, PilotKind& kind);
const char* PilotName(PilotKind kind);
// The names a pilot may have, for the usage line.
const char* PilotNames();

class Pilot {
public:
    // Ticks of the turret pilot's emplacement throw: the d-pad selects the
    // slot at kPlaceAt, the shoulder aims the throw from kPlaceAt + 2 and its
    // release at kPlaceAt + kPlaceAim places the emplacement.
    static constexpr uint32_t kPlaceAt = 60;
    static constexpr uint32_t kPlaceAim = 30;
    // The pilot's camera (and the eye it looks for enemies from) stands
    // this high above its mech's feet.
    static constexpr float kEyeHeight = 3.0f;
    // Enemies beyond this many world units are not looked for (the
    // longest reach of the sample mech's weapons).
    static constexpr float kSightRange = 150.0f;
    // Ticks of neutral pads at the start.
    static constexpr uint32_t kWarmUp = 30;

    explicit Pilot(PilotKind kind) : m_kind(kind) {}

    PilotKind Kind() const { return m_kind; }
    // Player's pad for tick: decided with every player's on the first ask
    // for the tick, then kept.
    const InputState& PadFor(int32_t player, uint32_t tick);
    // Player's camera for tick, decided with its pad: false when the pilot
    // leaves the camera to the game (idle, warm-up, no mech).
    bool CameraFor(int32_t player, uint32_t tick, vec3& position, quat& orientation);
    // What player's peer sends before its heartbeat for tick when the
    // runner stands in for it: the weapon operations its weapons' twins
    // would send for the pad (fire, release, reload, and the reload a twin
    // starts by itself when its shot empties the clip), through gateway.
    void SendWeaponOperations(int32_t player, uint32_t tick, DeterministicGateway& gateway);

private:
    // A tick's decision: the pad and the camera the heartbeat carries.
    struct Move {
        InputState pad;
        bool camera = false;
        vec3 eye{0.0f, 0.0f, 0.0f};
        quat orientation = quat::Identity();
    };
    const Move& MoveFor(int32_t player, uint32_t tick);
    Move Decide(int32_t player, uint32_t tick) const;

    // What a stand-in peer keeps of one of its weapons' twins: the last
    // tick it sent a shot for (-1: none), the clip (0 until first seen),
    // the rounds left and the tick its reload ends.
    struct TwinWeapon {
        int64_t shot = -1;
        int32_t clip = 0;
        int32_t rounds = 0;
        int64_t reloadEnds = -1;
    };

    PilotKind m_kind;
    std::map<std::pair<int32_t, uint32_t>, Move> m_moves;
    std::map<std::pair<int32_t, int32_t>, TwinWeapon> m_twins;
};

}  // namespace Yx::missionrun
