/*
 * Checks how render snapshots are derived from flags, decals and mesh instances. In the mesh tests
 * the fixture builds a mesh set and an instance on it, places a snapshot in the frame's arena and
 * calls Prepare, which sorts the snapshot into the frame's draw lists. Results are read from those
 * lists, the snapshot's fade and flags, and the waiting flag on the instance. That flag carries
 * state from one Prepare to the next, so the order of calls matters.
 */
#include "render/scene/render_snapshot.h"

#include <gtest/gtest.h>

#include <memory>

#include "render/scene/decal_snapshot.h"
#include "render/scene/material_list.h"
#include "render/scene/mesh_instance.h"
#include "render/scene/mesh_snapshot.h"
#include "render/scene/render_residency_test_support.h"
#include "render/scene/scene_frame.h"

namespace Yx {
namespace {

TEST(RenderSnapshot, InstanceAndMaterialFlagMapping) {
    struct Case {
        uint32_t bit;
        uint32_t instance;
        uint32_t material;
    };
    // The two mappings differ at three bits: 0 and 10 give no material flag, and bit 3 gives 0x10
    // for the instance but 0x12 for the material.
    const Case cases[] = {
        {0, 0x2, 0},           {1, 0x4, 0x4},       {2, 0x8, 0x8},       {3, 0x10, 0x12},
        {4, 0x200, 0x200},     {5, 0x400, 0x400},   {6, 0x800, 0x800},   {7, 0x1000, 0x1000},
        {8, 0x2000, 0x2000},   {9, 0x8000, 0x8000}, {10, 0x40000, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RenderSnapshot::MapInstanceFlags(1u << c.bit), c.instance) << c.bit;
        EXPECT_EQ(RenderSnapshot::MapMaterialFlags(1u << c.bit), c.material) << c.bit;
    }
    // All eleven bits at once give the union of the instance column: 0x1E + 0xE00 + 0xB000 +
    // 0x40000.
    EXPECT_EQ(RenderSnapshot::MapInstanceFlags(0x7FF), 0x4BE1Eu);
}

TEST(DecalSnapshot, FadesByAgeAndLifetime) {
    struct Case {
        float inverseFadeIn, inverseFadeOut, age, lifetime, opacity, fade;
    };
    // An inverse time of -1 turns that fade off. Fading in gives age times inverse, 1 * 0.5 = 0.5;
    // fading out gives the remaining life times inverse, (10 - 8) * 0.25 = 0.5. Past the lifetime
    // the product is negative, -0.25, and is held at 0.
    const Case cases[] = {
        {-1.0f, -1.0f, 5.0f, 10.0f, 3.0f, 1.0f},   // no fades: opacity clamped to 1
        {-1.0f, -1.0f, 5.0f, 10.0f, 0.4f, 0.4f},
        {0.5f, -1.0f, 1.0f, 10.0f, 1.0f, 0.5f},    // fading in
        {-1.0f, 0.25f, 8.0f, 10.0f, 1.0f, 0.5f},   // fading out
        {-1.0f, 0.25f, 11.0f, 10.0f, 1.0f, 0.0f},  // past its lifetime
    };
    for (const Case& c : cases) {
        DecalRecord decal;
        decal.inverseFadeIn = c.inverseFadeIn;
        decal.inverseFadeOut = c.inverseFadeOut;
        decal.age = c.age;
        decal.lifetime = c.lifetime;
        decal.opacity = c.opacity;
        const DecalSnapshot snapshot(decal);
        EXPECT_FLOAT_EQ(snapshot.fade, c.fade) << c.age;
        EXPECT_EQ(snapshot.flags, 0x20002u);
        EXPECT_EQ(snapshot.sortKey, 0);
    }
}

// A frame and a mesh instance on a resident two-level set whose meshes are
// resident or loading.
class MeshSnapshotPrepareTest : public test::ResidencyFixture {
protected:
    void SetUp() override {
        test::ResidencyFixture::SetUp();
        SceneFrame::InitArenaPool();
        frame = std::make_unique<SceneFrame>();
    }
    void TearDown() override {
        // The frame's snapshots point at the instance, so the frame goes first. The instance in
        // turn goes before the resource system that holds its mesh set.
        frame.reset();
        instance.reset();
        SceneFrame::FreeArenaPool();
        test::ResidencyFixture::TearDown();
    }

