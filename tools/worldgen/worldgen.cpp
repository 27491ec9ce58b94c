// worldgen: writes a level's files from a compact description, or checks a
// packed level by loading it.
//
//   worldgen <description> <output folder> [<data root>]
//   worldgen --check <pack.~p> <level name> [<data root>]
//
// The description is one record of the engine's text data:
//
//   World {
//       Name = Sample; Tiling = kTTT_None; Tiles = 1; ActiveWindowSize = 0;
//       Scale = [512, 200, 512]; TileSize = [512, 512]; OriginOffset = [0, 0];
//       WaterPlaneHeight = -100; Hills = { Height = 0.2; Wavelength = 256; };
//       Climate = "World/..."; AudioEnvironment = "World/..."; Ocean = "World/...";
//       Shapes = { Plateaus = [{ Centre = [x, z]; Radius; Height; Falloff; }, ...];
//                  Lanes = { Width; Depth; Falloff; }; };
//       Terrain = { Layers = [{ Name; Diffuse = <texture>; Colour = [r, g, b]; Average = [r, g, b];
//                               Extent; Rotation; Roughness; Physics = Grass; }, ...];
//                   Paths = { Layer; Width; Edge; }; Slopes = { Layer; From; To; };
//                   Variation = { Layer; Wavelength; Amount; Seed; }; BlendSize = 128; };
//       GlobalObjects = <objects>; TileObjects = <objects>; VisualObjects = <objects>;
//       PodScopes = { <scope> = { <state> = <objects>; }; };
//       WorldStateGlobalObjects = { <state> = <objects>; };
//       OverrideTiles = { <state> = { Tiles = [[column, row], ...]; Objects = [...]; }; };
//       PathTiles = { Blocked = [{ Tile = [x, z]; Cells = [x0, z0, x1, z1]; }, ...];
//                     Bridge = { Tile; Patch = [column, row]; Offset; Squares = [x, z]; Size; Open; }; };
//       Routes = { Segments = [[[x, y, z], ...], ...]; Junctions = [[[segment, point], ...], ...];
//                  Ground = false; };
//       Ambient = <layer> or [<layer>, ...];
//   }
//   <objects> = { Objects = [{ Name; Prototype; Position = [x, y, z]; Yaw; Scale; Flags; Ground; }, ...];
//                 Occluders = [{ Position = [x, y, z]; HalfExtents = [x, y, z]; }, ...]; }
//   <layer> = { Name = Tuft; Shape = Cross|Rock; Material = <material>; PerCell = 8; Scale = [min, max];
//               Fade = [distance, range]; Seed = 1; Wind = true; KeepOff = 0.35; }
//
// A Prototype is a prototype's name or a whole prototype record in quotes;
// the prototypes named come from the prototype files under the data root.
// Ground = true puts an object or a route point on the shaped ground, its
// y a height above it. Every level gets the terrain's render data (render
// tile data per tile, its terrain materials, the macro tiles of the static
// quad levels; with Terrain layers, blend maps and baked albedo textures).
// The output folder receives every file under its resource name (a macro
// tile as its munged file, "<name>.~c", since it has two parts), and
// "<Name>.manifest", the pack tool's list of them. The check mounts the
// pack, loads the level data through its reader and fix-up, then every
// tile's data, heightfield, objects and render tile data, the terrain
// materials and the macro tiles, and prints the ranges and the tile count,
// then the render data it loaded. Problems are reported as "<file>:<line>: <text>" or "<what>:
// <text>" with exit code 1.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "navigation/object_data.h"
#include "navigation/path_tile_data.h"
#include "object/prototype/prototype_library.h"
#include "physics/terrain/heightfield.h"
#include "physics/terrain/physical_material_type.h"
#include "physics/world/collision_layers.h"
#include "physics/world/physics_memory.h"
#include "render/device/mesh.h"
#include "render/terrain/amb_tile_data.h"
#include "render/terrain/quad_tile_data.h"
#include "render/terrain/rnd_tile_data.h"
#include "render/device/texture.h"
#include "munge/munge_device.h"
#include "resources/files/file_system.h"
#include "resources/files/mem_file.h"
#include "resources/files/prototype_file_source.h"
#include "resources/rs_mount.h"
#include "resources/rs_munged_file.h"
#include "resources/rs_munged_header.h"
#include "resources/rs_pack_mount.h"
#include "resources/rs_system.h"
#include "sim/game_enums.h"
#include "textnode/text_node.h"
#include "world/level/level_data.h"
#include "worldgen/world_gen.h"

