// The weapon kinds' sample prototypes load without a report and carry
// their keys.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "animation/co_skeleton.h"
#include "game/combat/test_prototype_text.h"
#include "game/components/co_breath_weapon.h"
#include "game/components/co_mine_layer.h"
#include "game/components/co_shield_weapon.h"
#include "game/components/test_weapon_variant_fixture.h"
#include "game/mechs/co_inventory.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "support/test_support.h"

namespace Yx {
namespace {

class WeaponVariantSamples : public test::WeaponVariantFixture {
protected:
    void TearDown() override {
        WeaponVariantFixture::TearDown();
        // Prototypes live in a table outside the fixture, so it is emptied here to keep what this
        // test loaded out of the next one.
        ClearPrototypeTable();
    }
    // Looks the name up in the prototype table, so it finds the samples only once
    // LoadPrototypeLibrary has run; the entity is placed at the origin of the fixture's world.
    Entity* Create(const char* name) {
        return Prototype::CreateEntity(vec3(), FindPrototype(Name::Intern(name)), &domain,
                                       Prototype::kCreate_AddToWorld, quat(), &world);
    }
};

TEST_F(WeaponVariantSamples, LoadWithoutAReport) {
    RegisterBaseEntityPrototype();
    // Opened before the load and kept to the end of the test, so its count covers the load and the
    // Create calls below.
    test::TraceCapture trace;
    test::SamplePrototypeFile source{"WeaponVariants.proto"};
    PrototypeLibraryStats stats;
    ASSERT_TRUE(LoadPrototypeLibrary(source, &stats));
    EXPECT_EQ(stats.errors, 0u);
    // Pins the size of the sample file: a prototype added to it or taken out needs this number
    // changed too.
    EXPECT_EQ(stats.prototypes, 10u);
    EXPECT_EQ(trace.ErrorCount(), 0);

    const CoBreathWeapon* breath = Create("Weapon_Breath")->GetComponent<CoBreathWeapon>();
    ASSERT_NE(breath, nullptr);
    EXPECT_EQ(breath->fuel, 10.0f);
    EXPECT_EQ(breath->breathDps, 30.0f);
    EXPECT_EQ(breath->breathImpulseFadeRange.max, 10.0f);
    const CoShieldWeapon* shield = Create("Weapon_Shield")->GetComponent<CoShieldWeapon>();
    ASSERT_NE(shield, nullptr);
    EXPECT_EQ(shield->blockingAngleRange.max, 60.0f);
    const CoMineLayer* layer = CoMineLayer::Of(Create("Emplacement_MineLayer"));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->SlotCount(), 4u);
    EXPECT_NE(layer->Muzzle(), nullptr);
    EXPECT_NE(layer->mineProto.Get(), nullptr);
    Entity* boss = Create("Boss_Test");
    ASSERT_NE(boss, nullptr);
    EXPECT_NE(CoSkeleton::Of(boss), nullptr);
    EXPECT_NE(CoInventory::Of(boss), nullptr);
    // The count runs on from the load, so zero here also rules out an error reported while the
    // entities were created.
    EXPECT_EQ(trace.ErrorCount(), 0);
}

}  // namespace
}  // namespace Yx
