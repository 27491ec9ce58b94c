/*
 * Checks what a MeshInstance holds and releases as its mesh set, levels, materials and modifiers
 * change, and the bounds, keys and fade it derives. SetMeshSet chooses the set, SetRequestedLOD
 * takes a hold on the level wanted next, and SwitchToLOD moves the drawn level, its hold and its
 * material list over to what is drawn. Requested and drawn level are thus held separately and may
 * even belong to different sets for a while. The tests see this from outside, by comparing the
 * counts of RenderResidency and the resource manager before and after.
 */
#include "render/scene/mesh_instance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "render/device/texture_attribute_modifier.h"
#include "render/scene/material_list.h"
#include "render/scene/render_residency.h"
#include "render/scene/render_residency_test_support.h"

namespace Yx {
namespace {

// Builds mesh sets and materials as real resource rows, so that the manager's and the residency's
// counts can be read while instances take and drop their holds.
class MeshInstanceTest : public test::ResidencyFixture {
protected:
    // A resident mesh set of levels; level j's mesh is resident when bit j
    // of ready is set (else its row's load stays queued), and level j draws
    // with the materials given.
    uint32_t MeshSetOf(uint8_t levels, uint32_t ready, const std::vector<MaterialRef>& materials = {}) {
        const uint32_t handle = LoadedMeshSet(levels);
        MeshSet* set = MeshSetRef(handle).Get();
        // The handle is part of the name so that two sets built in one test do not share the same
        // pending rows.
        const std::vector<uint32_t> pending =
            PendingRows(("pending" + std::to_string(handle)).c_str(), Mesh::StaticRsDescriptor(), levels);
        for (uint32_t j = 0; j < levels; ++j) {
            if ((ready & (1u << j)) != 0) {
                const int32_t row = manager->AddInstance(&Mesh::StaticRsDescriptor(), graphics->CreateMesh());
                set->levels[j].mesh = MeshRef(RsRefFromRow(uint32_t(row)));
            } else {
                set->levels[j].mesh = MeshRef(pending[j]);
            }
            for (const MaterialRef& m : materials)
                set->levels[j].materials.PushBack(m);
            // Gives each level a flag of its own, 0x10 for level 0 and 0x20 for level 1, so a test
            // can tell which level's flags reached the instance.
            set->levels[j].flags = uint16_t(0x10 << j);
        }
        // A sphere of radius 1 at the origin makes an instance's world radius equal to its scale,
        // which the shadow test relies on.
        set->boundingSphere = Sphere{vec3{0, 0, 0}, 1.0f};
        set->boundingBox = Box3(vec3{-1, -1, -1}, vec3{1, 1, 1});
        return handle;
    }

    MaterialRef LoadedMaterial(uint16_t materialFlags = 0) {
        auto* material = new Material;
        material->flags = materialFlags;
        const int32_t row = manager->AddInstance(&Material::StaticRsDescriptor(), material);
        // A negative row means the manager took no instance; cast to unsigned it would name a row
        // that does not exist.
        EXPECT_GE(row, 0);
        return MaterialRef(RsRefFromRow(uint32_t(row)));
    }

