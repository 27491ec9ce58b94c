#include "artbake/art_bake.h"
#include "artbake/art_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "animation/anim_resource.h"
#include "animation/rig.h"
#include "object/reflection/attribute_list.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "munge/munge_device.h"
#include "platform/gfx/validating_device.h"
#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/material.h"
#include "render/device/mesh.h"
#include "render/device/mesh_munger.h"
#include "render/device/mesh_set.h"
#include "render/device/texture.h"
#include "render/device/vertex_buffer.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_munged_file.h"
#include "resources/rs_munged_header.h"
#include "textnode/text_node.h"

namespace Yx::artbake {

using textnode::Node;
using textnode::Reader;

namespace {

constexpr float kDegrees = 3.14159265358979f / 180.0f;
constexpr float kTwoPi = 6.28318530717959f;

}  // namespace

std::string Number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", double(value));
    return text;
}

bool Numbers(Reader& reader, const Node& node, const std::string& what, size_t count, size_t countMax, float min,
             float max, std::vector<float>& out) {
    out.clear();
    const bool sized = node.items.size() >= count && node.items.size() <= countMax;
    if (node.kind != Node::List || !sized) {
        reader.Error(node, what + " must be a list of " + std::to_string(count) +
                               (countMax != count ? " or " + std::to_string(countMax) : std::string()) + " numbers");
        return false;
    }
    for (const Node& item : node.items) {
        char* end = nullptr;
        const float value = std::strtof(item.text.c_str(), &end);
        if (item.kind != Node::Value || item.text.empty() || *end != '\0' || !std::isfinite(value) || value < min ||
            value > max) {
            reader.Error(item, what + " holds numbers in [" + Number(min) + ", " + Number(max) + "]");
            return false;
        }
        out.push_back(value);
    }
    return true;
}

vec3 ReadVec3(Reader& reader, const Node& record, const char* name, vec3 fallback, float min, float max) {
    const Node* node = record.Field(name);
    std::vector<float> v;
    if (node == nullptr || !Numbers(reader, *node, name, 3, 3, min, max, v))
        return fallback;
    return vec3{v[0], v[1], v[2]};
}

vec3 Rotate(const vec3& v, const vec3& degrees) {
    const float ax = degrees.x * kDegrees, ay = degrees.y * kDegrees, az = degrees.z * kDegrees;
    vec3 r = v;
    r = vec3{r.x, r.y * std::cos(ax) - r.z * std::sin(ax), r.y * std::sin(ax) + r.z * std::cos(ax)};
    r = vec3{r.x * std::cos(ay) + r.z * std::sin(ay), r.y, -r.x * std::sin(ay) + r.z * std::cos(ay)};
    r = vec3{r.x * std::cos(az) - r.y * std::sin(az), r.x * std::sin(az) + r.y * std::cos(az), r.z};
    return r;
}

quat EulerDegrees(const vec3& degrees) {
    const quat x = quat::FromAxisAngle(vec3{1, 0, 0}, degrees.x * kDegrees);
    const quat y = quat::FromAxisAngle(vec3{0, 1, 0}, degrees.y * kDegrees);
    const quat z = quat::FromAxisAngle(vec3{0, 0, 1}, degrees.z * kDegrees);
    return z * (y * x);
}

std::vector<uint8_t> Bytes(MemFile& file) { return std::vector<uint8_t>(file.Data(), file.Data() + file.GetSize()); }

