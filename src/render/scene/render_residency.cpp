#include "render/scene/render_residency.h"

#include <atomic>
#include <mutex>

#include "core/assert.h"
#include "core/hash_table.h"
#include "platform/os/os_sync.h"
#include "render/device/graphics_manager.h"
#include "render/device/material.h"
#include "render/device/mesh.h"
#include "render/device/mesh_set.h"
#include "render/device/render_pool.h"
#include "render/device/texture.h"
#include "render/device/texture_registry.h"
#include "render/scene/material_list.h"
#include "resources/rs_clump.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

constexpr uint32_t kStripes = 8;
constexpr int kLoadPriority = 100;
constexpr uint32_t kKindShift = 24;
constexpr uint32_t kLevelShift = 28;

uint32_t StripeOf(uint32_t handle) { return (handle >> 4) & (kStripes - 1); }

uint32_t CountOf(uint32_t renderCount) { return renderCount & kRenderCountMask; }
uint32_t HoldsRow(uint32_t renderCount) { return renderCount & kRenderCountHoldsRow; }

// Holds per key, counted so that unmatched releases are ignored. Striped
// like the records.
struct HoldLedger {
    std::mutex locks[kStripes];
    HashTable<uint32_t, int32_t> counts[kStripes];

    // Answers the count before the change; a release at 0 answers 0 and
    // changes nothing.
    int32_t Add(uint32_t key, int32_t delta) {
        const uint32_t stripe = StripeOf(key);
        std::lock_guard hold(locks[stripe]);
        int32_t* count = counts[stripe].Find(key);
        const int32_t before = count != nullptr ? *count : 0;
        if (delta < 0 && before <= 0)
            return 0;
        if (before + delta == 0)
            counts[stripe].Remove(key);
        else if (count != nullptr)
            *count = before + delta;
        else
            counts[stripe].Set(key, delta);
        return before;
    }
    int32_t Count(uint32_t key) {
        const uint32_t stripe = StripeOf(key);
        std::lock_guard hold(locks[stripe]);
        const int32_t* count = counts[stripe].Find(key);
        return count != nullptr ? *count : 0;
    }
};

HoldLedger& ListHolds() {
    static HoldLedger ledger;
    return ledger;
}

HoldLedger& LevelHolds() {
    static HoldLedger ledger;
    return ledger;
}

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

std::atomic<Residency*> g_residency{nullptr};
std::atomic<bool> g_coarseDetail{false};
std::atomic<uint64_t> g_lastRoom{0};
std::atomic<uint64_t> g_roomRequested{0};
std::mutex g_roomStatsLock;
RenderResidency::RoomStats g_roomStats;

Residency* Instance() { return g_residency.load(std::memory_order_acquire); }

Rs_InstanceMgr* Resources() { return Rs_InstanceMgr::Get(); }

Rs_Descriptor& TextureRowType() { return Texture::StaticRsDescriptor(); }
Rs_Descriptor& MeshRowType() { return Mesh::StaticRsDescriptor(); }
Rs_Descriptor& MeshSetRowType() { return MeshSet::StaticRsDescriptor(); }

// The row's descriptor when the handle is valid and its row in use.
const Rs_Descriptor* RowType(Rs_InstanceMgr& resources, uint32_t handle) {
    if (!RsRefIsValid(handle) || !resources.IsValidRow(RsRefRow(handle)))
        return nullptr;
    return resources.GetRowDescriptor(RsRefRow(handle));
}

// The row's real instance (no placeholder), or null.
void* RealInstance(Rs_InstanceMgr& resources, uint32_t handle) {
    if (!RsRefIsValid(handle) || !resources.IsValidRow(RsRefRow(handle)))
        return nullptr;
    const uintptr_t word = resources.InstanceWord(RsRefRow(handle));
    return (word & 1u) == 0 ? reinterpret_cast<void*>(word) : nullptr;
}

// The row's object, a placeholder included, or null.
void* AnyInstance(Rs_InstanceMgr& resources, uint32_t handle) {
    if (!RsRefIsValid(handle) || !resources.IsValidRow(RsRefRow(handle)))
        return nullptr;
    return reinterpret_cast<void*>(resources.InstanceWord(RsRefRow(handle)) & ~uintptr_t(1));
}

