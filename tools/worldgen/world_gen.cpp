/*
 * Turns a level description into the files of a playable level, held in memory. Generate checks
 * the description, lets Generator::Plan add a named, still empty entry per file, mounts the file
 * and registers its names, and only then lets Fill make the contents, because the records refer to
 * one another through names resolved in the mounted file. Fill gathers those references in one
 * LevelData, written last, and Serve copies the finished contents into the entries that are
 * served. Plan and Fill walk the same parts of the description under the same conditions, and a
 * change to one needs the matching change in the other.
 */
#include "worldgen/world_gen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "navigation/navigation_system_graph.h"
#include "navigation/object_data.h"
#include "navigation/path_tile_data.h"
#include "object/prototype/prototype_parser.h"
#include "munge/munge_device.h"
#include "object/text/object_text.h"
#include "physics/terrain/heightfield.h"
#include "render/device/mesh.h"
#include "render/terrain/amb_mesh_definition.h"
#include "render/terrain/amb_tile_data.h"
#include "render/terrain/quad_tile_data.h"
#include "render/terrain/rnd_tile_data.h"
#include "render/terrain/terrain_material.h"
#include "render/device/texture.h"
#include "platform/os/os_sync.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_mount.h"
#include "world/level/tile_data.h"
#include "worldgen/ambient_data.h"
#include "worldgen/level_layout.h"
#include "worldgen/path_tiles.h"
#include "worldgen/render_data.h"

