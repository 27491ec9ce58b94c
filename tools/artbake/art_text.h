// What the baker's readers and writers share: numbers read from the
// description trees with their lines, the Euler convention of every
// "Rotate", and the bytes of a written file. Internal to the baker.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/quat.h"
#include "core/vec3.h"
#include "textnode/text_node.h"

namespace Yx {
class MemFile;
}

namespace Yx::artbake {

// value as text, exactly enough to read back.
std::string Number(float value);
// A list of count numbers (or, with countMax, count to countMax), each in
// [min, max]; false (reported) otherwise.
bool Numbers(textnode::Reader& reader, const textnode::Node& node, const std::string& what, size_t count,
             size_t countMax, float min, float max, std::vector<float>& out);
// The record's field name as three numbers in [min, max], or fallback.
vec3 ReadVec3(textnode::Reader& reader, const textnode::Node& record, const char* name, vec3 fallback, float min,
              float max);

// "Rotate = [x, y, z]": degrees about x, then y, then z, as a vector turn and
// as the quaternion of the same turn.
vec3 Rotate(const vec3& v, const vec3& degrees);
quat EulerDegrees(const vec3& degrees);

std::vector<uint8_t> Bytes(MemFile& file);

// A model file's triangles, every mesh of it in one list: the node
// transforms applied, UVs with v down the texture, triangles counter-
// clockwise seen from outside as the file winds them.
struct ImportedVertex {
    vec3 position;
    vec3 normal;
    float u = 0.0f;
    float v = 0.0f;
};
// Reads a glTF 2.0 (.gltf, .glb) or OBJ file (art_import.cpp); false with
// the problem (no such file, not a model, no triangles, more than
// maxVertices vertices, the file or one it reads outside artFolder or past
// the byte cap). An OBJ file's positions, and the elements of each of a
// glTF file's vertex accessors, are counted against maxVertices before the
// import builds anything.
bool ImportModelFile(const std::string& path, const std::string& artFolder, uint32_t maxVertices,
                     std::vector<ImportedVertex>& vertices, std::vector<uint32_t>& indices, std::string& problem);

// The value table gives word, or false.
template <class T, size_t N>
bool Lookup(const std::pair<const char*, T> (&table)[N], const std::string& word, T& out) {
    for (const auto& [name, value] : table)
        if (word == name) {
            out = value;
            return true;
        }
    return false;
}

}  // namespace Yx::artbake
