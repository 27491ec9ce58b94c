/*
 * Makes the render data of a generated level: material text, blend maps, baked albedo, each tile's
 * layer record and the height meshes of the quad levels. MakeRndTileData and MakeQuadTile read the
 * ground through LevelHeights, which samples the whole level once and answers across tile borders.
 * Records refer to materials and textures through the name functions, so those resources must be
 * stored under the same names. Painted chooses between the plan's own layers and a built-in pair
 * of dirt and grass. Each quad level doubles the tiles a cell spans along a side.
 */
#include "worldgen/render_data.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "object/text/text_output_data_stream.h"
#include "physics/terrain/physical_material_type.h"
#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/render_enums.h"
#include "render/device/vertex_buffer.h"
#include "render/terrain/quad_tile_data.h"
#include "render/terrain/rnd_tile_data.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "worldgen/terrain_paint.h"

namespace Yx::worldgen {

namespace {

// A macro tile's grid: 64 cells a side.
constexpr uint32_t kQuadCells = 64;
// 64 cells need 65 vertices a side. All 65 x 65 = 4225 vertices fit 16-bit indices, and grid
// positions 0 to 64 fit the bytes of QuadVertex.
constexpr uint32_t kQuadVertices = kQuadCells + 1;
// Levels of the layer quadtree: a 512-unit tile's 64-unit sub-tiles at the
// deepest.
constexpr uint32_t kLayerLevels = 4;

std::string Bytes(MemFile& file) {
    return std::string(reinterpret_cast<const char*>(file.Data()), size_t(file.GetSize()));
}

// One kVERTTYPE_QuadTerrain vertex.
struct QuadVertex {
    uint8_t i, j, heightHigh, heightLow;
    float normal[3];
};
// MakeQuadTile hands the vertex array over as raw memory, so 4 bytes and 3 floats must make 16
// with no padding.
static_assert(sizeof(QuadVertex) == 16);

}  // namespace

// Computes every tile's samples up front, in the row order of LevelTiles that Tile and At rely on
// for their index.
LevelHeights::LevelHeights(const LevelDescription& plan)
    : m_side(uint32_t(EffectiveTileSize(plan).x)), m_tiles(plan.tiles), m_first(FirstTile(plan.tiles)) {
    for (const TileCoord& tile : LevelTiles(plan))
        m_samples.push_back(HillSamples(plan, tile));
}

// The tile must belong to the plan, as nothing is checked here. With 4 tiles a side numbered from
// -1, tile (2, 0) is column 3 of row 1, index 7.
const std::vector<uint16_t>& LevelHeights::Tile(const TileCoord& tile) const {
    const size_t column = size_t(tile.first - m_first);
    const size_t row = size_t(tile.second - m_first);
    return m_samples[row * m_tiles + column];
}

uint16_t LevelHeights::At(int64_t x, int64_t z) const {
    // Positions outside the level take the nearest edge sample, and clamping first keeps negatives
    // out of the division and remainder. With 2 tiles of 512 a side, x = 600 is sample 88 of
    // column 1, and x = 1024 becomes 1023.
    const int64_t last = int64_t(m_tiles) * m_side - 1;
    x = std::clamp<int64_t>(x, 0, last);
    z = std::clamp<int64_t>(z, 0, last);
    const std::vector<uint16_t>& samples = m_samples[size_t(z / m_side) * m_tiles + size_t(x / m_side)];
    return samples[size_t(z % m_side) * m_side + size_t(x % m_side)];
}

// which must be below TerrainMaterialCount, as a painted plan's layers are indexed unchecked.
std::string TerrainMaterialName(const LevelDescription& plan, uint32_t which) {
    if (Painted(plan))
        return LevelFolder(plan) + plan.paint.layers[which].name + ".TerrainMaterial";
    return LevelFolder(plan) + (which == 0 ? "Dirt" : "Grass") + ".TerrainMaterial";
}

uint32_t TerrainMaterialCount(const LevelDescription& plan) {
    return Painted(plan) ? uint32_t(plan.paint.layers.size()) : 2u;
}

bool Painted(const LevelDescription& plan) { return !plan.paint.layers.empty(); }

std::string BlendMapName(const LevelDescription& plan, const TileCoord& tile) {
    return LevelFolder(plan) + "Blend_" + TileSuffix(tile) + ".Txtr";
}

std::string BakedAlbedoName(const LevelDescription& plan, uint32_t level, uint32_t cellX, uint32_t cellZ) {
    return LevelFolder(plan) + "Baked" + std::to_string(level) + "_" + std::to_string(cellX) + "_" +
           std::to_string(cellZ) + ".Txtr";
}

uint32_t BakedAlbedoSide(const LevelDescription& plan, uint32_t level) {
    // Halves with each level but stays at 64 or above: a blendSize of 1024 gives 512 at level 1
    // and 64 from level 4 on.
    return std::max(64u, plan.paint.blendSize >> level);
}

bool MakeBlendMap(GraphicsManager& graphics, const LevelDescription& plan, const TileCoord& tile, std::string& data,
                  std::string& extra) {
    const vec2 size = EffectiveTileSize(plan);
    const vec3 centre = TileCentre(plan, tile);
    const uint32_t side = plan.paint.blendSize;
    return MungeTexels(graphics, side,
                       BlendTexels(plan, centre.x - size.x / 2, centre.z - size.y / 2, size.x, side), data, extra);
}

bool MakeBakedAlbedo(GraphicsManager& graphics, const LevelDescription& plan, uint32_t level, uint32_t cellX,
                     uint32_t cellZ, std::string& data, std::string& extra) {
    const vec2 size = EffectiveTileSize(plan);
    const int32_t first = FirstTile(plan.tiles);
    // The cell's first tile lies cell << level tiles from the level's start; half a tile back from
    // its centre is the corner. With 4 tiles from -1, cell 1 of level 1 starts at tile 1 and
    // covers tiles 1 and 2.
    const vec3 corner = TileCentre(plan, {first + int32_t(cellX << level), first + int32_t(cellZ << level)}) -
                        vec3(size.x / 2, 0, size.y / 2);
    const uint32_t side = BakedAlbedoSide(plan, level);
    return MungeTexels(graphics, side, AlbedoTexels(plan, corner.x, corner.z, size.x * float(1u << level), side),
                       data, extra);
}

// Halves per level, rounding down: 4 tiles give 4, 2 and 1 cells, then 0.
uint32_t QuadCellsPerSide(const LevelDescription& plan, uint32_t level) { return plan.tiles >> level; }

std::string QuadTileName(const LevelDescription& plan, uint32_t level, uint32_t cellX, uint32_t cellZ) {
    return LevelFolder(plan) + "Quad" + std::to_string(level) + "_" + std::to_string(cellX) + "_" +
           std::to_string(cellZ) + ".QuadTileData";
}

// Swaps an attribute's null reference for a named one in text already written, for example
// DiffuseTexture = @; for DiffuseTexture = Texture "name";. Returns false with the text unchanged
// when that null is not found, or when the name holds a quote, which would end the string early.
bool NameReference(std::string& text, const char* attribute, const char* type, const std::string& name) {
    const std::string null = "\t" + std::string(attribute) + " = @;";
    const size_t at = text.find(null);
    if (at == std::string::npos || name.find('"') != std::string::npos)
        return false;
    text.replace(at, null.size(), "\t" + std::string(attribute) + " = " + type + " \"" + name + "\";");
    return true;
}

// Fills a material in memory and lets the text writer format it. Only the texture is patched into
// the finished text, and a failed patch fails the whole call.
bool TerrainMaterialText(const LevelDescription& plan, uint32_t which, std::string& text) {
    RegisterPhysicalMaterialTypeNames();
    TerrainMaterial material;
    if (Painted(plan)) {
        const TerrainLayerPlan& layer = plan.paint.layers[which];
        material.diffuseColor = layer.colour;
        material.SetRoughness(layer.roughness);
        material.physicsMaterial = layer.physics;
    } else if (which == 0) {
        material.diffuseColor = vec3(0.45f, 0.36f, 0.25f);
        material.SetRoughness(0.6f);
    } else {
        material.diffuseColor = vec3(0.3f, 0.5f, 0.2f);
        material.SetRoughness(0.3f);
        material.physicsMaterial = kPMT_Grass;
    }
    TextOutputDataStream out;
    if (!TextValue<TerrainMaterial>::Write(out, material))
        return false;
    const String& written = out.Text();
    text.assign(written.CStr(), written.Length());
    // The texture lives in the art's pack.
    return !Painted(plan) || plan.paint.layers[which].diffuse.empty() ||
           NameReference(text, "DiffuseTexture", "Texture", plan.paint.layers[which].diffuse);
}

bool MakeRndTileData(const LevelDescription& plan, const LevelHeights& heights, const TileCoord& tile,
                     std::string& bytes) {
    RndTileData record;
    const uint32_t t = heights.Side();
    record.blendTexelRatio = 1.0f;
    const uint32_t count = TerrainMaterialCount(plan);
    if (!record.blends.TryResize(count) || !record.AllocateTree(kLayerLevels) || !record.AllocateBorder(t))
        return false;
    const bool painted = Painted(plan);
    for (uint32_t i = 0; i < count; ++i) {
        TerrainBlendData& blend = record.blends[i];
        blend.material = RsRef<TerrainMaterial>::Resolve(TerrainMaterialName(plan, i).c_str());
        blend.diffuseExtent = painted ? plan.paint.layers[i].extent : i == 0 ? 16.0f : 8.0f;
        blend.rotation = vec3(0.0f, painted ? plan.paint.layers[i].rotation : i == 0 ? 0.0f : 45.0f, 0.0f);
    }
    if (painted) {
        // Every node draws every layer in order, so that the blend map's
        // channel i weighs layer i everywhere.
        record.combinedBlend = RsRef<Texture>::Resolve(BlendMapName(plan, tile).c_str());
        for (uint32_t n = 0; n < record.NodeCount(); ++n) {
            LayerNode& node = record.layerTree->nodes[n];
            node.materialCount = count;
            for (uint32_t i = 0; i < count; ++i)
                node.layers[i] = i;
        }
    } else {
        // The root and every even sub-tile blend both layers, odd ones dirt
        // alone.
        for (uint32_t n = 0; n < record.NodeCount(); ++n) {
            LayerNode& node = record.layerTree->nodes[n];
            node.materialCount = n % 2 == 0 ? 2 : 1;
            node.layers[0] = 0;
            node.layers[1] = 1;
        }
    }
    // The tile's samples continue into its neighbours' at level-wide
    // coordinates (x, z) = corner + local.
    const int64_t first = FirstTile(plan.tiles);
    // The tile's place in level-wide samples: tile 2 of a level starting at -1, with 512 samples a
    // side, begins at 3 x 512 = 1536.
    const int64_t x0 = (tile.first - first) * int64_t(t);
    const int64_t z0 = (tile.second - first) * int64_t(t);
    // At clamps, so on the level's rim the border repeats edge samples instead of reading outside.
    auto at = [&](int64_t x, int64_t z) { return heights.At(x0 + x, z0 + z); };
    const int64_t n = t;
    // The border is one sample deep on the low sides and two on the high sides. Sample n already
    // belongs to the next tile, so a central difference at each position from 0 to n needs samples
    // -1 to n + 1.
    for (int64_t x = 0; x < n; ++x) {
        record.north[x] = at(x, -1);
        for (int64_t z = n; z < n + 2; ++z)
            record.south[(z - n) * n + x] = at(x, z);
    }
    for (int64_t z = 0; z < n; ++z) {
        record.west[z] = at(-1, z);
        // Two columns interleaved row by row: z = 3 and x = n + 1 land at index 7, whereas south
        // holds its first row whole and then its second.
        for (int64_t x = n; x < n + 2; ++x)
            record.east[z * 2 + (x - n)] = at(x, z);
    }
    // The corners keep those depths: 1 sample north-west, 2 each north-east and south-west, 2 x 2
    // south-east.
    record.northWest[0] = at(-1, -1);
    record.northEast[0] = at(n, -1);
    record.northEast[1] = at(n + 1, -1);
    record.southWest[0] = at(-1, n);
    record.southWest[1] = at(-1, n + 1);
    for (int64_t z = n; z < n + 2; ++z)
        for (int64_t x = n; x < n + 2; ++x)
            record.southEast[(z - n) * 2 + (x - n)] = at(x, z);
    MemFile file;
    BinaryStream out(file, false);
    RsCacheHelper helper;
    RsTerrainRefCodec refs(helper);
    if (!RndRsManager::Write(record, out, refs))
        return false;
    bytes = Bytes(file);
    return true;
}

bool MakeQuadTile(GraphicsManager& graphics, const LevelDescription& plan, const LevelHeights& heights,
                  uint32_t level, uint32_t cellX, uint32_t cellZ, std::string& main, std::string& bytes) {
    const vec2 tileSize = EffectiveTileSize(plan);
    const uint32_t side = heights.Side();
    const uint64_t span = uint64_t(side) << level;  // samples across the cell
    const int64_t x0 = int64_t(cellX) * int64_t(span);
    const int64_t z0 = int64_t(cellZ) * int64_t(span);
    // World units per sample along x and z; heights in world units.
    const float unitX = tileSize.x / float(side);
    const float unitZ = tileSize.y / float(side);
    const float heightScale = plan.scale.y;
    // Spreads 65 vertices over the cell's samples. With a span of 512, vertex 1 reads sample 8 and
    // vertex 64 sample 512, the next cell's first, so neighbouring cells of a level meet at equal
    // heights. With a span under 64 some vertices share a sample.
    auto sampleAt = [&](uint32_t i) { return int64_t(uint64_t(i) * span / kQuadCells); };
    auto worldHeight = [&](int64_t x, int64_t z) { return float(heights.At(x, z)) / 65535.0f * heightScale; };

    std::vector<QuadVertex> vertices(size_t(kQuadVertices) * kQuadVertices);
    // Each starts at the opposite end of the height range, so the first vertex sets both.
    float lowest = heightScale;
    float highest = 0.0f;
    for (uint32_t j = 0; j < kQuadVertices; ++j) {
        for (uint32_t i = 0; i < kQuadVertices; ++i) {
            const int64_t x = x0 + sampleAt(i);
            const int64_t z = z0 + sampleAt(j);
            const uint16_t h = heights.At(x, z);
            QuadVertex& v = vertices[size_t(j) * kQuadVertices + i];
            v.i = uint8_t(i);
            v.j = uint8_t(j);
            // The full 16-bit height in two bytes: 0x1234 gives 0x12 and 0x34.
            v.heightHigh = uint8_t(h >> 8);
            v.heightLow = uint8_t(h & 0xFF);
            // Central differences over one sample each way.
            const float dx = (worldHeight(x + 1, z) - worldHeight(x - 1, z)) / (2.0f * unitX);
            const float dz = (worldHeight(x, z + 1) - worldHeight(x, z - 1)) / (2.0f * unitZ);
            const float length = std::sqrt(dx * dx + 1.0f + dz * dz);
            // The upward normal of a height field is (-dx, 1, -dz) brought to length 1: a slope of
            // 1 along x gives about (-0.707, 0.707, 0). The 1 under the root keeps the divisor
            // from reaching zero.
            v.normal[0] = -dx / length;
            v.normal[1] = 1.0f / length;
            v.normal[2] = -dz / length;
            const float world = worldHeight(x, z);
            lowest = std::min(lowest, world);
            highest = std::max(highest, world);
        }
    }
    std::vector<uint16_t> indices;
    indices.reserve(size_t(kQuadCells) * kQuadCells * 6);
    for (uint32_t j = 0; j < kQuadCells; ++j) {
        for (uint32_t i = 0; i < kQuadCells; ++i) {
            // corner and below are one vertex row, 65 indices, apart. Cell 0 gives the triangles
            // (0, 65, 1) and (1, 65, 66), both wound so that the cross product of the edges from
            // their first vertex points up.
            const auto corner = uint16_t(j * kQuadVertices + i);
            const auto below = uint16_t(corner + kQuadVertices);
            for (uint16_t index : {corner, below, uint16_t(corner + 1), uint16_t(corner + 1), below,
                                   uint16_t(below + 1)})
                indices.push_back(index);
        }
    }

    QuadTileData record;
    if (Painted(plan))
        record.texture = RsRef<Texture>::Resolve(BakedAlbedoName(plan, level, cellX, cellZ).c_str());
    const int32_t first = FirstTile(plan.tiles);
    // Found as in MakeBakedAlbedo, so that the box and the baked texture start at the same point.
    const vec3 corner = TileCentre(plan, {first + int32_t(cellX << level), first + int32_t(cellZ << level)}) -
                        vec3(tileSize.x / 2, 0, tileSize.y / 2);
    record.bounds = Box3(vec3(corner.x, lowest, corner.z),
                         vec3(corner.x + tileSize.x * float(1u << level), highest,
                              corner.z + tileSize.y * float(1u << level)));
    record.vertexBuffer = graphics.CreateVertexBuffer(
        kMEMTAG_TerrainVB, kVertexBufferManaged,
        {vertices.data(), uint32_t(vertices.size()), 0, kVERTTYPE_QuadTerrain});
    record.indexBuffer =
        graphics.CreateIndexBuffer({indices.data(), uint32_t(indices.size()), false, kPrimitiveTriangleList});
    MemFile mainFile;
    MemFile dataFile;
    BinaryStream out(mainFile, false);
    BinaryStream data(dataFile, false);
    RsCacheHelper helper;
    RsTerrainRefCodec refs(helper);
    // Write runs only when both buffers exist. The releases below come before the early return, so
    // the buffers are given back on either outcome, and main and bytes stay untouched on failure.
    const bool written = record.vertexBuffer != nullptr && record.indexBuffer != nullptr &&
                         QuadTileRsManager::Write(record, out, data, refs);
    graphics.ReleaseVertexBuffer(record.vertexBuffer);
    graphics.ReleaseIndexBuffer(record.indexBuffer);
    if (!written)
        return false;
    main = Bytes(mainFile);
    bytes = Bytes(dataFile);
    return true;
}

}  // namespace Yx::worldgen
