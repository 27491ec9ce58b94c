// The baker's run over an art folder: every description baked into its
// files, written in place, and the manifest.
#include "artbake/art_bake.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "animation/anim_resource.h"
#include "animation/rig.h"
#include "object/text/text_input_data_stream.h"
#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/material.h"
#include "render/device/mesh.h"
#include "render/device/mesh_munger.h"
#include "render/device/mesh_set.h"
#include "render/device/texture.h"
#include "render/device/vertex_buffer.h"
#include "resources/files/binary_stream.h"
#include "textnode/text_node.h"

namespace Yx::artbake {

namespace {

// Writes bytes to path through a temporary beside it, renamed into place.
bool WriteWhole(const std::filesystem::path& path, const void* bytes, size_t size, std::string& message) {
    std::error_code error;
    // A failure here is not checked, because opening the file below then fails and reports it.
    std::filesystem::create_directories(path.parent_path(), error);
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(bytes), std::streamsize(size));
        // Closing flushes the buffer, so a full disk shows up in the test below and not after the
        // rename. The scope also ends the stream before the file is moved or removed.
        out.close();
        if (!out) {
            std::filesystem::remove(temporary, error);
            message = path.string() + ": cannot be written";
            return false;
        }
    }
    // Readers of path see either the old file or the complete new one; on failure the temporary is
    // removed.
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        message = path.string() + ": cannot be written";
        return false;
    }
    return true;
}

}  // namespace

// Works in stages that must keep their order: parse every description, check the references
// between them, build all outputs in memory, then write. A failure before the last stage leaves
// outFolder untouched. A folder without descriptions succeeds and gives a manifest holding only
// its heading line.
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
    // Directory order is unspecified; sorting makes the outputs, the manifest and the first error
    // reported the same on every run.
    std::sort(files.begin(), files.end());

    std::vector<Asset> assets(files.size());
    std::map<std::string, Asset::Kind> kinds;
    for (size_t i = 0; i < files.size(); ++i) {
        std::string text;
        if (!textnode::ReadWholeFile(files[i].string(), text)) {
            message = files[i].string() + ": cannot be read";
            return false;
        }
        // The asset's name is its path inside the folder without the extension and with forward
        // slashes: props/crate.art becomes props/crate.
        const std::string name = fs::relative(files[i], artFolder).replace_extension().generic_string();
        if (!ParseAsset(files[i].string(), name, text, assets[i], message, prefix))
            return false;
        // Filled completely before any reference is checked, so a description may name one that
        // sorts after it.
        kinds[ResourceName(assets[i])] = assets[i].kind;
    }
    // Every reference between descriptions names one of them, of its kind.
    auto names = [&](const std::string& name, Asset::Kind kind) {
        // Uses find because operator[] would add the missing name to the map.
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
        // A model may go without a rig, but a rig it names must exist.
        if (a.kind == Asset::kModel && !a.model.rig.empty() && !names(a.model.rig, Asset::kRig)) {
            message = a.file + ":" + std::to_string(a.model.rigLine) + ": " + a.model.rig + " is no rig of the art";
            return false;
        }
        // A clip needs its rig, and an empty name fails here as well. The build step below relies
        // on this when it dereferences assetNamed without a null test.
        if (a.kind == Asset::kClip && !names(a.clip.rig, Asset::kRig)) {
            message = a.file + ":" + std::to_string(a.clip.rigLine) + ": " + a.clip.rig + " is no rig of the art";
            return false;
        }
    }
    // The pointer refers into assets, which must not grow or be reordered while it is in use.
    auto assetNamed = [&](const std::string& name) -> const Asset* {
        for (const Asset& a : assets)
            if (ResourceName(a) == name)
                return &a;
        return nullptr;
    };

    // Everything is made in memory before the first file is written.
    struct Output {
        // Relative to outFolder.
        std::string path;
        std::vector<uint8_t> bytes;
        // This output's line of the manifest, without the line break.
        std::string manifest;
    };
    std::vector<Output> outputs;
    std::map<std::string, uint16_t> flags;
    auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    // Materials get a pass of their own because MeshSetRecord is handed the flags map, and a model
    // can sort before the materials it uses. flags[name] creates the entry for each material here.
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
                // The munge functions are not given the asset, so the file name is put in front of
                // their message here.
                message = a.file + ": " + message;
                return false;
            }
            outputs.push_back({name + ".~c", std::move(bytes), name + " Texture - " + name + ".~c"});
        } else if (a.kind == Asset::kModel) {
            std::vector<Subset> subsets;
            // Null means a model without a rig, and BuildModel is then given a null rig too.
            const Asset* rig = a.model.rig.empty() ? nullptr : assetNamed(a.model.rig);
            if (!BuildModel(a, subsets, message, rig != nullptr ? &rig->rig : nullptr))
                return false;
            const std::string mesh = a.base + ".Mesh";
            std::vector<uint8_t> bytes = MungeMesh(mesh, subsets, message);
            // An empty mesh skips MeshSetRecord, so one test covers both failures and the message
            // from MungeMesh is not overwritten.
            const std::string record = bytes.empty() ? std::string() : MeshSetRecord(a, subsets, flags, message);
            if (record.empty())
                return false;
            // A model yields two resources, the binary mesh under the asset's base name and the
            // text record of its MeshSet.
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
            // BuildClip's result is owned here. It is released before the size test so that the
            // failing path frees it as well.
            AnimResource::Destroy(clip);
            if (bytes.empty()) {
                message = a.file + ": " + message;
                return false;
            }
            outputs.push_back({name + ".~c", std::move(bytes), name + " AnimResource - " + name + ".~c"});
        }
    }
    // Lines follow the order of outputs, materials first and then the other assets by sorted path.
    std::string manifest = "# Made by artbake from the art descriptions; packed by rspack.\n";
    for (const Output& o : outputs) {
        // Files are replaced one at a time: if one fails, those before it are already new while
        // the manifest is still the old one.
        if (!WriteWhole(fs::path(outFolder) / o.path, o.bytes.data(), o.bytes.size(), message))
            return false;
        manifest += o.manifest + "\n";
    }
    // The manifest last: a bake cut short leaves the last whole one.
    return WriteWhole(fs::path(outFolder) / (prefix + ".manifest"), manifest.data(), manifest.size(), message);
}

}  // namespace Yx::artbake