bool NotRequestedOrPlaceholder(Rs_InstanceMgr& resources, uint32_t handle) {
    const uint32_t row = RsRefRow(handle);
    return (resources.State(row) & Rs_InstanceMgr::kStateRequested) == 0 || (resources.InstanceWord(row) & 1u) != 0;
}

bool RowLocked(Rs_InstanceMgr& resources, uint32_t handle) { return resources.LockCount(RsRefRow(handle)) != 0; }

// Under the resource manager's lock, never under a stripe lock.
void AdjustResourceRef(Rs_InstanceMgr& resources, uint32_t handle, int delta) {
    OsLock hold(resources.RowLock());
    resources.AdjustRefCounts(&handle, 1, delta);
}

void Enqueue(Residency& r, uint32_t row, uint32_t kind, uint32_t level) {
    YX_ASSERT_MSG(row <= RenderResidency::kMaxQueuedRow, "a release-queue row index must fit 24 bits");
    std::lock_guard hold(r.queueLock);
    r.queue.PushBack((row & RenderResidency::kMaxQueuedRow) | (kind << kKindShift) | (level << kLevelShift));
}

// The mesh set of a handle: from its row, else loaded synchronously.
MeshSet* MeshSetOf(Rs_InstanceMgr& resources, uint32_t handle) {
    if (RowType(resources, handle) != &MeshSetRowType())
        return nullptr;
    return MeshSetRef(handle).Get();
}

uint32_t LevelRange(const MeshSet& set, int32_t level, uint32_t& first) {
    if (level == RenderResidency::kAllLevels) {
        first = 0;
        return set.levelCount < MeshSet::kMaxLevels ? set.levelCount : MeshSet::kMaxLevels;
    }
    first = uint32_t(level);
    return uint32_t(level) < MeshSet::kMaxLevels ? uint32_t(level) + 1 : 0;
}

// The mesh set whose levels [first, end) an operation on level touches;
// null without a tracker, resources or mesh set, or for a negative level.
MeshSet* LevelTarget(Residency* r, Rs_InstanceMgr* resources, int32_t level, uint32_t meshSetRef, uint32_t& first,
                     uint32_t& end) {
    if (r == nullptr || resources == nullptr || level < 0)
        return nullptr;
    MeshSet* set = MeshSetOf(*resources, meshSetRef);
    if (set != nullptr)
        end = LevelRange(*set, level, first);
    return set;
}

// Under the stripe lock: whether a count is at 0, and whether the sweep
// takes over the resource reference it held (clearing the mark).
bool TakeHeldRow(uint32_t& word, bool& zero) {
    // Atomic: a texture's count may move from 1 up without the lock (never
    // from 0, so a count seen at 0 here stays at 0).
    std::atomic_ref<uint32_t> count(word);
    const uint32_t now = count.load(std::memory_order_relaxed);
    zero = CountOf(now) == 0;
    const bool held = zero && HoldsRow(now) != 0;
    if (held)
        count.store(now & ~kRenderCountHoldsRow, std::memory_order_relaxed);
    return held;
}

bool Idle(uint32_t renderCount, uint32_t lastUsed, uint32_t now, uint32_t age) {
    return (renderCount & ~kRenderCountHoldsRow) == 0 && RenderResidency::Age(now, lastUsed) > age;
}

void UnloadUnlessLocked(Rs_InstanceMgr& resources, uint32_t handle, const Rs_Descriptor& type) {
    if (!RowLocked(resources, handle))
        resources.UnloadInstance(RsRefRow(handle), type, true, false, false);
}

void UpdateListEntry(Residency& r, MaterialList& list, ListEntry& entry);

// A texture's residency words are changed through atomic references: a
// count moves between 1 and more by compare-exchange without a lock (the
// common case, which touches no shared line); every change to or from 0, and
// every change of the holds-row mark, happens under the stripe lock, so the
// sweep and eviction, which test for 0 under it, see no count move beneath
// them.
using TextureWord = std::atomic_ref<uint32_t>;

void StampTexture(Texture::Residency& words) {
    TextureWord(words.lastUsedFrame).store(TextureResidencyFrame(), std::memory_order_relaxed);
}

}  // namespace

