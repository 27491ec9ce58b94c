/*
 * Exercises the residency tracker, which counts render references to textures, mesh set levels and
 * material lists. Adding and releasing change the counts at once, and a count that falls to zero
 * queues an entry. Sweep drains that queue and gives resource references back, and Update takes in
 * finished loads. AdvanceFrame makes unused textures older, and EvictUnused unloads those older
 * than the given age. Tests must therefore make these calls in order, since a release alone frees
 * nothing.
 */
#include "render/scene/render_residency.h"

#include <gtest/gtest.h>

#include "render/device/render_pool.h"
#include "render/scene/render_residency_test_support.h"
#include "resources/rs_clump.h"

namespace Yx {
namespace {

class RenderResidencyTest : public test::ResidencyFixture {};

using Kind = RenderResidency::EntryKind;

TEST_F(RenderResidencyTest, TextureCountsQueueAtZeroAndHoldOneResourceReference) {
    const uint32_t texture = LoadedTexture();
    const uint32_t row = RsRefRow(texture);
    // A texture that has not been counted yet reads as a special value, not as 0; eviction later
    // tells the two apart.
    EXPECT_EQ(RenderCount(texture), kRenderCountUncounted);
    RenderResidency::AddRefs(1, &texture);
    RenderResidency::AddRefs(1, &texture);
    EXPECT_EQ(RenderCount(texture), 2u);
    EXPECT_EQ(manager->RefCount(row), 2u);  // the owner's, and one for the render references
    RenderResidency::ReleaseRefs(&texture, 1);
    EXPECT_EQ(RenderCount(texture), 1u);
    EXPECT_TRUE(RenderResidency::QueuedEntries().IsEmpty());
    RenderResidency::ReleaseRefs(&texture, 1);
    // Reaching 0 queues the texture but keeps its resource reference, which the sweep gives back.
    ASSERT_EQ(RenderResidency::QueuedEntries().Count(), 1u);
    EXPECT_EQ(RenderResidency::QueuedEntries()[0], Entry(texture, Kind::kTextureReleased));
    // A release at 0 stays at 0 and queues again.
    RenderResidency::ReleaseRefs(&texture, 1);
    EXPECT_EQ(RenderCount(texture), 0u);
    EXPECT_EQ(RenderResidency::QueuedEntries().Count(), 2u);

    // Two entries for the same texture are queued here, yet the sweep drops one resource
    // reference: the count goes from 2 to 1, not to 0.
    RenderResidency::Sweep();
    EXPECT_TRUE(RenderResidency::QueuedEntries().IsEmpty());
    EXPECT_EQ(manager->RefCount(row), 1u);
    EXPECT_TRUE(RsRefBase(texture).IsLoaded());  // loaded: stays until evicted

    // Back to 0 and up again before the sweep: still one resource reference.
    RenderResidency::AddRefs(1, &texture);
    RenderResidency::ReleaseRefs(&texture, 1);
    RenderResidency::AddRefs(1, &texture);
    EXPECT_EQ(manager->RefCount(row), 2u);
    // The queue still holds the entry from the release above. The sweep must look at the current
    // count of 1 and keep the reference, or a texture in use would lose it.
    RenderResidency::Sweep();
    EXPECT_EQ(manager->RefCount(row), 2u);
    RenderResidency::ReleaseRefs(&texture, 1);
    RenderResidency::Sweep();
    EXPECT_EQ(manager->RefCount(row), 1u);
}

TEST_F(RenderResidencyTest, HandlesOfOtherRowsAreSkipped) {
    const uint32_t meshSet = LoadedMeshSet(1);
    // A null handle, a row of another type, a row number far beyond those made here, and a handle
    // with its lowest bit cleared.
    const uint32_t handles[] = {kRsNullRef, meshSet, RsRefFromRow(100000), RsRefFromRow(3) & ~1u};
    RenderResidency::AddRefs(4, handles);
    RenderResidency::ReleaseRefs(handles, 4);
    EXPECT_TRUE(RenderResidency::QueuedEntries().IsEmpty());
    EXPECT_EQ(manager->RefCount(RsRefRow(meshSet)), 0u);
}

TEST_F(RenderResidencyTest, PendingLoadReleasedToZeroIsCancelledAtTheSweep) {
    const std::vector<uint32_t> rows = PendingRows("pending.pak", Texture::StaticRsDescriptor(), 1);
    const uint32_t texture = rows[0];
    RenderResidency::AddRefs(1, &texture);
    // Counting a texture that is not loaded also requests its load.
    EXPECT_NE(manager->State(RsRefRow(texture)) & Rs_InstanceMgr::kStateRequested, 0u);
    RenderResidency::ReleaseRefs(&texture, 1);
    RenderResidency::Sweep();
    EXPECT_EQ(manager->State(RsRefRow(texture)) & Rs_InstanceMgr::kStateRequested, 0u);
    // No outside owner holds this row, so its count ends at 0, where a row from LoadedTexture
    // would keep 1.
    EXPECT_EQ(manager->RefCount(RsRefRow(texture)), 0u);
    Deliver();
    EXPECT_FALSE(RsRefBase(texture).IsLoaded());
}

TEST_F(RenderResidencyTest, ClumpInstancesCountTheirTextureMembers) {
    const uint32_t texture = LoadedTexture();
    const uint32_t meshSet = LoadedMeshSet(1);
    RsClumpInstance instance;
    instance.Init("members");
    ASSERT_FALSE(instance.AddMember(RsRefBase(texture)));
    ASSERT_FALSE(instance.AddMember(RsRefBase(meshSet)));
    RenderResidency::AddResourceListRefs(instance);
    EXPECT_EQ(RenderCount(texture), 1u);
    RenderResidency::ReleaseResourceListRefs(instance);
    EXPECT_EQ(RenderCount(texture), 0u);
    // One entry for two members: the mesh set in the clump was not counted.
    EXPECT_EQ(RenderResidency::QueuedEntries().Count(), 1u);

    // By resource: unmatched releases are ignored.
    RenderResidency::ReleaseResourceListRefs(0x51);
    EXPECT_EQ(RenderResidency::ResourceListRefCount(0x51), 0);
    RenderResidency::AddResourceListRefs(0x51);
    EXPECT_EQ(RenderResidency::ResourceListRefCount(0x51), 1);
}

TEST_F(RenderResidencyTest, LevelHoldsTrackTheSetOnceAndTouchOnlyItsLevels) {
    const uint32_t handle = LoadedMeshSet(3);
    MeshSet* set = MeshSetRef(handle).Get();
    // All levels means the three the set has; the remaining slots stay uncounted.
    RenderResidency::AddLODRefs(RenderResidency::kAllLevels, handle);
    for (uint32_t j = 0; j < MeshSet::kMaxLevels; ++j)
        EXPECT_EQ((set->levels[j].renderCount & ~kRenderCountHoldsRow), j < 3 ? 1u : kRenderCountUncounted) << j;
    // Level 4 lies beyond the set's three levels, yet a hold that names it is counted in its slot.
    RenderResidency::AddLODRefs(4, handle);
    RenderResidency::AddLODRefs(1, handle);
    // Three holds have been added, but the set is queued for tracking just once, by the first.
    ASSERT_EQ(RenderResidency::QueuedEntries().Count(), 1u);
    EXPECT_EQ(RenderResidency::QueuedEntries()[0], Entry(handle, Kind::kTrackMeshSet));
    EXPECT_EQ((set->levels[4].renderCount & ~kRenderCountHoldsRow), 1u);
    EXPECT_EQ((set->levels[1].renderCount & ~kRenderCountHoldsRow), 2u);
    // Counts holds and not levels: the hold on all levels adds 1, as does each single one.
    EXPECT_EQ(RenderResidency::LODRefCount(handle), 3);

    RenderResidency::Sweep();
    EXPECT_EQ(RenderResidency::TrackedMeshSetCount(), 1u);
    RenderResidency::Update();
    EXPECT_EQ(set->residentLevels, 0);  // null meshes never load

    // Levels 0 and 2 go from 1 to 0, while level 1 goes from 2 to 1. Each level that reaches 0
    // queues its own entry, with the level in the top four bits.
    RenderResidency::ReleaseLODRefs(RenderResidency::kAllLevels, handle);
    const Array<uint32_t> queued = RenderResidency::QueuedEntries();
    ASSERT_EQ(queued.Count(), 2u);  // levels 0 and 2 reached 0; level 1 is still held
    EXPECT_EQ(queued[0], Entry(handle, Kind::kLevelReleased, 0));
    EXPECT_EQ(queued[1], Entry(handle, Kind::kLevelReleased, 2));
    RenderResidency::ReleaseLODRefs(1, handle);
    RenderResidency::ReleaseLODRefs(4, handle);
    RenderResidency::ReleaseLODRefs(4, handle);  // unmatched: ignored
    // The two entries from before, plus one each for levels 1 and 4.
    EXPECT_EQ(RenderResidency::QueuedEntries().Count(), 4u);
    RenderResidency::Sweep();
    EXPECT_EQ(RenderResidency::TrackedMeshSetCount(), 0u);
}

TEST_F(RenderResidencyTest, EvictionTakesIdleCountedTexturesOnly) {
    const uint32_t released = LoadedTexture();
    const uint32_t neverCounted = LoadedTexture();
    const uint32_t held = LoadedTexture();
    RenderResidency::AddRefs(1, &released);
    RenderResidency::AddRefs(1, &held);
    RenderResidency::ReleaseRefs(&released, 1);
    RenderResidency::Sweep();

    RenderResidency::EvictUnused(0);  // used this frame: not idle yet
    EXPECT_TRUE(RsRefBase(released).IsLoaded());
    // The age must exceed the limit, so with a limit of 0 the texture needs one frame step to
    // reach age 1 and become idle.
    RenderResidency::AdvanceFrame();
    RenderResidency::EvictUnused(0);
    EXPECT_FALSE(RsRefBase(released).IsLoaded());
    // Being loaded and old is not enough: this texture was never counted, and the next one still
    // has a reference.
    EXPECT_TRUE(RsRefBase(neverCounted).IsLoaded());
    EXPECT_TRUE(RsRefBase(held).IsLoaded());
}

TEST_F(RenderResidencyTest, AgesAreUnsignedFrameDifferences) {
    // A stamp just before the counter wrapped is one frame old, and a new
    // record's lag reads as 2^28 frames.
    EXPECT_EQ(RenderResidency::Age(0u, 0xFFFFFFFFu), 1u);
    EXPECT_EQ(RenderResidency::Age(5u, 5u - kRenderFrameLag), kRenderFrameLag);
    // Sixteen frames before the wrap: 32 steps later the counter reads 0x10, and the unsigned
    // difference is still 32.
    SetTextureResidencyFrame(0xFFFFFFF0u);
    const uint32_t texture = LoadedTexture();
    RenderResidency::AddRefs(1, &texture);
    RenderResidency::ReleaseRefs(&texture, 1);
    for (int i = 0; i < 32; ++i)
        RenderResidency::AdvanceFrame();
    RenderResidency::EvictUnused(32);  // 32 frames across the wrap: not more than 32
    EXPECT_TRUE(RsRefBase(texture).IsLoaded());
    RenderResidency::EvictUnused(31);
    EXPECT_FALSE(RsRefBase(texture).IsLoaded());
    // The forced counter value is taken back before the test ends.
    SetTextureResidencyFrame(0);
}

TEST_F(RenderResidencyTest, MakeRoomWithoutARangeAllocatorTriesEverything) {
    ASSERT_EQ(graphics->Pool().Allocator(), nullptr);
    EXPECT_FALSE(RenderResidency::MakeRoom(4096));
    const RenderResidency::RoomStats stats = RenderResidency::LastRoomStats();
    // The age limit falls by 800 a step: 4830, 4030, 3230, 2430, 1630, 830 and 30 make seven
    // evictions, and the two at 0 make nine.
    EXPECT_EQ(stats.evictions, 9u);  // 4830, 4030 ... 30, 0, then 0 again
    EXPECT_EQ(stats.lastAge, 0u);
    EXPECT_EQ(stats.flushes, 2u);
    EXPECT_TRUE(stats.compacted);
    EXPECT_EQ(RenderResidency::LastRoomRequest(), 4096u);
    // A request for no bytes succeeds at once, and the stats start afresh, so the two flushes
    // above are gone.
    EXPECT_TRUE(RenderResidency::MakeRoom(0));
    EXPECT_EQ(RenderResidency::LastRoomStats().flushes, 0u);
}

TEST_F(RenderResidencyTest, AListOfSixtyFourIsReadyWhenAllAre) {
    Array<MaterialRef> materials;
    // With the late one added below, 64 materials fill the 64-bit masks exactly, the case in which
    // a plain shift by the count would be undefined.
    for (uint32_t i = 0; i < 63; ++i) {
        const int32_t row = manager->AddInstance(&Material::StaticRsDescriptor(), new Material);
        materials.PushBack(MaterialRef(RsRefFromRow(uint32_t(row))));
    }
    const std::vector<uint32_t> late =
        PendingRows("late.pak", Material::StaticRsDescriptor(), 1, test::MungedText("Material { }"));
    const std::vector<uint32_t> pendingTexture = PendingRows("textures", Texture::StaticRsDescriptor(), 1);
    materials.PushBack(MaterialRef(late[0]));
    MaterialList* list = MaterialList::Intern(materials);
    ASSERT_EQ(list->Count(), 64u);

    RenderResidency::HoldMaterialList(list);
    RenderResidency::ListEntryState state;
    ASSERT_TRUE(RenderResidency::MaterialListEntry(list, state));
    // Bits 0 to 62 are set; bit 63 belongs to the material that is still loading.
    EXPECT_EQ(state.ready, RenderResidency::AllMaterials(63));
    EXPECT_FALSE(list->IsReady());

    Deliver();  // the last material loads, with a diffuse texture still loading
    Material* last = MaterialRef(late[0]).Get();
    ASSERT_NE(last, nullptr);
    // A loaded material is ready once its textures are too, so bit 63 must stay clear although the
    // material itself has arrived.
    last->textures[Material::kSlotDiffuse] = TextureRef(pendingTexture[0]);
    // Update is the step that looks at the new material, requests its texture and counts it for
    // the list.
    RenderResidency::Update();
    ASSERT_TRUE(RenderResidency::MaterialListEntry(list, state));
    EXPECT_EQ(state.requested, ~uint64_t(0));
    EXPECT_EQ(state.ready, RenderResidency::AllMaterials(63));
    EXPECT_EQ(state.textures, 1u);
    EXPECT_EQ(RenderCount(pendingTexture[0]), 1u);
    EXPECT_FALSE(list->IsReady());
    EXPECT_FALSE(RenderResidency::AreMaterialsLoaded(list->Handles(), 64));

    // Pointing the slot at a loaded texture stands in for the end of the load; the masks follow at
    // the next Update.
    last->textures[Material::kSlotDiffuse] = TextureRef(LoadedTexture());
    RenderResidency::Update();
    ASSERT_TRUE(RenderResidency::MaterialListEntry(list, state));
    EXPECT_EQ(state.ready, ~uint64_t(0));
    EXPECT_TRUE(list->IsReady());
    EXPECT_TRUE(RenderResidency::AreMaterialsLoaded(list->Handles(), 64));

    // The last release lets the textures go and clears the masks; the
    // unheld entry goes at an eviction once it is old enough.
    RenderResidency::ReleaseMaterialList(list);
    ASSERT_TRUE(RenderResidency::MaterialListEntry(list, state));
    EXPECT_EQ(state.ready, 0u);
    EXPECT_EQ(state.textures, 0u);
    EXPECT_FALSE(list->IsReady());
    EXPECT_EQ(RenderCount(pendingTexture[0]), 0u);
    EXPECT_EQ(list->References(), 2);  // the caller's and the entry's
    RenderResidency::AdvanceFrame();
    RenderResidency::EvictUnused(0);
    EXPECT_FALSE(RenderResidency::MaterialListEntry(list, state));
    // The eviction gave back the entry's reference, so the one from Intern remains and is released
    // here by the test.
    EXPECT_EQ(list->References(), 1);
    list->Release();
}

TEST_F(RenderResidencyTest, ForgetAllUncountsEverything) {
    const uint32_t texture = LoadedTexture();
    const uint32_t handle = LoadedMeshSet(2);
    RenderResidency::AddRefs(1, &texture);
    RenderResidency::AddLODRefs(0, handle);
    // Lets the set become tracked first, so that ForgetAll has both a counted texture and a
    // tracked set to clear.
    RenderResidency::Sweep();
    RenderResidency::ForgetAll();
    EXPECT_EQ(RenderCount(texture), kRenderCountUncounted);
    const MeshSet* set = MeshSetRef(handle).Get();
    EXPECT_EQ((set->levels[0].renderCount & ~kRenderCountHoldsRow), kRenderCountUncounted);
    // The stamp is put a full lag behind the current frame, so the level reads as long unused.
    EXPECT_EQ(set->levels[0].lastUsedFrame, RenderResidency::GlobalFrame() - kRenderFrameLag);
    EXPECT_FALSE(RenderResidency::CoarseDetail());
}

}  // namespace
}  // namespace Yx