    // Builds a new two-level set and puts the instance on level 0. The meshes are either added as
    // loaded rows or left as rows whose load has not been delivered, and renderFlags goes to both
    // levels.
    void MakeInstance(bool resident, uint32_t renderFlags) {
        const uint32_t handle = LoadedMeshSet(2);
        MeshSet* set = MeshSetRef(handle).Get();
        // The handle makes the file and row names differ between calls, as one test may build
        // several instances.
        const std::vector<uint32_t> pending =
            PendingRows(("snap" + std::to_string(handle)).c_str(), Mesh::StaticRsDescriptor(), 2);
        for (uint32_t j = 0; j < 2; ++j) {
            const int32_t row = manager->AddInstance(&Mesh::StaticRsDescriptor(), graphics->CreateMesh());
            set->levels[j].mesh = resident ? MeshRef(RsRefFromRow(uint32_t(row))) : MeshRef(pending[j]);
            set->levels[j].flags = uint16_t(renderFlags);
        }
        instance = std::make_unique<MeshInstance>();
        instance->SetMeshSet(MeshSetRef(handle));
        instance->SetRequestedLOD(0);
        instance->SwitchToLOD(0);
        // Comes after the switch to a level, because the instance's material lists are looked up
        // here and may be null before that.
        SetReady(true);
    }
    // Sets readiness on the lists directly, without loading materials through the tracker. The
    // cast is needed because the instance hands its lists out as const.
    void SetReady(bool ready) {
        for (const MaterialList* list : {instance->CurrentMaterials(), instance->RequestedMaterials()})
            if (list != nullptr)
                const_cast<MaterialList*>(list)->SetReady(ready);
    }

    // Fills the inputs before calling Prepare, which reads them. The snapshot stays in the frame's
    // arena, so the pointer is good until the frame is reset.
    StaticMeshSnapshot* Prepared(float fade = 1.0f, uint8_t nearByte = 0) {
        auto* snapshot = frame->Place<StaticMeshSnapshot>();
        EXPECT_NE(snapshot, nullptr);
        frame->staticMeshes.PushBack(snapshot);
        snapshot->instance = instance.get();
        snapshot->fade = fade;
        snapshot->colour = 1;
        snapshot->nearByte = nearByte;
        snapshot->Prepare(*frame, vec3{0, 0, 0}, nullptr, *frame->Arena());
        return snapshot;
    }