namespace Yx::worldgen {

namespace {

// Per side, so a level may have up to 64 x 64 = 4096 tiles, each with several entries of its own.
constexpr uint32_t kMaxTilesPerSide = 64;
// The tile's x size is also its heightfield's side, so this bounds memory: 4096 x 4096 samples of
// two bytes are 32 MiB for one tile.
constexpr float kMaxTileSide = 4096.0f;

// Copies the bytes out, so the result outlives the MemFile. The length is passed along because the
// data is binary and may hold zero bytes.
std::string FileBytes(MemFile& file) {
    return std::string(reinterpret_cast<const char*>(file.Data()), size_t(file.GetSize()));
}

// Converting to a whole number and back rejects fractions. A power of two has a single bit set, so
// 64 & 63 is 0 while 96 & 95 is 64; 1 is refused too, by the lower bound of 2.
bool IsPowerOfTwo(float value) {
    const auto whole = uint32_t(value);
    return float(whole) == value && whole >= 2 && (whole & (whole - 1)) == 0;
}

// Also false for NaN and infinity, which a bare comparison with 0 would not both catch.
bool FinitePositive(float value) { return std::isfinite(value) && value > 0.0f; }

// Little-endian bytes of 16-bit samples.
std::string SampleBytes(const std::vector<uint16_t>& samples) {
    std::string bytes(samples.size() * 2, '\0');
    // Split by value and not copied as memory, so the order holds on any machine: 0x1234 becomes
    // 0x34, 0x12.
    for (size_t i = 0; i < samples.size(); ++i) {
        bytes[2 * i] = char(samples[i] & 0xFF);
        bytes[2 * i + 1] = char(samples[i] >> 8);
    }
    return bytes;
}

// Like the other checks here, returns the first problem as text and an empty string when there is
// none. where only labels the message.
std::string CheckObjects(const ObjectList& list, const char* where) {
    for (const PlacedObject& object : list.objects) {
        if (!std::isfinite(object.position.x) || !std::isfinite(object.position.y) ||
            !std::isfinite(object.position.z) || !std::isfinite(object.yaw) || !FinitePositive(object.scale))
            return std::string(where) + ": object '" + object.name + "' needs finite numbers and a positive scale";
    }
    return {};
}

std::string CheckRoutes(const RoutePlan& routes) {
    if (routes.segments.size() > NavigationSystemGraph::kMaxSegments)
        return "Routes: more than 32767 segments";
    size_t total = 0;
    for (const std::vector<vec3>& segment : routes.segments) {
        // MakeRouteGraph gives a segment's last point the direction of the one before it, so there
        // must be one before it.
        if (segment.size() < 2)
            return "Routes: a segment needs at least two points";
        total += segment.size();
        for (const vec3& point : segment)
            if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
                return "Routes: a point is not finite";
    }
    // The node limit holds for the whole graph and not per segment, hence the running total,
    // tested once all segments are counted.
    if (total > NavigationSystemGraph::kMaxNodes)
        return "Routes: more than 65535 points";
    // One flag per point. A node has room for a single junction index, so a second junction would
    // overwrite the first; the flag also catches a point listed twice in the same junction.
    std::vector<std::vector<bool>> joined(routes.segments.size());
    for (size_t i = 0; i < routes.segments.size(); ++i)
        joined[i].assign(routes.segments[i].size(), false);
    for (const auto& junction : routes.junctions) {
        if (junction.size() < 2)
            return "Routes: a junction joins at least two points";
        for (const auto& [segment, point] : junction) {
            // Has to come before the flag is read, as both indices come straight from the
            // description. The segment is tested first, so that the point is only compared against
            // a segment that exists.
            if (segment >= routes.segments.size() || point >= routes.segments[segment].size())
                return "Routes: a junction names a point that does not exist";
            if (joined[segment][point])
                return "Routes: a point is in more than one junction";
            joined[segment][point] = true;
        }
    }
    return {};
}

bool FiniteVec2(const vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// Heights and depths may be negative and need only be finite, while radii, widths and falloffs
// must be above zero. The lanes' numbers are looked at only when lanes are on.
std::string CheckShapes(const ShapePlan& shapes) {
    for (const PlateauPlan& p : shapes.plateaus)
        if (!FiniteVec2(p.centre) || !FinitePositive(p.radius) || !std::isfinite(p.height) ||
            !FinitePositive(p.falloff))
            return "a plateau needs a finite centre and height, and a positive radius and falloff";
    if (shapes.lanes && (!FinitePositive(shapes.laneWidth) || !std::isfinite(shapes.laneDepth) ||
                         !FinitePositive(shapes.laneFalloff)))
        return "the lanes need a positive width and falloff and a finite depth";
    return {};
}

std::string CheckPaint(const TerrainPaintPlan& paint) {
    // No layers means an unpainted level, so the rules' values are then not checked at all.
    if (paint.layers.empty())
        return {};
    if (paint.layers.size() > 4)
        return "the terrain takes at most 4 layers";
    for (size_t i = 0; i < paint.layers.size(); ++i) {
        const TerrainLayerPlan& layer = paint.layers[i];
        if (layer.name.empty() || layer.name.find_first_of("/\\. ") != std::string::npos)
            return "a terrain layer needs a name without '/', '\\', '.' or blanks";
        // Compares with the earlier layers only, which is enough to find each pair once.
        for (size_t j = 0; j < i; ++j)
            if (paint.layers[j].name == layer.name)
                return "the terrain layer " + layer.name + " is named twice";
        if (!FinitePositive(layer.extent) || !std::isfinite(layer.rotation) || !std::isfinite(layer.roughness))
            return "the terrain layer " + layer.name + " needs a positive extent and finite numbers";
    }
    // -1 is allowed and switches a rule off. The size is cast to a signed type, since compared as
    // unsigned -1 would become a huge number and be refused.
    for (const int32_t layer : {paint.pathLayer, paint.slopeLayer, paint.variationLayer})
        if (layer < -1 || layer >= int32_t(paint.layers.size()))
            return "a paint rule names layer " + std::to_string(layer) + " of " +
                   std::to_string(paint.layers.size());
    // A power of two can be halved down to a 1 x 1 mip without a remainder. 256 & 255 is 0 and
    // passes; 96 & 95 is 64 and fails.
    if (paint.blendSize < 8 || paint.blendSize > 1024 || (paint.blendSize & (paint.blendSize - 1)) != 0)
        return "the blend maps' size must be a power of two from 8 to 1024";
    // Written as a negated comparison so that NaN fails as well. The slope range must rise because
    // the paint divides by its width, and the wavelength must be positive because positions are
    // divided by it.
    if (!FinitePositive(paint.pathWidth) || !FinitePositive(paint.pathEdge) || !std::isfinite(paint.slopeFrom) ||
        !(paint.slopeTo > paint.slopeFrom) || !FinitePositive(paint.variationWavelength) ||
        !std::isfinite(paint.variationAmount))
        return "the paint rules need positive widths and wavelength and a slope range that rises";
    return {};
}

// Each point's direction and length lead to the next one; the last point
// keeps its segment's last direction and no length.
void MakeRouteGraph(const RoutePlan& routes, NavigationSystemGraph& graph) {
    // Appends to graph, which is expected to come in empty: the junctions below address chains by
    // the segment's index in the plan.
    for (uint32_t s = 0; s < routes.segments.size(); ++s) {
        const std::vector<vec3>& points = routes.segments[s];
        graph.segments.PushBack(Array<NavSystemNode>(kMEMTAG_Navigation));
        Array<NavSystemNode>& chain = graph.segments.Back();
        // Measured in points, not in world units.
        graph.maxSegmentLength = std::max(graph.maxSegmentLength, uint32_t(points.size()));
        for (size_t i = 0; i < points.size(); ++i) {
            NavSystemNode node;
            node.position = points[i];
            if (i + 1 < points.size()) {
                // From (0, 0, 0) to (3, 0, 4) the length is 5 and the direction (0.6, 0, 0.8). Two
                // points in the same place get a zero direction, which avoids a division by zero.
                const vec3 step = points[i + 1] - points[i];
                node.length = step.Length();
                node.direction = node.length > 0.0f ? step / node.length : vec3(0, 0, 0);
            } else {
                // The chain's back is still the previous point here, since this node is pushed
                // only afterwards.
                node.direction = chain.Back().direction;
            }
            chain.PushBack(node);
        }
    }
    // Runs after the segments because it writes into their nodes. The link is stored both ways:
    // the junction lists its node ids, and each node holds the junction's index.
    for (uint32_t j = 0; j < routes.junctions.size(); ++j) {
        graph.junctions.PushBack(Array<int32_t>(kMEMTAG_Navigation));
        Array<int32_t>& ids = graph.junctions.Back();
        for (const auto& [segment, point] : routes.junctions[j]) {
            ids.PushBack(NavigationSystemGraph::MakeNodeId(segment, point));
            graph.segments[segment][point].junction = int32_t(j);
        }
    }
}

}  // namespace

// ---- The in-memory file.

uint64_t WorldFile::RecordBytes() const {
    // Sums the served bytes of all entries but the heightfields, told apart by descriptor address.
    // The extra parts are not counted, and before Serve has run the sum is 0.
    uint64_t bytes = 0;
    for (const RsMemFile::Entry& entry : m_entries)
        if (entry.descriptor != &Heightfield::StaticRsDescriptor())
            bytes += entry.bytes.size();
    return bytes;
}

// ---- The generator.

class Generator {
public:
    // Keeps references only, so plan and file must outlive the generator. Plan has to run before
    // Fill, with the file mounted in between.
    Generator(const LevelDescription& plan, WorldFile& file) : m_plan(plan), m_file(file) {}

