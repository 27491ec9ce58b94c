// The graphics manager's shader library files: the eleven files the build
// packs, loaded from the data root's "Win/Shaders" folder.
#include "core/string.h"
#include "render/device/graphics_manager.h"
#include "render/device/shader_library.h"
#include "render/device/shader_program_table.h"

namespace Yx {

namespace {
// The order is free, but the count is not: more names than kShaderFileCount fail to compile, while
// fewer leave null pointers that LoadShaderFiles would format.
constexpr const char* kShaderFiles[GraphicsManager::kShaderFileCount] = {
    "AmbMesh.fxo", "Custom.fxo",      "Debug.fxo",  "Image.fxo", "Mesh.fxo",      "Particle.fxo",
    "QuadTerrain.fxo", "Shadow.fxo", "Sky.fxo",    "Workspace.fxo", "Patch.fxo"};
constexpr const char* kShaderFolder = "Win/Shaders/%s";
}  // namespace

const char* const* GraphicsManager::ShaderFileNames() { return kShaderFiles; }

void GraphicsManager::LoadShaderFileList() { LoadShaderFiles(kShaderFiles, kShaderFileCount); }

// Two passes on purpose: pointers are taken only once paths has stopped growing, because growth
// may move the strings. Both arrays live until LoadFiles returns.
void GraphicsManager::LoadShaderFiles(const char* const* names, uint32_t count) {
    Array<String> paths;
    Array<const char*> pointers;
    for (uint32_t i = 0; i < count; ++i)
        paths.PushBack(String::Format(kShaderFolder, names[i]));
    for (const String& path : paths)
        pointers.PushBack(path.CStr());
    m_shaders->LoadFiles(pointers.Data(), pointers.Count(), m_device);
    // Runs after LoadFiles, so the names come from the libraries just loaded.
    m_shaders->RegisterProgramNames(*m_programs);
}

}  // namespace Yx
