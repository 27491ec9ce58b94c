// The inventory's weapon slots: creation through the slot joints, the
// current and best weapon, the obstacle avoidance's offers, emplacement
// items, the player-creation trace and the weapon messages.
#include "game/mechs/co_inventory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/combat/co_weapon.h"
#include "game/combat/combat_messages.h"
#include "game/mechs/test_inventory_fixture.h"
#include "navigation/co_obstacle_avoidance.h"
#include "object/entity/messages.h"

namespace Yx {
namespace {

// Logs every entity it is offered.
class OfferLog : public CoObstacleAvoidance {
public:
    void OfferEntity(const Entity* entity) override {
        test::LogServiceCall("CoObstacleAvoidance::Offer %s", test::EntityText(entity));
    }
};

class CoInventoryTest : public test::InventoryFixture {
protected:
    uint32_t Count(const char* prototype) const {
        uint32_t count = 0;
        for (uint32_t i = 0; i < world.EntityCount(); ++i) {
            const Entity* entity = world.EntityAt(i);
            count += !entity->IsDestroyed() && entity->GetPrototypeName() == Name::Intern(prototype) ? 1 : 0;
        }
        return count;
    }
};

// Weapons hang on the slot's joint of the holder's skeleton, or of the
// accessory that weapons attach to when it exists; the melee and ranged
// slots need no joint. A missing pickup, slot or joint destroys the new
// entity and keeps the slot's weapon.
TEST_F(CoInventoryTest, CreatesWeaponsThroughTheSlotJointTable) {
    enum Skeleton { kNone, kHolder, kAccessoryWithJoint, kAccessoryWithout };
    struct Case {
        int32_t slot;
        Skeleton skeleton;
        const char* prototype;
        bool made;
        const char* joint;
    } cases[] = {
        // The empty joint leaves the weapon's own.
        {0, kNone, "Blade", true, "Rt_Prop"},
        {1, kNone, "Gun", true, "Rt_Prop"},
        {2, kHolder, "Gun", true, "Lf_Shoulder_A"},
        {13, kHolder, "Gun", true, "Rt_Arm_C"},
        {2, kNone, "Gun", false, ""},
        {13, kAccessoryWithJoint, "Gun", true, "Rt_Arm_C"},
        {13, kAccessoryWithout, "Gun", false, ""},
        {0, kNone, "Rock", false, ""},
        {14, kHolder, "Gun", false, ""},
        {-1, kHolder, "Gun", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " skeleton " << c.skeleton << " " << c.prototype);
        Entity* holder = Make("Holder");
        CoInventory& inventory = AddInventory(*holder);
        if (c.skeleton == kHolder)
            AddSkeleton(*holder);
        if (c.skeleton == kAccessoryWithJoint || c.skeleton == kAccessoryWithout) {
            inventory.accessoryUsedForWeaponAttachment = Name::Intern("Chassis");
            Entity* chassis = inventory.AttachAccessory(Accessory("Chassis", ""), true, false);
            ASSERT_NE(chassis, nullptr);
            if (c.skeleton == kAccessoryWithJoint)
                AddSkeleton(*chassis, {{"Root", -1, vec3()}, {"Rt_Arm_C", 0, vec3(1, 0, 0)}});
            else
                AddSkeleton(*chassis, {{"Root", -1, vec3()}});
        }
        const uint32_t before = Count(c.prototype);
        Entity* weapon = inventory.CreateWeaponEntity(Proto(c.prototype), c.slot);
        EXPECT_EQ(weapon != nullptr, c.made);
        EXPECT_EQ(Count(c.prototype), before + (c.made ? 1 : 0));
        if (weapon != nullptr) {
            EXPECT_EQ(inventory.GetSlotEntity(c.slot), weapon);
            const CoPickup* pickup = weapon->GetComponent<CoPickup>();
            EXPECT_EQ(pickup->GetHolder(), holder);
            EXPECT_EQ(pickup->GetSlot(), c.slot);
            EXPECT_STREQ(pickup->GetAttachJoint().CStr(), c.joint);
        }
        holder->Destroy();
        ProcessPendingDestroys();
    }
}

TEST_F(CoInventoryTest, AFailedCreationKeepsTheSlotsWeapon) {
    Entity* holder = Make("Holder");
    CoInventory& inventory = AddInventory(*holder);
    Entity* gun = inventory.CreateWeaponEntity(Proto("Gun"), 1);
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(inventory.CreateWeaponEntity(Proto("Rock"), 1), nullptr);
    EXPECT_EQ(inventory.GetSlotEntity(1), gun);
    // A new weapon replaces the old one, which goes.
    Entity* other = inventory.CreateWeaponEntity(Proto("Gun"), 1);
    EXPECT_EQ(inventory.GetSlotEntity(1), other);
    EXPECT_TRUE(gun->IsDestroyed());
}

// The current weapon is the melee one, else the ranged one; the best
// weapon for a target has the highest bias above 0, melee on equal values.
TEST_F(CoInventoryTest, CurrentAndBestWeapon) {
    struct Case {
        float melee;
        float ranged;
        int32_t best;  // slot, -1: none
    } cases[] = {{0.5f, 0.5f, 0}, {0.5f, 0.6f, 1}, {0.0f, 0.0f, -1}, {0.0f, 0.1f, 1}, {-1.0f, 0.0f, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.melee << " " << c.ranged);
        Entity* holder = Make("Holder");
        CoInventory& inventory = AddInventory(*holder);
        Entity* blade = inventory.CreateWeaponEntity(Proto("Blade"), 0);
        Entity* gun = inventory.CreateWeaponEntity(Proto("Gun"), 1);
        ASSERT_TRUE(blade != nullptr && gun != nullptr);
        static_cast<test::BiasedWeapon*>(CoWeapon::Of(blade))->bias = c.melee;
        static_cast<test::BiasedWeapon*>(CoWeapon::Of(gun))->bias = c.ranged;
        EXPECT_EQ(inventory.GetCurrentWeapon(), CoWeapon::Of(blade));
        EXPECT_EQ(inventory.GetCurrentWeaponSlot(), 0);
        const CoWeapon* best = inventory.GetBestWeaponFor(holder);
        EXPECT_EQ(best, c.best < 0 ? nullptr : CoWeapon::Of(c.best == 0 ? blade : gun));
        holder->Destroy();
        ProcessPendingDestroys();
    }
    // A mech's weapons sit in slots 2-13 only: no current weapon.
    Entity* mech = Make("Mech");
    CoInventory& inventory = AddInventory(*mech);
    AddSkeleton(*mech);
    ASSERT_NE(inventory.CreateWeaponEntity(Proto("Gun"), 5), nullptr);
    EXPECT_EQ(inventory.GetCurrentWeapon(), nullptr);
    EXPECT_EQ(inventory.GetCurrentWeaponSlot(), -1);
}

// Prototype weapons are made when the transform arrives, take the
// holder's team and the current one is made active.
TEST_F(CoInventoryTest, PrototypeWeaponsArriveWithTheTransform) {
    Entity* holder = Entity::Create(Name::Intern("Grunt"), &world, &domain);
    AddTeam(*holder, 3);
    CoInventory& inventory = AddInventory(*holder);
    inventory.meleeWeapon = Proto("Blade");
    inventory.rangedWeapon = Proto("Gun");
    inventory.alternateWeapon = Proto("Gun");
    EXPECT_EQ(inventory.GetSlotEntity(0), nullptr);
    holder->AddComponent(new CoTransform());
    ASSERT_NE(inventory.GetSlotEntity(0), nullptr);
    ASSERT_NE(inventory.GetSlotEntity(1), nullptr);
    EXPECT_EQ(inventory.GetSlotEntity(0)->GetTeamIndex(), 3);
    EXPECT_EQ(inventory.GetSlotEntity(1)->GetTeamIndex(), 3);
    EXPECT_TRUE(inventory.GetCurrentWeapon()->IsActive());
    // The alternate weapon waits for the armour's loss.
    EXPECT_EQ(Count("Gun"), 1u);
}

TEST_F(CoInventoryTest, ObstacleAvoidanceIsOfferedEveryWeapon) {
    Entity* holder = Make("Holder");
    CoInventory& inventory = AddInventory(*holder);
    AddSkeleton(*holder);
    inventory.CreateWeaponEntity(Proto("Gun"), 2);
    inventory.CreateWeaponEntity(Proto("Blade"), 0);
    test::ServiceCalls().clear();
    holder->AddComponent(new OfferLog());
    inventory.CreateWeaponEntity(Proto("Gun"), 7);
    EXPECT_EQ(test::CallsStartingWith(test::ServiceCalls(), {"CoObstacleAvoidance"}),
              (std::vector<std::string>{"CoObstacleAvoidance::Offer Blade", "CoObstacleAvoidance::Offer Gun",
                                        "CoObstacleAvoidance::Offer Gun"}));
}

// ScrapCost times the chassis' modifier, truncated toward zero; slots
// outside 0-3 and empty slots answer nothing.
TEST_F(CoInventoryTest, EmplacementPrototypeAndCost) {
    const MechItemRef turret = AddItem("Items/Turret.MItem", "Emplacement { LootID = 7; ScrapCost = 3; Prototype = Rock; }");
    ASSERT_TRUE(turret.IsValid());
    Entity* mech = Make("Mech");
    CoInventory& inventory = AddInventory(*mech);
    inventory.SetEmplacementItem(2, turret);
    struct Case {
        int32_t slot;
        float modifier;
        int32_t cost;
        bool prototype;
    } cases[] = {{2, 1.5f, 4, true}, {2, 0.3f, 0, true}, {2, -0.5f, -1, true},
                 {1, 1.0f, 0, false}, {4, 1.0f, 0, false}, {-1, 1.0f, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slot << " " << c.modifier);
        inventory.SetEmplacementCostModifier(c.modifier);
        EXPECT_EQ(inventory.GetEmplacementCost(c.slot), c.cost);
        EXPECT_EQ(inventory.GetEmplacementPrototype(c.slot) != nullptr, c.prototype);
    }
}

TEST_F(CoInventoryTest, PlayerCreationCompleteIsTracedInSlotOrder) {
    test::TraceLines trace;
    Entity* mech = Make("Mech");
    CoInventory& inventory = AddInventory(*mech);
    AddSkeleton(*mech);
    inventory.CreateWeaponEntity(Proto("Gun"), 9);
    inventory.CreateWeaponEntity(Proto("Blade"), 3);
    trace.lines.clear();
    inventory.OnPlayerCreationComplete();
    EXPECT_EQ(trace.With(" "), (std::vector<std::string>{"    CoInventory::OnPlayerCreationComplete start \n",
                                                         "      CoInventory::OnPlayerCreationComplete weapon Blade \n",
                                                         "      CoInventory::OnPlayerCreationComplete weapon Gun \n",
                                                         "  CoInventory::OnPlayerCreationComplete done \n"}));
}

// Death destroys the weapons; hide, unhide and damage reach accessories
// first, then weapons; removal destroys everything.
TEST_F(CoInventoryTest, MessagesAndRemoval) {
    Entity* holder = Make("Holder");
    CoInventory& inventory = AddInventory(*holder);
    Entity* gun = inventory.CreateWeaponEntity(Proto("Gun"), 1);
    Entity* hat = inventory.AttachAccessory(Accessory("Hat", ""), true, false);
    AddMesh(*gun);
    AddMesh(*hat);
    SendMessage(new HideMessage(), holder);
    EXPECT_FALSE(CoRenderMesh::Of(gun)->IsActive());
    EXPECT_FALSE(CoRenderMesh::Of(hat)->IsActive());
    SendMessage(new UnhideMessage(), holder);
    EXPECT_TRUE(CoRenderMesh::Of(gun)->IsActive());

    inventory.HideWeapons();
    EXPECT_FALSE(CoRenderMesh::Of(gun)->IsVisible());
    inventory.ShowWeapons();
    EXPECT_TRUE(CoRenderMesh::Of(gun)->IsVisible());
    inventory.MarkRenderMeshes();
    EXPECT_EQ(CoRenderMesh::Of(gun)->GetMeshInstance().localPlayerMarks, 1);
    EXPECT_EQ(CoRenderMesh::Of(hat)->GetMeshInstance().localPlayerMarks, 1);

    SendMessage(new KilledMessage(), holder);
    EXPECT_TRUE(gun->IsDestroyed());
    EXPECT_EQ(inventory.GetSlotEntity(1), nullptr);
    EXPECT_FALSE(hat->IsDestroyed());
    holder->RemoveComponent(&inventory);
    EXPECT_TRUE(hat->IsDestroyed());
    delete &inventory;
}

}  // namespace
}  // namespace Yx
