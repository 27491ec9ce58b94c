// Fuzz target of the art baker's readers: the descriptions (texture,
// material, model, rig, clip) and the models made elsewhere that it imports
// (OBJ, glTF, binary glTF, through the importer). The first byte picks the
// reader; the rest is the file. A model description that reads is built,
// a small texture baked. No read may crash, read past the input, leak or
// take memory beyond the baker's caps. Seeds: data/art/** behind their
// byte.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "artbake/art_bake.h"
#include "artbake/art_text.h"
#include "core/trace.h"

namespace {

using namespace Yx;

// The description names by the kind they must hold, then the model files'.
constexpr const char* kNames[] = {"Fuzz/Asset.Txtr", "Fuzz/Asset.Mtrl", "Fuzz/Asset.MshSt", "Fuzz/Asset.Rig",
                                  "Fuzz/Asset.Anim", "model.obj",       "model.gltf",       "model.glb"};
constexpr size_t kDescriptions = 5;
constexpr size_t kReaders = sizeof kNames / sizeof kNames[0];

// A folder of this process's own, the art folder every file lies in;
// removed at exit. Never destroyed: the exit handler runs after the
// function statics are gone.
const std::string& Folder() {
    static const std::string* const folder = [] {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("render_scene_art_fuzz." + std::to_string(getpid()));
        std::filesystem::create_directories(path / "Fuzz");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Folder(), ignored);
        });
        return new std::string(path.string());
    }();
    return *folder;
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (Trace::SetDebugOutput(false), true);
    (void)quiet;
    if (size == 0)
        return 0;
    const size_t chosen = data[0] % kReaders;
    ++data;
    --size;
    const std::string file = Folder() + "/" + kNames[chosen] + (chosen < kDescriptions ? ".art" : "");
    std::string message;
    if (chosen >= kDescriptions) {
        Write(file, data, size);
        std::vector<artbake::ImportedVertex> vertices;
        std::vector<uint32_t> indices;
        if (artbake::ImportModelFile(file, Folder(), artbake::kMaxSubsetVertices, vertices, indices, message)) {
            for (uint32_t index : indices)
                if (index >= vertices.size())
                    std::abort();
        } else if (message.empty()) {
            std::abort();
        }
        return 0;
    }
    artbake::Asset asset;
    if (!artbake::ParseAsset(file, kNames[chosen], std::string(reinterpret_cast<const char*>(data), size), asset,
                             message)) {
        if (message.empty())
            std::abort();
        return 0;
    }
    if (asset.kind == artbake::Asset::kModel) {
        std::vector<artbake::Subset> subsets;
        artbake::BuildModel(asset, subsets, message);
    } else if (asset.kind == artbake::Asset::kTexture && asset.texture.size <= 256) {
        artbake::BakeTexels(asset.texture);
    }
    return 0;
}