    // Lays out every entry (names and types), so that references resolve
    // once the file is mounted.
    void Plan() {
        // Kept for Fill, which walks the same tiles.
        m_tiles = LevelTiles(m_plan);
        Rs_Descriptor& heights = Heightfield::StaticRsDescriptor();
        Rs_Descriptor& objects = ObjectData::StaticRsDescriptor();
        Rs_Descriptor& tile = TileData::StaticRsDescriptor();
        // An entry is added only for what the plan asks for. The conditions must match those in
        // Fill, because Set ignores a name that has no entry and the content would be lost without
        // an error.
        for (const TileCoord& t : m_tiles) {
            Add(TileName(t, "Heightfield"), heights, false);
            if (!m_plan.tileObjects.objects.empty() || !m_plan.tileObjects.occluders.empty())
                Add(TileName(t, "Placed.ObjectData"), objects, false);
            if (!m_plan.visualObjects.objects.empty() || !m_plan.visualObjects.occluders.empty())
                Add(TileName(t, "Visual.ObjectData"), objects, false);
            // The third argument marks a text record, which Serve wraps with WriteMungedText. The
            // binary files pass false and are served as they were made.
            Add(TileName(t, "TileData"), tile, true);
            if (m_plan.pathTiles.enabled) {
                Add(TileName(t, "CollisionShape"), CollisionShape::StaticRsDescriptor(), false);
                Add(TileName(t, "PathTileData"), PathTileData::StaticRsDescriptor(), false);
            }
            if (m_plan.renderData)
                Add(TileName(t, "RndTileData"), RndTileData::StaticRsDescriptor(), false);
            if (m_plan.ambient.enabled)
                Add(TileName(t, "AmbTileData"), AmbTileData::StaticRsDescriptor(), false);
        }
        if (m_plan.ambient.enabled) {
            for (const AmbientLayerPlan& layer : m_plan.ambient.layers) {
                Add(AmbientMeshName(m_plan, layer), Mesh::StaticRsDescriptor(), false);
                Add(AmbientDefinitionName(m_plan, layer), AmbMeshDefinition::StaticRsDescriptor(), true);
            }
        }
        if (m_plan.renderData) {
            for (uint32_t i = 0; i < TerrainMaterialCount(m_plan); ++i)
                Add(TerrainMaterialName(m_plan, i), TerrainMaterial::StaticRsDescriptor(), true);
            // A level of macro tiles that is too large for the terrain has 0 cells per side, so
            // its loops add nothing.
            for (uint32_t level = 0; level < 4; ++level)
                for (uint32_t z = 0; z < QuadCellsPerSide(m_plan, level); ++z)
                    for (uint32_t x = 0; x < QuadCellsPerSide(m_plan, level); ++x) {
                        Add(QuadTileName(m_plan, level, x, z), QuadTileData::StaticRsDescriptor(), false);
                        if (Painted(m_plan))
                            Add(BakedAlbedoName(m_plan, level, x, z), Texture::StaticRsDescriptor(), false, true);
                    }
            if (Painted(m_plan))
                for (const TileCoord& t : m_tiles)
                    Add(BlendMapName(m_plan, t), Texture::StaticRsDescriptor(), false, true);
        }
        // A state has one object file shared by all the tiles it replaces, and a tile record of
        // its own for each of them.
        for (const auto& [state, replaced] : m_plan.overrideTiles) {
            Add(Folder() + state + "_Placed.ObjectData", objects, false);
            for (const TileCoord& t : replaced.first)
                Add(Folder() + state + "_" + TileSuffix(t) + ".TileData", tile, true);
        }
        // Added even when the list is empty, as Fill writes it and refers to it in any case.
        Add(Folder() + "Global.ObjectData", objects, false);
        for (const auto& [state, list] : m_plan.stateGlobalObjects)
            Add(Folder() + "State_" + state + ".ObjectData", objects, false);
        for (const auto& [scope, states] : m_plan.podScopes)
            for (const auto& [state, list] : states)
                Add(Folder() + "Pod_" + scope + "_" + state + ".ObjectData", objects, false);
        if (!m_plan.routes.segments.empty())
            Add(RoutesName(), NavigationSystemGraph::StaticRsDescriptor(), false);
        Add(LevelName(m_plan.name), LevelData::StaticRsDescriptor(), true);
    }

