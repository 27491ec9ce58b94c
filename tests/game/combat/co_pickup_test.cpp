// The pickup: where Reattach places an item on its holder, activation and
// the drawn slots, the stowed scale, the holder's accessory skeleton, and
// the slot list read from data.
#include "game/combat/co_pickup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "animation/attachment_point_table.h"
#include "animation/skeleton.h"
#include "effects/co_effect.h"
#include "game/combat/test_combat_service_doubles.h"
#include "game/combat/test_combat_skeleton.h"
#include "object/entity/co_transform.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/domain.h"
#include "object/entity/entity_handle.h"
#include "object/entity/entity_world.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "physics/components/co_physics_rigid_body.h"
#include "render/scene/co_render_mesh.h"
#include "resources/rs_test_support.h"
#include "sim/world_type.h"

namespace Yx {
namespace {

// One point, on the Back joint, in the group "Holster".
const char kHolsterTable[] = "{ IndexHashTable = { Holster = [0]; };"
                             " AttachmentPoints = [<Back, <0, 0, 0>, <0, 0, 0>>]; }";

// Counts the activation hook.
class CountingPickup : public CoPickup {
public:
    void Clear(bool active) override {
        ++clears;
        CoPickup::Clear(active);
    }
    int clears = 0;
};

class CoPickupTest : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        test::ServiceCalls().clear();
        Rs_Descriptor& type = AttachmentPointTable::StaticRsDescriptor();
        auto* table = static_cast<AttachmentPointTable*>(type.manager->CreateObject(type));
        TextInputDataStream stream(kHolsterTable, sizeof kHolsterTable - 1);
        void* holder = table;
        ASSERT_TRUE(type.reader(&holder, stream)) << stream.FirstError().CStr();
        const int32_t row = manager->AddInstance(&type, table);
        ASSERT_GE(row, 0);
        holsters = AttachmentPointTableRef(RsRefFromRow(uint32_t(row)));
    }
    void TearDown() override {
        skeletons.clear();
        for (auto it = entities.rbegin(); it != entities.rend(); ++it)
            delete *it;
        ProcessPendingDestroys();
        EXPECT_TRUE(EntityHandleTable::ResetTable(WORLD_Game)) << EntityHandleTable::UsedCount(WORLD_Game);
        test::RsFixture::TearDown();
    }
    Entity* Make(const char* name) {
        Entity* entity = Entity::Create(Name::Intern(name), &world, &domain);
        entity->AddComponent(new CoTransform);
        entities.push_back(entity);
        return entity;
    }
    // A holder with Root, Spine, the right hand's prop joint and Back, and
    // the holster table.
    Entity* MakeSkeletal(const char* name) {
        Entity* entity = Make(name);
        skeletons.push_back(std::make_unique<test::CombatSkeletonDouble>(
            *entity, std::initializer_list<test::CombatJoint>{{"Root", -1, vec3()},
                                                              {"Spine", 0, vec3(0.0f, 2.0f, 0.0f)},
                                                              {"Rt_Prop", 1, vec3(1.0f, 0.0f, 0.0f)},
                                                              {"Back", 1, vec3(0.0f, 0.0f, -1.0f)}}));
        skeletons.back()->Component()->SetAttachmentPointTable(holsters);
        return entity;
    }
    // Where the item hangs: "root", or the joint of holder whose socket it
    // hangs from; then its relative position.
    static std::string Placement(Entity& item, Entity& holder) {
        CoTransform* parent = item.GetCoTransform()->GetParent();
        std::string where = "none";
        if (parent == holder.GetCoTransform())
            where = "root";
        CoSkeleton* skeleton = CoSkeleton::Of(&holder);
        for (const char* joint : {"Spine", "Rt_Prop", "Back"})
            if (skeleton != nullptr && skeleton->GetSkeleton() != nullptr &&
                parent == skeleton->GetSkeleton()->GetSocketTransform(skeleton->FindJoint(Name::Intern(joint))) &&
                parent != nullptr)
                where = joint;
        const vec3& p = item.GetCoTransform()->GetRelTransform().position;
        char text[96];
        std::snprintf(text, sizeof text, "%s %g,%g,%g", where.c_str(), double(p.x), double(p.y), double(p.z));
        return text;
    }
    static void ReadKeys(CoPickup& pickup, const char* text) {
        TextInputDataStream in(text, std::strlen(text));
        EXPECT_TRUE(ReadAttributes(in, &pickup, CoPickup::GetAttributeList())) << text;
    }

    EntityWorld world{WORLD_Game};
    Domain domain{Name::Intern("CoPickupDomain")};
    AttachmentPointTableRef holsters;
    std::vector<Entity*> entities;
    std::vector<std::unique_ptr<test::CombatSkeletonDouble>> skeletons;
};

