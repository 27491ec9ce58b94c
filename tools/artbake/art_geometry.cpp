// The parts' shapes as triangles, and the model built from an asset's
// parts or its imported file.
#include "artbake/art_bake.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "artbake/art_text.h"
#include "object/text/text_input_data_stream.h"
#include "render/device/index_buffer.h"
#include "render/device/material.h"
#include "render/device/mesh_munger.h"
#include "textnode/text_node.h"

namespace Yx::artbake {

namespace {

constexpr float kTwoPi = 6.28318530717959f;

// A vertex in its part's own frame at full precision. BuildModel applies the part's rotation,
// offset and UV scale later.
struct RawVertex {
    vec3 position;
    vec3 normal;
    float u = 0.0f;
    float v = 0.0f;
};

// Triangles of one part before placing. The indices count from this mesh's own first vertex and
// stay 32 bits wide until BuildModel shifts them into a subset.
struct RawMesh {
    std::vector<RawVertex> vertices;
    std::vector<uint32_t> indices;

    // The triangle, wound counter-clockwise seen from outside (the side its
    // vertices' normals face).
    void Triangle(uint32_t a, uint32_t b, uint32_t c) {
        const vec3 face = vec3::Cross(vertices[b].position - vertices[a].position,
                                      vertices[c].position - vertices[a].position);
        const vec3 outward = vertices[a].normal + vertices[b].normal + vertices[c].normal;
        // Callers may pass the corners in either order, because a face pointing against its
        // normals has two corners swapped. The normals must therefore be right before this runs. A
        // triangle without area gives zero and keeps its order.
        if (vec3::Dot(face, outward) < 0.0f)
            std::swap(b, c);
        indices.insert(indices.end(), {a, b, c});
    }
    uint32_t Add(const vec3& p, const vec3& n, float u, float v) {
        // Normals are given unit length here, so callers may pass a direction of any length, as
        // the extrusion's walls do.
        vertices.push_back({p, n.SafeNormalize(), u, v});
        return uint32_t(vertices.size() - 1);
    }
    // right and up are half extents, so the corners lie at centre plus or minus each. v is 0 at
    // the up edge, which puts the image's top row there.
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
        // Needs at least two rows and one segment, since both counts are divided by below. Each
        // row takes segments + 1 vertices: the last repeats the first's place but has u = 1
        // instead of 0, so the texture closes without running backwards over the final segment.
        const auto first = uint32_t(vertices.size());
        for (size_t r = 0; r < rows.size(); ++r)
            for (uint32_t s = 0; s <= segments; ++s) {
                const float azimuth = float(s) / float(segments) * kTwoPi;
                const float c = std::cos(azimuth), sn = std::sin(azimuth);
                // The negated sine turns counter-clockwise seen from above, which makes u grow
                // from left to right for a viewer outside.
                const vec3 p{rows[r].first * c, rows[r].second, -rows[r].first * sn};
                const vec3 n{normals[r].first * c, normals[r].second, -normals[r].first * sn};
                const float v = v0 + (v1 - v0) * float(r) / float(rows.size() - 1);
                Add(p, n, float(s) / float(segments), v);
            }
        for (uint32_t r = 0; r + 1 < rows.size(); ++r)
            for (uint32_t s = 0; s < segments; ++s) {
                // a is in row r and b straight below it in the next row. With 12 segments a row
                // holds 13 vertices, so b = a + 13.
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
        // Two equal points have no direction, and the normal below would divide by zero.
        if (length < 1e-6f)
            return;
        // The profile's direction turned a quarter. From (r, h) down to (r, -h) it gives (1, 0),
        // outward; from (0, h) out to (r, h) it gives (0, 1), up. A profile listed the other way
        // round would turn the normals, and with them the triangles, inward.
        const std::pair<float, float> normal{-dy / length, dr / length};
        Revolve({top, bottom}, {normal, normal}, segments, v0, v1);
    }
};

// Rows of a sphere's quarter arcs: polar angles from from to to, at height.
void Arc(std::vector<std::pair<float, float>>& rows, std::vector<std::pair<float, float>>& normals, float radius,
         float from, float to, uint32_t steps, float height) {
    // Adds steps + 1 rows, both ends included, behind those already there, so that arcs can be
    // chained. steps must not be zero. Polar angle 0 points straight up.
    for (uint32_t i = 0; i <= steps; ++i) {
        const float polar = from + (to - from) * float(i) / float(steps);
        rows.emplace_back(radius * std::sin(polar), height + radius * std::cos(polar));
        normals.emplace_back(std::sin(polar), std::cos(polar));
    }
}

// Builds the part in its own frame, before rotation and offset. Lathe heights and extrusion
// outlines are used as given; the other built shapes are centred on the origin. A file shape comes
// back empty for BuildModel to fill.
RawMesh Shape(const PartDesc& part) {
    RawMesh m;
    switch (part.shape) {
        case PartDesc::kBox: {
            const vec3 x{part.size.x * 0.5f, 0, 0}, y{0, part.size.y * 0.5f, 0}, z{0, 0, part.size.z * 0.5f};
            // On each face right cross up equals the normal, so no face shows its texture mirrored
            // from outside.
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
            // The caps are bands that shrink to radius 0 at the axis. Each band adds its own rows,
            // so the rims keep a hard edge between cap and wall normals.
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
            // Each half gets half the rings, rounded down but at least one: 7 rings give 3 per
            // half. The height is that of the straight wall alone, so radius 0.5 and height 1 make
            // a capsule 2 tall.
            const uint32_t half = std::max(part.rings / 2, 1u);
            Arc(rows, normals, part.radius, 0.0f, kTwoPi * 0.25f, half, part.height * 0.5f);
            Arc(rows, normals, part.radius, kTwoPi * 0.25f, kTwoPi * 0.5f, half, -part.height * 0.5f);
            m.Revolve(rows, normals, part.segments, 0.0f, 1.0f);
            break;
        }
        case PartDesc::kLathe: {
            const size_t n = part.points.size();
            // v is shared out by point number, not by length: three points give bands of 0 to 0.5
            // and 0.5 to 1 however long each is.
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
            // The floor keeps the cap UVs from dividing by zero when the outline has no width or
            // height.
            const float spanX = std::max(maxX - minX, 1e-6f), spanY = std::max(maxY - minY, 1e-6f);
            for (const float side : {1.0f, -1.0f}) {
                const auto first = uint32_t(m.vertices.size());
                for (const auto& [x, y] : pts)
                    m.Add(vec3{x, y, side * h}, vec3{0, 0, side}, (x - minX) / spanX, (maxY - y) / spanY);
                // A fan from the first point, which covers the outline correctly only because it
                // is convex. Four points give two triangles, and Triangle turns those of the back
                // cap round.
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
                // For a counter-clockwise outline this points outward: a bottom edge running along
                // +x has dx = 1, dy = 0 and gets (0, -1).
                const vec3 normal{dy, -dx, 0.0f};
                // u follows the distance walked round the outline, so a square's second wall runs
                // from 0.25 to 0.5.
                const float u0 = along / perimeter, u1 = (along + length) / perimeter;
                along += length;
                // Every wall has four vertices of its own, since neighbouring walls differ in
                // normal at the shared corner.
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
    // Alpha is in the top byte, then red, green and blue: r = 1, g = 0.5, b = 0, a = 1 gives
    // 0xFFFF8000, the half rounding up to 128.
    return (byte(c.a) << 24) | (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

}  // namespace

// Each part is shaped or imported, matched to its material's subset, placed and appended. A
// subset's vertices, positions and UVs grow in step, and its joints too when there is a rig. After
// a refusal out may still hold the parts built so far, so callers must use it only on true.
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
            // Joining an absolute path would drop the description's folder altogether, so such a
            // name is refused before the import.
            if (std::filesystem::path(part.file).is_absolute()) {
                message = asset.file + ":" + std::to_string(part.line) + ": " + part.file +
                          ": a model file is named relative to its description";
                return false;
            }
            if (!ImportModelFile(path, asset.artFolder, kMaxSubsetVertices, vertices, raw.indices, problem)) {
                message = asset.file + ":" + std::to_string(part.line) + ": " + part.file + ": " + problem;
                return false;
            }
            // Imported vertices and indices bypass Add and Triangle, so the file's own winding is
            // kept.
            for (const ImportedVertex& v : vertices)
                raw.vertices.push_back({v.position, v.normal, v.u, v.v});
        }
        auto found = std::find_if(out.begin(), out.end(), [&](const Subset& s) { return s.material == part.material; });
        if (found == out.end()) {
            out.emplace_back();
            out.back().material = part.material;
            // Growing the vector invalidates the iterator, so it is taken anew.
            found = out.end() - 1;
        }
        Subset& subset = *found;
        // The importer caps a single file, but parts sharing a material add up: 65000 vertices and
        // 600 more are refused here. The highest number left is 65534, so the 16-bit cast of the
        // indices below loses nothing.
        if (subset.vertices.size() + raw.vertices.size() > kMaxSubsetVertices) {
            message = asset.file + ":" + std::to_string(part.line) + ": the parts drawn with " + part.material +
                      " pass " + std::to_string(kMaxSubsetVertices) + " vertices";
            return false;
        }
        // Taken before the part's vertices are appended, as its indices are shifted by this much.
        const auto first = uint32_t(subset.vertices.size());
        const uint32_t colour = PackColour(part.colour);
        for (RawVertex v : raw.vertices) {
            // The part turns about its own origin first and is then moved; the other order would
            // swing the offset round as well. Normals only turn.
            v.position = Rotate(v.position, part.rotate) + part.at;
            v.normal = Rotate(v.normal, part.rotate);
            // Projects along the normal's largest axis, x winning ties over y and y over z. It
            // reads the placed position, so UVs are in model units and run on across neighbouring
            // parts. A normal of (0.6, 0.8, 0) at (2, 1, 3) takes u = 2, v = 3, which a uvScale of
            // 0.5 makes 1 and 1.5.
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
            // Only rigged models fill this, leaving it empty for rigid ones. With kMaxRigJoints at
            // 48 a joint's index fits a byte.
            if (joint >= 0)
                subset.joints.push_back(uint8_t(joint));
        }
        for (uint32_t index : raw.indices)
            subset.indices.push_back(uint16_t(first + index));
    }
    return true;
}

}  // namespace Yx::artbake
