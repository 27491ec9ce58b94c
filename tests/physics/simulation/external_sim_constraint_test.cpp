/*
 * Tests pins that tie a particle of one entity's simulated chain to a joint of another entity. A
 * pin is added through game.AddExternalSimConstraint or straight on the component. It drives the
 * chain's world anchor and switches off the other anchor on that particle, and a pin that cannot
 * be applied gives the particle back to that other anchor. The fixture shares one pinned entity
 * and one target between C++ and the script globals. The later tests switch the data under a pin
 * and copy a pose together with its simulation.
 */
#include <gtest/gtest.h>

#include "object/script/lua_api.h"
#include "object/script/script_object_values.h"
#include "object/script/script_test_support.h"
#include "physics/simulation/custom_simulation_scene.h"
#include "support/script_names.h"

namespace Yx {
namespace {

using SetupRecord = CoCustomSimulation::Setup;

// Looks only through Anchors(), not WorldAnchors(), and returns the first match. The result -1
// means no such anchor, which cannot be mistaken for the 0 and 1 the tests expect.
float AnchorStiffnessOn(VerletSim& sim, int32_t particle) {
    for (const VerletAnchor& anchor : sim.Anchors())
        if (anchor.particle == particle)
            return anchor.stiffness;
    return -1.0f;
}

class ExternalSimConstraintTest : public test::ScriptFixtureOn<test::CustomSimulationScene> {
protected:
    void SetUp() override {
        // The base set-up has to run first: the entities and the script state L used below depend
        // on it.
        test::ScriptFixtureOn<test::CustomSimulationScene>::SetUp();
        entity = MakeEntity("Pinned");
        // The order of the set-ups gives the chain numbers: chain 0 is the tail with the world
        // anchor, chain 1 a hair strand without one, and 2 is the first number out of range.
        custom = AddCustom(*entity, {}, {PinnableTail(), Strands(false, {"HairA"})});
        target = MakeEntity("Target", vec3(10, 0, 0));
        // AddCustom gives only its own entity a rig, so the target needs one here for its joints
        // to be found by name.
        AdoptSkeleton(*target);
        LuaPushObject(L, entity);
        lua_setglobal(L, "pinned");
        LuaPushObject(L, target);
        lua_setglobal(L, "target");
    }
    // A tail whose particle 4 has a world anchor and a rest anchor of 0.6.
    static SetupRecord* PinnableTail() {
        SetupRecord* setup = Tail();
        setup->worldConstraints.PushBack(4);
        // 0.6 differs from both 0 and 1, so a released anchor that reads 1 shows that the built
        // value is not restored.
        setup->restPosConstraints.PushBack(SetupRecord::RestPos(4, 0.6f, vec3()));
        return setup;
    }

