// The description trees' numbers read with their lines, the Euler
// convention of "Rotate", and the bytes of a written file.
#include "artbake/art_bake.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "artbake/art_text.h"
#include "object/text/text_input_data_stream.h"
#include "render/device/index_buffer.h"
#include "render/device/material.h"
#include "resources/files/mem_file.h"
#include "textnode/text_node.h"

namespace Yx::artbake {

using textnode::Node;
using textnode::Reader;

namespace {

// Checks and converts the numbers of a parsed description tree, reporting a bad one against its
// own node, and applies angles in degrees to vectors or quaternions. ReadVec3 rests on Numbers,
// which quotes its limits through Number. Rotate and EulerDegrees share one order of axes, so they
// must change together.
constexpr float kDegrees = 3.14159265358979f / 180.0f;

}  // namespace

std::string Number(float value) {
    char text[32];
    // Nine significant digits are enough for a finite float to read back unchanged.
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
        // Empty text needs its own test: strtof would leave end on the terminator and yield 0.
        // Both limits are allowed, and after a failure out still holds the numbers before the bad
        // one.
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
    // A missing field gives fallback silently, a malformed one is reported first. fallback itself
    // is not held to min and max.
    if (node == nullptr || !Numbers(reader, *node, name, 3, 3, min, max, v))
        return fallback;
    return vec3{v[0], v[1], v[2]};
}

vec3 Rotate(const vec3& v, const vec3& degrees) {
    const float ax = degrees.x * kDegrees, ay = degrees.y * kDegrees, az = degrees.z * kDegrees;
    vec3 r = v;
    // Each step builds a whole new vector, so both sums read the components from before that step.
    // For example (0, 1, 0) turned by (90, 90, 0) becomes (0, 0, 1), then (1, 0, 0).
    r = vec3{r.x, r.y * std::cos(ax) - r.z * std::sin(ax), r.y * std::sin(ax) + r.z * std::cos(ax)};
    r = vec3{r.x * std::cos(ay) + r.z * std::sin(ay), r.y, -r.x * std::sin(ay) + r.z * std::cos(ay)};
    r = vec3{r.x * std::cos(az) - r.y * std::sin(az), r.x * std::sin(az) + r.y * std::cos(az), r.z};
    return r;
}

quat EulerDegrees(const vec3& degrees) {
    const quat x = quat::FromAxisAngle(vec3{1, 0, 0}, degrees.x * kDegrees);
    const quat y = quat::FromAxisAngle(vec3{0, 1, 0}, degrees.y * kDegrees);
    const quat z = quat::FromAxisAngle(vec3{0, 0, 1}, degrees.z * kDegrees);
    // x stands innermost so that it turns first, as in Rotate.
    return z * (y * x);
}

std::vector<uint8_t> Bytes(MemFile& file) { return std::vector<uint8_t>(file.Data(), file.Data() + file.GetSize()); }

}  // namespace Yx::artbake
