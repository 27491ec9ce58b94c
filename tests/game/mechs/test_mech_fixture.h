// The mech's fixture: the inventory fixture's Game world with prototypes of
// legs (a rigged skeleton of the slot joints, a render mesh, a damageable),
// chassis (inventory and chassis component), weapons and a pilot, the item
// records that name them, and a recording double of the player
// controllers' mech seam.
//
// Items: legs 1 (light L, medium M, heavy H), legs 5 (light L2, another
// shape); chassis 2 (light, 3/3/3/3 weapon slots, emplacement slots 0 and
// 1 of size 1, 400 health), 3 (light, 1/0/0/3, emplacement 0 of size 2,
// 200 health), 6 (no weight class), 7 (no prototype); paint job 4; guns 10
// and 11 (machine guns), 12 (shotgun), 14 (no class), 20 (two slots);
// emplacements 8 (size 1), 9 (size 0), 13 (size 2), 0 (a chassis with the
// id 0, sub-class kMISC_TripodLegs).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "game/mechs/co_mech.h"
#include "game/mechs/test_inventory_fixture.h"
#include "game/rules/mech_controller_seams.h"
#include "support/test_support.h"

namespace Yx::test {

// A skeleton component whose rig holds the twelve weapon-slot joints and a
// seat, made when it is added (as a legs prototype's skeleton would be).
class RiggedSkeleton : public CoSkeleton {
    YX_RTTI_DECLARE(RiggedSkeleton)
public:
    static const AttributeList& GetAttributeList() {
        static AttributeListHolder holder;
        return holder.Get<RiggedSkeleton, CoSkeleton>([](AttributeDeclarer<RiggedSkeleton>&) {});
    }
    static Rig& SharedRig() {
        static Rig* rig = [] {
            auto* made = new Rig();
            JointTransform local;
            local.SetIdentity();
            made->AddJoint(Name::Intern("Root"), -1, local);
            for (const char* joint : {"Lf_Shoulder_A", "Lf_Shoulder_B", "Lf_Shoulder_C", "Lf_Arm_A", "Lf_Arm_B",
                                      "Lf_Arm_C", "Rt_Shoulder_A", "Rt_Shoulder_B", "Rt_Shoulder_C", "Rt_Arm_A",
                                      "Rt_Arm_B", "Rt_Arm_C", "Seat"})
                made->AddJoint(Name::Intern(joint), 0, local);
            return made;
        }();
        return *rig;
    }
    void OnAdded() override {
        CoSkeleton::OnAdded();
        AdoptSkeleton(new Skeleton(&SharedRig()));
    }
};

inline const char* kMechPrototypes =
    "Prototype { Name = Gun; Parent = BaseEntity; Components = [CoTransform { }, BiasedWeapon { }]; }\n"
    "Prototype { Name = Rock; Parent = BaseEntity; Components = [CoTransform { }]; }\n"
    "Prototype { Name = Legs_L; Parent = BaseEntity; Components = [CoTransform { }, RiggedSkeleton { }, "
    "CoRenderMesh { }, CoDamageable { MaxHealth = 100.0; }]; }\n"
    "Prototype { Name = Legs_L2; Parent = BaseEntity; Components = [CoTransform { }, RiggedSkeleton { }, "
    "CoDamageable { MaxHealth = 50.0; }]; }\n"
    "Prototype { Name = Legs_H; Parent = BaseEntity; Components = [CoTransform { }, RiggedSkeleton { }]; }\n"
    "Prototype { Name = Chassis_A; Parent = BaseEntity; Components = [CoInventory { }, CoChassis { }]; }\n"
    "Prototype { Name = Chassis_B; Parent = BaseEntity; Components = [CoInventory { }]; }\n"
    // A chassis as the sample's: its body an outfit accessory with a mesh
    // and the seat and slot joints, hung on a joint of the legs.
    "Prototype { Name = Body; Parent = BaseEntity; Components = [CoTransform { }, CoRenderMesh { }, "
    "RiggedSkeleton { }]; }\n"
    "Prototype { Name = Chassis_Bodied; Parent = BaseEntity; Components = [CoInventory { "
    "AccessoryUsedForWeaponAttachment = Chassis; AccessoriesNeedSkeleton = false; "
    "Outfits = [<\"Outfits/Body.Outft\", 1.0>]; }, CoChassis { }]; }\n"
    "Prototype { Name = Pilot; Parent = BaseEntity; Components = [CoTransform { }, CoDamageable { }]; }\n"
    "Prototype { Name = BareMech; Parent = BaseEntity; Components = [CoTransform { }, CoMech { }]; }\n"
    "Prototype { Name = PilotedMech; Parent = BaseEntity; Components = [CoTransform { }, "
    "CoMech { DriverPrototype = Pilot; }]; }\n"
    "Prototype { Name = MechLast; Parent = BaseEntity; Components = [CoTransform { }, "
    "CoDamageable { MaxHealth = 7.0; }, CoMech { Loadout = \"Loadouts/Test.LdOut\"; }]; }\n"
    "Prototype { Name = MechFirst; Parent = BaseEntity; Components = [CoTransform { }, "
    "CoMech { Loadout = \"Loadouts/Test.LdOut\"; }, CoDamageable { MaxHealth = 7.0; }]; }\n";

// Legs 1, chassis 2, a gun in the left shoulder's first slot.
inline const char* kTestLoadout =
    "Loadout { LegsID = 1; ChassisID = 2; PaintJobID = -1; Items = SlottedItems { Groups = { "
    "kSLOT_LeftShoulder1 = [ItemSlot { Item = 10; Status = kSS_Valid; }, ItemSlot {}, ItemSlot {}]; }; }; }";

inline const std::vector<std::pair<std::string, std::string>>& MechItemRecords() {
    static const std::vector<std::pair<std::string, std::string>> records = {
        {"Items/Legs.MItem",
         "Legs { LootID = 1; SubClass = kMISC_BipedLegs; PrototypeLight = Legs_L; PrototypeHeavy = Legs_H; "
         "SpecialAbility = kMLSA_Dash; LockdownReloadFast = true; }"},
        {"Items/Legs2.MItem", "Legs { LootID = 5; SubClass = kMISC_QuadrupedLegs; PrototypeLight = Legs_L2; }"},
        {"Items/Full.MItem",
         "Chassis { LootID = 2; SubClass = kMISC_LightChassis; Prototype = Chassis_A; WeightClass = kMCWC_Light; "
         "MaxHealth = 400.0; EmplacementThrowDistance = 12.0; EmplacementCostModifier = 0.5; "
         "SlotSizes = { kSLOT_LeftShoulder1 = 3; kSLOT_LeftArm1 = 3; kSLOT_RightShoulder1 = 3; "
         "kSLOT_RightArm1 = 3; }; EmplacementSizes = { kEMP_SLOT_Up = 1; kEMP_SLOT_Down = 1; }; }"},
        {"Items/Small.MItem",
         "Chassis { LootID = 3; Prototype = Chassis_B; WeightClass = kMCWC_Light; MaxHealth = 200.0; "
         "SlotSizes = { kSLOT_LeftShoulder1 = 1; kSLOT_RightArm1 = 3; }; "
         "EmplacementSizes = { kEMP_SLOT_Up = 2; }; }"},
        {"Items/Heavy.MItem",
         "Chassis { LootID = 15; Prototype = Chassis_A; WeightClass = kMCWC_Heavy; "
         "SlotSizes = { kSLOT_LeftShoulder1 = 3; kSLOT_LeftArm1 = 3; kSLOT_RightShoulder1 = 3; "
         "kSLOT_RightArm1 = 3; }; EmplacementSizes = { kEMP_SLOT_Up = 1; kEMP_SLOT_Down = 1; }; }"},
        {"Items/Classless.MItem",
         "Chassis { LootID = 6; Prototype = Chassis_A; SlotSizes = { kSLOT_LeftShoulder1 = 3; }; }"},
        {"Items/Hollow.MItem", "Chassis { LootID = 7; WeightClass = kMCWC_Light; }"},
        {"Items/Paint.MItem", "PaintJob { LootID = 4; }"},
        {"Items/GunA.MItem",
         "LoadoutItem { LootID = 10; SubClass = kMISC_MachineGun; Prototype = Gun; SlotCount = 1; "
         "ItemClass = kLIC_MachineGun; }"},
        {"Items/GunB.MItem",
         "LoadoutItem { LootID = 11; Prototype = Gun; SlotCount = 1; ItemClass = kLIC_MachineGun; }"},
        {"Items/Shotgun.MItem",
         "LoadoutItem { LootID = 12; Prototype = Gun; SlotCount = 1; ItemClass = kLIC_Shotgun; }"},
        {"Items/Plain.MItem", "LoadoutItem { LootID = 14; Prototype = Gun; SlotCount = 1; }"},
        {"Items/Twin.MItem",
         "LoadoutItem { LootID = 20; Prototype = Gun; SlotCount = 2; ItemClass = kLIC_Cannon; }"},
        {"Items/Turret.MItem", "Emplacement { LootID = 8; SubClass = kMISC_FlakTurret; SlotCount = 1; }"},
        {"Items/Beacon.MItem", "Emplacement { LootID = 9; SlotCount = 0; }"},
        {"Items/Tower.MItem", "Emplacement { LootID = 13; SlotCount = 2; }"},
        {"Items/Zero.MItem", "LoadoutItem { LootID = 0; SubClass = kMISC_TripodLegs; Prototype = Gun; }"},
    };
    return records;
}

// The player controllers' side of the mech, recording each call; the
// simulated controller, local player and lobby avatar are chosen per test.
class RecordingMechControllers : public MechControllerSeams {
public:
    bool HasSlavePlayer(const Entity& mech) const override { return slavePlayers; }
    void ReleaseLookRequests(Entity& mech) override { LogServiceCall("ReleaseLookRequests %s", mech.CStr()); }
    void SetLegsValues(Entity& mech, const Legs& legs) override {
        LogServiceCall("SetLegsValues %s %d %d", mech.CStr(), int32_t(legs.specialAbility),
                       legs.lockdownReloadFast ? 2 : 1);
    }
    void SetEmplacementThrowDistance(Entity& mech, float distance) override {
        LogServiceCall("SetEmplacementThrowDistance %s %g", mech.CStr(), double(distance));
    }
    Entity* LocalPlayerEntity(const Entity& mech) const override { return localPlayer.Peek(); }
    void UpdateChassisCamera(Entity& local) override { LogServiceCall("UpdateChassisCamera %s", local.CStr()); }
    void DropRegionListener(Entity& entity) override { LogServiceCall("DropRegionListener %s", entity.CStr()); }
    bool HasLobbyController(const Entity& avatar) const override {
        return lobbyAvatar.Peek() == &avatar;
    }
    Entity* LobbyMech(const Entity& avatar) const override { return lobbyMech.Peek(); }
    void ReleaseLobbyLook(Entity& avatar) override { LogServiceCall("ReleaseLobbyLook %s", avatar.CStr()); }
    void PlaceMechInBay(Entity& avatar) override { LogServiceCall("PlaceMechInBay %s", avatar.CStr()); }
    void SetSaluteAnims(Entity& avatar, const String& salute, const String& altSalute) override {
        LogServiceCall("SetSaluteAnims %s %s %s", avatar.CStr(), salute.CStr(), altSalute.CStr());
    }