namespace {

std::string Vector(const vec3& v) { return "<" + Number(v.x) + ", " + Number(v.y) + ", " + Number(v.z) + ">"; }

Colour ReadColour(Reader& reader, const Node& node, const std::string& what) {
    std::vector<float> v;
    Colour colour;
    if (Numbers(reader, node, what, 3, 4, 0.0f, 1.0f, v)) {
        colour = Colour{v[0], v[1], v[2], v.size() == 4 ? v[3] : 1.0f};
    }
    return colour;
}

bool ReadTexture(Reader& reader, const Node& root, TextureDesc& out) {
    reader.Only(root, {"Pattern", "Size", "Mips", "Colours", "Cells", "Seed", "Octaves", "Persistence"});
    const std::string pattern = reader.Text(root, "Pattern", "Flat");
    static const std::pair<const char*, TextureDesc::Pattern> kPatterns[] = {
        {"Flat", TextureDesc::kFlat},   {"Stripes", TextureDesc::kStripes}, {"Checks", TextureDesc::kChecks},
        {"Noise", TextureDesc::kNoise}, {"Blades", TextureDesc::kBlades}};
    if (!Lookup(kPatterns, pattern, out.pattern))
        reader.Error(*root.Field("Pattern"),
                     "unknown pattern " + pattern + " (Flat, Stripes, Checks, Noise or Blades)");
    const Node* size = root.Field("Size");
    if (size == nullptr) {
        reader.Error(root, "a texture needs its Size");
        return false;
    }
    const float side = reader.Float(root, "Size", 1.0f, 1.0f, 1e9f);
    out.size = uint32_t(side);
    if (reader.Ok() && float(out.size) != side)
        reader.Error(*size, "Size must be a whole number");
    else if (reader.Ok() && out.size > kMaxTextureSide)
        reader.Error(*size, "Size " + std::to_string(out.size) + " is over " + std::to_string(kMaxTextureSide) +
                                " texels");
    else if (reader.Ok() && (out.size & (out.size - 1)) != 0)
        reader.Error(*size, "Size must be a power of two");
    uint32_t chain = 1;
    while ((out.size >> chain) != 0)
        ++chain;
    if (const Node* mips = root.Field("Mips")) {
        out.mips = reader.Unsigned(root, "Mips", 0, 64);
        if (reader.Ok() && out.mips > chain)
            reader.Error(*mips, "Mips " + std::to_string(out.mips) + " is more than the " + std::to_string(chain) +
                                    " levels of a side of " + std::to_string(out.size));
    }
    if (const Node* colours = reader.List(root, "Colours")) {
        const size_t needed = out.pattern == TextureDesc::kFlat ? 1 : 2;
        if (colours->items.size() != needed)
            reader.Error(*colours, "a " + pattern + " texture takes " + std::to_string(needed) + " colours");
        for (size_t i = 0; i < colours->items.size() && i < 2; ++i)
            out.colours[i] = ReadColour(reader, colours->items[i], "a colour");
    } else {
        reader.Error(root, "a texture needs its Colours");
    }
    out.cells = reader.Unsigned(root, "Cells", 4, kMaxTextureSide);
    if (out.cells == 0)
        reader.Error(*root.Field("Cells"), "Cells must be at least 1");
    out.seed = reader.Unsigned(root, "Seed", 1, 1u << 24);
    for (const char* key : {"Octaves", "Persistence"})
        if (const Node* only = root.Field(key); only != nullptr && out.pattern != TextureDesc::kNoise)
            reader.Error(*only, std::string(key) + " is a Noise texture's");
    if (const Node* octaves = root.Field("Octaves")) {
        out.octaves = reader.Unsigned(root, "Octaves", 1, 8);
        if (reader.Ok() && out.octaves == 0)
            reader.Error(*octaves, "Octaves must be 1 to 8");
    }
    out.persistence = reader.Float(root, "Persistence", 0.5f, 0.0f, 1.0f);
    return reader.Ok();
}

bool ReadMaterial(Reader& reader, const Node& root, MaterialDesc& out) {
    reader.Only(root, {"Shader", "Textures", "Colour", "Constants"});
    out.line = root.line;
    out.shader = reader.Text(root, "Shader", "RenderMesh");
    if (out.shader.empty() || out.shader.find_first_of("\"\\") != std::string::npos)
        reader.Error(*root.Field("Shader"), "Shader must be a shader's name");
    if (const Node* colour = root.Field("Colour")) {
        const Colour c = ReadColour(reader, *colour, "Colour");
        out.colour = vec3{c.r, c.g, c.b};
    }
    const AttributeList& attributes = Material::GetAttributeList();
    if (const Node* textures = root.Field("Textures")) {
        if (textures->kind != Node::Record)
            reader.Error(*textures, "Textures must be a record of slots");
        for (const auto& [slot, value] : textures->fields) {
            const std::string attribute = slot + "Texture";
            if (attributes.FindByName(attribute.c_str()) == nullptr)
                reader.Error(value, "unknown texture slot " + slot);
            else if (value.kind != Node::Value || value.text.empty())
                reader.Error(value, slot + " must name a texture");
            out.textures.emplace_back(attribute, value.text);
        }
    }
    if (const Node* constants = root.Field("Constants")) {
        if (constants->kind != Node::Record)
            reader.Error(*constants, "Constants must be a record");
        for (const auto& [name, value] : constants->fields) {
            const Attribute* attribute = attributes.FindByName(name.c_str());
            std::vector<float> v;
            if (attribute == nullptr || name == "ShaderName" || name.find("Texture") != std::string::npos) {
                reader.Error(value, "unknown material constant " + name);
            } else if (value.kind == Node::List) {
                if (Numbers(reader, value, name, 3, 3, -1e6f, 1e6f, v))
                    out.constants.emplace_back(name, Vector(vec3{v[0], v[1], v[2]}));
            } else {
                char* end = nullptr;
                const float number = std::strtof(value.text.c_str(), &end);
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

bool ReadPart(Reader& reader, const Node& node, PartDesc& out) {
    out.line = node.line;
    if (node.kind != Node::Record) {
        reader.Error(node, "a part must be a record");
        return false;
    }
    const std::string shape = reader.Text(node, "Shape", "");
    static const std::pair<const char*, PartDesc::Shape> kShapes[] = {
        {"Box", PartDesc::kBox},         {"Cylinder", PartDesc::kCylinder}, {"Sphere", PartDesc::kSphere},
        {"Capsule", PartDesc::kCapsule}, {"Lathe", PartDesc::kLathe},       {"Extrude", PartDesc::kExtrude},
        {"File", PartDesc::kFile}};
    if (!Lookup(kShapes, shape, out.shape)) {
        reader.Error(node.Field("Shape") != nullptr ? *node.Field("Shape") : node,
                     shape.empty() ? std::string("a part needs its Shape")
                                   : "unknown shape " + shape +
                                         " (Box, Cylinder, Sphere, Capsule, Lathe, Extrude or File)");
        return false;
    }
    const std::initializer_list<const char*> common = {"Shape",  "At", "Rotate",  "Material",
                                                       "Colour", "Uv", "UvScale", "Joint"};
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
        if (std::find_if(keys.begin(), keys.end(), [&](const char* k) { return field.first == k; }) == keys.end())
            reader.Error(field.second, "unknown key " + field.first + " for a " + shape);
    out.size = ReadVec3(reader, node, "Size", out.size, 0.001f, 1000.0f);
    out.radius = reader.Float(node, "Radius", out.radius, 0.001f, 1000.0f);
    out.height = reader.Float(node, "Height", out.height, out.shape == PartDesc::kCapsule ? 0.0f : 0.001f, 1000.0f);
    out.segments = reader.Unsigned(node, "Segments", out.segments, 64);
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
                if (!Numbers(reader, item, "a point", 2, 2, -1000.0f, 1000.0f, v))
                    break;
                if (out.shape == PartDesc::kLathe && v[0] < 0.0f) {
                    reader.Error(item, "a profile's radius must not be negative");
                    break;
                }
                out.points.emplace_back(v[0], v[1]);
            }
        }
    }
    if (reader.Ok() && out.shape == PartDesc::kExtrude) {
        // Convex and counter-clockwise: every corner turns left.
        const size_t n = out.points.size();
        for (size_t i = 0; i < n; ++i) {
            const auto& a = out.points[i];
            const auto& b = out.points[(i + 1) % n];
            const auto& c = out.points[(i + 2) % n];
            const float turn = (b.first - a.first) * (c.second - b.second) - (b.second - a.second) * (c.first - b.first);
            if (!(turn > 1e-6f)) {
                reader.Error(*node.Field("Outline"), "the outline must be convex and counter-clockwise");
                break;
            }
        }
    }
    return reader.Ok();
}

// ---- geometry

// One vertex of the "_Console" skinned layout (kVERTTYPE_Skin_Console).
struct SkinConsoleVertex {
    uint8_t joints[4];
    uint8_t weights[4];
    int16_t position[4];
    uint16_t texCoord[4];
    uint32_t normal;
    uint32_t tangent;
    uint32_t colours[2];
};
static_assert(sizeof(SkinConsoleVertex) == 40);

struct RawVertex {
    vec3 position;
    vec3 normal;
    float u = 0.0f;
    float v = 0.0f;
};

struct RawMesh {
    std::vector<RawVertex> vertices;
    std::vector<uint32_t> indices;

    // The triangle, wound counter-clockwise seen from outside (the side its
    // vertices' normals face).
    void Triangle(uint32_t a, uint32_t b, uint32_t c) {
        const vec3 face = vec3::Cross(vertices[b].position - vertices[a].position,
                                      vertices[c].position - vertices[a].position);
        const vec3 outward = vertices[a].normal + vertices[b].normal + vertices[c].normal;
        if (vec3::Dot(face, outward) < 0.0f)
            std::swap(b, c);
        indices.insert(indices.end(), {a, b, c});
    }
    uint32_t Add(const vec3& p, const vec3& n, float u, float v) {
        vertices.push_back({p, n.SafeNormalize(), u, v});
        return uint32_t(vertices.size() - 1);
    }
    void Quad(const vec3& centre, const vec3& right, const vec3& up, const vec3& normal) {
        const uint32_t a = Add(centre - right - up, normal, 0.0f, 1.0f);
        const uint32_t b = Add(centre + right - up, normal, 1.0f, 1.0f);
        const uint32_t c = Add(centre + right + up, normal, 1.0f, 0.0f);
        const uint32_t d = Add(centre - right + up, normal, 0.0f, 0.0f);
        Triangle(a, b, c);
        Triangle(a, c, d);
    }
    // A surface of revolution about y through rows of (radius, height) with
    // their (radial, vertical) normals; v runs from v0 to v1 down the rows.
    void Revolve(const std::vector<std::pair<float, float>>& rows, const std::vector<std::pair<float, float>>& normals,
                 uint32_t segments, float v0, float v1) {
        const auto first = uint32_t(vertices.size());
        for (size_t r = 0; r < rows.size(); ++r)
            for (uint32_t s = 0; s <= segments; ++s) {
                const float azimuth = float(s) / float(segments) * kTwoPi;
                const float c = std::cos(azimuth), sn = std::sin(azimuth);
                const vec3 p{rows[r].first * c, rows[r].second, -rows[r].first * sn};
                const vec3 n{normals[r].first * c, normals[r].second, -normals[r].first * sn};
                const float v = v0 + (v1 - v0) * float(r) / float(rows.size() - 1);
                Add(p, n, float(s) / float(segments), v);
            }
        for (uint32_t r = 0; r + 1 < rows.size(); ++r)
            for (uint32_t s = 0; s < segments; ++s) {
                const uint32_t a = first + r * (segments + 1) + s;
                const uint32_t b = a + segments + 1;
                Triangle(a, b, b + 1);
                Triangle(a, b + 1, a + 1);
            }
    }
    // One band between two profile points, its normal across the band.
    void Band(std::pair<float, float> top, std::pair<float, float> bottom, uint32_t segments, float v0, float v1) {
        const float dr = bottom.first - top.first, dy = bottom.second - top.second;
        const float length = std::sqrt(dr * dr + dy * dy);
        if (length < 1e-6f)
            return;
        const std::pair<float, float> normal{-dy / length, dr / length};
        Revolve({top, bottom}, {normal, normal}, segments, v0, v1);
    }
};

// Rows of a sphere's quarter arcs: polar angles from from to to, at height.
void Arc(std::vector<std::pair<float, float>>& rows, std::vector<std::pair<float, float>>& normals, float radius,
         float from, float to, uint32_t steps, float height) {
    for (uint32_t i = 0; i <= steps; ++i) {
        const float polar = from + (to - from) * float(i) / float(steps);
        rows.emplace_back(radius * std::sin(polar), height + radius * std::cos(polar));
        normals.emplace_back(std::sin(polar), std::cos(polar));
    }
}

RawMesh Shape(const PartDesc& part) {
    RawMesh m;
    switch (part.shape) {
        case PartDesc::kBox: {
            const vec3 x{part.size.x * 0.5f, 0, 0}, y{0, part.size.y * 0.5f, 0}, z{0, 0, part.size.z * 0.5f};
            m.Quad(z, x, y, vec3{0, 0, 1});
            m.Quad(-z, -x, y, vec3{0, 0, -1});
            m.Quad(x, -z, y, vec3{1, 0, 0});
            m.Quad(-x, z, y, vec3{-1, 0, 0});
            m.Quad(y, x, -z, vec3{0, 1, 0});
            m.Quad(-y, x, z, vec3{0, -1, 0});
            break;
        }
        case PartDesc::kCylinder: {
            const float r = part.radius, h = part.height * 0.5f;
            m.Band({0.0f, h}, {r, h}, part.segments, 0.0f, 0.25f);
            m.Band({r, h}, {r, -h}, part.segments, 0.25f, 0.75f);
            m.Band({r, -h}, {0.0f, -h}, part.segments, 0.75f, 1.0f);
            break;
        }
        case PartDesc::kSphere: {
            std::vector<std::pair<float, float>> rows, normals;
            Arc(rows, normals, part.radius, 0.0f, kTwoPi * 0.5f, part.rings, 0.0f);
            m.Revolve(rows, normals, part.segments, 0.0f, 1.0f);
            break;
        }
        case PartDesc::kCapsule: {
            // The equator's row twice, once at each end of the cylinder.
            std::vector<std::pair<float, float>> rows, normals;
            const uint32_t half = std::max(part.rings / 2, 1u);
            Arc(rows, normals, part.radius, 0.0f, kTwoPi * 0.25f, half, part.height * 0.5f);
            Arc(rows, normals, part.radius, kTwoPi * 0.25f, kTwoPi * 0.5f, half, -part.height * 0.5f);
            m.Revolve(rows, normals, part.segments, 0.0f, 1.0f);
            break;
        }
        case PartDesc::kLathe: {
            const size_t n = part.points.size();
            for (size_t i = 0; i + 1 < n; ++i)
                m.Band(part.points[i], part.points[i + 1], part.segments, float(i) / float(n - 1),
                       float(i + 1) / float(n - 1));
            break;
        }
        case PartDesc::kExtrude: {
            const auto& pts = part.points;
            const size_t n = pts.size();
            const float h = part.height * 0.5f;
            float minX = pts[0].first, maxX = minX, minY = pts[0].second, maxY = minY;
            for (const auto& [x, y] : pts) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
            const float spanX = std::max(maxX - minX, 1e-6f), spanY = std::max(maxY - minY, 1e-6f);
            for (const float side : {1.0f, -1.0f}) {
                const auto first = uint32_t(m.vertices.size());
                for (const auto& [x, y] : pts)
                    m.Add(vec3{x, y, side * h}, vec3{0, 0, side}, (x - minX) / spanX, (maxY - y) / spanY);
                for (uint32_t i = 1; i + 1 < n; ++i)
                    m.Triangle(first, first + i, first + i + 1);
            }
            float perimeter = 0.0f;
            for (size_t i = 0; i < n; ++i)
                perimeter += std::hypot(pts[(i + 1) % n].first - pts[i].first, pts[(i + 1) % n].second - pts[i].second);
            float along = 0.0f;
            for (size_t i = 0; i < n; ++i) {
                const auto& a = pts[i];
                const auto& b = pts[(i + 1) % n];
                const float dx = b.first - a.first, dy = b.second - a.second;
                const float length = std::hypot(dx, dy);
                const vec3 normal{dy, -dx, 0.0f};
                const float u0 = along / perimeter, u1 = (along + length) / perimeter;
                along += length;
                const uint32_t p = m.Add(vec3{a.first, a.second, h}, normal, u0, 0.0f);
                const uint32_t q = m.Add(vec3{a.first, a.second, -h}, normal, u0, 1.0f);
                const uint32_t r = m.Add(vec3{b.first, b.second, -h}, normal, u1, 1.0f);
                const uint32_t s = m.Add(vec3{b.first, b.second, h}, normal, u1, 0.0f);
                m.Triangle(p, q, r);
                m.Triangle(p, r, s);
            }
            break;
        }
        case PartDesc::kFile:
            break;
    }
    return m;
}

uint32_t PackColour(const Colour& c) {
    auto byte = [](float f) { return uint32_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); };
    return (byte(c.a) << 24) | (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

// ---- files

// Writes bytes to path through a temporary beside it, renamed into place.
bool WriteWhole(const std::filesystem::path& path, const void* bytes, size_t size, std::string& message) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(bytes), std::streamsize(size));
        out.close();
        if (!out) {
            std::filesystem::remove(temporary, error);
            message = path.string() + ": cannot be written";
            return false;
        }
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        message = path.string() + ": cannot be written";
        return false;
    }
    return true;
}