// Equipped items hang at AttachJoint; stowed ones at a free holster point,
// else UnequipJoint, else AttachJoint; anything that fails (no skeleton,
// empty names, a missing joint, no free point) falls back to RootOffset on
// the holder, and a taken holster group never falls through to
// UnequipJoint.
TEST_F(CoPickupTest, ReattachPlacesByFlagsAndNames) {
    const struct {
        const char* what;
        bool equipped;
        bool skeleton;
        const char* keys;
        bool pointTaken;
        const char* expected;
    } cases[] = {
        {"equipped at the prop joint", true, true, "", false, "Rt_Prop 0.5,0,0"},
        {"equipped, joint missing", true, true, "AttachJoint = Nowhere;", false, "root 0,1,1"},
        {"equipped, no skeleton", true, false, "", false, "root 0,1,1"},
        {"equipped, no joint named", true, true, "AttachJoint = \"\";", false, "root 0,1,1"},
        {"stowed at a free point", false, true, "UnequipAttachPoint = Holster; UnequipJoint = Spine;", false,
         "Back 0,0,0"},
        {"stowed, no free point", false, true, "UnequipAttachPoint = Holster; UnequipJoint = Spine;", true,
         "root 0,1,1"},
        {"stowed at the unequip joint", false, true, "UnequipJoint = Back;", false, "Back 0,0,0.25"},
        {"stowed, only the attach joint", false, true, "", false, "Rt_Prop 0.5,0,0"},
        {"stowed, unequip joint missing", false, true, "UnequipJoint = Nowhere;", false, "root 0,1,1"},
        {"stowed, no names", false, true, "AttachJoint = \"\";", false, "root 0,1,1"},
        {"stowed, no skeleton", false, false, "UnequipJoint = Back;", false, "root 0,1,1"},
    };
    for (const auto& c : cases) {
        Entity* holder = c.skeleton ? MakeSkeletal("Mech") : Make("Bare");
        Entity* blocker = Make("Blocker");
        if (c.pointTaken) {
            AttachmentSlots& slots = CoSkeleton::Of(holder)->GetAttachmentSlots();
            ASSERT_FALSE(slots.Reserve(Name::Intern("Holster"), blocker).IsEmpty());
        }
        Entity* item = Make("Item");
        auto* pickup = new CoPickup;
        ASSERT_TRUE(item->AddComponent(pickup));
        ReadKeys(*pickup, (std::string("{ AttachOffset = <0.5, 0, 0>; UnequipOffset = <0, 0, 0.25>; ") + c.keys +
                           " }")
                              .c_str());
        pickup->SetHolder(holder, false, kSLOT_RightArm1);
        if (c.equipped)
            pickup->SetEquipped(true);
        else
            pickup->Reattach();
        EXPECT_EQ(Placement(*item, *holder), c.expected) << c.what;
    }
}

// A held holster point goes back when the item is drawn, and placing the
// stowed item again keeps one point, not two.
TEST_F(CoPickupTest, TheHolsterPointIsGivenBackWhenDrawn) {
    Entity* holder = MakeSkeletal("Mech");
    Entity* item = Make("Rifle");
    auto* pickup = new CoPickup;
    ASSERT_TRUE(item->AddComponent(pickup));
    ReadKeys(*pickup, "{ UnequipAttachPoint = Holster; }");
    pickup->SetHolder(holder, true, kSLOT_RightArm1);
    AttachmentSlots& slots = CoSkeleton::Of(holder)->GetAttachmentSlots();
    const Name holster = Name::Intern("Holster");
    EXPECT_FALSE(slots.HasFreePoint(holster));
    pickup->Reattach();
    EXPECT_FALSE(pickup->GetUnequipPoint().IsEmpty());
    EXPECT_EQ(Placement(*item, *holder), "Back 0,0,0");
    pickup->SetEquipped(true);
    EXPECT_TRUE(pickup->GetUnequipPoint().IsEmpty());
    EXPECT_TRUE(slots.HasFreePoint(holster));
    EXPECT_EQ(Placement(*item, *holder), "Rt_Prop 0,0,0");
}

// The holder's weapon-attachment accessory lends its skeleton; one the
// inventory does not have leaves the holder's own.
TEST_F(CoPickupTest, TheAttachmentAccessoryLendsItsSkeleton) {
    test::RecordingInventoryLink inventory;
    Entity* holder = Make("Pilot");
    Entity* armor = MakeSkeletal("Armor");
    Entity* item = Make("Pistol");
    auto* pickup = new CoPickup;
    ASSERT_TRUE(item->AddComponent(pickup));
    inventory.attachmentAccessory = Name::Intern("Armor");
    inventory.accessoryName = Name::Intern("Armor");
    inventory.accessoryEntity = armor;
    EXPECT_TRUE(CoPickup::HasAttachJoint(holder, Name::Intern("Rt_Prop")));
    pickup->SetHolder(holder, false, kSLOT_Melee);
    pickup->SetEquipped(true);
    EXPECT_EQ(Placement(*item, *armor), "Rt_Prop 0,0,0");

    inventory.accessoryName = Name::Intern("Elsewhere");
    EXPECT_FALSE(CoPickup::HasAttachJoint(holder, Name::Intern("Rt_Prop")));
    EXPECT_TRUE(CoPickup::HasAttachJoint(holder, Name()));
    Entity* mech = MakeSkeletal("Mech");
    EXPECT_TRUE(CoPickup::HasAttachJoint(mech, Name::Intern("Back")));
    EXPECT_FALSE(CoPickup::HasAttachJoint(mech, Name::Intern("Tail")));
}

