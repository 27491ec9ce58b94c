// Taking actors over: the physics frozen and given back in the state it was
// found in, the controller held and released, the focus removed, each change
// undone with its command last first, and a created actor's team.
#include <gtest/gtest.h>

#include "cutscene/commands/cutscene_resources.h"
#include "cutscene/commands/game_cutscene_services.h"
#include "cutscene/support/cutscene_test_world.h"
#include "game/buffs/co_team.h"
#include "game/player/co_controller.h"
#include "navigation/co_locomotion.h"
#include "object/entity/state.h"
#include "object/entity/state_machine.h"
#include "object/prototype/prototype.h"
#include "object/reflection/rtti_define.h"
#include "physics/character/co_physics_character.h"
#include "platform/physkit/pk_test_support.h"

namespace Yx::test {

// A controller that a cutscene may hold: Roaming until held in Held.
class HeldState : public CoController::BaseState {
    YX_RTTI_DECLARE(HeldState)
};
class RoamingState : public CoController::BaseState {
    YX_RTTI_DECLARE(RoamingState)
};
class HoldableController : public CoController {
    YX_RTTI_DECLARE(HoldableController)
public:
    // Reads a plain member, so a test can turn the refusal on for one controller without another
    // class.
    bool AcceptsCutsceneControl() const override { return accepts; }
    // Must spell the reflected name of HeldState: the tests compare the held controller's current
    // state name with this same text.
    Name GetCutsceneStateName() const override { return Name::Intern("HeldState"); }
    bool ReselectsAfterCutscene() const override { return true; }
    // States are stored in the order they are added, so HeldState is index 0 and RoamingState
    // index 1. The switch to index 1 makes the controller start out roaming; swapping the two
    // AddState calls would start it in the held state and make the checks for a change of state
    // meaningless.
    void OnAdded() override {
        StateMachine& machine = GetOrCreateStateMachine();
        machine.AddState(new HeldState);
        machine.AddState(new RoamingState);
        machine.SwitchTo(machine.StateAt(1));
    }
    // Has to be set before the take-over is asked for; the refusing test clears it even before the
    // component is added.
    bool accepts = true;
};
class TestLocomotion : public CoLocomotion {
    YX_RTTI_DECLARE(TestLocomotion)
public:
    float GetMaxSpeed(float) const override { return 4.0f; }
};

YX_RTTI_DEFINE(HeldState, CoController::BaseState)
YX_RTTI_DEFINE(RoamingState, CoController::BaseState)
YX_RTTI_DEFINE(HoldableController, CoController)
YX_RTTI_DEFINE(TestLocomotion, CoLocomotion)

namespace {

// Gives an empty string when the machine has no current state, so that EXPECT_STREQ reports a
// mismatch instead of comparing a null pointer. The component must already have a state machine,
// because the pointer to it is used unchecked.
const char* StateName(const Component& component) {
    const State* state = component.GetStateMachine()->GetCurrentState();
    return state != nullptr ? state->GetType().GetName().CStr() : "";
}

// The physics kit around the world: started before it, stopped after its
// entities are gone (every block back).
struct KitScope {
    // The memory member is constructed before this body runs and destroyed after the destructor's
    // body, so the kit has its allocator for the whole of its life.
    KitScope() { StartTestKit(memory); }
    ~KitScope() { StopTestKit(memory); }
    CountingMemory memory;
};

class CutsceneTakeOverTest : public ::testing::Test {
protected:
    // The world holds only a pointer to services, and services is destroyed before world because
    // it is declared after it. The destructor's body therefore clears the pointer while both still
    // exist.
    CutsceneTakeOverTest() { world.services.takeOver = &services; }
    ~CutsceneTakeOverTest() override { world.services.takeOver = nullptr; }

    // A character in the Game world, on the ground or static.
    CoPhysicsCharacter* Character(const char* name, bool isStatic) {
        // The component is attached before a physics state is chosen. Layer 3 and a spin of 2
        // about y are given afterwards, so that the values a freeze imposes, layer 15 and no spin,
        // differ from what was there.
        auto* character = new CoPhysicsCharacter;
        Entity* entity = world.Make(world.game, name);
        EXPECT_TRUE(entity->AddComponent(character));
        if (isStatic)
            character->EnterPhysStatic();
        else
            character->SwitchToState(CoPhysicsCharacter::kPhysOnGround);
        character->SetCollisionLayer(3);
        character->SetAngularVelocity(vec3(0.0f, 2.0f, 0.0f));
        return character;
    }