namespace {

using namespace Yx;
using textnode::Node;
using textnode::Reader;

// The limit given to numbers that have no tighter range of their own. It lies below the int32_t
// maximum of 2147483647, so a value within it can be cast to int32_t without overflow, as
// PathTiles and the OverrideTiles loop do after reading through Numbers.
constexpr float kBig = 1.0e9f;

// Always returns 1, so a caller can write return Fail(text) and have that value travel through
// main as the exit code. Line breaks inside the message are kept, and one is added at its end.
int Fail(const std::string& message) {
    std::fprintf(stderr, "worldgen: %s\n", message.c_str());
    return 1;
}

// A list of count numbers into out.
bool Numbers(Reader& reader, const Node& record, const char* name, float* out, size_t count) {
    // With no list to read, the result is just the reader's state: a field that is absent is no
    // error, and out keeps whatever defaults the caller put there. Callers therefore fill out
    // before the call.
    const Node* node = reader.List(record, name);
    if (node == nullptr)
        return reader.Ok();
    // The length must match exactly, so a position with two or four numbers is an error and is
    // neither padded nor cut. This test also keeps the loop below inside the caller's array of
    // count floats.
    if (node->items.size() != count) {
        reader.Error(*node, std::string(name) + " must hold " + std::to_string(count) + " numbers");
        return false;
    }
    // The reader takes numbers only as named fields of a record, so each bare list item is wrapped
    // in a temporary record with a single field "value". Going through Float gives list items the
    // same range check of -kBig to kBig as ordinary fields.
    for (size_t i = 0; i < count; ++i) {
        Node holder;
        holder.kind = Node::Record;
        holder.fields.emplace_back("value", node->items[i]);
        out[i] = reader.Float(holder, "value", out[i], -kBig, kBig);
    }
    return reader.Ok();
}

// The current value of out is the default: it seeds the array, so an absent field writes the same
// three numbers back. After an error out is left alone, which is why values cannot end up half
// replaced.
void Vec3Field(Reader& reader, const Node& record, const char* name, vec3& out) {
    float values[3] = {out.x, out.y, out.z};
    if (Numbers(reader, record, name, values, 3))
        out = vec3(values[0], values[1], values[2]);
}

void Vec2Field(Reader& reader, const Node& record, const char* name, vec2& out) {
    float values[2] = {out.x, out.y};
    if (Numbers(reader, record, name, values, 2))
        out = vec2(values[0], values[1]);
}

// The fallback goes in as text and passes the same test as a written value. Text that fails the
// test must therefore have come from the record, which is what makes dereferencing Field(name) in
// the error branch valid. Only the exact lower-case words count; "True" or "1" is an error.
bool Flag(Reader& reader, const Node& record, const char* name, bool fallback) {
    const std::string text = reader.Text(record, name, fallback ? "true" : "false");
    if (text != "true" && text != "false")
        reader.Error(*record.Field(name), std::string(name) + " must be true or false");
    return text == "true";
}

// Null stands for two cases, a field that is absent and a field of the wrong kind. Only the second
// records an error, so callers can skip the section on null and leave the failure to the reader's
// final Ok test.
const Node* RecordField(Reader& reader, const Node& record, const char* name) {
    const Node* node = record.Field(name);
    if (node != nullptr && node->kind != Node::Record) {
        reader.Error(*node, std::string(name) + " must be a record");
        return nullptr;
    }
    return node;
}

// Appends to out instead of replacing it, and accepts null so that callers can pass the result of
// Field directly. A malformed item ends the whole call, so objects read before it stay in out; the
// recorded error makes ParseDescription reject the plan anyway.
void Objects(Reader& reader, const Node* node, worldgen::ObjectList& out) {
    if (node == nullptr)
        return;
    if (node->kind != Node::Record) {
        reader.Error(*node, "objects must be a record of Objects and Occluders");
        return;
    }
    // "Tiles" is allowed here because ParseDescription passes a whole OverrideTiles entry to this
    // function and reads its Tiles list itself. Without the name in this list, such an entry would
    // be refused.
    reader.Only(*node, {"Objects", "Occluders", "Tiles"});
    if (const Node* list = reader.List(*node, "Objects")) {
        for (const Node& item : list->items) {
            if (item.kind != Node::Record) {
                reader.Error(item, "an object must be a record");
                return;
            }
            reader.Only(item, {"Name", "Prototype", "Position", "Yaw", "Scale", "Flags", "Ground"});
            worldgen::PlacedObject object;
            object.name = reader.Text(item, "Name", "");
            object.prototype = reader.Text(item, "Prototype", "");
            Vec3Field(reader, item, "Position", object.position);
            object.yaw = reader.Float(item, "Yaw", 0.0f, -360.0f, 360.0f);
            object.scale = reader.Float(item, "Scale", 1.0f, 0.001f, 1000.0f);
            // Flags default to 2 and are limited to 16 bits by the maximum of 0xFFFF.
            object.flags = reader.Unsigned(item, "Flags", 2, 0xFFFF);
            object.ground = Flag(reader, item, "Ground", false);
            out.objects.push_back(object);
        }
    }
    if (const Node* list = reader.List(*node, "Occluders")) {
        for (const Node& item : list->items) {
            if (item.kind != Node::Record) {
                reader.Error(item, "an occluder must be a record");
                return;
            }
            reader.Only(item, {"Position", "HalfExtents"});
            // An occluder that gives neither field lies at the origin with half extents of 1,
            // which makes a box 2 units long on each axis.
            vec3 position{0, 0, 0};
            vec3 half{1, 1, 1};
            Vec3Field(reader, item, "Position", position);
            Vec3Field(reader, item, "HalfExtents", half);
            out.occluders.emplace_back(position, half);
        }
    }
}

// PathTiles = { Blocked = [{ Tile = [x, z]; Cells = [x0, z0, x1, z1]; }, ...];
//               Bridge = { Tile = [x, z]; Patch = [column, row]; Offset = [x, y, z];
//                          Squares = [x, z]; Size = s; Open = false; }; }
// (Open: the bridge's +x side joins the terrain.)
void PathTiles(Reader& reader, const Node* node, worldgen::PathTilePlan& out) {
    if (node == nullptr)
        return;
    reader.Only(*node, {"Blocked", "Bridge"});
    // The presence of the record is the switch, even when it is empty. Generate looks at this flag
    // to decide whether the physics kit has to be started before the level is made.
    out.enabled = true;
    // Reads whole numbers through the float path of Numbers. The cast drops fractions toward zero,
    // so 3.9 becomes 3 and -0.5 becomes 0. The buffer has four places, so count must not exceed 4;
    // the largest use is Cells with exactly four.
    auto integers = [&](const Node& record, const char* name, int32_t* values, size_t count) {
        float at[4] = {0, 0, 0, 0};
        // Copying the present values in first keeps them as defaults: if the field is absent,
        // Numbers succeeds without touching the buffer and the same integers are written back.
        for (size_t i = 0; i < count; ++i)
            at[i] = float(values[i]);
        if (Numbers(reader, record, name, at, count))
            for (size_t i = 0; i < count; ++i)
                values[i] = int32_t(at[i]);
    };
    if (const Node* list = reader.List(*node, "Blocked")) {
        for (const Node& item : list->items) {
            if (item.kind != Node::Record) {
                reader.Error(item, "blocked cells must be a record");
                return;
            }
            reader.Only(item, {"Tile", "Cells"});
            // Tile and Cells both fall back to zeros when left out. The corners are stored in the
            // order written, x0, z0, x1, z1; this function does not sort or compare them.
            worldgen::BlockedCells cells;
            int32_t tile[2] = {0, 0};
            int32_t box[4] = {0, 0, 0, 0};
            integers(item, "Tile", tile, 2);
            integers(item, "Cells", box, 4);
            cells.tileX = tile[0];
            cells.tileZ = tile[1];
            cells.x0 = box[0];
            cells.z0 = box[1];
            cells.x1 = box[2];
            cells.z1 = box[3];
            out.blocked.push_back(cells);
        }
    }
    if (const Node* bridge = RecordField(reader, *node, "Bridge")) {
        reader.Only(*bridge, {"Tile", "Patch", "Offset", "Squares", "Size", "Open"});
        // The bridge is filled in place. Squares, Offset, Size start from the plan's own defaults,
        // so a description need only name what differs, while Tile and Patch start from 0, 0.
        worldgen::NavBridge& b = out.bridgeAt;
        int32_t tile[2] = {0, 0};
        int32_t patch[2] = {0, 0};
        int32_t squares[2] = {b.squaresX, b.squaresZ};
        integers(*bridge, "Tile", tile, 2);
        integers(*bridge, "Patch", patch, 2);
        integers(*bridge, "Squares", squares, 2);
        Vec3Field(reader, *bridge, "Offset", b.offset);
        b.tileX = tile[0];
        b.tileZ = tile[1];
        b.column = patch[0];
        b.row = patch[1];
        b.squaresX = squares[0];
        b.squaresZ = squares[1];
        b.squareSize = reader.Float(*bridge, "Size", b.squareSize, 0.01f, 1000.0f);
        const std::string open = reader.Text(*bridge, "Open", "false");
        if (open != "true" && open != "false")
            reader.Error(*bridge->Field("Open"), "Open must be true or false");
        b.openRight = open == "true";
        // Set only when a Bridge record was found, so the other bridge fields carry meaning only
        // while this flag is true.
        out.bridge = true;
    }
}

// Routes = { Segments = [[[x, y, z], ...], ...]; Junctions = [[[segment, point], ...], ...]; }
// (the level's navigation system graph; a junction's pairs count from 0).
void Routes(Reader& reader, const Node* node, worldgen::RoutePlan& out) {
    if (node == nullptr)
        return;
    reader.Only(*node, {"Segments", "Junctions", "Ground"});
    out.ground = Flag(reader, *node, "Ground", false);
    // Each item of a list of lists, as count numbers.
    auto points = [&](const Node& list, size_t count, auto&& take) {
        if (list.kind != Node::List) {
            reader.Error(list, "expected a list");
            return;
        }
        // Each inner list is wrapped in a record under the name "point" because Numbers looks its
        // list up by field name. The buffer holds three floats, enough for the two uses: 3 for a
        // route point and 2 for a junction pair. The first malformed item stops the walk, and take
        // is called only with complete items.
        for (const Node& item : list.items) {
            Node holder;
            holder.kind = Node::Record;
            holder.fields.emplace_back("point", item);
            float at[3] = {0, 0, 0};
            if (!Numbers(reader, holder, "point", at, count))
                return;
            take(at);
        }
    };
    if (const Node* segments = reader.List(*node, "Segments")) {
        for (const Node& segment : segments->items) {
            // The new chain is filled through this reference before the next emplace_back on
            // segments can move the storage, so the reference must not be kept beyond one turn of
            // the loop. An empty segment still adds an empty chain, which keeps segment numbers
            // equal to positions in the description.
            std::vector<vec3>& chain = out.segments.emplace_back();
            points(segment, 3, [&](const float* at) { chain.emplace_back(at[0], at[1], at[2]); });
        }
    }
    if (const Node* junctions = reader.List(*node, "Junctions")) {
        for (const Node& junction : junctions->items) {
            auto& pairs = out.junctions.emplace_back();
            points(junction, 2, [&](const float* at) {
                // The tests come before the casts because converting a negative or too large float
                // to uint32_t is undefined in C++. For example [2, 0] is stored as the pair 2, 0,
                // while [2, 1.5] and [-1, 0] are errors. Whether the segment and point exist is
                // not tested here.
                if (at[0] < 0.0f || at[1] < 0.0f || at[0] != std::floor(at[0]) || at[1] != std::floor(at[1]) ||
                    at[0] > 65535.0f || at[1] > 65535.0f)
                    reader.Error(junction, "a junction's pairs are whole numbers of 0 to 65535");
                else
                    pairs.emplace_back(uint32_t(at[0]), uint32_t(at[1]));
            });
        }
    }
}

// Shapes = { Plateaus = [{ Centre = [x, z]; Radius; Height; Falloff; }, ...];
//            Lanes = { Width; Depth; Falloff; }; }
void Shapes(Reader& reader, const Node* node, worldgen::ShapePlan& out) {
    if (node == nullptr)
        return;
    reader.Only(*node, {"Plateaus", "Lanes"});
    if (const Node* list = reader.List(*node, "Plateaus")) {
        for (const Node& item : list->items) {
            if (item.kind != Node::Record) {
                reader.Error(item, "a plateau must be a record");
                return;
            }
            reader.Only(item, {"Centre", "Radius", "Height", "Falloff"});
            // The plateau is added first and its own initial values serve as the fallbacks below,
            // so the defaults live in PlateauPlan alone. Radius and Falloff are held to at least
            // 0.01 and so cannot be zero, while Height may be negative.
            worldgen::PlateauPlan& p = out.plateaus.emplace_back();
            Vec2Field(reader, item, "Centre", p.centre);
            p.radius = reader.Float(item, "Radius", p.radius, 0.01f, kBig);
            p.height = reader.Float(item, "Height", p.height, -kBig, kBig);
            p.falloff = reader.Float(item, "Falloff", p.falloff, 0.01f, kBig);
        }
    }
    if (const Node* lanes = RecordField(reader, *node, "Lanes")) {
        reader.Only(*lanes, {"Width", "Depth", "Falloff"});
        // Giving the Lanes record turns the lanes on, even with no fields in it; the width, depth
        // and falloff then keep the plan's defaults.
        out.lanes = true;
        out.laneWidth = reader.Float(*lanes, "Width", out.laneWidth, 0.01f, kBig);
        out.laneDepth = reader.Float(*lanes, "Depth", out.laneDepth, -kBig, kBig);
        out.laneFalloff = reader.Float(*lanes, "Falloff", out.laneFalloff, 0.01f, kBig);
    }
}

// An exact, case-sensitive search of a short table. On an unknown name out is untouched and false
// is returned, leaving the caller to report it with the position of the field.
bool PhysicsName(const std::string& name, PhysicalMaterialType& out) {
    static const std::pair<const char*, PhysicalMaterialType> kNames[] = {
        {"Dirt", kPMT_Dirt},         {"Grass", kPMT_Grass}, {"Rock", kPMT_Rock}, {"Mud", kPMT_Mud},
        {"Sand", kPMT_Sand},         {"Snow", kPMT_Snow},   {"Ice", kPMT_Ice},   {"Concrete", kPMT_Concrete},
        {"BeachSand", kPMT_BeachSand}};
    for (const auto& [text, value] : kNames)
        if (name == text) {
            out = value;
            return true;
        }
    return false;
}

// Terrain = { Layers = [...]; Paths = {...}; Slopes = {...}; Variation = {...}; BlendSize; }
void Terrain(Reader& reader, const Node* node, worldgen::TerrainPaintPlan& out) {
    if (node == nullptr)
        return;
    reader.Only(*node, {"Layers", "Paths", "Slopes", "Variation", "BlendSize"});
    if (const Node* list = reader.List(*node, "Layers")) {
        for (const Node& item : list->items) {
            if (item.kind != Node::Record) {
                reader.Error(item, "a terrain layer must be a record");
                return;
            }
            reader.Only(item, {"Name", "Diffuse", "Colour", "Average", "Extent", "Rotation", "Roughness", "Physics"});
            // The position in out.layers is the number by which the Layer field of Paths, Slopes
            // and Variation refers to a layer, so the order in the description matters: the first
            // layer written is 0.
            worldgen::TerrainLayerPlan& layer = out.layers.emplace_back();
            layer.name = reader.Text(item, "Name", "");
            layer.diffuse = reader.Text(item, "Diffuse", "");
            Vec3Field(reader, item, "Colour", layer.colour);
            Vec3Field(reader, item, "Average", layer.average);
            layer.extent = reader.Float(item, "Extent", layer.extent, 0.01f, kBig);
            layer.rotation = reader.Float(item, "Rotation", layer.rotation, -360.0f, 360.0f);
            layer.roughness = reader.Float(item, "Roughness", layer.roughness, 0.0f, 1.0f);
            // The fallback "Dirt" is in the table of PhysicsName, so an absent field cannot reach
            // the error branch, where Field("Physics") is dereferenced.
            const std::string physics = reader.Text(item, "Physics", "Dirt");
            if (!PhysicsName(physics, layer.physics))
                reader.Error(*item.Field("Physics"), "unknown Physics " + physics);
        }
    }
    // A rule's layer by index.
    auto layer = [&](const Node& rule) { return int32_t(reader.Unsigned(rule, "Layer", 0, 3)); };
    if (const Node* paths = RecordField(reader, *node, "Paths")) {
        reader.Only(*paths, {"Layer", "Width", "Edge"});
        // The helper reads an index of 0 to 3, with 0 when Layer is left out. The same holds for
        // the Slopes and Variation rules. The index is not compared with the number of layers
        // here.
        out.pathLayer = layer(*paths);
        out.pathWidth = reader.Float(*paths, "Width", out.pathWidth, 0.01f, kBig);
        out.pathEdge = reader.Float(*paths, "Edge", out.pathEdge, 0.01f, kBig);
    }
    if (const Node* slopes = RecordField(reader, *node, "Slopes")) {
        reader.Only(*slopes, {"Layer", "From", "To"});
        out.slopeLayer = layer(*slopes);
        out.slopeFrom = reader.Float(*slopes, "From", out.slopeFrom, 0.0f, kBig);
        out.slopeTo = reader.Float(*slopes, "To", out.slopeTo, 0.0f, kBig);
    }
    if (const Node* variation = RecordField(reader, *node, "Variation")) {
        reader.Only(*variation, {"Layer", "Wavelength", "Amount", "Seed"});
        out.variationLayer = layer(*variation);
        out.variationWavelength = reader.Float(*variation, "Wavelength", out.variationWavelength, 0.01f, kBig);
        out.variationAmount = reader.Float(*variation, "Amount", out.variationAmount, 0.0f, 1.0f);
        // The seed falls back to the constant 1 and not to anything that varies between runs, so
        // leaving it out still gives the same seed every time.
        out.variationSeed = reader.Unsigned(*variation, "Seed", 1, 1000000);
    }
    // The existing size in the plan is the default and 1024 the largest value accepted. It is read
    // from the Terrain record itself, so it applies to the whole paint plan and not to one layer.
    out.blendSize = reader.Unsigned(*node, "BlendSize", out.blendSize, 1024);
}

// Fills one layer whose initial values are the defaults. It is called for a lone Ambient record
// and for each record of an Ambient list, always on an entry just added to the plan.
void AmbientLayer(Reader& reader, const Node& node, worldgen::AmbientLayerPlan& out) {
    reader.Only(node, {"Name", "Shape", "Material", "PerCell", "Scale", "Fade", "Seed", "Wind", "KeepOff"});
    out.name = reader.Text(node, "Name", out.name.c_str());
    const std::string shape = reader.Text(node, "Shape", "Cross");
    if (shape == "Rock")
        out.shape = worldgen::AmbientLayerPlan::kRock;
    else if (shape != "Cross")
        reader.Error(*node.Field("Shape"), "Shape must be Cross or Rock");
    out.material = reader.Text(node, "Material", "");
    out.perCell = reader.Float(node, "PerCell", out.perCell, 0.0f, 32.0f);
    // The pair is read into a local array and split afterwards because the plan keeps the two ends
    // as separate fields. Fade below works the same way with its distance and range.
    float scale[2] = {out.scaleMin, out.scaleMax};
    if (node.Field("Scale") != nullptr && Numbers(reader, node, "Scale", scale, 2)) {
        out.scaleMin = scale[0];
        out.scaleMax = scale[1];
    }
    float fade[2] = {out.fadeDistance, out.fadeRange};
    if (node.Field("Fade") != nullptr && Numbers(reader, node, "Fade", fade, 2)) {
        out.fadeDistance = fade[0];
        out.fadeRange = fade[1];
    }
    out.seed = reader.Unsigned(node, "Seed", 1, 1000000);
    // The default depends on the shape read above, so Shape has to be handled first: a Cross layer
    // has wind unless told otherwise, and a Rock layer has none unless Wind = true is written.
    out.wind = Flag(reader, node, "Wind", out.shape == worldgen::AmbientLayerPlan::kCross);
    out.keepOff = reader.Float(node, "KeepOff", out.keepOff, 0.0f, 1.0f);
}

// Turns the text into a plan in three stages: syntax by ParseDocument, fields and ranges by the
// reader, then the plan as a whole by CheckDescription. Field errors do not stop the walk at once;
// they gather in the reader and are tested near the end. On false, message holds the reason and
// plan may be partly filled, so it must not be used.
bool ParseDescription(const std::string& what, const std::string& text, worldgen::LevelDescription& plan,
                      std::string& message) {
    std::string type;
    Node root;
    if (!textnode::ParseDocument(what, text, type, root, message))
        return false;
    Reader reader(what);
    if (type != "World") {
        message = what + ":1: expected a World record";
        return false;
    }
    reader.Only(root, {"Name", "Tiling", "Tiles", "ActiveWindowSize", "Scale", "TileSize", "OriginOffset",
                       "WaterPlaneHeight", "Hills", "GlobalObjects", "TileObjects", "VisualObjects", "PodScopes",
                       "WorldStateGlobalObjects", "OverrideTiles", "PathTiles", "Routes", "Ambient", "Climate",
                       "AudioEnvironment", "Ocean", "Shapes", "Terrain"});
    plan.name = reader.Text(root, "Name", "");
    // Only the recentring case assigns plan.tiling. The text kTTT_None, written or by default,
    // leaves the value the plan was built with.
    const std::string tiling = reader.Text(root, "Tiling", "kTTT_None");
    if (tiling == "kTTT_RecenterOrigin")
        plan.tiling = kTTT_RecenterOrigin;
    else if (tiling != "kTTT_None")
        reader.Error(*root.Field("Tiling"), "Tiling must be kTTT_None or kTTT_RecenterOrigin");
    // Limits the level to between the reader's lower bound and 64, with 1 when the field is left
    // out.
    plan.tiles = reader.Unsigned(root, "Tiles", 1, 64);
    plan.activeWindowSize = int32_t(reader.Unsigned(root, "ActiveWindowSize", 0, 10));
    Vec3Field(reader, root, "Scale", plan.scale);
    Vec2Field(reader, root, "TileSize", plan.tileSize);
    Vec2Field(reader, root, "OriginOffset", plan.originOffset);
    plan.waterPlaneHeight = reader.Float(root, "WaterPlaneHeight", -100.0f, -kBig, kBig);
    if (const Node* hills = RecordField(reader, root, "Hills")) {
        reader.Only(*hills, {"Height", "Wavelength"});
        plan.hillHeight = reader.Float(*hills, "Height", plan.hillHeight, 0.0f, 1.0f);
        plan.hillWavelength = reader.Float(*hills, "Wavelength", plan.hillWavelength, 1.0f, kBig);
    }
    Objects(reader, root.Field("GlobalObjects"), plan.globalObjects);
    Objects(reader, root.Field("TileObjects"), plan.tileObjects);
    Objects(reader, root.Field("VisualObjects"), plan.visualObjects);
    if (const Node* scopes = RecordField(reader, root, "PodScopes")) {
        // Two levels of names: scope, then state. Indexing the plan creates the entry, so a state
        // with an empty record is still present in it. A scope of the wrong kind is reported and
        // skipped, and the scopes after it are still read.
        for (const auto& [scope, states] : scopes->fields) {
            if (states.kind != Node::Record) {
                reader.Error(states, "a scope must be a record of states");
                continue;
            }
            for (const auto& [state, objects] : states.fields)
                Objects(reader, &objects, plan.podScopes[scope][state]);
        }
    }
    if (const Node* states = RecordField(reader, root, "WorldStateGlobalObjects"))
        for (const auto& [state, objects] : states->fields)
            Objects(reader, &objects, plan.stateGlobalObjects[state]);
    if (const Node* states = RecordField(reader, root, "OverrideTiles")) {
        for (const auto& [state, entry] : states->fields) {
            auto& replaced = plan.overrideTiles[state];
            // Reads the entry's objects into the second half of the pair; the first half receives
            // the tile positions below. If the entry is not a record, this call has already
            // reported it, which is why the next line only has to avoid reading from it.
            Objects(reader, &entry, replaced.second);
            const Node* tiles = entry.kind == Node::Record ? reader.List(entry, "Tiles") : nullptr;
            // This loop runs at most once, since its step sets list to null. It acts as a
            // condition: the tiles are read only if the list exists and no error has been recorded
            // so far. That lets the break below leave the inner loop alone.
            for (const Node* list = tiles; list != nullptr && reader.Ok(); list = nullptr) {
                for (const Node& item : list->items) {
                    Node holder;
                    holder.kind = Node::Record;
                    holder.fields.emplace_back("Tile", item);
                    float at[2] = {0, 0};
                    if (!Numbers(reader, holder, "Tile", at, 2))
                        break;
                    // The column and row are cast from float, dropping any fraction. Numbers keeps
                    // them within kBig, so the cast cannot overflow.
                    replaced.first.emplace_back(int32_t(at[0]), int32_t(at[1]));
                }
            }
        }
    }
    if (const Node* paths = RecordField(reader, root, "PathTiles"))
        PathTiles(reader, paths, plan.pathTiles);
    if (const Node* routes = RecordField(reader, root, "Routes"))
        Routes(reader, routes, plan.routes);
    // Looked up with Field and not RecordField because both a record and a list are valid here.
    // One record is shorthand for a list with a single layer; any other kind is an error.
    if (const Node* ambient = root.Field("Ambient")) {
        plan.ambient.enabled = true;
        if (ambient->kind == Node::Record) {
            AmbientLayer(reader, *ambient, plan.ambient.layers.emplace_back());
        } else if (ambient->kind == Node::List) {
            for (const Node& item : ambient->items) {
                if (item.kind != Node::Record) {
                    reader.Error(item, "an ambient layer must be a record");
                    break;
                }
                AmbientLayer(reader, item, plan.ambient.layers.emplace_back());
            }
        } else {
            reader.Error(*ambient, "Ambient must be a record or a list of records");
        }
    }
    plan.climate = reader.Text(root, "Climate", "");
    plan.audioEnvironment = reader.Text(root, "AudioEnvironment", "");
    plan.ocean = reader.Text(root, "Ocean", "");
    // Shapes and Terrain accept null, so the lookup result goes straight in; an absent record
    // leaves the plan's defaults, and one of the wrong kind has been reported by RecordField.
    Shapes(reader, RecordField(reader, root, "Shapes"), plan.shapes);
    Terrain(reader, RecordField(reader, root, "Terrain"), plan.paint);
    // Not a field of the description: it is set for every level that is parsed here.
    plan.renderData = true;
    // The point where all field errors take effect. It has to come before CheckDescription, so
    // that the plan-wide rules are applied only to values that were read without error.
    if (!reader.Ok()) {
        message = reader.Message();
        return false;
    }
    if (const std::string why = worldgen::CheckDescription(plan); !why.empty()) {
        message = what + ": " + why;
        return false;
    }
    return true;
}

// The prototype files under root (none: only the engine's root prototype),
// with the names of the game's enumerations they use.
bool LoadPrototypes(const char* root) {
    // The registrations come before the library is loaded, because prototype files refer to
    // enumeration values by these names. They run even without a root, when no files are read.
    RegisterBaseEntityPrototype();
    RegisterCollisionLayerNames();
    RegisterTeamTypeNames();
    RegisterChatterEmplacementTypeEnum();
    RegisterPhysicalMaterialTypeNames();
    if (root == nullptr)
        return true;
    // The read root is shared state of the file system and stays set after this returns. Check
    // relies on being able to change it afterwards to the folder of the pack.
    FileSystem::SetReadRoot(root);
    DiskPrototypeFileSource source;
    return LoadPrototypeLibrary(source);
}

// Parses the whole description before starting any engine system, so mistakes in it are reported
// without a start-up to undo. Then it starts the systems, makes the entries in memory, writes them
// one by one, shuts down, and writes the manifest last. Once generation has begun, failures set
// message and break instead of returning, so the shutdown code always runs.
int Generate(const std::filesystem::path& description, const std::filesystem::path& folder, const char* root) {
    std::string text;
    if (!textnode::ReadWholeFile(description.string(), text))
        return Fail(description.string() + ": cannot be read");
    worldgen::LevelDescription plan;
    std::string message;
    if (!ParseDescription(description.string(), text, plan, message))
        return Fail(message);
    FileSystem::Init();
    // LoadPrototypes succeeds at once for a null root, so root is not null in this message and
    // building a string from it is valid.
    if (!LoadPrototypes(root))
        return Fail("the prototype files under " + std::string(root) + " have errors");
    if (!Rs_Init())
        return Fail("the resource system does not start");
    // Path tiles are made with kit shapes.
    const bool kit = plan.pathTiles.enabled && StartPhysicsKit(false);
    // Needed but not started is the only failing case; a plan without path tiles also has kit
    // false and goes on. The resource system is already running here, so it must be shut down
    // before returning.
    if (plan.pathTiles.enabled && !kit) {
        Rs_Shutdown();
        return Fail("the physics kit does not start");
    }
    worldgen::WorldFile file("worldgen");
    const bool made = worldgen::Generate(plan, file, message);
    std::string manifest = "# Made by worldgen from " + description.filename().string() + "\n";
    for (const worldgen::Entry& entry : file.Entries()) {
        // When generation failed, no entry is written, even if some were already made.
        if (!made)
            break;
        // A record with an extra part (or a texture) is written as its
        // munged file.
        std::string munged;
        // The string munged doubles as a flag for the rest of the turn: while it is empty, the
        // entry's plain content is written under its own name; otherwise the munged bytes are
        // written under the longer name.
        if (entry.munged || !entry.extra.empty()) {
            MemFile file;
            if (!Rs_WriteMungedParts(*entry.descriptor, entry.extra.data(), entry.extra.size(), entry.content.data(),
                                     entry.content.size(), RsMungedHeader::For(*entry.descriptor).hash, true,
                                     file)) {
                message = entry.name + ": its munged file cannot be made";
                break;
            }
            munged.assign(reinterpret_cast<const char*>(file.Data()), size_t(file.GetSize()));
        }
        // An entry named World/A becomes World/A when plain and World/A.~c when munged. Both the
        // path on disk and the manifest line use this name.
        const std::string stored = munged.empty() ? entry.name : entry.name + ".~c";
        const std::filesystem::path path = folder / stored;
        // Resource names may contain folders, so the path below the output folder has to be
        // created before the stream can open the file. Folders that already exist are no error.
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        const std::string& bytes = munged.empty() ? entry.content : munged;
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) {
            message = path.string() + ": cannot be written";
            break;
        }
        // Each entry gives one line. With a type T, a munged World/A gives "World/A T -
        // World/A.~c", a plain record gives "World/A T 1 record:World/A", and any other plain
        // entry has file: in place of record:. The fields are separated by single spaces.
        if (!munged.empty())
            manifest += entry.name + " " + entry.descriptor->name + " - " + stored + "\n";
        else
            manifest += entry.name + " " + entry.descriptor->name + " 1 " + (entry.record ? "record:" : "file:") +
                        entry.name + "\n";
    }
    // Reached on success and on failure alike. The mounted files are cleared while the resource
    // system still runs, and the kit, started after that system, is stopped last and only if it
    // was started.
    Rs_ClearMountedFiles();
    Rs_Shutdown();
    if (kit)
        ShutdownPhysicsKit();
    if (!message.empty())
        return Fail(message);
    // Written only after every entry was stored without a problem, so a failed run does not
    // produce a manifest that lists files it did not write.
    std::ofstream out(folder / (plan.name + ".manifest"), std::ios::binary);
    out << manifest;
    if (!out)
        return Fail((folder / (plan.name + ".manifest")).string() + ": cannot be written");
    return 0;
}

