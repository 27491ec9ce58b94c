// The art descriptions read and checked: textures, materials, parts, and
// the asset that holds them, with its resource name.
#include "artbake/art_bake.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "animation/rig.h"
#include "artbake/art_bake_internal.h"
#include "artbake/art_text.h"
#include "object/reflection/attribute_list.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/material.h"
#include "render/device/mesh_set.h"
#include "render/device/texture.h"
#include "render/device/vertex_buffer.h"
#include "resources/files/binary_stream.h"
#include "resources/rs_munged_file.h"
#include "textnode/text_node.h"

namespace Yx::artbake {

using textnode::Node;
using textnode::Reader;

namespace {

using art_bake_internal::Vector;

// Takes three or four numbers from 0 to 1, with alpha 1 when it is left out: [0.5, 0.5, 0.5] is
// opaque grey. After bad input the default colour is returned, so callers must judge by
// reader.Ok().
Colour ReadColour(Reader& reader, const Node& node, const std::string& what) {
    std::vector<float> v;
    Colour colour;
    if (Numbers(reader, node, what, 3, 4, 0.0f, 1.0f, v)) {
        colour = Colour{v[0], v[1], v[2], v.size() == 4 ? v[3] : 1.0f};
    }
    return colour;
}

// Most mistakes are noted in the reader and reading goes on, so the result is the reader's state
// at the end. The out values count only when it returns true.
bool ReadTexture(Reader& reader, const Node& root, TextureDesc& out) {
    reader.Only(root, {"Pattern", "Size", "Mips", "Colours", "Cells", "Seed", "Octaves", "Persistence"});
    // A missing Pattern becomes Flat, which is in the table. A failed lookup therefore means the
    // field was written, and the error has a node to point at.
    const std::string pattern = reader.Text(root, "Pattern", "Flat");
    static const std::pair<const char*, TextureDesc::Pattern> kPatterns[] = {
        {"Flat", TextureDesc::kFlat},   {"Stripes", TextureDesc::kStripes}, {"Checks", TextureDesc::kChecks},
        {"Noise", TextureDesc::kNoise}, {"Blades", TextureDesc::kBlades}};
    if (!Lookup(kPatterns, pattern, out.pattern))
        reader.Error(*root.Field("Pattern"),
                     "unknown pattern " + pattern + " (Flat, Stripes, Checks, Noise or Blades)");
    const Node* size = root.Field("Size");
    // Size has no default, and the checks on Mips depend on it, so reading stops here.
    if (size == nullptr) {
        reader.Error(root, "a texture needs its Size");
        return false;
    }
    // Read as a float so that a fraction can be noticed, and limited to 1e9 so that the conversion
    // to 32 bits stays in range.
    const float side = reader.Float(root, "Size", 1.0f, 1.0f, 1e9f);
    out.size = uint32_t(side);
    // A size of 256.5 is cut to 256, which differs from what was read, so it is refused. The tests
    // form one chain, so a bad Size gets a single message.
    if (reader.Ok() && float(out.size) != side)
        reader.Error(*size, "Size must be a whole number");
    else if (reader.Ok() && out.size > kMaxTextureSide)
        reader.Error(*size, "Size " + std::to_string(out.size) + " is over " + std::to_string(kMaxTextureSide) +
                                " texels");
    else if (reader.Ok() && (out.size & (out.size - 1)) != 0)
        reader.Error(*size, "Size must be a power of two");
    // Counts the levels from the full side down to one texel. For 256 the shift by 8 still leaves
    // 1 and the shift by 9 leaves 0, so the chain has 9 levels.
    uint32_t chain = 1;
    while ((out.size >> chain) != 0)
        ++chain;
    // Without the field, mips keeps the default of TextureDesc and is not compared with the chain.
    if (const Node* mips = root.Field("Mips")) {
        out.mips = reader.Unsigned(root, "Mips", 0, 64);
        if (reader.Ok() && out.mips > chain)
            reader.Error(*mips, "Mips " + std::to_string(out.mips) + " is more than the " + std::to_string(chain) +
                                    " levels of a side of " + std::to_string(out.size));
    }
    if (const Node* colours = reader.List(root, "Colours")) {
        // A flat texture has one colour, and each of the other patterns is drawn between two.
        const size_t needed = out.pattern == TextureDesc::kFlat ? 1 : 2;
        if (colours->items.size() != needed)
            reader.Error(*colours, "a " + pattern + " texture takes " + std::to_string(needed) + " colours");
        // The limit of 2 holds even when the list is too long. That mistake is already noted, and
        // going on would write past the two colours a texture has.
        for (size_t i = 0; i < colours->items.size() && i < 2; ++i)
            out.colours[i] = ReadColour(reader, colours->items[i], "a colour");
    } else {
        reader.Error(root, "a texture needs its Colours");
    }
    out.cells = reader.Unsigned(root, "Cells", 4, kMaxTextureSide);
    // The default is 4, so a zero can only come from a written field, and looking up Cells for the
    // error finds it.
    if (out.cells == 0)
        reader.Error(*root.Field("Cells"), "Cells must be at least 1");
    out.seed = reader.Unsigned(root, "Seed", 1, 1u << 24);
    // These two keys steer the noise alone. On another pattern they are reported, since they would
    // otherwise be accepted and change nothing.
    for (const char* key : {"Octaves", "Persistence"})
        if (const Node* only = root.Field(key); only != nullptr && out.pattern != TextureDesc::kNoise)
            reader.Error(*only, std::string(key) + " is a Noise texture's");
    if (const Node* octaves = root.Field("Octaves")) {
        // The reader's bounds cover only the top end, so zero needs its own test below.
        out.octaves = reader.Unsigned(root, "Octaves", 1, 8);
        if (reader.Ok() && out.octaves == 0)
            reader.Error(*octaves, "Octaves must be 1 to 8");
    }
    out.persistence = reader.Float(root, "Persistence", 0.5f, 0.0f, 1.0f);
    return reader.Ok();
}

// Turns the short art names into the attribute names and value texts that MaterialRecord later
// writes out unchanged. Names are checked against the engine's own attribute list.
bool ReadMaterial(Reader& reader, const Node& root, MaterialDesc& out) {
    reader.Only(root, {"Shader", "Textures", "Colour", "Constants"});
    // Kept so that MaterialRecord can name this line if the finished record does not read back.
    out.line = root.line;
    out.shader = reader.Text(root, "Shader", "RenderMesh");
    // The name is later written between quotes, where a quote or a backslash would end or alter
    // the string. A missing Shader takes the default and passes.
    if (out.shader.empty() || out.shader.find_first_of("\"\\") != std::string::npos)
        reader.Error(*root.Field("Shader"), "Shader must be a shader's name");
    if (const Node* colour = root.Field("Colour")) {
        const Colour c = ReadColour(reader, *colour, "Colour");
        // The material's colour has three parts, so a fourth number is accepted by ReadColour and
        // then dropped.
        out.colour = vec3{c.r, c.g, c.b};
    }
    const AttributeList& attributes = Material::GetAttributeList();
    if (const Node* textures = root.Field("Textures")) {
        if (textures->kind != Node::Record)
            reader.Error(*textures, "Textures must be a record of slots");
        for (const auto& [slot, value] : textures->fields) {
            // The art file leaves the suffix out: a slot written as Diffuse is looked up, and
            // stored, as DiffuseTexture.
            const std::string attribute = slot + "Texture";
            if (attributes.FindByName(attribute.c_str()) == nullptr)
                reader.Error(value, "unknown texture slot " + slot);
            else if (value.kind != Node::Value || value.text.empty())
                reader.Error(value, slot + " must name a texture");
            // Stored even after an error above. ReadMaterial then returns false, so the pair is
            // not to be used.
            out.textures.emplace_back(attribute, value.text);
        }
    }
    if (const Node* constants = root.Field("Constants")) {
        if (constants->kind != Node::Record)
            reader.Error(*constants, "Constants must be a record");
        for (const auto& [name, value] : constants->fields) {
            const Attribute* attribute = attributes.FindByName(name.c_str());
            std::vector<float> v;
            // The shader and the textures have keys of their own in the description. Refusing them
            // here keeps each attribute from being set in two places.
            if (attribute == nullptr || name == "ShaderName" || name.find("Texture") != std::string::npos) {
                reader.Error(value, "unknown material constant " + name);
            } else if (value.kind == Node::List) {
                // A list has to be exactly three numbers and is stored as the engine's text for a
                // vector.
                if (Numbers(reader, value, name, 3, 3, -1e6f, 1e6f, v))
                    out.constants.emplace_back(name, Vector(vec3{v[0], v[1], v[2]}));
            } else {
                char* end = nullptr;
                const float number = std::strtof(value.text.c_str(), &end);
                // The whole text must be a number: for 1.5x the parse stops at the x, so it is
                // refused. Empty text would also end on the terminator and needs its own test.
                // Infinity and NaN fail the last one.
                if (value.kind == Node::Value && !value.text.empty() && *end == '\0' && std::isfinite(number))
                    out.constants.emplace_back(name, Number(number));
                else if (value.text == "true" || value.text == "false")
                    out.constants.emplace_back(name, value.text);
                else
                    reader.Error(value, name + " must be a number, a list of three or true or false");
            }
        }
    }
    return reader.Ok();
}

// Reads one shape of a model. The shape is settled first, because it decides which keys are
// allowed and which limits apply; then the common fields are read, and last the points of a lathe
// or an extrusion.
bool ReadPart(Reader& reader, const Node& node, PartDesc& out) {
    out.line = node.line;
    if (node.kind != Node::Record) {
        reader.Error(node, "a part must be a record");
        return false;
    }
    // The empty default is not in the table, so a missing Shape fails the same lookup as an
    // unknown one. The message then tells the two apart.
    const std::string shape = reader.Text(node, "Shape", "");
    static const std::pair<const char*, PartDesc::Shape> kShapes[] = {
        {"Box", PartDesc::kBox},         {"Cylinder", PartDesc::kCylinder}, {"Sphere", PartDesc::kSphere},
        {"Capsule", PartDesc::kCapsule}, {"Lathe", PartDesc::kLathe},       {"Extrude", PartDesc::kExtrude},
        {"File", PartDesc::kFile}};
    if (!Lookup(kShapes, shape, out.shape)) {
        // Points at the Shape field when there is one, otherwise at the part itself.
        reader.Error(node.Field("Shape") != nullptr ? *node.Field("Shape") : node,
                     shape.empty() ? std::string("a part needs its Shape")
                                   : "unknown shape " + shape +
                                         " (Box, Cylinder, Sphere, Capsule, Lathe, Extrude or File)");
        return false;
    }
    const std::initializer_list<const char*> common = {"Shape",  "At", "Rotate",  "Material",
                                                       "Colour", "Uv", "UvScale", "Joint"};
    // The allowed keys are the common ones plus those of the shape, so a Radius on a Box is
    // reported and not silently ignored.
    std::vector<const char*> keys(common);
    switch (out.shape) {
        case PartDesc::kBox:
            keys.push_back("Size");
            break;
        case PartDesc::kCylinder:
        case PartDesc::kCapsule:
            keys.insert(keys.end(), {"Radius", "Height", "Segments", "Rings"});
            break;
        case PartDesc::kSphere:
            keys.insert(keys.end(), {"Radius", "Segments", "Rings"});
            break;
        case PartDesc::kLathe:
            keys.insert(keys.end(), {"Profile", "Segments"});
            break;
        case PartDesc::kExtrude:
            keys.insert(keys.end(), {"Outline", "Height"});
            break;
        case PartDesc::kFile:
            keys.push_back("File");
            break;
    }
    for (const auto& field : node.fields)
        if (std::find_if(keys.begin(), keys.end(), [&](const char* k) { return field.key == k; }) == keys.end())
            reader.Error(field.value, "unknown key " + field.key + " for a " + shape);
    // Each field falls back to the value already in out, so a part left without a key keeps the
    // default of PartDesc. The keys a shape does not use were reported above if written.
    out.size = ReadVec3(reader, node, "Size", out.size, 0.001f, 1000.0f);
    out.radius = reader.Float(node, "Radius", out.radius, 0.001f, 1000.0f);
    // A capsule may have a height of 0, while every other shape needs at least 0.001.
    out.height = reader.Float(node, "Height", out.height, out.shape == PartDesc::kCapsule ? 0.0f : 0.001f, 1000.0f);
    out.segments = reader.Unsigned(node, "Segments", out.segments, 64);
    // The error looks up the written field, so PartDesc's default for segments must itself be at
    // least 3. The rings below follow the same rule with 2.
    if (out.segments < 3)
        reader.Error(*node.Field("Segments"), "Segments must be at least 3");
    out.rings = reader.Unsigned(node, "Rings", out.rings, 64);
    if (out.rings < 2)
        reader.Error(*node.Field("Rings"), "Rings must be at least 2");
    out.at = ReadVec3(reader, node, "At", out.at, -1000.0f, 1000.0f);
    out.rotate = ReadVec3(reader, node, "Rotate", out.rotate, -360.0f, 360.0f);
    out.joint = reader.Text(node, "Joint", "");
    out.material = reader.Text(node, "Material", "");
    if (out.material.empty())
        reader.Error(node, "a part needs its Material");
    if (const Node* colour = node.Field("Colour"))
        out.colour = ReadColour(reader, *colour, "Colour");
    const std::string uv = reader.Text(node, "Uv", "Natural");
    // Natural is what a fresh PartDesc is left with, so only Box changes anything here.
    if (uv == "Box")
        out.uv = PartDesc::kBoxProjection;
    else if (uv != "Natural")
        reader.Error(*node.Field("Uv"), "unknown UV rule " + uv + " (Natural or Box)");
    out.uvScale = reader.Float(node, "UvScale", 1.0f, 0.001f, 1000.0f);
    if (out.shape == PartDesc::kFile) {
        out.file = reader.Text(node, "File", "");
        if (out.file.empty())
            reader.Error(node, "a File part needs the File it reads");
    }
    // For shapes other than Lathe and Extrude this name is picked but not used.
    const char* pointsName = out.shape == PartDesc::kLathe ? "Profile" : "Outline";
    if (out.shape == PartDesc::kLathe || out.shape == PartDesc::kExtrude) {
        const Node* points = reader.List(node, pointsName);
        if (points == nullptr) {
            reader.Error(node, std::string("a ") + shape + " needs its " + pointsName);
        } else if (points->items.size() < (out.shape == PartDesc::kLathe ? 2u : 3u) || points->items.size() > 64) {
            reader.Error(*points, std::string(pointsName) + (out.shape == PartDesc::kLathe ? " holds 2" : " holds 3") +
                                      " to 64 points");
        } else {
            for (const Node& item : points->items) {
                std::vector<float> v;
                // One bad point ends the loop, so a long list does not repeat the same complaint.
                if (!Numbers(reader, item, "a point", 2, 2, -1000.0f, 1000.0f, v))
                    break;
                // The first number of a profile point is its distance from the axis, so it cannot
                // be negative. An outline's points may lie on any side of the origin.
                if (out.shape == PartDesc::kLathe && v[0] < 0.0f) {
                    reader.Error(item, "a profile's radius must not be negative");
                    break;
                }
                out.points.emplace_back(v[0], v[1]);
            }
        }
    }
    // Run only when all went well so far, which means that there are at least three points and
    // that Outline exists for the error to point at.
    if (reader.Ok() && out.shape == PartDesc::kExtrude) {
        // Convex and counter-clockwise: every corner turns left.
        const size_t n = out.points.size();
        for (size_t i = 0; i < n; ++i) {
            const auto& a = out.points[i];
            // The index wraps so that the closing corners are tested too: with four points, i = 3
            // takes points 3, 0 and 1.
            const auto& b = out.points[(i + 1) % n];
            const auto& c = out.points[(i + 2) % n];
            // The cross product of the two edges that meet at b. For (0,0), (1,0), (1,1) it is 1 *
            // 1 - 0 * 0 = 1, a left turn; the same corner walked backwards gives -1.
            const float turn = (b.first - a.first) * (c.second - b.second) - (b.second - a.second) * (c.first - b.first);
            // The small margin also refuses straight corners and repeated points, whose turn is 0.
            if (!(turn > 1e-6f)) {
                reader.Error(*node.Field("Outline"), "the outline must be convex and counter-clockwise");
                break;
            }
        }
    }
    return reader.Ok();
}

}  // namespace

// These are the endings of the resource names. ParseAsset demands the same ending in the art
// file's name, so a change here renames the files as well.
const char* ResourceExtension(Asset::Kind kind) {
    switch (kind) {
        case Asset::kTexture:
            return "Txtr";
        case Asset::kMaterial:
            return "Mtrl";
        case Asset::kModel:
            return "MshSt";
        case Asset::kRig:
            return "Rig";
        case Asset::kClip:
            return "Anim";
    }
    return "";
}

std::string ResourceName(const Asset& asset) {
    // A base of props/crate for a model becomes props/crate.MshSt, while props/crate.Low already
    // has an ending in its leaf and is used as it stands.
    return asset.ownExtension ? asset.base : asset.base + "." + ResourceExtension(asset.kind);
}

// Parses the text, picks the kind from the type word, checks the file's name against that kind and
// hands the fields to the reader for it. Returns false with message set when the description is
// refused.
bool ParseAsset(const std::string& file, const std::string& name, const std::string& text, Asset& out,
                std::string& message, const std::string& prefix) {
    std::string type;
    Node root;
    if (!textnode::ParseDocument(file, text, type, root, message))
        return false;
    out.file = file;
    std::filesystem::path folder = std::filesystem::path(file).parent_path();
    // Each slash in the name is one folder below the art folder, so the path climbs once for each.
    // For art/props/crate.MshSt.art with the name props/crate.MshSt it goes from art/props to art.
    for (char c : name)
        if (c == '/')
            folder = folder.parent_path();
    // A file named without a folder leaves an empty path, which is replaced by the current folder.
    out.artFolder = folder.empty() ? std::string(".") : folder.string();
    static const std::pair<const char*, Asset::Kind> kKinds[] = {{"Texture", Asset::kTexture},
                                                                 {"Material", Asset::kMaterial},
                                                                 {"Model", Asset::kModel},
                                                                 {"Rig", Asset::kRig},
                                                                 {"Anim", Asset::kClip}};
    if (!Lookup(kKinds, type, out.kind)) {
        message = file + ":" + std::to_string(root.line) + ": unknown description " + type +
                  " (Texture, Material, Model, Rig or Anim)";
        return false;
    }
    const std::string extension = std::string(".") + ResourceExtension(out.kind);
    // The name has to be longer than the extension, so a bare .MshSt is refused and the substr
    // below cannot cut away everything. A nonzero compare means the ending differs.
    if (name.size() <= extension.size() || name.compare(name.size() - extension.size(), extension.size(), extension)) {
        message = file + ":" + std::to_string(root.line) + ": a " + type + " is described in a file named <name>" +
                  extension + ".art";
        return false;
    }
    out.base = prefix + "/" + name.substr(0, name.size() - extension.size());
    const size_t leaf = out.base.find_last_of('/');
    // Only a dot in the last part counts, so a folder with a dot in its name does not pass for an
    // ending.
    out.ownExtension = out.base.find('.', leaf == std::string::npos ? 0 : leaf + 1) != std::string::npos;
    Reader reader(file);
    switch (out.kind) {
        case Asset::kTexture:
            // The result of each reading function is ignored here, since the same reader carries
            // the errors to the end of the function.
            ReadTexture(reader, root, out.texture);
            break;
        case Asset::kMaterial:
            ReadMaterial(reader, root, out.material);
            break;
        case Asset::kModel: {
            reader.Only(root, {"Parts", "Rig"});
            out.model.rig = reader.Text(root, "Rig", "");
            // Remembered so that a later complaint about the rig can point at its line, or at the
            // model when no Rig is given.
            out.model.rigLine = root.Field("Rig") != nullptr ? root.Field("Rig")->line : root.line;
            const Node* parts = reader.List(root, "Parts");
            if (parts == nullptr || parts->items.empty())
                reader.Error(parts != nullptr ? *parts : root, "a model needs its Parts");
            else
                for (const Node& item : parts->items) {
                    // The part is read in place in the list. Reading stops at the first bad part,
                    // which stays in the list, but then ParseAsset returns false.
                    out.model.parts.emplace_back();
                    if (!ReadPart(reader, item, out.model.parts.back()))
                        break;
                }
            break;
        }
        case Asset::kRig:
            ReadRig(reader, root, out.rig);
            break;
        case Asset::kClip:
            ReadClip(reader, root, out.clip);
            break;
    }
    // Set on success too, so a caller should go by the return value and not by whether message was
    // changed.
    message = reader.Message();
    return reader.Ok();
}

}  // namespace Yx::artbake