void RenderResidency::StampTextureUsed(uint32_t textureRef) {
    if (Texture* texture = TextureRef(textureRef).GetIfResident())
        StampTexture(texture->residency[0]);
}

namespace {

// One more while the count is at least 1 (it then holds the row); false
// when it is not.
bool TryAddWithoutLock(Texture::Residency& words) {
    TextureWord count(words.renderCount);
    uint32_t now = count.load(std::memory_order_relaxed);
    while (CountOf(now) >= 1) {
        if (count.compare_exchange_weak(now, now + 1, std::memory_order_relaxed)) {
            StampTexture(words);
            return true;
        }
    }
    return false;
}

// One less while the count is at least 2; false when it is not.
bool TryReleaseWithoutLock(Texture::Residency& words) {
    TextureWord count(words.renderCount);
    uint32_t now = count.load(std::memory_order_relaxed);
    while (CountOf(now) >= 2) {
        if (count.compare_exchange_weak(now, now - 1, std::memory_order_relaxed)) {
            StampTexture(words);
            return true;
        }
    }
    return false;
}

// One render reference more, stamped, under the stripe lock; answers
// whether the caller's new resource reference is kept (the count held none).
bool AddUnderLock(Residency& r, uint32_t handle, Texture::Residency& words) {
    std::lock_guard hold(r.stripes[StripeOf(handle)].lock);
    TextureWord count(words.renderCount);
    uint32_t now = count.load(std::memory_order_relaxed);
    while (!count.compare_exchange_weak(now, (CountOf(now) + 1) | kRenderCountHoldsRow, std::memory_order_relaxed)) {
    }
    StampTexture(words);
    return HoldsRow(now) == 0;
}

// One render reference less (0 stays 0), stamped, under the stripe lock;
// answers whether the count is at 0 after it.
bool ReleaseUnderLock(Residency& r, uint32_t handle, Texture::Residency& words) {
    std::lock_guard hold(r.stripes[StripeOf(handle)].lock);
    TextureWord count(words.renderCount);
    uint32_t now = count.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        next = (CountOf(now) > 0 ? CountOf(now) - 1 : 0) | HoldsRow(now);
    } while (!count.compare_exchange_weak(now, next, std::memory_order_relaxed));
    StampTexture(words);
    return CountOf(next) == 0;
}

void RequestIfNeeded(Rs_InstanceMgr& resources, uint32_t handle) {
    if (NotRequestedOrPlaceholder(resources, handle))
        resources.RequestInstance(RsRefRow(handle), TextureRowType(), kLoadPriority, false, false, false);
}

void ReleaseEntryTextures(ListEntry& entry) {
    if (!entry.textures.IsEmpty())
        RenderResidency::ReleaseRefs(entry.textures.Data(), entry.textures.Count());
    entry.textures.Clear();
}

void DestroyListEntry(MaterialList* list, ListEntry* entry) {
    ReleaseEntryTextures(*entry);
    delete entry;
    list->Release();
}

RenderPool* Pool() {
    GraphicsManager* graphics = GraphicsManager::Get();
    return graphics != nullptr ? &graphics->Pool() : RenderPool::Get();
}

bool NoBudget(uint64_t, uint32_t, uint32_t) { return false; }

}  // namespace

void RenderResidency::Create() {
    if (Instance() != nullptr)
        return;
    g_residency.store(new Residency, std::memory_order_release);
    if (RenderPool* pool = Pool())
        pool->SetBudgetCallback(&NoBudget);
}

void RenderResidency::Destroy() {
    Residency* r = Instance();
    if (r == nullptr)
        return;
    ForgetAll();
    g_residency.store(nullptr, std::memory_order_release);
    for (auto& entry : r->lists)
        DestroyListEntry(entry.key, entry.value);
    delete r;
}

bool RenderResidency::Exists() { return Instance() != nullptr; }

void RenderResidency::AdvanceFrame() {
    if (Residency* r = Instance())
        r->frame.fetch_add(1, std::memory_order_relaxed);
    SetTextureResidencyFrame(TextureResidencyFrame() + 1);
}