// Loads what the level names, as the loader will; the first problem.
std::string CheckLevel(const char* name) {
    // The result is the text of the first problem, or an empty string when there is none; Check
    // turns that into the exit code. Resources are loaded by asking each reference for its object,
    // so the order of the tests is also the order of loading.
    const LevelData* level = LevelDataRef::Resolve(name).Get();
    if (level == nullptr)
        return std::string(name) + ": the level data does not load";
    if (level->aggregateTiles.Count() != level->tiles.Count())
        return std::string(name) + ": some tile data does not load";
    // The level's pool holds 16 heightfields at most: the first 16 tiles
    // load theirs.
    const auto side = uint32_t(level->tileSize.x);
    // The smaller of the tile count and the pool's limit. With 25 tiles and a limit of 16, 16
    // heightfields are loaded and the other 9 tiles have only their remaining data checked.
    const uint32_t pooled = level->aggregateTiles.Count() < HeightfieldRsMgr::kMaxLevelCount
                                ? level->aggregateTiles.Count()
                                : HeightfieldRsMgr::kMaxLevelCount;
    // Must come before the loop, because the heightfields loaded there take their places from this
    // pool, and its side has to be that of the level.
    if (!HeightfieldRsMgr::Get().ReserveLevelPool(side, pooled))
        return std::string(name) + ": no heightfield pool of side " + std::to_string(side);
    uint32_t checked = 0;
    uint32_t renderTiles = 0;
    uint32_t macroTiles = 0;
    uint32_t ambientTiles = 0;
    uint32_t blendMaps = 0;
    uint32_t baked = 0;
    uint64_t plants = 0;
    for (const auto& entry : level->aggregateTiles) {
        const TileData& tile = entry.value;
        const std::string where = std::string(name) + ": tile <" + std::to_string(entry.key.first) + ", " +
                                  std::to_string(entry.key.second) + ">";
        // The counter is compared before it is raised here and after it is raised on the next
        // test, so both agree. With pooled at 16, the 16th tile compares 15 < 16 and then 16 <= 16
        // and is checked; the 17th compares 16 < 16 and 17 <= 16 and is skipped by both.
        const Heightfield* heights = checked++ < pooled ? tile.heightfield.Get() : nullptr;
        if (checked <= pooled && (heights == nullptr || heights->side != side))
            return where + ": its heightfield does not load with side " + std::to_string(side);
        // A reference that is not valid means the tile names no such data, which is allowed. Only
        // a reference that names something yet yields null is a problem. The same pair of tests is
        // used for the other optional parts below.
        for (const RsRef<ObjectData>* objects : {&tile.placedObjects, &tile.visualObjects})
            if (objects->IsValid() && objects->Get() == nullptr)
                return where + ": its object data does not load";
        if (tile.pathTileData.IsValid() && tile.pathTileData.Get() == nullptr)
            return where + ": its path tile data does not load";
        if (tile.rndTileData.IsValid()) {
            const RndTileData* render = tile.rndTileData.Get();
            if (render == nullptr || render->t != side)
                return where + ": its render tile data does not load with border runs of " + std::to_string(side);
            for (const TerrainBlendData& blend : render->blends)
                if (blend.material.IsValid() && blend.material.Get() == nullptr)
                    return where + ": a terrain material of its render tile data does not load";
            if (render->combinedBlend.IsValid()) {
                const Texture* blend = render->combinedBlend.Get();
                // A texture object alone is not enough: one with a width of 0 is treated as not
                // loaded.
                if (blend == nullptr || blend->width == 0)
                    return where + ": its blend map does not load";
                ++blendMaps;
            }
            ++renderTiles;
        }
        if (tile.ambTileData.IsValid()) {
            const AmbTileData* ambient = tile.ambTileData.Get();
            if (ambient == nullptr || ambient->meshData.IsEmpty())
                return where + ": its ambient data does not load";
            for (const RsRef<Mesh>& mesh : ambient->meshList)
                if (mesh.IsValid() && mesh.Get() == nullptr)
                    return where + ": a mesh of its ambient data does not load";
            // Adds up the instances of every patch over all tiles, in 64 bits because the total
            // can be far larger than any single patch's count.
            for (const AmbMeshPatch* patch : ambient->patches)
                plants += patch->instanceCount;
            ++ambientTiles;
        }
    }
    // The four quad lists, level 0 to level 3, go through the same tests, so they are walked by
    // address in one loop and counted together.
    for (const auto* quads : {&level->quadTileLevel0, &level->quadTileLevel1, &level->quadTileLevel2,
                              &level->quadTileLevel3}) {
        for (const RsRef<QuadTileData>& quad : *quads) {
            if (quad.IsValid() && quad.Get() == nullptr) {
                // The name can be null, and adding a null pointer to a string is undefined, so "?"
                // stands in for it.
                const char* quadName = quad.GetName();
                return std::string(name) + ": the macro tile " + (quadName != nullptr ? quadName : "?") +
                       " does not load";
            }
            // The pointer is tested again because an entry without a valid reference passes the
            // test above and may give null here. The texture is optional too, and only the
            // textures that loaded are counted as baked.
            if (const QuadTileData* data = quad.Get(); data != nullptr && data->texture.IsValid()) {
                if (data->texture.Get() == nullptr)
                    return std::string(name) + ": the baked albedo of a macro tile does not load";
                ++baked;
            }
            ++macroTiles;
        }
    }
    if (level->globalObjects.IsValid() && level->globalObjects.Get() == nullptr)
        return std::string(name) + ": the global objects do not load";
    std::printf("%s: XRange <%d, %d> ZRange <%d, %d> tiles %u\n", name, level->xRange.min, level->xRange.max,
                level->zRange.min, level->zRange.max, level->tiles.Count());
    std::printf("%s: render tile data %u, macro tiles %u\n", name, renderTiles, macroTiles);
    // This line and the ambient one are printed only when there is something to count, so a plain
    // level gives just the two lines above.
    if (blendMaps > 0 || baked > 0)
        std::printf("%s: blend maps %u, baked albedo %u\n", name, blendMaps, baked);
    if (ambientTiles > 0)
        std::printf("%s: ambient tiles %u, plants %llu\n", name, ambientTiles, (unsigned long long)plants);
    return {};
}

