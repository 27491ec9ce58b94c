/*
 * Runs render meshes through the steps of a frame by hand: UpdateRenderTransform places the mesh
 * and its bounds, then UpdateShadowReach finds the ground below it and derives the shadow's
 * length. Meshes sit on entities over small mesh sets made resident by the fixture, and hooks
 * stand in for the game's answers about ground, effects and landmarks. The hooks and the ground
 * height cache are global, so the fixture saves or clears them around each test. Further tests
 * cover attributes, the ownership of material modifiers, and the cache by itself.
 */
#include "render/scene/co_render_mesh.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "object/reflection/attribute_list.h"
#include "object/reflection/typed_attribute_modifier.h"
#include "object/text/compiled_attributes.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "object/reflection/typed_attribute.h"
#include "render/device/visual_type_value.h"
#include "render/scene/ground_height_cache.h"
#include "render/scene/render_mesh_hooks.h"
#include "render/scene/render_mesh_test_support.h"
#include "render/scene/render_residency_test_support.h"
#include "support/fixtures/mem_rs_file.h"

namespace Yx {
namespace {

// Render meshes on entities, each on a resident one-level mesh set of type 3.
class CoRenderMeshTest : public test::ResidencyFixture {
protected:
    void SetUp() override {
        test::ResidencyFixture::SetUp();
        // Taken after the base has set up and put back before the base tears down, so hooks
        // installed by one test never reach the next.
        saved = GetRenderMeshHooks();
        // A height left by an earlier test would answer from the cache and keep the query hook
        // from being called.
        GroundHeightCache::Reset();
    }
    void TearDown() override {
        GetRenderMeshHooks() = saved;
        GroundHeightCache::Reset();
        test::ResidencyFixture::TearDown();
    }
    // Returns a raw pointer that the caller hands to an entity. The unit sphere about the origin
    // is what later expectations build on: a scale of 2 gives a world radius of 2, and the shadow
    // reach starts from a radius of 1.
    CoRenderMesh* NewMesh() {
        auto* mesh = new CoRenderMesh;
        const MeshSetRef set(LoadedMeshSet(1));
        set.Get()->boundingSphere = Sphere{vec3{0, 0, 0}, 1.0f};
        set.Get()->boundingBox = Box3(vec3{-1, -1, -1}, vec3{1, 1, 1});
        set.Get()->visualType = 3;
        mesh->SetMeshSet(set);
        return mesh;
    }
    static CoTransform* TransformOf(CoRenderMesh& mesh) { return mesh.GetEntity()->GetCoTransform(); }

