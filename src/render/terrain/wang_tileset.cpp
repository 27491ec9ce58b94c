/*
 * Loads, writes, measures and frees sets of Wang tiles for the resource system. Loading reads a
 * header, checks the size it implies against the bytes left, builds the tile array in one block
 * and fills the tiles in stream order; any failure is logged and the whole set is destroyed.
 * Writing follows the same field order, so the reading and writing code must change together. A
 * descriptor registered during static initialisation ties the resource type to the single manager.
 */
#include "render/terrain/wang_tileset.h"

#include <cstring>
#include <new>

#include "core/memory.h"
#include "core/trace.h"
#include "render/device/mesh_rs_mgr.h"
#include "render/device/munged_stream.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

using Wide = unsigned __int128;

bool RefuseSet(const char* what, const char* why) {
    Trace::Printf(TT_Render, TL_Error, "WangTileset %s: %s; the set is refused", what, why);
    return false;
}

void* Block(uint64_t bytes) { return Memory::Alloc(size_t(bytes > 0 ? bytes : 1), 16, kMEMTAG_AmbMesh); }

bool ReadTile(WangTile& tile, MungedReader& in, uint32_t m, uint32_t n, const char* what) {
    const uint64_t samples = uint64_t(m) * m;
    tile.sampleSide = m;
    if (!in.U32s(tile.code, 4))
        return RefuseSet(what, "a tile's codes are cut short");
    if (n > 0) {
        tile.layers = static_cast<uint32_t**>(Block(uint64_t(n) * sizeof(uint32_t*)));
        if (tile.layers == nullptr)
            return RefuseSet(what, "no memory for a tile's layers");
        // The entries are nulled and layerCount is set before any layer is read, so that after a
        // failure part way the tile's destructor frees the layers made so far and skips the rest.
        std::memset(tile.layers, 0, size_t(n) * sizeof(uint32_t*));
        tile.layerCount = n;
        for (uint32_t i = 0; i < n; ++i) {
            tile.layers[i] = static_cast<uint32_t*>(Block(samples * 4));
            if (tile.layers[i] == nullptr || !in.U32s(tile.layers[i], samples))
                return RefuseSet(what, "a layer is cut short");
        }
    }
    uint32_t k = 0;
    // Checked before the points are allocated: each point takes 8 bytes in the stream, and the 4
    // are the trailer behind them.
    if (!in.U32(k) || Wide(k) * 8 + 4 > in.Left())
        return RefuseSet(what, "a point count is cut short or past the stream's end");
    tile.pointCount = k;
    if (k > 0) {
        tile.points = static_cast<float*>(Block(uint64_t(k) * 8));
        tile.quantisedPoints = static_cast<uint16_t*>(Block(uint64_t(k) * 4));
        if (tile.points == nullptr || tile.quantisedPoints == nullptr)
            return RefuseSet(what, "no memory for a tile's points");
        if (!in.Floats(tile.points, 2 * k))
            return RefuseSet(what, "a tile's points are cut short");
        // The 16-bit copies are not in the stream; they are derived here, and Write leaves them
        // out.
        for (uint64_t i = 0; i < uint64_t(k) * 2; ++i)
            tile.quantisedPoints[i] = QuantiseWangCoordinate(tile.points[i]);
    }
    return in.U32(tile.trailer) || RefuseSet(what, "a tile's trailer is cut short");
}

}  // namespace

// Clamping comes first because converting an out-of-range float to an integer is undefined. The
// result is truncated, not rounded: 0.5 gives 32767.5 and so 32767, while 1.0 gives 65535.
uint16_t QuantiseWangCoordinate(float coordinate) {
    // NaN fails both comparisons and takes 0.
    const float clamped = coordinate >= 0.0f ? (coordinate <= 1.0f ? coordinate : 1.0f) : 0.0f;
    return uint16_t(int32_t(clamped * 65535.0f));
}

// The tiles were constructed in place inside one block, so their destructors are called by hand
// before the block is freed.
WangTileset::~WangTileset() {
    for (uint32_t i = tileCount; tiles != nullptr && i-- > 0;)
        tiles[i].~WangTile();
    Memory::Free(tiles);
}

// Works once per set: a second call with tiles present is refused. A count of 0 succeeds and
// leaves tiles null. tileCount is set only after each tile is constructed, because the destructor
// relies on it.
bool WangTileset::AllocateTiles(uint32_t count) {
    if (tiles != nullptr)
        return false;
    if (count == 0)
        return true;
    tiles = static_cast<WangTile*>(Memory::Alloc(size_t(count) * sizeof(WangTile), 16, kMEMTAG_AmbMesh));
    if (tiles == nullptr)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        new (&tiles[i]) WangTile();
    tileCount = count;
    return true;
}

WangRsManager& WangRsManager::Instance() {
    static WangRsManager manager;
    return manager;
}