// Prepares the engine as Generate does, but reads from a pack. The prototypes are loaded first,
// from the data root, and the resource system is started only after the read root has been moved
// to the pack's folder.
int Check(const std::filesystem::path& pack, const char* name, const char* root) {
    FileSystem::Init();
    if (!LoadPrototypes(root))
        return Fail("the prototype files under " + std::string(root) + " have errors");
    // The pack is mounted below by its file name alone, so the read root has to be its folder.
    // This replaces the data root set by LoadPrototypes and must therefore come after the
    // prototypes are read.
    FileSystem::SetReadRoot(pack.parent_path().string().c_str());
    if (!Rs_Init())
        return Fail("the resource system does not start");
    // Puts the heightfield pool in its default state before anything is mounted; CheckLevel then
    // reserves one with the side and count of the level.
    HeightfieldRsMgr::Get().RestoreDefaultPool();
    std::string message;
    {
        // The render and macro tile data are built where a device is.
        tools::MungeDevice device;
        if (Rs_MountPack(pack.filename().string().c_str(), false) == nullptr)
            message = pack.string() + ": cannot be mounted";
        else
            message = CheckLevel(name);
        // Shut down inside the block, so that the resource system ends while the device still
        // exists; the device is destroyed at the closing brace. Swapping the two would leave
        // loaded render data without its device. This runs whether the check passed or not.
        Rs_Shutdown();
    }
    return message.empty() ? 0 : Fail(message);
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc > 1 && std::string(argv[1]) == "--check";
    // argc counts the program name as well. Generating takes two or three arguments, so argc is 3
    // or 4; checking takes --check and two or three more, so argc is 4 or 5. Anything else prints
    // the usage text. After this test the fixed argv positions used below exist.
    if (argc < 3 || argc > 5 || (!check && argc > 4) || (check && argc < 4)) {
        std::fprintf(stderr,
                     "usage: worldgen <description> <output folder> [<data root>]\n"
                     "       worldgen --check <pack.~p> <level name> [<data root>]\n");
        return 1;
    }
    // The data root is the last argument of either form and null when left out, in which case no
    // prototype files are read.
    if (check)
        return Check(argv[2], argv[3], argc > 4 ? argv[4] : nullptr);
    return Generate(argv[1], argv[2], argc > 3 ? argv[3] : nullptr);
}
