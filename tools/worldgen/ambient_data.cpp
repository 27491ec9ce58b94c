/*
 * Turns a level's ambient layers into the mesh, definition and tile data that the engine loads.
 * The three outputs are tied together by resource names: the definition text and the tile data
 * both refer to a mesh through AmbientMeshName, so its result must match the name the mesh is
 * stored under. CheckAmbient sets the ranges the later functions count on, and belongs before
 * them. For a tile, one Scatter per layer runs through the cells row by row, and the kept
 * instances of a cell become one patch with its own vertex buffer. Both binary makers build engine
 * objects, write them to memory files, copy the bytes out and then release the objects on success
 * and failure alike.
 */
#include "worldgen/ambient_data.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "core/half_float.h"
#include "core/memory.h"
#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/mesh.h"
#include "render/device/vertex_buffer.h"
#include "render/scene/builtin_shapes.h"
#include "render/terrain/amb_mesh_definition.h"
#include "render/terrain/amb_tile_data.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "resources/rs_instance_mgr.h"
#include "worldgen/render_data.h"
#include "worldgen/terrain_paint.h"

namespace Yx::worldgen {

namespace {

// The tuft: two upright quads crossed at right angles, both faces, its foot
// on the origin. The boulder: a ring of bumps under a low cap, sunk a
// little into the ground, about as wide as the tuft.
constexpr float kTuftHalfWidth = 0.5f;
constexpr float kTuftHeight = 1.0f;
constexpr float kRockHeight = 0.45f;
// Twice the largest PerCell that CheckAmbient lets through, because a cell may hold up to double
// the average.
constexpr uint32_t kMaxPerCell = 64;
// What a cell's instance buffer holds at most (16-bit counts).
constexpr uint32_t kMaxPatchInstances = 1024;

std::string Bytes(MemFile& file) {
    return std::string(reinterpret_cast<const char*>(file.Data()), size_t(file.GetSize()));
}

// The placement generator: tool code, seeded per tile, so a level's plants
// are the same on every build.
class Scatter {
public:
    // The tile numbers go through uint32_t first, so a negative one does not spread its sign bits
    // over the other half of the state. Changing the mix or its constants moves the plants of
    // existing levels.
    Scatter(uint32_t seed, const TileCoord& tile)
        : m_state(uint64_t(seed) * 0x9E3779B97F4A7C15ull ^ (uint64_t(uint32_t(tile.first)) << 32) ^
                  uint64_t(uint32_t(tile.second)) ^ 0xD1B54A32D192ED03ull) {}
    // SplitMix64.
    uint64_t Next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // [0, 1).
    float Unit() { return float(Next() >> 40) / float(1ull << 24); }

private:
    uint64_t m_state;
};

// The mesh's one material by name, as the resource system writes a
// reference: the material lives in another pack, so it has no row here.
class MaterialNameCodec final : public MeshRefCodec {
public:
    // Keeps a reference to the name, not a copy, so the string must outlive the codec.
    explicit MaterialNameCodec(const std::string& name) : m_name(name) {}
    bool ReadRef(BinaryStream&, uint32_t&) override { return false; }
    // Accepts only row 1, the placeholder MakeAmbientMesh gives its subset, and writes the name in
    // its place. Another reference makes the mesh write fail.
    bool WriteRef(BinaryStream& out, uint32_t ref) override {
        return RsRefRow(ref) == 1 && out.WriteString(m_name.c_str()) > 0;
    }

private:
    const std::string& m_name;
};

// A squat boulder: rings of a bumpy sphere, squashed and sunk; smooth
// normals from the bumpy sphere's own directions, which light it as a
// rounded stone.
ShapeGeometry RockGeometry(uint32_t seed) {
    constexpr uint32_t kRings = 4;
    constexpr uint32_t kSegments = 7;
    ShapeGeometry g;
    // The fixed tile makes the shape depend on the seed alone, so a layer has one boulder for the
    // whole level.
    Scatter bumps(seed, {0, 0});
    // One radius per segment, from 0.4 to just under 0.52, shared by the rings between the poles.
    // The 0.52 in MakeAmbientMesh's box comes from this range and must follow it.
    std::vector<float> radius(kSegments);
    for (float& r : radius)
        r = 0.4f + 0.12f * bumps.Unit();
    for (uint32_t ring = 0; ring <= kRings; ++ring) {
        const float polar = 3.14159265f * float(ring) / float(kRings);
        // Runs one step past the last segment: the extra column repeats the first position through
        // the modulo but has u = 1, so the texture does not run backwards across the seam. That
        // gives 5 rings of 8 vertices.
        for (uint32_t segment = 0; segment <= kSegments; ++segment) {
            const float around = 6.2831853f * float(segment) / float(kSegments);
            const float r = ring == 0 || ring == kRings ? 0.45f : radius[segment % kSegments];
            const vec3 direction{std::sin(polar) * std::cos(around), std::cos(polar), -std::sin(polar) * std::sin(around)};
            // Height ignores the bump radius, so y runs from -0.57 to 0.33, the same limits as the
            // box in MakeAmbientMesh.
            const vec3 at{direction.x * r, direction.y * kRockHeight - 0.12f, direction.z * r};
            g.vertices.push_back(MakeConsoleVertex(at, direction, float(segment) / float(kSegments),
                                                   float(ring) / float(kRings)));
        }
    }
    for (uint32_t ring = 0; ring < kRings; ++ring)
        for (uint32_t segment = 0; segment < kSegments; ++segment) {
            // A ring is 8 vertices long, so b sits directly below a. Ring 1, segment 2 gives a =
            // 10 and b = 18, and the triangles 10, 18, 19 and 10, 19, 11.
            const auto a = uint16_t(ring * (kSegments + 1) + segment);
            const auto b = uint16_t(a + kSegments + 1);
            for (uint16_t index : {a, b, uint16_t(b + 1), a, uint16_t(b + 1), uint16_t(a + 1)})
                g.indices.push_back(index);
        }
    return g;
}

// An opaque grey; 0.75 becomes 0xFFBFBFBF. Red and blue are equal, so their order in the word does
// not matter.
uint32_t Grey(float level) {
    const auto c = uint32_t(std::clamp(level, 0.0f, 1.0f) * 255.0f + 0.5f);
    return 0xFF000000u | (c << 16) | (c << 8) | c;
}

}  // namespace

std::string AmbientMeshName(const LevelDescription& plan, const AmbientLayerPlan& layer) {
    return LevelFolder(plan) + layer.name + ".Mesh";
}

std::string AmbientDefinitionName(const LevelDescription& plan, const AmbientLayerPlan& layer) {
    return LevelFolder(plan) + layer.name + ".AmbMeshDefinition";
}

// Returns the first problem found as text for the user. A disabled plan passes without its layers
// being looked at.
std::string CheckAmbient(const AmbientPlan& ambient) {
    if (!ambient.enabled)
        return {};
    if (ambient.layers.empty() || ambient.layers.size() > 8)
        return "the ambient meshes take 1 to 8 layers";
    for (size_t i = 0; i < ambient.layers.size(); ++i) {
        const AmbientLayerPlan& layer = ambient.layers[i];
        // The name becomes a file name inside the level's folder, with the type added after a dot.
        if (layer.name.empty() || layer.name.find_first_of("/\\. ") != std::string::npos)
            return "an ambient layer needs a name without '/', '\\', '.' or blanks";
        // Two layers of one name would produce the same mesh and definition names.
        for (size_t j = 0; j < i; ++j)
            if (ambient.layers[j].name == layer.name)
                return "the ambient layer " + layer.name + " is named twice";
        if (layer.material.empty())
            return "the ambient meshes need a material";
        // Finiteness is tested first because a NaN fails no comparison and would slip through the
        // range tests. The limit of 32 matches the doubling in MakeAmbTileData: 32 * 2 is 64, the
        // most a layer may put in a cell.
        if (!std::isfinite(layer.perCell) || layer.perCell < 0.0f || layer.perCell > float(kMaxPerCell) / 2)
            return "the ambient meshes' PerCell must be 0 to " + std::to_string(kMaxPerCell / 2);
        if (!std::isfinite(layer.scaleMin) || !std::isfinite(layer.scaleMax) || layer.scaleMin <= 0.0f ||
            layer.scaleMax < layer.scaleMin || layer.scaleMax > 100.0f)
            return "the ambient meshes' scales must be positive, the largest at least the smallest, up to 100";
        if (!std::isfinite(layer.fadeDistance) || !std::isfinite(layer.fadeRange) || layer.fadeDistance <= 0.0f ||
            layer.fadeRange <= 0.0f)
            return "the ambient meshes' fade distance and range must be positive";
        // No range is set, since keepOff is only compared with the painted cover. At 0 an instance
        // is dropped wherever that cover is above zero; a large value keeps plants on paths too.
        if (!std::isfinite(layer.keepOff))
            return "the ambient meshes' KeepOff must be finite";
    }
    return {};
}

// Content receives the buffer bytes and extra the structure. Both are left as they were when the
// mesh cannot be made or written.
bool MakeAmbientMesh(GraphicsManager& graphics, const LevelDescription&, const AmbientLayerPlan& layer,
                     std::string& content, std::string& extra) {
    // Stands for the material without loading it; MaterialNameCodec swaps it for the name during
    // the write.
    const uint32_t material = RsRefFromRow(1);
    ShapeGeometry g;
    Box3 box(vec3{-kTuftHalfWidth, 0.0f, -kTuftHalfWidth}, vec3{kTuftHalfWidth, kTuftHeight, kTuftHalfWidth});
    if (layer.shape == AmbientLayerPlan::kRock) {
        g = RockGeometry(layer.seed);
        box = Box3(vec3{-0.52f, -0.12f - kRockHeight, -0.52f}, vec3{0.52f, kRockHeight - 0.12f, 0.52f});
    } else {
        const float half = kTuftHeight / 2;
        const vec3 centre{0.0f, half, 0.0f};
        const vec3 up{0.0f, half, 0.0f};
        const vec3 x{kTuftHalfWidth, 0.0f, 0.0f};
        const vec3 z{0.0f, 0.0f, kTuftHalfWidth};
        // The side axis crossed with up gives the normal passed, so negating the axis turns the
        // quad round. The four calls make two back-to-back pairs.
        g.Quad(centre, x, up, vec3{0, 0, 1}, 1.0f);
        g.Quad(centre, -x, up, vec3{0, 0, -1}, 1.0f);
        g.Quad(centre, -z, up, vec3{1, 0, 0}, 1.0f);
        g.Quad(centre, z, up, vec3{-1, 0, 0}, 1.0f);
    }
    Mesh* mesh = graphics.CreateMesh();
    if (mesh == nullptr)
        return false;
    const vec3 centre = (box.min + box.max) * 0.5f;
    // The sphere reaches the box's corners. For the tuft the centre is (0, 0.5, 0) and the radius
    // about 0.866.
    const Sphere sphere{centre, (box.max - centre).Length()};
    mesh->boxA = box;
    mesh->boxB = box;
    mesh->sphere = sphere;
    bool made = mesh->AddSubset(graphics, box, sphere, material,
                                {g.vertices.data(), uint32_t(g.vertices.size()), 0, kVERTTYPE_Mesh_Console},
                                {g.indices.data(), uint32_t(g.indices.size()), false, kPrimitiveTriangleList}) !=
                nullptr;
    if (made) {
        // The mesh's structure is its munged file's extra part, its buffer
        // bytes the data part.
        MemFile structure, data;
        BinaryStream out(structure, false);
        BinaryStream raw(data, false);
        MaterialNameCodec refs(layer.material);
        made = mesh->Write(out, raw, refs);
        if (made) {
            extra = Bytes(structure);
            content = Bytes(data);
        }
    }
    // Reached after a failed subset or write as well, so the mesh does not stay behind in the
    // manager. Its bytes have been copied out by now.
    if (graphics.RemoveMesh(mesh))
        Mesh::Destroy(graphics, mesh);
    return made;
}

bool AmbientDefinitionText(const LevelDescription& plan, const AmbientLayerPlan& a, std::string& text) {
    // Written by hand: the record's own writer names the mesh slots by
    // attributes its reader does not take.
    const float density = a.perCell / (AmbTileData::kCellSize * AmbTileData::kCellSize);
    char numbers[256];
    // Nine significant digits bring a float back unchanged when the text is read.
    std::snprintf(numbers, sizeof numbers,
                  "\tDensityMax = %.9g;\n\tScaleMin = %.9g;\n\tScaleMax = %.9g;\n\tFadeDistance = %.9g;\n"
                  "\tFadeRange = %.9g;\n",
                  double(density), double(a.scaleMin), double(a.scaleMax), double(a.fadeDistance),
                  double(a.fadeRange));
    // Only the first mesh slot has a frequency, in step with numMesh = 1 in the tile data.
    text = "AmbMeshDefinition {\n\tMesh = Mesh \"" + AmbientMeshName(plan, a) + "\";\n\tMeshFreq = [1, 0, 0, 0];\n" +
           numbers + "\tTextureFreq0 = 1;\n}\n";
    return true;
}

// Main receives the structure and bytes the buffer data, and both are written only on success. The
// instance count starts again from zero for the tile.
bool MakeAmbTileData(GraphicsManager& graphics, const LevelDescription& plan, const LevelHeights& heights,
                     const TileCoord& tile, std::string& main, std::string& bytes, uint32_t& instances) {
    instances = 0;
    const vec2 size = EffectiveTileSize(plan);
    const uint32_t side = heights.Side();
    const std::vector<uint16_t>& samples = heights.Tile(tile);
    const vec3 corner = TileCentre(plan, tile) - vec3(size.x / 2, 0.0f, size.y / 2);
    // Only whole cells count: a remainder at the far edge of the tile gets no plants.
    const auto columns = uint32_t(size.x / AmbTileData::kCellSize);
    const auto rows = uint32_t(size.y / AmbTileData::kCellSize);
    const float heightScale = plan.scale.y;
    const std::vector<AmbientLayerPlan>& layers = plan.ambient.layers;
    const TerrainPaintPlan& paint = plan.paint;
    // The ground's height at a tile-local point, from the nearest sample.
    auto groundAt = [&](float lx, float lz) {
        // The upper clamp keeps a point on the far edge, where the division gives exactly side,
        // inside the samples. With 256 samples over 512 units, lx = 100 reads column 50.
        const auto sx = std::min(uint32_t(std::max(lx, 0.0f) / size.x * float(side)), side - 1);
        const auto sz = std::min(uint32_t(std::max(lz, 0.0f) / size.y * float(side)), side - 1);
        return float(samples[size_t(sz) * side + sx]) / 65535.0f * heightScale;
    };
    // How much the painted paths and rock cover a tile-local point.
    auto bareAt = [&](float lx, float lz) {
        if (paint.layers.empty())
            return 0.0f;
        // The weights are asked for in world coordinates, so the tile's corner is added back.
        const std::array<float, 4> w = LayerWeights(plan, corner.x + lx, corner.z + lz);
        float bare = 0.0f;
        // An index outside 0 to 3 has no weight in the array and adds nothing.
        for (const int32_t layer : {paint.pathLayer, paint.slopeLayer})
            if (layer >= 0 && layer < 4)
                bare += w[size_t(layer)];
        return bare;
    };

    AmbTileData data;
    data.terrainScale = vec3(size.x, heightScale, size.y);
    data.tileData.SetName(TileFileName(plan, tile, "TileData").c_str());
    // An empty reference takes index 0 of the mesh list, so layer i's mesh is at i + 1 there. The
    // local meshes vector has no such gap and is indexed by layer.
    data.meshList.PushBack(RsRef<Mesh>());
    std::vector<RsRef<Mesh>> meshes;
    data.meshData.Resize(uint32_t(layers.size()));
    for (size_t i = 0; i < layers.size(); ++i) {
        meshes.push_back(RsRef<Mesh>::Resolve(AmbientMeshName(plan, layers[i]).c_str()));
        data.meshList.PushBack(meshes.back());
        AmbMeshData& layer = data.meshData[uint32_t(i)];
        layer.definition = RsRef<AmbMeshDefinition>::Resolve(AmbientDefinitionName(plan, layers[i]).c_str());
        layer.numMesh = 1;
        layer.meshes[0] = meshes.back();
        layer.hasWindResponse[0] = layers[i].wind;
    }
    data.gridWidth = columns;
    data.gridHeight = rows;
    data.grid.Resize(columns * rows);

    // Each layer has its own generator, which lives across the whole tile. Adding a layer or
    // changing one layer's density leaves the draws of the others alone, while visiting the cells
    // in another order would move everything.
    std::vector<Scatter> scatters;
    for (const AmbientLayerPlan& layer : layers)
        scatters.emplace_back(layer.seed, tile);
    bool made = true;
    for (uint32_t row = 0; row < rows && made; ++row) {
        for (uint32_t column = 0; column < columns && made; ++column) {
            int32_t& cell = data.grid[row * columns + column];
            // -1 marks a cell without a patch; a filled cell holds its patch's index instead.
            cell = -1;
            const float x0 = float(column) * AmbTileData::kCellSize;
            const float z0 = float(row) * AmbTileData::kCellSize;
            // Every layer's instances of the cell, layer by layer.
            std::vector<AmbMeshInstanceVertex> placed;
            std::vector<uint16_t> counts(layers.size(), 0);
            // The limits start the wrong way round, low at the top of the height range and high at
            // its bottom, so the first kept instance sets both.
            float low = heightScale;
            float high = 0.0f;
            for (size_t i = 0; i < layers.size(); ++i) {
                const AmbientLayerPlan& layer = layers[i];
                Scatter& scatter = scatters[i];
                // Clumps: about a third of the cells are bare, the rest hold
                // up to twice the average.
                const float draw = scatter.Unit();
                // The second draw is made only for a cell that is not bare. With PerCell 8, a draw
                // of 0.5 gives 0.5 * 8 * 2 + 0.5 = 8.5, cut to 8 plants.
                const auto count =
                    draw < 0.35f ? 0u : std::min(uint32_t(scatter.Unit() * layer.perCell * 2.0f + 0.5f), kMaxPerCell);
                const float tall = layer.shape == AmbientLayerPlan::kRock ? kRockHeight : kTuftHeight;
                for (uint32_t n = 0; n < count; ++n) {
                    // Every draw is made, kept or not, so that a layer's
                    // placement does not hang on the paint.
                    const float fx = scatter.Unit();
                    const float fz = scatter.Unit();
                    const float scale = layer.scaleMin + scatter.Unit() * (layer.scaleMax - layer.scaleMin);
                    const uint32_t tint = Grey(0.75f + 0.25f * scatter.Unit());
                    const float turn = scatter.Unit();
                    const float lx = x0 + fx * AmbTileData::kCellSize;
                    const float lz = z0 + fz * AmbTileData::kCellSize;
                    // The cap protects the 16-bit counts. Eight layers of 64 make 512, so a plan
                    // that passed CheckAmbient stays below it.
                    if (placed.size() >= kMaxPatchInstances || bareAt(lx, lz) > layer.keepOff)
                        continue;
                    const float ground = groundAt(lx, lz);
                    AmbMeshInstanceVertex v;
                    v.tint = tint;
                    // The position is stored as fractions: x and z of the cell, y of the terrain's
                    // height scale. The patch carries its box and heightScale along with them.
                    v.cell[0] = fx;
                    v.cell[1] = ground / heightScale;
                    v.cell[2] = fz;
                    // Scale is at most 100 after CheckAmbient, well inside the range of a half
                    // float.
                    v.scaleTurn[0] = FloatToHalf(scale);
                    v.scaleTurn[1] = FloatToHalf(turn);
                    v.layer = uint32_t(i);
                    placed.push_back(v);
                    ++counts[i];
                    // Widens the box by the scaled height both ways. A tuft of scale 2 on ground
                    // at 10 stretches it from 8 to 12.
                    low = std::min(low, ground - tall * scale);
                    high = std::max(high, ground + tall * scale);
                }
            }
            // A cell whose draws gave nothing, or whose plants were all dropped by the paint,
            // keeps its -1 and costs no patch or buffer.
            if (placed.empty())
                continue;
            void* block = Memory::Alloc(sizeof(AmbMeshPatch), alignof(AmbMeshPatch), kMEMTAG_AmbMesh);
            if (block == nullptr) {
                // The break leaves only the column loop; the cleared flag ends the row loop and
                // skips the write, and control still reaches the Clear at the end.
                made = false;
                break;
            }
            auto* patch = new (block) AmbMeshPatch();
            // Handed to data at once, before the buffer is made, so a later failure leaves the
            // patch where Clear can find it.
            cell = int32_t(data.patches.PushBack(patch));
            patch->boxMin = vec3(corner.x + x0, low, corner.z + z0);
            patch->boxMax = vec3(corner.x + x0 + AmbTileData::kCellSize, high, corner.z + z0 + AmbTileData::kCellSize);
            patch->heightScale = heightScale;
            patch->instanceCount = uint16_t(placed.size());
            patch->entryCount = uint16_t(layers.size());
            patch->entries.Resize(uint32_t(layers.size()));
            // A layer without plants here still gets an entry, with zero counts, so entry and
            // layer numbers agree. The counts follow the order in which placed was filled, which
            // makes each layer's instances one unbroken run in the buffer.
            for (size_t i = 0; i < layers.size(); ++i) {
                AmbMeshPatchEntry& entry = patch->entries[uint32_t(i)];
                entry.count = counts[i];
                entry.meshCount = counts[i] > 0 ? 1 : 0;
                entry.fadeDistance = layers[i].fadeDistance;
                entry.fadeRange = layers[i].fadeRange;
                entry.rangeLow = 0.0f;
                entry.rangeHigh = 1.0f;
                entry.meshInstances[0] = counts[i];
                entry.mesh[0] = meshes[i];
            }
            patch->vertexBuffer = graphics.CreateVertexBuffer(
                kMEMTAG_AmbMesh, kVertexBufferManaged,
                {placed.data(), uint32_t(placed.size()), 0, kVERTTYPE_AmbMesh_Expand});
            made = patch->vertexBuffer != nullptr;
            instances += uint32_t(placed.size());
        }
    }
    // The patches and their vertex buffers must still exist during the write, so releasing them
    // comes after it.
    if (made) {
        MemFile mainFile;
        MemFile dataFile;
        BinaryStream out(mainFile, false);
        BinaryStream raw(dataFile, false);
        RsCacheHelper helper;
        RsTerrainRefCodec refs(helper);
        made = AmbMeshRsManager::Write(data, out, raw, refs);
        if (made) {
            main = Bytes(mainFile);
            bytes = Bytes(dataFile);
        }
    }
    // Runs on success and failure alike, and needs the graphics manager because the patches hold
    // vertex buffers.
    data.Clear(&graphics);
    return made;
}

}  // namespace Yx::worldgen
