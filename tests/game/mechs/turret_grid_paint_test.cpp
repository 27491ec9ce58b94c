// The owner's paint job on the emplacement that claims its record: through
// the emplacement's inventory from its world generator, else on its mesh
// from SimRandom(); either way the same seeds give the same look.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/random_generator.h"
#include "game/mechs/co_inventory.h"
#include "game/mechs/co_mech.h"
#include "game/mechs/test_mech_fixture.h"
#include "game/mechs/turret_grid.h"
#include "profile/outfit.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/mesh_instance.h"

namespace Yx {
namespace {

class TurretGridPaintTest : public test::MechFixture {
protected:
    // A paint job whose outfit picks one of four replacements for two
    // sources (rows 5 and 6).
    MechItemRef Paint() {
        AddRecords({{"Outfits/TurretPaint.Outft", "Outfit { }"}}, Outfit::StaticRsDescriptor());
        const MechItemRef paint =
            AddItem("Items/TurretPaint.MItem", "PaintJob { LootID = 41; PaintJobOutfit = \"Outfits/TurretPaint.Outft\"; }");
        Outfit* outfit = RsRef<Outfit>::Resolve("Outfits/TurretPaint.Outft").Get();
        EXPECT_NE(outfit, nullptr);
        for (uint32_t source : {5u, 6u}) {
            Array<Tuple<MaterialRef, float>> choices;
            for (uint32_t pick : {20u, 21u, 22u, 23u})
                choices.PushBack(Tuple<MaterialRef, float>(Material(pick), 1.0f));
            outfit->materials.Insert(Material(source), choices);
        }
        return paint;
    }
    static std::string Look(const Entity& entity) {
        std::string look;
        for (const MaterialRemap& remap : CoRenderMesh::Of(&entity)->GetMeshInstance().GetMaterialRemaps())
            look += std::to_string(MeshInstance::RowOf(remap.replacement)) + " ";
        return look;
    }
};

TEST_F(TurretGridPaintTest, TheOwnersPaintJobDressesTheEmplacement) {
    const MechItemRef paint = Paint();
    for (bool inventory : {true, false}) {
        std::vector<std::string> looks;
        for (int run = 0; run < 2; ++run) {
            world.Random().Seed(31);
            SimRandom().Seed(77);
            Entity* owner = MakeMech("PilotedMech");
            CoMech* mech = CoMech::Of(owner);
            const Loadout loadout = MakeLoadout(1, 2, 4);
            mech->BuildMechFromLoadout(&loadout);
            ASSERT_TRUE(mech->SetPaintJob(paint, true));
            TurretGrid grid;
            grid.SpawnEmplacement(vec3(30, 0, 30), nullptr, quat(), 3.0f, owner, false, nullptr, 1.0f);
            Entity* turret = Make("Turret", vec3(30, 0, 30));
            AddMesh(*turret);
            if (inventory) {
                ASSERT_TRUE(turret->AddComponent(new CoInventory()));
            }
            const uint32_t worldDraws = world.Random().GetIndex();
            const uint32_t simDraws = SimRandom().GetIndex();
            PlacementClaim claim;
            ASSERT_TRUE(grid.Add(*turret, claim));
            EXPECT_EQ(claim.owner, owner);
            // One draw per source, from the one generator of the road taken.
            EXPECT_EQ(world.Random().GetIndex(), worldDraws + (inventory ? 2u : 0u)) << inventory;
            EXPECT_EQ(SimRandom().GetIndex(), simDraws + (inventory ? 0u : 2u)) << inventory;
            looks.push_back(Look(*turret));
            grid.Clear();
        }
        EXPECT_FALSE(looks[0].empty()) << inventory;
        EXPECT_EQ(looks[0], looks[1]) << inventory;
    }
}

}  // namespace
}  // namespace Yx