    RenderMeshHooks saved;
};

// The hook lambdas capture nothing, so they count and answer through these globals. A test that
// reads a counter sets it to 0 first.
int g_effectResets = 0;
float g_characterHeight = 0.0f;
int g_groundQueries = 0;

TEST_F(CoRenderMeshTest, AMovingParentRebuildsTheChild) {
    CoRenderMesh* root = NewMesh();
    CoRenderMesh* child = NewMesh();
    test::MechWithWeapon entities(root, child);
    EXPECT_TRUE(child->UpdateRenderTransform());
    EXPECT_TRUE(child->UpdateRenderTransform());
    // The second call found nothing changed: it still returns true, but the matrix was built only
    // once.
    EXPECT_EQ(child->TransformUpdates(), 1u);
    // Only the parent moves. The child has to notice through its parent's transform, since nothing
    // is called on the child itself.
    TransformOf(*root)->SetAbsPosition(vec3{10, 0, 0});
    EXPECT_TRUE(child->UpdateRenderTransform());
    EXPECT_EQ(child->TransformUpdates(), 2u);
    EXPECT_EQ(child->GetMeshInstance().worldMatrix.GetTranslation().x, 10.0f);
    // Hidden: neither transform nor shadow updates, until shown again.
    child->SetShadowCaster(true);
    HideMessage hide;
    child->HandleMessage(hide);
    EXPECT_FALSE(child->UpdateRenderTransform());
    EXPECT_FALSE(child->UpdateShadowReach(vec3{0, 0, 0}, 1.0f));
    UnhideMessage unhide;
    child->HandleMessage(unhide);
    EXPECT_TRUE(child->UpdateRenderTransform());
    // The caster switch stayed on while hidden, so showing the mesh is enough to bring its shadow
    // back. The transform is updated first because the reach is worked out from the mesh's
    // placement.
    EXPECT_TRUE(child->UpdateShadowReach(vec3{0, 0, 0}, 1.0f));
    EXPECT_NE(child->GetMeshInstance().flags & MeshInstance::kFlag_ShadowThisFrame, 0u);
}

// Prototypes name their sets before the sets load: the mesh takes its set up
// at the first transform update after the load, keeping its own visual type.
TEST_F(CoRenderMeshTest, ASetStillLoadingIsTakenUpOnceResident) {
    const std::string text = test::MungedText("MeshSet { _NonMagicalLODCacheSize = 2; }");
    // The row is only pending here: the reference is valid to hold, but the set has no content
    // until Deliver runs.
    const MeshSetRef late(PendingRows("late.pak", MeshSet::StaticRsDescriptor(), 1, text)[0]);
    auto* mesh = new CoRenderMesh;
    mesh->SetVisualType(4);
    mesh->SetMeshSet(late);
    test::MechWithWeapon entities(mesh, NewMesh());
    EXPECT_EQ(mesh->LoadedMeshSet(), nullptr);
    // Without a loaded set there is nothing to place, so the update reports false and the mesh
    // tries again at the next call.
    EXPECT_FALSE(mesh->UpdateRenderTransform());

    Deliver();
    EXPECT_TRUE(mesh->UpdateRenderTransform());
    ASSERT_NE(mesh->LoadedMeshSet(), nullptr);
    // Two levels, numbered 0 and 1, so the request for level 7 below ends at 1, the last one.
    EXPECT_EQ(mesh->LevelCount(), 2);
    EXPECT_EQ(mesh->visualType, 4);
    // Asked for a level now, it holds one of the set's.
    EXPECT_EQ(mesh->SetRequestedLOD(7), 1);
    // The mesh holds a single reference on the set's levels, taken by the request made after the
    // load.
    EXPECT_EQ(RenderResidency::LODRefCount(late.Value()), 1);
}

TEST_F(CoRenderMeshTest, ScaleSetsTheUnitFlagAndResetsTheEffectOncePerChange) {
    g_effectResets = 0;
    GetRenderMeshHooks().resetEffect = [](Entity&) { ++g_effectResets; };
    CoRenderMesh* mesh = NewMesh();
    test::MechWithWeapon entities(mesh, new CoRenderMesh);
    const MeshInstance& instance = mesh->GetMeshInstance();
    mesh->SetScale(1.0f);
    EXPECT_NE(instance.flags & MeshInstance::kFlag_UnitScale, 0u);
    // The mesh already stood at scale 1, so setting 1 again is no change and leaves the effect
    // alone.
    EXPECT_EQ(g_effectResets, 0);
    mesh->SetScale(2.0f);
    mesh->SetScale(2.0f);
    EXPECT_EQ(g_effectResets, 1);
    // Leaving scale 1 clears the unit flag, and the bounds are marked stale so that the next
    // transform update works them out again: radius 1 times scale 2.
    EXPECT_EQ(instance.flags & (MeshInstance::kFlag_UnitScale | MeshInstance::kFlag_BoundsValid), 0u);
    EXPECT_TRUE(mesh->UpdateRenderTransform());
    EXPECT_EQ(instance.worldSphereRadius, 2.0f);
}

TEST_F(CoRenderMeshTest, GroundComesFromACharacterOrTheCacheOrTheQuery) {
    g_groundQueries = 0;
    // No character hook is set yet, so the ground can come only from the cache or from this query.
    GetRenderMeshHooks().groundHeight = [](const EntityWorld&, const vec3&, float& height) {
        ++g_groundQueries;
        height = -4.0f;
        return true;
    };
    CoRenderMesh* mesh = NewMesh();
    CoRenderMesh* other = NewMesh();
    test::MechWithWeapon entities(mesh, other);
    mesh->SetShadowCaster(true);
    other->SetShadowCaster(true);
    ASSERT_TRUE(mesh->UpdateRenderTransform());
    ASSERT_TRUE(other->UpdateRenderTransform());
    ASSERT_TRUE(mesh->UpdateShadowReach(vec3{0, 0, 0}, 2.0f));
    EXPECT_EQ(mesh->GroundHeight(), -4.0f);
    // The centre is at height 0 and the ground at -4, so the drop is 4; with the sphere's radius
    // of 1 and the factor 2 passed in, the reach is (1 + 4) * 2 = 10.
    EXPECT_EQ(mesh->GetMeshInstance().shadowReach, (1.0f + 4.0f) * 2.0f);
    // The second mesh in the same cell reads the cache.
    ASSERT_TRUE(other->UpdateShadowReach(vec3{0, 0, 0}, 2.0f));
    // Both meshes stand at the same spot and so share a cell: the first fills the entry, the
    // second must not query again.
    EXPECT_EQ(g_groundQueries, 1);
    EXPECT_EQ(GroundHeightCache::Count(), 1u);

    // On a character in ground contact: its height, the cache untouched.
    GroundHeightCache::Reset();
    // Differs from the -4 the query would give, so the height read below shows which source
    // answered.
    g_characterHeight = -1.0f;
    GetRenderMeshHooks().characterGround = [](const Entity&, float& height) {
        height = g_characterHeight;
        return true;
    };
    TransformOf(*mesh)->SetAbsPosition(vec3{30, 0, 0});
    ASSERT_TRUE(mesh->UpdateRenderTransform());
    ASSERT_TRUE(mesh->UpdateShadowReach(vec3{0, 0, 0}, 1.0f));
    EXPECT_EQ(mesh->GroundHeight(), -1.0f);
    EXPECT_EQ(GroundHeightCache::Count(), 0u);
    // Still 1 from the first half of the test: the character's answer comes before both the cache
    // and the query.
    EXPECT_EQ(g_groundQueries, 1);
}

TEST_F(CoRenderMeshTest, AttributesWithoutModifiersAndVisualTypes) {
    CoRenderMesh* mesh = NewMesh();
    test::MechWithWeapon entities(mesh, new CoRenderMesh);
    EXPECT_EQ(mesh->GetMaterialModifierAlpha(), 1.0f);
    mesh->SetMaterialModifierAlpha(0.25f);
    // There is no modifier to hold the value, so the write is dropped and the getter keeps giving
    // the neutral 1.
    EXPECT_EQ(mesh->GetMaterialModifierAlpha(), 1.0f);
    // -1 keeps the set's type across a new set; others stay in force;
    // out of range is clamped.
    EXPECT_EQ(mesh->GetMeshInstance().visualType, 3);
    mesh->SetVisualType(7);
    // Assigning a set brings in its type 3 again, which must not replace the type 7 chosen on the
    // component.
    mesh->SetMeshSet(mesh->GetMeshInstance().GetMeshSet());
    EXPECT_EQ(mesh->GetMeshInstance().visualType, 7);
    mesh->SetVisualType(99);
    EXPECT_EQ(mesh->GetVisualType(), ClampVisualType(99));
    mesh->SetVisualType(-1);
    // A landmark set (type 5) stands for the type the entity's data names:
    // the default type without one; a mesh without an entity keeps 5.
    const MeshSetRef set(LoadedMeshSet(1));
    set.Get()->visualType = kVT_Landmark;
    mesh->SetMeshSet(set);
    EXPECT_EQ(mesh->GetMeshInstance().visualType, kVT_Default);
    // The hook arrives after the set was taken, so the set is assigned once more to have it asked;
    // another set goes in between to make that a real change.
    GetRenderMeshHooks().landmarkVisualType = [](const Entity&) { return int32_t(kVT_Building); };
    mesh->SetMeshSet(MeshSetRef(LoadedMeshSet(1)));
    mesh->SetMeshSet(set);
    EXPECT_EQ(mesh->GetMeshInstance().visualType, kVT_Building);
    // The hook needs an entity to ask about. This mesh has none, so the set's own type stays as it
    // is.
    CoRenderMesh loose;
    loose.SetMeshSet(set);
    EXPECT_EQ(loose.GetMeshInstance().visualType, kVT_Landmark);
}

TEST_F(CoRenderMeshTest, TheRemapSetAttributeGoesThroughTheInstance) {
    using Pairs = SortedArray<MaterialRef, MaterialRef, MaterialRowLess>;
    // The cast succeeds only if the attribute is declared with exactly this pair type, comparison
    // included; it gives typed Get and Set without going through an Any.
    const auto* attribute = dynamic_cast<const TypedAttribute<Pairs>*>(
        CoRenderMesh::GetAttributeList().FindByName("MaterialRemapSet"));
    ASSERT_NE(attribute, nullptr);
    CoRenderMesh* mesh = NewMesh();
    test::MechWithWeapon entities(mesh, new CoRenderMesh);
    const MaterialRef source(RsRefFromRow(3));
    const MaterialRef replacement(RsRefFromRow(4));
    Pairs pairs;
    pairs.Insert(source, replacement);
    attribute->Set(mesh, pairs);
    const Array<MaterialRemap>& remaps = mesh->GetMeshInstance().GetMaterialRemaps();
    ASSERT_EQ(remaps.Count(), 1u);
    EXPECT_EQ(remaps[0].source, source);
    EXPECT_EQ(remaps[0].replacement, replacement);
    // The table is read back from the instance's remap list, so it shows what the instance really
    // uses.
    const Pairs read = attribute->Get(mesh);
    ASSERT_EQ(read.Count(), 1u);
    EXPECT_EQ(read[0].value, replacement);
    // An empty table replaces the old one rather than merging with it, so the remap is gone.
    attribute->Set(mesh, Pairs());
    EXPECT_TRUE(mesh->GetMeshInstance().GetMaterialRemaps().IsEmpty());
}

// The value of the float modifier the instance bound for the null
// material's group (-1 without one).
float BoundValue(const MeshInstance& instance) {
    // Expects one compiled group and returns the first float modifier in it, passing over other
    // types such as a Vec3 one. The result of -1 is told apart from real values because the tests
    // bind only values from 0.125 to 1.
    const auto& compiled = instance.CurrentModifiers().compiled;
    EXPECT_EQ(compiled.Count(), 1u);
    for (uint32_t i = 0; i < compiled.Count(); ++i)
        for (AttributeModifier* modifier : compiled[i].value)
            if (const auto* bound = RTTICast<FloatAttributeModifier>(modifier))
                return bound->Value();
    return -1.0f;
}

TEST_F(CoRenderMeshTest, TheMaterialModifiersFromDataBelongToTheComponent) {
    // Every description read or dropped here is freed exactly once (the
    // sanitizers check the rest).
    auto mesh = std::make_unique<CoRenderMesh>();
    const MeshInstance& instance = mesh->GetMeshInstance();
    // Reads the text into the live component, so descriptions already there can be reused. A
    // stream error counts as failure even when the read itself returns true.
    const auto read = [&](const std::string& values) {
        const std::string text = "{ MaterialModifiers = { \"\" = [" + values + "]; }; }";
        TextInputDataStream in(text.c_str(), text.size());
        return ReadAttributes(in, mesh.get(), CoRenderMesh::GetAttributeList()) && !in.HasError();
    };
    const auto transparency = [](const char* value) {
        return std::string("FloatAttributeModifier { AttributeName = Transparency; Value = ") + value + "; }";
    };
    ASSERT_TRUE(read(transparency("0.5")));
    ASSERT_EQ(mesh->GetMaterialModifiers().Count(), 1u);
    const AttributeModifier* first = mesh->GetMaterialModifiers()[0].value[0];
    ASSERT_EQ(instance.CurrentModifiers().sources.Count(), 1u);
    // The instance refers to the component's own descriptions and makes no copies, so the table
    // must not free one that the instance still uses.
    EXPECT_EQ(instance.CurrentModifiers().sources[0].modifiers[0], first);
    EXPECT_EQ(BoundValue(instance), 0.5f);
    // Read again in place: the same description with its new value, bound
    // again although its address did not change.
    ASSERT_TRUE(read(transparency("0.25")));
    EXPECT_EQ(mesh->GetMaterialModifiers()[0].value[0], first);
    EXPECT_EQ(BoundValue(instance), 0.25f);
    // Another type in its place (the read frees the one it replaces), and a
    // second one.
    ASSERT_TRUE(read("Vec3AttributeModifier { AttributeName = DiffuseColor; }, " + transparency("0.75")));
    // The description behind the pointer first was replaced and freed by this read, so it must not
    // be used from here on.
    ASSERT_EQ(mesh->GetMaterialModifiers()[0].value.Count(), 2u);
    EXPECT_EQ(BoundValue(instance), 0.75f);

    // Set whole: what the new table holds is kept, the rest freed; an Any
    // cannot hand its modifiers over.
    const auto* attribute = dynamic_cast<const TypedAttribute<CoRenderMesh::ModifierTable>*>(
        CoRenderMesh::GetAttributeList().FindByName("MaterialModifiers"));
    ASSERT_NE(attribute, nullptr);
    // A copy of the table with the same raw pointers, not of the modifiers. After the Set below,
    // the Vec3 description it names at index 0 has been freed, and only the one at index 1 may
    // still be used.
    const CoRenderMesh::ModifierTable held = attribute->Get(mesh.get());
    Array<AttributeModifier*> second(kMEMTAG_SceneGraph);
    second.PushBack(held[0].value[1]);
    CoRenderMesh::ModifierTable kept(kMEMTAG_SceneGraph);
    kept.Insert(held[0].key, second);
    attribute->Set(mesh.get(), kept);
    // One of two modifiers is left: the Vec3 one is dropped, the float one carries over with its
    // value 0.75.
    EXPECT_EQ(instance.CurrentModifiers().sources[0].modifiers.Count(), 1u);
    EXPECT_EQ(BoundValue(instance), 0.75f);
    EXPECT_FALSE(attribute->SetAny(mesh.get(), Any::Make(kept)));

    // Prototype data applies in place too.
    const std::string text = "CoRenderMesh { MaterialModifiers = { \"\" = [" + transparency("0.125") + "]; }; }";
    TextInputDataStream in(text.c_str(), text.size());
    CompiledAttributes record;
    // The text is first compiled into a record and then applied to the mesh, the way prototypes
    // reach their objects, instead of being read straight into it.
    ASSERT_TRUE(CompiledAttributes::Read(&CoRenderMesh::StaticType(), in, record, typeid(CoRenderMesh)));
    ASSERT_TRUE(CompiledAttributes::Apply(mesh.get(), record));
    EXPECT_EQ(BoundValue(instance), 0.125f);
    // An empty list cuts (and frees) them.
    ASSERT_TRUE(read(""));
    EXPECT_TRUE(mesh->GetMaterialModifiers()[0].value.IsEmpty());
    // The group itself stays with an empty list, so the compiled count is still 1 but no float
    // modifier is found.
    EXPECT_EQ(BoundValue(instance), -1.0f);
    // Leaves a live modifier in place, so that the reset below also covers a component that frees
    // its descriptions on destruction.
    ASSERT_TRUE(read(transparency("1")));
    mesh.reset();
}

TEST(GroundHeightCache, CellsCapAndTrim) {
    // Cells are centred on 0 and symmetric: -2.9 and 2.9 share cell 0, and the edge lies between
    // 2.9 and 3.1. Plain truncation at whole cell widths would make the cell around 0 twice as
    // wide.
    EXPECT_EQ(GroundHeightCache::CellOf(-2.9f), 0);
    EXPECT_EQ(GroundHeightCache::CellOf(2.9f), 0);
    EXPECT_EQ(GroundHeightCache::CellOf(3.1f), 1);
    EXPECT_EQ(GroundHeightCache::CellOf(-3.1f), -1);
    GroundHeightCache::Reset();
    EXPECT_EQ(GroundHeightCache::Slots(), GroundHeightCache::kResetSlots);
    for (int32_t i = 0; i < int32_t(GroundHeightCache::kMaxEntries); ++i)
        ASSERT_TRUE(GroundHeightCache::Insert(i, -i, float(i)));
    // The loop stored only pairs of the form (i, -i) with i from 0 up, so (-1, -1) is a new key.
    // It is refused because the cache is full, and the lookup below must not find it.
    EXPECT_FALSE(GroundHeightCache::Insert(-1, -1, 0.0f));
    float height = 0.0f;
    EXPECT_FALSE(GroundHeightCache::Find(-1, -1, height));
    // A fixed seed makes the random trim remove the same entries on every run.
    GroundHeightCache::SeedRandom(1);
    GroundHeightCache::Trim();
    const uint32_t left = GroundHeightCache::Count();
    EXPECT_LT(left, GroundHeightCache::kMaxEntries);
    // One trim at the cap removes at least one entry and at most kTrimRun - 1.
    EXPECT_GE(left, GroundHeightCache::kMaxEntries - (GroundHeightCache::kTrimRun - 1));
    // Every entry left is still found with its height; the removed ones are
    // gone.
    uint32_t found = 0;
    for (int32_t i = 0; i < int32_t(GroundHeightCache::kMaxEntries); ++i)
        if (GroundHeightCache::Find(i, -i, height)) {
            EXPECT_EQ(height, float(i));
            ++found;
        }
    // Ties the counter to the content: as many entries can be found as Count reports, so the trim
    // neither lost one without counting it nor left a removed one behind.
    EXPECT_EQ(found, left);
    // Below the cap nothing is trimmed.
    GroundHeightCache::Trim();
    EXPECT_EQ(GroundHeightCache::Count(), left);
    // These tests have no fixture to clear up after them, and the cache outlives the test.
    GroundHeightCache::Reset();
    EXPECT_EQ(GroundHeightCache::Count(), 0u);
}

TEST(GroundHeightCache, GeneratorIsItsOwn) {
    GroundHeightCache::SeedRandom(1);
    // Starting from 1, a draw multiplies the state by 16708 and takes the remainder by 2147483647:
    // first 16708, then 16708 * 16708 = 279157264, which is still below the modulus. Fixed values
    // also show that no other generator feeds the cache.
    EXPECT_EQ(GroundHeightCache::NextRandom(), 16708u);
    EXPECT_EQ(GroundHeightCache::NextRandom(), uint32_t((16708ull * 16708ull) % 2147483647ull));
}

}  // namespace
}  // namespace Yx
