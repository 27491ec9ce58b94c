// GroundHeightCache: the ground heights render meshes size their shadows by,
// keyed by 3-unit cells of the ground plane, so that meshes standing still
// or sharing a cell spare the physics query. One module-wide open-addressed
// table; at most kMaxEntries cells, trimmed each frame by a run chosen with
// the cache's own generator (never a simulation or presentation generator:
// nothing here reaches the simulation).
//
// Threading: main thread only.
#pragma once
#include <cstdint>

namespace Yx {

class GroundHeightCache {
public:
    static constexpr uint32_t kMaxEntries = 8190;
    static constexpr uint32_t kResetSlots = 8192;
    static constexpr uint32_t kMinimumSlots = 4681;
    // Trimming removes at most this many entries a frame, plus one.
    static constexpr uint32_t kTrimRun = 2730;

    // The cell of a world coordinate: x / 3 truncated toward zero (so the
    // cells along 0 are twice as wide).
    static int32_t CellOf(float coordinate);

    static bool Find(int32_t x, int32_t z, float& height);
    // False (nothing stored) when the cache is full.
    static bool Insert(int32_t x, int32_t z, float height);
    // Nothing below kMaxEntries; at it, removes a run of up to kTrimRun - 1
    // entries from a place the generator picks.
    static void Trim();
    // Empties the cache (level load), growing it to kResetSlots when it has
    // fewer than kMinimumSlots slots.
    static void Reset();
    // Frees the slots (shut-down); the next use starts with one slot.
    static void Shutdown();

    static uint32_t Count();
    static uint32_t Slots();
    // The generator: state x 16708 mod 2147483647, from 1.
    static uint32_t NextRandom();
    static void SeedRandom(uint32_t state);
};

}  // namespace Yx
