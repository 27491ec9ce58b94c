// The mech's assembly: the build from a loadout, the legs, chassis and
// paint job exchanges, force, the pilot, and the loadout check.
#include "game/mechs/co_mech.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/combat/co_damageable.h"
#include "game/mechs/co_chassis.h"
#include "game/mechs/mechs_seams.h"
#include "game/mechs/test_mech_fixture.h"
#include "object/entity/co_transform.h"
#include "object/entity/sync_trace_hooks.h"
#include "game/rules/player_mech_seams.h"

namespace Yx {

namespace test {
YX_RTTI_DEFINE(RiggedSkeleton, CoSkeleton)
}  // namespace test

namespace {

class CoMechTest : public test::MechFixture {
protected:
    // A mech with a pilot built from loadout.
    CoMech& Built(const Loadout& loadout, const char* prototype = "PilotedMech") {
        Entity* entity = MakeMech(prototype, vec3(5.0f, 0.0f, 2.0f));
        EXPECT_NE(entity, nullptr);
        CoMech* mech = CoMech::Of(entity);
        mech->BuildMechFromLoadout(&loadout);
        return *mech;
    }
    static Loadout Standard() {
        return MakeLoadout(1, 2, 4, {{kSLOT_LeftShoulder1, 10}, {kSLOT_LeftArm1, 20}, {kSLOT_RightArm3, 12}},
                           {{kEMP_SLOT_Up, 8}});
    }
};

TEST_F(CoMechTest, ReflectsItsAttributes) {
    const AttributeList& list = CoMech::GetAttributeList();
    const char* names[] = {"DriverPrototype", "DriverAttachJoint", "Loadout", "LobbyEffect"};
    for (const char* name : names)
        EXPECT_NE(list.FindByName(name), nullptr) << name;
    EXPECT_STREQ(list.FindByName("Loadout")->Description().CStr(), "Default loadout.");
}

// The build: the legs of the chassis's weight class, the chassis's
// inventory and chassis component, one weapon per valid record (a two-slot
// weapon in its first slot only), the emplacement, the pilot made static,
// invulnerable and off limits, and the trace lines in order.
TEST_F(CoMechTest, BuildsFromALoadout) {
    test::TraceLines trace;
    CoMech& mech = Built(Standard());
    Entity& entity = *mech.GetEntity();
    EXPECT_NE(CoInventory::Of(&entity), nullptr);
    EXPECT_NE(CoChassis::Of(&entity), nullptr);
    EXPECT_NE(CoRenderMesh::Of(&entity), nullptr);  // Legs_L brings one
    EXPECT_EQ(Weapons(entity), "--G--G-------G");
    EXPECT_EQ(CoInventory::Of(&entity)->GetEmplacementPrototype(kEMP_SLOT_Up), nullptr);
    EXPECT_EQ(mech.GetEmplacementItemRef(kEMP_SLOT_Up), Item(8));

    Entity* pilot = mech.GetDriver();
    ASSERT_NE(pilot, nullptr);
    EXPECT_EQ(pilot->GetWorld(), entity.GetWorld());
    EXPECT_EQ(pilot->GetDomain(), entity.GetDomain());
    EXPECT_EQ(pilot->GetCoTransform()->GetParent(), entity.GetCoTransform());
    const CoDamageable* damageable = CoDamageable::Of(pilot);
    ASSERT_NE(damageable, nullptr);
    EXPECT_EQ(damageable->invulnerableCount, 1);
    EXPECT_TRUE(damageable->offLimits);
    EXPECT_FLOAT_EQ(CoDamageable::Of(&entity)->GetMaxHealth(), 400.0f);

    std::vector<std::string> lines;
    for (const std::string& line : trace.lines)
        if (line.find("CoMech") != std::string::npos)
            lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"CoMech::_BuildMech() \n",
                                               "  CoMech::SetPaintJob start Items/Paint.MItem \n",
                                               "  CoMech::SetPaintJob done \n"}));
    Loadout back;
    ASSERT_TRUE(mech.GetLoadout(&back));
    EXPECT_EQ(back.legsID, 1);
    EXPECT_EQ(back.chassisID, 2);
    EXPECT_EQ(back.paintJobID, 4);
    EXPECT_EQ(Loadout::GetSlotItem(kSLOT_LeftArm1, back.items).item, 20);
    EXPECT_FALSE(mech.GetLoadout(nullptr));
}

