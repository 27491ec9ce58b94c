#include "animation/attachment_slots.h"

#include <gtest/gtest.h>

#include <string>

#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "animation/rig_rows.h"
#include "animation/test_rigs.h"
#include "core/math_test_helpers.h"
#include "object/entity/co_transform.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/entity.h"
#include "object/text/text_input_data_stream.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

// Points: 0 on the entity itself, 1 and 2 on the hand (one unit either
// side along y), 3 on the head, 4 on the upper arm, 5 on a joint the rig
// lacks.
const char kSlotTable[] =
    "{ IndexHashTable = { Self = [0]; Hands = [1, 2]; Arm = [4, 1]; Perch = [3, 0]; Nowhere = [5]; };"
    " AttachmentPoints = [<\"\", <0, 1, 0>, <0, 90, 0>>, <Hand, <0, 1, 0>, <0, 0, 0>>,"
    " <Hand, <0, -1, 0>, <0, 0, 0>>, <Head, <0, 0, 1>, <0, 0, 0>>, <UpperArm, <0, 0, 0>, <0, 0, 0>>,"
    " <Tail, <0, 0, 0>, <0, 0, 0>>]; }";

class CountingListener : public AttachmentListener {
public:
    void OnAttachmentJointLost(EntityHandle owner) override {
        ++calls;
        lastOwner = owner;
    }
    int calls = 0;
    EntityHandle lastOwner = kNoEntity;
};

// An owner entity with a transform and a skeleton component over a rig of
// Spine (root), UpperArm below it, Hand below that and Head below the
// spine; the component's table is kSlotTable, loaded as a run-time instance.
class AttachmentSlotsTest : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        Rs_Descriptor& type = AttachmentPointTable::StaticRsDescriptor();
        auto* table = static_cast<AttachmentPointTable*>(type.manager->CreateObject(type));
        TextInputDataStream stream(kSlotTable, sizeof kSlotTable - 1);
        void* holder = table;
        ASSERT_TRUE(type.reader(&holder, stream)) << stream.FirstError().CStr();
        const int32_t row = manager->AddInstance(&type, table);
        ASSERT_GE(row, 0);
        tableRef = AttachmentPointTableRef(RsRefFromRow(uint32_t(row)));

        const RsRef<Rig> rig = test::AddRigRow([](Rig& built) {
            built.AddJoint(Name::Intern("Spine"), -1, test::MakeJoint(vec3(0, 1, 0)));
            built.AddJoint(Name::Intern("UpperArm"), 0, test::MakeJoint(vec3(1, 0, 0)));
            built.AddJoint(Name::Intern("Hand"), 1, test::MakeJoint(vec3(1, 0, 0)));
            built.AddJoint(Name::Intern("Head"), 0, test::MakeJoint(vec3(0, 1, 0)));
        });

        owner = MakeEntity("Owner");
        component = new CoSkeleton;
        ASSERT_TRUE(owner->AddComponent(component));
        ASSERT_EQ(CoSkeleton::Of(owner), component);
        component->SetAttachmentPointTable(tableRef);
        ASSERT_TRUE(component->CreateSkeleton(rig));
    }
    void TearDown() override {
        delete owner;
        // The skeleton's socket transforms wait for the deferred deletion.
        ProcessPendingDestroys();
        test::RsFixture::TearDown();
    }

    static Entity* MakeEntity(const char* name) {
        Entity* entity = Entity::Create(Name::Intern(name), nullptr, nullptr);
        entity->AddComponent(new CoTransform);
        return entity;
    }
    AttachmentSlots& Slots() { return component->GetAttachmentSlots(); }

    AttachmentPointTableRef tableRef;
    Entity* owner = nullptr;
    CoSkeleton* component = nullptr;
};

