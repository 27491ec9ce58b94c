// The inventory's script functions through a script state, and combat's
// inventory link as the damageable and the weapons call it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/combat/co_weapon.h"
#include "game/combat/combat_inventory_link.h"
#include "game/combat/combat_player_mech_seams.h"
#include "game/mechs/co_chassis.h"
#include "game/mechs/test_inventory_fixture.h"
#include "object/script/script_object_values.h"
#include "object/script/script_test_support.h"
#include "physics/components/co_physics_rigid_body.h"

namespace Yx {
namespace {

// Drives one mech's inventory from three sides: script text run through a script state, combat's
// inventory link, and the player controller's mech seams. The fixture builds the mech, a target
// entity and a Turret accessory carrying a weapon anew for each test, and the scripts reach the
// entities by the names given there. A script call is judged twice: by the text Run hands back,
// and by what the inventory and weapon objects hold afterwards. The latter shows whether a refused
// call really left them alone.
constexpr const char* kLampOutfit = "{ Accessories = [{ AccessoryName = Lamp; Probability = 1.0; }]; }";

class InventoryScriptTest : public test::ScriptFixtureOn<test::InventoryFixture> {
protected:
    void SetUp() override {
        test::ScriptFixtureOn<test::InventoryFixture>::SetUp();
        // The outfit record has to be there before a script names it by its path.
        AddRecords({{"Outfits/Lamp.Outft", kLampOutfit}}, Outfit::StaticRsDescriptor());
        mech = Make("Mech");
        mech->SetName(Name::Intern("Mech"));
        inventory = &AddInventory(*mech);
        // The fixture adds no skeleton to the mech, so the requirement is lifted before the first
        // accessory is attached.
        inventory->accessoriesNeedSkeleton = false;
        Make("Target")->SetName(Name::Intern("Target"));
        // The accessory's prototype makes its entity a gun, which is why CoWeapon::Of can find a
        // weapon on an attached accessory.
        AccessoryInfo turret = Accessory("Turret", "");
        turret.prototype = Proto("Gun");
        weapon = CoWeapon::Of(inventory->AttachAccessory(turret, true, false));
        // A fatal failure in SetUp keeps the test body from running, so the tests use weapon
        // without checking it again.
        ASSERT_NE(weapon, nullptr);
    }
    void TearDown() override {
        // The entities go while the base fixture still stands, since its TearDown comes after.
        world.DestroyAllEntities();
        test::ScriptFixtureOn<test::InventoryFixture>::TearDown();
    }

