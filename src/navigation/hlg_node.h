// The records of the high-level graph that tiles keep: the handles that name
// patches and nodes across tiles, the high-level node (an entrance of a
// patch onto a neighbouring one) and its portal (the stretch of border the
// entrance crosses).
//
// Handles: 32 bits, the tile's slot in the high-level graph's table in the
// top 12 bits, an index in the tile in the low 20; kNavNoHandle for none. A
// patch index below the tile's terrain grid size names a grid patch, a
// larger one a mesh patch (index less the grid size); a node index names a
// slot of the tile's node array.
//
// Threading: main thread; searches read nodes while nothing changes them.
#pragma once
#include <cstdint>

#include "core/vec3.h"

namespace Yx {

class Patch;

inline constexpr uint32_t kNavNoHandle = 0xFFFFFFFFu;
inline constexpr uint32_t kHLGIndexBits = 20;
inline constexpr uint32_t kHLGIndexMask = (1u << kHLGIndexBits) - 1;
// The table of tiles: 32 x 32 slots.
inline constexpr uint32_t kHLGTableSide = 32;
inline constexpr uint32_t kHLGTableSlots = kHLGTableSide * kHLGTableSide;
// Entrance indices of the two special nodes of a search.
inline constexpr uint8_t kHLGStartEntrance = 254;
inline constexpr uint8_t kHLGGoalEntrance = 255;
// At most this many entrances per patch (indices 0..253).
inline constexpr uint32_t kHLGMaxEntrances = 254;
// The two special nodes as the high-level search and its routes name them:
// values no tile handle takes (a tile slot is below 1024). The special nodes
// themselves keep the handle -1.
inline constexpr uint32_t kHLGStartNodeHandle = 0xFFFFFFFEu;
inline constexpr uint32_t kHLGGoalNodeHandle = 0xFFFFFFFDu;

constexpr uint32_t MakeHLGHandle(uint32_t slot, uint32_t index) {
    return slot << kHLGIndexBits | (index & kHLGIndexMask);
}
constexpr uint32_t HLGHandleSlot(uint32_t handle) { return handle >> kHLGIndexBits; }
constexpr uint32_t HLGHandleIndex(uint32_t handle) { return handle & kHLGIndexMask; }

// Portal kinds: the direction of the neighbouring patch; other values join
// terrain and mesh patches.
enum HLGPortalKind : int32_t {
    kHLGPortal_MinusZ = 0,
    kHLGPortal_PlusX = 2,
    kHLGPortal_PlusZ = 4,
    kHLGPortal_MinusX = 6,
};

struct HLGNode {
    Patch* patch = nullptr;  // null for a free slot and the special nodes
    uint32_t handle = kNavNoHandle;
    uint32_t twin = kNavNoHandle;  // the entrance it crosses into
    int32_t clearance = -1;        // the passage's width, 16384 per unit
    uint16_t graphNode = 0xFFFF;   // its node in the patch's graph
    uint8_t entranceIndex = 0xFF;  // its place in the patch's entrances
};

struct HLGPortal {
    Patch* patch = nullptr;  // null: the node has no portal
    int32_t kind = -1;
    uint32_t neighbour = kNavNoHandle;  // the neighbouring patch
    vec3 a{0, 0, 0};                    // relative to the tile's origin
    vec3 b{0, 0, 0};
    float t = 0.0f;  // the default crossing, 0 at a and 1 at b
    uint32_t node = kNavNoHandle;
};

}  // namespace Yx