    // Makes each entry's content and collects the references to it in level. Stops at the first
    // failure with the reason in error; Serve has then not run, so the served entries are still
    // empty.
    bool Fill(std::string& error) {
        const vec2 tileSize = EffectiveTileSize(m_plan);
        // Built once and shared by the heightfields, the render data and the ambient data, so that
        // all of them stand on the same ground.
        const LevelHeights heights(m_plan);
        for (const TileCoord& t : m_tiles) {
            // Objects of a tile are placed relative to its centre, so the same list is repeated on
            // every tile. The tile's suffix keeps the copies' names apart.
            const vec3 centre = TileCentre(m_plan, t);
            Set(TileName(t, "Heightfield"), SampleBytes(heights.Tile(t)));
            if (!m_plan.tileObjects.objects.empty() || !m_plan.tileObjects.occluders.empty())
                if (!Objects(TileName(t, "Placed.ObjectData"), m_plan.tileObjects, centre, "_" + TileSuffix(t), error))
                    return false;
            if (!m_plan.visualObjects.objects.empty() || !m_plan.visualObjects.occluders.empty())
                if (!Objects(TileName(t, "Visual.ObjectData"), m_plan.visualObjects, centre, "_" + TileSuffix(t),
                             error))
                    return false;
            if (!Tile(TileName(t, "TileData"), t, TileName(t, "Placed.ObjectData"), error))
                return false;
        }
        if (m_plan.pathTiles.enabled && !PathTiles(error))
            return false;
        // Declared before the render data is made, because RenderData already appends the macro
        // tile references to it.
        LevelData level;
        if (m_plan.renderData && !RenderData(heights, level, error))
            return false;
        for (const auto& [state, replaced] : m_plan.overrideTiles) {
            const std::string placed = Folder() + state + "_Placed.ObjectData";
            // A zero origin, so these positions are in world space. No suffix is needed, because
            // the list is written once for the whole state.
            if (!Objects(placed, replaced.second, vec3(0, 0, 0), "", error))
                return false;
            TileTable* table = level.overrideTiles.FindOrInsert(Name::Intern(state.c_str()));
            for (const TileCoord& t : replaced.first) {
                const std::string name = Folder() + state + "_" + TileSuffix(t) + ".TileData";
                if (!Tile(name, t, placed, error))
                    return false;
                // Keyed by the tile's coordinates, like level.tiles below, but pointing at the
                // state's own record.
                table->Insert({t.first, t.second}, TileDataRef::Resolve(name.c_str()));
            }
        }
        const std::string global = Folder() + "Global.ObjectData";
        if (!Objects(global, m_plan.globalObjects, vec3(0, 0, 0), "", error))
            return false;
        level.globalObjects = ObjectDataRef::Resolve(global.c_str());
        for (const auto& [state, list] : m_plan.stateGlobalObjects) {
            const std::string name = Folder() + "State_" + state + ".ObjectData";
            if (!Objects(name, list, vec3(0, 0, 0), "", error))
                return false;
            level.worldStateGlobalObjects.Insert(Name::Intern(state.c_str()), ObjectDataRef::Resolve(name.c_str()));
        }
        // Two levels of tables: the scope picks a table, and the state picks the object file in
        // it.
        for (const auto& [scope, states] : m_plan.podScopes) {
            StateObjectTable* table = level.podScopes.FindOrInsert(Name::Intern(scope.c_str()));
            for (const auto& [state, list] : states) {
                const std::string name = Folder() + "Pod_" + scope + "_" + state + ".ObjectData";
                if (!Objects(name, list, vec3(0, 0, 0), "", error))
                    return false;
                table->Insert(Name::Intern(state.c_str()), ObjectDataRef::Resolve(name.c_str()));
            }
        }
        for (const TileCoord& t : m_tiles)
            level.tiles.Insert({t.first, t.second}, TileDataRef::Resolve(TileName(t, "TileData").c_str()));
        // Without segments Plan added no graph entry, so the reference stays unset.
        if (!m_plan.routes.segments.empty()) {
            if (!Routes(error))
                return false;
            level.navigationSystemGraph = RsRef<NavigationSystemGraph>::Resolve(RoutesName().c_str());
        }
        level.tiling = m_plan.tiling;
        level.activeWindowSize = m_plan.activeWindowSize;
        level.scale = m_plan.scale;
        // The size in effect, the same value each tile's scale is made from, and not the plan's
        // raw field.
        level.tileSize = tileSize;
        level.originOffset = m_plan.originOffset;
        level.waterPlaneHeight = m_plan.waterPlaneHeight;
        // Every reference and setting must be in level by now, since later changes to it would not
        // reach the text.
        TextOutputDataStream out;
        if (!WriteRTTIObject(out, &level)) {
            error = "the level data cannot be written";
            return false;
        }
        // The climate, the audio environment and the ocean live in the
        // game's pack.
        std::string text(out.Text().CStr(), out.Text().Length());
        // These names cannot be resolved here, so the references are written as null and the names
        // put into the finished text. An empty name skips its call and leaves the reference null;
        // a call that finds no null attribute fails the level.
        if ((!m_plan.climate.empty() && !NameReference(text, "Climate", "Climate", m_plan.climate)) ||
            (!m_plan.audioEnvironment.empty() &&
             !NameReference(text, "DefaultAudioEnvironment", "AudioEnvironment", m_plan.audioEnvironment)) ||
            (!m_plan.ocean.empty() && !NameReference(text, "Ocean", "OceanData", m_plan.ocean))) {
            error = "the level data cannot name its climate, audio environment or ocean";
            return false;
        }
        Set(LevelName(m_plan.name), std::move(text));
        // Comes last, as it copies the contents as they stand; anything set after it would not be
        // served.
        Serve();
        return true;
    }

private:
    // File names are appended to it directly, so it has to end with a slash.
    std::string Folder() const { return LevelFolder(m_plan); }
    std::string RoutesName() const { return Folder() + "Routes.NavigationSystemGraph"; }

