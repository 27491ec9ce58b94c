// The inventory's accessories: the attach chance, replacement by name, the
// entity name, joints and attachment points, skinned accessories, teams,
// removal with its trace, enabling, dropping (alone and on death) and the
// dismemberment hand-over.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "animation/attachment_point_table.h"
#include "core/random_generator.h"
#include "effects/event.h"
#include "game/mechs/test_inventory_fixture.h"
#include "object/entity/messages.h"
#include "physics/components/co_physics_rigid_body.h"

namespace Yx {
namespace {

// One point, on the Head joint, in the group "Helmet".
const char kHelmetTable[] = "{ IndexHashTable = { Helmet = [0]; }; AttachmentPoints = [<Head, <0, 0, 0>, <0, 0, 0>>]; }";

class CoInventoryAccessoryTest : public test::InventoryFixture {
protected:
    AttachmentPointTableRef HelmetTable() {
        Rs_Descriptor& type = AttachmentPointTable::StaticRsDescriptor();
        auto* table = static_cast<AttachmentPointTable*>(type.manager->CreateObject(type));
        TextInputDataStream stream(kHelmetTable, sizeof kHelmetTable - 1);
        void* holder = table;
        EXPECT_TRUE(type.reader(&holder, stream));
        return AttachmentPointTableRef(AddRow(type, table));
    }
    // Where the accessory hangs: the joint of the holder whose socket holds
    // it, "root" (the holder's transform) or "none".
    static std::string HangsOn(Entity& accessory, Entity& holder) {
        CoTransform* parent = accessory.GetCoTransform()->GetParent();
        if (parent == nullptr)
            return "none";
        if (parent == holder.GetCoTransform())
            return "root";
        CoSkeleton* skeleton = CoSkeleton::Of(&holder);
        for (const char* joint : {"Spine", "Head", "Lf_Arm_A"})
            if (parent == skeleton->GetSkeleton()->GetSocketTransform(skeleton->FindJoint(Name::Intern(joint))))
                return joint;
        return "other";
    }
    std::vector<std::string> Calls(std::initializer_list<const char*> prefixes) const {
        return test::CallsStartingWith(test::ServiceCalls(), prefixes);
    }
};

// Probability 1 always attaches, 0 never (only a draw of exactly 0 would
// pass, and the seeding makes none early in a sequence): a chance attaches
// when it is at or above the draw. NaN never attaches; forcing draws
// nothing.
TEST_F(CoInventoryAccessoryTest, TheAttachChance) {
    Entity* holder = Make("Holder");
    CoInventory& inventory = AddInventory(*holder);
    world.Random().Seed(7);
    for (int i = 0; i < 50; ++i)
        EXPECT_NE(inventory.AttachAccessory(Accessory("Sure", ""), false, false), nullptr);
    int zeroes = 0;
    for (int i = 0; i < 50; ++i)
        zeroes += inventory.AttachAccessory(Accessory("Never", "", 0.0f), false, false) != nullptr ? 1 : 0;
    EXPECT_EQ(zeroes, 0);
    EXPECT_EQ(inventory.AttachAccessory(Accessory("Nan", "", std::nanf("")), false, false), nullptr);

    const float draw = RandomGenerator::UnitFloatFromDraw(world.Random().Peek());
    EXPECT_NE(inventory.AttachAccessory(Accessory("Exact", "", draw), false, false), nullptr);
    const float below = std::nextafter(RandomGenerator::UnitFloatFromDraw(world.Random().Peek()), 0.0f);
    EXPECT_EQ(inventory.AttachAccessory(Accessory("Below", "", below), false, false), nullptr);
    const uint32_t index = world.Random().GetIndex();
    EXPECT_NE(inventory.AttachAccessory(Accessory("Forced", "", 0.0f), true, false), nullptr);
    EXPECT_EQ(world.Random().GetIndex(), index);
}

// A second accessory of a name replaces the first; a name that reaches 64
// characters with the prefix leaves "Accessory" alone.
TEST_F(CoInventoryAccessoryTest, NamesReplaceAndNameTheEntity) {
    Entity* holder = Make("Holder");
    CoInventory& inventory = AddInventory(*holder);
    Entity* first = inventory.AttachAccessory(Accessory("Hat", ""), true, false);
    Entity* second = inventory.AttachAccessory(Accessory("Hat", ""), true, false);
    EXPECT_TRUE(first->IsDestroyed());
    EXPECT_FALSE(second->IsDestroyed());
    EXPECT_EQ(inventory.AccessoryCount(), 1u);
    EXPECT_STREQ(second->CStr(), "AccessoryHat");

    const std::string longName(55, 'x');
    EXPECT_STREQ(inventory.AttachAccessory(Accessory(longName.c_str(), ""), true, false)->CStr(), "Accessory");
    const std::string shorter(54, 'y');
    EXPECT_EQ(std::string(inventory.AttachAccessory(Accessory(shorter.c_str(), ""), true, false)->CStr()),
              "Accessory" + shorter);
}

// On a skeleton: the joint (a missing one makes nothing), a free point of
// the group, or the joint when the group is full; without a skeleton the
// holder's transform; skinned accessories share the holder's skeleton.
TEST_F(CoInventoryAccessoryTest, WhereAccessoriesHang) {
    Entity* holder = Make("Holder");
    CoInventory& inventory = AddInventory(*holder);
    Entity* bare = Make("Bare");
    CoInventory& bareInventory = AddInventory(*bare);
    EXPECT_EQ(HangsOn(*bareInventory.AttachAccessory(Accessory("Cape", "Spine"), true, false), *bare), "root");

    AddSkeleton(*holder).Component()->SetAttachmentPointTable(HelmetTable());
    EXPECT_EQ(inventory.AttachAccessory(Accessory("Tail", "Tail"), true, false), nullptr);
    EXPECT_EQ(inventory.AccessoryCount(), 0u);
    EXPECT_EQ(HangsOn(*inventory.AttachAccessory(Accessory("Badge", "Spine"), true, false), *holder), "Spine");

    AccessoryInfo helmet = Accessory("Helmet", "Lf_Arm_A");
    helmet.attachmentPoint = Name::Intern("Helmet");
    Entity* onPoint = inventory.AttachAccessory(helmet, true, false);
    EXPECT_EQ(HangsOn(*onPoint, *holder), "Head");
    EXPECT_FALSE(inventory.AccessoryAt(inventory.AccessoryCount() - 1).attachmentPoint.IsEmpty());
    // The group is full: the second hangs on its joint.
    helmet.accessoryName = Name::Intern("SpareHelmet");
    EXPECT_EQ(HangsOn(*inventory.AttachAccessory(helmet, true, false), *holder), "Lf_Arm_A");

    AccessoryInfo suit = Accessory("Suit", "Spine");
    suit.skinned = true;
    Entity* skinned = inventory.AttachAccessory(suit, true, false);
    EXPECT_EQ(HangsOn(*skinned, *holder), "root");
    ASSERT_NE(CoSkeleton::Of(skinned), nullptr);
    EXPECT_EQ(CoSkeleton::Of(skinned)->GetSkeletonParent(), holder);
}

// A mesh set gives the accessory a render mesh with the description's
// shadow and skinned settings; a holder's team reaches an accessory that
// has a team.
TEST_F(CoInventoryAccessoryTest, MeshAndTeam) {
    Entity* holder = Make("Holder");
    AddTeam(*holder, 2);
    CoInventory& inventory = AddInventory(*holder);
    AccessoryInfo visor = Accessory("Visor", "");
    visor.meshSet = MeshSetRef(RsRefFromRow(3));
    visor.shadowCaster = false;
    Entity* entity = inventory.AttachAccessory(visor, true, false);
    ASSERT_NE(CoRenderMesh::Of(entity), nullptr);
    EXPECT_EQ(CoRenderMesh::Of(entity)->GetMeshInstance().GetMeshSet(), visor.meshSet);
    EXPECT_FALSE(CoRenderMesh::Of(entity)->GetMeshInstance().shadowCaster);
    EXPECT_EQ(entity->GetTeamIndex(), -1);

    AccessoryInfo banner = Accessory("Banner", "");
    banner.prototype = Proto("Flag");
    test::ServiceCalls().clear();
    Entity* flag = inventory.AttachAccessory(banner, true, false);
    EXPECT_EQ(Calls({"CoTeam::SetTeam"}), (std::vector<std::string>{"CoTeam::SetTeam AccessoryBanner 2 1"}));
    EXPECT_EQ(flag->GetTeamIndex(), 2);
}

// Removal traces the joint, releases the point and destroys the entity at
// once, or fades it out (traced) unless it fades already.
TEST_F(CoInventoryAccessoryTest, RemovalWithAndWithoutFade) {
    test::TraceLines trace;
    Entity* holder = Make("Holder");
    CoInventory& inventory = AddInventory(*holder);
    Entity* cap = inventory.AttachAccessory(Accessory("Cap", "Head"), true, false);
    Entity* cloak = inventory.AttachAccessory(Accessory("Cloak", "Spine"), true, false);
    Entity* boots = inventory.AttachAccessory(Accessory("Boots", "Spine"), true, false);
    gameplay.derezzed.insert(boots->CStr());
    trace.lines.clear();
    test::ServiceCalls().clear();
    inventory.RemoveAccessoryByName(Name::Intern("Cap"), 0.0f);
    inventory.RemoveAccessoryByName(Name::Intern("Cloak"), 2.0f);
    inventory.RemoveAccessory(Accessory("Boots", "Head"), 1.0f);  // another joint: not this one
    inventory.RemoveAccessory(Accessory("Boots", "Spine"), 1.0f);
    inventory.RemoveAccessoryAt(5, 1.0f);
    EXPECT_TRUE(cap->IsDestroyed());
    EXPECT_FALSE(cloak->IsDestroyed());
    EXPECT_EQ(inventory.AccessoryCount(), 0u);
    EXPECT_EQ(trace.With("CoInventory"),
              (std::vector<std::string>{"CoInventory removing accessory from joint: Head \n",
                                        "CoInventory removing accessory from joint: Spine \n",
                                        "CoInventory removing accessory Holder AccessoryCloak \n",
                                        "CoInventory removing accessory from joint: Spine \n"}));
    EXPECT_EQ(Calls({"CoDerez"}), (std::vector<std::string>{"CoDerez::Add AccessoryCloak 2"}));
}

// Enabling attaches the current outfit's accessories of that name, forced;
// disabling fades every record of the name out.
TEST_F(CoInventoryAccessoryTest, EnableAccessoryBothWays) {
    Entity* holder = Make("Holder");
    CoInventory& inventory = AddInventory(*holder);
    inventory.accessoriesNeedSkeleton = false;
    RsRef<Outfit> ref;
    Outfit& outfit = NewOutfit(ref);
    outfit.accessories.PushBack(Accessory("Lamp", "", 0.0f));
    outfit.accessories.PushBack(Accessory("Horn", "", 0.0f));
    world.Random().Seed(3);
    inventory.SetOutfit(ref, true);
    EXPECT_EQ(inventory.AccessoryCount(), 0u);  // both chances missed
    EXPECT_TRUE(inventory.EnableAccessory(Name::Intern("Lamp"), true));
    EXPECT_FALSE(inventory.EnableAccessory(Name::Intern("Wing"), true));
    ASSERT_EQ(inventory.AccessoryCount(), 1u);
    EXPECT_FALSE(inventory.AccessoryAt(0).fromOutfit);
    test::ServiceCalls().clear();
    EXPECT_TRUE(inventory.EnableAccessory(Name::Intern("Lamp"), false));
    EXPECT_FALSE(inventory.EnableAccessory(Name::Intern("Lamp"), false));
    EXPECT_EQ(inventory.AccessoryCount(), 0u);
    EXPECT_EQ(Calls({"CoDerez"}), (std::vector<std::string>{"CoDerez::Add AccessoryLamp 1"}));
}

// A drop: out-of-world recovery off, a rigid body at the accessory's
// place, the launch velocity, the spin from three draws, a derez and the
// dropped message; without a RigidBody nothing happens.
TEST_F(CoInventoryAccessoryTest, DropAccessory) {
    Entity* holder = Make("Holder", vec3(0, 0, 4));
    CoInventory& inventory = AddInventory(*holder);
    AccessoryInfo plate = Accessory("Plate", "");
    plate.posOffset = vec3(0, 1, 0);
    plate.rigidBody = RsRef<PhysicsRigidBody>(RsRefFromRow(9));
    plate.SetDetachDirection(vec3(1, 0, 0));
    Entity* entity = inventory.AttachAccessory(plate, true, false);
    inventory.AttachAccessory(Accessory("Strap", ""), true, false);
    inventory.DropAccessory(1, vec3(0, 0, 1));
    EXPECT_EQ(inventory.AccessoryCount(), 2u);

    RandomGenerator expected = world.Random();
    const uint32_t a = expected.Next(), b = expected.Next(), c = expected.Next();
    test::ServiceCalls().clear();
    inventory.DropAccessory(0, vec3(0, 0, 2));
    ASSERT_EQ(inventory.AccessoryCount(), 1u);
    EXPECT_FALSE(entity->keepWhenOutOfWorld);
    auto* body = RTTICast<CoPhysicsRigidBody>(entity->GetCachedComponent(kEntityCache_Physics));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->GetRigidBodyResource(), plate.rigidBody);
    EXPECT_EQ(body->GetAbsTransform().position, vec3(0, 1, 4));
    // Half the unit direction plus half the detach direction, normalised,
    // times 5 * |v| = 10.
    const float s = 10.0f / std::sqrt(2.0f);
    EXPECT_NEAR(body->GetVelocity().x, s, 1e-4f);
    EXPECT_NEAR(body->GetVelocity().z, s, 1e-4f);
    EXPECT_EQ(body->GetAngularVelocity(),
              vec3(5.0f * RandomGenerator::UnitFloatFromDraw(c), 5.0f * RandomGenerator::UnitFloatFromDraw(b),
                   5.0f * RandomGenerator::UnitFloatFromDraw(a)));
    EXPECT_EQ(Calls({"CoDerez"}), (std::vector<std::string>{"CoDerez::AddDefault AccessoryPlate"}));
}

// On death the detachable records drop from the last to the first, each
// with a direction of three draws (z, y, x); one without a RigidBody stays.
TEST_F(CoInventoryAccessoryTest, DeathDropsDetachableAccessories) {
    Entity* holder = Make("Holder");
    CoInventory& inventory = AddInventory(*holder);
    AccessoryInfo first = Accessory("First", "");
    first.canBeDetached = true;
    first.rigidBody = RsRef<PhysicsRigidBody>(RsRefFromRow(9));
    AccessoryInfo stays = Accessory("Stays", "");
    stays.canBeDetached = true;
    AccessoryInfo fixed = Accessory("Fixed", "");
    fixed.rigidBody = first.rigidBody;
    AccessoryInfo last = first;
    last.accessoryName = Name::Intern("Last");
    for (const AccessoryInfo* info : {&first, &stays, &fixed, &last})
        inventory.AttachAccessory(*info, true, false);

    RandomGenerator expected = world.Random();
    // Last: its direction (3 draws) and its spin (3); Stays: a direction
    // only; First: a direction and a spin.
    for (int i = 0; i < 15; ++i)
        expected.Next();
    SendMessage(new KilledMessage(), holder);
    EXPECT_EQ(world.Random().GetIndex(), expected.GetIndex());
    ASSERT_EQ(inventory.AccessoryCount(), 2u);
    EXPECT_EQ(inventory.AccessoryAt(0).description.accessoryName, Name::Intern("Stays"));
    EXPECT_EQ(inventory.AccessoryAt(1).description.accessoryName, Name::Intern("Fixed"));
}

// The accessories on a lost limb: destroyed without a gib, for
// DestroyOnGib and skinned ones; else moved to the gib's joint (or its
// transform), fading with it; the gore option only hides the gib.
TEST_F(CoInventoryAccessoryTest, DismemberedAccessoriesGoWithTheGib) {
    struct Case {
        const char* name;
        bool gib;
        bool gibJoint;
        bool destroyOnGib;
        bool skinned;
        bool gore;
        const char* result;  // "destroyed", "joint" or "root"
    } cases[] = {
        {"no gib", false, false, false, false, true, "destroyed"},
        {"DestroyOnGib", true, true, true, false, true, "destroyed"},
        {"skinned", true, true, false, true, true, "destroyed"},
        {"gib joint", true, true, false, false, true, "joint"},
        {"gib without joint", true, false, false, false, true, "root"},
        {"gore off", true, true, false, false, false, "joint"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool gore = c.gore;
        static bool s_gore;
        s_gore = gore;
        const GoreOptionSource previous = SetGoreOptionSource([](bool& on) {
            on = s_gore;
            return true;
        });
        Entity* holder = Make("Holder");
        CoInventory& inventory = AddInventory(*holder);
        AddSkeleton(*holder);
        AccessoryInfo glove = Accessory("Glove", "Lf_Arm_A");
        glove.destroyOnGib = c.destroyOnGib;
        glove.skinned = c.skinned;
        Entity* accessory = inventory.AttachAccessory(glove, true, false);
        inventory.AttachAccessory(Accessory("Badge", "Spine"), true, false);
        inventory.AttachAccessory(Accessory("Pad", "Lf_Shoulder_A"), true, false);
        Entity* gib = nullptr;
        if (c.gib) {
            gib = Make("Gib");
            AddMesh(*gib);
            if (c.gibJoint)
                AddSkeleton(*gib, {{"Root", -1, vec3()}, {"Lf_Arm_A", 0, vec3(0, 1, 0)}});
        }
        test::ServiceCalls().clear();
        inventory.DetachDismemberedAccessories(Name::Intern("Lf_Shoulder_A"), gib);
        SetGoreOptionSource(previous);
        // The swap removal: Badge stays, in the first place.
        ASSERT_EQ(inventory.AccessoryCount(), 1u);
        EXPECT_EQ(inventory.AccessoryAt(0).description.accessoryName, Name::Intern("Badge"));
        if (std::string(c.result) == "destroyed") {
            EXPECT_TRUE(accessory->IsDestroyed());
        } else {
            EXPECT_FALSE(accessory->IsDestroyed());
            CoTransform* parent = accessory->GetCoTransform()->GetParent();
            if (std::string(c.result) == "root")
                EXPECT_EQ(parent, gib->GetCoTransform());
            else
                EXPECT_EQ(parent, CoSkeleton::Of(gib)->GetSkeleton()->GetSocketTransform(
                                      CoSkeleton::Of(gib)->FindJoint(Name::Intern("Lf_Arm_A"))));
            EXPECT_EQ(Calls({"CoDerez"}), (std::vector<std::string>{"CoDerez::Copy AccessoryGlove Gib",
                                                                    "CoDerez::Copy AccessoryPad Gib"}));
            EXPECT_EQ(CoRenderMesh::Of(gib)->IsVisible(), c.gore);
        }
        holder->Destroy();
        if (gib != nullptr)
            gib->Destroy();
        ProcessPendingDestroys();
        skeletons.clear();
    }
}

}  // namespace
}  // namespace Yx
