// The shader library files the build packs from data/shaders, read from the
// data root (YX_TEST_SHADER_ROOT), in the graphics manager's load order.
#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Yx::test {

inline constexpr const char* kPackedShaderFiles[] = {
    "AmbMesh.fxo",  "Custom.fxo", "Debug.fxo", "Image.fxo",     "Mesh.fxo", "Particle.fxo",
    "QuadTerrain.fxo", "Shadow.fxo", "Sky.fxo", "Workspace.fxo", "Patch.fxo"};

inline std::vector<uint8_t> ReadPackedShaderFile(const char* name) {
    std::ifstream in(std::string(YX_TEST_SHADER_ROOT) + "/Win/Shaders/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::vector<uint8_t>> ReadPackedShaderFiles() {
    std::vector<std::vector<uint8_t>> files;
    for (const char* name : kPackedShaderFiles)
        files.push_back(ReadPackedShaderFile(name));
    return files;
}

}  // namespace Yx::test