TEST_F(AttachmentSlotsTest, ReservesFreePointsInGroupOrderUntilAllAreTaken) {
    const Name hands = Name::Intern("Hands");
    Entity* a = MakeEntity("A");
    Entity* b = MakeEntity("B");
    EXPECT_TRUE(Slots().HasFreePoint(hands));  // before sizing: the group lists points
    EXPECT_FALSE(Slots().HasFreePoint(Name::Intern("Missing")));
    AttachmentSlotRef first = Slots().Reserve(hands, a);
    EXPECT_TRUE(Slots().sized);
    EXPECT_EQ(Slots().slots.Count(), 6u);
    AttachmentSlotRef second = Slots().Reserve(hands, b);
    EXPECT_EQ(first.Point(), 1);
    EXPECT_EQ(second.Point(), 2);
    EXPECT_EQ(first.Owner(), owner->Handle());
    EXPECT_FALSE(Slots().HasFreePoint(hands));
    EXPECT_TRUE(Slots().Reserve(hands, a).IsEmpty());

    // Release gives the point back and keeps the owner handle.
    first.Release();
    EXPECT_TRUE(first.IsEmpty());
    EXPECT_EQ(first.Owner(), owner->Handle());
    EXPECT_EQ(first.GetPoint(), nullptr);
    EXPECT_TRUE(Slots().HasFreePoint(hands));

    // A destroyed occupant frees its point without a release.
    AttachmentSlotRef third = Slots().Reserve(hands, a);
    EXPECT_EQ(third.Point(), 1);
    delete b;
    EXPECT_TRUE(Slots().HasFreePoint(hands));
    EXPECT_EQ(Slots().Reserve(hands, a).Point(), 2);

    // Inactive slots and an unresolved table offer nothing.
    Slots().active = false;
    EXPECT_FALSE(Slots().HasFreePoint(Name::Intern("Self")));
    EXPECT_TRUE(Slots().Reserve(Name::Intern("Self"), a).IsEmpty());
    EXPECT_EQ(third.GetPoint(), nullptr);
    Slots().active = true;
    AttachmentSlots unresolved;
    EXPECT_FALSE(unresolved.HasFreePoint(hands));
    EXPECT_TRUE(unresolved.Reserve(hands, a).IsEmpty());
    delete a;
}

TEST_F(AttachmentSlotsTest, NearestModeTakesTheEarliestOfEquallyNearPoints) {
    const Name hands = Name::Intern("Hands");
    Entity* a = MakeEntity("A");
    // The hand sits at (2, 1, 0); its points at y = 2 and y = 0.
    EXPECT_EQ(Slots().Reserve(hands, a, 2, 1, 5).Point(), 1) << "equally near: the earlier";
    Slots().slots[1].occupant.Reset();
    EXPECT_EQ(Slots().Reserve(hands, a, 2, -3, 0).Point(), 2) << "strictly nearer wins";
    // A point on a joint the rig lacks is never a candidate; one beyond
    // sqrt(1e9) is never taken.
    EXPECT_TRUE(Slots().Reserve(Name::Intern("Nowhere"), a, 1, 1, 1).IsEmpty());
    EXPECT_TRUE(Slots().Reserve(Name::Intern("Perch"), a, 1e6f, 0, 0).IsEmpty());
    delete a;
}

