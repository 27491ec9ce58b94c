#include "worldgen/ambient_data.h"

#include <algorithm>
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

namespace Yx::worldgen {

namespace {

// The tuft: two upright quads crossed at right angles, both faces, its foot
// on the origin.
constexpr float kTuftHalfWidth = 0.5f;
constexpr float kTuftHeight = 1.0f;
constexpr uint32_t kMaxPerCell = 64;

std::string Bytes(MemFile& file) {
    return std::string(reinterpret_cast<const char*>(file.Data()), size_t(file.GetSize()));
}

// The placement generator: tool code, seeded per tile, so a level's plants
// are the same on every build.
class Scatter {
public:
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
    explicit MaterialNameCodec(const std::string& name) : m_name(name) {}
    bool ReadRef(BinaryStream&, uint32_t&) override { return false; }
    bool WriteRef(BinaryStream& out, uint32_t ref) override {
        return RsRefRow(ref) == 1 && out.WriteString(m_name.c_str()) > 0;
    }

private:
    const std::string& m_name;
};

uint32_t Grey(float level) {
    const auto c = uint32_t(std::clamp(level, 0.0f, 1.0f) * 255.0f + 0.5f);
    return 0xFF000000u | (c << 16) | (c << 8) | c;
}

}  // namespace

std::string AmbientMeshName(const LevelDescription& plan) { return LevelFolder(plan) + "Tuft.Mesh"; }

std::string AmbientDefinitionName(const LevelDescription& plan) {
    return LevelFolder(plan) + "Tuft.AmbMeshDefinition";
}

std::string CheckAmbient(const AmbientPlan& ambient) {
    if (!ambient.enabled)
        return {};
    if (ambient.material.empty())
        return "the ambient meshes need a material";
    if (!std::isfinite(ambient.perCell) || ambient.perCell < 0.0f || ambient.perCell > float(kMaxPerCell) / 2)
        return "the ambient meshes' PerCell must be 0 to " + std::to_string(kMaxPerCell / 2);
    if (!std::isfinite(ambient.scaleMin) || !std::isfinite(ambient.scaleMax) || ambient.scaleMin <= 0.0f ||
        ambient.scaleMax < ambient.scaleMin || ambient.scaleMax > 100.0f)
        return "the ambient meshes' scales must be positive, the largest at least the smallest, up to 100";
    if (!std::isfinite(ambient.fadeDistance) || !std::isfinite(ambient.fadeRange) || ambient.fadeDistance <= 0.0f ||
        ambient.fadeRange <= 0.0f)
        return "the ambient meshes' fade distance and range must be positive";
    return {};
}

bool MakeAmbientMesh(GraphicsManager& graphics, const LevelDescription& plan, std::string& content,
                     std::string& extra) {
    const uint32_t material = RsRefFromRow(1);
    ShapeGeometry g;
    const float half = kTuftHeight / 2;
    const vec3 centre{0.0f, half, 0.0f};
    const vec3 up{0.0f, half, 0.0f};
    const vec3 x{kTuftHalfWidth, 0.0f, 0.0f};
    const vec3 z{0.0f, 0.0f, kTuftHalfWidth};
    g.Quad(centre, x, up, vec3{0, 0, 1}, 1.0f);
    g.Quad(centre, -x, up, vec3{0, 0, -1}, 1.0f);
    g.Quad(centre, -z, up, vec3{1, 0, 0}, 1.0f);
    g.Quad(centre, z, up, vec3{-1, 0, 0}, 1.0f);
    Mesh* mesh = graphics.CreateMesh();
    if (mesh == nullptr)
        return false;
    const Box3 box(vec3{-kTuftHalfWidth, 0.0f, -kTuftHalfWidth}, vec3{kTuftHalfWidth, kTuftHeight, kTuftHalfWidth});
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
        MaterialNameCodec refs(plan.ambient.material);
        made = mesh->Write(out, raw, refs);
        if (made) {
            extra = Bytes(structure);
            content = Bytes(data);
        }
    }
    if (graphics.RemoveMesh(mesh))
        Mesh::Destroy(graphics, mesh);
    return made;
}

bool AmbientDefinitionText(const LevelDescription& plan, std::string& text) {
    // Written by hand: the record's own writer names the mesh slots by
    // attributes its reader does not take.
    const AmbientPlan& a = plan.ambient;
    const float density = a.perCell / (AmbTileData::kCellSize * AmbTileData::kCellSize);
    char numbers[256];
    std::snprintf(numbers, sizeof numbers,
                  "\tDensityMax = %.9g;\n\tScaleMin = %.9g;\n\tScaleMax = %.9g;\n\tFadeDistance = %.9g;\n"
                  "\tFadeRange = %.9g;\n",
                  double(density), double(a.scaleMin), double(a.scaleMax), double(a.fadeDistance),
                  double(a.fadeRange));
    text = "AmbMeshDefinition {\n\tMesh = Mesh \"" + AmbientMeshName(plan) +
           "\";\n\tMeshFreq = [1, 0, 0, 0];\n" + numbers + "\tTextureFreq0 = 1;\n}\n";
    return true;
}

