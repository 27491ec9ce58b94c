/*
 * Checks the component that simulates tails and hair on an entity's skeleton, from finding joints
 * by name to the final skinning matrices. Chains are built from the rig, then initialising gives
 * the skeleton one view per chain and attaches a blend node that claims the driven joints. The
 * views point into the simulations' own buffers, so skinning reads what the last step left there,
 * and removal has to take them back. Further tests tick the component while the detail level, the
 * reset countdown, the entity's components or the ground source change. World type matters
 * throughout, because a game world ignores the skeleton's detail level.
 */
#include "physics/simulation/co_simulation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "animation/animation_priority.h"
#include "animation/skeleton_pose.h"
#include "animation/skinning_block.h"
#include "animation/skinning_matrices.h"
#include "core/math_test_helpers.h"
#include "core/random_generator.h"
#include "physics/simulation/blend_node_simulation.h"
#include "physics/simulation/hair_sim.h"
#include "physics/simulation/simulation_scene.h"

namespace Yx {
namespace {

Name N(const char* text) { return Name::Intern(text); }

class CoSimulationTest : public test::SimulationScene {};

// Joints are found by base name plus number in one of three spellings: style 1 writes one digit, 2
// writes two digits and 3 a letter. Style 0 means none is known yet, so each is tried in turn. The
// style is passed by reference and carries over to the next search.
TEST(CoSimulationJoints, TheNumberedSearchRemembersTheStyleThatFoundTheFirstJoint) {
    Rig rig;
    for (const char* name : {"Root", "Rope1", "Rope9", "Rope10", "Bone01", "Bone02", "SpikeA", "SpikeB"})
        rig.AddJoint(N(name), -1, JointTransform{});
    struct Case {
        const char* name;
        uint8_t style;  // before
        const char* base;
        int32_t number;
        int32_t start;
        uint8_t joint;
        uint8_t styleAfter;
    };
    // Joint indices follow the order of adding: Root 0, Rope1 1, Rope9 2, Rope10 3, Bone01 4,
    // Bone02 5, SpikeA 6, SpikeB 7. For Bone and 2 there is no Bone2, so Bone02 matches, giving
    // joint 5 and style 2. 255 means not found.
    const Case cases[] = {
        {"one digit first", 0, "Rope", 1, 0, 1, 1},
        {"two digits when one is missing", 0, "Bone", 2, 0, 5, 2},
        {"a letter last", 0, "Spike", 2, 0, 7, 3},
        {"the one-digit style goes on with two digits", 1, "Rope", 10, 0, 3, 2},
        {"a remembered style tries no other", 2, "Rope", 9, 0, 255, 2},
        {"the letter style alone", 3, "Bone", 1, 0, 255, 3},
        {"the search starts at start", 0, "Rope", 1, 2, 255, 0},
        {"nothing found keeps no style", 0, "Tail", 1, 0, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the search writes to its style argument and the table is const.
        uint8_t style = c.style;
        EXPECT_EQ(CoSimulation::FindNumberedJoint(style, rig, N(c.base), c.number, c.start), c.joint);
        EXPECT_EQ(style, c.styleAfter);
    }
}

TEST_F(CoSimulationTest, ChainsTakeTheirJointsFromTheRigOrAreRefused) {
    MakeWorld(WORLD_Game);
    Entity* entity = MakeEntity("Tailed");
    AdoptSkeleton(*entity);
    auto* simulation = new CoSimulation();
    ASSERT_TRUE(entity->AddComponent(simulation));
    struct Case {
        const char* name;
        const char* base;
        int32_t first;
        int32_t last;
        std::vector<uint8_t> joints;  // empty: refused
    };
    const Case cases[] = {
        {"numbered", "Tail", 1, 5, {1, 2, 3, 4, 5}},
        {"first = last: the base and its tip", "Whisker", 1, 1, {6, 7}},
        {"first = last without a tip", "Head", 2, 2, {}},
        {"a missing middle number", "Fin", 1, 3, {}},
        {"an unknown base", "Wing", 1, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new chain's index is the count before the call; a refused chain must return -1 and
        // leave that count as it was.
        const uint32_t before = simulation->ChainCount();
        const int32_t index = simulation->AddChain(N(c.base), c.first, c.last, 0.5f, 0.9f, 0.5f, 0.5f);
        if (c.joints.empty()) {
            EXPECT_EQ(index, -1);
            EXPECT_EQ(simulation->ChainCount(), before);
            continue;
        }
        // ASSERT, because the index is used to fetch the chain right below.
        ASSERT_EQ(index, int32_t(before));
        const CoSimulation::Chain& chain = simulation->GetChain(uint32_t(index));
        EXPECT_EQ(std::vector<uint8_t>(chain.joints.begin(), chain.joints.end()), c.joints);
        EXPECT_EQ(chain.rootJoint, c.joints[0]);
        EXPECT_EQ(chain.lowestJoint, c.joints[0]);
        EXPECT_EQ(chain.simulation->Count(), c.joints.size());
        EXPECT_EQ(chain.simulation->Params().gravityScale, 0.5f);
        ASSERT_EQ(chain.simulation->ChainBlocks().Count(), 1u);
        // Straightened over the whole rest length since the fraction is 0.5.
        EXPECT_FLOAT_EQ(chain.simulation->ChainBlocks()[0]->straightenLength, chain.length);
    }
    // Tail joints lie 0.5 apart, so the four gaps between five joints add up to 2.0.
    EXPECT_FLOAT_EQ(simulation->GetChain(0).length, 2.0f);
    EXPECT_EQ(simulation->GetChain(0).rootPosition, vec3(0, 1, -0.5f));

    // Strands run until a number is missing; each starts right after the
    // last joint of the one before.
    const Name strands[3] = {N("HairA"), N("HairB"), N("HairC")};
    const int32_t hair = simulation->AddHair(N("Head"), strands, 3, 0.25f, 2.0f, 3.0f);
    // Of the five cases above only the tail and the whisker were accepted, so the hair set gets
    // index 2.
    ASSERT_EQ(hair, 2);
    const CoSimulation::Chain& set = simulation->GetChain(2);
    EXPECT_EQ(std::vector<uint8_t>(set.joints.begin(), set.joints.end()),
              (std::vector<uint8_t>{8, 9, 10, 11, 12, 13, 14, 15}));
    // Joint 8 is the head that carries the strands. It is listed first but does not count as
    // lowest, unlike in a plain chain, where the first joint is both root and lowest.
    EXPECT_EQ(set.lowestJoint, 9);
    // HairA takes joints 9 to 12 and HairB 13 to 15. HairC has no joints in the rig and is left
    // out without failing the whole set.
    ASSERT_EQ(set.simulation->StrandCount(), 2u);
    EXPECT_EQ(set.simulation->StrandCounts()[0], 4u);
    EXPECT_EQ(set.simulation->StrandCounts()[1], 3u);
    EXPECT_FLOAT_EQ(set.length, 0.6f);
    ExpectNear(set.rootPosition, vec3(0, 1.9f, 0));
    const auto* strandSet = static_cast<const HairSim*>(set.simulation);
    EXPECT_EQ(strandSet->restStiffness, 2.0f);
    EXPECT_EQ(strandSet->straightenStrength, 3.0f);
    // A root without strands is refused.
    const Name none[1] = {N("Mane")};
    EXPECT_EQ(simulation->AddHair(N("Head"), none, 1, 0.25f, 0.0f, 0.0f), -1);
    EXPECT_EQ(simulation->ChainCount(), 3u);
}

TEST_F(CoSimulationTest, WithoutASkeletonNothingIsBuiltOrAttached) {
    MakeWorld(WORLD_Game);
    Entity* entity = MakeEntity("Bare");  // a skeleton component without a skeleton
    auto* simulation = new CoSimulation();
    ASSERT_TRUE(entity->AddComponent(simulation));
    EXPECT_EQ(simulation->AddChain(N("Tail"), 1, 5, 1.0f, 0.9f, 0.5f, 0.0f), -1);
    const Name strands[1] = {N("HairA")};
    EXPECT_EQ(simulation->AddHair(N("Head"), strands, 1, 1.0f, 0.0f, 0.0f), -1);
    // Attaching without a skeleton must do nothing and leave the set-up pending, so that a later
    // attempt can still succeed.
    simulation->Attach();
    EXPECT_EQ(simulation->GetNode(), nullptr);
    EXPECT_TRUE(simulation->NeedsSetUp());
}

TEST_F(CoSimulationTest, InitialisingHandsTheSkeletonOneViewPerChainAndDrawsFromTheWorld) {
    MakeWorld(WORLD_Game);
    Entity* entity = MakeEntity("Viewed");
    Skeleton* skeleton = AdoptSkeleton(*entity);
    const RandomGenerator localBefore = LocalRandom();
    // Both generators are copied before the component is added. Advancing this copy leaves the
    // world's generator alone, so the two agree afterwards only if initialising drew exactly six
    // numbers from the world.
    RandomGenerator expected = world->Random();
    for (int i = 0; i < 6; ++i)  // two strands, three draws each
        expected.Next();
    CoSimulation* simulation = AddSimulation(*entity);
    EXPECT_EQ(world->Random().Peek(), expected.Peek());
    // The local generator must not move; drawing from it would leave the world's sequence short of
    // those draws.
    EXPECT_EQ(LocalRandom().Peek(), localBefore.Peek());

    ASSERT_EQ(skeleton->SimulationChainCount(), 2u);
    // The skeleton keeps the component's own array, not a copy. That is why the weight set further
    // down shows up in the skeleton at once, and why the views must be withdrawn before the
    // component is deleted.
    EXPECT_EQ(skeleton->SimulationChains(), simulation->ChainViews());
    for (uint32_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const CoSimulation::Chain& chain = simulation->GetChain(c);
        const SimulationChain& view = skeleton->SimulationChains()[c];
        ASSERT_NE(view.state, nullptr);
        EXPECT_EQ(view.state->positions, chain.simulation->Positions());
        EXPECT_EQ(view.state->currentDirections, chain.simulation->Directions());
        EXPECT_EQ(view.state->restDirections, chain.simulation->RestDirections());
        // For the hair set this is the first strand joint, 9, and not the head.
        EXPECT_EQ(view.anchorJoint, chain.lowestJoint);
        EXPECT_EQ(view.particleCount, chain.joints.Count());
        EXPECT_EQ(view.joints, chain.joints.Data());
        EXPECT_EQ(view.mode, chain.precisePose);
        EXPECT_EQ(view.alignRoot, chain.poseRoot);
        EXPECT_EQ(view.weight, 1.0f);
    }
    // A plain chain reports no segments; a hair set reports one per strand, each with its particle
    // count, here 4 for the first.
    EXPECT_EQ(skeleton->SimulationChains()[0].state->segmentCount, 0);
    EXPECT_EQ(skeleton->SimulationChains()[1].state->segmentCount, 2);
    EXPECT_EQ(skeleton->SimulationChains()[1].state->segmentLengths[0], 4u);
    simulation->SetChainWeight(1, 0.25f);
    EXPECT_EQ(skeleton->SimulationChains()[1].weight, 0.25f);

    // The tables: the chain records' bounds and the maxima from the
    // simulations.
    EXPECT_EQ(simulation->GetChain(0).maxIterations, 5);
    EXPECT_FLOAT_EQ(simulation->LongestChainLength(), 2.0f);
    EXPECT_EQ(simulation->JointMatrices().Count(), 1u);
    EXPECT_FALSE(simulation->NeedsSetUp());

    // Removing the component takes the views and the node away.
    entity->RemoveComponent(simulation);
    EXPECT_EQ(skeleton->SimulationChainCount(), 0u);
    delete simulation;
}

TEST_F(CoSimulationTest, TheNodeDrivesEveryChainJointButTheFirstAndClaimsInsideTheLevel) {
    MakeWorld(WORLD_LocalGame);
    Entity* entity = MakeEntity("Driven");
    CoSimulation* simulation = AddSimulation(*entity);
    BlendNode_Simulation* node = simulation->GetNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Priority(), int32_t(kAP_Simulation));
    EXPECT_EQ(node->GetDeleteListener(), simulation);
    // The tail's joints 1 to 5 without 1 and the hair's 8 to 15 without 8. A chain's first joint
    // stays with the animation because the chain hangs from it.
    const uint8_t expected[] = {2, 3, 4, 5, 9, 10, 11, 12, 13, 14, 15};
    // The entries are single bytes, so sizeof gives their number, 11.
    ASSERT_EQ(node->JointCount(), sizeof expected);
    EXPECT_EQ(std::memcmp(node->JointIndices(), expected, sizeof expected), 0);
    EXPECT_EQ(node->LowestJointIndex(), 2);
    ASSERT_NE(node->Factors(), nullptr);

    // Claims of joints inside the level come back as factors; those
    // outside it stay 0.
    std::vector<float> claimed(20, 0.0f);
    const std::vector<float> available(20, 1.0f);
    node->Update(1.0f, 0.0f);
    ASSERT_TRUE(node->ClaimJointWeights(claimed.data(), 1.0f, 20, available.data()));
    node->ClaimWeights(claimed.data());
    for (uint32_t i = 0; i < node->JointCount(); ++i)
        EXPECT_EQ(node->Factors()[i], 1.0f);
    EXPECT_EQ(claimed[15], 0.0f);
    Skeleton* skeleton = CoSkeleton::Of(entity)->GetSkeleton();
    skeleton->RequestDetailLevel(3);  // the root alone
    skeleton->ApplyRequestedDetailLevel();
    node->ClaimWeights(claimed.data());
    // With only the root left in the level, each of the 11 driven joints is outside it, so factors
    // that were 1 must fall back to 0.
    for (uint32_t i = 0; i < node->JointCount(); ++i)
        EXPECT_EQ(node->Factors()[i], 0.0f);
    node->Unbind();
    EXPECT_EQ(node->Factors(), nullptr);
    node->Unbind();  // twice frees once
    EXPECT_EQ(node->JointCount(), 0u);
    // A second node on the same simulation that was never attached: it shows the values a node
    // starts with, before attaching raises it to the simulation priority.
    BlendNode_Simulation fresh(simulation);
    EXPECT_EQ(fresh.Priority(), BlendNode_Simulation::kInitialPriority);
    EXPECT_EQ(fresh.Kind(), int32_t(BlendNode::kKind_Procedural));
    EXPECT_NE(fresh.Id(), node->Id());
    EXPECT_EQ(fresh.GetPhase(), 0.0f);
}

TEST_F(CoSimulationTest, TheLevelOfDetailStopsChainsAndLowersIterationsOutsideTheGameWorld) {
    // Not a game world, since there the level would stay 0 and nothing below would change.
    MakeWorld(WORLD_LocalGame);
    Entity* entity = MakeEntity("Far");
    Skeleton* skeleton = AdoptSkeleton(*entity);
    CoSimulation* simulation = AddSimulation(*entity, false);
    VerletSim& tail = *simulation->GetChain(0).simulation;

    skeleton->RequestDetailLevel(2);
    skeleton->ApplyRequestedDetailLevel();
    TickSimulation(*simulation);
    EXPECT_EQ(simulation->DetailLevel(), 2);
    // Level 2 takes 4 from the maximum of 5, leaving 1. The lower bound is itself raised to at
    // least 1, so a chain that still steps never gets zero iterations.
    EXPECT_EQ(tail.Params().iterations, 1u);  // max(max(0, 1), 5 - 4)

    // Every chain joint dropped: no step, the transform tracked.
    skeleton->RequestDetailLevel(3);
    skeleton->ApplyRequestedDetailLevel();
    entity->GetCoTransform()->SetAbsPosition(vec3(4, 0, 0));
    // A copy of the particles, to show bit for bit that the skipped tick wrote none of them.
    const std::vector<vec4> before(tail.Positions(), tail.Positions() + tail.Count());
    TickSimulation(*simulation);
    EXPECT_EQ(std::memcmp(before.data(), tail.Positions(), before.size() * sizeof(vec4)), 0);
    EXPECT_EQ(simulation->CurrentTransform().position, vec3(4, 0, 0));
    // Current and previous transform both move to the new place, so their difference is zero when
    // stepping resumes. Had the previous one stayed behind, the 4 units would arrive as one
    // violent jerk.
    EXPECT_EQ(simulation->PreviousTransform().position, vec3(4, 0, 0));
    EXPECT_EQ(simulation->StepCounter(), 0u);
    // Back at level 0 the move is not taken as motion.
    skeleton->RequestDetailLevel(0);
    skeleton->ApplyRequestedDetailLevel();
    // With the lower bound at 0, the 5 iterations below can only come from the maximum.
    simulation->GetChain(0).minIterations = 0;
    TickSimulation(*simulation);
    EXPECT_EQ(tail.Params().iterations, 5u);
    EXPECT_EQ(tail.Params().storedInertiaOffset, vec3());
}

TEST_F(CoSimulationTest, TheGameWorldKeepsLevelZeroAndEveryIteration) {
    MakeWorld(WORLD_Game);
    Entity* entity = MakeEntity("Near");
    Skeleton* skeleton = AdoptSkeleton(*entity);
    CoSimulation* simulation = AddSimulation(*entity, false);
    skeleton->RequestDetailLevel(2);
    skeleton->ApplyRequestedDetailLevel();
    TickSimulation(*simulation);
    // The skeleton is at level 2, yet the component keeps 0 and with it all 5 iterations; the same
    // request gives 1 iteration in the local game world above.
    EXPECT_EQ(simulation->DetailLevel(), 0);
    EXPECT_EQ(simulation->GetChain(0).simulation->Params().iterations, 5u);
    EXPECT_TRUE(simulation->SimulatedThisTick());
}

TEST_F(CoSimulationTest, TheResetCountdownStepsWithoutMotionThenStopsAtZero) {
    MakeWorld(WORLD_Game);
    Entity* entity = MakeEntity("Jumping");
    CoSimulation* simulation = AddSimulation(*entity, false);
    VerletSim& tail = *simulation->GetChain(0).simulation;
    simulation->SetResetCountdown(3);
    for (int tick = 0; tick < 3; ++tick) {
        SCOPED_TRACE(tick);
        entity->GetCoTransform()->SetAbsPosition(vec3(float(tick + 1), 0, 0));
        TickSimulation(*simulation);
        // No motion input: the entity's jump gives no inertia offset.
        EXPECT_EQ(tail.Params().storedInertiaOffset, vec3());
        // The countdown falls by one per tick, reading 2, 1 and 0 after the three ticks.
        EXPECT_EQ(simulation->ResetCountdown(), tick < 2 ? 2 - tick : 0);
    }
    // One more tick with the entity at rest shows that the countdown stops at 0 and does not go
    // negative.
    TickSimulation(*simulation);
    EXPECT_EQ(simulation->ResetCountdown(), 0);
    // Now the entity's move reaches the simulation.
    entity->GetCoTransform()->SetAbsPosition(vec3(5, 0, 0));
    TickSimulation(*simulation);
    // The entity went from x = 3 to x = 5 within one tick, and with the countdown over this motion
    // must appear as an inertia offset.
    EXPECT_NE(tail.Params().storedInertiaOffset, vec3());
}

TEST_F(CoSimulationTest, LosingTheSkeletonDetachesTheNodeAndRegainingItAttachesAgain) {
    MakeWorld(WORLD_Game);
    Entity* entity = MakeEntity("Swapped");
    CoSimulation* simulation = AddSimulation(*entity);
    ASSERT_NE(simulation->GetNode(), nullptr);
    CoSkeleton* skeleton = CoSkeleton::Of(entity);
    // The component has to drop its node during the removal, because the skeleton component is
    // deleted right after it.
    entity->RemoveComponent(skeleton);
    delete skeleton;
    EXPECT_EQ(simulation->GetNode(), nullptr);
    TickSimulation(*simulation);  // nothing to step, nothing read

    CoSkeleton* again = AddSkeleton(*entity);
    ASSERT_NE(again, nullptr);
    // This skeleton uses the fixture's rig, which outlives the test body.
    again->AdoptSkeleton(new Skeleton(&rig));
    // The skeleton came after the component: attach by hand, as the
    // custom simulation's set-up does.
    simulation->Attach();
    ASSERT_NE(simulation->GetNode(), nullptr);
    EXPECT_EQ(again->GetSkeleton()->SimulationChainCount(), 2u);
    EXPECT_FALSE(simulation->NeedsSetUp());

    // Losing the transform stops the node and asks for a new set-up.
    CoTransform* transform = entity->GetCoTransform();
    // The transform is removed but not deleted, because the same object is added again below.
    // Unlike the skeleton's return, its return attaches the node without a call to Attach.
    entity->RemoveComponent(transform);
    EXPECT_EQ(simulation->GetNode(), nullptr);
    EXPECT_TRUE(simulation->NeedsSetUp());
    EXPECT_EQ(again->GetSkeleton()->SimulationChainCount(), 0u);
    entity->AddComponent(transform);
    EXPECT_NE(simulation->GetNode(), nullptr);
}

// One row of the ground test: who can supply the ground, and the plane the tail's simulation
// should receive.
struct GroundCase {
    const char* name;
    int32_t mode;
    int source;  // 0 the ray, 1 a controller double, 2 a ragdoll double
    // Read only for source 1. States 0 and 1, supported and sliding, let the controller supply the
    // ground; with 2 the ray decides.
    int32_t supportState;
    bool known;
    // The chain's groundOffset of 0.1 minus the height above the ground: 0.1 - 0.67 = -0.57 when
    // the ray finds the floor, and 0.1 - 0 = 0.1 when a controller or ragdoll puts the ground at
    // the entity itself.
    float offset;  // the chain's ground plane offset
};

TEST_F(CoSimulationTest, TheGroundComesFromTheRayTheControllerOrTheRagdoll) {
    const GroundCase cases[] = {
        {"a floor 1.0 below the raised start", 2, 0, 0, true, 0.1f - 0.67f},
        {"a supported controller", 2, 1, 0, true, 0.1f},
        {"a sliding controller", 2, 1, 1, true, 0.1f},
        {"an unsupported controller leaves it to the ray", 2, 1, 2, true, 0.1f - 0.67f},
        {"mode 0 with a ragdoll character", 0, 2, 0, true, 0.1f},
        {"mode 0 without a ragdoll", 0, 0, 0, false, 0.0f},
    };
    for (const GroundCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a world of its own, destroyed at the end of the pass, so no ground state
        // carries over to the next row.
        MakeWorld(WORLD_Game);
        AddFloor(-0.67f);
        test::SupportDouble* controller = c.source == 1 ? new test::SupportDouble() : nullptr;
        if (controller != nullptr)
            controller->SetSupportState(c.supportState);
        Entity* entity = MakeEntity("Grounded", vec3(), controller);
        if (c.source == 2) {
            ASSERT_TRUE(entity->AddComponent(new test::RagdollGroundDouble()));
        }
        CoSimulation* simulation = AddSimulation(*entity, false);
        CoSimulation::Chain& chain = simulation->GetChain(0);
        // Mode and offset are set after the component is built and before its first tick, which is
        // the one that looks for the ground.
        chain.groundMode = c.mode;
        chain.groundOffset = 0.1f;
        TickSimulation(*simulation);
        EXPECT_EQ(simulation->GroundKnown(), c.known);
        const VerletSim::Parameters& p = chain.simulation->Params();
        // In mode 0 without a ragdoll the floor is there but goes unused, so the plane must stay
        // inactive.
        EXPECT_EQ(p.groundPlaneActive != 0, c.known);
        // Ray hits lie within the kit's 0.01 tolerance of the surface.
        if (c.known) {
            EXPECT_NEAR(p.groundPlane.offset, c.offset, 0.011f);
            ExpectNear(p.groundPlane.normal, vec3(0, 1, 0), 1e-5f);
        }
        if (c.source == 0 && c.known) {
            // Positive although the floor lies at -0.67: this is how far the entity stands above
            // the ground.
            EXPECT_NEAR(simulation->GroundHeight(), 0.67f, 0.011f);
        }
        DestroyWorld();
    }
}

// Frame memory of fixed size.
class Arena : public SkinningFrameAllocator {
public:
    // Rounds up to whole 16-byte chunks, so 20 bytes take (20 + 15) / 16 = 2 chunks. Blocks start
    // zeroed and live as long as the arena.
    void* Allocate(size_t bytes) override {
        m_blocks.emplace_back((bytes + 15) / 16);
        return m_blocks.back().data();
    }

private:
    // The alignment of the chunk gives each block a 16-byte aligned start.
    struct alignas(16) Chunk {
        unsigned char bytes[16];
    };
    // One inner vector per allocation. When the outer vector grows, the inner ones are moved and
    // keep their storage, so pointers handed out earlier stay valid.
    std::vector<std::vector<Chunk>> m_blocks;
};

TEST_F(CoSimulationTest, TheSkinningTurnsTheTailTowardTheSimulatedDirections) {
    MakeWorld(WORLD_Game);
    Entity* entity = MakeEntity("Skinned");
    Skeleton* skeleton = AdoptSkeleton(*entity);
    CoSimulation* simulation = AddSimulation(*entity, false);
    // The tail swung down: positions and directions as a step leaves them.
    VerletSim& tail = *simulation->GetChain(0).simulation;
    // The tail hangs straight down from its first joint at (0, 1, -0.5), with the rest spacing of
    // 0.5, so no segment is stretched; the last particle ends at y = -1.
    for (uint32_t k = 0; k < tail.Count(); ++k)
        tail.Positions()[k] = vec4(0, 1.0f - 0.5f * float(k), -0.5f, 0);
    // Writing positions by hand leaves the directions stale, and the skinning reads both through
    // the chain view.
    tail.UpdateDirections();
    Arena arena;
    const SkinningBlockHeader* simulated = skeleton->GetSkinningMatrices(1, 1, 20, arena, nullptr);
    // With the views withdrawn, the second block holds the pose without simulation and serves as
    // the reference. The first block stays readable because the arena still holds it.
    skeleton->SetSimulationChains(nullptr, 0);
    const SkinningBlockHeader* plain = skeleton->GetSkinningMatrices(2, 2, 20, arena, nullptr);
    ASSERT_NE(simulated, nullptr);
    ASSERT_NE(plain, nullptr);
    // The root and the chain's first joint keep their matrices; the
    // others move onto the particles.
    EXPECT_EQ(std::memcmp(&simulated->matrices[0], &plain->matrices[0], sizeof(SkinningMatrix)), 0);
    EXPECT_EQ(std::memcmp(&simulated->matrices[1], &plain->matrices[1], sizeof(SkinningMatrix)), 0);
    // Joint 1 belongs to particle 0, so joint j goes with particle j - 1. Joint 3, for example, is
    // bound at (0, 1, -1.5) and must land on particle 2 at (0, 0, -0.5).
    for (int j = 2; j <= 5; ++j) {
        SCOPED_TRACE(j);
        // Bind position of joint j through its skinning matrix.
        const vec3 bind(0, 1, -0.5f * float(j));
        const SkinningMatrix& m = simulated->matrices[j];
        // The matrix has three rows with the translation in the last column, so the bind position
        // is multiplied as a point.
        const vec3 at(m.m[0][0] * bind.x + m.m[0][1] * bind.y + m.m[0][2] * bind.z + m.m[0][3],
                      m.m[1][0] * bind.x + m.m[1][1] * bind.y + m.m[1][2] * bind.z + m.m[1][3],
                      m.m[2][0] * bind.x + m.m[2][1] * bind.y + m.m[2][2] * bind.z + m.m[2][3]);
        ExpectNear(at, tail.Positions()[j - 1].xyz(), 1e-4f);
    }
}

}  // namespace
}  // namespace Yx