    bool Routes(std::string& error) {
        NavigationSystemGraph graph;
        // A copy, because the heights are changed below and the plan is const.
        RoutePlan routes = m_plan.routes;
        // With ground set, a point's y is its height above the terrain: 0.5 over ground at 12
        // becomes 12.5. Done before the graph is built, so that lengths and directions follow the
        // slope.
        if (routes.ground)
            for (std::vector<vec3>& segment : routes.segments)
                for (vec3& point : segment)
                    point.y += GroundHeight(m_plan, point.x, point.z);
        MakeRouteGraph(routes, graph);
        const char* why = nullptr;
        MemFile bytes(1024);
        BinaryStream stream(bytes, false);
        // Validated first, so that a broken graph is never written. If no reason was given, why is
        // still null and the message falls back to the general one.
        if (!graph.Validate(&why) || !NavSystemGraphRsManager::Write(stream, graph)) {
            error = RoutesName() + ": " + (why != nullptr ? why : "the graph cannot be written");
            return false;
        }
        Set(RoutesName(), FileBytes(bytes));
        return true;
    }
    std::string TileName(const TileCoord& t, const char* what) const { return TileFileName(m_plan, t, what); }

    // Every tile's terrain shape and path tile data, from its heightfield.
    bool PathTiles(std::string& error) {
        // The maker returns names along with bytes, and those names must equal the ones Plan added
        // for the shapes and path tile data, or Set drops them.
        std::vector<std::pair<std::string, std::string>> made;
        if (!MakePathTiles(m_plan, PathTileInputs(m_plan), made, error))
            return false;
        for (auto& [name, bytes] : made)
            Set(name, std::move(bytes));
        return true;
    }

    // The terrain materials, every tile's render tile data and the macro
    // tiles, which the level data lists per static level.
    bool RenderData(const LevelHeights& heights, LevelData& level, std::string& error) {
        for (uint32_t i = 0; i < TerrainMaterialCount(m_plan); ++i) {
            std::string text;
            if (!TerrainMaterialText(m_plan, i, text)) {
                error = TerrainMaterialName(m_plan, i) + ": the terrain material cannot be written";
                return false;
            }
            Set(TerrainMaterialName(m_plan, i), std::move(text));
        }
        for (const TileCoord& t : m_tiles) {
            std::string bytes;
            if (!MakeRndTileData(m_plan, heights, t, bytes)) {
                error = TileName(t, "RndTileData") + ": the render tile data cannot be written";
                return false;
            }
            Set(TileName(t, "RndTileData"), std::move(bytes));
        }
        // Lives until the function returns, so Ambient can use it too. graphics may be null; the
        // materials and render tile data above need no device, and what follows reports an error
        // without one.
        tools::MungeDevice device;
        GraphicsManager* graphics = device.Graphics();
        if (Painted(m_plan)) {
            for (const TileCoord& t : m_tiles) {
                std::string data;
                std::string extra;
                if (graphics == nullptr || !MakeBlendMap(*graphics, m_plan, t, data, extra)) {
                    error = BlendMapName(m_plan, t) + ": no graphics device, or the blend map cannot be written";
                    return false;
                }
                SetParts(BlendMapName(m_plan, t), std::move(data), std::move(extra));
            }
        }
        // Lets the loop pick the list by level number, in place of four copies of the code.
        Array<RsRef<QuadTileData>>* levels[] = {&level.quadTileLevel0, &level.quadTileLevel1, &level.quadTileLevel2,
                                                &level.quadTileLevel3};
        // The push order is the lookup order: z outside, x inside. With 4 cells per side, cell (3,
        // 1) is entry 1 x 4 + 3 = 7, so swapping the loops would put tiles in the wrong place.
        for (uint32_t k = 0; k < 4; ++k) {
            for (uint32_t z = 0; z < QuadCellsPerSide(m_plan, k); ++z) {
                for (uint32_t x = 0; x < QuadCellsPerSide(m_plan, k); ++x) {
                    const std::string name = QuadTileName(m_plan, k, x, z);
                    std::string main;
                    std::string bytes;
                    if (graphics == nullptr || !MakeQuadTile(*graphics, m_plan, heights, k, x, z, main, bytes)) {
                        error = name + ": no graphics device, or the macro tile cannot be written";
                        return false;
                    }
                    SetParts(name, std::move(main), std::move(bytes));
                    levels[k]->PushBack(RsRef<QuadTileData>::Resolve(name.c_str()));
                    if (Painted(m_plan)) {
                        // main and bytes were moved from just above and serve again as outputs.
                        // The null test on graphics has already passed in this round, so it can be
                        // dereferenced.
                        const std::string baked = BakedAlbedoName(m_plan, k, x, z);
                        if (!MakeBakedAlbedo(*graphics, m_plan, k, x, z, main, bytes)) {
                            error = baked + ": the baked albedo cannot be written";
                            return false;
                        }
                        SetParts(baked, std::move(main), std::move(bytes));
                    }
                }
            }
        }
        // Called from here because it needs the same device, which is why CheckDescription refuses
        // ambient meshes without render data.
        if (m_plan.ambient.enabled && !Ambient(graphics, heights, error))
            return false;
        // Has to happen while device still exists, which is only until this function returns.
        if (graphics != nullptr)
            graphics->FlushDeferredReleases();
        return true;
    }

