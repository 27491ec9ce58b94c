// The rules' respawn bookkeeping: an entry per entity registered for
// respawn and the points where respawned entities appear. Declared here with
// their fields; registering, the timers and the respawn itself come with the
// respawn package (the rules tick every entry through TickRespawnEntry).
#pragma once
#include <cstdint>
#include <limits>

#include "core/name.h"
#include "core/quat.h"
#include "core/vec3.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class RTTIType;

struct RespawnEntry {
    // The largest float: the timer is not running.
    static constexpr float kTimerStopped = std::numeric_limits<float>::max();

    Name prototypeName;
    // The team value at registration, -1 without a team.
    int32_t team = -1;
    // -1: not a player.
    int32_t playerIndex = -1;
    EntityRef entity;
    // The entity's type, matched against respawn points by it and its
    // parents.
    const RTTIType* prototype = nullptr;
    Name domainName;
    // Seconds from death to respawn.
    float delay = 0.0f;
    bool loadCheckpoint = false;
    // Seconds left.
    float timer = kTimerStopped;
    bool flag = false;
};

struct RespawnPoint {
    vec3 position{0.0f, 0.0f, 0.0f};
    quat orientation{0.0f, 0.0f, 0.0f, 1.0f};
    // The prototype the point serves; empty: every prototype.
    Name name;
    // -1: every team / every player.
    int32_t team = -1;
    int32_t playerIndex = -1;
};

}  // namespace Yx
