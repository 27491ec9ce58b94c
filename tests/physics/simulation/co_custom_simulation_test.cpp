/*
 * Tests how CoCustomSimulation turns set-ups, given inline or by a SimulationData resource, into
 * chains of simulated particles. Data in force replaces the inline set-ups and holds one lock on
 * its row. SetSimulationData only records a request, and ApplyPendingData or the next tick
 * rebuilds the chains and moves the lock. The later tests cover each set-up field, cloning for
 * another rig, malformed data and repeatable results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "physics/simulation/custom_simulation_scene.h"
#include "physics/simulation/hair_sim.h"
#include "resources/rs_instance_mgr.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using SetupRecord = CoCustomSimulation::Setup;

// The chain covers Tail01 to Tail05, so Tail03 is its particle 2.
const char* const kTailData =
    "SimulationData { Setups = [CoCustomSimulation::Setup { BaseJoint = Tail; FirstJoint = 1; LastJoint = 5; }]; }";
// Starts one joint later than the tail above, so Tail03 is particle 1 here. The switch test relies
// on this shift to show that particles are matched by joint and not by index.
const char* const kTailAndHairData =
    "SimulationData { RagdollCollision = true; AnimPriority = kAP_Cinematic; Setups = ["
    "CoCustomSimulation::Setup { BaseJoint = Tail; FirstJoint = 2; LastJoint = 5; },"
    "CoCustomSimulation::HairSetup { HairRoot = Head; HairStrands = [HairA]; }]; }";
const char* const kHairData =
    "SimulationData { Setups = [CoCustomSimulation::HairSetup { HairRoot = Head; HairStrands = [HairB]; }]; }";

class CoCustomSimulationTest : public test::CustomSimulationScene {
protected:
    void SetUp() override {
        test::CustomSimulationScene::SetUp();
        // The text of "Broken" stops inside the setups list, so loading it fails.
        AddData({{"X", kTailData}, {"Y", kTailAndHairData}, {"Z", kHairData}, {"Broken", "SimulationData { Setups"}});
    }
    // Reads the lock count of the resource's row, which shows whether a component took its lock
    // and gave it back.
    uint32_t Locks(const char* name) { return Rs_InstanceMgr::Get()->LockCount(Data(name).Row()); }
};

TEST_F(CoCustomSimulationTest, DataReplacesTheInlineSetUpsRagdollFieldsAndBlendLayer) {
    Entity* entity = MakeEntity("Creature");
    CoCustomSimulation* custom = AddCustom(*entity, Data("Y"), {Tail(), Tail()});
    ASSERT_EQ(custom->ChainCount(), 2u);
    EXPECT_EQ(custom->GetChain(0).joints.Count(), 4u);  // Tail02-Tail05, the data's
    // The two inline tails would also make two chains, so the strand set is what proves that the
    // data won.
    EXPECT_TRUE(custom->GetChain(1).simulation->IsStrandSet());
    EXPECT_TRUE(custom->RagdollCollision());
    EXPECT_EQ(custom->BlendLayer(), kAP_Cinematic);
    EXPECT_EQ(Locks("Y"), 1u);
    // Removal gives the lock back, before the component is deleted; the test owns the component
    // again afterwards.
    entity->RemoveComponent(custom);
    EXPECT_EQ(Locks("Y"), 0u);
    delete custom;
}

TEST_F(CoCustomSimulationTest, AFailedLoadNeverReleasesALockItDidNotTake) {
    AddData({{"Held", kTailData}});
    // Another holder keeps a lock on the row that fails to load.
    const RsRef<SimulationData> broken = Data("Broken");
    test::TraceCapture trace;
    EXPECT_EQ(broken.Acquire(), nullptr);
    // Later counts are compared with this reading. A component that released the broken row
    // without having locked it would take the other holder's lock and lower the count.
    const uint32_t before = Locks("Broken");
    Entity* entity = MakeEntity("Creature");
    CoCustomSimulation* custom = AddCustom(*entity, broken, {Tail()});
    EXPECT_EQ(custom->ChainCount(), 1u);  // the inline set-up stays
    // The broken reference is still the data in force, though it never loaded, so a switch away
    // from it is accepted.
    custom->SetSimulationData(Data("Held"));
    custom->ApplyPendingData();
    EXPECT_EQ(custom->GetSimulationData(), Data("Held"));
    EXPECT_EQ(Locks("Broken"), before);
    EXPECT_EQ(Locks("Held"), 1u);
    entity->RemoveComponent(custom);
    EXPECT_EQ(Locks("Held"), 0u);
    EXPECT_EQ(Locks("Broken"), before);
    delete custom;
    // Pairs with the Acquire above, which returned null but is still the other holder's lock.
    broken.Unlock();
}

TEST_F(CoCustomSimulationTest, TheDataSwitchRebuildsOnceAndCarriesParticlesOverByJoint) {
    Entity* plain = MakeEntity("Plain");
    CoCustomSimulation* inlineOnly = AddCustom(*plain, {}, {Tail()});
    inlineOnly->SetSimulationData(Data("Y"));  // no data in force: nothing
    EXPECT_FALSE(inlineOnly->GetPendingData().IsValid());

    Entity* entity = MakeEntity("Creature");
    CoCustomSimulation* custom = AddCustom(*entity, Data("X"));
    ASSERT_EQ(custom->ChainCount(), 1u);
    // The simulation's address serves as a mark: it stays the same as long as no rebuild takes
    // place.
    const VerletSim* before = custom->GetChain(0).simulation;
    custom->SetSimulationData(Data("X"));
    TickSimulation(*custom);
    EXPECT_EQ(custom->GetChain(0).simulation, before);  // the same data: no rebuild
    // The base is recorded only by a real switch, so asking for the same data leaves it null.
    EXPECT_FALSE(custom->GetBaseData().IsValid());

    // Particle 2 of X's tail follows Tail03, particle 1 of Y's tail does too.
    Sim(*custom, 0).Positions()[2] = vec4(7, 7, 7, 1);
    Sim(*custom, 0).PreviousPositions()[2] = vec4(6, 6, 6, 1);
    custom->SetSimulationData(Data("Y"));
    EXPECT_EQ(custom->GetChain(0).simulation, before);  // only in the next tick
    custom->ApplyPendingData();
    ASSERT_EQ(custom->ChainCount(), 2u);
    const VerletSim* rebuilt = custom->GetChain(0).simulation;
    // Particle 2 of the old chain and particle 1 of the new one both follow Tail03, so its
    // position moves down one index. The w written as 1 comes back as 0: only x, y and z are
    // carried over.
    EXPECT_EQ(Sim(*custom, 0).Positions()[1], vec4(7, 7, 7, 0));
    EXPECT_EQ(Sim(*custom, 0).PreviousPositions()[1], vec4(6, 6, 6, 0));
    EXPECT_EQ(Sim(*custom, 0).Params().pendingSubSteps, 20u);
    EXPECT_GE(custom->ResetCountdown(), 2);
    EXPECT_EQ(custom->BlendLayer(), kAP_Cinematic);
    // The request was used up by the first call, so this one finds nothing to do.
    custom->ApplyPendingData();
    EXPECT_EQ(custom->GetChain(0).simulation, rebuilt);  // once
    // The lock moved with the switch: the old row is free and the new one is held once.
    EXPECT_EQ(Locks("X"), 0u);
    EXPECT_EQ(Locks("Y"), 1u);

    custom->SetSimulationData(Data("Z"));
    TickSimulation(*custom);
    EXPECT_EQ(custom->GetSimulationData(), Data("Z"));
    EXPECT_EQ(custom->GetBaseData(), Data("X"));  // X -> Y -> Z keeps X
    // Only asks for the base data; like any other switch it takes effect in the next tick.
    custom->ResetPendingToBase();
    TickSimulation(*custom);
    EXPECT_EQ(custom->GetSimulationData(), Data("X"));
    EXPECT_EQ(custom->ChainCount(), 1u);
}

// The reset copies the null base over the request for Y, so the tick has nothing to apply and X
// stays in force.
TEST_F(CoCustomSimulationTest, ResettingBeforeAnySwitchDropsTheRequest) {
    Entity* entity = MakeEntity("Creature");
    CoCustomSimulation* custom = AddCustom(*entity, Data("X"));
    custom->SetSimulationData(Data("Y"));
    custom->ResetPendingToBase();  // the base is still null
    TickSimulation(*custom);
    EXPECT_EQ(custom->GetSimulationData(), Data("X"));
}

TEST_F(CoCustomSimulationTest, SetUpFieldsReachTheChainAndItsSimulation) {
    struct Case {
        const char* what;
        std::function<SetupRecord*()> make;
        std::function<void(CoCustomSimulation&)> check;
    };
    // Counts by exact stiffness, so a case has to give its sticks a value that the chain's other
    // sticks do not use.
    auto sticksOf = [](VerletSim& sim, float stiffness) {
        uint32_t n = 0;
        for (const VerletStick& stick : sim.Sticks())
            n += stick.stiffness == stiffness ? 1 : 0;
        return n;
    };
    auto anchorsOn = [](VerletSim& sim, int32_t particle, float stiffness) {
        uint32_t n = 0;
        for (const VerletAnchor& anchor : sim.Anchors())
            n += anchor.particle == particle && anchor.stiffness == stiffness ? 1 : 0;
        return n;
    };
    // Each case alters a fresh set-up, and its check looks for the effect in the chain or
    // simulation built from it.
    const Case cases[] = {
        {"loop closure",
         [] {
             SetupRecord* s = Tail();
             // The closing anchor sits on particle 4, the last of the tail's five, with full
             // stiffness.
             s->isLoop = true;
             return s;
         },
         [&](CoCustomSimulation& c) { EXPECT_EQ(anchorsOn(Sim(c, 0), 4, 1.0f), 1u); }},
        {"no loop closure with TautConstraint",
         [] {
             SetupRecord* s = Tail();
             s->isLoop = true;
             // A taut constraint above zero takes the place of the loop closure, so the anchor of
             // the case before must be missing.
             s->tautConstraint = 0.5f;
             return s;
         },
         [&](CoCustomSimulation& c) { EXPECT_EQ(anchorsOn(Sim(c, 0), 4, 1.0f), 0u); }},
        {"loop closure on a hair set lands on the root",
         [] {
             SetupRecord* s = Strands(false, {"HairA"});
             // A strand set closes on particle 0, the root its strands share, and not on a
             // strand's last particle.
             s->isLoop = true;
             return s;
         },
         [&](CoCustomSimulation& c) { EXPECT_GE(anchorsOn(Sim(c, 0), 0, 1.0f), 1u); }},
        {"cloth of one strand", [] { SetupRecord* s = Strands(true, {"HairA"}); s->panelStiff = 0.5f; return s; },
         [&](CoCustomSimulation& c) { EXPECT_EQ(sticksOf(Sim(c, 0), 0.5f), 0u); }},
        {"cloth of 4 and 3", [] { SetupRecord* s = Strands(true, {"HairA", "HairB"}); s->panelStiff = 0.5f; return s; },
         [&](CoCustomSimulation& c) {
             // Particle 0 is the root, so the strands of 4 and 3 take particles 1 to 4 and 5 to 7.
             // Cross sticks start at the second particle of each strand and stop with the shorter
             // one, giving 2-6 and 3-7; particle 4 has no partner.
             ASSERT_EQ(sticksOf(Sim(c, 0), 0.5f), 2u);
             uint32_t k = 0;
             for (const VerletStick& stick : Sim(c, 0).Sticks())
                 if (stick.stiffness == 0.5f) {
                     EXPECT_EQ(stick.a, int16_t(2 + k));  // first(0) = 1, i = 1, 2
                     EXPECT_EQ(stick.b, int16_t(6 + k));  // first(1) = 5
                     ++k;
                 }
         }},
        {"PanelStiff 1e-5", [] { SetupRecord* s = Strands(true, {"HairA", "HairB"}); s->panelStiff = 1e-5f; return s; },
         [&](CoCustomSimulation& c) { EXPECT_EQ(sticksOf(Sim(c, 0), 1e-5f), 0u); }},
        {"HairPoseWeight -1 and wind -1", [] { return Strands(false, {"HairA"}); },
         [](CoCustomSimulation& c) {
             // A negative weight or wind multiplier means unset: the weight becomes 1 and the wind
             // still blows.
             EXPECT_EQ(c.GetChain(0).weight, 1.0f);
             EXPECT_NE(static_cast<HairSim&>(Sim(c, 0)).windVector.x, 0.0f);
         }},
        {"HairPoseWeight 0 and wind 0",
         [] {
             SetupRecord* s = Strands(false, {"HairA"});
             // Zero is a setting of its own, unlike -1: the weight stays 0 and the wind vector
             // vanishes.
             s->hairPoseWeight = 0.0f;
             s->windSpeedMult = 0.0f;
             return s;
         },
         [](CoCustomSimulation& c) {
             EXPECT_EQ(c.GetChain(0).weight, 0.0f);
             EXPECT_EQ(static_cast<HairSim&>(Sim(c, 0)).windVector, vec4(0, 0, 0, 0));
         }},
        {"root damping alone",
         [] {
             SetupRecord* s = Tail();
             // With no rotation damping set, this one value supplies both the translation and the
             // rotation weights.
             s->rootDamping = vec3(1, 1, 1);
             return s;
         },
         [](CoCustomSimulation& c) {
             EXPECT_EQ(Sim(c, 0).Params().rootCarryTranslationWeights, vec3(1, 1, 1));
             EXPECT_EQ(Sim(c, 0).Params().rootCarryRotationWeights, vec3(1, 1, 1));
         }},
        {"root damping and rotation damping",
         [] {
             SetupRecord* s = Tail();
             s->rootDamping = vec3(1, 1, 1);
             // Once set, it alone decides the rotation weights, and its zero components are kept
             // instead of being filled from the root damping.
             s->rootRotationDamping = vec3(0, 0.5f, 0);
             return s;
         },
         [](CoCustomSimulation& c) {
             EXPECT_EQ(Sim(c, 0).Params().rootCarryTranslationWeights, vec3(1, 1, 1));
             EXPECT_EQ(Sim(c, 0).Params().rootCarryRotationWeights, vec3(0, 0.5f, 0));
         }},
        {"speed, damping and radius",
         [] {
             SetupRecord* s = Tail();
             s->maxParticleSpeed = 3.0f;
             s->damping = -1.0f;
             s->particleRadius = -0.1f;
             s->groundCollision = true;
             s->minSteps = 2;
             return s;
         },
         [](CoCustomSimulation& c) {
             const VerletSim::Parameters defaults;
             // The speed limit is stored squared, 3 becoming 9. The negative damping falls back to
             // the default, while the negative radius is passed on as it is.
             EXPECT_EQ(Sim(c, 0).Params().fastMotionThreshold, 9.0f);
             EXPECT_EQ(Sim(c, 0).Params().damping, defaults.damping);
             EXPECT_EQ(Sim(c, 0).Params().colliderMargin, -0.1f);
             EXPECT_EQ(c.GetChain(0).groundMode, 2);
             EXPECT_EQ(c.GetChain(0).minIterations, 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Entity* entity = MakeEntity(c.what);
        CoCustomSimulation* custom = AddCustom(*entity, {}, {c.make()});
        ASSERT_EQ(custom->ChainCount(), 1u);
        c.check(*custom);
    }
}

TEST_F(CoCustomSimulationTest, CloneForRigKeepsTheSetUpsWhoseFirstJointsTheRigHas) {
    Entity* entity = MakeEntity("Creature");
    CoCustomSimulation* custom = AddCustom(*entity, Data("Y"));
    Entity* target = MakeEntity("Target");
    AdoptSkeleton(*target);
    // Gives the original a constraint, so that the empty list checked on the copy means something.
    custom->AddExternalConstraint(0, target, Name::Intern("Head"), vec3());

    Skeleton whole(&rig);
    CoCustomSimulation* copy = custom->CloneForRig(&whole);
    ASSERT_EQ(copy->Setups().Count(), 2u);
    // The type objects are compared by address: the hair set-up must be copied as its own type,
    // not as a plain Setup.
    EXPECT_EQ(&copy->Setups()[1]->GetType(), &CoCustomSimulation::HairSetup::StaticType());
    EXPECT_TRUE(copy->RagdollCollision());  // from the data
    // The copy takes over the set-ups and ragdoll flag that the data supplied, but not the
    // reference itself, nor the data's blend layer.
    EXPECT_FALSE(copy->GetSimulationData().IsValid());
    EXPECT_TRUE(copy->ExternalConstraints().IsEmpty());
    EXPECT_EQ(copy->BlendLayer(), CoSimulation::kSimulationLayer);
    // The copy was never added to an entity, so the test deletes it.
    delete copy;

    Rig other;
    JointTransform local;
    local.SetIdentity();
    // This rig has neither the tail joints nor Head, so no set-up finds its first joint; a null
    // skeleton must give the same empty result.
    other.AddJoint(Name::Intern("Root"), -1, local);
    Skeleton bare(&other);
    for (Skeleton* skeleton : {&bare, static_cast<Skeleton*>(nullptr)}) {
        copy = custom->CloneForRig(skeleton);
        EXPECT_TRUE(copy->Setups().IsEmpty());
        delete copy;
    }
}

TEST_F(CoCustomSimulationTest, WithoutASkeletonNothingIsBuilt) {
    Entity* entity = Entity::Create(Name::Intern("Bare"), world.get(), &domain);
    entity->AddComponent(new CoTransform());
    auto* custom = new CoCustomSimulation();
    custom->SetDataReference(Data("X"));
    ASSERT_TRUE(entity->AddComponent(custom));
    EXPECT_EQ(custom->ChainCount(), 0u);
    // A switch is also harmless here: the tick applies it without a skeleton and still builds no
    // chain.
    custom->SetSimulationData(Data("Y"));
    TickSimulation(*custom);
    EXPECT_EQ(custom->ChainCount(), 0u);
}

// The sample data altered line by line: each refusal logs once and the
// rest still builds.
TEST_F(CoCustomSimulationTest, UntrustedSetUpDataIsRefusedWithOneLogLine) {
    const std::string sample = test::SampleSimulationText();
    struct Case {
        const char* from;
        const char* to;
        std::function<void(CoCustomSimulation&)> check;
    };
    std::string many = "CoCustomSimulation::Setup { BaseJoint = Tail; FirstJoint = 1; LastJoint = 5; }";
    std::string setups;
    // Added in front of the sample's own set-ups, these 66 push the list past kMaxSetups, where
    // building has to stop.
    for (int i = 0; i < 66; ++i)
        setups += many + ",";
    // A bad entry is dropped while its neighbours stay, an excessive step count is cut to the
    // limit, and a damping that is no number gives way to the default.
    const Case cases[] = {
        {"StickConstraints = [<0, 4, 2, 0.1>];", "StickConstraints = [<0, 40000, 2, 0.1>, <0, 4, 2, 0.1>];",
         [](CoCustomSimulation& c) {
             uint32_t sample = 0;
             for (const VerletStick& stick : Sim(c, 0).Sticks())
                 sample += stick.stiffness == 0.1f ? 1 : 0;
             // Both sticks in the altered text have stiffness 0.1, so a count of 1 shows that the
             // one naming particle 40000 was refused and the one after it still built.
             EXPECT_EQ(sample, 1u);
         }},
        {"WorldConstraints = [4];", "WorldConstraints = [5, 4];",
         [](CoCustomSimulation& c) { EXPECT_EQ(Sim(c, 0).WorldAnchors().Count(), 1u); }},
        {"HairRestConstraints = [[0.75, 0.35]];", "HairRestConstraints = [[0.75, 0.35, 0.5, 0.5]];",
         [](CoCustomSimulation& c) {
             uint32_t rest = 0;
             for (const VerletAnchor& anchor : Sim(c, 1).Anchors()) {
                 // The list has two values more than are used; an anchor made from them could name
                 // a particle beyond the set.
                 EXPECT_LT(uint32_t(anchor.particle), Sim(c, 1).Count());
                 rest += anchor.stiffness == 0.75f || anchor.stiffness == 0.35f ? 1 : 0;
             }
             EXPECT_EQ(rest, 2u);
         }},
        {"FixedConstraints = [<1, <0, 1, -0.5>, 0.5, Root>];", "FixedConstraints = [<-1, <0, 1, -0.5>, 0.5, Root>];",
         [](CoCustomSimulation& c) {
             for (const VerletAnchor& anchor : Sim(c, 0).Anchors())
                 EXPECT_NE(anchor.stiffness, 0.5f);
         }},
        {"Steps = 6;", "Steps = 4000000000;",
         [](CoCustomSimulation& c) { EXPECT_EQ(Sim(c, 0).Params().iterations, CoCustomSimulation::kMaxSteps); }},
        {"Damping = 0.95;", "Damping = nan;",
         [](CoCustomSimulation& c) { EXPECT_EQ(Sim(c, 0).Params().damping, VerletSim::Parameters().damping); }},
        {"Setups = [", nullptr, [](CoCustomSimulation& c) { EXPECT_EQ(c.ChainCount(), CoCustomSimulation::kMaxSetups); }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        std::string text = sample;
        const size_t at = text.find(c.from);
        // Without this check a changed sample would leave the text unaltered and the case would
        // test nothing.
        ASSERT_NE(at, std::string::npos);
        // A null replacement keeps the matched text and puts the extra set-ups right after it,
        // inside the opened list.
        text.replace(at, std::strlen(c.from), c.to != nullptr ? std::string(c.to) : std::string(c.from) + setups);
        // A new name for each case keeps it from getting the resource of an earlier one.
        const std::string name = "Altered" + std::to_string(index++);
        AddData({{name.c_str(), text}});
        test::TraceCapture trace;
        Entity* entity = MakeEntity(name.c_str());
        CoCustomSimulation* custom = AddCustom(*entity, Data(name.c_str()));
        EXPECT_EQ(trace.ErrorCount(), 1);
        // The rest of the data must survive the refusal, and the checks index chains 0 and 1.
        ASSERT_GE(custom->ChainCount(), 3u);
        c.check(*custom);
    }
}

// Three entities switching data every 60 ticks, one pinned to a moving
// target, run twice in one process: the same particle bits.
TEST_F(CoCustomSimulationTest, TwoRunsOfASwitchingSceneGiveTheSameParticles) {
    AddData({{"Sample", test::SampleSimulationText()}});
    // Each run starts by destroying the world and making a new one, so nothing simulated in the
    // first run reaches the second.
    auto run = [&] {
        DestroyWorld();
        MakeWorld(0);
        const char* data[3] = {"Sample", "X", "Y"};
        CoCustomSimulation* sims[3];
        for (int i = 0; i < 3; ++i)
            sims[i] = AddCustom(*MakeEntity(data[i], vec3(float(i) * 3.0f, 0, 0)), Data(data[i]));
        Entity* target = MakeEntity("Mover", vec3(0, 2, 2));
        AdoptSkeleton(*target);
        sims[0]->AddExternalConstraint(0, target, Name::Intern("Head"), vec3(0, 0.5f, 0));
        uint64_t hash = 1469598103934665603ull;
        for (int tick = 1; tick <= 180; ++tick) {
            // The target's path depends on the tick number alone, so both runs see the same
            // motion.
            target->GetCoTransform()->SetAbsPosition(vec3(std::sin(float(tick) * 0.1f), 2, 2));
            // Switches fall on ticks 60, 120 and 180. The first entity goes from "Sample" to "X",
            // then "Y", then back to "Sample"; each request is made before the tick that applies
            // it.
            if (tick % 60 == 0)
                for (int i = 0; i < 3; ++i)
                    sims[i]->SetSimulationData(Data(data[(i + tick / 60) % 3]));
            for (CoCustomSimulation* sim : sims)
                TickSimulation(*sim);
        }
        for (CoCustomSimulation* sim : sims)
            for (uint32_t c = 0; c < sim->ChainCount(); ++c) {
                const VerletSim& v = *sim->GetChain(c).simulation;
                // Hashes the raw bytes of the positions, w included, so a difference in the last
                // bit of one float, or in the sign of a zero, changes the result.
                const auto* bytes = reinterpret_cast<const uint8_t*>(v.Positions());
                for (size_t k = 0; k < v.Count() * sizeof(vec4); ++k)
                    hash = (hash ^ bytes[k]) * 1099511628211ull;
            }
        return hash;
    };
    const uint64_t first = run();
    EXPECT_EQ(run(), first);
}

}  // namespace
}  // namespace Yx

