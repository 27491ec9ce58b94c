/*
 * Tests for a foot IK blend node that plants feet on the ground, and for the LegSetup record that
 * configures it. The single-skeleton cases build a two-legged rig, a ray double standing in for
 * physics and a procedural stack, evaluate the stack, then read each leg's state, the pose and the
 * number of rays cast. Planting carries over from one evaluation to the next, so the order of
 * lifts, lock changes and evaluations is part of what is tested. Other cases check the ground
 * probe alone and the text round trip of LegSetup. The last one compares runs on worker threads
 * with a serial run, byte for byte.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "animation/blend_node_foot_ik.h"
#include "animation/foot_ik_leg.h"
#include "animation/procedural_stack.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "animation/test_rigs.h"
#include "core/task_dispatcher.h"
#include "core/thread_pool.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "object/text/text_value.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::GroundRayDouble;
using test::MakeJoint;
using test::ProceduralStack;

// A root at the origin and two legs: hips one unit up, knees at 0.5, ankles
// on y = 0.
struct LegsRig {
    // Joints get their indices in order of adding: root 0, left hip, knee and ankle 1 to 3, right
    // 4 to 6. The tests use these numbers directly, so adding a joint or swapping the legs breaks
    // them.
    Rig rig;
    LegsRig() {
        rig.AddJoint(Name::Intern("Root"), -1, MakeJoint(vec3()));
        AddLeg("L", 0.2f);
        AddLeg("R", -0.2f);
    }
    // Offsets are relative to the parent joint. The knee sits 0.05 forward of the hip and the
    // ankle goes back by the same amount, so the ankle ends straight below the hip at height 1 -
    // 0.5 - 0.5 = 0 with the knee slightly bent.
    void AddLeg(const char* side, float x) {
        const int32_t hip =
            rig.AddJoint(Name::Intern((std::string("Hip") + side).c_str()), 0, MakeJoint(vec3(x, 1.0f, 0.0f)));
        const int32_t knee =
            rig.AddJoint(Name::Intern((std::string("Knee") + side).c_str()), hip, MakeJoint(vec3(0.0f, -0.5f, 0.05f)));
        rig.AddJoint(Name::Intern((std::string("Ankle") + side).c_str()), knee, MakeJoint(vec3(0.0f, -0.5f, -0.05f)));
    }
};

// Fills a setup whose joint names match LegsRig. Passing an ankle name replaces the generated one,
// which lets a test name a joint the rig does not have.
LegSetup Leg(const char* side, const char* ankle = nullptr) {
    LegSetup leg;
    leg.hipJoint = Name::Intern((std::string("Hip") + side).c_str());
    leg.kneeJoint = Name::Intern((std::string("Knee") + side).c_str());
    // The temporary string lives until the end of the full expression, so its characters are still
    // valid while Intern reads them.
    leg.ankleJoint = Name::Intern(ankle != nullptr ? ankle : (std::string("Ankle") + side).c_str());
    // The smallest knee angle has the largest cosine, because cosine falls as the angle grows.
    // That is why the "min" value is above the "max" one; the bind test finds them as largestCos
    // and smallestCos.
    leg.kneeMinCosAngle = 0.999f;
    leg.kneeMaxCosAngle = -0.9f;
    leg.footPlantedScale = 0.1f;
    leg.footRaisedScale = 0.5f;
    leg.maxExtensionScale = 1.0f;
    leg.kneeFwd = true;
    return leg;
}

Array<LegSetup> TwoLegs() {
    Array<LegSetup> legs;
    legs.PushBack(Leg("L"));
    legs.PushBack(Leg("R"));
    return legs;
}

// Members are built in declaration order and each depends on an earlier one: the skeleton takes
// the address of the rig, the stack takes the skeleton. Reordering them would hand out objects
// that are not yet constructed.
struct FootIKFixture {
    LegsRig legs;
    GroundRayDouble ground;
    Skeleton skeleton{&legs.rig};
    ProceduralStack stack{skeleton};
    BlendNode_FootIK* node = nullptr;

    explicit FootIKFixture(const Array<LegSetup>& setups = TwoLegs(), bool align = true, float weight = 1.0f) {
        skeleton.SetRayQuery(&ground);
        node = stack.Add(new BlendNode_FootIK(setups, align), weight, kAP_FootIK);
    }
    // Moves the whole body up (the ankles with it).
    void Lift(float height) { skeleton.GetPose().SetLocalTransform(MakeJoint(vec3(0.0f, height, 0.0f)), 0); }
};

// Checks the numbers worked out at bind time for the right leg, with the reference ankle at height
// 0. Planted and raised scales of 0.1 and 0.5 come out as heights 0.05 and 0.25, half the scale in
// this rig.
TEST(BlendNode_FootIK, BindMakesLegRecordsFromTheReferencePose) {
    FootIKFixture f;
    EXPECT_EQ(f.node->Kind(), BlendNode::kKind_FootIK);
    ASSERT_EQ(f.node->JointCount(), 6u);
    const FootIKLeg* leg = f.node->GetLegState(1).leg;
    ASSERT_NE(leg, nullptr);
    // Thigh plus shin: 2 * sqrt(0.25 + 0.0025), about 1.005, a little more than the hip height
    // because the knee is bent. The lowest target is then about -0.305.
    const float length = 2.0f * vec3(0.0f, 0.5f, 0.05f).Length();
    EXPECT_FLOAT_EQ(leg->plantedHeight, 0.05f);
    EXPECT_FLOAT_EQ(leg->raisedHeight, 0.25f);
    EXPECT_FLOAT_EQ(leg->lowestTarget, 1.0f - length - 0.3f);
    EXPECT_FLOAT_EQ(leg->highestTarget, 0.75f);
    EXPECT_FLOAT_EQ(leg->probeDepth, 0.9f * 1.5f);
    EXPECT_FLOAT_EQ(leg->probeHeight, 0.5f * 1.5f);
    EXPECT_EQ(leg->chain.firstJoint, 4);
    EXPECT_EQ(leg->chain.endJoint, 6);
    EXPECT_EQ(leg->chain.hingeAxis, vec3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(leg->chain.largestCos, 0.999f);
    EXPECT_EQ(leg->chain.smallestCos, -0.9f);
    EXPECT_EQ(leg->rig, &f.legs.rig);
    // Unbinding takes the record out of the leg state, so the pointer fetched above is not read
    // after this.
    f.node->Unbind();
    EXPECT_EQ(f.node->GetLegState(0).leg, nullptr);
    f.node->Bind(&f.skeleton);
}

TEST(BlendNode_FootIK, APlantedFootRaisesOneFootstep) {
    FootIKFixture f;
    // The physics frame is shifted: the rays must come in shifted.
    f.ground.offset = vec3(5.0f, 10.0f, -3.0f);
    f.stack.Evaluate();
    for (uint32_t i = 0; i < 2; ++i) {
        const BlendNode_FootIK::LegState& state = f.node->GetLegState(i);
        EXPECT_TRUE(state.planted) << i;
        EXPECT_TRUE(state.footstep) << i;
        EXPECT_TRUE(state.changed);
        // The plant position is expected without the ground offset, so the hit must have been
        // brought back out of the shifted physics frame.
        ExpectNear(state.plantPosition, vec3(i == 0 ? 0.2f : -0.2f, 0.0f, 0.0f), 1e-5f);
    }
    EXPECT_EQ(f.ground.casts.load(), 2);
    // The weight stands at 0.4, not 1, after the first evaluation.
    EXPECT_FLOAT_EQ(f.node->GetLegState(0).leg->ikWeight, 0.4f);
    // The foot stays down, so planted holds while footstep drops: the flag marks the evaluation in
    // which the foot lands, not the time it rests.
    f.stack.Evaluate();
    EXPECT_TRUE(f.node->GetLegState(0).planted);
    EXPECT_FALSE(f.node->GetLegState(0).footstep);
}

// Changing the lock unplants the legs at once, before any evaluation, and marks them so that the
// replanting that follows is not reported as a footstep. The suppression covers that one landing;
// a real lift and landing later reports again.
TEST(BlendNode_FootIK, AChangeOfTheLockUnplantsSilently) {
    FootIKFixture f;
    f.stack.Evaluate();
    ASSERT_TRUE(f.node->GetLegState(0).planted);
    f.node->SetLockPlanted(true);
    EXPECT_FALSE(f.node->GetLegState(0).planted);
    EXPECT_TRUE(f.node->GetLegState(1).suppressFootstep);
    f.stack.Evaluate();
    EXPECT_TRUE(f.node->GetLegState(0).planted);
    EXPECT_FALSE(f.node->GetLegState(0).footstep);
    // The same value again changes nothing.
    f.node->SetLockPlanted(true);
    EXPECT_TRUE(f.node->GetLegState(0).planted);
    // Lifted off and set down again: a footstep.
    f.Lift(0.5f);
    f.stack.Evaluate();
    EXPECT_FALSE(f.node->GetLegState(0).planted);
    // Lift sets the root's height outright instead of adding to it, so 0 puts the feet back on the
    // ground.
    f.Lift(0.0f);
    f.stack.Evaluate();
    EXPECT_TRUE(f.node->GetLegState(0).footstep);
}

// The leg that fails to bind keeps its slot with a null record, so leg 2 is still the right leg.
// Its joints are left out of the joint list, which stays packed as 1 to 6.
TEST(BlendNode_FootIK, ALegWithAMissingJointIsSkippedAndTheNextKeepsItsOwn) {
    Array<LegSetup> setups;
    setups.PushBack(Leg("L"));
    setups.PushBack(Leg("L", "NoAnkle"));
    setups.PushBack(Leg("R"));
    FootIKFixture f(setups);
    EXPECT_EQ(f.node->GetLegState(1).leg, nullptr);
    ASSERT_EQ(f.node->JointCount(), 6u);
    const uint8_t expected[] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(std::memcmp(f.node->JointIndices(), expected, 6), 0);
    f.stack.Evaluate();
    EXPECT_FALSE(f.node->GetLegState(1).planted);
    EXPECT_TRUE(f.node->GetLegState(2).planted);
    ExpectNear(f.node->GetLegState(2).plantPosition, vec3(-0.2f, 0.0f, 0.0f), 1e-5f);
    // One ray for each of the two bound legs, none for the skipped one.
    EXPECT_EQ(f.ground.casts.load(), 2);
}

// At weight 0.5 the rays are still cast, two legs times two evaluations, and planting is still
// updated from them, but the IK weight stays at exactly 0.
TEST(BlendNode_FootIK, HalfWeightIsNotFullWeightButStillTracksPlanting) {
    FootIKFixture f(TwoLegs(), true, 0.5f);
    f.stack.Evaluate();
    f.stack.Evaluate();
    EXPECT_EQ(f.node->GetLegState(0).leg->ikWeight, 0.0f) << "the ground is used only at full weight";
    EXPECT_TRUE(f.node->GetLegState(0).planted);
    EXPECT_EQ(f.ground.casts.load(), 4);
}

TEST(BlendNode_FootIK, WithoutAlignedAnklesNoRaysAndNoPoseChange) {
    FootIKFixture f(TwoLegs(), false);
    f.ground.height = 0.3f;  // would bend the legs
    SkeletonPose& pose = f.skeleton.GetPose();
    pose.UpdateModelTransforms();
    // A copy, because the evaluation works on the same pose and the comparison needs the
    // transforms from before it.
    std::vector<JointTransform> before(pose.ModelTransforms(), pose.ModelTransforms() + pose.JointCount());
    f.stack.Evaluate();
    EXPECT_EQ(f.ground.casts.load(), 0);
    for (int32_t j = 0; j < pose.JointCount(); ++j)
        EXPECT_TRUE(test::SameBits(pose.GetModelTransform(j), before[size_t(j)])) << j;
    EXPECT_TRUE(f.node->GetLegState(0).planted) << "from the animated ankle height";
    // 0.3 up: 1 - (0.3 - 0.05) / 0.2 < 1.
    f.Lift(0.3f);
    f.stack.Evaluate();
    EXPECT_FALSE(f.node->GetLegState(0).planted);
}

// With equal heights the division by their difference has a zero divisor. An ankle at that height
// must count as planted, and one 0.1 above it must not.
TEST(BlendNode_FootIK, EqualPlantedAndRaisedHeightsStillTrackPlanting) {
    Array<LegSetup> setups = TwoLegs();
    // Both heights at the ankle's own: 0 / 0 for an ankle resting there.
    for (LegSetup& leg : setups)
        leg.footPlantedScale = leg.footRaisedScale = 0.0f;
    FootIKFixture f(setups, false);
    f.stack.Evaluate();
    EXPECT_TRUE(f.node->GetLegState(0).planted);
    f.Lift(0.1f);
    f.stack.Evaluate();
    EXPECT_FALSE(f.node->GetLegState(0).planted);
}

// Joint 3 is the left ankle. The first evaluation casts two rays and the second only the right
// leg's, hence three in total.
TEST(BlendNode_FootIK, ZeroScaledAnklesAreSkipped) {
    FootIKFixture f;
    f.stack.Evaluate();
    SkeletonPose& pose = f.skeleton.GetPose();
    JointTransform hidden = pose.GetLocalTransform(3);
    hidden.scale = vec4(0.0f, 0.0f, 0.0f, 1.0f);
    pose.SetLocalTransform(hidden, 3);
    f.stack.Evaluate();
    EXPECT_FALSE(f.node->GetLegState(0).planted);
    EXPECT_TRUE(f.node->GetLegState(1).planted);
    EXPECT_EQ(f.ground.casts.load(), 3);
}

TEST(BlendNode_FootIK, MoreThanEightLegsKeepTheFirstEight) {
    Array<LegSetup> setups;
    for (int i = 0; i < 9; ++i)
        setups.PushBack(Leg(i % 2 ? "R" : "L"));
    // The capture has to exist before the fixture, since the message about the leg count is raised
    // while the fixture is being built.
    test::TraceCapture trace;
    FootIKFixture f(setups);
    EXPECT_EQ(f.node->LegCount(), BlendNode_FootIK::kMaxLegs);
    EXPECT_TRUE(trace.Contains("gives 9 legs"));
    f.stack.Evaluate();
    EXPECT_EQ(f.ground.casts.load(), 8);
}

// The long ray runs from 2 to -2, so it is 4 units long and meets flat ground at fraction 0.5. A
// radius of 0.2 pulls that back by 0.2 / 4 to 0.45. On the steep slope the radius is divided by
// 0.5, the floor for the cosine, giving 0.4 / 4 and a fraction of 0.4. Rays no longer than the
// radius keep their fraction unchanged.
TEST(BlendNode_FootIK, ProbeGroundPullsBackByTheConvexRadius) {
    struct Case {
        const char* what;
        float slope;
        float radius;
        vec3 start, end;
        bool hit;
        float fraction;
    };
    const vec3 high(0.0f, 2.0f, 0.0f), low(0.0f, -2.0f, 0.0f);
    const Case cases[] = {
        {"no radius", 0.0f, 0.0f, high, low, true, 0.5f},
        {"radius along the normal", 0.0f, 0.2f, high, low, true, 0.5f - 0.2f / 4.0f},
        // cos = 1 / sqrt(5) < 0.5: the radius is seen at 0.5.
        {"steep slope", 2.0f, 0.2f, high, low, true, 0.5f - 0.4f / 4.0f},
        {"ray no longer than the radius", 0.0f, 0.2f, vec3(0.0f, 0.05f, 0.0f), vec3(0.0f, -0.05f, 0.0f), true, 0.5f},
        {"ray equal to the radius", 0.0f, 0.1f, vec3(0.0f, 0.05f, 0.0f), vec3(0.0f, -0.05f, 0.0f), true, 0.5f},
        {"above the ground", 0.0f, 0.2f, vec3(0.0f, 3.0f, 0.0f), vec3(0.0f, 1.0f, 0.0f), false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GroundRayDouble ground;
        ground.slope = c.slope;
        ground.convexRadius = c.radius;
        // Starts at a value that none of the hit cases expects, so a fraction left unwritten would
        // fail the check.
        float fraction = -1.0f;
        vec4 normal;
        ASSERT_EQ(BlendNode_FootIK::ProbeGround(&ground, c.start, c.end, fraction, normal), c.hit);
        if (!c.hit)
            continue;
        EXPECT_NEAR(fraction, c.fraction, 1e-6f);
        EXPECT_NEAR(normal.xyz().Length(), 1.0f, 1e-6f);
        EXPECT_GT(normal.y, 0.0f);
    }
    // Without a ray query the probe reports a miss.
    float fraction = 0.0f;
    vec4 normal;
    EXPECT_FALSE(BlendNode_FootIK::ProbeGround(nullptr, high, low, fraction, normal));
}

// Pins the attribute order and names, then writes a setup as text and reads it into a fresh one.
// Leg() never sets triggerSound, so the true read back at the end is its default.
TEST(LegSetup, AttributesInOrderAndTheirTextForm) {
    const char* names[] = {"HipJoint",          "KneeJoint",       "AnkleJoint",       "ToeJoint",
                           "KneeMinCosAngle",   "KneeMaxCosAngle", "FootPlantedScale", "FootRaisedScale",
                           "MaxExtensionScale", "KneeFwd",         "TriggerFX",        "TriggerSound"};
    const AttributeList& list = LegSetup::GetAttributeList();
    ASSERT_EQ(list.Count(), 12u);
    for (uint32_t i = 0; i < 12; ++i) {
        EXPECT_STREQ(list[i]->GetName().CStr(), names[i]);
        EXPECT_TRUE(list[i]->Description().IsEmpty()) << names[i];
    }
    LegSetup leg = Leg("L");
    leg.toeJoint = Name::Intern("ToeL");
    leg.triggerFX = false;
    TextOutputDataStream out;
    ASSERT_TRUE(TextValue<LegSetup>::Write(out, leg));
    // Held in a named string because the input stream is given a pointer into it and must not
    // outlive it.
    const std::string text = out.Text().CStr();
    LegSetup read;
    TextInputDataStream in(text.data(), text.size());
    ASSERT_TRUE(TextValue<LegSetup>::Read(in, read)) << text;
    EXPECT_EQ(read.ankleJoint, leg.ankleJoint);
    EXPECT_EQ(read.toeJoint, leg.toeJoint);
    EXPECT_EQ(read.kneeMaxCosAngle, leg.kneeMaxCosAngle);
    EXPECT_EQ(read.maxExtensionScale, leg.maxExtensionScale);
    EXPECT_TRUE(read.kneeFwd);
    EXPECT_FALSE(read.triggerFX);
    EXPECT_TRUE(read.triggerSound);
}

// Several skeletons on a slope, each evaluation's jobs run on two workers:
// the same bits as one after another on this thread.
struct Walker {
    LegsRig legs;
    Skeleton skeleton{&legs.rig};
    ProceduralStack stack{skeleton};
    BlendNode_FootIK* node;
    // The task keeps a pointer to its walker, so a walker must stay at one address. Only Run
    // happens on a worker; Step has already moved the root and called Prepare on the calling
    // thread.
    TaskInstance<Walker> task{this, [](Walker* w, TaskDispatcher::ThreadTask*) { w->stack.Run(); }};
    Walker(const GroundRayDouble& ground, int index) {
        skeleton.SetRayQuery(&ground);
        node = stack.Add(new BlendNode_FootIK(TwoLegs(), true), 1.0f, kAP_FootIK);
        skeleton.GetPose().SetLocalTransform(MakeJoint(vec3(0.3f * float(index), 0.0f, 0.0f)), 0);
    }
    // The height cycles through five values from -0.1 to 0.1, out of phase between walkers: step 1
    // and index 2 give 13 % 5 = 3, so 0.05. Feet therefore land and lift at different times while
    // the root moves along z.
    void Step(int step, int index) {
        const float bob = 0.05f * float((step * 7 + index * 3) % 5) - 0.1f;
        skeleton.GetPose().SetLocalTransform(MakeJoint(vec3(0.3f * float(index), bob, 0.1f * float(step))), 0);
        stack.Prepare();
    }
};

// Runs the same walk serially when workers is 0, otherwise on a pool, and returns the resulting
// bytes. Inputs depend only on step and index, so any difference between two results comes from
// how the jobs were run.
std::vector<uint8_t> RunWalkers(int workers) {
    constexpr int kWalkers = 6;
    constexpr int kSteps = 12;
    GroundRayDouble ground;
    ground.slope = 0.2f;
    ground.height = -0.05f;
    ground.convexRadius = 0.02f;
    // Held by pointer so that growing the vector does not move a walker away from the address its
    // task stores.
    std::vector<std::unique_ptr<Walker>> walkers;
    for (int i = 0; i < kWalkers; ++i)
        walkers.push_back(std::make_unique<Walker>(ground, i));
    // The dispatcher holds a raw pointer to the pool. Declared after it, it is destroyed first,
    // and the walkers outlive both.
    std::unique_ptr<ThreadPool> pool;
    std::unique_ptr<TaskDispatcher> dispatcher;
    if (workers > 0) {
        pool = std::make_unique<ThreadPool>("Anim", workers);
        pool->Start();
        dispatcher = std::make_unique<TaskDispatcher>(1, 0, pool.get(), 2);
    }
    std::vector<uint8_t> bits;
    for (int step = 0; step < kSteps; ++step) {
        for (int i = 0; i < kWalkers; ++i)
            walkers[size_t(i)]->Step(step, i);
        if (dispatcher) {
            for (auto& walker : walkers)
                dispatcher->AddTask(&walker->task);
            // The jobs must be finished before the poses are read below and before the next Step
            // moves the roots.
            dispatcher->Wait(true);
        } else {
            for (auto& walker : walkers)
                walker->stack.Run();
        }
        for (auto& walker : walkers) {
            SkeletonPose& pose = walker->skeleton.GetPose();
            pose.UpdateModelTransforms();
            // Raw bytes are compared instead of floats with a tolerance, so even a difference in
            // the last bit of a transform shows.
            const auto* model = reinterpret_cast<const uint8_t*>(pose.ModelTransforms());
            bits.insert(bits.end(), model, model + sizeof(JointTransform) * size_t(pose.JointCount()));
            for (uint32_t leg = 0; leg < 2; ++leg) {
                const BlendNode_FootIK::LegState& state = walker->node->GetLegState(leg);
                // The shift binds tighter than the or: planted is bit 0 and footstep bit 1, so a
                // foot that has just landed gives 3 and a resting one 1.
                bits.push_back(uint8_t(state.planted | state.footstep << 1));
                const auto* weight = reinterpret_cast<const uint8_t*>(&state.leg->ikWeight);
                bits.insert(bits.end(), weight, weight + sizeof(float));
            }
        }
    }
    // The legs did bend: the comparison covers the solve, not only tracking.
    EXPECT_GT(walkers[0]->node->GetLegState(0).leg->ikWeight, 0.0f);
    return bits;
}

TEST(BlendNode_FootIKConcurrency, WorkersGiveTheBitsOfASerialRun) {
    const std::vector<uint8_t> serial = RunWalkers(0);
    const std::vector<uint8_t> parallel = RunWalkers(2);
    // Sizes are checked first, so a missing block of output is reported as such and not as a plain
    // mismatch.
    ASSERT_EQ(serial.size(), parallel.size());
    EXPECT_TRUE(serial == parallel);
}

}  // namespace
}  // namespace Yx
