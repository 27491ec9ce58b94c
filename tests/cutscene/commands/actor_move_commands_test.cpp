// The place and simulation commands over the cutscene test world: moves at
// once, over time, relative and to locators (one that is missing moves
// nothing); warps to a joint's heading; end locations applied when the run
// ends, also when skipped; hiding undone; walks that add and remove what
// they need; and the joint chains switched, re-weighted and given other
// data, each put back at its shot's or run's end.
#include "cutscene/commands/actor_move_commands.h"

#include <gtest/gtest.h>

#include <limits>

#include "animation/blend_stack.h"
#include "core/euler.h"
#include "cutscene/commands/posed_actor_world.h"
#include "game/ai/co_action_queue.h"
#include "navigation/co_navigation.h"
#include "object/entity/action.h"
#include "object/entity/state_machine.h"
#include "physics/simulation/co_custom_simulation.h"
#include "physics/simulation/co_simulation.h"
#include "physics/simulation/simulation_data.h"
#include "render/scene/co_render_mesh.h"

namespace Yx::test {
namespace {

// Half a second is 15 of these steps and one second is 30, but the rounded sum can fall just short
// of or just past the round value.
constexpr float kMoveTick = 1.0f / 30.0f;
const vec3 kMoveUp(0.0f, 1.0f, 0.0f);

// Adds to the posed-actor fixture a raised cutscene origin, comparisons of place and heading with
// a tolerance, and an actor that carries a one-chain simulation.
class ActorMoveTest : public PosedActorTest {
protected:
    // The cutscene's origin 50 units up.
    void RaiseOrigin() {
        // SetOrigin is not told which cutscene it is for, so the call is made while this scope
        // holds the test's own one as the current one.
        CurrentCutscene scope(&cutscene);
        CutsceneHelpers::Instance().SetOrigin(vec3(0.0f, 50.0f, 0.0f), Euler(0.0f, 0.0f, 0.0f));
    }
    // A result that is not a number compares false here, so it fails the check and cannot slip
    // through.
    static bool Near(const vec3& a, const vec3& b) { return (a - b).Length() < 1e-4f; }
    // Turns the local +z axis by the actor's world orientation. Comparing this vector avoids
    // comparing quaternions, where q and -q are the same rotation.
    static vec3 Forward(Entity& actor) {
        return quat::Rotate(vec3(0.0f, 0.0f, 1.0f), actor.GetCoTransform()->GetAbsOrientation());
    }
    // A simulation with one chain based at Hair, its node attached or not.
    template <class S>
    S* Simulated(Entity& actor, bool attached) {
        Skeletal(actor);
        // The simulation is handed to the actor through AddComponent and never deleted here, so
        // the returned pointer is good only while the actor keeps the component.
        auto* simulation = new S;
        EXPECT_TRUE(actor.AddComponent(simulation));
        // The chain must get index 0, because the tests read its weight back through GetChain(0).
        EXPECT_EQ(simulation->AddChain(Name::Intern("Hair"), 0, 0, 1.0f, 0.5f, 0.5f, 0.0f), 0);
        simulation->InitSimulations();
        simulation->AttachBlendNode(attached);
        return simulation;
    }
};

TEST_F(ActorMoveTest, AMoveEasesToItsTargetAndFinishesAfterItsDuration) {
    struct Case {
        const char* name;
        float duration;
        // Counts the Step calls after Start. A cut is still unfinished after Start and needs one
        // step to finish; a duration that is not a number behaves like a cut.
        int ticksToFinish;
    } cases[] = {
        {"cut", 0.0f, 1},
        {"one second", 1.0f, 30},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), 1},
    };
    RaiseOrigin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* actor = Actor("Mover");
        auto* move = Command<CcActorSetTransform>("Mover");
        move->position = vec3(0.0f, 0.0f, 10.0f);
        move->orientation = vec3(0.0f, 90.0f, 0.0f);
        move->duration = c.duration;
        StartCommand(cutscene, *move);
        int ticks = 0;
        // The limit of 100 makes a command that never finishes fail on the tick count below and
        // not hang the test.
        while (!move->IsFinished() && ticks < 100) {
            Step(*move, kMoveTick);
            ++ticks;
            // Fifteen steps give t = 0.5 and smoothstep 0.25 * (3 - 1) = 0.5, so the way from (0,
            // 0, 0) to (0, 50, 10) is half done at (0, 25, 5).
            if (c.duration == 1.0f && ticks == 15) {  // half way, smoothstep 0.5
                EXPECT_TRUE(Near(At(*actor), vec3(0.0f, 25.0f, 5.0f)));
            }
        }
        // Thirty steps of 1/30 s add up to just over one second.
        EXPECT_EQ(ticks, c.ticksToFinish);
        EXPECT_TRUE(Near(At(*actor), vec3(0.0f, 50.0f, 10.0f)));  // in cutscene space
        // The orientation is given in degrees: 90 about y turns the forward axis from +z to +x.
        EXPECT_TRUE(Near(Forward(*actor), vec3(1.0f, 0.0f, 0.0f)));
        EndRun(cutscene, move);
        actor->Destroy();
    }
}

