// The weapon's script functions: their argument counts, and the reload
// guarantee over every weapon slot's linked twin.
#include <gtest/gtest.h>

#include <map>

#include "game/combat/co_weapon.h"
#include "game/combat/combat_inventory_link.h"
#include "game/combat/test_damageable_fixture.h"
#include "game/rules/test_game_script_fixture.h"
#include "sim/game_enums.h"

namespace Yx {
namespace {

// The holder's weapons by slot.
class SlotInventory : public CombatInventoryLink {
public:
    // Installs itself as the link on construction and keeps the one it replaces, which the
    // destructor puts back. Links must therefore be undone in reverse order.
    SlotInventory() : m_previous(SetCombatInventoryLink(this)) {}
    ~SlotInventory() override { SetCombatInventoryLink(m_previous); }
    SlotInventory(const SlotInventory&) = delete;
    SlotInventory& operator=(const SlotInventory&) = delete;
    // The holder is ignored, so any entity asked about has the same weapons. An unfilled slot
    // gives null.
    Entity* GetWeaponInSlot(const Entity&, int32_t slot) const override {
        const auto found = slots.find(slot);
        return found != slots.end() ? found->second : nullptr;
    }
    std::map<int32_t, Entity*> slots;

private:
    CombatInventoryLink* m_previous;
};

class WeaponScripts : public test::GameScriptFixtureOn<test::DamageableFixture> {
protected:
    void SetUp() override {
        GameScriptFixtureOn::SetUp();
        // The world is registered for the length of each test and unregistered before the base
        // fixture is torn down.
        EntityWorld::Register(&world);
        Named("Mech");
        Named("Plain");
        gun = AddWeapon(Named("Gun"));
    }
    void TearDown() override {
        EntityWorld::Unregister(&world);
        GameScriptFixtureOn::TearDown();
    }
    Entity* Named(const char* name) {
        Entity* entity = Make(name, nullptr);
        entity->SetName(Name::Intern(name));
        return entity;
    }
    CoWeapon* AddWeapon(Entity* entity) {
        auto* weapon = new CoWeapon();
        EXPECT_TRUE(entity->AddComponent(weapon));
        return weapon;
    }
    // A simulated weapon in slot whose local twin has rounds left of its
    // clip of 8.
    CoWeapon* Slot(int32_t slot, int32_t rounds) {
        const std::string name = "Slot" + std::to_string(slot);
        CoWeapon* simulated = AddWeapon(Make(name.c_str(), nullptr));
        CoWeapon* twin = AddWeapon(Make((name + "Twin").c_str(), nullptr));
        simulated->twinRole = CoWeapon::kTwin_Simulated;
        twin->twinRole = CoWeapon::kTwin_Local;
        // The pair is linked both ways. Only the simulated weapon goes into the slot, while the
        // caller gets the twin, because that is where the rounds are set and read.
        simulated->SetTwinEntity(twin->GetEntity());
        twin->SetSimulatedEntity(simulated->GetEntity());
        twin->SetRoundsLeft(rounds);
        inventory.slots[slot] = simulated->GetEntity();
        return twin;
    }

    // As a member it is in place before SetUp and until after TearDown.
    SlotInventory inventory;
    CoWeapon* gun = nullptr;
};

TEST_F(WeaponScripts, SetWeaponActiveTakesExactlyTwoArguments) {
    for (const char* call :
         {"game.SetWeaponActive('Gun')", "game.SetWeaponActive('Gun', true, 1)", "game.SetWeaponActive('Plain', true)"})
        EXPECT_EQ(Run(call), "") << call;
    // The calls with one and three arguments named this gun, and neither switched it on.
    EXPECT_FALSE(gun->IsWeaponActive());
    EXPECT_EQ(Run("game.SetWeaponActive('Gun', 1)"), "");
    EXPECT_TRUE(gun->IsWeaponActive());
    // An explicit nil still counts as the second argument, so this call is accepted and switches
    // the weapon off, unlike the call above that left the argument out.
    EXPECT_EQ(Run("game.SetWeaponActive('Gun', nil)"), "");
    EXPECT_FALSE(gun->IsWeaponActive());
}

TEST_F(WeaponScripts, GuaranteeReloadPossibleTakesARoundFromEveryFullTwin) {
    CoWeapon* first = Slot(kSLOT_Melee, 8);
    CoWeapon* partial = Slot(kSLOT_LeftArm2, 5);
    CoWeapon* last = Slot(kSLOT_RightArm3, 8);         // the fourteenth slot counts too
    inventory.slots[kSLOT_Ranged] = gun->GetEntity();  // no twin: left alone
    // One argument too many: the call does nothing, and the full twin keeps its 8 rounds.
    EXPECT_EQ(Run("game.GuaranteeReloadPossible('Mech', 1)"), "");
    EXPECT_EQ(first->RoundsLeft(), 8);
    EXPECT_EQ(Run("game.GuaranteeReloadPossible('Mech')"), "");
    EXPECT_EQ(first->RoundsLeft(), 7);
    // With 5 of 8 rounds a reload is possible already, so nothing is taken.
    EXPECT_EQ(partial->RoundsLeft(), 5);
    EXPECT_EQ(last->RoundsLeft(), 7);
    EXPECT_EQ(gun->RoundsLeft(), 8);
    // At 7 of 8 there is room for a round again, which is what the call is there to ensure.
    EXPECT_TRUE(last->AttemptReload());
}

}  // namespace
}  // namespace Yx