bool MakeAmbTileData(GraphicsManager& graphics, const LevelDescription& plan, const LevelHeights& heights,
                     const TileCoord& tile, std::string& main, std::string& bytes, uint32_t& instances) {
    instances = 0;
    const vec2 size = EffectiveTileSize(plan);
    const uint32_t side = heights.Side();
    const std::vector<uint16_t>& samples = heights.Tile(tile);
    const vec3 corner = TileCentre(plan, tile) - vec3(size.x / 2, 0.0f, size.y / 2);
    const auto columns = uint32_t(size.x / AmbTileData::kCellSize);
    const auto rows = uint32_t(size.y / AmbTileData::kCellSize);
    const float heightScale = plan.scale.y;
    // The ground's height at a tile-local point, from the nearest sample.
    auto groundAt = [&](float lx, float lz) {
        const auto sx = std::min(uint32_t(std::max(lx, 0.0f) / size.x * float(side)), side - 1);
        const auto sz = std::min(uint32_t(std::max(lz, 0.0f) / size.y * float(side)), side - 1);
        return float(samples[size_t(sz) * side + sx]) / 65535.0f * heightScale;
    };

    AmbTileData data;
    data.terrainScale = vec3(size.x, heightScale, size.y);
    data.tileData.SetName(TileFileName(plan, tile, "TileData").c_str());
    const RsRef<Mesh> tuft = RsRef<Mesh>::Resolve(AmbientMeshName(plan).c_str());
    data.meshList.PushBack(RsRef<Mesh>());
    data.meshList.PushBack(tuft);
    data.meshData.Resize(1);
    AmbMeshData& layer = data.meshData[0];
    layer.definition = RsRef<AmbMeshDefinition>::Resolve(AmbientDefinitionName(plan).c_str());
    layer.numMesh = 1;
    layer.meshes[0] = tuft;
    // Grass sways in the wind near the camera.
    layer.hasWindResponse[0] = true;
    data.gridWidth = columns;
    data.gridHeight = rows;
    data.grid.Resize(columns * rows);

    Scatter scatter(plan.ambient.seed, tile);
    bool made = true;
    for (uint32_t row = 0; row < rows && made; ++row) {
        for (uint32_t column = 0; column < columns && made; ++column) {
            int32_t& cell = data.grid[row * columns + column];
            cell = -1;
            // Clumps: about a third of the cells are bare, the rest hold up
            // to twice the average.
            const float draw = scatter.Unit();
            const auto count = draw < 0.35f ? 0u
                                            : std::min(uint32_t(scatter.Unit() * plan.ambient.perCell * 2.0f + 0.5f),
                                                       kMaxPerCell);
            if (count == 0)
                continue;
            std::vector<AmbMeshInstanceVertex> placed(count);
            const float x0 = float(column) * AmbTileData::kCellSize;
            const float z0 = float(row) * AmbTileData::kCellSize;
            float low = heightScale;
            float high = 0.0f;
            for (AmbMeshInstanceVertex& v : placed) {
                const float fx = scatter.Unit();
                const float fz = scatter.Unit();
                const float ground = groundAt(x0 + fx * AmbTileData::kCellSize, z0 + fz * AmbTileData::kCellSize);
                const float scale =
                    plan.ambient.scaleMin + scatter.Unit() * (plan.ambient.scaleMax - plan.ambient.scaleMin);
                v.tint = Grey(0.75f + 0.25f * scatter.Unit());
                v.cell[0] = fx;
                v.cell[1] = ground / heightScale;
                v.cell[2] = fz;
                v.scaleTurn[0] = FloatToHalf(scale);
                v.scaleTurn[1] = FloatToHalf(scatter.Unit());
                v.layer = 0;
                low = std::min(low, ground);
                high = std::max(high, ground + kTuftHeight * scale);
            }
            void* block = Memory::Alloc(sizeof(AmbMeshPatch), alignof(AmbMeshPatch), kMEMTAG_AmbMesh);
            if (block == nullptr) {
                made = false;
                break;
            }
            auto* patch = new (block) AmbMeshPatch();
            cell = int32_t(data.patches.PushBack(patch));
            patch->boxMin = vec3(corner.x + x0, low, corner.z + z0);
            patch->boxMax = vec3(corner.x + x0 + AmbTileData::kCellSize, high, corner.z + z0 + AmbTileData::kCellSize);
            patch->heightScale = heightScale;
            patch->instanceCount = uint16_t(count);
            patch->entryCount = 1;
            patch->entries.Resize(1);
            AmbMeshPatchEntry& entry = patch->entries[0];
            entry.count = uint16_t(count);
            entry.meshCount = 1;
            entry.fadeDistance = plan.ambient.fadeDistance;
            entry.fadeRange = plan.ambient.fadeRange;
            entry.rangeLow = 0.0f;
            entry.rangeHigh = 1.0f;
            entry.meshInstances[0] = uint16_t(count);
            entry.mesh[0] = tuft;
            patch->vertexBuffer = graphics.CreateVertexBuffer(
                kMEMTAG_AmbMesh, kVertexBufferManaged, {placed.data(), count, 0, kVERTTYPE_AmbMesh_Expand});
            made = patch->vertexBuffer != nullptr;
            instances += count;
        }
    }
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
    data.Clear(&graphics);
    return made;
}

}  // namespace Yx::worldgen
