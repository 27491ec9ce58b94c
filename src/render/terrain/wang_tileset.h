// WangTileset: a set of square tiles for aperiodic tiling (resource
// "WangTileset", munged only). Nothing in the engine reads a set's contents
// yet: the type exists so that packs holding one load and write back
// unchanged.
//
// The munged form (little-endian, or swapped for a big-endian target):
// tileCount, sample side m, layer count n, then per tile its four codes,
// n layers of m x m 32-bit samples, the point count k, k (x, y) float
// pairs and a trailer word. The reader checks every count against the bytes
// left (64-bit products) before it allocates, and refuses layers without
// samples (m = 0, n > 0), whose count no byte would bound; the points are
// written back
// as read (the quantised copies are not stored), so a set round-trips byte
// for byte.
//
// Ownership: the resource system creates and destroys sets through
// WangRsManager; a set owns its tile array, which owns every buffer.
// Threading: whichever thread loads the row; immutable once loaded.
#pragma once
#include <cstdint>

#include "object/reflection/object.h"
#include "render/terrain/wang_tile.h"
#include "resources/rs_manager.h"

namespace Yx {

class BinaryStream;

// One point coordinate as 16 bits: clamped to [0, 1] (NaN as 0), times
// 65535, truncated.
uint16_t QuantiseWangCoordinate(float coordinate);

class WangTileset : public Object {
public:
    static Rs_Descriptor& StaticRsDescriptor();

    WangTileset() = default;
    // Destroys the tiles last first, then frees their block.
    virtual ~WangTileset();
    WangTileset(const WangTileset&) = delete;
    WangTileset& operator=(const WangTileset&) = delete;

    // Makes count empty tiles (replacing none: the set must hold none).
    // False when memory runs out.
    bool AllocateTiles(uint32_t count);

    WangTile* tiles = nullptr;
    uint32_t tileCount = 0;
    uint32_t sampleSide = 0;
    uint32_t layerCount = 0;
};

class WangRsManager final : public RsManager {
public:
    static WangRsManager& Instance();

    // Reads a set into an empty one. False (logged, naming what) on any
    // refusal; the caller then destroys the set.
    static bool Read(WangTileset& set, BinaryStream& in, const char* what);
    static bool Write(const WangTileset& set, BinaryStream& out);
    // The size memory accounting reports: over the tiles, (n m m + 3k + n)
    // x 4 + 44. It counts a 32-bit layout and feeds the statistics alone.
    static uint64_t ObjectSize(const WangTileset& set);

    void* CreateObject(const Rs_Descriptor&) override;
    void DestroyObject(const Rs_Descriptor&, void* instance) override;
    void* ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                            File* extra, File* data, RsFile* file) override;
    void WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) override;
    uint64_t GetSize(const void* instance) override;
};

}  // namespace Yx