TEST_F(ActorMoveTest, RelativeMovesTurnInTheActorsFrameAndLocatorsComeFromItsWorld) {
    Entity* actor = Actor("Mover", vec3(1.0f, 0.0f, 0.0f));
    // A quarter turn in radians, so the actor faces +x before the command turns it further.
    actor->GetCoTransform()->SetAbsOrientation(quat::FromAxisAngle(kMoveUp, 1.5707964f));
    auto* turn = Command<CcActorSetTransform>("Mover");
    turn->relative = true;
    turn->orientation = vec3(0.0f, 90.0f, 0.0f);
    turn->position = vec3(0.0f, 0.0f, 2.0f);  // along the world's z, not the actor's
    StartCommand(cutscene, *turn);
    // The offset is added to the start as it stands, (1, 0, 0) + (0, 0, 2). Turned into the
    // actor's frame it would have ended at (3, 0, 0). No Step was needed, as no duration is set.
    EXPECT_TRUE(Near(At(*actor), vec3(1.0f, 0.0f, 2.0f)));
    // The actor's own quarter turn and the command's add up to a half turn, from +z to -z.
    EXPECT_TRUE(Near(Forward(*actor), vec3(0.0f, 0.0f, -1.0f)));
    EndRun(cutscene, turn);

    Entity* mark = PlacedEntity(world->game, world->domain, "Mark", vec3(7.0f, 0.0f, 7.0f));
    // The mark is registered among the game's entity names and not bound to the cutscene, which is
    // where the command has to find it.
    world->game.EntityNames().Register(Name::Intern("Mark"), *mark);
    auto* toMark = Command<CcActorSetTransform>("Mover");
    toMark->locator = Name::Intern("Mark");
    StartCommand(cutscene, *toMark);
    EXPECT_TRUE(Near(At(*actor), vec3(7.0f, 0.0f, 7.0f)));
    EndRun(cutscene, toMark);

    // A locator nobody has moves nothing, and the command runs its time.
    auto* lost = Command<CcActorSetTransform>("Mover");
    lost->locator = Name::Intern("Nowhere");
    lost->duration = 0.5f;
    StartCommand(cutscene, *lost);
    EXPECT_FALSE(lost->Moves());
    // The check comes before each step, so the last one sees 14 steps, or 0.467 s. The fifteenth
    // lands on about 0.5 s, where rounding decides, so the finish is only checked after a
    // sixteenth.
    for (int tick = 0; tick < 15; ++tick) {
        EXPECT_FALSE(lost->IsFinished());
        Step(*lost, kMoveTick);
    }
    Step(*lost, kMoveTick);
    EXPECT_TRUE(lost->IsFinished());
    EXPECT_TRUE(Near(At(*actor), vec3(7.0f, 0.0f, 7.0f)));
    EndRun(cutscene, lost);
}

TEST_F(ActorMoveTest, AWarpToAJointTakesItsPlaceAndHeadingOnly) {
    Entity* carrier = Actor("Carrier", vec3(0.0f, 0.0f, 3.0f));
    Skeletal(*carrier);
    carrier->GetCoTransform()->SetAbsOrientation(
        quat::Multiply(quat::FromAxisAngle(kMoveUp, 1.5707964f), quat::FromAxisAngle(vec3(1.0f, 0.0f, 0.0f), 0.4f)));
    // The pose is brought up to date after the turn, so that the joint's place read below is that
    // of the turned and tilted carrier.
    CoSkeleton::Of(carrier)->ForcePoseUpdate(true);
    Transform joint;
    ASSERT_TRUE(CoSkeleton::Of(carrier)->GetJointWorldTransform(Name::Intern("Spine1"), joint));
    Entity* actor = Actor("Warped");
    // The checks follow both passes, so they hold only if the warp to a joint the carrier lacks
    // leaves the actor where the first warp put it.
    for (const char* name : {"Spine1", "NoSuchJoint"}) {
        auto* warp = Command<CcActorSetTransformToJoint>("Warped");
        warp->actorToAttachTo = Name::Intern("Carrier");
        warp->jointToAttachTo = Name::Intern(name);
        warp->attachmentOffset = vec3(0.0f, 1.0f, 0.0f);
        StartCommand(cutscene, *warp);
        EndRun(cutscene, warp);
    }
    // The offset stays upright: the carrier's tilt of 0.4 radians does not lean it over.
    EXPECT_TRUE(Near(At(*actor), joint.position + vec3(0.0f, 1.0f, 0.0f)));
    // The carrier's forward axis dips below the horizon, and only its quarter turn about y may
    // reach the actor.
    EXPECT_TRUE(Near(Forward(*actor), vec3(1.0f, 0.0f, 0.0f)));
    // A warp places the actor once and must not parent it to the carrier.
    EXPECT_EQ(actor->GetCoTransform()->GetParent(), nullptr);
}

