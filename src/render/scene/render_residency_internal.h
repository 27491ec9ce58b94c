// What the render residency's source files share (not for other files):
// the tracker's state, its stripes and the row helpers.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/array.h"
#include "core/hash_table.h"
#include "platform/os/os_sync.h"
#include "render/device/graphics_manager.h"
#include "render/device/mesh.h"
#include "render/device/mesh_set.h"
#include "render/device/render_pool.h"
#include "render/device/texture.h"
#include "render/scene/render_residency.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

class MaterialList;

namespace render_residency_internal {

constexpr uint32_t kStripes = 8;
constexpr int kLoadPriority = 100;
constexpr uint32_t kKindShift = 24;
constexpr uint32_t kLevelShift = 28;

inline uint32_t StripeOf(uint32_t handle) { return (handle >> 4) & (kStripes - 1); }

inline uint32_t CountOf(uint32_t renderCount) { return renderCount & kRenderCountMask; }
inline uint32_t HoldsRow(uint32_t renderCount) { return renderCount & kRenderCountHoldsRow; }

struct ListEntry {
    int32_t count = 0;
    uint32_t lastUsedFrame = 0;
    uint64_t requested = 0;
    uint64_t ready = 0;
    Array<uint32_t> textures = Array<uint32_t>(kMEMTAG_SceneGraph);
};

// One stripe lock to a cache line, so that threads on different stripes do
// not share one.
struct alignas(64) StripeLock {
    std::mutex lock;
};

struct Residency {
    std::atomic<uint32_t> frame{1};
    std::atomic<uint32_t> updates{1};
    StripeLock stripes[kStripes];
    std::mutex queueLock;
    Array<uint32_t> queue = Array<uint32_t>(kMEMTAG_SceneGraph);
    std::mutex listLock;
    HashTable<MaterialList*, ListEntry*> lists{kMEMTAG_SceneGraph};
    // Device thread only.
    HashTable<uint32_t, MeshSet*> meshSets{kMEMTAG_SceneGraph};
    bool sweeping = false;
};

inline std::atomic<Residency*> g_residency{nullptr};

inline Residency* Instance() { return g_residency.load(std::memory_order_acquire); }

inline Rs_InstanceMgr* Resources() { return Rs_InstanceMgr::Get(); }

inline Rs_Descriptor& TextureRowType() { return Texture::StaticRsDescriptor(); }
inline Rs_Descriptor& MeshRowType() { return Mesh::StaticRsDescriptor(); }
inline Rs_Descriptor& MeshSetRowType() { return MeshSet::StaticRsDescriptor(); }

// The row's descriptor when the handle is valid and its row in use.
inline const Rs_Descriptor* RowType(Rs_InstanceMgr& resources, uint32_t handle) {
    if (!RsRefIsValid(handle) || !resources.IsValidRow(RsRefRow(handle)))
        return nullptr;
    return resources.GetRowDescriptor(RsRefRow(handle));
}

// The row's real instance (no placeholder), or null.
inline void* RealInstance(Rs_InstanceMgr& resources, uint32_t handle) {
    if (!RsRefIsValid(handle) || !resources.IsValidRow(RsRefRow(handle)))
        return nullptr;
    const uintptr_t word = resources.InstanceWord(RsRefRow(handle));
    return (word & 1u) == 0 ? reinterpret_cast<void*>(word) : nullptr;
}

// The row's object, a placeholder included, or null.
inline void* AnyInstance(Rs_InstanceMgr& resources, uint32_t handle) {
    if (!RsRefIsValid(handle) || !resources.IsValidRow(RsRefRow(handle)))
        return nullptr;
    return reinterpret_cast<void*>(resources.InstanceWord(RsRefRow(handle)) & ~uintptr_t(1));
}

inline bool NotRequestedOrPlaceholder(Rs_InstanceMgr& resources, uint32_t handle) {
    const uint32_t row = RsRefRow(handle);
    return (resources.State(row) & Rs_InstanceMgr::kStateRequested) == 0 || (resources.InstanceWord(row) & 1u) != 0;
}

// Under the resource manager's lock, never under a stripe lock.
inline void AdjustResourceRef(Rs_InstanceMgr& resources, uint32_t handle, int delta) {
    OsLock hold(resources.RowLock());
    resources.AdjustRefCounts(&handle, 1, delta);
}

// The mesh set of a handle: from its row, else loaded synchronously.
inline MeshSet* MeshSetOf(Rs_InstanceMgr& resources, uint32_t handle) {
    if (RowType(resources, handle) != &MeshSetRowType())
        return nullptr;
    return MeshSetRef(handle).Get();
}

inline RenderPool* Pool() {
    GraphicsManager* graphics = GraphicsManager::Get();
    return graphics != nullptr ? &graphics->Pool() : RenderPool::Get();
}

// The material lists' side (render_residency_materials.cpp); the update
// runs under the list lock.
void UpdateListEntry(Residency& r, MaterialList& list, ListEntry& entry);
void DestroyListEntry(MaterialList* list, ListEntry* entry);

}  // namespace render_residency_internal

// The render residency's files alone include this header.
using namespace render_residency_internal;

}  // namespace Yx
