// HeightfieldTileTable: the loaded terrain tiles of the 3 x 3 cells around
// the Game world's grid centre, as particle collision reads them.
//
// Threading: rebuilt on the main thread only while no particle task runs
// (the manager waits first); read without locks by the collision step of
// the tasks.
#pragma once
#include <cstdint>

#include "core/vec3.h"

namespace Yx {

class ParticleTerrainSource;
class YxStitchedSampledHeightFieldShape;

struct HeightfieldTileEntry {
    int32_t column = 0;
    int32_t row = 0;
    float sampleSpacing = 0.0f;
    float firstSampleX = 0.0f;  // centre - extent / 2 + spacing / 2
    float firstSampleZ = 0.0f;
    float firstCellX = 0.0f;  // centre - extent / 2 + spacing
    float firstCellZ = 0.0f;
    vec3 centre;  // y: the offset added to every sample height
    const YxStitchedSampledHeightFieldShape* shape = nullptr;
    uint32_t spare = 0;
};

class HeightfieldTileTable {
public:
    static constexpr uint32_t kCapacity = 9;
    static constexpr int32_t kNoCentre = -1000;

    // The entries, in row order; the rest are empty (null shape).
    static const HeightfieldTileEntry* Entries();
    static uint32_t Count();
    // Whether the table matches source's centre and tile set.
    static bool IsCurrent(const ParticleTerrainSource& source);
    // Refills the table from the 3 x 3 cells around source's centre
    // (whatever the grid's radius: the table holds nine).
    static void Rebuild(const ParticleTerrainSource& source);
    // Empties the table and forgets its centre.
    static void Clear();
    // How many times Rebuild ran (tests).
    static uint32_t RebuildCount();
};

}  // namespace Yx