// SetActive draws or stows this item and the drawn slots' items (slots
// outside 0-13 are refused when read), and calls the hook once per change.
TEST_F(CoPickupTest, ActivationDrawsTheListedSlotsOnce) {
    RegisterInventorySlotsEnum();
    test::RecordingInventoryLink inventory;
    Entity* holder = MakeSkeletal("Mech");
    Entity* item = Make("Sword");
    auto* pickup = new CountingPickup;
    ASSERT_TRUE(item->AddComponent(pickup));
    ReadKeys(*pickup, "{ DrawnInventorySlots = [kSLOT_LeftArm1, kSLOT_Invalid, kSLOT_Num]; }");
    ASSERT_EQ(pickup->drawnInventorySlots.Count(), 1u);
    Entity* shield = Make("Shield");
    auto* shieldPickup = new CoPickup;
    ASSERT_TRUE(shield->AddComponent(shieldPickup));
    shieldPickup->SetHolder(holder, false, kSLOT_LeftArm1);
    inventory.slotItems[kSLOT_LeftArm1] = shield;
    pickup->SetHolder(holder, false, kSLOT_Melee);

    pickup->SetActive(true);
    pickup->SetActive(true);
    EXPECT_EQ(pickup->clears, 1);
    EXPECT_TRUE(pickup->IsEquipped());
    EXPECT_TRUE(shieldPickup->IsEquipped());
    EXPECT_FALSE(shieldPickup->IsActive());
    EXPECT_EQ(Placement(*shield, *holder), "Rt_Prop 0,0,0");
    pickup->SetActive(false);
    EXPECT_EQ(pickup->clears, 2);
    EXPECT_FALSE(shieldPickup->IsEquipped());

    pickup->SetAttachJoint(Name());
    EXPECT_EQ(pickup->GetAttachJoint(), Name::Intern("Rt_Prop"));
}

// A stowed scale of 0 or less hides the mesh and dims the effect; a small
// positive one shows the mesh at that scale; drawing restores 1.
TEST_F(CoPickupTest, TheStowedScaleHidesOrShrinks) {
    const struct {
        float scale;
        bool visible;
        float meshScale;
        float intensity;
    } cases[] = {{0.0f, false, 1.0f, 0.0f}, {-1.0f, false, 1.0f, 0.0f}, {0.01f, true, 0.01f, 1.0f}};
    for (const auto& c : cases) {
        Entity* item = Make("Lamp");
        auto* pickup = new CoPickup;
        pickup->scaleWhenUnequipped = c.scale;
        ASSERT_TRUE(item->AddComponent(pickup));
        auto* mesh = new CoRenderMesh;
        auto* effect = new CoEffect;
        ASSERT_TRUE(item->AddComponent(mesh));
        ASSERT_TRUE(item->AddComponent(effect));
        EXPECT_EQ(mesh->IsVisible(), c.visible) << c.scale;
        EXPECT_FLOAT_EQ(mesh->GetScale(), c.meshScale) << c.scale;
        EXPECT_FLOAT_EQ(effect->GetIntensity(), c.intensity) << c.scale;
        pickup->SetEquipped(true);
        EXPECT_TRUE(mesh->IsVisible());
        EXPECT_FLOAT_EQ(mesh->GetScale(), 1.0f);
        EXPECT_FLOAT_EQ(effect->GetIntensity(), 1.0f);
    }
}

// Taken up with reattach, a dropped item's rigid body gives way to a plain
// transform, which is then placed; its impact data stays with the pickup.
TEST_F(CoPickupTest, ARigidBodyGivesWayWhenTheItemIsTakenUp) {
    Entity* holder = MakeSkeletal("Mech");
    Entity* item = Entity::Create(Name::Intern("Dropped"), &world, &domain);
    entities.push_back(item);
    auto* pickup = new CoPickup;
    ASSERT_TRUE(item->AddComponent(pickup));
    auto* body = new CoPhysicsRigidBody();
    ASSERT_TRUE(item->AddComponent(body));
    pickup->SetHolder(holder, true, kSLOT_Melee);
    ProcessPendingDestroys();
    ASSERT_NE(item->GetCoTransform(), nullptr);
    EXPECT_EQ(RTTICast<CoPhysicsRigidBody>(item->GetCoTransform()), nullptr);
    EXPECT_EQ(Placement(*item, *holder), "Rt_Prop 0,0,0");
}

}  // namespace
}  // namespace Yx