using tools::MungeDevice;

// Material references as the resource system writes them: the name.
class NameCodec final : public MeshRefCodec {
public:
    explicit NameCodec(const std::vector<std::string>& names) : m_names(names) {}
    bool ReadRef(BinaryStream&, uint32_t&) override { return false; }
    bool WriteRef(BinaryStream& out, uint32_t ref) override {
        const uint32_t row = RsRefRow(ref);
        return row >= 1 && row <= m_names.size() && out.WriteString(m_names[row - 1].c_str()) > 0;
    }

private:
    const std::vector<std::string>& m_names;
};

void Bounds(const std::vector<vec3>& positions, Box3& box, Sphere& sphere) {
    if (positions.empty()) {
        box = Box3(vec3{0, 0, 0}, vec3{0, 0, 0});
        sphere = Sphere{vec3{0, 0, 0}, 0.0f};
        return;
    }
    box = Box3(positions[0], positions[0]);
    for (const vec3& p : positions) {
        box.min = vec3{std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
        box.max = vec3{std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
    }
    sphere.centre = (box.min + box.max) * 0.5f;
    sphere.radius = 0.0f;
    for (const vec3& p : positions)
        sphere.radius = std::max(sphere.radius, (p - sphere.centre).Length());
}

// A skinned subset's vertices (none for a rigid one), positions as
// normalised shorts over box: centre + short / 32767 x half size.
std::vector<SkinConsoleVertex> SkinVertices(const Subset& s, const Box3& box) {
    std::vector<SkinConsoleVertex> out;
    if (s.joints.size() != s.vertices.size())
        return out;
    const vec3 centre = (box.min + box.max) * 0.5f;
    const vec3 half = (box.max - box.min) * 0.5f;
    auto component = [](float p, float c, float h) {
        const float q = h > 1e-6f ? (p - c) / h : 0.0f;
        return int16_t(std::lround(std::clamp(q, -1.0f, 1.0f) * 32767.0f));
    };
    for (size_t i = 0; i < s.vertices.size(); ++i) {
        const ConsoleMeshVertex& v = s.vertices[i];
        const vec3& p = s.positions[i];
        SkinConsoleVertex k{};
        k.joints[0] = s.joints[i];
        k.weights[0] = 255;
        k.position[0] = component(p.x, centre.x, half.x);
        k.position[1] = component(p.y, centre.y, half.y);
        k.position[2] = component(p.z, centre.z, half.z);
        k.position[3] = 32767;
        std::copy(v.texCoord, v.texCoord + 4, k.texCoord);
        k.normal = v.normal;
        k.tangent = v.tangent;
        k.colours[0] = v.colours[0];
        k.colours[1] = v.colours[1];
        out.push_back(k);
    }
    return out;
}

// The text's record read back through the engine's reader as T; false when
// refused.
template <class T, class Check>
bool ReadsBack(const std::string& text, Check check) {
    T* object = nullptr;
    TextInputDataStream in(text.c_str(), text.size());
    const bool read = ReadObject(in, object) && object != nullptr && check(*object);
    delete object;
    return read;
}

}  // namespace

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
    return asset.ownExtension ? asset.base : asset.base + "." + ResourceExtension(asset.kind);
}