uint32_t RenderResidency::Frame() {
    Residency* r = Instance();
    return r != nullptr ? r->frame.load(std::memory_order_relaxed) : 0;
}

uint32_t RenderResidency::GlobalFrame() { return TextureResidencyFrame(); }

uint32_t RenderResidency::UpdateCount() {
    Residency* r = Instance();
    return r != nullptr ? r->updates.load(std::memory_order_relaxed) : 0;
}

void RenderResidency::AddRefs(uint32_t count, const uint32_t* handles) {
    Residency* r = Instance();
    Rs_InstanceMgr* resources = Resources();
    if (r == nullptr || resources == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t handle = handles[i];
        // The row's object may be destroyed by the sweep or an eviction on
        // the render thread as soon as its count is 0: the resource lock
        // keeps it alive from the lookup until the count holds the row.
        OsLock alive(resources->RowLock());
        if (RowType(*resources, handle) != &TextureRowType())
            continue;
        auto* texture = static_cast<Texture*>(AnyInstance(*resources, handle));
        // A count that holds the row already needs no resource reference:
        // the common case touches only its stripe.
        if (texture != nullptr && TryAddWithoutLock(texture->residency[0])) {
            RequestIfNeeded(*resources, handle);
            continue;
        }
        AdjustResourceRef(*resources, handle, 1);
        if (texture == nullptr && TextureRowType().Has(kRsFlagPlaceholder))
            texture = static_cast<Texture*>(resources->GetOrCreateInstance(RsRefRow(handle), TextureRowType(), false));
        // Only one render reference at a time holds the row.
        if (texture == nullptr || !AddUnderLock(*r, handle, texture->residency[0]))
            AdjustResourceRef(*resources, handle, -1);
        RequestIfNeeded(*resources, handle);
    }
}

void RenderResidency::ReleaseRefs(const uint32_t* handles, uint32_t count) {
    Residency* r = Instance();
    Rs_InstanceMgr* resources = Resources();
    if (r == nullptr || resources == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t handle = handles[i];
        OsLock alive(resources->RowLock());
        if (RowType(*resources, handle) != &TextureRowType())
            continue;
        auto* texture = static_cast<Texture*>(AnyInstance(*resources, handle));
        if (texture == nullptr)
            continue;
        Texture::Residency& words = texture->residency[0];
        if (!TryReleaseWithoutLock(words) && ReleaseUnderLock(*r, handle, words))
            Enqueue(*r, RsRefRow(handle), kTextureReleased, 0);
    }
}

namespace {

// The texture members of an instance; requested at class 1 after counting
// when adding.
void ForTextureMembers(const RsClumpInstance& instance, bool add) {
    Rs_InstanceMgr* resources = Resources();
    if (resources == nullptr)
        return;
    for (uint32_t i = 0; i < instance.MemberCount(); ++i) {
        const RsRefBase member = instance.Member(i);
        if (RowType(*resources, member.Value()) != &TextureRowType())
            continue;
        const uint32_t handle = member.Value();
        if (add) {
            RenderResidency::AddRefs(1, &handle);
            member.RequestAtClass(1, TextureRowType());
        } else {
            RenderResidency::ReleaseRefs(&handle, 1);
        }
    }
}

void ForClumpOf(uint32_t resourceRef, bool add) {
    if (Instance() == nullptr || RsClump::FindByKey(RsRefBase(resourceRef)) == nullptr)
        return;
    RsClumpInstance* instance = RsClumpInstance::Create(RsRefBase(resourceRef));
    if (instance == nullptr)
        return;
    ForTextureMembers(*instance, add);
    delete instance;
}

}  // namespace

void RenderResidency::AddResourceListRefs(const RsClumpInstance& instance) { ForTextureMembers(instance, true); }

void RenderResidency::ReleaseResourceListRefs(const RsClumpInstance& instance) { ForTextureMembers(instance, false); }

void RenderResidency::AddResourceListRefs(uint32_t resourceRef) {
    ListHolds().Add(resourceRef, 1);
    ForClumpOf(resourceRef, true);
}

void RenderResidency::ReleaseResourceListRefs(uint32_t resourceRef) {
    if (ListHolds().Add(resourceRef, -1) > 0)
        ForClumpOf(resourceRef, false);
}

