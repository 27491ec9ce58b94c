// Weighted materials, outfits and team outfits, the saved look, and the
// fire sounds several weapons share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/random_generator.h"
#include "game/combat/co_weapon.h"
#include "game/combat/material_weight_table.h"
#include "game/components/data/faction_type.h"
#include "game/mechs/test_inventory_fixture.h"
#include "game/rules/game_rules.h"
#include "object/entity/messages.h"
#include "object/prototype/prototype.h"

namespace Yx {
namespace {

using Choice = Tuple<MaterialRef, float>;

Array<WeightedOutfit> Outfits(std::initializer_list<WeightedOutfit> outfits) {
    Array<WeightedOutfit> list;
    for (const WeightedOutfit& outfit : outfits)
        list.PushBack(outfit);
    return list;
}

class OutfitTest : public test::InventoryFixture {
protected:
    static MaterialWeightTable Table(std::initializer_list<std::pair<uint32_t, std::vector<Choice>>> rows) {
        MaterialWeightTable table;
        for (const auto& [source, choices] : rows) {
            Array<Choice> list;
            for (const Choice& choice : choices)
                list.PushBack(choice);
            table.Insert(Material(source), list);
        }
        return table;
    }
    static std::string Remaps(const MeshInstance& mesh) {
        std::string text;
        for (const MaterialRemap& remap : mesh.GetMaterialRemaps())
            text += std::to_string(MeshInstance::RowOf(remap.source)) + ">" +
                    std::to_string(MeshInstance::RowOf(remap.replacement)) + " ";
        return text;
    }
};

// One draw per source in slot order, also for an empty list; the first
// set material whose running weight reaches the draw; unnormalised
// weights; the list sorted by source row.
TEST_F(OutfitTest, ApplyRandomMaterials) {
    MeshInstance mesh;
    RandomGenerator random(11);
    // Weights summing to 0.5 leave the source alone about half the time.
    const MaterialWeightTable half = Table({{5, {Choice(Material(6), 0.5f)}}});
    int remapped = 0;
    for (int i = 0; i < 400; ++i) {
        ApplyRandomMaterials(half, mesh, random);
        remapped += mesh.GetMaterialRemaps().Count();
    }
    EXPECT_GT(remapped, 160);
    EXPECT_LT(remapped, 240);

    // An entry without material adds its weight and is never chosen.
    const MaterialWeightTable gap = Table({{5, {Choice(MaterialRef(), 0.9f), Choice(Material(7), 0.1f)}}});
    for (int i = 0; i < 50; ++i) {
        ApplyRandomMaterials(gap, mesh, random);
        EXPECT_EQ(Remaps(mesh), "5>7 ");
    }
    // Every source draws once, an empty list too; the list is sorted.
    const MaterialWeightTable three = Table({{9, {Choice(Material(1), 1.0f)}}, {2, {}}, {4, {Choice(Material(3), 1.0f)}}});
    const uint32_t before = random.GetIndex();
    ApplyRandomMaterials(three, mesh, random);
    EXPECT_EQ(random.GetIndex() - before, 3u);
    EXPECT_EQ(Remaps(mesh), "4>3 9>1 ");
    const uint32_t refreshes = mesh.RefreshCount();
    ApplyRandomMaterials(MaterialWeightTable(), mesh, random);
    EXPECT_EQ(Remaps(mesh), "");
    EXPECT_EQ(mesh.RefreshCount(), refreshes + 1);
}

TEST_F(OutfitTest, InsertMaterialRemapKeepsRowOrderAndReplaces) {
    Array<MaterialRemap> remaps;
    for (const auto& [source, replacement] : {std::pair{8u, 1u}, {3u, 2u}, {8u, 4u}, {5u, 6u}})
        InsertMaterialRemap(remaps, MaterialRemap{Material(source), Material(replacement)});
    MeshInstance mesh;
    mesh.ApplyMaterialRemaps(remaps);
    EXPECT_EQ(Remaps(mesh), "3>2 5>6 8>4 ");
}

// Wearing an outfit: its materials and its accessories (each rolling its
// chance, from the outfit); a change removes the old remaps and outfit
// accessories; the same outfit twice draws nothing; none clears.
TEST_F(OutfitTest, SetOutfit) {
    Entity* holder = Make("Holder");
    CoInventory& inventory = AddInventory(*holder);
    CoRenderMesh& mesh = AddMesh(*holder);
    AddSkeleton(*holder);
    RsRef<Outfit> a, b;
    Outfit& first = NewOutfit(a);
    first.materials = Table({{5, {Choice(Material(6), 1.0f)}}});
    first.accessories.PushBack(Accessory("Hood", "Head"));
    Outfit& second = NewOutfit(b);
    second.materials = Table({{7, {Choice(Material(8), 1.0f)}}});
    inventory.AttachAccessory(Accessory("Own", "Spine"), true, false);

    inventory.SetOutfit(a, false);
    EXPECT_EQ(Remaps(mesh.GetMeshInstance()), "5>6 ");
    EXPECT_EQ(inventory.AccessoryCount(), 2u);
    const uint32_t index = world.Random().GetIndex();
    inventory.SetOutfit(a, false);
    EXPECT_EQ(world.Random().GetIndex(), index);
    inventory.SetOutfit(b, false);
    EXPECT_EQ(Remaps(mesh.GetMeshInstance()), "7>8 ");
    ASSERT_EQ(inventory.AccessoryCount(), 1u);
    EXPECT_EQ(inventory.AccessoryAt(0).description.accessoryName, Name::Intern("Own"));
    inventory.SetOutfit(RsRef<Outfit>(), false);
    EXPECT_EQ(Remaps(mesh.GetMeshInstance()), "");
    EXPECT_FALSE(inventory.GetOutfit().IsValid());
}

// The pick draws from SimRandom() in the Game world, once even for an
// empty list, made when the inventory joins its entity when the prototype
// wrote the list before.
TEST_F(OutfitTest, PickWeightedOutfit) {
    RsRef<Outfit> a, b;
    NewOutfit(a);
    NewOutfit(b);
    Entity* holder = Make("Holder");
    CoInventory& inventory = AddInventory(*holder);
    SimRandom().Seed(5);
    int countA = 0, countB = 0, kept = 0;
    for (int i = 0; i < 400; ++i) {
        RsRef<Outfit> pick;
        inventory.PickWeightedOutfit(Outfits({WeightedOutfit(a, 0.5f), WeightedOutfit(b, 0.5f)}), pick);
        countA += pick == a ? 1 : 0;
        countB += pick == b ? 1 : 0;
        RsRef<Outfit> only = b;
        inventory.PickWeightedOutfit(Outfits({WeightedOutfit(a, 0.3f)}), only);
        kept += only == b ? 1 : 0;
    }
    EXPECT_EQ(countA + countB, 400);
    EXPECT_GT(countA, 160);
    EXPECT_GT(countB, 160);
    EXPECT_GT(kept, 240);
    EXPECT_LT(kept, 320);
    const uint32_t index = SimRandom().GetIndex();
    RsRef<Outfit> pick;
    inventory.PickWeightedOutfit(Outfits({}), pick);
    EXPECT_EQ(SimRandom().GetIndex(), index + 1);
    EXPECT_EQ(world.Random().GetIndex(), 0u);

    // Written before the entity: picked in OnAdded, from SimRandom().
    auto* pending = new CoInventory();
    Array<WeightedOutfit> list;
    list.PushBack(WeightedOutfit(b, 1.0f));
    ReadKeysInto(*pending, list);
    EXPECT_FALSE(pending->GetOutfitPick().IsValid());
    const uint32_t simBefore = SimRandom().GetIndex();
    Make("Later")->AddComponent(pending);
    EXPECT_EQ(pending->GetOutfitPick(), b);
    EXPECT_EQ(SimRandom().GetIndex(), simBefore + 1);
}

// Team outfits: none while the rules allow checkpoint saving; factions A
// and D choose by the entity's faction; otherwise team Player0, or two
// factions that differ, take the primary, team Player1 of one faction the
// alternate.
TEST_F(OutfitTest, TeamOutfits) {
    test::ServiceDoubles doubles;
    RsRef<Outfit> plain, primary, alternate;
    NewOutfit(plain);
    NewOutfit(primary);
    NewOutfit(alternate);
    struct Case {
        bool checkpoints;
        int32_t first, second;   // factions of the teams Player0 and Player1
        int32_t team, faction;   // the entity's
        char expected;           // 'p', 'a' or '-' (none)
    } cases[] = {
        {true, kFT_A, kFT_D, 1, kFT_A, '-'},  {false, kFT_A, kFT_D, 2, kFT_A, 'p'},
        {false, kFT_D, kFT_A, 1, kFT_D, 'a'}, {false, kFT_A, kFT_D, 1, kFT_B, '-'},
        {false, kFT_B, kFT_B, 1, kFT_B, 'p'}, {false, kFT_B, kFT_B, 2, kFT_B, 'a'},
        {false, kFT_B, kFT_C, 2, kFT_B, 'p'}, {false, kFT_B, kFT_B, 3, kFT_B, '-'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.checkpoints << " " << c.first << c.second << " " << c.team << c.faction);
        test::RulesFor rules(c.checkpoints);
        rules->SetTeamFaction(kTEAM_Player0, c.first);
        rules->SetTeamFaction(kTEAM_Player1, c.second);
        Entity* holder = Make("Holder");
        CoInventory& inventory = AddInventory(*holder);
        SetPicks(inventory, plain, primary, alternate);
        const test::CoTeam& team = AddTeam(*holder, c.team, c.faction);
        const RsRef<Outfit> got = inventory.GetTeamOutfit(&team);
        EXPECT_EQ(got, c.expected == 'p' ? primary : c.expected == 'a' ? alternate : RsRef<Outfit>());
        // The default outfit falls back on the plain pick.
        inventory.accessoriesNeedSkeleton = false;
        inventory.ApplyDefaultOutfit(nullptr, &team);
        EXPECT_EQ(inventory.GetOutfit(), c.expected == '-' ? plain : got);
        holder->Destroy();
        ProcessPendingDestroys();
    }
}

// A team change re-applies the team outfit and passes the team to the
// weapons (given a team when they have none) and to accessories that have
// one.
TEST_F(OutfitTest, TeamChangeReachesOutfitWeaponsAndAccessories) {
    test::ServiceDoubles doubles;
    test::RulesFor rules(false);
    RsRef<Outfit> primary, alternate;
    NewOutfit(primary);
    NewOutfit(alternate);
    Entity* holder = Make("Holder");
    CoInventory& inventory = AddInventory(*holder);
    inventory.accessoriesNeedSkeleton = false;
    SetPicks(inventory, RsRef<Outfit>(), primary, alternate);
    AddMesh(*holder);
    test::CoTeam& team = AddTeam(*holder, kTEAM_Player0);
    EXPECT_EQ(inventory.GetOutfit(), primary);
    Entity* gun = inventory.CreateWeaponEntity(Proto("Gun"), 1);
    AccessoryInfo flag = Accessory("Flag", "");
    flag.prototype = Proto("Flag");
    Entity* banner = inventory.AttachAccessory(flag, true, false);
    Entity* hat = inventory.AttachAccessory(Accessory("Hat", ""), true, false);
    team.team = kTEAM_Player1;
    auto* changed = new TeamChangedMessage();
    changed->newTeam = kTEAM_Player1;
    changed->flag = true;
    SendMessage(changed, holder);
    EXPECT_EQ(inventory.GetOutfit(), alternate);
    EXPECT_EQ(gun->GetTeamIndex(), kTEAM_Player1);
    EXPECT_EQ(banner->GetTeamIndex(), kTEAM_Player1);
    EXPECT_EQ(hat->GetTeamIndex(), -1);
}

// The saved look: the outfit, the mesh's remaps of its sources and copies
// of its accessories; restoring re-attaches them without rolling.
TEST_F(OutfitTest, SaveAndRestoreTheLook) {
    Entity* holder = Make("Holder");
    CoInventory& inventory = AddInventory(*holder);
    CoRenderMesh& mesh = AddMesh(*holder);
    AddSkeleton(*holder);
    RsRef<Outfit> worn, other;
    Outfit& outfit = NewOutfit(worn);
    outfit.materials = Table({{5, {Choice(Material(6), 1.0f)}}, {3, {Choice(Material(2), 1.0f)}}});
    outfit.accessories.PushBack(Accessory("Hood", "Head", 0.5f));
    outfit.accessories.PushBack(Accessory("Scarf", "Spine", 0.5f));
    NewOutfit(other);
    world.Random().Seed(2);
    do
        inventory.SetOutfit(worn, true);
    while (inventory.AccessoryCount() == 0);
    const uint32_t worn_accessories = inventory.AccessoryCount();
    mesh.GetMeshInstance().SetMaterialRemap(Material(9), Material(1));
    OutfitState state;
    inventory.SaveOutfitState(state);
    EXPECT_EQ(state.outfit, worn);
    ASSERT_EQ(state.remaps.Count(), 2u);
    EXPECT_EQ(MeshInstance::RowOf(state.remaps[0].source), 3u);
    EXPECT_EQ(state.accessories.Count(), worn_accessories);

    inventory.SetOutfit(other, false);
    EXPECT_EQ(inventory.AccessoryCount(), 0u);
    const uint32_t index = world.Random().GetIndex();
    inventory.RestoreOutfitState(state);
    EXPECT_EQ(world.Random().GetIndex(), index);
    EXPECT_EQ(inventory.GetOutfit(), worn);
    EXPECT_EQ(inventory.AccessoryCount(), worn_accessories);
    EXPECT_TRUE(inventory.AccessoryAt(0).fromOutfit);
    EXPECT_EQ(Remaps(mesh.GetMeshInstance()), "3>2 5>6 ");
}

// An outfit's materials reach the mesh, the accessories, the weapons and
// their twins, each drawn from its own world's generator; the worn outfit
// does not change.
TEST_F(OutfitTest, OutfitMaterialModifiersReachEveryMesh) {
    EntityWorld local(WORLD_LocalGame);
    Entity* holder = Make("Holder");
    CoInventory& inventory = AddInventory(*holder);
    AddMesh(*holder);
    RsRef<Outfit> paint;
    NewOutfit(paint).materials = Table({{5, {Choice(Material(6), 1.0f)}}});
    Entity* hat = inventory.AttachAccessory(Accessory("Hat", ""), true, false);
    AddMesh(*hat);
    Entity* gun = inventory.CreateWeaponEntity(Proto("Gun"), 1);
    AddMesh(*gun);
    Entity* twin = Prototype::CreateEntity(vec3(), FindPrototype(Name::Intern("Gun")), &domain,
                                           Prototype::kCreate_AddToWorld, quat::Identity(), &local);
    AddMesh(*twin);
    CoWeapon::Of(gun)->SetTwinEntity(twin);
    const uint32_t game = world.Random().GetIndex();
    const uint32_t localIndex = local.Random().GetIndex();
    inventory.ApplyOutfitMaterialModifiers(paint);
    for (Entity* entity : {holder, hat, gun, twin})
        EXPECT_EQ(Remaps(CoRenderMesh::Of(entity)->GetMeshInstance()), "5>6 ") << entity->CStr();
    EXPECT_EQ(world.Random().GetIndex(), game + 3);
    EXPECT_EQ(local.Random().GetIndex(), localIndex + 1);
    EXPECT_FALSE(inventory.GetOutfit().IsValid());
    twin->Destroy();
    local.DestroyAllEntities();
}

// Two weapons of one cue share one sound: the count and the larger
// modifier; stopping one keeps it at count 1; the last keys it off (or
// stops it without a key-off parameter) and the entry goes.
TEST_F(OutfitTest, SharedFireSounds) {
    test::ServiceDoubles doubles;
    doubles.audio.reset();
    test::PlayingAudioManager audio;
    Entity* holder = Make("Holder");
    CoInventory& inventory = AddInventory(*holder);
    SoundCue cue;
    cue.name = Name::Intern("Minigun");
    test::ServiceCalls().clear();
    inventory.StartWeaponSound(cue, vec3(), 4, 0.5f, 5, 6);
    inventory.StartWeaponSound(cue, vec3(), 4, 2.0f, 5, 6);
    ASSERT_EQ(audio.sounds.size(), 1u);
    EXPECT_EQ(inventory.FindWeaponSound(cue), audio.sounds[0].get());
    inventory.StopWeaponSound(cue, 7, 4, 2.0f, 5);
    EXPECT_EQ(inventory.WeaponSoundCount(), 1u);
    inventory.StopWeaponSound(cue, 7, 4, 0.5f, 5);
    EXPECT_EQ(inventory.WeaponSoundCount(), 0u);
    EXPECT_EQ(inventory.FindWeaponSound(cue), nullptr);
    EXPECT_EQ(test::CallsStartingWith(test::ServiceCalls(), {"AudioManager::PlaySound3D", "SoundInstance::"}),
              (std::vector<std::string>{
                  "AudioManager::PlaySound3D Minigun", "SoundInstance::SetParameter 5 1",
                  "SoundInstance::SetParameter 4 0.5",
                  "SoundInstance::SetParameter 6 1",  // not the local player's
                  "SoundInstance::SetParameter 5 2", "SoundInstance::SetParameter 4 2",
                  "SoundInstance::SetParameter 4 1", "SoundInstance::SetParameter 5 1",
                  "SoundInstance::KeyOffOrStop 7", "SoundInstance::SetParameter 5 1",
                  "SoundInstance::SetParameter 4 1"}));

    // Without a key-off parameter the last one stops the sound; a sound
    // that does not start makes no entry.
    test::ServiceCalls().clear();
    inventory.StartWeaponSound(cue, vec3(), -1, 1.0f, -1, -1);
    inventory.StopWeaponSound(cue, -1, -1, 1.0f, -1);
    EXPECT_EQ(test::CallsStartingWith(test::ServiceCalls(), {"SoundInstance::"}),
              (std::vector<std::string>{"SoundInstance::Stop"}));
    audio.silent = true;
    inventory.StartWeaponSound(cue, vec3(), -1, 1.0f, -1, -1);
    EXPECT_EQ(inventory.WeaponSoundCount(), 0u);
}

}  // namespace
}  // namespace Yx