// Without a Loadout the mech stays bare; the same loadout twice gives the
// same parts, and the old pilot goes.
TEST_F(CoMechTest, BareUntilBuiltAndRebuildsAlike) {
    Entity* entity = MakeMech("BareMech");
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(CoInventory::Of(entity), nullptr);
    EXPECT_EQ(CoSkeleton::Of(entity), nullptr);

    CoMech& mech = Built(Standard());
    Entity* firstPilot = mech.GetDriver();
    const std::string weapons = Weapons(*mech.GetEntity());
    mech.BuildMechFromLoadout(nullptr);  // nothing
    EXPECT_EQ(mech.GetDriver(), firstPilot);
    const Loadout again = Standard();
    mech.BuildMechFromLoadout(&again);
    EXPECT_EQ(Weapons(*mech.GetEntity()), weapons);
    EXPECT_TRUE(firstPilot->IsDestroyed());
    ASSERT_NE(mech.GetDriver(), nullptr);
    EXPECT_NE(mech.GetDriver(), firstPilot);
}

// Legs of another shape: the position and rotation kept, the chassis and
// the weapons rebuilt on the new skeleton, the pilot re-seated, and the
// controller told. Legs under a chassis without a weight class replace
// nothing but still reach the pilot and the controller.
TEST_F(CoMechTest, LegsExchange) {
    CoMech& mech = Built(Standard());
    Entity& entity = *mech.GetEntity();
    const quat turned(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    entity.GetCoTransform()->SetAbsPositionAndOrientation(turned, vec3(3.0f, 1.0f, -2.0f));
    const Component* oldSkeleton = CoSkeleton::Of(&entity);
    const Entity* oldGun = CoInventory::Of(&entity)->GetSlotEntity(kSLOT_LeftShoulder1);
    controllers.slavePlayers = true;
    test::ServiceCalls().clear();

    EXPECT_TRUE(mech.SetLegs(Item(5), false));
    EXPECT_NE(CoSkeleton::Of(&entity), oldSkeleton);
    EXPECT_EQ(CoRenderMesh::Of(&entity), nullptr);  // Legs_L2 has none
    EXPECT_FLOAT_EQ(CoDamageable::Of(&entity)->GetMaxHealth(), 400.0f);
    const Transform& now = entity.GetCoTransform()->GetAbsTransform();
    EXPECT_NEAR(now.position.x, 3.0f, 1e-5f);
    EXPECT_NEAR(now.position.z, -2.0f, 1e-5f);
    EXPECT_NEAR(now.rotation.y, turned.y, 1e-5f);
    EXPECT_EQ(Weapons(entity), "--G--G-------G");
    EXPECT_TRUE(oldGun->IsDestroyed());
    EXPECT_EQ(mech.GetDriver()->GetCoTransform()->GetParent(), entity.GetCoTransform());
    const std::vector<std::string> expected = {"ReleaseLookRequests PilotedMech",
                                               "DropRegionListener PilotedMech",
                                               "SetEmplacementThrowDistance PilotedMech 12",
                                               "SetLegsValues PilotedMech 0 1"};
    EXPECT_EQ(test::ServiceCalls(), expected);

    // A classless chassis: the legs are not fitted.
    CoMech& classless = Built(MakeLoadout(1, 6, -1));
    EXPECT_EQ(CoSkeleton::Of(classless.GetEntity()), nullptr);
    test::ServiceCalls().clear();
    EXPECT_FALSE(classless.SetLegs(Item(1), true));
    EXPECT_EQ(test::ServiceCalls(), std::vector<std::string>{"SetLegsValues PilotedMech 2 2"});
}

// Without force the fitted part answers true and changes nothing; with
// force it is fitted again.
TEST_F(CoMechTest, ForceRefitsTheFittedPart) {
    CoMech& mech = Built(Standard());
    Entity& entity = *mech.GetEntity();
    struct Case {
        const char* part;
        bool (*fit)(CoMech&, bool);
        bool rebuildsWeapons;
    } cases[] = {
        {"legs", [](CoMech& m, bool f) { return m.SetLegs(Item(1), f); }, true},
        {"chassis", [](CoMech& m, bool f) { return m.SetChassis(Item(2), f); }, true},
        {"paint", [](CoMech& m, bool f) { return m.SetPaintJob(Item(4), f); }, false},
        {"weapon", [](CoMech& m, bool f) { return m.SetWeapon(kSLOT_LeftShoulder1, Item(10), f); }, true},
        {"emplacement", [](CoMech& m, bool f) { return m.SetEmplacement(kEMP_SLOT_Up, Item(8), f, nullptr); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        const Entity* gun = CoInventory::Of(&entity)->GetSlotEntity(kSLOT_LeftShoulder1);
        const int32_t holds = HeldCount();
        EXPECT_TRUE(c.fit(mech, false));
        EXPECT_EQ(CoInventory::Of(&entity)->GetSlotEntity(kSLOT_LeftShoulder1), gun);
        EXPECT_FALSE(gun->IsDestroyed());
        EXPECT_TRUE(c.fit(mech, true));
        EXPECT_EQ(gun->IsDestroyed(), c.rebuildsWeapons);
        EXPECT_EQ(HeldCount(), holds);  // a refit replaces its hold
    }
}

// A smaller chassis drops the weapons of the slots it lacks and the
// emplacements whose size differs; the health fraction is kept, and a
// chassis item without a prototype is refused before anything changes.
TEST_F(CoMechTest, ChassisExchange) {
    CoMech& mech = Built(Standard());
    Entity& entity = *mech.GetEntity();
    CoDamageable::Of(&entity)->currentHealth = 100.0f;  // a quarter

    EXPECT_FALSE(mech.SetChassis(Item(7), true));
    EXPECT_EQ(mech.ChassisRef(), Item(2));
    EXPECT_EQ(Weapons(entity), "--G--G-------G");

    EXPECT_TRUE(mech.SetChassis(Item(3), false));
    EXPECT_EQ(Weapons(entity), "--G----------G");
    EXPECT_FALSE(mech.HasSlot(kSLOT_LeftArm1));
    EXPECT_EQ(*mech.Emplacements().Find(kEMP_SLOT_Up), -1);
    EXPECT_FALSE(mech.AreRequiredSlotsFilled());
    EXPECT_FLOAT_EQ(CoDamageable::Of(&entity)->GetMaxHealth(), 200.0f);
    EXPECT_FLOAT_EQ(CoDamageable::Of(&entity)->currentHealth, 50.0f);
    EXPECT_EQ(CoDamageable::Of(&entity)->damageStateEffectAccessory, Name::Intern("Chassis"));
}

// A maximum health of 0 has no fraction: the living get full health, the
// dead none.
TEST_F(CoMechTest, ChassisHealthWithoutAMaximum) {
    for (const bool dead : {false, true}) {
        SCOPED_TRACE(dead);
        CoMech& mech = Built(Standard());
        CoDamageable* damageable = CoDamageable::Of(mech.GetEntity());
        damageable->SetMaxHealth(0.0f);
        damageable->currentHealth = 0.0f;
        damageable->dead = dead;
        EXPECT_TRUE(mech.SetChassis(Item(3), true));
        EXPECT_FLOAT_EQ(damageable->currentHealth, dead ? 0.0f : 200.0f);
    }
}

// A paint job that cannot be applied says so apart from the next start.
TEST_F(CoMechTest, PaintJobFailureIsTracedApart) {
    CoMech& mech = Built(Standard());
    test::TraceLines trace;
    EXPECT_FALSE(mech.SetPaintJob(Item(10), true));  // not a paint job
    EXPECT_FALSE(mech.SetPaintJob(MechItemRef(), true));
    EXPECT_EQ(trace.With("  CoMech::SetPaintJob"),
              (std::vector<std::string>{"  CoMech::SetPaintJob start Items/GunA.MItem \n",
                                        "  CoMech::SetPaintJob failed \n",
                                        "  CoMech::SetPaintJob start NULL\\x20ASSET\\x20NAME! \n",
                                        "  CoMech::SetPaintJob failed \n"}));
    EXPECT_EQ(mech.PaintJobRef(), MechItemRef());
}

// The paint job's materials are drawn from the mech's world generator:
// the same seed gives the same materials.
TEST_F(CoMechTest, PaintJobMaterialsFromTheWorldsGenerator) {
    AddRecords({{"Outfits/Paint.Outft", "Outfit { }"}}, Outfit::StaticRsDescriptor());
    const MechItemRef paint = AddItem("Items/Paint2.MItem", "PaintJob { LootID = 40; PaintJobOutfit = \"Outfits/Paint.Outft\"; }");
    Outfit* outfit = RsRef<Outfit>::Resolve("Outfits/Paint.Outft").Get();
    ASSERT_NE(outfit, nullptr);
    for (uint32_t source : {5u, 6u}) {
        Array<Tuple<MaterialRef, float>> choices;
        for (uint32_t pick : {20u, 21u, 22u, 23u})
            choices.PushBack(Tuple<MaterialRef, float>(Material(pick), 1.0f));
        outfit->materials.Insert(Material(source), choices);
    }
    std::vector<std::string> looks;
    for (int run = 0; run < 2; ++run) {
        world.Random().Seed(31);
        CoMech& mech = Built(MakeLoadout(1, 2, 40));
        const uint32_t before = world.Random().GetIndex();
        EXPECT_TRUE(mech.SetPaintJob(paint, true));
        EXPECT_EQ(world.Random().GetIndex(), before + 2);
        std::string look;
        for (const MaterialRemap& remap : CoRenderMesh::Of(mech.GetEntity())->GetMeshInstance().GetMaterialRemaps())
            look += std::to_string(MeshInstance::RowOf(remap.replacement)) + " ";
        looks.push_back(look);
    }
    EXPECT_EQ(looks[0], looks[1]);
    EXPECT_FALSE(looks[0].empty());
}

// A pilot that cannot be seated on its joint goes; holds all go with the
// mech.
TEST_F(CoMechTest, UnseatablePilotIsDestroyed) {
    Entity* entity = MakeMech("PilotedMech");
    CoMech* mech = CoMech::Of(entity);
    mech->driverAttachJoint = Name::Intern("Seat");
    const Loadout loadout = Standard();
    test::TraceCapture capture;
    mech->BuildMechFromLoadout(&loadout);
    EXPECT_EQ(mech->GetDriver(), nullptr);
    EXPECT_TRUE(capture.Contains("no joint Seat"));
    entity->Destroy();
    ProcessPendingDestroys();
}

// With a joint, the pilot sits on that joint of the accessory weapons
// attach to (the chassis mesh).
TEST_F(CoMechTest, PilotSeatsOnTheChassisAccessorysJoint) {
    CoMech& mech = Built(Standard());
    CoInventory* inventory = CoInventory::Of(mech.GetEntity());
    inventory->accessoryUsedForWeaponAttachment = Name::Intern("Chassis");
    inventory->accessoriesNeedSkeleton = false;
    Entity* accessory = inventory->AttachAccessory(Accessory("Chassis", "Root"), true, false);
    ASSERT_NE(accessory, nullptr);
    ASSERT_TRUE(accessory->AddComponent(new test::RiggedSkeleton()));
    mech.driverAttachJoint = Name::Intern("Seat");
    mech.AttachDriver();
    Entity* pilot = mech.GetDriver();
    ASSERT_NE(pilot, nullptr);
    EXPECT_FALSE(pilot->IsDestroyed());
    const CoTransform* seat = pilot->GetCoTransform()->GetParent();
    ASSERT_NE(seat, nullptr);
    EXPECT_NE(seat, mech.GetEntity()->GetCoTransform());
    mech.DetachDriver();
    EXPECT_EQ(pilot->GetCoTransform()->GetParent(), nullptr);
}

// A mech shows its legs and its chassis: the chassis' body is an accessory
// with its own mesh hung on the legs' joint, the legs keep theirs, and the
// pilot and the weapons sit on the body's joints.
TEST_F(CoMechTest, TheChassisBodyHangsOnTheLegsBesideTheirMesh) {
    AddRecords({{"Outfits/Body.Outft", "Outfit { Accessories = [AccessoryInfo { AccessoryName = Chassis; "
                                       "Joint = Lf_Arm_A; Prototype = Body; Probability = 1.0; }]; }"}},
               Outfit::StaticRsDescriptor());
    const MechItemRef chassis = AddItem("Items/Bodied.MItem", "Chassis { LootID = 16; Prototype = Chassis_Bodied; "
                                                              "WeightClass = kMCWC_Light; SlotSizes = { "
                                                              "kSLOT_LeftShoulder1 = 3; }; }");
    Entity* entity = MakeMech("PilotedMech");
    CoMech& mech = *CoMech::Of(entity);
    mech.driverAttachJoint = Name::Intern("Seat");
    const Loadout loadout = MakeLoadout(1, 16, -1, {{kSLOT_LeftShoulder2, 10}});
    mech.BuildMechFromLoadout(&loadout);

    const CoRenderMesh* legsMesh = CoRenderMesh::Of(entity);
    ASSERT_NE(legsMesh, nullptr);
    Entity* body = CoInventory::Of(entity)->GetAccessoryByName(Name::Intern("Chassis"));
    ASSERT_NE(body, nullptr);
    const CoRenderMesh* bodyMesh = CoRenderMesh::Of(body);
    ASSERT_NE(bodyMesh, nullptr);
    EXPECT_NE(bodyMesh, legsMesh);
    // On the legs' joint, not on the mech's own transform.
    const CoTransform* hung = body->GetCoTransform()->GetParent();
    ASSERT_NE(hung, nullptr);
    EXPECT_NE(hung, entity->GetCoTransform());

    Entity* pilot = mech.GetDriver();
    ASSERT_NE(pilot, nullptr);
    EXPECT_FALSE(pilot->IsDestroyed());
    EXPECT_NE(pilot->GetCoTransform()->GetParent(), entity->GetCoTransform());
    EXPECT_EQ(Weapons(*entity), "---G----------");

    // A chassis exchange keeps the legs' mesh and hangs the body again.
    EXPECT_TRUE(mech.SetChassis(chassis, true));
    EXPECT_EQ(CoRenderMesh::Of(entity), legsMesh);
    EXPECT_NE(CoInventory::Of(entity)->GetAccessoryByName(Name::Intern("Chassis")), nullptr);
}

// The mech builds as it is added: a component its prototype lists after
// CoMech, in a family the build replaced, takes the prototype's values
// over the legs' and the chassis's (the sample lists CoMech last).
TEST_F(CoMechTest, PrototypeOrderDecidesWhoseValuesStay) {
    struct Case {
        const char* prototype;
        float maxHealth;
    } cases[] = {{"MechLast", 400.0f}, {"MechFirst", 7.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prototype);
        Entity* entity = MakeMech(c.prototype);
        ASSERT_NE(entity, nullptr);
        EXPECT_FLOAT_EQ(CoDamageable::Of(entity)->GetMaxHealth(), c.maxHealth);
        EXPECT_EQ(Weapons(*entity), "--G-----------");
    }
}

// Hostile loadouts are refused whole (logged); a loadout whose legs
// cannot be fitted leaves the groups unbuilt, and every slot of 0-15 then
// stays inside the tables.
TEST_F(CoMechTest, HostileLoadoutsAndUnfittedLegs) {
    CoMech& mech = Built(Standard());
    const std::string weapons = Weapons(*mech.GetEntity());
    Loadout badGroup = Standard();
    badGroup.items.groups.Set(InventorySlots(3), Array<ItemSlot>());
    Loadout longGroup = Standard();
    Array<ItemSlot>* group = longGroup.items.groups.Find(kSLOT_LeftShoulder1);
    for (int i = 0; i < 20; ++i)
        group->PushBack(ItemSlot(10, kSS_Valid));
    Loadout badEmplacement = Standard();
    badEmplacement.emplacements.Set(EmplacementSlots(4), 8);
    Loadout negativeEmplacement = Standard();
    negativeEmplacement.emplacements.Set(EmplacementSlots(-1), 8);
    Loadout badStatus = Standard();
    (*badStatus.items.groups.Find(kSLOT_RightArm1))[0].status = SlotStatus(7);
    for (const Loadout* hostile : {&badGroup, &longGroup, &badEmplacement, &negativeEmplacement, &badStatus}) {
        test::TraceCapture capture;
        mech.BuildMechFromLoadout(hostile);
        EXPECT_TRUE(capture.Contains("refused an invalid loadout"));
        EXPECT_EQ(Weapons(*mech.GetEntity()), weapons);
    }

    // The legs need a weight class the chassis lacks: the groups stay as
    // the loadout brought them.
    Loadout unfitted = MakeLoadout(5, 15, -1);
    Array<ItemSlot> three;
    for (int i = 0; i < 3; ++i)
        three.PushBack(ItemSlot(10, kSS_Valid));
    unfitted.items.groups.Set(kSLOT_RightArm1, three);
    CoMech& bare = Built(unfitted);
    for (int32_t slot = 0; slot < 16; ++slot)
        bare.SetWeapon(slot, Item(20), true);
    for (int32_t slot = -1; slot < 6; ++slot) {
        bare.SetEmplacement(slot, Item(8), true, nullptr);
        bare.RemoveEmplacement(slot);
    }
}

// The player's creation reaches the mech through the rules' seam: a valid
// slot loadout rebuilds what the prototype built and reads back the same;
// an invalid one is refused by the check the rules ask first.
TEST_F(CoMechTest, ThePlayerSeamBuildsTheSlotsLoadout) {
    InstallMechsSeams();
    PlayerMechSeams& seams = GetPlayerMechSeams();
    Entity* entity = MakeMech("PilotedMech", vec3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(entity, nullptr);
    ASSERT_TRUE(seams.HasMech(*entity));

    const Loadout chosen = Standard();
    ASSERT_TRUE(seams.IsLoadoutValid(chosen));
    EXPECT_EQ(Weapons(*entity), std::string(16, '-').substr(0, 14)) << "bare before";
    seams.SetMechLoadout(*entity, chosen);
    EXPECT_EQ(Weapons(*entity), "--G--G-------G");
    Loadout back;
    ASSERT_TRUE(seams.GetMechLoadout(*entity, back));
    EXPECT_EQ(back.chassisID, 2);
    EXPECT_EQ(Loadout::GetSlotItem(kSLOT_RightArm3, back.items).item, 12);
    EXPECT_FALSE(seams.IsLoadoutValid(MakeLoadout(-1, 2, 4)));
}

}  // namespace
}  // namespace Yx
