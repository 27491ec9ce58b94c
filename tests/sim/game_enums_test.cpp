// The nine simulation enumerations as text data and scripts name them.
#include "sim/game_enums.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "object/reflection/enum_registry.h"

namespace Yx {
namespace {

class GameEnumsTest : public ::testing::Test {
protected:
    // googletest runs this once before the suite's first test, so each test finds the enumerations
    // registered even when it runs alone.
    static void SetUpTestSuite() {
        RegisterDamageTypesEnum();
        RegisterArmorTypesEnum();
        RegisterWeaponCategoryEnum();
        RegisterBuffSlotsEnum();
        RegisterInventorySlotsEnum();
        RegisterEmplacementSlotsEnum();
        RegisterWeaponOperationEnum();
        RegisterPlayerAbilitiesEnum();
        RegisterDirectionsEnum();
    }
};

TEST_F(GameEnumsTest, NamesReadTheirFixedValues) {
    const struct {
        // std::type_info cannot be copied, so a case holds a reference. The objects that typeid
        // names last until the program ends.
        const std::type_info& type;
        const char* name;
        int32_t value;
    } cases[] = {
        {typeid(DamageTypes), "kDAMAGE_None", 0},
        {typeid(DamageTypes), "kDAMAGE_Facemelter", 26},
        {typeid(ArmorTypes), "kARMOR_Player", 3},
        {typeid(WeaponCategory), "kWC_MachineGun", 1},
        {typeid(WeaponCategory), "kWC_General", 8},
        {typeid(Directions), "kDIRECTION_None", 4},
        {typeid(BuffSlots), "kBS_Ground", 3},
        {typeid(InventorySlots), "kSLOT_RightArm3", 13},
        {typeid(InventorySlots), "kSLOT_Num", 14},
        {typeid(InventorySlots), "kSLOT_Invalid", -1},
        {typeid(EmplacementSlots), "kEMP_SLOT_Invalid", -1},
        {typeid(EmplacementSlots), "kEMP_SLOT_Num", 4},
        {typeid(WeaponOperation), "kWO_Invalid", -1},
        {typeid(WeaponOperation), "kWO_DryFire", 3},
        {typeid(PlayerAbilities), "kPA_Weapons", 24},
        {typeid(PlayerAbilities), "kPA_All", -1},
        {typeid(PlayerAbilities), "kPA_Emplacements", 96},
        {typeid(PlayerAbilities), "kPA_Zoom", 8192},
    };
    for (const auto& c : cases) {
        int32_t value = 0;
        // The returned flag matters as much as the value: for kDAMAGE_None the expected 0 equals
        // the starting value, so a failed lookup would otherwise pass.
        ASSERT_TRUE(EnumRegistry::FindValue(c.type, c.name, value)) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
    // The counts include the marker entries: inventory slots run from kSLOT_Invalid at -1 to
    // kSLOT_Num at 14, which makes 16.
    EXPECT_EQ(EnumRegistry::ValueCount(typeid(DamageTypes)), 27u);
    EXPECT_EQ(EnumRegistry::ValueCount(typeid(InventorySlots)), 16u);
    EXPECT_EQ(EnumRegistry::ValueCount(typeid(PlayerAbilities)), 19u);
}

TEST_F(GameEnumsTest, CombinedAbilitiesWriteTheirOwnNames) {
    // 6 is 2 + 4, a combination of two bits that has a name of its own.
    const Name* camera = EnumRegistry::FindName(typeid(PlayerAbilities), 6);
    ASSERT_NE(camera, nullptr);
    EXPECT_STREQ(camera->CStr(), "kPA_Camera");
    // A value without a name gives null, so callers must check before they use the result.
    EXPECT_EQ(EnumRegistry::FindName(typeid(WeaponCategory), 0), nullptr);
}

}  // namespace
}  // namespace Yx
