// Held material lists: their entries drive their materials' loading and
// hold the flagged textures' render references.
#include <cstdint>
#include <mutex>

#include "core/array.h"
#include "render/device/material.h"
#include "render/device/texture.h"
#include "render/scene/material_list.h"
#include "render/scene/render_residency.h"
#include "render/scene/render_residency_internal.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

// Gives back the one render reference per texture that UpdateListEntry took. Clearing the array
// makes a second call harmless, as when EvictUnused destroys an entry whose last hold was already
// released.
void ReleaseEntryTextures(ListEntry& entry) {
    if (!entry.textures.IsEmpty())
        RenderResidency::ReleaseRefs(entry.textures.Data(), entry.textures.Count());
    entry.textures.Clear();
}

}  // namespace

namespace render_residency_internal {

// The entry must already be out of the table: the last step drops the reference HoldMaterialList
// took, after which the list may be gone and its pointer no longer fit as a key.
void DestroyListEntry(MaterialList* list, ListEntry* entry) {
    ReleaseEntryTextures(*entry);
    delete entry;
    list->Release();
}

// Runs under the list lock.
void UpdateListEntry(Residency& r, MaterialList& list, ListEntry& entry) {
    Rs_InstanceMgr* resources = Resources();
    const uint32_t n = list.Count();
    const uint64_t all = RenderResidency::AllMaterials(n);
    // A finished entry skips the scan until ReleaseMaterialList resets its masks.
    if (entry.ready == all || resources == nullptr) {
        list.SetReady(entry.ready == all);
        return;
    }
    uint32_t inlineHandles[32];
    Array<uint32_t> collected(inlineHandles, 32, kMEMTAG_SceneGraph);
    for (uint32_t i = 0; i < n; ++i) {
        // One bit per material, so a list may hold at most 64. With three materials, the first
        // complete, the second an invalid handle and the third still loading, ready ends as 0b011
        // and the next update looks at index 2 alone.
        const uint64_t bit = uint64_t(1) << i;
        if ((entry.ready & bit) != 0)
            continue;
        const MaterialRef& handle = list[i];
        if (!handle.IsValid()) {
            entry.requested |= bit;
            entry.ready |= bit;
            continue;
        }
        const Material* material =
            handle.IsLoaded() ? static_cast<Material*>(RealInstance(*resources, handle.Value())) : nullptr;
        if (material == nullptr) {
            handle.Preload(1);
            continue;
        }
        // The requested bit means that this material's flagged textures were gathered, which
        // happens once per hold even if its diffuse texture takes many updates to load.
        if ((entry.requested & bit) == 0) {
            material->GetFlaggedTextureHandles(collected);
            entry.requested |= bit;
        }
        // Only the diffuse texture decides readiness; the other flagged textures are referenced
        // but not waited for.
        const TextureRef& diffuse = material->textures[Material::kSlotDiffuse];
        if (!diffuse.IsValid() || diffuse.IsLoaded())
            entry.ready |= bit;
    }
    // Materials may share a texture. The entry takes one reference for it however many name it,
    // which matches the single release later.
    for (uint32_t handle : collected) {
        if (entry.textures.Find(handle) >= 0)
            continue;
        RenderResidency::AddRefs(1, &handle);
        entry.textures.PushBack(handle);
    }
    list.SetReady(entry.ready == all);
    (void)r;
}

}  // namespace render_residency_internal

void RenderResidency::HoldMaterialList(MaterialList* list) {
    Residency* r = Instance();
    if (r == nullptr || list == nullptr)
        return;
    std::lock_guard hold(r->listLock);
    ListEntry** found = r->lists.Find(list);
    ListEntry* entry = found != nullptr ? *found : nullptr;
    // An entry outlives its last hold until EvictUnused drops it, so a list held again finds its
    // old entry and takes no second reference.
    if (entry == nullptr) {
        entry = new ListEntry;
        list->AddRef();
        r->lists.Set(list, entry);
    }
    if (entry->count++ == 0)
        UpdateListEntry(*r, *list, *entry);
}

void RenderResidency::ReleaseMaterialList(MaterialList* list) {
    Residency* r = Instance();
    if (r == nullptr || list == nullptr)
        return;
    std::lock_guard hold(r->listLock);
    ListEntry** found = r->lists.Find(list);
    if (found == nullptr || (*found)->count <= 0)
        return;
    ListEntry& entry = **found;
    entry.lastUsedFrame = r->frame.load(std::memory_order_relaxed);
    // Only the last hold gives the textures back. The masks go to 0 with them, so that the next
    // hold gathers the textures anew.
    if (entry.count-- == 1) {
        ReleaseEntryTextures(entry);
        entry.requested = 0;
        entry.ready = 0;
        list->SetReady(false);
    }
}

namespace {

// Runs through the whole array even after finding one that is not ready, so that a single call
// with request set asks for everything missing. Invalid handles are skipped, and an empty array
// answers true.
bool MaterialsReady(const RsRef<Material>* materials, uint32_t count, bool request) {
    Rs_InstanceMgr* resources = Resources();
    bool ready = true;
    for (uint32_t i = 0; i < count; ++i) {
        const MaterialRef& handle = materials[i];
        if (!handle.IsValid())
            continue;
        const Material* material = resources != nullptr && handle.IsLoaded()
                                       ? static_cast<Material*>(RealInstance(*resources, handle.Value()))
                                       : nullptr;
        if (material == nullptr) {
            if (request)
                handle.Preload(1);
            ready = false;
            continue;
        }
        if (request)
            material->RequestTextures(true);
        const TextureRef& diffuse = material->textures[Material::kSlotDiffuse];
        if (diffuse.IsValid() && !diffuse.IsLoaded())
            ready = false;
    }
    return ready;
}

}  // namespace

bool RenderResidency::AreMaterialsReady(const RsRef<Material>* materials, uint32_t count) {
    return MaterialsReady(materials, count, true);
}

bool RenderResidency::AreMaterialsLoaded(const RsRef<Material>* materials, uint32_t count) {
    return MaterialsReady(materials, count, false);
}

}  // namespace Yx