    // Each ambient layer's mesh and definition, and every tile's ambient
    // data.
    bool Ambient(GraphicsManager* graphics, const LevelHeights& heights, std::string& error) {
        // Shared by the layers and the tiles. Each round moves them into an entry, so the next
        // writer has to fill them afresh.
        std::string content;
        std::string extra;
        for (const AmbientLayerPlan& layer : m_plan.ambient.layers) {
            if (graphics == nullptr || !MakeAmbientMesh(*graphics, m_plan, layer, content, extra)) {
                error = AmbientMeshName(m_plan, layer) + ": no graphics device, or the mesh cannot be written";
                return false;
            }
            SetParts(AmbientMeshName(m_plan, layer), std::move(content), std::move(extra));
            std::string text;
            if (!AmbientDefinitionText(m_plan, layer, text)) {
                error = AmbientDefinitionName(m_plan, layer) + ": the definition cannot be written";
                return false;
            }
            Set(AmbientDefinitionName(m_plan, layer), std::move(text));
        }
        for (const TileCoord& t : m_tiles) {
            uint32_t instances = 0;
            if (!MakeAmbTileData(*graphics, m_plan, heights, t, content, extra, instances)) {
                error = TileName(t, "AmbTileData") + ": the ambient data cannot be written";
                return false;
            }
            SetParts(TileName(t, "AmbTileData"), std::move(content), std::move(extra));
        }
        return true;
    }

    // For files made of a main and an extra part; Set fills only the main one. A name that Plan
    // did not add is ignored.
    void SetParts(const std::string& name, std::string content, std::string extra) {
        if (Entry* entry = Find(name)) {
            entry->content = std::move(content);
            entry->extra = std::move(extra);
        }
    }

    // Pushes one row to each of the two lists, so that index i means the same file in both; Serve
    // relies on that. Only the descriptor's address is kept. Names must be unique, since Find
    // returns the first match.
    void Add(const std::string& name, Rs_Descriptor& descriptor, bool record, bool munged = false) {
        Entry entry;
        entry.name = name;
        entry.descriptor = &descriptor;
        entry.record = record;
        entry.munged = munged;
        // The served entry exists from the start: the file binds its rows
        // before the bytes are made.
        m_file.m_entries.push_back({name, &descriptor, std::string()});
        m_file.m_sources.push_back(std::move(entry));
    }

    // A linear search by exact name. The pointer is good until the next Add, which may move the
    // entries.
    Entry* Find(const std::string& name) {
        for (Entry& entry : m_file.m_sources)
            if (entry.name == name)
                return &entry;
        return nullptr;
    }

    // Replaces the main content. A new kind of file also needs its Add in Plan, because an unknown
    // name is dropped here without a report.
    void Set(const std::string& name, std::string bytes) {
        if (Entry* entry = Find(name))
            entry->content = std::move(bytes);
    }

    void SetText(const std::string& name, const String& text) { Set(name, std::string(text.CStr(), text.Length())); }

    // Every entry's served form, back to back.
    void Serve() {
        // Sources and served rows are matched by index, not by name.
        for (size_t i = 0; i < m_file.m_sources.size(); ++i) {
            const Entry& entry = m_file.m_sources[i];
            std::string& served = m_file.m_entries[i].bytes;
            served = entry.content;
            m_file.m_entries[i].extra = entry.extra;
            // Only text records get the wrapping; for the others the copy above is already the
            // served form.
            if (entry.record) {
                MemFile framed(entry.content.size() + 32);
                Rs_ObjectManagerBase::WriteMungedText(entry.content.data(), uint32_t(entry.content.size()), framed);
                served = FileBytes(framed);
            }
        }
        // Needs the final size of every entry, so it comes after the loop.
        m_file.Layout();
    }