TEST_F(ActorMoveTest, TheEndLocationIsAppliedWhenTheRunEndsAlsoFromASkip) {
    RaiseOrigin();
    Entity* mark = PlacedEntity(world->game, world->domain, "EndMark", vec3(9.0f, 0.0f, 9.0f));
    world->game.EntityNames().Register(Name::Intern("EndMark"), *mark);
    // The origin is at y = 50, so (0, 0, 4) in cutscene space is (0, 50, 4). From the start it is
    // (2, 0, 0) + (0, 0, 4), and from the mark (9, 0, 9) + (0, 0, 4). With a missing locator the
    // actor stays put and does not fall back to its start plus the offset.
    struct Case {
        const char* name;
        bool relative;
        const char* locator;
        bool skipping;
        vec3 expected;
    } cases[] = {
        {"cutscene space, locator ignored", false, "EndMark", false, vec3(0.0f, 50.0f, 4.0f)},
        {"from the start", true, "", false, vec3(2.0f, 0.0f, 4.0f)},
        {"from a locator", true, "EndMark", false, vec3(9.0f, 0.0f, 13.0f)},
        {"started while skipping", false, "", true, vec3(0.0f, 50.0f, 4.0f)},
        {"from a missing locator", true, "Nowhere", false, vec3(2.0f, 0.0f, 0.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* actor = Actor("Stander", vec3(2.0f, 0.0f, 0.0f));
        auto* end = Command<CcActorSetEndLocation>("Stander");
        end->relativeToStart = c.relative;
        end->locator = Name::Intern(c.locator);
        end->position = vec3(0.0f, 0.0f, 4.0f);
        end->skipFlag = c.skipping;
        StartCommand(cutscene, *end);
        // The command stays unfinished after Start, since its work is done only when the run ends.
        EXPECT_FALSE(end->IsFinished());
        EXPECT_TRUE(Near(At(*actor), vec3(2.0f, 0.0f, 0.0f)));  // not before the end
        EndRun(cutscene, end);
        EXPECT_TRUE(Near(At(*actor), c.expected));
        actor->Destroy();
    }
}

TEST_F(ActorMoveTest, AHiddenActorIsShownAgainWhenTheRunEnds) {
    Entity* actor = Actor("Shy");
    actor->AddCoRenderMesh();
    auto* hide = Command<CcActorSetVisible>("Shy");
    hide->visible = false;
    StartCommand(cutscene, *hide);
    EXPECT_FALSE(CutsceneTestWorld::Shown(actor));
    EndRun(cutscene, hide);
    EXPECT_TRUE(CutsceneTestWorld::Shown(actor));
    // Left with its default setting, the command has to leave the actor shown after its run as
    // well.
    auto* show = Command<CcActorSetVisible>("Shy");
    StartCommand(cutscene, *show);
    EndRun(cutscene, show);
    EXPECT_TRUE(CutsceneTestWorld::Shown(actor));
}

TEST_F(ActorMoveTest, AWalkAddsWhatItNeedsForTheRunAndEndsWithItsActions) {
    Entity* actor = Actor("Walker");
    auto* walk = Command<CcActorTraverse>("Walker");
    walk->position = vec3(0.0f, 0.0f, 20.0f);
    StartCommand(cutscene, *walk);
    // The test added neither component, so both can only come from the command's Start.
    auto* navigation = actor->GetComponent<CoNavigation>();
    auto* queue = actor->GetComponent<CoActionQueue>();
    ASSERT_NE(navigation, nullptr);
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(navigation->skipPathMoveHook, 1);
    EXPECT_FALSE(walk->IsFinished());
    Step(*walk, kMoveTick);
    EXPECT_FALSE(walk->IsFinished());  // the walk is queued
    // Empties the queue without walking the 20 units. The command notices on its next Step that
    // its actions are gone.
    queue->GetStateMachine()->GetRootAction().AbortChildren();
    Step(*walk, kMoveTick);
    EXPECT_TRUE(walk->IsFinished());
    // The hook is given back as soon as the walk finishes, while the added components stay until
    // the run ends.
    EXPECT_EQ(navigation->skipPathMoveHook, 0);
    EndRun(cutscene, walk);
    // EndRun removes both components, so the two pointers taken above must not be used after it.
    EXPECT_EQ(actor->GetComponent<CoNavigation>(), nullptr);
    EXPECT_EQ(actor->GetComponent<CoActionQueue>(), nullptr);

    // Nobody to walk: done at once.
    auto* nobody = Command<CcActorTraverse>("Nobody");
    StartCommand(cutscene, *nobody);
    EXPECT_TRUE(nobody->IsFinished());
    EndRun(cutscene, nobody);
}

TEST_F(ActorMoveTest, TheChainsAreSwitchedAndReweightedUntilTheirShotOrRunEnds) {
    Entity* actor = Actor("Hairy");
    auto* simulation = Simulated<CoSimulation>(*actor, true);
    ASSERT_NE(simulation->GetNode(), nullptr);

    // Asking for what it has changes nothing, and nothing is put back.
    auto* same = Command<CcActorToggleSimulation>("Hairy");
    same->simulationEnabled = true;
    StartCommand(cutscene, *same);
    EndRun(cutscene, same);
    EXPECT_NE(simulation->GetNode(), nullptr);
    auto* off = Command<CcActorToggleSimulation>("Hairy");
    // Left at its default, the command asks for the simulation to be off: the node goes in Start
    // and comes back in EndRun.
    StartCommand(cutscene, *off);
    EXPECT_EQ(simulation->GetNode(), nullptr);
    EndRun(cutscene, off);
    EXPECT_NE(simulation->GetNode(), nullptr);

    // One simulation serves all rows, so each must leave the weight at 1. A plain change to 0.25
    // lasts past the shot to the run's end, a shot-only one ends with the shot, and a skipped
    // start, a joint without a chain or a weight that is not a number changes nothing.
    struct Case {
        const char* joint;
        float weight;
        bool shotOnly;
        bool skipping;
        float afterStart;
        float afterShot;
    } cases[] = {
        {"Hair", 0.25f, false, false, 0.25f, 0.25f},
        {"Hair", 0.25f, true, false, 0.25f, 1.0f},
        {"Hair", 0.25f, false, true, 1.0f, 1.0f},
        {"Head", 0.25f, false, false, 1.0f, 1.0f},  // no chain is based there
        {"Nothing", 0.25f, false, false, 1.0f, 1.0f},
        {"Hair", std::numeric_limits<float>::quiet_NaN(), false, false, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joint);
        auto* weight = Command<CcActorSetSimulationWeight>("Hairy");
        weight->baseJoint = Name::Intern(c.joint);
        weight->weight = c.weight;
        weight->currentShotOnly = c.shotOnly;
        weight->skipFlag = c.skipping;
        StartCommand(cutscene, *weight);
        EXPECT_FLOAT_EQ(simulation->GetChain(0).weight, c.afterStart);
        // Changed() has to be true just in the rows where the weight really moved away from 1.
        EXPECT_EQ(weight->Changed(), c.afterStart != 1.0f);
        EndShot(cutscene, *weight);
        EXPECT_FLOAT_EQ(simulation->GetChain(0).weight, c.afterShot);
        EndRun(cutscene, weight);
        EXPECT_FLOAT_EQ(simulation->GetChain(0).weight, 1.0f);
    }
}

TEST_F(ActorMoveTest, OtherSimulationDataIsAskedForAndTheUsedOnePutBack) {
    // The two resources have the same content and differ only in name, because the test compares
    // references and not data. They must be loaded before Resolve looks them up.
    ASSERT_NE(AddFile("simulation.pak", {{"Base", &SimulationData::StaticRsDescriptor(), MungedText("SimulationData { }")},
                                          {"Swapped", &SimulationData::StaticRsDescriptor(),
                                           MungedText("SimulationData { }")}}),
              nullptr);
    const RsRef<SimulationData> base = RsRef<SimulationData>::Resolve("Base");
    const RsRef<SimulationData> swapped = RsRef<SimulationData>::Resolve("Swapped");
    Entity* actor = Actor("Caped");
    auto* custom = Simulated<CoCustomSimulation>(*actor, false);
    // This is the reference the command has to remember and put back.
    custom->SetDataReference(base);
    for (bool shotOnly : {false, true}) {
        SCOPED_TRACE(shotOnly ? "shot only" : "whole run");
        auto* data = Command<CcActorSetSimulationData>("Caped");
        data->simData = swapped;
        data->currentShotOnly = shotOnly;
        StartCommand(cutscene, *data);
        // The request is read, not the data in use, so no simulation step is needed to see the
        // change.
        EXPECT_EQ(custom->GetPendingData(), swapped);
        EndShot(cutscene, *data);
        // Only the shot-only command gives the data back here; the other keeps its own until
        // EndRun.
        EXPECT_EQ(custom->GetPendingData(), shotOnly ? base : swapped);
        EndRun(cutscene, data);
        EXPECT_EQ(custom->GetPendingData(), base);
    }
}

}  // namespace
}  // namespace Yx::test
