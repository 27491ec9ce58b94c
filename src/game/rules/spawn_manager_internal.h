// What the spawn manager's source files share (not for other files).
#pragma once
#include <cstdint>
#include <cstring>

#include "core/quat.h"
#include "core/string.h"
#include "core/vec3.h"
#include "game/rules/spawn_event.h"
#include "object/entity/sync_trace_hooks.h"

namespace Yx {

class Entity;
class RTTIPrototype;

namespace spawn_manager_internal {

// The data errors reported once per wave.
enum SpawnDataError : uint32_t {
    kErr_NoWaveList = 1u << 0,
    kErr_WaveBelowOne = 1u << 1,
    kErr_NoWeight = 1u << 2,
    kErr_NoDefinition = 1u << 3,
    kErr_PositionGroup = 1u << 4,
    kErr_TargetGroup = 1u << 5,
    kErr_NoCost = 1u << 6,
    kErr_NoPositions = 1u << 7,
    kErr_NoTargets = 1u << 8,
    kErr_WaveCount = 1u << 9,
    kErr_Undrawable = 1u << 10,
};

inline void AppendFloatHex(String& line, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    AppendSyncTraceHex(line, bits);
}

inline void AppendPositionHex(String& line, const vec3& p) {
    AppendFloatHex(line, p.x);
    AppendFloatHex(line, p.y);
    AppendFloatHex(line, p.z);
}

inline Entity* SpawnCreate(RTTIPrototype* prototype, const vec3& position, const quat& orientation) {
    return SpawnEvent::CreateInGame(prototype, position, orientation);
}

// index when it lies within count, else -1 (any).
inline int32_t GroupOrAny(int32_t index, uint32_t count) { return index >= 0 && uint32_t(index) < count ? index : -1; }

}  // namespace spawn_manager_internal

// The spawn manager's files alone include this header.
using namespace spawn_manager_internal;

}  // namespace Yx