int32_t RenderResidency::ResourceListRefCount(uint32_t resourceRef) { return ListHolds().Count(resourceRef); }

void RenderResidency::AddLODRefs(int32_t level, uint32_t meshSetRef) {
    LevelHolds().Add(meshSetRef, 1);
    Residency* r = Instance();
    Rs_InstanceMgr* resources = Resources();
    uint32_t first = 0;
    uint32_t end = 0;
    MeshSet* set = LevelTarget(r, resources, level, meshSetRef, first, end);
    if (set == nullptr)
        return;
    uint32_t newlyHeld[MeshSet::kMaxLevels];
    uint32_t newCount = 0;
    uint32_t started = 0;
    {
        std::lock_guard hold(r->stripes[StripeOf(meshSetRef)].lock);
        uint32_t heldBefore = 0;
        for (const LODData& slot : set->levels)
            heldBefore |= CountOf(slot.renderCount);
        for (uint32_t j = first; j < end; ++j) {
            LODData& slot = set->levels[j];
            slot.lastUsedFrame = GlobalFrame();
            const bool starts = CountOf(slot.renderCount) == 0;
            if (starts && HoldsRow(slot.renderCount) == 0)
                newlyHeld[newCount++] = slot.mesh.Value();
            if (starts)
                ++started;
            slot.renderCount = (CountOf(slot.renderCount) + 1) | kRenderCountHoldsRow;
        }
        if (started > 0 && heldBefore == 0)
            Enqueue(*r, RsRefRow(meshSetRef), kTrackMeshSet, 0);
    }
    for (uint32_t i = 0; i < newCount; ++i)
        if (RsRefIsValid(newlyHeld[i]))
            AdjustResourceRef(*resources, newlyHeld[i], 1);
}

void RenderResidency::ReleaseLODRefs(int32_t level, uint32_t meshSetRef) {
    if (LevelHolds().Add(meshSetRef, -1) <= 0)
        return;
    Residency* r = Instance();
    Rs_InstanceMgr* resources = Resources();
    uint32_t first = 0;
    uint32_t end = 0;
    MeshSet* set = LevelTarget(r, resources, level, meshSetRef, first, end);
    if (set == nullptr)
        return;
    std::lock_guard hold(r->stripes[StripeOf(meshSetRef)].lock);
    for (uint32_t j = first; j < end; ++j) {
        LODData& slot = set->levels[j];
        slot.lastUsedFrame = GlobalFrame();
        const uint32_t before = CountOf(slot.renderCount);
        slot.renderCount = (before > 0 ? before - 1 : 0) | HoldsRow(slot.renderCount);
        if (CountOf(slot.renderCount) == 0)
            Enqueue(*r, RsRefRow(meshSetRef), kLevelReleased, j);
    }
}

int32_t RenderResidency::LODRefCount(uint32_t meshSetRef) { return LevelHolds().Count(meshSetRef); }

namespace {

// Runs under the list lock.
void UpdateListEntry(Residency& r, MaterialList& list, ListEntry& entry) {
    Rs_InstanceMgr* resources = Resources();
    const uint32_t n = list.Count();
    const uint64_t all = RenderResidency::AllMaterials(n);
    if (entry.ready == all || resources == nullptr) {
        list.SetReady(entry.ready == all);
        return;
    }
    uint32_t inlineHandles[32];
    Array<uint32_t> collected(inlineHandles, 32, kMEMTAG_SceneGraph);
    for (uint32_t i = 0; i < n; ++i) {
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
        if ((entry.requested & bit) == 0) {
            material->GetFlaggedTextureHandles(collected);
            entry.requested |= bit;
        }
        const TextureRef& diffuse = material->textures[Material::kSlotDiffuse];
        if (!diffuse.IsValid() || diffuse.IsLoaded())
            entry.ready |= bit;
    }
    for (uint32_t handle : collected) {
        if (entry.textures.Find(handle) >= 0)
            continue;
        RenderResidency::AddRefs(1, &handle);
        entry.textures.PushBack(handle);
    }
    list.SetReady(entry.ready == all);
    (void)r;
}

}  // namespace

