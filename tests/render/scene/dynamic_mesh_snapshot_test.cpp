/*
 * Prepares snapshots of dynamic render meshes and checks what this leaves in the snapshot, its
 * frame and the mesh's skeleton. A test spawns entities on resident mesh sets, then places a
 * snapshot in the frame's arena and prepares it for one detail level. Skinning blocks are shared
 * through the root skeleton and tied to the frame number, so a test that prepares a skinned mesh
 * again first resets the frame and raises its number. Materials stay shared unless a modifier
 * applies, in which case the frame holds a copy. The last tests check the arena budget and the
 * foliage defaults without the fixture.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "animation/simulation_chain.h"
#include "animation/skeleton.h"
#include "animation/skinning_block.h"
#include "animation/test_rigs.h"
#include "core/task_dispatcher.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/typed_attribute_modifier.h"
#include "render/device/material.h"
#include "render/device/mesh.h"
#include "render/scene/co_render_foliage.h"
#include "render/scene/material_list.h"
#include "render/scene/mesh_instance.h"
#include "render/scene/mesh_snapshot.h"
#include "render/scene/render_mesh_hooks.h"
#include "render/scene/render_mesh_update_task.h"
#include "render/scene/render_residency_test_support.h"
#include "render/scene/scene_frame.h"

namespace Yx {
namespace {

// Render meshes on resident mesh sets of two materials, on entities with a
// skeleton of a six-joint rig of two detail levels (6 and 3 joints).
class DynamicMeshSnapshotTest : public test::ResidencyFixture {
protected:
    void SetUp() override {
        test::ResidencyFixture::SetUp();
        // Kept by value, because a test may install its own simulation hook; TearDown puts the
        // whole set back.
        saved = GetRenderMeshHooks();
        // The pool must exist before the frame that takes its arena from it.
        SceneFrame::InitArenaPool();
        frame = std::make_unique<SceneFrame>();
        frame->number = 48880;
        test::AddChain(rig, 6, vec3{0.0f, 1.0f, 0.0f});
        const uint8_t counts[2] = {6, 3};
        // Level 0 uses all six joints and level 1 only three, so level 1 is the coarsest a
        // skeleton of this rig can be asked for.
        rig.SetLevelJointCounts(counts, 2);
        for (MaterialRef& ref : materialRefs) {
            auto* material = new Material;
            // The known starting value for the blend worked out in the modifier test.
            material->transparency = 1.0f;
            const int32_t row = manager->AddInstance(&Material::StaticRsDescriptor(), material);
            ASSERT_GE(row, 0);
            ref = MaterialRef(RsRefFromRow(uint32_t(row)));
        }
        domain = std::make_unique<Domain>(Name::Intern("SnapshotDomain"));
    }
    void TearDown() override {
        // The order matters: the frame goes first, as its snapshots point at components and its
        // arena belongs to the pool. The entities are then destroyed through their domain, and
        // each world works off its destroy list while the domain still exists. The pool is freed
        // only when no frame is left.
        frame.reset();
        domain->DestroyEntities();
        for (auto& world : worlds)
            if (world != nullptr)
                world->ProcessDestroyList();
        domain.reset();
        for (auto& world : worlds)
            world.reset();
        SceneFrame::FreeArenaPool();
        GetRenderMeshHooks() = saved;
        test::ResidencyFixture::TearDown();
    }

    // levels levels, each mesh resident, drawable (render flag bit 4) and
    // skinning with joints up to maxJoint.
    MeshSetRef MakeSet(uint8_t levels, int16_t maxJoint) {
        const MeshSetRef set(LoadedMeshSet(levels));
        for (uint32_t j = 0; j < levels; ++j) {
            LODData& level = set.Get()->levels[j];
            const int32_t row = manager->AddInstance(&Mesh::StaticRsDescriptor(), graphics->CreateMesh());
            level.mesh = MeshRef(RsRefFromRow(uint32_t(row)));
            level.materials.PushBack(materialRefs[0]);
            level.materials.PushBack(materialRefs[1]);
            // Both materials go on every level, so each snapshot has two slots, with slot 0 on
            // materialRefs[0] and slot 1 on materialRefs[1].
            level.flags = 0x10;
            // The highest joint index, not a count: 4 means joints 0 to 4, a block of five. Tests
            // that need no skinning pass -1.
            level.maxJoint = maxJoint;
        }
        return set;
    }
    EntityWorld& World(uint32_t index) {
        // Worlds are made on first use, so a slot may stay null and TearDown has to test for it.
        if (worlds[index] == nullptr)
            worlds[index] = std::make_unique<EntityWorld>(index);
        return *worlds[index];
    }
    // A render mesh on an entity of world; with a skeleton of its own, or
    // one whose skeleton parent is parent.
    CoRenderMesh* Spawn(const MeshSetRef& set, uint32_t world = WORLD_Debug, bool skeleton = true,
                        const Entity* parent = nullptr, CoRenderMesh* mesh = nullptr) {
        // The running number gives each entity its own name within the shared domain: Thing1,
        // Thing2 and so on.
        Entity* entity = Entity::Create(Name::Intern(("Thing" + std::to_string(++spawned)).c_str()), &World(world),
                                        domain.get());
        EXPECT_TRUE(entity->AddComponent(new CoTransform));
        if (mesh == nullptr)
            mesh = new CoRenderMesh;
        // The mesh set is assigned before the skeleton component is added, so the set's values
        // must still reach a skeleton that arrives later; the blend-shape test relies on this.
        mesh->SetMeshSet(set);
        EXPECT_TRUE(entity->AddComponent(mesh));
        if (skeleton) {
            auto* component = new CoSkeleton;
            EXPECT_TRUE(entity->AddComponent(component));
            // A component with a parent gets no skeleton of its own here, so its joints can come
            // only from the parent's entity.
            if (parent != nullptr)
                component->SetSkeletonParent(parent);
            else
                component->AdoptSkeleton(new Skeleton(&rig));
        }
        // Comes last, because the material lists it marks exist only once the mesh set is
        // assigned.
        SetReady(mesh->GetMeshInstance());
        return mesh;
    }
    static void SetReady(const MeshInstance& instance) {
        // Walks every possible level and skips those without a list. The cast is needed because
        // the instance hands out its lists as const.
        for (uint32_t j = 0; j < MeshInstance::kMaxLevels; ++j)
            if (const MaterialList* list = instance.LevelMaterials(j))
                const_cast<MaterialList*>(list)->SetReady(true);
    }
    DynamicMeshSnapshot* Prepare(CoRenderMesh& mesh, int32_t level = 0, TaskDispatcher* batch = nullptr) {
        // The snapshot lives in the frame's arena, so the returned pointer is good only until the
        // next frame->Reset(). A test that prepares several meshes for one frame must not reset in
        // between.
        auto* snapshot = frame->Place<DynamicMeshSnapshot>();
        EXPECT_NE(snapshot, nullptr);
        frame->dynamicMeshes.PushBack(snapshot);
        snapshot->component = &mesh;
        snapshot->level = level;
        snapshot->colour = 1;
        // With a null batch there is no dispatcher to queue the skinning job on; tests that count
        // jobs pass their own.
        snapshot->Prepare(*frame, vec3{0, 0, 0}, batch, *frame->Arena());
        return snapshot;
    }
    static Skeleton* SkeletonOf(CoRenderMesh& mesh) { return CoSkeleton::Of(mesh.GetEntity())->GetSkeleton(); }

    RenderMeshHooks saved;
    std::unique_ptr<SceneFrame> frame;
    Rig rig;
    MaterialRef materialRefs[2];
    std::unique_ptr<Domain> domain;
    std::unique_ptr<EntityWorld> worlds[kSimWorldCount];
    int spawned = 0;
};

TEST_F(DynamicMeshSnapshotTest, SkinningRunsOnTheRootSkeletonOncePerFrame) {
    CoRenderMesh* mech = Spawn(MakeSet(1, 4));
    // The weapon needs only joints 0 to 2, which the mech's block of five already covers.
    CoRenderMesh* weapon = Spawn(MakeSet(1, 2), WORLD_Debug, true, mech->GetEntity());
    CoRenderMesh* rigid = Spawn(MakeSet(1, 4), WORLD_Debug, false);
    TaskDispatcher batch(0, 0, nullptr, 1);

    const DynamicMeshSnapshot* mechSnapshot = Prepare(*mech, 0, &batch);
    ASSERT_NE(mechSnapshot->skinning, nullptr);
    EXPECT_EQ(mechSnapshot->skinning->count, 5);
    // The job runs on the frame's batch.
    EXPECT_EQ(batch.Tasks().Count(), 1u);
    // The attached weapon skins from the mech's skeleton: its block of this
    // frame serves, no second job.
    const DynamicMeshSnapshot* weaponSnapshot = Prepare(*weapon, 0, &batch);
    EXPECT_EQ(weaponSnapshot->skinning, mechSnapshot->skinning);
    EXPECT_EQ(batch.Tasks().Count(), 1u);
    // Finishes the queued job while the frame and the skeletons still exist; both go in TearDown.
    batch.Wait(true);
    // Without a skeleton the mesh is not skinned.
    EXPECT_EQ(Prepare(*rigid)->skinning, nullptr);
    // No blend shapes: nothing waits for the finalize step.
    EXPECT_TRUE(frame->earlyFinalize.IsEmpty());
    // All three drew.
    EXPECT_EQ(frame->drawables.Count(), 3u);
}

TEST_F(DynamicMeshSnapshotTest, BlendShapedMeshesWaitForTheFinalizeStepWithTheWeights) {
    // The channel has to be in the rig before Spawn builds a skeleton from it.
    rig.Channels().PushBack(RigNameRecord{});
    const MeshSetRef set = MakeSet(2, 4);
    set.Get()->blendshapeLOD = 1;
    auto* shaped = new MeshSubset;
    shaped->blendShapeWeights.PushBack(0);
    // Only the mesh of level 0 gets a subset with a blend-shape weight, and just one, hence the
    // counts of 1 below and the null block for level 1.
    set.Get()->levels[0].mesh.GetIfResident()->subsets.PushBack(shaped);
    CoRenderMesh* mesh = Spawn(set);
    // The set's blend-shape level reaches the skeleton's channel level.
    EXPECT_EQ(CoSkeleton::Of(mesh->GetEntity())->ChannelLevel(), 1);
    const DynamicMeshSnapshot* snapshot = Prepare(*mesh);
    ASSERT_EQ(frame->earlyFinalize.Count(), 1u);
    EXPECT_EQ(frame->earlyFinalize[0], snapshot);
    ASSERT_NE(snapshot->blendShapes, nullptr);
    EXPECT_EQ(snapshot->blendShapes->weightCount, 1u);
    EXPECT_EQ(snapshot->blendShapes->sliceCapacity, 1u);
    // The coarser level's mesh has none.
    frame->Reset();
    // Reset empties the frame's lists, and the new number makes this a different frame to the
    // skeleton, so nothing made for the last one is taken as current.
    ++frame->number;
    EXPECT_EQ(Prepare(*mesh, 1)->blendShapes, nullptr);
    EXPECT_TRUE(frame->earlyFinalize.IsEmpty());
}

// Only the address and the count of this array are compared; its contents play no part.
const SimulationChain g_chains[1] = {};
// At namespace scope so that the hook, a lambda without captures, can read it while the test
// changes it between frames.
bool g_simulationReady = true;

TEST_F(DynamicMeshSnapshotTest, SimulatedJointsOnlyWhileTheStateByteIsClear) {
    CoRenderMesh* mesh = Spawn(MakeSet(1, 4));
    Skeleton* skeleton = SkeletonOf(*mesh);
    // Without the hook the skeleton keeps what the simulation published.
    skeleton->SetSimulationChains(g_chains, 1);
    Prepare(*mesh);
    EXPECT_EQ(skeleton->SimulationChains(), g_chains);

    // The hook fills in the chains even when it returns false. The null pointer expected in that
    // case shows that the return value decides, not the outputs, and that chains published earlier
    // are removed.
    GetRenderMeshHooks().simulationJoints = [](const Entity&, const SimulationChain*& chains, uint32_t& count) {
        chains = g_chains;
        count = 1;
        return g_simulationReady;
    };
    g_simulationReady = false;
    frame->Reset();
    ++frame->number;
    ASSERT_NE(Prepare(*mesh)->skinning, nullptr);
    EXPECT_EQ(skeleton->SimulationChains(), nullptr);
    g_simulationReady = true;
    frame->Reset();
    ++frame->number;
    Prepare(*mesh);
    EXPECT_EQ(skeleton->SimulationChains(), g_chains);
    EXPECT_EQ(skeleton->SimulationChainCount(), 1u);
}

// Each case spawns a fresh entity on its own mesh set, so neither an earlier detail request nor
// the meshes stripped for the not-ready case carry over. The set has three levels but the rig two,
// so drawn level 2 becomes detail level min(2, 1) = 1.
TEST_F(DynamicMeshSnapshotTest, TheSkeletonFollowsTheDrawnLevelOutsideTheGameWorld) {
    struct Case {
        uint32_t world;
        int32_t level;
        bool ready;
        uint8_t detail;
    };
    const Case cases[] = {
        {WORLD_Debug, 0, true, 0},
        {WORLD_Debug, 1, true, 1},
        {WORLD_Debug, 2, true, 1},   // clamped to the rig's coarsest level
        {WORLD_Debug, 0, false, 1},  // no level loaded or wanted: the coarsest
        {WORLD_Game, 2, true, 0},    // shared state: this camera stays out
    };
    for (const Case& c : cases) {
        CoRenderMesh* mesh = Spawn(MakeSet(3, 4), c.world);
        if (!c.ready)
            for (uint32_t j = 0; j < 3; ++j)
                const_cast<MeshSet*>(mesh->GetMeshInstance().LoadedMeshSet())->levels[j].mesh = MeshRef();
        // Level -1 stands for no level to draw, and must still leave the skeleton with a valid
        // request.
        Prepare(*mesh, c.ready ? c.level : -1);
        EXPECT_EQ(SkeletonOf(*mesh)->RequestedDetailLevel(), c.detail) << c.world << " " << c.level;
    }
}

// A float modifier of attribute on a material.
MaterialModifiers Modify(const MaterialRef& material, const char* attribute, float value) {
    // The modifier is allocated here and stays with the caller, which deletes it after the
    // snapshot has been prepared.
    auto* modifier = new FloatAttributeModifier;
    modifier->SetAttributeName(Name::Intern(attribute));
    modifier->SetValue(value);
    MaterialModifiers group;
    group.material = material;
    group.modifiers.PushBack(modifier);
    return group;
}

TEST_F(DynamicMeshSnapshotTest, ModifiedSlotsDrawArenaCopies) {
    // A group keyed on material 1, and one keyed on the null handle, which
    // stands for every slot only with the modify-all flag.
    struct Case {
        bool nullKey;
        bool modifyAll;
        bool modified[2];
    };
    const Case cases[] = {
        {false, false, {false, true}},
        {true, false, {false, false}},
        {true, true, {true, true}},
    };
    const Material* shared[2] = {materialRefs[0].GetIfResident(), materialRefs[1].GetIfResident()};
    for (const Case& c : cases) {
        // Empties modifiedMaterials, so the count below covers this case alone. The frame number
        // can stay, as these meshes have no skeleton and no block tied to a frame.
        frame->Reset();
        CoRenderMesh* mesh = Spawn(MakeSet(1, -1), WORLD_Debug, false);
        Array<MaterialModifiers> groups;
        groups.PushBack(Modify(c.nullKey ? MaterialRef() : materialRefs[1], "Transparency", 0.25f));
        mesh->GetMeshInstance().SetMaterialModifiers(groups, c.modifyAll);
        // Weights the modifier by half: 1 + (0.25 - 1) * 0.5 = 0.625. At full weight the copy
        // would reach 0.25.
        mesh->SetMaterialModifierAlpha(0.5f);
        const DynamicMeshSnapshot* snapshot = Prepare(*mesh);
        ASSERT_EQ(snapshot->materials.Count(), 2u);
        uint32_t copies = 0;
        for (uint32_t slot = 0; slot < 2; ++slot) {
            // Compares addresses, not values: a modified slot points at a copy, an untouched one
            // at the shared material itself.
            EXPECT_EQ(snapshot->materials[slot] != shared[slot], c.modified[slot]) << c.nullKey << c.modifyAll << slot;
            if (!c.modified[slot])
                continue;
            ++copies;
            // Set at half weight: halfway from 1 to 0.25; the shared one
            // stays as it was.
            EXPECT_FLOAT_EQ(snapshot->materials[slot]->transparency, 0.625f);
            EXPECT_EQ(shared[slot]->transparency, 1.0f);
        }
        EXPECT_EQ(frame->modifiedMaterials.Count(), copies);
        // The copy's render flags (transparent) reach the snapshot.
        const uint32_t expected = RenderSnapshot::MapMaterialFlags(Material::GetRenderFlags(snapshot->materials[1]));
        EXPECT_EQ(snapshot->flags & expected, expected);
        for (const MaterialModifiers& group : groups)
            for (const AttributeModifier* modifier : group.modifiers)
                delete modifier;
        mesh->GetMeshInstance().ClearMaterialModifiers();
    }
}

TEST_F(DynamicMeshSnapshotTest, AFullArenaKeepsTheSharedMaterial) {
    CoRenderMesh* mesh = Spawn(MakeSet(1, -1), WORLD_Debug, false);
    Array<MaterialModifiers> groups;
    groups.PushBack(Modify(materialRefs[0], "Transparency", 0.25f));
    mesh->GetMeshInstance().SetMaterialModifiers(groups, false);
    // This frame is the one asked to hold the copy, while the arena passed to Prepare is the
    // fixture's own. That arena does not stand in for the copy: slot 0 keeps the shared material
    // and no modified material is recorded.
    SceneFrame bare(false);
    DynamicMeshSnapshot snapshot;
    snapshot.component = mesh;
    snapshot.colour = 1;
    snapshot.Prepare(bare, vec3{0, 0, 0}, nullptr, *frame->Arena());
    ASSERT_EQ(snapshot.materials.Count(), 2u);
    EXPECT_EQ(snapshot.materials[0], materialRefs[0].GetIfResident());
    EXPECT_TRUE(bare.modifiedMaterials.IsEmpty());
    delete groups[0].modifiers[0];
    mesh->GetMeshInstance().ClearMaterialModifiers();
}

TEST_F(DynamicMeshSnapshotTest, FoliageSwaysAndOwnerValuesReachTheModifiers) {
    // The fields set here differ from one another where they feed different outputs, so a value
    // sent to the wrong modifier shows up.
    auto* foliage = new CoRenderFoliage;
    foliage->params.branchFlutter = 0.5f;
    foliage->instanceColour[0] = 0.5f;
    foliage->colourFactor[0] = 0.5f;
    foliage->instanceScalar = 3.0f;
    foliage->extraScalars[7] = 2.0f;
    Spawn(MakeSet(1, -1), WORLD_Debug, false, nullptr, foliage);
    const DynamicMeshSnapshot* snapshot = Prepare(*foliage);
    ASSERT_NE(snapshot->swayBlock, nullptr);
    EXPECT_EQ(snapshot->swayBlock[15], 1.0f);
    EXPECT_EQ(snapshot->swayBlock[19], 1.5f);
    // Instance colour times colour factor, 0.5 * 0.5 = 0.25; diffuse and specular both receive the
    // product, while the scalars below pass through unchanged.
    EXPECT_FLOAT_EQ(snapshot->modifiers.diffuse.x, 0.25f);
    EXPECT_FLOAT_EQ(snapshot->modifiers.specular.x, 0.25f);
    EXPECT_EQ(snapshot->modifiers.layerStrength, 3.0f);
    EXPECT_EQ(snapshot->modifiers.customOffsets[7], 2.0f);
    // A plain render mesh has no sway.
    EXPECT_EQ(Prepare(*Spawn(MakeSet(1, -1), WORLD_Debug, false))->swayBlock, nullptr);
}

TEST(DynamicMeshSnapshot, TenThousandFitTheFrameArena) {
    // A frame of 10,000 drawn render meshes: their snapshots (each placed on
    // a 16-byte boundary) and one update task per 32 meshes.
    const auto placed = [](size_t bytes) { return (bytes + 15) / 16 * 16; };
    // Rounding up to 16 takes 17 bytes to 32 and leaves 16 as it is. The task count rounds up too:
    // (10000 + 31) / 32 = 313, the last task taking the 16 meshes left after 312 full ones.
    const size_t bytes =
        10000 * placed(sizeof(DynamicMeshSnapshot)) + (10000 + 31) / 32 * sizeof(RenderMeshUpdateTask);
    EXPECT_LT(bytes, SceneFrame::kArenaBytes);
}

TEST(CoRenderFoliage, DefaultsAndAttributes) {
    const CoRenderFoliage foliage;
    const FoliageSimParams& p = foliage.params;
    EXPECT_EQ(p.windDirection.x, 1.0f);
    EXPECT_EQ(p.windResponseMag, 1.0f);
    EXPECT_EQ(p.branchWindResponseMag, 0.3f);
    EXPECT_EQ(p.windResponseFreq.y, 0.9f);
    EXPECT_EQ(p.leafFlutter, 1.5f);
    EXPECT_EQ(p.branchBendRange.x, -1.0f);
    EXPECT_EQ(p.leafBendRange.x, -0.2f);
    EXPECT_EQ(p.branchWavelength, 0.1f);
    const AttributeList& list = CoRenderFoliage::GetAttributeList();
    const AttributeList& base = CoRenderMesh::GetAttributeList();
    // The inherited attributes come first and foliage adds twelve, so its own run from index
    // base.Count() to base.Count() + 11. Adding, removing or reordering one breaks these checks.
    ASSERT_EQ(list.Count(), base.Count() + 12);
    EXPECT_STREQ(list[base.Count()]->GetName().CStr(), "Params");
    EXPECT_STREQ(list[base.Count() + 1]->GetName().CStr(), "WindResponseMag");
    EXPECT_STREQ(list[list.Count() - 1]->GetName().CStr(), "LeafWavelength");
}

}  // namespace
}  // namespace Yx