// On failure the set may be partly filled; the caller must destroy it, as ConstructFromData does.
bool WangRsManager::Read(WangTileset& set, BinaryStream& stream, const char* what) {
    MungedReader in(stream);
    uint32_t count = 0;
    uint32_t m = 0;
    uint32_t n = 0;
    if (!in.U32(count) || !in.U32(m) || !in.U32(n))
        return RefuseSet(what, "the header is cut short");
    // Layers without samples take no bytes, so nothing would bound their
    // count: a set with layers has samples in them.
    if (n > 0 && m == 0)
        return RefuseSet(what, "the layers hold no samples");
    // Every tile takes its codes, layers, point count and trailer at least.
    const Wide tileBytes = Wide(16) + Wide(n) * m * m * 4 + 8;
    // With n = 1 and m = 4 a tile needs at least 16 + 64 + 8 = 88 bytes, so a set of two needs
    // 176.
    if (Wide(count) * tileBytes > in.Left())
        return RefuseSet(what, "the tiles are past the stream's end");
    if (!set.AllocateTiles(count))
        return RefuseSet(what, "no memory for the tiles");
    set.sampleSide = m;
    set.layerCount = n;
    for (uint32_t i = 0; i < count; ++i)
        if (!ReadTile(set.tiles[i], in, m, n, what))
            return false;
    return true;
}

// A missing layer ends the write with false after earlier bytes have already gone out, so a false
// answer means the output is incomplete.
bool WangRsManager::Write(const WangTileset& set, BinaryStream& stream) {
    MungedWriter out(stream);
    out.U32(set.tileCount);
    out.U32(set.sampleSide);
    out.U32(set.layerCount);
    const uint64_t samples = uint64_t(set.sampleSide) * set.sampleSide;
    for (uint32_t i = 0; i < set.tileCount; ++i) {
        const WangTile& tile = set.tiles[i];
        out.U32s(tile.code, 4);
        for (uint32_t layer = 0; layer < set.layerCount; ++layer) {
            if (tile.layers == nullptr || layer >= tile.layerCount || tile.layers[layer] == nullptr)
                return false;
            out.U32s(tile.layers[layer], samples);
        }
        out.U32(tile.pointCount);
        for (uint64_t p = 0; p < uint64_t(tile.pointCount) * 2; ++p)
            out.F32(tile.points[p]);
        out.U32(tile.trailer);
    }
    return out.ok;
}

// Counts 32-bit words, then turns them into bytes. A point takes 3 words: two floats and two
// 16-bit copies. One tile with one 4 x 4 layer and 10 points gives (16 + 30 + 1) * 4 + 44 = 232; a
// set without tiles gives 0.
uint64_t WangRsManager::ObjectSize(const WangTileset& set) {
    uint64_t size = 0;
    const uint64_t samples = uint64_t(set.sampleSide) * set.sampleSide;
    for (uint32_t i = 0; i < set.tileCount; ++i)
        size += (set.layerCount * samples + 3 * uint64_t(set.tiles[i].pointCount) + set.layerCount) * 4 + 44;
    return size;
}

void* WangRsManager::CreateObject(const Rs_Descriptor&) {
    void* block = Memory::Alloc(sizeof(WangTileset), alignof(WangTileset), kMEMTAG_TitleMisc);
    return block != nullptr ? new (block) WangTileset() : nullptr;
}

void WangRsManager::DestroyObject(const Rs_Descriptor&, void* instance) {
    if (instance == nullptr)
        return;
    auto* set = static_cast<WangTileset*>(instance);
    set->~WangTileset();
    Memory::Free(set);
}

// The name serves the log messages only: the resource manager's name for the row if there is one,
// otherwise the descriptor's.
void* WangRsManager::ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord*,
                                       File*, File* data, RsFile*) {
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    const char* name = resources != nullptr ? resources->GetName(helper.row) : nullptr;
    name = name != nullptr ? name : descriptor.name;
    if (data == nullptr) {
        RefuseSet(name, "there is no data");
        return nullptr;
    }
    void* block = Memory::Alloc(sizeof(WangTileset), alignof(WangTileset), kMEMTAG_AmbMesh);
    if (block == nullptr)
        return nullptr;
    auto* set = new (block) WangTileset();
    BinaryStream in(*data, false);
    if (!Read(*set, in, name)) {
        DestroyObject(descriptor, set);
        return nullptr;
    }
    return set;
}

// Nothing is returned, so a null instance or a failed write shows up only in the log.
void WangRsManager::WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) {
    BinaryStream stream(out, MungeBigEndian());
    if (instance == nullptr || !Write(*static_cast<const WangTileset*>(instance), stream))
        Trace::Printf(TT_Render, TL_Error, "WangRsManager: %s: the set cannot be written", descriptor.name);
}

uint64_t WangRsManager::GetSize(const void* instance) {
    return instance != nullptr ? ObjectSize(*static_cast<const WangTileset*>(instance)) : 0;
}

Rs_Descriptor& WangTileset::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"WangTileset",
                                    "wang",
                                    "Wang Tileset Data",
                                    0,
                                    kRsCategoryRender,
                                    kRsFlagUnloadUnreferenced,
                                    2,
                                    kRsKindBinary,
                                    &WangRsManager::Instance()};
    // A function-local static runs Register once, on the first call; later calls get the same
    // reference.
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, nullptr, nullptr, nullptr);
    return registered;
}

// Forces that first call during static initialisation, so the type is registered without anyone
// asking for it.
[[maybe_unused]] static const Rs_Descriptor& s_wangTilesetDescriptor = WangTileset::StaticRsDescriptor();

}  // namespace Yx