    // These three point into entities of the world and own nothing; they are stale once TearDown
    // has destroyed the entities.
    Entity* mech = nullptr;
    CoInventory* inventory = nullptr;
    CoWeapon* weapon = nullptr;
};

// Every function does nothing, answering nothing, with another argument
// count.
TEST_F(InventoryScriptTest, WrongArgumentCountsDoNothing) {
    // Slot 1 is filled so that GetInventoryItem would have an entity to answer if it overlooked
    // its extra argument.
    inventory->CreateWeaponEntity(Proto("Gun"), 1);
    const int32_t rounds = weapon->GetNumberOfRoundsFiredPerShot();
    // Each call is one argument short or one over. SetOutfit takes two and is tried with one and
    // with three.
    for (const char* call : {"game.EquipWeapon('Mech')", "game.GetInventoryItem('Mech', 1, 2)",
                             "game.SetOutfit('Mech')", "game.SetOutfit('Mech', 'Outfits/Lamp.Outft', 1)",
                             "game.ApplyOutfitMaterialModifiers('Mech')", "game.EnableAccessory('Mech', 'Turret')",
                             "game.GetAccessoryByName('Mech')", "game.FireAccessoryWeapon('Mech', 'Turret')",
                             "game.EndFireAccessoryWeapon('Mech')",
                             "game.FireAccessoryWeaponAtPosition('Mech', 'Turret', 1, 2)",
                             "game.SetAccessoryWeaponNumberOfRoundsFiredPerShot('Mech', 'Turret')"}) {
        EXPECT_EQ(Run(std::string("return ") + call), "") << call;
    }
    EXPECT_FALSE(inventory->GetOutfit().IsValid());
    EXPECT_EQ(inventory->AccessoryCount(), 1u);
    EXPECT_FALSE(weapon->forcedFire);
    EXPECT_EQ(weapon->GetNumberOfRoundsFiredPerShot(), rounds);
}

// Slots are numbers (truncated) or light userdata; any other value means
// 0; -1 and values outside 0-13 do nothing or answer nil.
TEST_F(InventoryScriptTest, SlotsOutsideTheTableAreRefused) {
    // Slots 0 and 1 are filled and 2 is left empty, so "2" answers false although it lies inside
    // the table, while "14" is the first number past it.
    inventory->CreateWeaponEntity(Proto("Blade"), 0);
    inventory->CreateWeaponEntity(Proto("Gun"), 1);
    // For example 1.9 truncates to 1 and finds the gun, and 'x' counts as 0 and finds the blade.
    // 0/0 is not a number, yet it too must end on a filled slot.
    struct Case {
        const char* slot;
        const char* answer;
    } cases[] = {{"1", "true"}, {"1.9", "true"}, {"0", "true"}, {"'x'", "true"}, {"2", "false"},
                 {"-1", "false"}, {"-2", "false"}, {"14", "false"}, {"1e9", "false"}, {"0/0", "true"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Run(std::string("return game.GetInventoryItem('Mech', ") + c.slot + ") ~= nil"), c.answer) << c.slot;
        // Equipping a refused slot must not raise a script error either.
        EXPECT_EQ(Run(std::string("game.EquipWeapon('Mech', ") + c.slot + ")"), "") << c.slot;
    }
    // An unknown entity name in the first argument is a script error, unlike a bad slot, which is
    // passed over quietly.
    EXPECT_EQ(Run("return game.GetInventoryItem('Nobody', 1) ~= nil"), "error: test:1: GetInventoryItem arg 1: expected Entity, got nonexistent entity name");
    // The loop mixed accepted and refused slots; a refused one must not leave the current weapon
    // inactive.
    EXPECT_TRUE(inventory->GetCurrentWeapon()->IsActive());
}

// Outfits by resource name; accessories by name (another value: the empty
// name); enabling and disabling an outfit accessory.
TEST_F(InventoryScriptTest, OutfitsAndAccessories) {
    EXPECT_EQ(Run("game.SetOutfit('Mech', 'Outfits/Lamp.Outft')"), "");
    EXPECT_EQ(inventory->GetOutfit(), RsRef<Outfit>::Resolve("Outfits/Lamp.Outft"));
    EXPECT_EQ(Run("return game.GetAccessoryByName('Mech', 'Lamp') ~= nil"), "true");
    // The argument count is right here, so the function answers nil for a name it cannot find
    // instead of answering nothing.
    EXPECT_EQ(Run("return game.GetAccessoryByName('Mech', 5)"), "nil");
    EXPECT_EQ(Run("return game.GetAccessoryByName('Mech', 'Cape')"), "nil");
    // A disabled accessory can no longer be found by name, though the outfit itself stays set;
    // enabling it brings it back.
    EXPECT_EQ(Run("game.EnableAccessory('Mech', 'Lamp', false)"), "");
    EXPECT_EQ(Run("return game.GetAccessoryByName('Mech', 'Lamp')"), "nil");
    EXPECT_EQ(Run("game.EnableAccessory('Mech', 'Lamp', true)"), "");
    EXPECT_EQ(Run("return game.GetAccessoryByName('Mech', 'Lamp') ~= nil"), "true");
    // The outfit is given as a type and path table here, not as a bare path. Only the absence of
    // an error is checked.
    EXPECT_EQ(Run("game.ApplyOutfitMaterialModifiers('Mech', {'Resource', 'Outfits/Lamp.Outft'})"), "");
    EXPECT_EQ(Run("game.SetOutfit('Mech', '')"), "");
    EXPECT_FALSE(inventory->GetOutfit().IsValid());
}

// The accessory weapon fires for the caller at a target or a finite
// position; round counts below 1 are refused.
TEST_F(InventoryScriptTest, AccessoryWeapons) {
    // An unknown target is no script error here; the weapon just does not fire. The next call has
    // a good target but an accessory the mech lacks.
    EXPECT_EQ(Run("game.FireAccessoryWeapon('Mech', 'Turret', 'Nobody')"), "");
    EXPECT_EQ(Run("game.FireAccessoryWeapon('Mech', 'Cape', 'Target')"), "");
    EXPECT_FALSE(weapon->forcedFire);
    // Each coordinate in turn is not finite: not a number, then plus infinity, then minus
    // infinity.
    for (const char* position : {"0/0, 1, 2", "1, 1/0, 2", "1, 2, -1/0"})
        EXPECT_EQ(Run(std::string("game.FireAccessoryWeaponAtPosition('Mech', 'Turret', ") + position + ")"), "");
    EXPECT_FALSE(weapon->forcedFire);
    EXPECT_EQ(Run("game.FireAccessoryWeaponAtPosition('Mech', 'Turret', 1, 2, 3)"), "");
    EXPECT_TRUE(weapon->forcedFire);
    EXPECT_EQ(weapon->GetHolder(), mech);
    EXPECT_EQ(Run("game.EndFireAccessoryWeapon('Mech', 'Turret')"), "");
    // Cleared by hand, so that the flag seen after the next call can only come from that call.
    weapon->forcedFire = false;
    EXPECT_EQ(Run("game.FireAccessoryWeapon('Mech', 'Turret', 'Target')"), "");
    EXPECT_TRUE(weapon->forcedFire);

    // 0.5 is refused because it truncates to 0, and 'x' because it is no number. The weapon keeps
    // its count of 1.
    for (const char* count : {"0", "-3", "0.5", "0/0", "'x'"})
        EXPECT_EQ(Run(std::string("game.SetAccessoryWeaponNumberOfRoundsFiredPerShot('Mech', 'Turret', ") + count +
                      ")"),
                  "");
    EXPECT_EQ(weapon->GetNumberOfRoundsFiredPerShot(), 1);
    // 3.7 truncates to 3, which is accepted.
    EXPECT_EQ(Run("game.SetAccessoryWeaponNumberOfRoundsFiredPerShot('Mech', 'Turret', 3.7)"), "");
    EXPECT_EQ(weapon->GetNumberOfRoundsFiredPerShot(), 3);
}

// Armour loss through the link: "Armor" drops when it has a physical
// description, else fades out over a second; re-arming puts the alternate
// weapon in the melee slot, else makes the current weapon anew.
TEST_F(InventoryScriptTest, CombatInventoryLink) {
    CombatInventoryLink& link = GetCombatInventoryLink();
    const Name armor = Name::Intern("Armor");
    // Nothing is attached under this name yet, so the link reports that it dropped nothing.
    EXPECT_FALSE(link.DropAccessory(*mech, armor, vec3(0, 0, 1)));
    AccessoryInfo plate = Accessory("Armor", "");
    plate.rigidBody = RsRef<PhysicsRigidBody>(RsRefFromRow(9));
    // The entity is kept because it is examined after the link has dropped it.
    Entity* dropped = inventory->AttachAccessory(plate, true, false);
    EXPECT_TRUE(link.DropAccessory(*mech, armor, vec3(0, 0, 1)));
    EXPECT_NE(RTTICast<CoPhysicsRigidBody>(dropped->GetCachedComponent(kEntityCache_Physics)), nullptr);
    // The same name again but without a rigid body, so the same call now takes the fading path.
    inventory->AttachAccessory(Accessory("Armor", ""), true, false);
    // Forgets the calls recorded so far, leaving only those of the fade to compare.
    test::ServiceCalls().clear();
    EXPECT_TRUE(link.DropAccessory(*mech, armor, vec3(0, 0, 1)));
    EXPECT_EQ(test::CallsStartingWith(test::ServiceCalls(), {"CoDerez"}),
              (std::vector<std::string>{"CoDerez::Add AccessoryArmor 1"}));
    // The accessory leaves the inventory at once, even though its entity takes a second to fade.
    EXPECT_EQ(inventory->FindAccessory(armor), -1);

    Entity* blade = inventory->CreateWeaponEntity(Proto("Blade"), 0);
    // No alternate weapon is set yet, so the blade is replaced by a new entity of the same
    // prototype.
    link.RearmAfterArmorLoss(*mech);
    EXPECT_TRUE(blade->IsDestroyed());
    Entity* again = inventory->GetSlotEntity(0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetPrototypeName(), Name::Intern("Blade"));
    inventory->alternateWeapon = Proto("Gun");
    link.RearmAfterArmorLoss(*mech);
    EXPECT_TRUE(again->IsDestroyed());
    EXPECT_EQ(inventory->GetSlotEntity(0)->GetPrototypeName(), Name::Intern("Gun"));

    // The queries.
    EXPECT_TRUE(link.HasInventory(*mech));
    EXPECT_EQ(link.GetCurrentWeapon(*mech), inventory->GetSlotEntity(0));
    EXPECT_EQ(link.GetWeaponInSlot(*mech, 0), inventory->GetSlotEntity(0));
    // The last slot is 13, so 14 must answer null and not read past the table.
    EXPECT_EQ(link.GetWeaponInSlot(*mech, 14), nullptr);
    const Name turret = Name::Intern("Turret");
    EXPECT_EQ(link.GetAccessoryEntity(*mech, turret), weapon->GetEntity());
    Transform where;
    EXPECT_TRUE(link.GetAccessoryTransform(*mech, turret, where));
    EXPECT_FALSE(link.GetAccessoryTransform(*mech, armor, where));
    inventory->accessoryUsedForWeaponAttachment = turret;
    EXPECT_EQ(link.AccessoryUsedForWeaponAttachment(*mech), turret);
    // This comes last because it takes away the turret that the checks above rely on. Removal goes
    // by entity, not by name.
    link.RemoveAccessory(*mech, *weapon->GetEntity(), 0.0f);
    EXPECT_EQ(inventory->FindAccessory(turret), -1);
}

}  // namespace
}  // namespace Yx