    uint32_t References(const MaterialRef& material) { return manager->RefCount(material.Row()); }
};

TEST_F(MeshInstanceTest, SettingTheSameSetTwiceChangesNothing) {
    const MeshSetRef set(MeshSetOf(3, 0b111));
    MeshInstance instance;
    instance.SetMeshSet(set);
    EXPECT_EQ(instance.SetRequestedLOD(1), 1);
    const MaterialList* requested = instance.RequestedMaterials();
    const int32_t holds = RenderResidency::LODRefCount(set.Value());
    // Cleared by hand, because a second SetMeshSet that did real work would mark the level stale
    // again, and that would show below.
    instance.flags &= ~MeshInstance::kFlag_LevelStale;

    instance.SetMeshSet(set);
    EXPECT_EQ(instance.RequestedLevel(), 1);
    EXPECT_EQ(instance.RequestedMaterials(), requested);
    EXPECT_EQ(RenderResidency::LODRefCount(set.Value()), holds);
    EXPECT_EQ(instance.flags & MeshInstance::kFlag_LevelStale, 0u);
}

TEST_F(MeshInstanceTest, ANewSetClampsTheRequestedLevel) {
    const MeshSetRef five(MeshSetOf(5, 0b11111));
    const MeshSetRef two(MeshSetOf(2, 0b11));
    // The row stays pending for the whole test, so this reference names a set whose levels are not
    // known yet.
    const MeshSetRef late(PendingRows("late.pak", MeshSet::StaticRsDescriptor(), 1)[0]);
    MeshInstance instance;
    instance.SetMeshSet(five);
    instance.SetRequestedLOD(4);
    // Makes level 4 of the first set the drawn one as well, so that a hold on it remains when the
    // set is replaced.
    instance.SwitchToLOD(4);

    instance.SetMeshSet(two);
    // Level 4 does not exist in a set of two, so the request is moved to its last level, 1, and
    // the hold is taken on the new set at once.
    EXPECT_EQ(instance.RequestedLevel(), 1);
    EXPECT_EQ(instance.RequestedHold().level, 1);
    EXPECT_EQ(RenderResidency::LODRefCount(two.Value()), 1);
    // The drawn level waits for the next switch, which runs even for the
    // same level because the level data is stale.
    EXPECT_EQ(instance.CurrentLevel(), 4);
    EXPECT_NE(instance.flags & MeshInstance::kFlag_LevelStale, 0u);
    instance.SwitchToLOD(1);
    EXPECT_EQ(instance.CurrentLevel(), 1);
    // The drawn level kept the old set held until this switch; dropping it earlier would have
    // released what was still being drawn.
    EXPECT_EQ(RenderResidency::LODRefCount(five.Value()), 0);
    EXPECT_EQ(instance.visualType, MeshSetRef(two).Get()->visualType);

    // A set that is not resident yet leaves no level requested.
    instance.SetMeshSet(late);
    // With no level count to clamp against, the request cannot be carried over and becomes -1
    // instead of pointing at a guessed level.
    EXPECT_EQ(instance.LoadedMeshSet(), nullptr);
    EXPECT_EQ(instance.RequestedLevel(), -1);
    EXPECT_EQ(instance.RequestedHold().level, -1);
}

TEST_F(MeshInstanceTest, NoLevelReleasesTheRequestedHoldOnly) {
    const MaterialRef material = LoadedMaterial();
    const MeshSetRef set(MeshSetOf(2, 0b11, {material}));
    MeshInstance instance;
    instance.SetMeshSet(set);
    instance.SetRequestedLOD(0);
    instance.SwitchToLOD(0);
    instance.SetRequestedLOD(1);
    // One hold belongs to drawn level 0 and the other to requested level 1.
    EXPECT_EQ(RenderResidency::LODRefCount(set.Value()), 2);

    // A level record of 255 is -1.
    EXPECT_EQ(instance.SetRequestedLOD(255), -1);
    EXPECT_EQ(instance.RequestedHold().level, -1);
    EXPECT_EQ(instance.RequestedMaterials(), MaterialList::Empty());
    EXPECT_EQ(instance.RequestedMesh(), MeshRef());
    // The hold left is the drawn one: giving up the request does not disturb what is on screen,
    // and the current material list stays the same.
    EXPECT_EQ(RenderResidency::LODRefCount(set.Value()), 1);
    EXPECT_EQ(instance.CurrentLevel(), 0);
    EXPECT_EQ(instance.CurrentMaterials(), instance.LevelMaterials(0));

    // A level past the set's asks for its coarsest.
    EXPECT_EQ(instance.SetRequestedLOD(7), 1);
    EXPECT_EQ(instance.RequestedHold().level, 1);

    // The scene frame's request leaves the flag word alone.
    instance.flags |= MeshInstance::kFlag_RemapSet;
    // The flag was set just before so that a request which cleared or rewrote the word would be
    // noticed, not merely one that added bits.
    const uint32_t before = instance.flags;
    instance.RequestLevel(0);
    EXPECT_EQ(instance.flags, before);
}

TEST_F(MeshInstanceTest, SwitchRunsForAChangeOrStaleLevelData) {
    const MaterialRef source = LoadedMaterial();
    const MaterialRef replacement = LoadedMaterial(Material::kFlagTransparent);
    const MeshSetRef set(MeshSetOf(2, 0b11, {source}));
    MeshInstance instance;
    instance.SetMeshSet(set);
    instance.SetRequestedLOD(0);
    instance.SwitchToLOD(0);
    EXPECT_EQ(instance.flags & MeshInstance::kFlag_LevelStale, 0u);
    // 0x10 is the flag MeshSetOf gives level 0; the plain material adds nothing to it.
    EXPECT_EQ(instance.flags & MeshInstance::kFlag_RenderFlags, 0x10u);
    const MaterialList* plain = instance.CurrentMaterials();

    // A remap alone changes nothing drawn; the same level with fresh data
    // does not switch.
    instance.SetMaterialRemap(source, replacement);
    instance.SwitchToLOD(0);
    // SetMaterialRemap records the pair but leaves the level data fresh, and a switch to the level
    // already drawn is then skipped, so the old list stays in place.
    EXPECT_EQ(instance.CurrentMaterials(), plain);

    // After the refresh the same call selects the remapped list.
    instance.RefreshMaterials();
    EXPECT_NE(instance.flags & MeshInstance::kFlag_LevelStale, 0u);
    instance.SwitchToLOD(0);
    // The comparison is between list addresses: a remapped set of materials lives in another list,
    // and the old one is not edited in place, since other instances may share it.
    ASSERT_NE(instance.CurrentMaterials(), plain);
    EXPECT_EQ((*instance.CurrentMaterials())[0], replacement);
    // The flags are rebuilt from the level's own 0x10 and those of the replacement, so a
    // transparent replacement changes how the instance is drawn.
    EXPECT_EQ(instance.flags & MeshInstance::kFlag_RenderFlags,
              0x10u | Material::GetRenderFlags(replacement.Get()));
    EXPECT_EQ(instance.RemapFlags(), Material::GetRenderFlags(replacement.Get()));
}

TEST_F(MeshInstanceTest, FindReadyLevelPrefersCoarserLevels) {
    struct Case {
        uint32_t ready;
        int32_t start;
        int32_t expected;
    };
    // The search runs from the start towards coarser levels and turns to finer ones when that
    // finds nothing. With levels 0 and 1 ready and start 2, levels 2 to 4 fail and the nearest
    // finer one, 1, is taken before 0. Start -1 is treated as 0, and 9 is past the end, so it
    // falls back to level 0, the one that is ready.
    const Case cases[] = {
        {0b00011, 2, 1}, {0b10000, 2, 4}, {0b00100, 0, 2}, {0b00000, 2, -1}, {0b11111, -1, 0}, {0b00001, 9, 0},
    };
    for (const Case& c : cases) {
        MeshInstance instance;
        instance.SetMeshSet(MeshSetRef(MeshSetOf(5, c.ready)));
        EXPECT_EQ(instance.FindReadyLOD(c.start), c.expected) << "ready " << c.ready << " start " << c.start;
    }
    // An instance without a set has no levels to look through and answers -1.
    MeshInstance none;
    EXPECT_EQ(none.FindReadyLOD(0), -1);
}

TEST_F(MeshInstanceTest, RemapsHoldOneReferencePerReplacement) {
    const MaterialRef source = LoadedMaterial();
    const MaterialRef replacement = LoadedMaterial();
    const uint32_t base = References(replacement);
    {
        MeshInstance instance;
        instance.SetMaterialRemap(source, replacement);
        // Clearing the flag between two identical calls shows that the second one sets it again
        // although it adds neither an entry nor a reference.
        instance.flags &= ~MeshInstance::kFlag_RemapSet;
        instance.SetMaterialRemap(source, replacement);
        EXPECT_EQ(References(replacement), base + 1);
        EXPECT_NE(instance.flags & MeshInstance::kFlag_RemapSet, 0u);
        ASSERT_EQ(instance.GetMaterialRemaps().Count(), 1u);

        // An empty replacement removes the entry for this source and gives back its reference.
        instance.SetMaterialRemap(source, MaterialRef());
        EXPECT_TRUE(instance.GetMaterialRemaps().IsEmpty());
        EXPECT_EQ(References(replacement), base);

        // The whole set at once: sources left out lose their remaps; the
        // destructor releases what is left.
        Array<MaterialRemap> remaps;
        remaps.PushBack(MaterialRemap{source, replacement});
        instance.ApplyMaterialRemaps(remaps);
        EXPECT_EQ(References(replacement), base + 1);
        instance.ApplyMaterialRemaps(remaps);
        EXPECT_EQ(References(replacement), base + 1);
        // Applying a whole set leaves the flag clear, unlike SetMaterialRemap, which sets it even
        // for a pair already present.
        EXPECT_EQ(instance.flags & MeshInstance::kFlag_RemapSet, 0u);
    }
    // The remap was still in place when the block ended, so the destructor gave back the last
    // reference.
    EXPECT_EQ(References(replacement), base);
}

TEST_F(MeshInstanceTest, InstancesWithTheSameMaterialsShareLists) {
    const MaterialRef a = LoadedMaterial();
    const MaterialRef b = LoadedMaterial();
    const MeshSetRef set(MeshSetOf(2, 0b11, {a}));
    Array<MaterialRemap> remaps;
    remaps.PushBack(MaterialRemap{a, b});
    MeshInstance first;
    MeshInstance second;
    // Remaps may come before the set loads.
    first.ApplyMaterialRemaps(remaps);
    // The two instances get the set and the remaps in opposite orders, and both must arrive at the
    // same lists.
    first.SetMeshSet(set);
    second.SetMeshSet(set);
    second.ApplyMaterialRemaps(remaps);
    // Addresses are compared, not contents. The loop runs past the set's two levels because the
    // unused ones must share the common empty list.
    for (uint32_t level = 0; level < MeshSet::kMaxLevels; ++level)
        EXPECT_EQ(first.LevelMaterials(level), second.LevelMaterials(level)) << level;
    EXPECT_EQ((*first.LevelMaterials(1))[0], b);
    EXPECT_EQ(first.LevelMaterials(2), MaterialList::Empty());
}

TEST_F(MeshInstanceTest, TinyInstancesLoseTheirShadow) {
    const MeshSetRef set(MeshSetOf(1, 0b1));
    // The unit sphere times the scale gives world radii of 0.03 and 0.04, which fall on either
    // side of the size limit for shadows.
    for (const auto& [radius, keeps] : {std::pair{0.03f, false}, std::pair{0.04f, true}}) {
        MeshInstance instance;
        instance.SetMeshSet(set);
        instance.scale = radius;
        instance.worldMatrix = Matrix44::Translation(vec3{5, 0, 0});
        instance.flags |= MeshInstance::kFlag_CastsShadows;
        // The flag is set beforehand because this call can take it away. The translation of 5 in
        // the matrix is what the sphere's centre must show afterwards.
        instance.UpdateWorldBounds();
        EXPECT_EQ((instance.flags & MeshInstance::kFlag_CastsShadows) != 0, keeps) << radius;
        EXPECT_NE(instance.flags & MeshInstance::kFlag_BoundsValid, 0u);
        EXPECT_FLOAT_EQ(instance.worldSphereRadius, radius);
        EXPECT_EQ(instance.worldSphereCentre.x, 5.0f);
    }
}

TEST_F(MeshInstanceTest, DistancesAreClampedFixedPointKeys) {
    MeshInstance instance;
    instance.worldBox = Box3(vec3{-1, -1, -1}, vec3{1, 1, 1});
    int64_t nearKey = 0;
    int64_t sortKey = 0;
    // From x = 3 the nearest face of the box is at x = 1, so the distance is 2 and the key 2 *
    // 16384 = 32768. Without blending the sort key is the same.
    instance.GetDistances(vec3{3, 0, 0}, vec3{-1, 0, 0}, nearKey, sortKey);
    EXPECT_EQ(nearKey, 2 * 16384);
    EXPECT_EQ(sortKey, nearKey);

    // Blended materials sort by the far corner along the view.
    instance.flags |= Material::kRenderModeBlended;
    instance.GetDistances(vec3{3, 0, 0}, vec3{-1, 0, 0}, nearKey, sortKey);
    // Looking along -x, the far corner has x = -1, four units away, and is one unit off in y and
    // in z. That is sqrt(18), about 4.24 units, against 2 for the nearest point.
    EXPECT_EQ(sortKey, int64_t(std::sqrt(16.0f + 1.0f + 1.0f) * 16384.0f));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Converting a NaN to an integer is undefined in C++, so it has to be caught first. The
    // largest key puts such an instance behind the others.
    instance.GetDistances(vec3{nan, 0, 0}, vec3{1, 0, 0}, nearKey, sortKey);
    EXPECT_EQ(nearKey, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(sortKey, std::numeric_limits<int64_t>::max());
    const float huge = std::numeric_limits<float>::max();
    // The squares of these coordinates overflow a float to infinity, which must end at the same
    // largest key and not wrap round.
    instance.GetDistances(vec3{huge, huge, huge}, vec3{1, 0, 0}, nearKey, sortKey);
    EXPECT_EQ(nearKey, std::numeric_limits<int64_t>::max());
}

TEST_F(MeshInstanceTest, FadeInRunsAQuarterSecondFromTheLastUnreadyFrame) {
    MeshInstance instance;
    instance.MarkNotReady(10.0f);
    // The fade lasts 0.25 seconds, so 0.125 after the last unready frame it stands at one half.
    EXPECT_FLOAT_EQ(instance.FadeFactor(10.125f), 0.5f);
    // Reaching full strength also ends the wait, so the flag is cleared by the query itself.
    EXPECT_EQ(instance.FadeFactor(10.25f), 1.0f);
    EXPECT_EQ(instance.flags & MeshInstance::kFlag_WaitingToFade, 0u);

    MeshInstance atOnce;
    // An instance starts with the fade flag set, as the first one shows; without it the factor is
    // 1 in the very frame it was marked unready.
    atOnce.flags &= ~MeshInstance::kFlag_FadeIn;
    atOnce.MarkNotReady(10.0f);
    EXPECT_EQ(atOnce.FadeFactor(10.0f), 1.0f);
}

TEST_F(MeshInstanceTest, ModifiersBindOnceAndHoldTheirTextures) {
    const uint32_t texture = LoadedTexture();
    TextureAttributeModifier swap;
    swap.SetAttributeName(Name::Intern("DiffuseTexture"));
    swap.SetValue(TextureRef(texture));
    Array<MaterialModifiers> modifiers;
    MaterialModifiers entry;
    entry.modifiers.PushBack(&swap);
    modifiers.PushBack(entry);
    {
        MeshInstance instance;
        instance.SetMaterialModifiers(modifiers, true);
        // The same modifiers and mode a second time must not bind again; doing so would rebuild
        // the block and take the texture holds anew.
        instance.SetMaterialModifiers(modifiers, true);
        EXPECT_EQ(instance.ModifierBindCount(), 1u);
        EXPECT_TRUE(instance.ModifiesAllMaterials());
        const MaterialModifierBlock& block = instance.CurrentModifiers();
        ASSERT_EQ(block.compiled.Count(), 1u);
        ASSERT_EQ(block.compiled[0].value.Count(), 1u);
        // The bound block contains an object of its own and not the caller's, so what the instance
        // uses is separate from the modifier on the test's stack.
        EXPECT_NE(block.compiled[0].value[0], &swap);
        EXPECT_EQ(RenderCount(texture), 1u);

        // Another mode binds again.
        instance.SetMaterialModifiers(modifiers, false);
        EXPECT_EQ(instance.ModifierBindCount(), 2u);
        // The new block takes its hold and the old one lets go, so the count stays at 1 after a
        // second bind.
        EXPECT_EQ(RenderCount(texture), 1u);
        instance.ClearMaterialModifiers();
        EXPECT_EQ(RenderCount(texture), 0u);
        EXPECT_TRUE(instance.CurrentModifiers().compiled.IsEmpty());
        // Binds once more so that the destructor has a texture hold to release when the block
        // ends.
        instance.SetMaterialModifiers(modifiers, false);
    }
    EXPECT_EQ(RenderCount(texture), 0u);
}

TEST_F(MeshInstanceTest, DestructionReleasesEveryHold) {
    const MaterialRef material = LoadedMaterial();
    const MaterialRef replacement = LoadedMaterial();
    const MeshSetRef set(MeshSetOf(3, 0b111, {material}));
    const MeshSetRef preload(MeshSetOf(2, 0b11, {material}));
    const uint32_t base = References(replacement);
    // Declared outside the block because the list is looked at again after the instance is gone;
    // the residency's entry keeps it alive until then.
    MaterialList* list = nullptr;
    {
        MeshInstance instance;
        instance.SetMeshSet(set);
        // Three different holds exist at once: requested level 2 and drawn level 1 on one set, and
        // the coarsest level, 1, on the preload set. A destructor that missed one would leave a
        // count above zero below.
        instance.SetRequestedLOD(2);
        instance.SwitchToLOD(1);
        instance.SetPreloadMeshSet(preload);
        EXPECT_EQ(instance.PreloadHold().level, 1);
        EXPECT_EQ(RenderResidency::LODRefCount(preload.Value()), 1);
        instance.SetMaterialRemap(material, replacement);
        instance.RefreshMaterials();
        instance.HoldMaterialTextures(true);
        // The flag is set here by the test, so that the instance ends its life in the state of one
        // whose textures are held.
        instance.flags |= MeshInstance::kFlag_TexturesHeld;
        list = const_cast<MaterialList*>(instance.LevelMaterials(0));
        EXPECT_GT(list->References(), 0);
    }
    EXPECT_EQ(RenderResidency::LODRefCount(set.Value()), 0);
    EXPECT_EQ(RenderResidency::LODRefCount(preload.Value()), 0);
    EXPECT_EQ(References(replacement), base);
    // Only the residency's entry is left, unheld, for its sweep.
    RenderResidency::ListEntryState state;
    ASSERT_TRUE(RenderResidency::MaterialListEntry(list, state));
    EXPECT_EQ(state.count, 0);
    // The one remaining reference belongs to the residency's entry, whose own count of holders is
    // 0. A higher number here would mean the instance had leaked a reference to the list.
    EXPECT_EQ(list->References(), 1);
}

}  // namespace
}  // namespace Yx
