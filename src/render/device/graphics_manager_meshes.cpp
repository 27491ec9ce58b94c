// The graphics manager's mesh list.
#include <mutex>

#include "core/trace.h"
#include "render/device/graphics_manager.h"
#include "render/device/graphics_manager_lists.h"
#include "render/device/mesh.h"

namespace Yx {

// The mesh is built before the lock is taken, so the mutex covers only the list insertion.
Mesh* GraphicsManager::CreateMesh() {
    Mesh* mesh = new Mesh();
    if (mesh == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_buffers->mutex);
    m_buffers->meshes.PushBack(mesh);
    return mesh;
}

// Only unlists the mesh: nothing is destroyed here. False means null or not in the list.
bool GraphicsManager::RemoveMesh(Mesh* mesh) {
    std::lock_guard<std::mutex> lock(m_buffers->mutex);
    return mesh != nullptr && m_buffers->meshes.Remove(mesh);
}

uint32_t GraphicsManager::MeshCount() const {
    std::lock_guard<std::mutex> lock(m_buffers->mutex);
    return m_buffers->meshes.Count();
}

// The list is moved out under the lock and destroyed after it, since Mesh::Destroy gets this
// manager and std::mutex cannot be locked twice by one thread.
void GraphicsManager::DestroyListedMeshes() {
    Array<Mesh*> meshes(kMEMTAG_Mesh);
    {
        std::lock_guard<std::mutex> lock(m_buffers->mutex);
        meshes = std::move(m_buffers->meshes);
        // A fresh array replaces the moved-from one, so the list is known to be empty.
        m_buffers->meshes = Array<Mesh*>(kMEMTAG_Mesh);
    }
    if (!meshes.IsEmpty())
        Trace::Printf(TT_Render, TL_Warning, "The graphics manager ends with %u meshes listed; destroying them",
                      meshes.Count());
    for (Mesh* mesh : meshes)
        Mesh::Destroy(*this, mesh);
}

}  // namespace Yx