    Entity* entity = nullptr;
    CoCustomSimulation* custom = nullptr;
    Entity* target = nullptr;
};

TEST_F(ExternalSimConstraintTest, TheScriptFunctionRefusesBadCallsSilently) {
    // The first two calls have too few and too many arguments, since at most three offset numbers
    // may follow the joint. In the last two, 0/0 is not a number and 1/0 is infinite.
    ExpectResults({
        {"return select('#', game.AddExternalSimConstraint(pinned, 0, target))", "0"},
        {"game.AddExternalSimConstraint(pinned, 0, target, 'Head', 1, 2, 3, 4)", ""},
        {"game.AddExternalSimConstraint(pinned, -1, target, 'Head')", ""},
        {"game.AddExternalSimConstraint(pinned, 2, target, 'Head')", ""},       // the chain count
        {"game.AddExternalSimConstraint(pinned, 1, target, 'Head')", ""},       // no world anchor
        {"game.AddExternalSimConstraint(pinned, 0, target, 'NoSuchJoint')", ""},
        {"game.AddExternalSimConstraint(pinned, 0/0, target, 'Head')", ""},
        {"game.AddExternalSimConstraint(pinned, 0, target, 'Head', 1/0)", ""},
    });
    EXPECT_TRUE(custom->ExternalConstraints().IsEmpty());
    // A target of the wrong type is not silent: it raises an error that names the argument.
    EXPECT_NE(Run("game.AddExternalSimConstraint(pinned, 0, {}, 'Head')").find("arg 3: expected Entity"),
              std::string::npos);
    EXPECT_NE(Run("game.AddExternalSimConstraint(pinned, 0, 'Nobody', 'Head')").find("arg 3"), std::string::npos);

    // Only the x offset is passed; y and z come out as 0.
    ASSERT_EQ(Run("game.AddExternalSimConstraint(pinned, 0.9, target, 'Head', 1.5)"), "");
    ASSERT_EQ(custom->ExternalConstraints().Count(), 1u);
    const ExternalSimConstraint& pin = custom->ExternalConstraints()[0];
    EXPECT_EQ(pin.chain, 0u);  // truncated toward zero
    EXPECT_EQ(pin.offset, vec3(1.5f, 0, 0));
    EXPECT_EQ(pin.joint, 8);  // Head
}

TEST_F(ExternalSimConstraintTest, APinHoldsWhileItsTargetLivesAndLetsGoAfter) {
    VerletSim& sim = Sim(*custom, 0);
    custom->AddExternalConstraint(0, target, Name::Intern("Head"), vec3());
    ASSERT_EQ(custom->ExternalConstraints().Count(), 1u);
    // The pin acts as soon as it is added, without a tick.
    EXPECT_EQ(sim.WorldAnchors()[0].stiffness, 1.0f);
    EXPECT_EQ(AnchorStiffnessOn(sim, 4), 0.0f);
    const vec4 first = sim.WorldAnchors()[0].point;
    EXPECT_NEAR(first.x, 10.0f, 1e-4f);  // the target stands at x 10

    // The later element on the same chain wins.
    custom->AddExternalConstraint(0, target, Name::Intern("Head"), vec3(1, 0, 0));
    // The two offsets differ by 1 in x, so the point moves from about 10 to about 11.
    EXPECT_NEAR(sim.WorldAnchors()[0].point.x - first.x, 1.0f, 1e-4f);

    // Losing the skeleton counts as gone for the tick; regaining it attaches again.
    CoSkeleton* skeleton = CoSkeleton::Of(target);
    ASSERT_TRUE(target->RemoveComponent(skeleton));
    custom->ApplyExternalConstraints();
    EXPECT_EQ(sim.WorldAnchors()[0].stiffness, 0.0f);
    EXPECT_EQ(AnchorStiffnessOn(sim, 4), 1.0f);
    // The removed component now belongs to the caller, so the test deletes it.
    delete skeleton;
    AddSkeleton(*target);
    AdoptSkeleton(*target);
    custom->ApplyExternalConstraints();
    EXPECT_EQ(sim.WorldAnchors()[0].stiffness, 1.0f);

    target->Destroy();
    world->ProcessDestroyList();
    TickSimulation(*custom);
    // The element stays in the list with its entity reference emptied, whereas after the loss of a
    // skeleton the same pin could attach again.
    EXPECT_TRUE(custom->ExternalConstraints()[0].entity.IsEmpty());
    EXPECT_EQ(sim.WorldAnchors()[0].stiffness, 0.0f);
    EXPECT_EQ(AnchorStiffnessOn(sim, 4), 1.0f);  // fully on, whatever it was built with
}

TEST_F(ExternalSimConstraintTest, APinLeftInvalidByASwitchWaitsForTheNext) {
    // Both records describe the same tail; only Pinnable gives particle 4 a world anchor.
    AddData({{"Pinnable", "SimulationData { Setups = [CoCustomSimulation::Setup { BaseJoint = Tail; FirstJoint = 1;"
                          " LastJoint = 5; WorldConstraints = [4]; }]; }"},
             {"Loose", "SimulationData { Setups = [CoCustomSimulation::Setup { BaseJoint = Tail; FirstJoint = 1;"
                       " LastJoint = 5; }]; }"}});
    Entity* other = MakeEntity("Switching");
    CoCustomSimulation* switching = AddCustom(*other, Data("Pinnable"));
    switching->AddExternalConstraint(0, target, Name::Intern("Head"), vec3());
    ASSERT_EQ(switching->ExternalConstraints().Count(), 1u);
    switching->SetSimulationData(Data("Loose"));
    TickSimulation(*switching);  // no world anchor now: skipped
    // Sim is called anew after each switch, because the chains are built again from the new data.
    EXPECT_TRUE(Sim(*switching, 0).WorldAnchors().IsEmpty());
    switching->SetSimulationData(Data("Pinnable"));
    TickSimulation(*switching);
    ASSERT_EQ(Sim(*switching, 0).WorldAnchors().Count(), 1u);
    // The pin was not added a second time: the stored one took hold again on the tick.
    EXPECT_EQ(Sim(*switching, 0).WorldAnchors()[0].stiffness, 1.0f);
}

// debug.CopyPose: the pose goes across, and the receiver's simulation is
// replaced by a copy of the giver's made for its own skeleton.
TEST_F(ExternalSimConstraintTest, CopyPoseCarriesThePoseAndTheSimulation) {
    Entity* receiver = MakeEntity("Receiver");
    // One set-up here against the giver's two lets the count below tell a copy from the receiver's
    // own simulation.
    CoCustomSimulation* own = AddCustom(*receiver, {}, {Tail()});
    LuaPushObject(L, receiver);
    lua_setglobal(L, "receiver");
    ExpectResults({
        {"return debug.CopyPose(pinned, nil)", "false"},
        {"return debug.CopyPose(nil, receiver)", "false"},
        {"return debug.CopyPose(receiver, receiver)", "false"},
        {"return select('#', debug.CopyPose(pinned))", "0"},
        {"return select('#', debug.CopyPose(pinned, receiver, 1))", "0"},
    });
    EXPECT_NE(Run("debug.CopyPose(pinned, 5)").find("arg 2: expected Entity"), std::string::npos);
    EXPECT_EQ(receiver->GetComponent<CoCustomSimulation>(), own);

    EXPECT_EQ(Run("return debug.CopyPose(pinned, receiver)"), "true");
    const CoCustomSimulation* copy = receiver->GetComponent<CoCustomSimulation>();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, own);
    EXPECT_EQ(copy->Setups().Count(), custom->Setups().Count());
    // A giver without a simulation leaves the receiver's.
    EXPECT_EQ(Run("return debug.CopyPose(target, receiver)"), "true");
    EXPECT_EQ(receiver->GetComponent<CoCustomSimulation>(), copy);
}

TEST(ScriptNamesOfOwner, PhysicsSimulationRegistersEveryNameNotPending) {
    test::ExpectScriptNamesOfOwner("physics/simulation");
}

}  // namespace
}  // namespace Yx