TEST_F(AttachmentSlotsTest, WorldTransformsAndAttaching) {
    owner->GetCoTransform()->_SetAbsTransform(quat::FromAxisAngle(vec3(0, 1, 0), 1.5707964f), vec3(10, 0, 0));
    Entity* a = MakeEntity("A");
    AttachmentSlotRef self = Slots().Reserve(Name::Intern("Self"), a);
    vec3 position;
    quat rotation;
    ASSERT_TRUE(self.GetLocalOffset(position, rotation));
    ExpectNear(position, vec3(0, 1, 0), 1e-6f);
    ASSERT_TRUE(self.GetWorldTransform(position, rotation));
    ExpectNear(position, vec3(10, 1, 0), 1e-5f);
    // A quarter turn of the owner and the point's own quarter turn.
    ExpectNear(quat::Rotate(vec3(0, 0, 1), rotation), vec3(0, 0, -1), 1e-5f);

    // On the hand: the joint at (2, 1, 0) in the owner's frame.
    AttachmentSlotRef hand = Slots().Reserve(Name::Intern("Hands"), a);
    ASSERT_TRUE(hand.GetWorldTransform(position, rotation));
    ExpectNear(position, vec3(10, 2, -2), 1e-5f);
    AttachmentSlotRef tail = Slots().Reserve(Name::Intern("Nowhere"), a);
    EXPECT_EQ(tail.Point(), 5);
    EXPECT_FALSE(tail.GetWorldTransform(position, rotation)) << "the skeleton lacks the joint";

    // The empty joint Name parents to the owner with the point's offset.
    Entity* carried = MakeEntity("Carried");
    ASSERT_TRUE(self.AttachEntity(carried));
    EXPECT_EQ(carried->GetCoTransform()->GetParent(), owner->GetCoTransform());
    ExpectNear(carried->GetCoTransform()->GetRelTransform().position, vec3(0, 1, 0), 1e-6f);
    ExpectNear(carried->GetCoTransform()->GetAbsPosition(), vec3(10, 1, 0), 1e-5f);
    // A joint: parented under the owner at the joint.
    Entity* held = MakeEntity("Held");
    ASSERT_TRUE(hand.AttachEntity(held));
    ExpectNear(held->GetCoTransform()->GetAbsPosition(), vec3(10, 2, -2), 1e-5f);
    EXPECT_FALSE(tail.AttachEntity(held));
    Entity* bare = Entity::Create(Name::Intern("Bare"), nullptr, nullptr);
    EXPECT_FALSE(self.AttachEntity(bare)) << "no transform";
    delete bare;
    delete carried;
    delete held;
    delete a;
}

TEST_F(AttachmentSlotsTest, DisablingAJointTakesThePointsBelowIt) {
    Entity* live = MakeEntity("Live");
    Entity* dead = MakeEntity("Dead");
    AttachmentSlotRef onHand = Slots().Reserve(Name::Intern("Hands"), live);
    CountingListener listener;
    Slots().slots[uint32_t(onHand.Point())].listener = &listener;
    AttachmentSlotRef onArm = Slots().Reserve(Name::Intern("Arm"), dead);
    ASSERT_EQ(onArm.Point(), 4);
    delete dead;

    Slots().DisableJoint(Name::Intern("UpperArm"));
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(listener.lastOwner, owner->Handle());
    EXPECT_TRUE(Slots().slots[4].occupant.IsEmpty()) << "a gone occupant is released";
    for (uint32_t point : {1u, 2u, 4u})
        EXPECT_FALSE(Slots().slots[point].available) << point;
    EXPECT_TRUE(Slots().slots[3].available);
    EXPECT_FALSE(Slots().HasFreePoint(Name::Intern("Hands")));
    EXPECT_FALSE(Slots().HasFreePoint(Name::Intern("Arm")));
    EXPECT_EQ(Slots().Reserve(Name::Intern("Perch"), live).Point(), 3);

    // The root joint takes every point on a joint of the rig.
    Slots().DisableJoint(Name::Intern("Spine"));
    EXPECT_FALSE(Slots().slots[3].available);
    EXPECT_TRUE(Slots().slots[0].available) << "the entity's own points hang on no joint";
    delete live;
}

TEST_F(AttachmentSlotsTest, GroupIndicesOutsideTheSlotsAreSkipped) {
    // A table changed by hand after sizing: indices past the slots and
    // negative ones are never used.
    ASSERT_FALSE(Slots().Reserve(Name::Intern("Self"), owner).IsEmpty());
    AttachmentPointTable* table = tableRef.Get();
    ASSERT_NE(table, nullptr);
    table->indexHashTable.Set(Name::Intern("Broken"), Array<int32_t>());
    table->indexHashTable.Find(Name::Intern("Broken"))->PushBack(99);
    table->indexHashTable.Find(Name::Intern("Broken"))->PushBack(-2);
    EXPECT_FALSE(Slots().HasFreePoint(Name::Intern("Broken")));
    EXPECT_TRUE(Slots().Reserve(Name::Intern("Broken"), owner).IsEmpty());
    EXPECT_TRUE(Slots().Reserve(Name::Intern("Broken"), owner, 1, 2, 3).IsEmpty());
    table->attachmentPoints.PushBack(AttachmentPoint(Name::Intern("Hand"), vec3(), Euler()));
    Slots().DisableJoint(Name::Intern("Hand"));
}

}  // namespace
}  // namespace Yx