    // Builds one object file from a list and stores it under name. origin is added to each
    // position, and suffix only to the names of objects that have one.
    bool Objects(const std::string& name, const ObjectList& list, const vec3& origin, const std::string& suffix,
                 std::string& error) {
        ObjectData data;
        for (const PlacedObject& object : list.objects) {
            ObjectPrototypeRecord record;
            vec3 p = origin + object.position;
            // Samples the ground at the world position, after the origin is added, so each tile's
            // copy follows its own terrain. The object's y then acts as a height above ground.
            if (object.ground)
                p.y += GroundHeight(m_plan, p.x, p.z);
            // Yaw is in degrees; a quaternion takes half the angle in radians, hence 360 and not
            // 180. A yaw of 90 gives sin and cos of 45 degrees, so (0, 0.7071, 0, 0.7071), a turn
            // about the y axis.
            const float half = object.yaw * float(std::numbers::pi) / 360.0f;
            record.placement = {{p.x, p.y, p.z, 0.0f, std::sin(half), 0.0f, std::cos(half), object.scale},
                                {++m_nextId, object.flags}};
            if (!object.name.empty())
                record.name = Name::Intern((object.name + suffix).c_str());
            if (!object.prototype.empty()) {
                // A brace marks a full prototype text, passed on unchanged. A bare name becomes a
                // prototype that only inherits: BaseEntity turns into "Prototype { Parent =
                // BaseEntity; }".
                const std::string text = object.prototype.find('{') != std::string::npos
                                             ? object.prototype
                                             : "Prototype { Parent = " + object.prototype + "; }";
                record.prototype = CompilePrototypeText(text.data(), text.size(), name.c_str());
                if (!record.prototype) {
                    error = name + ": the prototype of '" + object.name + "' does not compile";
                    return false;
                }
            }
            data.prototypes.PushBack(record);
        }
        for (const auto& [position, half] : list.occluders) {
            ObjectOccluderRecord occluder;
            const vec3 p = origin + position;
            // No rotation, scale 1 and no flags. Occluders draw their ids from the same counter as
            // the objects.
            occluder.placement = {{p.x, p.y, p.z, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f}, {++m_nextId, 0}};
            // The box as a scale matrix of its half extents.
            occluder.matrix[0] = half.x;
            occluder.matrix[5] = half.y;
            occluder.matrix[10] = half.z;
            data.occluders.PushBack(occluder);
        }
        MemFile file;
        BinaryStream stream(file, false);
        if (!ObjectDataRsManager::Write(stream, data)) {
            error = name + ": the object data cannot be written";
            return false;
        }
        Set(name, FileBytes(file));
        return true;
    }

    // Writes one tile record. name and placed are separate from t so that a state's replacement
    // tile can have its own record and placed objects while it shares the heightfield, visual
    // objects and the rest with the ordinary tile.
    bool Tile(const std::string& name, const TileCoord& t, const std::string& placed, std::string& error) {
        const vec2 tileSize = EffectiveTileSize(m_plan);
        TileData tile;
        // The horizontal scale is the tile's own size, while the vertical one is the level's.
        tile.scale = vec3(tileSize.x, m_plan.scale.y, tileSize.y);
        tile.center = TileCentre(m_plan, t);
        tile.index = vec2(float(t.first), float(t.second));
        tile.heightfield = HeightfieldRef::Resolve(TileName(t, "Heightfield").c_str());
        tile.placedObjects = ObjectDataRef::Resolve(placed.c_str());
        tile.visualObjects = ObjectDataRef::Resolve(TileName(t, "Visual.ObjectData").c_str());
        // Set under the same switches as in Plan, so these references are made only when their
        // files are part of the level.
        if (m_plan.pathTiles.enabled) {
            tile.terrainShape = RsRef<CollisionShape>::Resolve(TileName(t, "CollisionShape").c_str());
            tile.pathTileData = RsRef<PathTileData>::Resolve(TileName(t, "PathTileData").c_str());
        }
        if (m_plan.renderData)
            tile.rndTileData = RsRef<RndTileData>::Resolve(TileName(t, "RndTileData").c_str());
        if (m_plan.ambient.enabled)
            tile.ambTileData = RsRef<AmbTileData>::Resolve(TileName(t, "AmbTileData").c_str());
        TextOutputDataStream out;
        if (!TextValue<TileData>::Write(out, tile)) {
            error = name + ": the tile data cannot be written";
            return false;
        }
        SetText(name, out.Text());
        return true;
    }

