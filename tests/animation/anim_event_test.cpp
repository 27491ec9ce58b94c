/*
 * Checks how an animation event finds its joint and its place in the world, how the copy made for
 * firing differs from the event kept in a clip, and how events and their keys behave in reflection
 * and text. The helpers build a straight arm of joints, an owner entity and an event with a fixed
 * offset, so expected positions can be worked out by hand. A fired copy remembers the joint index
 * it resolved, while the clip's event stays unchanged because skeletons with different rigs can
 * share it. Owner and detail level changes reach the skeleton through a second call that applies
 * them. A last test ties the animation priority names to their values.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "animation/anim_event.h"
#include "animation/animation_priority.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "animation/test_rigs.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_type.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "object/text/text_value.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::MakeJoint;

const Name kHand = Name::Intern("Hand");

// A chain of count joints one unit apart along y, with "Hand" at hand.
void BuildArm(Rig& rig, int32_t count, int32_t hand) {
    // Joint 0 gets parent -1 and sits at the origin; each later joint hangs one unit above the one
    // before it. Joint j therefore ends up at height j in model space, which the expected
    // positions below rely on.
    for (int32_t j = 0; j < count; ++j)
        rig.AddJoint(j == hand ? kHand : test::JointName(j), j - 1, MakeJoint(vec3(0.0f, j == 0 ? 0.0f : 1.0f, 0.0f)));
}

// A world-less entity with a transform, freed with the fixture.
struct Owner {
    // Member initializers run before the constructor body, so both objects exist when the body
    // joins them.
    Entity* entity = Entity::Create(Name::Intern("EventOwner"), nullptr, nullptr);
    CoTransform* transform = new CoTransform;
    Owner(const vec3& position, const quat& rotation) {
        entity->AddComponent(transform);
        transform->_SetAbsTransform(rotation, position);
    }
    // Deleting the entity is the whole cleanup: the transform was added to it as a component and
    // must not be deleted here as well.
    ~Owner() { delete entity; }
};

// The offset lies along z while the arm runs along y, so a wrong joint and a lost offset show up
// in different coordinates. The caller deletes the event unless it stores it in an AnimEventKey.
AnimEvent_LoopWindow* MakeEvent(const Name& joint) {
    auto* event = new AnimEvent_LoopWindow;
    event->jointName = joint;
    event->position = vec3(0.0f, 0.0f, 1.0f);
    return event;
}

TEST(AnimEvent, TransformsThroughTheJointAndTheOwner) {
    Rig rig;
    BuildArm(rig, 3, 2);
    Skeleton skeleton(&rig);
    // A quarter turn about y carries the z offset onto the x axis, so a result that ignored the
    // owner's rotation would be a full unit off in two coordinates.
    const quat turn = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 1.5707964f);
    Owner owner(vec3(10.0f, 0.0f, 0.0f), turn);
    skeleton.SetOwner(owner.entity);
    // The skeleton works from the owner transform it picks up in this call, so it has to come
    // after SetOwner and after the owner has been placed.
    skeleton.UpdateOwnerTransform();

    AnimEvent_LoopWindow* onHand = MakeEvent(kHand);
    AnimEvent_LoopWindow* missing = MakeEvent(Name::Intern("NotInRig"));
    AnimEvent_LoopWindow* entity = MakeEvent(Name());
    // The expected offset comes from the same rotation function the engine uses, so the test does
    // not depend on the sign convention of a turn.
    const vec3 offsetInOwner = quat::Rotate(vec3(0.0f, 0.0f, 1.0f), turn);
    // Hand is two units up: the offset goes on from there.
    Transform t = onHand->ComputeTransform(skeleton);
    ExpectNear(t.position, vec3(10.0f, 2.0f, 0.0f) + offsetInOwner, 1e-5f);
    // A quaternion and its negative describe the same rotation, hence the absolute value of the
    // dot product.
    EXPECT_NEAR(FAbs(quat::Dot(t.rotation, turn)), 1.0f, 1e-6f);
    // A joint the rig lacks, and no joint: the offset in the owner's frame.
    for (AnimEvent* event : {static_cast<AnimEvent*>(missing), static_cast<AnimEvent*>(entity)}) {
        // An unknown name and an empty name both resolve to -1, and the transform then starts from
        // the owner instead of failing.
        EXPECT_EQ(event->ResolveJoint(skeleton), -1);
        ExpectNear(event->ComputeTransform(skeleton).position, vec3(10.0f, 0.0f, 0.0f) + offsetInOwner, 1e-5f);
    }
    // Without an owner transform: the identity.
    skeleton.SetOwner(nullptr);
    skeleton.UpdateOwnerTransform();
    // The tolerance is zero because an identity transform has to leave the offset exactly as it
    // was set.
    ExpectNear(entity->ComputeTransform(skeleton).position, vec3(0.0f, 0.0f, 1.0f), 0.0f);
    delete onHand;
    delete missing;
    delete entity;
}

TEST(AnimEvent, AJointBeyondTheDetailLevelIsNoneAndNotCached) {
    Rig rig;
    BuildArm(rig, 4, 3);
    // Level 0 keeps all four joints and level 1 the first two, so Hand at index 3 exists in the
    // rig but not in the pose of level 1.
    const uint8_t counts[] = {4, 2};
    rig.SetLevelJointCounts(counts, 2);
    Skeleton skeleton(&rig);
    // A request alone does not switch the level; the apply call that follows does.
    skeleton.RequestDetailLevel(1);
    skeleton.ApplyRequestedDetailLevel();
    AnimEvent_LoopWindow* event = MakeEvent(kHand);
    // The test needs a fired copy because the clip's own event does not store an index even when
    // resolving succeeds.
    AnimEvent* fired = event->MakeFiredCopy(RsRef<AnimResource>());
    ASSERT_NE(fired, nullptr);
    EXPECT_EQ(fired->ResolveJoint(skeleton), -1);
    // A failed lookup must leave the index unset. If the failure were remembered, the event would
    // stay without its joint after the skeleton returns to full detail, which the second half
    // checks.
    EXPECT_EQ(fired->jointIndex, AnimEvent::kNoJoint);
    ExpectNear(fired->ComputeTransform(skeleton).position, vec3(0.0f, 0.0f, 1.0f), 0.0f);
    skeleton.RequestDetailLevel(0);
    skeleton.ApplyRequestedDetailLevel();
    EXPECT_EQ(fired->ResolveJoint(skeleton), 3);
    EXPECT_EQ(fired->jointIndex, 3);
    delete fired;
    delete event;
}

// Hand is joint 1 in one rig and joint 5 in the other. An index cached in the shared clip event by
// the first skeleton would send the second one to the wrong joint.
TEST(AnimEvent, TwoRigsSharingAClipEachResolveTheirOwnJoint) {
    Rig near;
    BuildArm(near, 3, 1);
    Rig far;
    BuildArm(far, 6, 5);
    Skeleton a(&near);
    Skeleton b(&far);
    AnimEvent_LoopWindow* clipEvent = MakeEvent(kHand);
    // Resolving the clip's own event caches nothing in it.
    EXPECT_EQ(clipEvent->ResolveJoint(a), 1);
    EXPECT_EQ(clipEvent->jointIndex, AnimEvent::kNoJoint);
    AnimEvent* firedA = clipEvent->MakeFiredCopy(RsRef<AnimResource>());
    AnimEvent* firedB = clipEvent->MakeFiredCopy(RsRef<AnimResource>());
    EXPECT_EQ(firedA->ResolveJoint(a), 1);
    EXPECT_EQ(firedB->ResolveJoint(b), 5);
    EXPECT_EQ(firedA->jointIndex, 1);
    EXPECT_EQ(firedB->jointIndex, 5);
    EXPECT_EQ(clipEvent->jointIndex, AnimEvent::kNoJoint);
    // Joint 5 stands at height 5 and the event's own offset adds 1 along z.
    ExpectNear(firedB->ComputeTransform(b).position, vec3(0.0f, 5.0f, 1.0f), 1e-5f);
    EXPECT_TRUE(firedA->IsFiredCopy());
    EXPECT_FALSE(clipEvent->IsFiredCopy());
    delete firedA;
    delete firedB;
    delete clipEvent;
}

TEST(AnimEvent_LoopWindow, FiresWithoutAnyEffect) {
    Rig rig;
    BuildArm(rig, 3, 2);
    Skeleton skeleton(&rig);
    AnimEventKey key;
    key.time = 0.5f;
    key.event = MakeEvent(kHand);
    // The pose is recorded before firing and compared bit for bit afterwards, so even a rounding
    // change by the event would be noticed.
    const JointTransform before = skeleton.GetPose().GetModelTransform(2);
    AnimEvent* fired = key.event->MakeFiredCopy(RsRef<AnimResource>());
    ASSERT_NE(fired, nullptr);
    // The copy is made through the base pointer, so this checks that it keeps the derived class.
    // Type objects are compared by address.
    EXPECT_EQ(&fired->GetType(), &AnimEvent_LoopWindow::StaticType());
    fired->Trigger(&skeleton, nullptr);
    EXPECT_FALSE(fired->Update(&skeleton, nullptr, 1.0f / 30.0f));
    fired->Stop(true);
    // The fired copy belongs to the test, while the event it was made from stays with the key.
    delete fired;
    EXPECT_TRUE(test::SameBits(skeleton.GetPose().GetModelTransform(2), before));
    // A copied key holds its own event.
    AnimEventKey copy = key;
    ASSERT_NE(copy.event, nullptr);
    EXPECT_NE(copy.event, key.event);
    EXPECT_EQ(copy.event->jointName, kHand);
}

TEST(AnimEvent, RegistrationAndAttributeOrder) {
    EXPECT_STREQ(AnimEvent::StaticType().GetName().CStr(), "AnimEvent");
    // The base is registered but cannot be instantiated and gives null. The text test below relies
    // on this when it names AnimEvent as the class to create.
    EXPECT_EQ(AnimEvent::StaticType().CreateInstance(), nullptr);
    RTTIObject* made = AnimEvent_LoopWindow::StaticType().CreateInstance();
    EXPECT_NE(RTTICast<AnimEvent_LoopWindow>(made), nullptr);
    delete made;
    const AttributeList& list = AnimEvent::GetAttributeList();
    const char* expected[] = {"JointName", "Position", "UseTransform", "Rotation"};
    ASSERT_EQ(list.Count(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_STREQ(list[i]->GetName().CStr(), expected[i]);
    EXPECT_STREQ(list[2]->Description().CStr(), "Use the transform from Maya");
    const AttributeList& keys = AnimEventKey::GetAttributeList();
    ASSERT_EQ(keys.Count(), 2u);
    EXPECT_STREQ(keys[0]->GetName().CStr(), "Time");
    EXPECT_STREQ(keys[1]->GetName().CStr(), "Event");
}

TEST(AnimEventKey, TextRoundTripAndRefusalOfOtherClasses) {
    AnimEventKey key;
    key.time = 1.25f;
    key.event = MakeEvent(kHand);
    key.event->useTransform = true;
    // These components form a unit quaternion for a quarter turn about y, a value whose digits
    // would reveal rounding in the text form.
    key.event->rotation = quat(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    TextOutputDataStream out;
    ASSERT_TRUE(TextValue<AnimEventKey>::Write(out, key));
    const std::string text = out.Text().CStr();

    AnimEventKey read;
    {
        TextInputDataStream in(text.data(), text.size());
        ASSERT_TRUE(TextValue<AnimEventKey>::Read(in, read)) << text << in.FirstError().CStr();
    }
    EXPECT_EQ(read.time, 1.25f);
    ASSERT_NE(RTTICast<AnimEvent_LoopWindow>(read.event), nullptr) << text;
    EXPECT_EQ(read.event->jointName, kHand);
    EXPECT_EQ(read.event->position, key.event->position);
    EXPECT_EQ(read.event->rotation, key.event->rotation);
    EXPECT_TRUE(read.event->useTransform);

    // A class that is not an event, and the abstract base, make no event.
    const std::pair<const char*, const char*> refusals[] = {
        {"CoTransform { }", "'CoTransform' does not derive from 'AnimEvent'"},
        {"AnimEvent { }", "cannot create an object of type 'AnimEvent'"},
    };
    // Every row is tried twice, as the event inside a key and as an object on its own, because the
    // two go through different entry points and both must end with a null pointer.
    for (const auto& [event, report] : refusals) {
        SCOPED_TRACE(event);
        // The capture is created anew for each row, so a message from the previous row cannot
        // satisfy the check at the end.
        test::TraceCapture trace;
        const std::string hostile = std::string("AnimEventKey { Time = 2; Event = ") + event + "; }";
        AnimEventKey refused;
        TextInputDataStream in(hostile.data(), hostile.size());
        // The result of the key read is not compared; the stream's error state and the empty event
        // pointer are what count here.
        TextValue<AnimEventKey>::Read(in, refused);
        EXPECT_TRUE(in.HasError());
        EXPECT_EQ(refused.event, nullptr);
        AnimEvent* direct = nullptr;
        const std::string alone = event;
        TextInputDataStream in2(alone.data(), alone.size());
        EXPECT_FALSE(ReadObject(in2, direct));
        EXPECT_EQ(direct, nullptr);
        EXPECT_TRUE(trace.Contains(report));
    }
}

TEST(AnimationPriority, NamesAndValuesBothWays) {
    // A name's position is its expected value, for example kAP_Idle at 2. Inserting a priority in
    // the enum therefore means inserting its name at the same place here.
    const char* names[kAP_Count] = {
        "kAP_AnimSimulation",
        "kAP_Breathe",
        "kAP_Idle",
        "kAP_Turn",
        "kAP_Movement",
        "kAP_Gesture",
        "kAP_Overlay",
        "kAP_AIAnim",
        "kAP_FaceAnim",
        "kAP_FootIK",
        "kAP_SecondaryIK",
        "kAP_HeadLook",
        "kAP_LeftEye",
        "kAP_RightEye",
        "kAP_EyeBlink",
        "kAP_RootAdjust",
        "kAP_Simulation",
        "kAP_Cinematic",
        "kAP_CinematicOverlay",
        "kAP_CinematicOverlay2",
        "kAP_CinematicLipsync",
        "kAP_Gib",
    };
    // Equal counts also show that the closing kAP_Count is not registered as a priority itself.
    EXPECT_EQ(EnumRegistry::ValueCount(typeid(AnimationPriority)), uint32_t(kAP_Count));
    for (int32_t value = 0; value < kAP_Count; ++value) {
        EXPECT_EQ(EnumRegistry::FindValuesByName(typeid(AnimationPriority), names[value]), value);
        const Name* name = EnumRegistry::FindName(typeid(AnimationPriority), value);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name->CStr(), names[value]);
    }
}

}  // namespace
}  // namespace Yx