    // Declaration order matters: the kit is built first and destroyed last, so the world's
    // entities hand back their blocks before the kit is stopped and its memory checked.
    KitScope kit;
    CutsceneTestWorld world;
    GameCutsceneServices services;
};

TEST_F(CutsceneTakeOverTest, FrozenPhysicsComesBackInTheStateItWasFoundIn) {
    // One row for a walking character and one for a static one. The machine of the first selects
    // its own states again once released, while the static one must stay static and not start
    // selecting.
    struct Case {
        bool isStatic;
        const char* after;
        bool reselects;
    };
    for (const Case& c : {Case{false, "CoPhysicsCharacter::PhysOnGround", true},
                          Case{true, "CoPhysicsCharacter::PhysStatic", false}}) {
        SCOPED_TRACE(c.after);
        CoPhysicsCharacter* character = Character(c.isStatic ? "Statue" : "Walker", c.isStatic);
        Entity& entity = *character->GetEntity();
        // The probe is never started. It only carries the undo records that the helper attaches to
        // it, and deleting it is what runs them.
        auto* command = new Probe(world.log, "freeze", 0.0f);
        CutsceneHelpers::Instance().FreezePhysics(*command, entity);
        // The count shows that the freeze is recorded as three separate undo steps on the command,
        // so it needs no call of its own to be reversed.
        EXPECT_EQ(command->UndoRecordCount(), 3u);
        EXPECT_STREQ(StateName(*character), "CoPhysicsCharacter::PhysRootOnly");
        EXPECT_EQ(character->GetCollisionLayer(), 15);
        EXPECT_TRUE(character->IsDeregistered());
        EXPECT_EQ(character->GetAngularVelocity(), vec3());

        delete command;
        StateMachine& machine = *character->GetStateMachine();
        EXPECT_STREQ(StateName(*character), c.after);
        // Both rows were given layer 3 by Character, yet the layer after the undo is 1 for both.
        EXPECT_EQ(character->GetCollisionLayer(), 1);
        EXPECT_FALSE(character->IsDeregistered());
        EXPECT_EQ(machine.IsAutoSelect(), c.reselects);
        // A machine that selects again comes back with 0.5 on its timer; the static one, which
        // does not, keeps 0.
        EXPECT_FLOAT_EQ(machine.Timer(), c.reselects ? 0.5f : 0.0f);
    }
}

TEST_F(CutsceneTakeOverTest, TakingControlHoldsTheControllerAndFocusUntilTheCommandGoes) {
    CoPhysicsCharacter* character = Character("Grunt", false);
    Entity& entity = *character->GetEntity();
    auto* controller = new HoldableController;
    auto* locomotion = new TestLocomotion;
    ASSERT_TRUE(entity.AddComponent(controller));
    ASSERT_TRUE(entity.AddComponent(locomotion));
    int32_t aiSlot = -1;
    // A look-at request that exists before the take-over lets the test tell the cutscene's request
    // from an earlier one: a different slot must win while the command lives, and this one must
    // win again afterwards.
    locomotion->SetLookAtPosition(aiSlot, vec3(5.0f, 0.0f, 0.0f), CoLocomotion::kKind_LookAt, 3, false);
    // A throttle other than zero, so that the zero read after TakeControl proves it was cleared.
    locomotion->SetThrottle(vec3(1.0f, 0.0f, 0.0f));

    auto* command = new Probe(world.log, "take", 0.0f);
    // The entity has a physics character, a controller and a locomotion component, so this one
    // call has to deal with all three.
    CutsceneHelpers::Instance().TakeControl(*command, entity);
    // The controller's hold and the focus, then the physics' three.
    EXPECT_EQ(command->UndoRecordCount(), 5u);
    EXPECT_STREQ(StateName(*controller), "HeldState");
    EXPECT_TRUE(controller->GetStateMachine()->IsLocked());
    EXPECT_EQ(locomotion->GetThrottle(), vec3());
    const int32_t focus = locomotion->WinningRequest(CoLocomotion::kKind_LookAt);
    ASSERT_GE(focus, 0);
    EXPECT_NE(focus, aiSlot);
    // One request wins for both kinds, so the body is turned by the same slot that directs the
    // look.
    EXPECT_EQ(locomotion->WinningRequest(CoLocomotion::kKind_Body), focus);

    // A second hold of a locked machine gives up and changes nothing.
    CutsceneResource::SetComponentState second(entity, *controller, Name::Intern("RoamingState"),
                                               Name::Intern("RoamingState"), false);
    // The machine is already locked by the command's hold. The object is a local and is destroyed
    // only after the checks below, so it plays no part in the release they observe.
    EXPECT_FALSE(second.Applied());
    EXPECT_STREQ(StateName(*controller), "HeldState");

    delete command;
    EXPECT_STREQ(StateName(*controller), "RoamingState");
    EXPECT_FALSE(controller->GetStateMachine()->IsLocked());
    // HoldableController says that it reselects after a cutscene, and its timer gets the same 0.5
    // as the walking character's in the physics test.
    EXPECT_FLOAT_EQ(controller->GetStateMachine()->Timer(), 0.5f);
    // Removing the cutscene's request is enough: the earlier one was outranked, not overwritten,
    // and wins again by itself.
    EXPECT_EQ(locomotion->WinningRequest(CoLocomotion::kKind_LookAt), aiSlot);
    EXPECT_STREQ(StateName(*character), "CoPhysicsCharacter::PhysOnGround");
}

TEST_F(CutsceneTakeOverTest, RecordsUndoLastFirstAndLeaveAGoneEntityAlone) {
    CoPhysicsCharacter* character = Character("Walker", false);
    Entity& entity = *character->GetEntity();
    const Name ground = Name::Intern("CoPhysicsCharacter::PhysOnGround");
    const Name air = Name::Intern("CoPhysicsCharacter::PhysInAir");
    const Name root = Name::Intern("CoPhysicsCharacter::PhysRootOnly");
    auto* command = new Probe(world.log, "twice", 0.0f);
    // First: into the air, back on the ground; second: root only, back in
    // the air. Last first ends on the ground.
    command->AddUndoRecord(new CutsceneResource::SetComponentState(entity, *character, air, ground, false));
    // Each record applies its state when it is constructed, which is why the character is already
    // root-only before anything is undone. Undoing in reverse goes root only, in the air, on the
    // ground; undoing in order of creation would go to the ground and then end in the air.
    command->AddUndoRecord(new CutsceneResource::SetComponentState(entity, *character, root, air, false));
    EXPECT_STREQ(StateName(*character), "CoPhysicsCharacter::PhysRootOnly");
    delete command;
    EXPECT_STREQ(StateName(*character), "CoPhysicsCharacter::PhysOnGround");

    // The entity goes before its command: nothing is touched.
    auto* late = new Probe(world.log, "late", 0.0f);
    CutsceneHelpers::Instance().FreezePhysics(*late, entity);
    // Destroyed before its command on purpose. The component is still read below, so this relies
    // on Destroy not freeing it at once.
    entity.Destroy();
    delete late;
    // Layer 15 and the missing registration are the frozen values; an undo that had run would have
    // given layer 1 and registered the character again.
    EXPECT_EQ(character->GetCollisionLayer(), 15);
    EXPECT_TRUE(character->IsDeregistered());
}

TEST_F(CutsceneTakeOverTest, AControllerThatRefusesCutscenesKeepsItsStateAndARagdolllessEntityIsFine) {
    Entity* entity = world.Make(world.game, "Pilot");
    auto* controller = new HoldableController;
    controller->accepts = false;
    ASSERT_TRUE(entity->AddComponent(controller));
    auto* command = new Probe(world.log, "refused", 0.0f);
    CutsceneHelpers::Instance().DisableController(*command, *entity);
    // A refusal leaves no record behind, so deleting the command has nothing to undo.
    EXPECT_EQ(command->UndoRecordCount(), 0u);
    EXPECT_STREQ(StateName(*controller), "RoamingState");
    delete command;
}

TEST_F(CutsceneTakeOverTest, ACreatedActorTakesItsTeamUnlessToldToKeepIt) {
    Cutscene cutscene;
    // Makes the local cutscene the current one for as long as the scope lives, which covers both
    // calls to FindOrCreateActor.
    CurrentCutscene scope(&cutscene);
    RTTIPrototype prototype;
    Entity* blue = CutsceneHelpers::Instance().FindOrCreateActor(&prototype, Name::Intern("Blue"), WORLD_Game, vec3(),
                                                                 quat(), 4);
    ASSERT_NE(blue, nullptr);
    ASSERT_NE(CoTeam::Of(blue), nullptr);
    EXPECT_EQ(CoTeam::Of(blue)->GetTeam(), 4);
    // A different name from the first actor's, so that the call creates an entity instead of
    // finding Blue with its team already set.
    Entity* plain = CutsceneHelpers::Instance().FindOrCreateActor(&prototype, Name::Intern("Plain"), WORLD_Game,
                                                                  vec3(), quat(), -2);
    ASSERT_NE(plain, nullptr);
    // With -2 the actor gets no team component at all, which is stronger than having one that
    // holds some default team.
    EXPECT_EQ(CoTeam::Of(plain), nullptr);
}

}  // namespace
}  // namespace Yx::test
