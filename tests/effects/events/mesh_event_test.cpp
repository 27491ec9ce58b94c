// The mesh event: its life under the duration scale, the endless mesh,
// the kill's rewind, fades, the curves driving the render mesh, constant
// groups and a zero period.
#include "effects/events/mesh_event.h"

#include <gtest/gtest.h>

#include <cmath>

#include "effects/events/shown_event_fixture.h"
#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "net/current_session.h"
#include "object/entity/co_transform.h"
#include "render/scene/co_render_mesh.h"

namespace Yx {
namespace {

// Builds mesh events from a small pack of named effects, one for each behaviour under test, and
// gives the tests short ways to start them, run them out and reach their render mesh.
class MeshEventTest : public test::ShownEventTest {
protected:
    void SetUp() override {
        ShownEventTest::SetUp();
        // Puff leaves EventLifetime out and so lives by Lifetime; Long and Ten set an
        // EventLifetime longer than their curves' period, and Ever's -1 makes it endless. Still
        // leaves Lifetime out for the zero-period test.
        AddEffects("meshes.pack",
                   {{"Puff", "{ Timeline = [MeshEvent { Lifetime = 2; }]; }"},
                    {"Long", "{ Timeline = [MeshEvent { Lifetime = 1; EventLifetime = 3; }]; }"},
                    {"Ten", "{ Timeline = [MeshEvent { Lifetime = 1; EventLifetime = 10; FadeOutTime = 1; }]; }"},
                    {"Ever", "{ Timeline = [MeshEvent { Lifetime = 1; EventLifetime = -1; FadeInTime = 0.5; "
                             "FadeOutTime = 0.5; }]; }"},
                    {"Grow", "{ Timeline = [MeshEvent { Lifetime = 1; EventLifetime = 1; Position = <0, 1, 0>; "
                             "Scale = [<0, 1, 0>, <1, 3, 0>]; OffsetX = [<0, 0, 0>, <1, 4, 0>]; "
                             "Transparency = [<0, 2, 0>, <1, 2, 0>]; CustomScalar5 = [<0, 0, 0>, <1, 8, 0>]; }]; }"},
                    {"Worn", "{ Timeline = [MeshEvent { Lifetime = 1; AttachJoint = Head; }]; }"},
                    {"Still", "{ Timeline = [MeshEvent { EventLifetime = 1; "
                              "ColorG = [<0, 0, 0>, <0.5, 1, 0>, <1, 0.25, 0>]; }]; }"}});
    }
    // Starts the mesh event of name; false when it was not built.
    MeshEventInstance* Started(const char* name, float durationScale = 1.0f, int32_t worldIndex = WORLD_FX) {
        MeshEventInstance* mesh = Make<MeshEventInstance>(name, worldIndex, durationScale);
        if (mesh != nullptr)
            mesh->Start();
        return mesh;
    }
    // Ticks of dt until the instance finishes (at most limit).
    static int TicksToEnd(MeshEventInstance& mesh, float dt, int limit = 1000) {
        int ticks = 0;
        // The finishing tick is not counted in the loop, hence the 1 added on return: one playing
        // tick and then the finish give 2. An event that never finishes returns limit + 1, so the
        // caller's comparison fails instead of hanging.
        while (mesh.Tick(dt) != kFXS_Finished && ++ticks < limit) {
        }
        return ticks + 1;
    }
    CoRenderMesh* RenderMeshOf(const MeshEventInstance& mesh) { return CoRenderMesh::Of(Resolve(mesh.MeshEntity())); }
};

TEST_F(MeshEventTest, ItsLifeFollowsEventLifetimeAndTheDurationScale) {
    // The duration scale acts on EventLifetime alone: Long at 0.5 ends at 3 x 0.5 = 1.5, while
    // Puff, which has only Lifetime, ends at 2 at each scale.
    struct Case {
        const char* effect;
        float scale;
        float end;
    } cases[] = {{"Puff", 1.0f, 2.0f}, {"Puff", 0.5f, 2.0f}, {"Puff", 2.0f, 2.0f}, {"Long", 0.5f, 1.5f},
                 {"Long", 1.0f, 3.0f}};
    for (const Case& c : cases) {
        MeshEventInstance* mesh = Started(c.effect, c.scale);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->EndTime(), c.end) << c.effect << " at " << c.scale;
        // The tick that reaches the end is itself the finishing one, so Long at 0.5 takes 1.5 /
        // 0.25 = 6 ticks. Steps of 0.25 are exact in floating point, so no rounding adds a tick.
        EXPECT_EQ(TicksToEnd(*mesh, 0.25f), int(c.end / 0.25f)) << c.effect << " at " << c.scale;
        EXPECT_EQ(Resolve(mesh->MeshEntity()), nullptr);
    }
}

TEST_F(MeshEventTest, TheEntityIsARenderMeshInTheEffectsWorldShownAtOnce) {
    test::SessionDouble session;
    SetCurrentGameSession(&session);
    // Even an effect in the Game world must put its mesh entity in the effects world.
    for (const int32_t where : {int32_t(WORLD_Game), int32_t(WORLD_FX)}) {
        MeshEventInstance* mesh = Started("Puff", 1.0f, where);
        ASSERT_NE(mesh, nullptr);
        Entity* entity = Resolve(mesh->MeshEntity());
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(entity->GetWorld(), &fx);
        CoRenderMesh* render = CoRenderMesh::Of(entity);
        ASSERT_NE(render, nullptr);
        EXPECT_EQ(render->flags & MeshInstance::kFlag_FadeIn, 0u);
        EXPECT_EQ(render->opacity, 1.0f);  // no fade-in
        EXPECT_FALSE(mesh->IsLive());      // no mesh set named
    }
    SetCurrentGameSession(nullptr);
    // Neither event left an entity in the Game world, so the meshes stay out of the simulation's
    // entity count.
    EXPECT_EQ(world.EntityCount(), 0u);
}

TEST_F(MeshEventTest, AnEndlessMeshLastsUntilKillOrStop) {
    MeshEventInstance* ever = Started("Ever");
    // 100 ticks of 0.25 bring the age to 25, the base for the end time expected after the kill.
    for (int k = 0; k < 100; ++k)
        ASSERT_EQ(ever->Tick(0.25f), kFXS_Playing);
    EXPECT_FLOAT_EQ(RenderMeshOf(*ever)->opacity, 1.0f);
    ever->Kill();
    EXPECT_EQ(ever->State(), kFXS_Ending);
    // Kill gives the endless mesh an end, its age plus FadeOutTime: 25 + 0.5. Two more ticks of
    // 0.25 reach it.
    EXPECT_FLOAT_EQ(ever->EndTime(), 25.5f);
    EXPECT_EQ(TicksToEnd(*ever, 0.25f), 2);

    ever = Started("Ever");
    ever->Tick(0.25f);
    // The age advances before the fade is read, so one tick gives 0.25 / 0.5; reading it first
    // would give 0.
    EXPECT_FLOAT_EQ(RenderMeshOf(*ever)->opacity, 0.5f);  // half way through the fade-in
    ever->Stop();
    // Unlike Kill, Stop leaves no fade-out: the entity goes at once, and later ticks keep
    // answering Stopped.
    EXPECT_EQ(ever->State(), kFXS_Stopped);
    EXPECT_EQ(Resolve(ever->MeshEntity()), nullptr);
    EXPECT_EQ(ever->Tick(0.25f), kFXS_Stopped);
}

TEST_F(MeshEventTest, KillNearTheEndRewindsToTheFadeOut) {
    MeshEventInstance* ten = Started("Ten");
    for (int k = 0; k < 99; ++k)
        ten->Tick(0.1f);
    // 0.1 has no exact float form, so the sum of 99 steps is only near 9.9.
    ASSERT_NEAR(ten->Age(), 9.9f, 1e-3f);
    ten->Kill();
    // The fade-out begins at 10 - 1 = 9, and the kill moves the age back there so that the whole
    // fade plays.
    EXPECT_FLOAT_EQ(ten->Age(), 9.0f);
    // A tick of zero length writes the opacity for the rewound age without moving it on.
    ten->Tick(0.0f);
    EXPECT_FLOAT_EQ(RenderMeshOf(*ten)->opacity, 1.0f);
    ten->Tick(0.5f);
    EXPECT_FLOAT_EQ(RenderMeshOf(*ten)->opacity, 0.5f);
}

TEST_F(MeshEventTest, TheCurvesDriveTheRenderMeshAndTheEntity) {
    MeshEventInstance* grow = Started("Grow");
    ASSERT_NE(grow, nullptr);
    // Constancy is kept for a group of four curves as a whole. Scale, OffsetX and CustomScalar5
    // vary here, while Transparency stays at 2.
    EXPECT_FALSE(grow->IsGroupConstant(0));
    EXPECT_TRUE(grow->IsGroupConstant(1));
    EXPECT_FALSE(grow->IsGroupConstant(3));
    grow->SetColor(vec4{0.5f, 1, 1, 1});
    grow->SetIntensity(0.25f);
    // Age 0.5 of Lifetime 1 is half way along the curves: scale (1 + 3) / 2 = 2, custom scalar 8 x
    // 0.5 = 4, x offset 4 x 0.5 = 2.
    grow->Tick(0.5f);
    CoRenderMesh* render = RenderMeshOf(*grow);
    ASSERT_NE(render, nullptr);
    EXPECT_NEAR(render->GetScale(), 2.0f, 1e-4f);
    EXPECT_NEAR(render->extraScalars[5], 4.0f, 1e-4f);
    EXPECT_EQ(render->instanceColour[0], 0.5f);
    // Clamping the transparency to 1 before the product would give 0.25 instead.
    EXPECT_EQ(render->opacity, 0.5f);  // 0.25 x transparency 2, clamped to [0, 1] after
    const vec3 at = Resolve(grow->MeshEntity())->GetCoTransform()->GetAbsTransform().position;
    EXPECT_NEAR(at.x, 1.0f + 2.0f, 1e-4f);  // the event's position, then the offset
    // The effect's own y of 2 plus the 1 of the event's Position.
    EXPECT_NEAR(at.y, 3.0f, 1e-4f);
}

// A joint that cannot be reached (an owner without a skeleton) leaves the
// mesh unattached, placed in the effect's frame.
TEST_F(MeshEventTest, AJointOutOfReachLeavesTheMeshUnattached) {
    // The owner has a transform but no CoSkeleton, so the Head joint named by Worn cannot be
    // found.
    Entity* owner = MakeEntity("Wearer");
    owner->AddComponent(new CoTransform);
    MeshEventInstance* worn = Make<MeshEventInstance>("Worn", WORLD_FX, 1.0f, owner);
    ASSERT_NE(worn, nullptr);
    worn->Start();
    CoTransform* transform = Resolve(worn->MeshEntity())->GetCoTransform();
    EXPECT_EQ(transform->GetParent(), nullptr);
    EXPECT_EQ(transform->GetAbsTransform().position, vec3(1, 2, 3));
}

// On a skeleton with the named joint the mesh hangs on that joint's socket
// with no offset, and moves with the joint.
TEST_F(MeshEventTest, TheMeshHangsOnTheOwnersJoint) {
    Entity* owner = MakeEntity("Wearer");
    auto* ownerTransform = new CoTransform;
    ASSERT_TRUE(owner->AddComponent(ownerTransform));
    // Well away from the effect's own (1, 2, 3), so the position checked below can only come from
    // the joint.
    ownerTransform->SetAbsTransform(Transform{vec3(10, 0, 0), quat::Identity()});
    Rig rig;
    JointTransform root;
    root.SetIdentity();
    JointTransform head = root;
    head.translation = vec4(vec3(0, 2, 0), 0.0f);
    // Joints are numbered as they are added and Head names its parent by index 0, so Root goes
    // first; Head becomes joint 1, the socket asked for below.
    rig.AddJoint(Name::Intern("Root"), -1, root);
    rig.AddJoint(Name::Intern("Head"), 0, head);
    auto* skeleton = new CoSkeleton;
    ASSERT_TRUE(owner->AddComponent(skeleton));
    skeleton->AdoptSkeleton(new Skeleton(&rig));

    MeshEventInstance* worn = Make<MeshEventInstance>("Worn", WORLD_FX, 1.0f, owner);
    ASSERT_NE(worn, nullptr);
    worn->Start();
    CoTransform* transform = Resolve(worn->MeshEntity())->GetCoTransform();
    CoTransform* socket = skeleton->GetSkeleton()->GetSocketTransform(1);
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(transform->GetParent(), socket);
    // The owner at x = 10 plus the head's 2 up.
    EXPECT_EQ(transform->GetAbsTransform().position, vec3(10, 2, 0));

    // No event tick follows: the mesh moves through its transform parent alone, to (-4, 1 + 2, 0).
    ownerTransform->SetAbsTransform(Transform{vec3(-4, 1, 0), quat::Identity()});
    EXPECT_EQ(transform->GetAbsTransform().position, vec3(-4, 3, 0));

    // The mesh goes before the skeleton, the skeleton before its rig.
    worn->Stop();
    // The rig is a local of this test, while the owner comes from the fixture and outlasts it, so
    // the skeleton must let go here.
    skeleton->AdoptSkeleton(nullptr);
}

// A zero Lifetime reads the curves at their start instead of dividing by
// zero; a constant group answers its range's first value.
TEST_F(MeshEventTest, AZeroPeriodReadsTheStartAndConstantGroupsTheirRange) {
    MeshEventInstance* still = Started("Still");
    ASSERT_NE(still, nullptr);
    still->Tick(0.3f);
    // The ColorG curve starts at 0 and rises to 1 by half way, so a read at age 0.3 taken as the
    // phase would be well above 0.
    EXPECT_NEAR(RenderMeshOf(*still)->instanceColour[1], 0.0f, 1e-4f);
    EXPECT_TRUE(std::isfinite(RenderMeshOf(*still)->opacity));

    MeshEvent event;
    // The polynomial 9 + 3t and the range of about 5 disagree on purpose, so the result tells
    // which of the two was read.
    FittedCurve odd;
    odd.Reset();
    odd.SetCoefficient(0, 0, 9.0f);
    odd.SetCoefficient(1, 0, 3.0f);
    odd.SetRange(5.0f, 5.00005f);
    // All four curves of group 2 get the same narrow range, as one varying curve would keep the
    // group from being constant.
    for (AttributeCurve& curve : event.curves[2])
        curve.SetFitted(odd);
    // Group 2 takes the event's own verdict, a span of 0.00005 counting as constant; the others
    // are simply marked so.
    const bool constant[4] = {true, true, event.IsGroupConstant(2), true};
    ASSERT_TRUE(constant[2]);
    float values[4][4];
    event.lifetime = 1.0f;
    MeshEventInstance::EvaluateGroups(event, constant, 0.5f, values);
    EXPECT_EQ(values[2][0], 5.0f);
    // The same curves marked as moving are evaluated in full: 9 + 3 x 0.5 = 10.5, outside their
    // stated range.
    const bool moving[4] = {true, true, false, true};
    MeshEventInstance::EvaluateGroups(event, moving, 0.5f, values);
    EXPECT_EQ(values[2][3], 10.5f);
}

}  // namespace
}  // namespace Yx