    const LevelDescription& m_plan;
    WorldFile& m_file;
    // Filled by Plan and read by Fill; empty before that.
    std::vector<TileCoord> m_tiles;
    // The last id given out, so ids start at 1. One counter runs through all object files, which
    // keeps ids unique in the level, but adding an object shifts the ids of everything written
    // after it.
    uint32_t m_nextId = 0;
};

// The name serves as both folder and file stem: Demo gives Worlds/Demo/Demo.LevelData.
std::string LevelName(const std::string& name) { return "Worlds/" + name + "/" + name + ".LevelData"; }

// Runs before anything is added to the file, so a refused plan leaves it untouched. The generator
// relies on these limits and does not test them again.
std::string CheckDescription(const LevelDescription& plan) {
    // The name goes into paths, where a slash would add a folder and a dot would blur where the
    // type's extension begins.
    if (plan.name.empty() || plan.name.find_first_of("/\\. ") != std::string::npos)
        return "the level needs a name without '/', '\\', '.' or blanks";
    if (plan.tiles < 1 || plan.tiles > kMaxTilesPerSide)
        return "Tiles must be 1 to " + std::to_string(kMaxTilesPerSide);
    if (plan.tiling == kTTT_None && plan.tiles != 1)
        return "an untiled level has one tile";
    if (plan.activeWindowSize < 0 || plan.activeWindowSize > 10)
        return "ActiveWindowSize must be 0 to 10";
    if (!FinitePositive(plan.scale.x) || !FinitePositive(plan.scale.y) || !FinitePositive(plan.scale.z))
        return "Scale must be finite and positive";
    const vec2 tileSize = EffectiveTileSize(plan);
    if (!FinitePositive(tileSize.y) || !IsPowerOfTwo(tileSize.x) || tileSize.x > kMaxTileSide)
        return "the tile size must be positive, its x a power of two up to 4096 (the heightfield side)";
    if (!std::isfinite(plan.originOffset.x) || !std::isfinite(plan.originOffset.y) ||
        !std::isfinite(plan.waterPlaneHeight))
        return "OriginOffset and WaterPlaneHeight must be finite";
    if (!std::isfinite(plan.hillHeight) || plan.hillHeight < 0.0f || plan.hillHeight > 1.0f ||
        !FinitePositive(plan.hillWavelength))
        return "the hills need a height of 0 to 1 and a positive wavelength";
    if (std::string why = CheckShapes(plan.shapes); !why.empty())
        return why;
    if (std::string why = CheckPaint(plan.paint); !why.empty())
        return why;
    // Blend maps, baked albedos and terrain materials are only made along with the render data, so
    // paint on its own would have no effect.
    if (!plan.paint.layers.empty() && !plan.renderData)
        return "the terrain's paint needs its render data";
    // These names end up between quotes in the level's text, where a quote inside would end the
    // value early.
    for (const std::string* name : {&plan.climate, &plan.audioEnvironment, &plan.ocean})
        if (name->find('"') != std::string::npos)
            return "a climate, audio environment or ocean's name holds no quotes";
    // Both ends are inclusive and hold for both axes: a first tile of -2 with 4 tiles makes -2 to
    // 1 valid.
    const int32_t first = FirstTile(plan.tiles);
    const int32_t last = first + int32_t(plan.tiles) - 1;
    for (const auto& [state, replaced] : plan.overrideTiles) {
        for (const TileCoord& t : replaced.first)
            if (t.first < first || t.first > last || t.second < first || t.second > last)
                return "OverrideTiles " + state + ": tile <" + std::to_string(t.first) + ", " +
                       std::to_string(t.second) + "> is outside the level";
        if (std::string why = CheckObjects(replaced.second, state.c_str()); !why.empty())
            return why;
    }
    if (std::string why = CheckPathTiles(plan); !why.empty())
        return why;
    if (plan.ambient.enabled && !plan.renderData)
        return "ambient meshes need the terrain's render data";
    if (std::string why = CheckAmbient(plan.ambient); !why.empty())
        return why;
    if (std::string why = CheckRoutes(plan.routes); !why.empty())
        return why;
    for (const auto* list : {&plan.globalObjects, &plan.tileObjects, &plan.visualObjects})
        if (std::string why = CheckObjects(*list, "objects"); !why.empty())
            return why;
    for (const auto& [state, list] : plan.stateGlobalObjects)
        if (std::string why = CheckObjects(list, state.c_str()); !why.empty())
            return why;
    for (const auto& [scope, states] : plan.podScopes)
        for (const auto& [state, list] : states)
            if (std::string why = CheckObjects(list, scope.c_str()); !why.empty())
                return why;
    return {};
}

// Runs the whole sequence for a file that is empty and not yet mounted. Returns false with the
// reason in error; an empty error from the check means the plan passed.
bool Generate(const LevelDescription& plan, WorldFile& file, std::string& error) {
    error = CheckDescription(plan);
    if (!error.empty())
        return false;
    // Entries are matched by index from 0, and the names are registered once, so a file cannot be
    // filled a second time.
    if (file.GetEntryCount() != 0 || file.GetMountedSlot() >= 0) {
        error = "the level's file is not empty";
        return false;
    }
    Generator generator(plan, file);
    // Must come before the binding and mounting, which work on the rows that exist by then.
    generator.Plan();
    if (!file.EnsureBound() || Rs_MountFile(&file) < 0) {
        error = "the level's files cannot be mounted";
        return false;
    }
    {
        // The lock covers only the registration and is let go at the end of the block, before the
        // long work in Fill starts.
        OsLock hold(Rs_MountLock());
        file.RegisterNames();
    }
    return generator.Fill(error);
}

// Builds a plain square level in code: the same row of props on every tile and one start object
// for the level.
LevelDescription TiledDescription(const std::string& name, uint32_t tiles, float tileSide, uint32_t objectsPerTile) {
    LevelDescription plan;
    plan.name = name;
    plan.tiling = kTTT_RecenterOrigin;
    plan.activeWindowSize = 1;
    plan.tiles = tiles;
    plan.tileSize = vec2(tileSide, tileSide);
    // The level's extent is the tile's side times the count, so 4 tiles of 256 make 1024.
    plan.scale = vec3(tileSide * float(tiles), 200.0f, tileSide * float(tiles));
    plan.hillWavelength = tileSide;
    for (uint32_t i = 0; i < objectsPerTile; ++i) {
        PlacedObject object;
        object.name = "Prop" + std::to_string(i);
        object.prototype = "BaseEntity";
        // Dividing by one more than the count keeps the props off the tile's borders. With side
        // 256 and 3 objects the step is 64, and they stand at x = -64, 0 and 64 from the tile's
        // centre.
        const float step = tileSide / float(objectsPerTile + 1);
        object.position = vec3(-tileSide / 2 + step * float(i + 1), 0.0f, 0.0f);
        plan.tileObjects.objects.push_back(object);
    }
    PlacedObject start;
    start.name = "PlayerStart";
    start.prototype = "BaseEntity";
    // In the global list, so it exists once, and not once per tile like the props.
    plan.globalObjects.objects.push_back(start);
    return plan;
}

}  // namespace Yx::worldgen
