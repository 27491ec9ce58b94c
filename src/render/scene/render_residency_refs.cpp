// The render references: textures, clumps' texture members and mesh
// levels, and the holds counted per resource.
#include <atomic>
#include <mutex>

#include "core/assert.h"
#include "core/hash_table.h"
#include "platform/os/os_sync.h"
#include "render/device/mesh_set.h"
#include "render/device/texture.h"
#include "render/scene/render_residency.h"
#include "render/scene/render_residency_internal.h"
#include "resources/rs_clump.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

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

void Enqueue(Residency& r, uint32_t row, uint32_t kind, uint32_t level) {
    YX_ASSERT_MSG(row <= RenderResidency::kMaxQueuedRow, "a release-queue row index must fit 24 bits");
    std::lock_guard hold(r.queueLock);
    r.queue.PushBack((row & RenderResidency::kMaxQueuedRow) | (kind << kKindShift) | (level << kLevelShift));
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

}  // namespace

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

}  // namespace Yx