    std::unique_ptr<SceneFrame> frame;
    std::unique_ptr<MeshInstance> instance;
};

TEST_F(MeshSnapshotPrepareTest, ListsFollowTheMappedFlags) {
    struct Case {
        uint32_t renderFlags;
        float fade;
        uint8_t nearByte;
        uint32_t drawables, depth, glow, list1000;
    };
    // By the mapping tested above, 0x10 becomes 0x200, 0x20 becomes 0x400, 0x80 becomes 0x1000,
    // and the extra bit in 0x410 becomes 0x40000.
    const Case cases[] = {
        {0x10, 1.0f, 0, 1, 1, 0, 0},      // drawable: also in the depth list
        {0x410, 1.0f, 0, 1, 0, 0, 0},     // bit 10: out of the depth list ...
        {0x410, 1.0f, 1, 1, 1, 0, 0},     // ... unless near
        {0x20, 1.0f, 0, 0, 0, 1, 0},      // glow
        {0x80, 1.0f, 0, 0, 0, 0, 1},      // the 0x1000 list
        {0x10, 0.0009f, 0, 0, 0, 0, 0},   // faded out: no list
    };
    for (const Case& c : cases) {
        // Clears the lists so that counts do not add up over the cases, and does so before
        // MakeInstance destroys the instance the old snapshots point to.
        frame->Reset();
        MakeInstance(true, c.renderFlags);
        StaticMeshSnapshot* snapshot = Prepared(c.fade, c.nearByte);
        EXPECT_EQ(frame->drawables.Count(), c.drawables) << c.renderFlags << " " << c.fade;
        EXPECT_EQ(frame->depthList.Count(), c.depth) << c.renderFlags;
        EXPECT_EQ(frame->glow.Count(), c.glow) << c.renderFlags;
        EXPECT_EQ(frame->list1000.Count(), c.list1000) << c.renderFlags;
        EXPECT_NE(snapshot->flags & RenderSnapshot::kFlag_StaticSnapshot, 0u);
        EXPECT_EQ((snapshot->flags & RenderSnapshot::kFlag_Fading) != 0, c.fade < 1.0f);
    }
}

TEST_F(MeshSnapshotPrepareTest, AnUndrawableInstanceDrawsNothingThenFadesIn) {
    MakeInstance(true, 0x10);
    SetReady(false);
    // This failed attempt marks the instance as waiting, and the fade is measured from its time.
    frame->buildTime = 10.0f;
    Prepared();
    EXPECT_EQ(frame->drawables.Count(), 0u);
    EXPECT_NE(instance->flags & MeshInstance::kFlag_WaitingToFade, 0u);

    SetReady(true);
    frame->buildTime = 10.125f;
    StaticMeshSnapshot* snapshot = Prepared();
    EXPECT_EQ(frame->drawables.Count(), 1u);
    // 0.125 after the failed attempt the fade is half done, so it takes 0.25 in all. At 10.3 that
    // time has passed, the fade is held at 1 and the waiting flag is cleared.
    EXPECT_NEAR(snapshot->fade, 0.5f, 1e-5f);
    frame->buildTime = 10.3f;
    snapshot = Prepared();
    EXPECT_EQ(snapshot->fade, 1.0f);
    EXPECT_EQ(instance->flags & MeshInstance::kFlag_WaitingToFade, 0u);

    // A loading mesh: nothing drawn either.
    frame->Reset();
    // MakeInstance marks the materials ready, so the missing mesh alone keeps the instance from
    // being drawn.
    MakeInstance(false, 0x10);
    Prepared();
    EXPECT_EQ(frame->drawables.Count(), 0u);
}

TEST_F(MeshSnapshotPrepareTest, FoliageFlutterBelowOneReachesTheShaderAsOne) {
    MakeInstance(true, 0x10);
    FoliageSimParams params;
    params.branchFlutter = 0.25f;
    params.leafFlutter = 3.0f;
    params.branchBendRange = vec2{1.0f, 3.0f};
    // Built by hand, since Prepared has no way to set the foliage and scale that Prepare must
    // find.
    auto* snapshot = frame->Place<StaticMeshSnapshot>();
    frame->staticMeshes.PushBack(snapshot);
    snapshot->instance = instance.get();
    snapshot->foliage = &params;
    snapshot->scale = 2.0f;
    snapshot->colour = 1;
    snapshot->Prepare(*frame, vec3{0, 0, 0}, nullptr, *frame->Arena());
    ASSERT_NE(snapshot->swayBlock, nullptr);
    // The branch flutter of 0.25 is raised to 1, while the leaf flutter of 3 passes unchanged.
    EXPECT_EQ(snapshot->swayBlock[15], 1.0f);
    EXPECT_EQ(snapshot->swayBlock[19], 3.0f);
    // The bend range of 1 to 3 at scale 2 fits a scaled start, 1 * 2 = 2, followed by a scaled
    // width, (3 - 1) * 2 = 4, and not a scaled end of 6.
    EXPECT_EQ(snapshot->swayBlock[10], 2.0f);
    EXPECT_EQ(snapshot->swayBlock[11], 4.0f);
}

}  // namespace
}  // namespace Yx