    bool slavePlayers = false;
    EntityRef localPlayer;
    EntityRef lobbyAvatar;
    EntityRef lobbyMech;
};

class MechFixture : public InventoryFixture {
protected:
    void SetUp() override {
        InventoryFixture::SetUp();
        RegisterMechItemTypes();
        // The loadout the prototypes name, the prototypes (the mech's
        // replace the inventory fixture's), then the items that name them.
        AddRecords({{"Loadouts/Test.LdOut", kTestLoadout}}, Loadout::StaticRsDescriptor());
        ClearPrototypeTable();
        RegisterBaseEntityPrototype();
        SetPrototypeFileSource(&m_mechPrototypes);
        ASSERT_TRUE(LoadPrototypeLibrary(m_mechPrototypes));
        AddRecords(MechItemRecords());
        m_previousSeams = SetMechControllerSeams(&controllers);
        m_previousHolds = SetItemHoldHooks({&CountHold, &DropHold});
        HeldCount() = 0;
    }
    void TearDown() override {
        controllers.localPlayer.Set(nullptr);
        controllers.lobbyAvatar.Set(nullptr);
        controllers.lobbyMech.Set(nullptr);
        world.DestroyAllEntities();
        ProcessPendingDestroys();
        SetItemHoldHooks(m_previousHolds);
        SetMechControllerSeams(m_previousSeams);
        EXPECT_EQ(HeldCount(), 0) << "holds left";
        InventoryFixture::TearDown();
    }