void RenderResidency::HoldMaterialList(MaterialList* list) {
    Residency* r = Instance();
    if (r == nullptr || list == nullptr)
        return;
    std::lock_guard hold(r->listLock);
    ListEntry** found = r->lists.Find(list);
    ListEntry* entry = found != nullptr ? *found : nullptr;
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
    if (entry.count-- == 1) {
        ReleaseEntryTextures(entry);
        entry.requested = 0;
        entry.ready = 0;
        list->SetReady(false);
    }
}

namespace {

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

void RenderResidency::Sweep() {
    Residency* r = Instance();
    Rs_InstanceMgr* resources = Resources();
    if (r == nullptr || resources == nullptr || r->sweeping)
        return;
    r->sweeping = true;
    uint32_t inlineEntries[64];
    Array<uint32_t> entries(inlineEntries, 64, kMEMTAG_SceneGraph);
    {
        std::lock_guard hold(r->queueLock);
        entries.Append(r->queue.Data(), r->queue.Count());
        r->queue.ClearKeepStorage();
    }
    for (uint32_t word : entries) {
        const uint32_t handle = RsRefFromRow(word & kMaxQueuedRow);
        const uint32_t kind = (word >> kKindShift) & 0xF;
        const uint32_t level = word >> kLevelShift;
        if (kind == kTrackMeshSet) {
            if (MeshSet* set = MeshSetOf(*resources, handle))
                r->meshSets.Set(handle, set);
        } else if (kind == kLevelReleased) {
            MeshSet* const* tracked = r->meshSets.Find(handle);
            MeshSet* set = tracked != nullptr ? *tracked : MeshSetOf(*resources, handle);
            if (set == nullptr || level >= MeshSet::kMaxLevels)
                continue;
            const uint32_t mesh = set->levels[level].mesh.Value();
            bool zero = false;
            bool heldRow = false;
            bool allZero = true;
            {
                std::lock_guard hold(r->stripes[StripeOf(handle)].lock);
                heldRow = TakeHeldRow(set->levels[level].renderCount, zero);
                for (const LODData& slot : set->levels)
                    allZero = allZero && CountOf(slot.renderCount) == 0;
            }
            if (!zero)
                continue;
            if (RowType(*resources, mesh) == &MeshRowType() && !RsRefBase(mesh).IsLoaded())
                UnloadUnlessLocked(*resources, mesh, MeshRowType());
            if (allZero)
                r->meshSets.Remove(handle);
            if (heldRow && RowType(*resources, mesh) == &MeshRowType())
                AdjustResourceRef(*resources, mesh, -1);
        } else if (kind == kTextureReleased) {
            // From the test for 0 to the unload, no reference may be added
            // to the object being destroyed.
            OsLock alive(resources->RowLock());
            auto* texture = static_cast<Texture*>(AnyInstance(*resources, handle));
            bool zero = true;
            bool heldRow = false;
            if (texture != nullptr) {
                std::lock_guard hold(r->stripes[StripeOf(handle)].lock);
                heldRow = TakeHeldRow(texture->residency[0].renderCount, zero);
            }
            if (!zero)
                continue;
            if (RowType(*resources, handle) == &TextureRowType() && !RsRefBase(handle).IsLoaded())
                UnloadUnlessLocked(*resources, handle, TextureRowType());
            if (heldRow)
                AdjustResourceRef(*resources, handle, -1);
        }
    }
    r->sweeping = false;
}

void RenderResidency::Update() {
    Residency* r = Instance();
    Rs_InstanceMgr* resources = Resources();
    if (r == nullptr || resources == nullptr)
        return;
    for (auto& tracked : r->meshSets) {
        MeshSet& set = *tracked.value;
        uint32_t counts[MeshSet::kMaxLevels];
        {
            std::lock_guard hold(r->stripes[StripeOf(tracked.key)].lock);
            for (uint32_t j = 0; j < MeshSet::kMaxLevels; ++j)
                counts[j] = CountOf(set.levels[j].renderCount);
        }
        uint8_t resident = 0;
        const uint32_t levels = set.levelCount < MeshSet::kMaxLevels ? set.levelCount : MeshSet::kMaxLevels;
        for (uint32_t j = 0; j < levels; ++j) {
            const RsRef<Mesh>& mesh = set.levels[j].mesh;
            if (mesh.IsLoaded()) {
                resident |= uint8_t(1u << j);
            } else if (counts[j] != 0 && RowType(*resources, mesh.Value()) == &MeshRowType() &&
                       NotRequestedOrPlaceholder(*resources, mesh.Value())) {
                resources->RequestInstance(mesh.Row(), MeshRowType(), kLoadPriority, false, false, false);
            }
        }
        set.residentLevels = resident;
    }
    std::lock_guard hold(r->listLock);
    r->updates.fetch_add(1, std::memory_order_relaxed);
    for (auto& entry : r->lists)
        if (entry.value->count > 0)
            UpdateListEntry(*r, *entry.key, *entry.value);
}

void RenderResidency::EvictUnused(uint32_t age) {
    Residency* r = Instance();
    Rs_InstanceMgr* resources = Resources();
    if (r == nullptr || resources == nullptr)
        return;
    const uint32_t now = GlobalFrame();
    for (auto& tracked : r->meshSets) {
        for (LODData& slot : tracked.value->levels) {
            const uint32_t mesh = slot.mesh.Value();
            if (RowType(*resources, mesh) != &MeshRowType())
                continue;
            bool idle;
            {
                std::lock_guard hold(r->stripes[StripeOf(tracked.key)].lock);
                idle = Idle(slot.renderCount, slot.lastUsedFrame, now, age);
            }
            if (idle)
                UnloadUnlessLocked(*resources, mesh, MeshRowType());
        }
    }
    if (GraphicsManager* graphics = GraphicsManager::Get()) {
        Array<Texture*> textures(kMEMTAG_SceneGraph);
        graphics->Textures().CopyAll(textures);
        for (Texture* texture : textures) {
            const uint32_t handle = texture->ownRef;
            OsLock alive(resources->RowLock());
            if (RowType(*resources, handle) != &TextureRowType() || AnyInstance(*resources, handle) != texture)
                continue;
            bool idle;
            {
                std::lock_guard hold(r->stripes[StripeOf(handle)].lock);
                Texture::Residency& words = texture->residency[0];
                idle = Idle(std::atomic_ref<uint32_t>(words.renderCount).load(std::memory_order_relaxed),
                            std::atomic_ref<uint32_t>(words.lastUsedFrame).load(std::memory_order_relaxed), now, age);
            }
            if (idle)
                UnloadUnlessLocked(*resources, handle, TextureRowType());
        }
    }
    std::lock_guard hold(r->listLock);
    const uint32_t frame = r->frame.load(std::memory_order_relaxed);
    Array<MaterialList*> dead(kMEMTAG_SceneGraph);
    for (auto& entry : r->lists)
        if (entry.value->count == 0 && Age(frame, entry.value->lastUsedFrame) > age)
            dead.PushBack(entry.key);
    for (MaterialList* list : dead) {
        ListEntry* entry = *r->lists.Find(list);
        r->lists.Remove(list);
        DestroyListEntry(list, entry);
    }
}

bool RenderResidency::MakeRoom(uint64_t bytes) {
    g_lastRoom.store(bytes, std::memory_order_relaxed);
    g_roomRequested.fetch_add(bytes, std::memory_order_relaxed);
    RoomStats stats;
    RenderPool* pool = Pool();
    auto largest = [pool] { return pool != nullptr ? pool->GetLargestFreeBlock() : 0; };
    auto flush = [&stats] {
        ++stats.flushes;
        if (GraphicsManager* graphics = GraphicsManager::Get())
            graphics->FlushDeferredReleases();
    };
    uint32_t age = kFirstAge;
    for (;;) {
        EvictUnused(age);
        ++stats.evictions;
        stats.lastAge = age;
        const uint64_t room = pool != nullptr ? pool->FreeBytes() + pool->BytesWaiting() : 0;
        if (room >= bytes + kRoomSlack || age == 0)
            break;
        age = age <= kAgeStep ? 0 : age - kAgeStep;
    }
    if (largest() < bytes) {
        flush();
        if (largest() < bytes) {
            EvictUnused(0);
            ++stats.evictions;
            flush();
            if (largest() < bytes) {
                stats.compacted = true;
                if (pool != nullptr)
                    pool->Compact(true);
            }
        }
    }
    {
        std::lock_guard hold(g_roomStatsLock);
        g_roomStats = stats;
    }
    return largest() >= bytes;
}

void RenderResidency::ForgetAll() {
    Residency* r = Instance();
    Rs_InstanceMgr* resources = Resources();
    if (r == nullptr)
        return;
    Sweep();
    const uint32_t forgotten = GlobalFrame() - kRenderFrameLag;
    if (GraphicsManager* graphics = GraphicsManager::Get()) {
        Array<Texture*> textures(kMEMTAG_SceneGraph);
        graphics->Textures().CopyAll(textures);
        for (Texture* texture : textures) {
            std::lock_guard hold(r->stripes[StripeOf(texture->ownRef)].lock);
            std::atomic_ref<uint32_t>(texture->residency[0].renderCount)
                .store(kRenderCountUncounted, std::memory_order_relaxed);
            std::atomic_ref<uint32_t>(texture->residency[0].lastUsedFrame).store(forgotten, std::memory_order_relaxed);
        }
    }
    for (auto& tracked : r->meshSets) {
        for (LODData& slot : tracked.value->levels) {
            {
                std::lock_guard hold(r->stripes[StripeOf(tracked.key)].lock);
                slot.renderCount = kRenderCountUncounted;
                slot.lastUsedFrame = forgotten;
            }
            if (resources != nullptr && RowType(*resources, slot.mesh.Value()) == &MeshRowType())
                UnloadUnlessLocked(*resources, slot.mesh.Value(), MeshRowType());
        }
        tracked.value->residentLevels = 0;
    }
}

void RenderResidency::SetCoarseDetail(bool on) { g_coarseDetail.store(on, std::memory_order_relaxed); }

bool RenderResidency::CoarseDetail() { return g_coarseDetail.load(std::memory_order_relaxed); }

uint64_t RenderResidency::LastRoomRequest() { return g_lastRoom.load(std::memory_order_relaxed); }

uint64_t RenderResidency::RoomRequested() { return g_roomRequested.load(std::memory_order_relaxed); }

RenderResidency::RoomStats RenderResidency::LastRoomStats() {
    std::lock_guard hold(g_roomStatsLock);
    return g_roomStats;
}

Array<uint32_t> RenderResidency::QueuedEntries() {
    Array<uint32_t> out;
    if (Residency* r = Instance()) {
        std::lock_guard hold(r->queueLock);
        out = r->queue;
    }
    return out;
}

uint32_t RenderResidency::TrackedMeshSetCount() {
    Residency* r = Instance();
    return r != nullptr ? r->meshSets.Count() : 0;
}

bool RenderResidency::MaterialListEntry(const MaterialList* list, ListEntryState& state) {
    Residency* r = Instance();
    if (r == nullptr)
        return false;
    std::lock_guard hold(r->listLock);
    ListEntry** found = r->lists.Find(const_cast<MaterialList*>(list));
    if (found == nullptr)
        return false;
    const ListEntry& entry = **found;
    state = {entry.count, entry.lastUsedFrame, entry.requested, entry.ready, entry.textures.Count()};
    return true;
}

bool RenderResidency::TextureCounts(uint32_t textureRef, uint32_t& renderCount, uint32_t& lastUsedFrame) {
    Rs_InstanceMgr* resources = Resources();
    if (resources == nullptr || RowType(*resources, textureRef) != &TextureRowType())
        return false;
    auto* texture = static_cast<Texture*>(AnyInstance(*resources, textureRef));
    if (texture == nullptr)
        return false;
    Residency* r = Instance();
    std::unique_lock<std::mutex> hold;
    if (r != nullptr)
        hold = std::unique_lock(r->stripes[StripeOf(textureRef)].lock);
    renderCount = std::atomic_ref<uint32_t>(texture->residency[0].renderCount).load(std::memory_order_relaxed) &
                  ~kRenderCountHoldsRow;
    lastUsedFrame = std::atomic_ref<uint32_t>(texture->residency[0].lastUsedFrame).load(std::memory_order_relaxed);
    return true;
}

}  // namespace Yx