namespace Yx {
namespace {

// The simulated player controller's mech seam: the weapons' part stays,
// the mechs answer the inventory's slots, the emplacement items and the
// chassis.
TEST_F(InventoryScriptTest, PlayerMechSeams) {
    PlayerMechSeams& seams = GetPlayerMechSeams();
    // The installed seams must still be of the combat kind, or the weapons' answers would be lost
    // when the mechs add theirs.
    EXPECT_NE(dynamic_cast<CombatPlayerMechSeams*>(&seams), nullptr);
    Entity* gun = inventory->CreateWeaponEntity(Proto("Gun"), 1);
    EXPECT_TRUE(seams.HasInventory(*mech));
    EXPECT_EQ(seams.SlotEntity(*mech, 1), gun);
    EXPECT_EQ(seams.SlotEntity(*mech, 20), nullptr);
    EXPECT_TRUE(seams.HasWeapon(*gun));
    const MechItemRef turret = AddItem("Items/Turret.MItem", "Emplacement { LootID = 7; Prototype = Rock; }");
    // Only slot 3 is filled, so slots 0 and 4 must answer no.
    inventory->SetEmplacementItem(3, turret);
    EXPECT_TRUE(seams.EmplacementSlotFilled(*mech, 3));
    EXPECT_FALSE(seams.EmplacementSlotFilled(*mech, 0));
    EXPECT_FALSE(seams.EmplacementSlotFilled(*mech, 4));
    EXPECT_FALSE(seams.HasChassis(*mech));
    auto* chassis = new CoChassis();
    // The entity takes over the component, so the test does not delete it.
    mech->AddComponent(chassis);
    EXPECT_TRUE(seams.HasChassis(*mech));
    // The first value must arrive as the idle speed; the other two are not read back.
    seams.SetChassisSoundValues(*mech, 0.75f, -1.0f, 0.5f);
    EXPECT_EQ(chassis->idleSpeed, 0.75f);
}

}  // namespace
}  // namespace Yx