    static void RegisterMechItemTypes() {
        (void)RiggedSkeleton::StaticType();
        (void)CoMech::StaticType();
    }

    static MechItemRef Item(int32_t id) { return ResolveLootId(id); }

    // A mech entity of a prototype in the fixture's world.
    Entity* MakeMech(const char* prototype, const vec3& position = vec3(0.0f, 0.0f, 0.0f)) {
        return Prototype::CreateEntity(position, FindPrototype(Name::Intern(prototype)), &domain,
                                       Prototype::kCreate_AddToWorld, quat(0.0f, 0.0f, 0.0f, 1.0f), &world);
    }

    // A loadout of legs, chassis and paint job with the chassis's slots
    // and the weapons placed as SetItem places them.
    static Loadout MakeLoadout(int32_t legs, int32_t chassis, int32_t paint,
                               std::initializer_list<std::pair<int32_t, int32_t>> weapons = {},
                               std::initializer_list<std::pair<int32_t, int32_t>> emplacements = {}) {
        Loadout loadout;
        loadout.legsID = legs;
        loadout.chassisID = chassis;
        loadout.paintJobID = paint;
        if (const Chassis* record = FindMechItemAs<Chassis>(chassis))
            loadout.items.InitFromSlotCounts(record->slotSizes);
        for (const auto& [slot, id] : weapons)
            loadout.items.SetItem(slot, Item(id));
        loadout.items.rearrangedSlot = -1;
        for (const auto& [slot, id] : emplacements)
            loadout.emplacements.Set(EmplacementSlots(slot), id);
        return loadout;
    }

    // The prototype names of the weapons of slots 0-13 ("-" for none).
    static std::string Weapons(const Entity& mech) {
        const CoInventory* inventory = CoInventory::Of(&mech);
        std::string out;
        for (int32_t slot = 0; slot < CoInventory::kSlotCount; ++slot) {
            const Entity* weapon = inventory != nullptr ? inventory->GetSlotEntity(slot) : nullptr;
            out += weapon != nullptr && !weapon->IsDestroyed() ? "G" : "-";
        }
        return out;
    }

    static int32_t& HeldCount() {
        static int32_t count = 0;
        return count;
    }

    RecordingMechControllers controllers;

private:
    static RsClumpInstance* CountHold(RsRefBase) {
        ++HeldCount();
        return reinterpret_cast<RsClumpInstance*>(uintptr_t(0x1000 + HeldCount()));
    }
    static void DropHold(RsClumpInstance*) { --HeldCount(); }

    PrototypeText m_mechPrototypes{kMechPrototypes};
    MechControllerSeams* m_previousSeams = nullptr;
    ItemHoldHooks m_previousHolds;
};

}  // namespace Yx::test