bool ParseAsset(const std::string& file, const std::string& name, const std::string& text, Asset& out,
                std::string& message, const std::string& prefix) {
    std::string type;
    Node root;
    if (!textnode::ParseDocument(file, text, type, root, message))
        return false;
    out.file = file;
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
    if (name.size() <= extension.size() || name.compare(name.size() - extension.size(), extension.size(), extension)) {
        message = file + ":" + std::to_string(root.line) + ": a " + type + " is described in a file named <name>" +
                  extension + ".art";
        return false;
    }
    out.base = prefix + "/" + name.substr(0, name.size() - extension.size());
    const size_t leaf = out.base.find_last_of('/');
    out.ownExtension = out.base.find('.', leaf == std::string::npos ? 0 : leaf + 1) != std::string::npos;
    Reader reader(file);
    switch (out.kind) {
        case Asset::kTexture:
            ReadTexture(reader, root, out.texture);
            break;
        case Asset::kMaterial:
            ReadMaterial(reader, root, out.material);
            break;
        case Asset::kModel: {
            reader.Only(root, {"Parts", "Rig"});
            out.model.rig = reader.Text(root, "Rig", "");
            out.model.rigLine = root.Field("Rig") != nullptr ? root.Field("Rig")->line : root.line;
            const Node* parts = reader.List(root, "Parts");
            if (parts == nullptr || parts->items.empty())
                reader.Error(parts != nullptr ? *parts : root, "a model needs its Parts");
            else
                for (const Node& item : parts->items) {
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
    message = reader.Message();
    return reader.Ok();
}

std::vector<std::vector<uint8_t>> BakeTexels(const TextureDesc& t) {
    const uint32_t side = t.size;
    std::vector<uint8_t> top(size_t(side) * side * 4);
    // Value noise on a lattice of cells per side, wrapping; each octave and
    // each use draws from a lattice of its own.
    auto lattice = [&](uint32_t x, uint32_t y, uint32_t cells, uint32_t salt) {
        uint32_t h = (x % cells) * 374761393u + (y % cells) * 668265263u + (t.seed + salt) * 2246822519u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
    };
    // One octave of smooth noise at texel (x, y) over cells per side.
    auto smooth = [&](uint32_t x, uint32_t y, uint32_t cells, uint32_t salt) {
        const uint32_t cx = uint32_t(uint64_t(x) * cells / side), cy = uint32_t(uint64_t(y) * cells / side);
        const float fx = float(x) * float(cells) / float(side) - float(cx);
        const float fy = float(y) * float(cells) / float(side) - float(cy);
        const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
        const float a = lattice(cx, cy, cells, salt) + (lattice(cx + 1, cy, cells, salt) - lattice(cx, cy, cells, salt)) * sx;
        const float b =
            lattice(cx, cy + 1, cells, salt) + (lattice(cx + 1, cy + 1, cells, salt) - lattice(cx, cy + 1, cells, salt)) * sx;
        return a + (b - a) * sy;
    };
    // Blades: per blade its centre, half width at the foot, height (a share
    // of the side) and lean, drawn from the lattice.
    struct Blade {
        float centre, half, height, lean;
    };
    std::vector<Blade> blades;
    if (t.pattern == TextureDesc::kBlades)
        for (uint32_t i = 0; i < t.cells; ++i) {
            const float slot = float(side) / float(t.cells);
            blades.push_back({(float(i) + 0.2f + 0.6f * lattice(i, 0, 4096, 1)) * slot,
                              std::max(0.5f, slot * (0.35f + 0.3f * lattice(i, 1, 4096, 2))),
                              float(side) * (0.45f + 0.55f * lattice(i, 2, 4096, 3)),
                              (lattice(i, 3, 4096, 4) - 0.5f) * 0.6f});
        }
    // Summed octaves crowd round the middle: their sum is stretched over the
    // colours' whole range, from its lowest texel to its highest.
    float low = 0.0f, high = 1.0f;
    auto octaves = [&](uint32_t x, uint32_t y) {
        float sum = 0.0f, amplitude = 1.0f;
        for (uint32_t o = 0; o < t.octaves; ++o) {
            const uint32_t cells = uint32_t(std::min<uint64_t>(uint64_t(t.cells) << o, side));
            sum += amplitude * smooth(x, y, std::max(cells, 1u), o == 0 ? 0 : 100 + o);
            amplitude *= t.persistence;
        }
        return sum;
    };
    if (t.pattern == TextureDesc::kNoise && t.octaves > 1) {
        low = 1e30f;
        high = -1e30f;
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                const float v = octaves(x, y);
                low = std::min(low, v);
                high = std::max(high, v);
            }
        if (high <= low)
            high = low + 1.0f;
    }
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const uint32_t cx = x * t.cells / side, cy = y * t.cells / side;
            float mix = 0.0f;
            float alpha = 1.0f;
            switch (t.pattern) {
                case TextureDesc::kFlat:
                    break;
                case TextureDesc::kStripes:
                    mix = float(cx % 2);
                    break;
                case TextureDesc::kChecks:
                    mix = float((cx + cy) % 2);
                    break;
                case TextureDesc::kNoise:
                    mix = (octaves(x, y) - low) / (high - low);
                    break;
                case TextureDesc::kBlades: {
                    // Height above the foot (the bottom row), as a texel count.
                    const float up = float(side - 1 - y) + 0.5f;
                    alpha = 0.0f;
                    for (const Blade& b : blades) {
                        if (up > b.height)
                            continue;
                        const float along = up / b.height;
                        const float centre = b.centre + b.lean * up * along;
                        const float half = b.half * (1.0f - along);
                        if (std::fabs(float(x) + 0.5f - centre) <= half) {
                            alpha = 1.0f;
                            mix = std::max(mix, along);
                        }
                    }
                    break;
                }
            }
            const Colour& c0 = t.colours[0];
            const Colour& c1 = t.colours[1];
            const float channel[4] = {c0.b + (c1.b - c0.b) * mix, c0.g + (c1.g - c0.g) * mix,
                                      c0.r + (c1.r - c0.r) * mix, (c0.a + (c1.a - c0.a) * mix) * alpha};
            for (int i = 0; i < 4; ++i)
                top[(size_t(y) * side + x) * 4 + i] = uint8_t(std::lround(std::clamp(channel[i], 0.0f, 1.0f) * 255.0f));
        }
    std::vector<std::vector<uint8_t>> levels{std::move(top)};
    uint32_t chain = 1;
    while ((side >> chain) != 0)
        ++chain;
    const uint32_t count = t.mips == 0 ? chain : t.mips;
    for (uint32_t level = 1; level < count; ++level) {
        const uint32_t from = side >> (level - 1), to = side >> level;
        const std::vector<uint8_t>& above = levels.back();
        std::vector<uint8_t> next(size_t(to) * to * 4);
        for (uint32_t y = 0; y < to; ++y)
            for (uint32_t x = 0; x < to; ++x)
                for (int i = 0; i < 4; ++i) {
                    uint32_t sum = 0;
                    for (uint32_t dy = 0; dy < 2; ++dy)
                        for (uint32_t dx = 0; dx < 2; ++dx)
                            sum += above[(size_t(y * 2 + dy) * from + x * 2 + dx) * 4 + i];
                    next[(size_t(y) * to + x) * 4 + i] = uint8_t((sum + 2) / 4);
                }
        levels.push_back(std::move(next));
    }
    return levels;
}

bool BuildModel(const Asset& asset, std::vector<Subset>& out, std::string& message, const RigDesc* rig) {
    out.clear();
    for (const PartDesc& part : asset.model.parts) {
        int32_t joint = -1;
        if (rig != nullptr) {
            joint = rig->Find(part.joint);
            if (joint < 0) {
                message = asset.file + ":" + std::to_string(part.line) + ": " +
                          (part.joint.empty() ? "a part of a rigged model needs its Joint"
                                              : "the rig " + asset.model.rig + " has no joint " + part.joint);
                return false;
            }
        }
        RawMesh raw = Shape(part);
        if (part.shape == PartDesc::kFile) {
            const std::string path = (std::filesystem::path(asset.file).parent_path() / part.file).string();
            std::vector<ImportedVertex> vertices;
            std::string problem;
            if (!ImportModelFile(path, kMaxSubsetVertices, vertices, raw.indices, problem)) {
                message = asset.file + ":" + std::to_string(part.line) + ": " + part.file + ": " + problem;
                return false;
            }
            for (const ImportedVertex& v : vertices)
                raw.vertices.push_back({v.position, v.normal, v.u, v.v});
        }
        auto found = std::find_if(out.begin(), out.end(), [&](const Subset& s) { return s.material == part.material; });
        if (found == out.end()) {
            out.emplace_back();
            out.back().material = part.material;
            found = out.end() - 1;
        }
        Subset& subset = *found;
        if (subset.vertices.size() + raw.vertices.size() > kMaxSubsetVertices) {
            message = asset.file + ":" + std::to_string(part.line) + ": the parts drawn with " + part.material +
                      " pass " + std::to_string(kMaxSubsetVertices) + " vertices";
            return false;
        }
        const auto first = uint32_t(subset.vertices.size());
        const uint32_t colour = PackColour(part.colour);
        for (RawVertex v : raw.vertices) {
            v.position = Rotate(v.position, part.rotate) + part.at;
            v.normal = Rotate(v.normal, part.rotate);
            if (part.uv == PartDesc::kBoxProjection) {
                const vec3 a{std::fabs(v.normal.x), std::fabs(v.normal.y), std::fabs(v.normal.z)};
                if (a.x >= a.y && a.x >= a.z)
                    v.u = v.position.z, v.v = -v.position.y;
                else if (a.y >= a.z)
                    v.u = v.position.x, v.v = v.position.z;
                else
                    v.u = v.position.x, v.v = -v.position.y;
            }
            v.u *= part.uvScale;
            v.v *= part.uvScale;
            ConsoleMeshVertex packed = MakeConsoleVertex(v.position, v.normal, v.u, v.v);
            packed.colours[0] = packed.colours[1] = colour;
            subset.vertices.push_back(packed);
            subset.positions.push_back(v.position);
            subset.uvs.emplace_back(v.u, v.v);
            if (joint >= 0)
                subset.joints.push_back(uint8_t(joint));
        }
        for (uint32_t index : raw.indices)
            subset.indices.push_back(uint16_t(first + index));
    }
    return true;
}

std::vector<uint8_t> MungeMesh(const std::string& meshName, const std::vector<Subset>& subsets,
                               std::string& message) {
    MungeDevice device;
    GraphicsManager* graphics = device.Graphics();
    if (graphics == nullptr || subsets.empty()) {
        message = meshName + ": no device to make the mesh on, or no subsets";
        return {};
    }
    Mesh* mesh = graphics->CreateMesh();
    std::vector<std::string> names;
    std::vector<vec3> all;
    for (const Subset& s : subsets)
        all.insert(all.end(), s.positions.begin(), s.positions.end());
    bool made = mesh != nullptr && !all.empty();
    if (made) {
        Bounds(all, mesh->boxA, mesh->sphere);
        mesh->boxB = mesh->boxA;
    }
    for (size_t i = 0; made && i < subsets.size(); ++i) {
        const Subset& s = subsets[i];
        auto name = std::find(names.begin(), names.end(), s.material);
        if (name == names.end())
            name = names.insert(names.end(), s.material);
        const uint32_t ref = RsRefFromRow(uint32_t(name - names.begin()) + 1);
        Box3 box;
        Sphere sphere;
        Bounds(s.positions, box, sphere);
        const std::vector<SkinConsoleVertex> skinned = SkinVertices(s, mesh->boxB);
        if (!skinned.empty())
            mesh->secondShort = 0;
        const VertexDescription vertices =
            skinned.empty() ? VertexDescription{s.vertices.data(), uint32_t(s.vertices.size()), 0, kVERTTYPE_Mesh_Console}
                            : VertexDescription{skinned.data(), uint32_t(skinned.size()), 0, kVERTTYPE_Skin_Console};
        made = mesh->AddSubset(*graphics, box, sphere, ref, vertices,
                               {s.indices.data(), uint32_t(s.indices.size()), false, kPrimitiveTriangleList}) !=
               nullptr;
    }
    std::vector<uint8_t> bytes;
    if (made) {
        MemFile structure, data, file;
        BinaryStream out(structure, false);
        BinaryStream raw(data, false);
        NameCodec codec(names);
        const Rs_Descriptor& descriptor = Mesh::StaticRsDescriptor();
        made = mesh->Write(out, raw, codec) &&
               Rs_WriteMungedParts(descriptor, structure.Data(), uint64_t(structure.GetSize()), data.Data(),
                                   uint64_t(data.GetSize()), RsMungedHeader::For(descriptor).hash, true, file);
        if (made)
            bytes = Bytes(file);
    }
    if (mesh != nullptr && graphics->RemoveMesh(mesh))
        Mesh::Destroy(*graphics, mesh);
    if (!made)
        message = meshName + ": the mesh cannot be written";
    return bytes;
}

std::vector<uint8_t> MungeTexture(const TextureDesc& desc, std::string& message) {
    MungeDevice device;
    GraphicsManager* graphics = device.Graphics();
    const std::vector<std::vector<uint8_t>> levels = BakeTexels(desc);
    Texture* texture = graphics != nullptr ? Texture::Create(kMEMTAG_Texture) : nullptr;
    bool made = texture != nullptr && texture->Init(graphics->Device(), 0, desc.size, desc.size, kTEXFMT_8888,
                                                    uint32_t(levels.size()), kTEXTYPE_Bitmap, true);
    for (uint32_t level = 0; made && level < levels.size(); ++level) {
        void* bits = nullptr;
        uint32_t pitch = 0;
        made = texture->Lock(level, &bits, &pitch, 0);
        const uint32_t side = desc.size >> level;
        for (uint32_t y = 0; made && y < side; ++y)
            std::copy_n(levels[level].data() + size_t(y) * side * 4, size_t(side) * 4,
                        static_cast<uint8_t*>(bits) + size_t(y) * pitch);
        if (made)
            texture->Unlock(level);
    }
    std::vector<uint8_t> bytes;
    MemFile file;
    if (made && Rs_WriteMungedFile(texture, Texture::StaticRsDescriptor(), true, file))
        bytes = Bytes(file);
    else
        message = "the texture cannot be written";
    if (texture != nullptr)
        Texture::Destroy(texture);
    return bytes;
}

std::string MaterialRecord(const Asset& asset, uint16_t& renderFlags, std::string& message) {
    const MaterialDesc& m = asset.material;
    std::string text = "Material {\n\tShaderName = \"" + m.shader + "\";\n";
    for (const auto& [slot, texture] : m.textures)
        text += "\t" + slot + " = \"" + texture + "\";\n";
    text += "\tDiffuseColor = " + Vector(m.colour) + ";\n";
    for (const auto& [name, value] : m.constants)
        text += "\t" + name + " = " + value + ";\n";
    text += "}\n";
    renderFlags = 0;
    const bool read = ReadsBack<Material>(text, [&](Material& material) {
        material.UpdateDerivedState();
        renderFlags = Material::GetRenderFlags(&material);
        return true;
    });
    if (!read) {
        message = asset.file + ":" + std::to_string(m.line) + ": the material's record does not read back";
        return {};
    }
    return text;
}

std::string MeshSetRecord(const Asset& asset, const std::vector<Subset>& subsets,
                          const std::map<std::string, uint16_t>& flags, std::string& message) {
    MeshMunger munger;
    std::vector<std::string> materials;
    uint16_t levelFlags = 0;
    int32_t maxJoint = -1;
    for (const Subset& s : subsets) {
        for (uint8_t joint : s.joints)
            maxJoint = std::max(maxJoint, int32_t(joint));
        if (std::find(materials.begin(), materials.end(), s.material) == materials.end())
            materials.push_back(s.material);
        const auto found = flags.find(s.material);
        levelFlags = uint16_t(levelFlags | (found != flags.end() ? found->second : 0));
        auto* intermediate = new MeshMunger::Subset();
        for (size_t i = 0; i < s.positions.size(); ++i) {
            MeshMunger::Vertex v;
            v.position[0] = s.positions[i].x, v.position[1] = s.positions[i].y, v.position[2] = s.positions[i].z;
            v.uv0[0] = v.uv1[0] = s.uvs[i].first;
            v.uv0[1] = v.uv1[1] = s.uvs[i].second;
            intermediate->vertices.PushBack(v);
        }
        for (uint16_t index : s.indices)
            intermediate->indices.PushBack(index);
        munger.subsets.PushBack(intermediate);
    }
    Box3 box;
    Sphere sphere;
    munger.ComputeBounds(box, sphere);
    float mip0 = 3.4e38f, mip1 = 3.4e38f;
    for (const MeshMunger::Subset* s : munger.subsets) {
        float uv0 = 0.0f, uv1 = 0.0f;
        s->ComputeMipConstants(uv0, uv1);
        mip0 = std::min(mip0, uv0);
        mip1 = std::min(mip1, uv1);
    }
    std::string list;
    for (const std::string& name : materials)
        list += (list.empty() ? "\"" : ", \"") + name + "\"";
    const std::string text = "MeshSet {\n\t_NonMagicalLODCacheSize = 1;\n\t_NonMagicalLODCache = [{ Mesh = \"" +
                             asset.base + ".Mesh\"; Materials = [" + list + "]; Flags = " + std::to_string(levelFlags) +
                             "; MaxJoint = " + std::to_string(maxJoint) + "; }];\n\tBoundingBox = <" + Vector(box.min) + ", " + Vector(box.max) +
                             ">;\n\tBoundingSphere = <" + Vector(sphere.centre) + ", " + Number(sphere.radius) +
                             ">;\n\tMipConstantUV0 = " + Number(mip0) + ";\n}\n";
    if (!ReadsBack<MeshSet>(text, [](MeshSet& set) { return set.levelCount == 1; })) {
        message = asset.file + ": the mesh set's record does not read back";
        return {};
    }
    return text;
}

bool BakeFolder(const std::string& artFolder, const std::string& outFolder, std::string& message,
                const std::string& prefix) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(artFolder, error)) {
        message = artFolder + ": not a folder";
        return false;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(artFolder, error))
        if (entry.is_regular_file() && entry.path().extension() == ".art")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    std::vector<Asset> assets(files.size());
    std::map<std::string, Asset::Kind> kinds;
    for (size_t i = 0; i < files.size(); ++i) {
        std::string text;
        if (!textnode::ReadWholeFile(files[i].string(), text)) {
            message = files[i].string() + ": cannot be read";
            return false;
        }
        const std::string name = fs::relative(files[i], artFolder).replace_extension().generic_string();
        if (!ParseAsset(files[i].string(), name, text, assets[i], message, prefix))
            return false;
        kinds[ResourceName(assets[i])] = assets[i].kind;
    }
    // Every reference between descriptions names one of them, of its kind.
    auto names = [&](const std::string& name, Asset::Kind kind) {
        const auto found = kinds.find(name);
        return found != kinds.end() && found->second == kind;
    };
    for (const Asset& a : assets) {
        for (const auto& [slot, texture] : a.material.textures)
            if (a.kind == Asset::kMaterial && !names(texture, Asset::kTexture)) {
                message = a.file + ":" + std::to_string(a.material.line) + ": " + texture +
                          " is no texture of the art";
                return false;
            }
        for (const PartDesc& part : a.model.parts)
            if (!names(part.material, Asset::kMaterial)) {
                message = a.file + ":" + std::to_string(part.line) + ": " + part.material +
                          " is no material of the art";
                return false;
            }
        if (a.kind == Asset::kModel && !a.model.rig.empty() && !names(a.model.rig, Asset::kRig)) {
            message = a.file + ":" + std::to_string(a.model.rigLine) + ": " + a.model.rig + " is no rig of the art";
            return false;
        }
        if (a.kind == Asset::kClip && !names(a.clip.rig, Asset::kRig)) {
            message = a.file + ":" + std::to_string(a.clip.rigLine) + ": " + a.clip.rig + " is no rig of the art";
            return false;
        }
    }
    auto assetNamed = [&](const std::string& name) -> const Asset* {
        for (const Asset& a : assets)
            if (ResourceName(a) == name)
                return &a;
        return nullptr;
    };

    // Everything is made in memory before the first file is written.
    struct Output {
        std::string path;
        std::vector<uint8_t> bytes;
        std::string manifest;
    };
    std::vector<Output> outputs;
    std::map<std::string, uint16_t> flags;
    auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    for (const Asset& a : assets)
        if (a.kind == Asset::kMaterial) {
            const std::string name = ResourceName(a);
            const std::string record = MaterialRecord(a, flags[name], message);
            if (record.empty())
                return false;
            outputs.push_back({name, text(record), name + " Material 2 record:" + name});
        }
    for (const Asset& a : assets) {
        if (a.kind == Asset::kTexture) {
            const std::string name = ResourceName(a);
            std::vector<uint8_t> bytes = MungeTexture(a.texture, message);
            if (bytes.empty()) {
                message = a.file + ": " + message;
                return false;
            }
            outputs.push_back({name + ".~c", std::move(bytes), name + " Texture - " + name + ".~c"});
        } else if (a.kind == Asset::kModel) {
            std::vector<Subset> subsets;
            const Asset* rig = a.model.rig.empty() ? nullptr : assetNamed(a.model.rig);
            if (!BuildModel(a, subsets, message, rig != nullptr ? &rig->rig : nullptr))
                return false;
            const std::string mesh = a.base + ".Mesh";
            std::vector<uint8_t> bytes = MungeMesh(mesh, subsets, message);
            const std::string record = bytes.empty() ? std::string() : MeshSetRecord(a, subsets, flags, message);
            if (record.empty())
                return false;
            outputs.push_back({mesh + ".~c", std::move(bytes), mesh + " Mesh - " + mesh + ".~c"});
            const std::string set = ResourceName(a);
            outputs.push_back({set, text(record), set + " MeshSet 2 record:" + set});
        } else if (a.kind == Asset::kRig) {
            Rig rig;
            BuildRig(a.rig, rig);
            const std::string name = ResourceName(a);
            std::vector<uint8_t> bytes = MungeRig(rig, message);
            if (bytes.empty()) {
                message = a.file + ": " + message;
                return false;
            }
            outputs.push_back({name + ".~c", std::move(bytes), name + " Rig - " + name + ".~c"});
        } else if (a.kind == Asset::kClip) {
            AnimResource* clip = BuildClip(a, *assetNamed(a.clip.rig), message);
            if (clip == nullptr)
                return false;
            const std::string name = ResourceName(a);
            std::vector<uint8_t> bytes = MungeClip(*clip, message);
            AnimResource::Destroy(clip);
            if (bytes.empty()) {
                message = a.file + ": " + message;
                return false;
            }
            outputs.push_back({name + ".~c", std::move(bytes), name + " AnimResource - " + name + ".~c"});
        }
    }
    std::string manifest = "# Made by artbake from the art descriptions; packed by rspack.\n";
    for (const Output& o : outputs) {
        if (!WriteWhole(fs::path(outFolder) / o.path, o.bytes.data(), o.bytes.size(), message))
            return false;
        manifest += o.manifest + "\n";
    }
    // The manifest last: a bake cut short leaves the last whole one.
    return WriteWhole(fs::path(outFolder) / (prefix + ".manifest"), manifest.data(), manifest.size(), message);
}

}  // namespace Yx::artbake
