/*
 * Follows simulation set-ups from text to the records the solver works on. Text is read into
 * SimulationData, a CoCustomSimulation takes its set-ups from there or from an inline list, and
 * each set-up becomes a chain with its own VerletSim. The first test takes the sample file all the
 * way through the mounted resources. The second stays with the text reader and writer and needs no
 * world. The third fills set-ups in code, so that edge values can be checked one at a time in the
 * built simulation.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "object/text/text_value.h"
#include "physics/simulation/custom_simulation_scene.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using SetupRecord = CoCustomSimulation::Setup;

// Named apart from the plain SimulationData suite below, because GoogleTest does not allow TEST
// and TEST_F in one suite.
class SimulationDataTest : public test::CustomSimulationScene {};

TEST_F(SimulationDataTest, TheSampleLoadsThroughTheResourcesAndBuildsItsRecords) {
    AddData({{"Physics/Sample", test::SampleSimulationText()}});
    // The capture starts before the data is first fetched, so the error count below covers both
    // loading it and building the chains.
    test::TraceCapture trace;
    const SimulationData* data = Data("Physics/Sample").Get();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->setups.Count(), 3u);
    // The list keeps each set-up's derived type, and the types are compared by the address of
    // their descriptor.
    EXPECT_EQ(&data->setups[1]->GetType(), &CoCustomSimulation::HairSetup::StaticType());
    EXPECT_EQ(&data->setups[2]->GetType(), &CoCustomSimulation::ClothSetup::StaticType());
    // A cloth is a strand set as well, so both flags are set.
    EXPECT_TRUE(data->setups[2]->strandSet && data->setups[2]->cloth);
    EXPECT_EQ(data->animPriority, kAP_Simulation);

    Entity* entity = MakeEntity("Creature");
    CoCustomSimulation* custom = AddCustom(*entity, Data("Physics/Sample"));
    EXPECT_EQ(trace.ErrorCount(), 0);
    // One chain for each set-up, in the same order, which is why Sim is called with 0, 1 and 2
    // below.
    ASSERT_EQ(custom->ChainCount(), 3u);
    EXPECT_EQ(custom->RagdollCollisionByte(), 1);
    EXPECT_EQ(custom->BlendLayer(), kAP_Simulation);

    VerletSim& tail = Sim(*custom, 0);
    ASSERT_EQ(tail.WorldAnchors().Count(), 1u);
    EXPECT_EQ(tail.WorldAnchors()[0].particle, 4);
    EXPECT_EQ(tail.WorldAnchors()[0].stiffness, 0.0f);  // off until a pin drives it
    EXPECT_EQ(tail.Params().iterations, 6u);
    ASSERT_EQ(tail.SphereColliders().Count(), 1u);
    EXPECT_FLOAT_EQ(tail.SphereColliders()[0].radius, 0.35f);  // widened by "ParticleRadius"
    EXPECT_GE(tail.SphereColliders()[0].frame, 1);
    ASSERT_EQ(tail.PlaneColliders().Count(), 1u);
    EXPECT_FLOAT_EQ(tail.PlaneColliders()[0].offset, 0.55f);
    EXPECT_EQ(tail.CapsuleColliders().Count(), 1u);
    EXPECT_EQ(custom->GetChain(0).includedJoints.Count(), 1u);
    // The common excluded joint (Head, 8) reaches every chain.
    for (uint32_t c = 0; c < 3; ++c)
        EXPECT_EQ(custom->GetChain(c).excludedJoints.Count(), 1u) << c;
    EXPECT_FLOAT_EQ(custom->GetChain(1).weight, 0.8f);
    uint32_t rest = 0;
    // A strand set brings anchors of its own; in the HairSim tests these are 1.0 for the root and
    // 0.5 for each strand's first particle. The two rest anchors are therefore found by their
    // stiffness, 0.75 and 0.35, and not by index.
    for (const VerletAnchor& anchor : Sim(*custom, 1).Anchors())
        rest += anchor.stiffness == 0.75f || anchor.stiffness == 0.35f ? 1 : 0;
    EXPECT_EQ(rest, 2u);

    // The cloth of HairA (4 joints) and HairB (3): panel sticks for rows 1 and 2.
    uint32_t panels = 0;
    // Counting by stiffness leaves out any stick that is not a panel stick.
    for (const VerletStick& stick : Sim(*custom, 2).Sticks())
        panels += stick.stiffness == 0.5f ? 1 : 0;
    EXPECT_EQ(panels, 2u);
}

TEST(SimulationData, EveryRecordsTextIsReadBackEqualWithAndWithoutTupleBrackets) {
    const std::string text = test::SampleSimulationText();
    SimulationData first;
    {
        TextInputDataStream in(text.c_str(), text.size());
        ASSERT_TRUE(TextValue<SimulationData>::Read(in, first));
    }
    TextOutputDataStream out;
    ASSERT_TRUE(TextValue<SimulationData>::Write(out, first));
    const std::string written = out.Text().CStr();
    SimulationData second;
    TextInputDataStream in(written.c_str(), written.size());
    ASSERT_TRUE(TextValue<SimulationData>::Read(in, second)) << written;
    TextOutputDataStream again;
    ASSERT_TRUE(TextValue<SimulationData>::Write(again, second));
    // The first written text is compared with the second, not with the sample, whose layout and
    // optional brackets need not match what the writer produces.
    EXPECT_EQ(written, std::string(again.Text().CStr()));
    // The two texts would also be equal if both had lost the derived type, so its name is looked
    // for separately.
    EXPECT_NE(written.find("CoCustomSimulation::ClothSetup"), std::string::npos) << written;

    // Tuple brackets are optional when reading; vector brackets are not.
    const char* bare =
        "CoCustomSimulation::Setup { StickConstraints = [<0, 4, 2, 0.1>]; PlaneColliders = [<<<0, 1, 0>, 2>, Root>];"
        " SphereColliders = [<<<0, 1, 0>, 0.5>, Root>]; CapsuleColliders = [<<<0, 1, 0>, <0, 2, 0>, 0.5>, Root>];"
        " RestPosConstraints = [<1, 0.5, <0, 1, 0>>]; }";
    // The text above has all the tuple brackets. Here the stick record <0, 4, 2, 0.1> loses its
    // only pair, and the plane collider <<<0, 1, 0>, 2>, Root> loses one of its three levels,
    // while the direction <0, 1, 0> keeps its own.
    const char* plain =
        "CoCustomSimulation::Setup { StickConstraints = [0, 4, 2, 0.1]; PlaneColliders = [<<0, 1, 0>, 2, Root>];"
        " SphereColliders = [<<0, 1, 0>, 0.5, Root>]; CapsuleColliders = [<<0, 1, 0>, <0, 2, 0>, 0.5, Root>];"
        " RestPosConstraints = [1, 0.5, <0, 1, 0>]; }";
    SetupRecord a;
    SetupRecord b;
    TextInputDataStream inA(bare, std::strlen(bare));
    TextInputDataStream inB(plain, std::strlen(plain));
    ASSERT_TRUE(TextValue<SetupRecord>::Read(inA, a));
    ASSERT_TRUE(TextValue<SetupRecord>::Read(inB, b));
    // The counts are asserted before element 0 is touched, so a list that was read as empty ends
    // the test instead of being indexed.
    ASSERT_EQ(b.stickConstraints.Count(), 1u);
    ASSERT_EQ(a.stickConstraints.Count(), 1u);
    EXPECT_TRUE(a.stickConstraints[0] == b.stickConstraints[0]);
    ASSERT_EQ(b.planeColliders.Count(), 1u);
    EXPECT_EQ(b.planeColliders[0].Get<0>().distance, 2.0f);
    EXPECT_EQ(b.planeColliders[0].Get<1>(), Name::Intern("Root"));
    ASSERT_EQ(b.restPosConstraints.Count(), 1u);
    EXPECT_TRUE(a.restPosConstraints[0] == b.restPosConstraints[0]);
    ASSERT_EQ(b.sphereColliders.Count(), 1u);
    EXPECT_EQ(b.sphereColliders[0].Get<0>().radius, a.sphereColliders[0].Get<0>().radius);
    ASSERT_EQ(b.capsuleColliders.Count(), 1u);
    EXPECT_EQ(b.capsuleColliders[0].Get<0>().end, a.capsuleColliders[0].Get<0>().end);

    Plane plane;
    // 12 is the length of the text without its terminator. A plane on its own can also be read
    // without outer brackets.
    TextInputDataStream p("<0, 1, 0>, 2", 12);
    ASSERT_TRUE(TextValue<Plane>::Read(p, plane));
    EXPECT_EQ(plane.normal, vec3(0, 1, 0));
    EXPECT_EQ(plane.distance, 2.0f);
}

TEST_F(SimulationDataTest, RecordsBecomeTheSimulationsRecordsAsTheKernelsSolveThem) {
    // The three names cover the joint cases: none is the empty name, root is a joint of the rig,
    // and missing is a name the rig does not have.
    const Name none;
    const Name root = Name::Intern("Root");
    const Name missing = Name::Intern("NoSuchJoint");
    struct Case {
        const char* what;
        // fill changes the set-up before the component is added, and check reads the simulation
        // built from it.
        std::function<void(SetupRecord&)> fill;
        std::function<void(VerletSim&)> check;
    };
    const Case cases[] = {
        {"sphere radius 0, margin 0",
         [&](SetupRecord& s) { s.sphereColliders.PushBack(SetupRecord::SphereRecord(Sphere{vec3(), 0.0f}, none)); },
         [](VerletSim& sim) {
             ASSERT_EQ(sim.SphereColliders().Count(), 1u);
             // Radius and margin add up to 0, yet the collider still gets a small radius of 0.01.
             EXPECT_FLOAT_EQ(sim.SphereColliders()[0].radius, 0.01f);
             // A collider without a joint name belongs to the root frame.
             EXPECT_EQ(sim.SphereColliders()[0].frame, kVerletRootFrame);
         }},
        {"sphere radius 0, margin 0.05",
         [&](SetupRecord& s) {
             s.particleRadius = 0.05f;
             s.sphereColliders.PushBack(SetupRecord::SphereRecord(Sphere{vec3(), 0.0f}, root));
         },
         [](VerletSim& sim) {
             ASSERT_EQ(sim.SphereColliders().Count(), 1u);
             // 0 + 0.05 gives 0.05. The 0.01 of the case above stands in for a zero sum and is not
             // added to the radius, which would give 0.06 here.
             EXPECT_FLOAT_EQ(sim.SphereColliders()[0].radius, 0.05f);
             EXPECT_GE(sim.SphereColliders()[0].frame, 1);
         }},
        {"plane colliders: clamped offset, normalised and zero normals",
         [&](SetupRecord& s) {
             s.particleRadius = 0.1f;
             s.planeColliders.PushBack(SetupRecord::PlaneColliderRecord(Plane{vec3(0, 2, 0), -1.0f}, none));
             s.planeColliders.PushBack(SetupRecord::PlaneColliderRecord(Plane{vec3(0, 0, 0), 1.0f}, none));
             s.planeColliders.PushBack(SetupRecord::PlaneColliderRecord(Plane{vec3(0, 1, 0), 1.0f}, missing));
         },
         [](VerletSim& sim) {
             // Three records go in and two come out: the one with the unknown joint is dropped.
             ASSERT_EQ(sim.PlaneColliders().Count(), 2u);
             // The distance of -1 ends up as 0 even with the margin of 0.1, as a collider's offset
             // does not go below zero here.
             EXPECT_EQ(sim.PlaneColliders()[0].offset, 0.0f);
             EXPECT_EQ(sim.PlaneColliders()[0].normal, vec3(0, 1, 0));
             // A zero normal has no length to divide by, so it stays zero instead of turning into
             // NaN.
             EXPECT_EQ(sim.PlaneColliders()[1].normal, vec3(0, 0, 0));
         }},
        {"plane constraint kept unchanged",
         [&](SetupRecord& s) { s.planeConstraints.PushBack(SetupRecord::PlaneRecord(2, vec4(0, 2, 0, -1), 0.5f)); },
         [](VerletSim& sim) {
             ASSERT_EQ(sim.PlaneConstraints().Count(), 1u);
             // Unlike the plane collider above, a plane constraint is neither normalised nor
             // clamped: the same normal (0, 2, 0) and offset -1 pass straight through.
             EXPECT_EQ(sim.PlaneConstraints()[0].normal, vec3(0, 2, 0));
             EXPECT_EQ(sim.PlaneConstraints()[0].offset, -1.0f);
         }},
        {"fixed constraints: empty joint model space, missing joint skipped",
         [&](SetupRecord& s) {
             s.fixedConstraints.PushBack(SetupRecord::Fixed(2, vec3(0, 1, 0), 0.5f, none));
             s.fixedConstraints.PushBack(SetupRecord::Fixed(3, vec3(0, 1, 0), 0.5f, missing));
             s.sphereColliders.PushBack(SetupRecord::SphereRecord(Sphere{vec3(), 1.0f}, missing));
         },
         [](VerletSim& sim) {
             ASSERT_EQ(sim.Anchors().Count(), 2u);  // the root's, then the fixed one
             EXPECT_EQ(sim.Anchors()[1].particle, 2);
             // With an empty joint name a fixed constraint is placed in the model frame, while a
             // collider goes to the root frame.
             EXPECT_EQ(sim.Anchors()[1].frame, kVerletModelFrame);
             EXPECT_TRUE(sim.SphereColliders().IsEmpty());
         }},
        {"world anchor starts off",
         [&](SetupRecord& s) { s.worldConstraints.PushBack(3); },
         [](VerletSim& sim) {
             ASSERT_EQ(sim.WorldAnchors().Count(), 1u);
             EXPECT_EQ(sim.WorldAnchors()[0].stiffness, 0.0f);
             // The complement is stored beside the stiffness, so code that changes one must change
             // the other: 1 - 0 = 1.
             EXPECT_EQ(sim.WorldAnchors()[0].oneMinusStiffness, 1.0f);
         }},
        {"a capsule whose ends coincide acts as a sphere",
         [&](SetupRecord& s) { s.capsuleColliders.PushBack(SetupRecord::CapsuleRecord(Capsule{vec3(), vec3(), 0.5f}, none)); },
         [](VerletSim& sim) {
             ASSERT_EQ(sim.CapsuleColliders().Count(), 1u);
             // The squared length is 0, so its inverse is stored as 0 and not as infinity. A
             // projection scaled by it is 0, which is the capsule's start.
             EXPECT_EQ(sim.CapsuleColliders()[0].inverseLengthSquared, 0.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own entity, so the records of one case cannot show up in the next.
        Entity* entity = MakeEntity(c.what);
        SetupRecord* setup = Tail();
        // This has to come before AddCustom, which hands the set-up to the component that then
        // owns it and builds the chain.
        c.fill(*setup);
        CoCustomSimulation* custom = AddCustom(*entity, {}, {setup});
        ASSERT_EQ(custom->ChainCount(), 1u);
        c.check(Sim(*custom, 0));
    }

    AddData({{"Physics/Bare", "SimulationData { RagdollCollision = true; }"}});
    Entity* bare = MakeEntity("Bare");
    CoCustomSimulation* custom = AddCustom(*bare, Data("Physics/Bare"), {Tail()});
    // The text sets no priority, so this is the default of SimulationData.
    EXPECT_EQ(custom->BlendLayer(), kAP_Simulation);
    EXPECT_EQ(custom->ChainCount(), 0u);  // the data's empty list replaced the inline one
}

}  // namespace
}  // namespace Yx
