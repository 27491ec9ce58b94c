// The entity and effect commands over the cutscene test world: actors found,
// taken over or created by the forms of their names, placed by a locator,
// given back or removed at the end with their interactivity restored;
// entities killed and removed; effects gated by the game's set-up, placed
// in cutscene space and killed or let finish; and a run stopped early or
// restarted for a loop that leaves nothing of its own behind.
#include "cutscene/commands/entity_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/euler.h"
#include "core/quat.h"
#include "cutscene/commands/command_test_support.h"
#include "cutscene/commands/game_cutscene_services.h"
#include "cutscene/support/cutscene_test_world.h"
#include "effects/effect_ground.h"
#include "effects/event.h"
#include "game/combat/co_damageable.h"
#include "object/prototype/compiled_prototype.h"
#include "object/prototype/prototype_parser.h"

namespace Yx::test {
namespace {

// Differs from the heights at which the tests place actors, such as 7, so that a snap to the
// ground shows up as a changed y.
constexpr float kGround = 1.5f;

// Ignores the position and reports the same height everywhere, so a snapped actor keeps its x and
// z and only its y changes.
bool FlatGround(int32_t, const vec3&, float& height) {
    height = kGround;
    return true;
}

// The strict comparison is false when a coordinate is NaN, so a broken position can't pass as a
// near one.
bool Near(const vec3& a, const vec3& b) { return (a - b).Length() < 0.001f; }

class EntityCommandTest : public ::testing::Test {
protected:
    // Replaces the process-wide ground queries and keeps the previous set in the last member, so
    // the world is built before the swap. The destructor puts the old set back before the world is
    // torn down.
    EntityCommandTest() : m_previousGround(SetEffectGroundQueries(EffectGroundQueries{&FlatGround, nullptr, nullptr})) {
        static const char text[] = "Prototype { Name = CutsceneGrunt; Components = [CoTransform {}]; }";
        grunt = CompilePrototypeText(text, std::strlen(text));
    }
    ~EntityCommandTest() override { SetEffectGroundQueries(m_previousGround); }

    // Returns a command that has not been started and has no owner yet. A test passes it on to
    // EndRun or places it in a timeline, and doesn't touch it after that.
    CcCreateEntity* Creator(const char* actor, const vec3& position = vec3()) {
        auto* command = new CcCreateEntity;
        command->actorName = Name::Intern(actor);
        command->prototypeName = grunt;
        command->position = position;
        return command;
    }
    // Matches a whole line exactly, and searches the world's log, not the separate log that
    // RecordingEffects keeps.
    bool Logged(const std::string& line) const {
        return std::find(world.log.begin(), world.log.end(), line) != world.log.end();
    }
    static vec3 Where(Entity* entity) { return entity->GetCoTransform()->GetAbsPosition(); }

    CutsceneTestWorld world;
    PrototypeRef grunt;
    Cutscene cutscene;

private:
    EffectGroundQueries m_previousGround;
};

TEST_F(EntityCommandTest, ActorNamesFindTakeOverOrCreate) {
    ASSERT_TRUE(grunt);
    // The player needs a transform before a command can place it; without one, Where would have
    // nothing to read.
    ASSERT_TRUE(world.playerOne->AddComponent(new CoTransform));
    Entity* boss = PlacedEntity(world.game, world.domain, "BossEntity");
    // What a row expects follows from the form of its name. A plain or ^ name falls back to
    // creating an entity when nothing is found, whereas $Ghost and a bare ^ give no actor and
    // create nothing.
    struct Case {
        const char* name;
        bool bindBoss;
        bool keepAlive;
        bool acted;      // an actor came of it
        bool created;    // a new entity
        const char* dollar;  // also reachable as, or null
        bool destroyed;  // at the end of the run
    } cases[] = {
        {"PlayerOne", false, false, true, false, nullptr, false},
        {"Grunt", false, false, true, true, nullptr, true},
        {"Grunt", false, true, true, true, nullptr, false},
        {"^Boss", true, false, true, false, "$Boss", false},
        {"^Boss", false, false, true, true, "$Boss", true},
        {"$Ghost", false, false, false, false, nullptr, false},
        {"^", false, false, false, false, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << (c.bindBoss ? " bound" : "") << (c.keepAlive ? " kept" : ""));
        // A new cutscene for each row keeps the bindings of one row from being found by the next,
        // which matters for the two rows named ^Boss.
        Cutscene run;
        if (c.bindBoss)
            run.BindActor(Name::Intern("^Boss"), boss);
        // Only the difference is checked, so entities left by earlier rows, such as the kept
        // Grunt, don't disturb the count.
        const uint32_t before = world.game.EntityCount();
        CcCreateEntity* command = Creator(c.name, vec3(4.0f, 7.0f, 2.0f));
        command->keepAliveAfterCutscene = c.keepAlive;
        StartCommand(run, *command);
        Entity* actor = command->Actor();
        EXPECT_EQ(actor != nullptr, c.acted);
        EXPECT_EQ(world.game.EntityCount() - before, c.created ? 1u : 0u);
        if (actor == nullptr) {
            EndRun(run, command);
            continue;
        }
        EXPECT_TRUE(Near(Where(actor), vec3(4.0f, 7.0f, 2.0f)));
        // Converting one side to std::string compares the text; two const char pointers would be
        // compared by address.
        if (c.name == std::string("PlayerOne")) {
            EXPECT_EQ(actor, world.playerOne);
        }
        if (c.bindBoss) {
            EXPECT_EQ(actor, boss);
        }
        if (c.dollar != nullptr) {
            // The lookup by the $ name depends on the current cutscene, because that is where the
            // actor was bound.
            CurrentCutscene scope(&run);
            EXPECT_EQ(CutsceneHelpers::Instance().FindActor(Name::Intern(c.dollar)), actor);
        }
        EXPECT_TRUE(Logged(std::string("disable controller ") + actor->CStr()));
        EndRun(run, command);
        // An actor is destroyed only if this command created it and was not told to keep it: the
        // player and the bound boss stay, and so does the kept Grunt.
        EXPECT_EQ(actor->IsDestroyed(), c.destroyed);
        // What stays is snapped to the ground.
        if (!actor->IsDestroyed()) {
            EXPECT_TRUE(Near(Where(actor), vec3(4.0f, kGround, 2.0f)));
        }
        // Both Grunt rows expect the same line, so a line left from the first would let the second
        // pass without having taken its actor over.
        world.log.clear();
    }
}

// With the mark at (10, 0, 5) and an offset of (1, 0, 0), the actor stands at (11, 0, 5) in both
// rows. In the second the mark is turned by 90 degrees; turning the offset with it would move the
// actor along z instead. The yaws are simply summed, 90 + 30 = 120.
TEST_F(EntityCommandTest, ALocatorsPlaceIsAddedUnrotatedAndItsAnglesComponentWise) {
    Entity* mark = PlacedEntity(world.game, world.domain, "Mark", vec3(10.0f, 0.0f, 5.0f));
    mark->SetName(Name::Intern("Mark"));
    struct Case {
        float locatorYaw;
        float orientationYaw;
    } cases[] = {{0.0f, 0.0f}, {90.0f, 30.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locatorYaw);
        mark->GetCoTransform()->SetAbsOrientation(quat::FromEuler(Euler(0.0f, c.locatorYaw, 0.0f)));
        CcCreateEntity* command = Creator("Placed", vec3(1.0f, 0.0f, 0.0f));
        command->locator = Name::Intern("Mark");
        command->orientation = vec3(0.0f, c.orientationYaw, 0.0f);
        StartCommand(cutscene, *command);
        Entity* actor = command->Actor();
        ASSERT_NE(actor, nullptr);
        EXPECT_TRUE(Near(Where(actor), vec3(11.0f, 0.0f, 5.0f)));
        // Converted back from the rotation actually stored, so the check covers the whole way from
        // angles to quaternion and not just the sum.
        const Euler angles = quat::ToEuler(actor->GetCoTransform()->GetAbsTransform().rotation);
        EXPECT_NEAR(angles.y, c.locatorYaw + c.orientationYaw, 0.01f);
        EndRun(cutscene, command);
    }
    // A place that is not a number puts nobody anywhere.
    CcCreateEntity* bad = Creator("Nowhere", vec3(std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f));
    StartCommand(cutscene, *bad);
    // The name and the prototype are both usable here, so the NaN in the position is the only
    // reason for having no actor.
    EXPECT_EQ(bad->Actor(), nullptr);
    EndRun(cutscene, bad);
}

TEST_F(EntityCommandTest, InteractivityIsLeftAloneWhenTheCommandKeepsIt) {
    CcCreateEntity* command = Creator("Free");
    command->enableGameInteractivity = true;
    StartCommand(cutscene, *command);
    ASSERT_NE(command->Actor(), nullptr);
    // The actor exists, as asserted above, so the absence of both lines means that the take-over
    // was left out and not that the command failed.
    EXPECT_FALSE(Logged("disable controller Free"));
    EXPECT_FALSE(Logged("freeze physics Free"));
    EndRun(cutscene, command);
}

TEST_F(EntityCommandTest, TheCreatedActorGoesEvenWhenItsNameWasRebound) {
    CcCreateEntity* command = Creator("Grunt");
    StartCommand(cutscene, *command);
    Entity* made = command->Actor();
    ASSERT_NE(made, nullptr);
    Entity* other = PlacedEntity(world.game, world.domain, "Other");
    // From here on the name leads to another entity. The command must therefore remember the
    // entity it made; looking it up by name at the end would destroy the wrong one.
    cutscene.BindActor(Name::Intern("Grunt"), other);
    EndRun(cutscene, command);
    EXPECT_TRUE(made->IsDestroyed());
    EXPECT_FALSE(other->IsDestroyed());
    // The end of the command also leaves the newer binding in place, since it no longer refers to
    // the command's own actor.
    EXPECT_EQ(cutscene.BoundActor(Name::Intern("Grunt")), other);
}

TEST_F(EntityCommandTest, APreloadMeshIsMadeAheadFromTheCompiledPrototypeAndFreed) {
    static const char text[] = "Prototype { Name = CutsceneMeshed; Components = [CoTransform {}, CoRenderMesh {}]; }";
    const PrototypeRef meshed = CompilePrototypeText(text, std::strlen(text));
    ASSERT_TRUE(meshed);
    // The switch is shared by the whole process, so its old value is kept and put back at the end
    // for the tests that follow.
    const bool wasCompiling = AreCompiledPrototypesEnabled();
    SetCompiledPrototypesEnabled(true);
    CcCreateEntity* command = Creator("Meshed");
    command->prototypeName = meshed;
    // Called without a start, because a preload comes ahead of it. The mesh can be made this early
    // since the prototype has a CoRenderMesh component and compiled prototypes are switched on.
    EXPECT_TRUE(command->Preload(1.0f, false));
    EXPECT_NE(command->PreloadMesh(), nullptr);
    // A skipped run makes none.
    CcCreateEntity* skipped = Creator("Skipped");
    skipped->prototypeName = meshed;
    skipped->skipFlag = true;
    // Still answers true although there is no mesh, so a caller waiting for the preload is not
    // held up by a command that will be skipped.
    EXPECT_TRUE(skipped->Preload(1.0f, false));
    EXPECT_EQ(skipped->PreloadMesh(), nullptr);
    EndRun(cutscene, skipped);
    EndRun(cutscene, command);
    // Restored only after both commands have ended, so the preloaded mesh is released under the
    // same setting it was made with.
    SetCompiledPrototypesEnabled(wasCompiling);
}

TEST_F(EntityCommandTest, KillingPlaysTheDeathOrDestroysAndRemovingUnbinds) {
    // A damageable without a death state of its own is removed by its death:
    // every case ends destroyed, only the kill takes the health.
    struct Case {
        // With a damageable, a plain kill works through its health and leaves 0.
        // destroyImmediately goes past the health, which stays at a fraction of 1, and an entity
        // without a damageable is destroyed directly.
        bool damageable;
        bool destroyImmediately;
        float health;
    } cases[] = {{true, false, 0.0f}, {true, true, 1.0f}, {false, false, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.damageable << c.destroyImmediately);
        // The distance from the start of the array is the row's index, giving Target0 to Target2,
        // so a kill by name can't hit the target of another row.
        const std::string name = "Target" + std::to_string(&c - cases);
        Entity* target = PlacedEntity(world.game, world.domain, name.c_str());
        target->SetName(Name::Intern(name.c_str()));
        CoDamageable* damageable = nullptr;
        if (c.damageable) {
            damageable = new CoDamageable;
            damageable->SetMaxHealth(50.0f);
            ASSERT_TRUE(target->AddComponent(damageable));
        }
        auto* kill = new CcKillEntity;
        kill->entityName = Name::Intern(name.c_str());
        kill->destroyImmediately = c.destroyImmediately;
        StartCommand(cutscene, *kill);
        // Checked before the run ends: the kill takes effect at the start of the command, not in
        // its cleanup.
        EXPECT_TRUE(target->IsDestroyed());
        if (damageable != nullptr) {
            // Read from the component after its entity was destroyed, which works because Destroy
            // does not free it immediately.
            EXPECT_EQ(damageable->GetHealthFraction(), c.health);
        }
        EndRun(cutscene, kill);
        // Passed over when the expectation above holds; it only keeps a failed row from leaving
        // its target alive for later ones.
        if (!target->IsDestroyed())
            target->Destroy();
    }
    // There is nothing to assert for an unknown name: the command has to start and end without an
    // entity to act on.
    auto* unknown = new CcKillEntity;
    unknown->entityName = Name::Intern("NobodyAtAll");
    StartCommand(cutscene, *unknown);
    EndRun(cutscene, unknown);

    Entity* extra = PlacedEntity(world.game, world.domain, "Extra");
    cutscene.BindActor(Name::Intern("Extra"), extra);
    auto* remove = new CcRemoveEntity;
    remove->actorName = Name::Intern("Extra");
    StartCommand(cutscene, *remove);
    EXPECT_TRUE(extra->IsDestroyed());
    // Removing clears the binding as well as destroying the entity, so later commands of the same
    // cutscene don't find a dead actor under that name.
    EXPECT_EQ(cutscene.BoundActor(Name::Intern("Extra")), nullptr);
    EndRun(cutscene, remove);
}

// The local option source says the opposite of the set-up: the set-up wins.
bool LocalGoreOff(bool& goreOn) {
    goreOn = false;
    return true;
}

TEST_F(EntityCommandTest, EffectsFollowTheGamesGatesNotTheLocalOptions) {
    RecordingEffects effects;
    // Swapped for the whole test and put back at its end. Since this source reports gore off, the
    // first row can spawn its goreOnly effect only if the session's setting is the one that
    // counts.
    const GoreOptionSource previous = SetGoreOptionSource(&LocalGoreOff);
    // A gate blocks when its condition fails: goreOnly needs gore on, noGoreOnly needs it off and
    // noProfanityOnly needs profanity off. The last row has both settings off and no gate, and
    // still spawns.
    struct Case {
        bool gore;
        bool profanity;
        bool goreOnly;
        bool noGoreOnly;
        bool noProfanityOnly;
        bool spawned;
    } cases[] = {
        {true, true, true, false, false, true},   {false, true, true, false, false, false},
        {true, true, false, true, false, false},  {false, true, false, true, false, true},
        {true, true, false, false, true, false},  {true, false, false, false, true, true},
        {false, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gore " << c.gore << " profanity " << c.profanity << " gates "
                                        << c.goreOnly << c.noGoreOnly << c.noProfanityOnly);
        // Lives for one row, so the settings of each session are gone before the next one is set
        // up.
        GatedSession session(c.gore, c.profanity);
        auto* spawn = new CcCreateEffect;
        spawn->goreOnly = c.goreOnly;
        spawn->noGoreOnly = c.noGoreOnly;
        spawn->noProfanityOnly = c.noProfanityOnly;
        StartCommand(cutscene, *spawn);
        EXPECT_EQ(effects.Live(), c.spawned ? 1u : 0u);
        EndRun(cutscene, spawn);
        // For the blocked rows this shows that ending a command which never spawned anything is
        // harmless.
        EXPECT_EQ(effects.Live(), 0u);
    }
    SetGoreOptionSource(previous);
}

TEST_F(EntityCommandTest, EffectsAreKilledOrLetFinishAndPlacedInCutsceneSpace) {
    RecordingEffects effects;
    Entity* owner = PlacedEntity(world.game, world.domain, "Owner");
    cutscene.BindActor(Name::Intern("Owner"), owner);
    {
        CurrentCutscene scope(&cutscene);
        // The shift of 100 along x is what shows in the expected lines: a position of (1, 2, 3) is
        // created at 101 2 3. Setting the origin needs the current cutscene, hence the scope.
        CutsceneHelpers::Instance().SetOrigin(vec3(100.0f, 0.0f, 0.0f), Euler());
    }
    // The two commands end their effects differently: the plain one kills its effect, the one tied
    // to an actor lets it wind down. With keepAlive neither logs an ending.
    struct Case {
        bool actor;
        bool keepAlive;
        const char* created;
        const char* ended;  // or null
    } cases[] = {
        {false, false, "create - 101 2 3 world 0", "kill"},
        {true, false, "create Owner 101 2 3 world 0", "wind down"},
        {false, true, "create - 101 2 3 world 0", nullptr},
        {true, true, "create Owner 101 2 3 world 0", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.created);
        // The whole log is compared at the end of each row, so lines from the row before must not
        // remain.
        effects.log.clear();
        // Both branches fill this base pointer, because the two command types are separate and
        // share only what starting and ending need.
        CutsceneCommand* command;
        if (c.actor) {
            auto* spawn = new CcActorCreateEffect;
            spawn->actorName = Name::Intern("Owner");
            spawn->position = vec3(1.0f, 2.0f, 3.0f);
            spawn->keepAliveAfterCutscene = c.keepAlive;
            command = spawn;
        } else {
            auto* spawn = new CcCreateEffect;
            spawn->position = vec3(1.0f, 2.0f, 3.0f);
            spawn->keepAliveAfterCutscene = c.keepAlive;
            command = spawn;
        }
        StartCommand(cutscene, *command);
        EndRun(cutscene, command);
        std::vector<std::string> expected{c.created};
        if (c.ended != nullptr)
            expected.push_back(c.ended);
        // Comparing entire lists also catches a second creation, an ending that should not be
        // there and a wrong order.
        EXPECT_EQ(effects.log, expected);
    }
    // No actor of that name: no effect.
    effects.log.clear();
    auto* orphan = new CcActorCreateEffect;
    orphan->actorName = Name::Intern("Missing");
    StartCommand(cutscene, *orphan);
    EndRun(cutscene, orphan);
    EXPECT_TRUE(effects.log.empty());
}

// A whole run through the timeline: cutscene mode entered by a camera-like
// probe, an actor made and forced to the top level of detail, two effects.
class EntityRunTest : public EntityCommandTest {
protected:
    // Puts the game's own take-over services behind the world for these tests. The pointer is
    // cleared in the destructor because game is destroyed before the base class and its world.
    EntityRunTest() { world.services.takeOver = &game; }
    ~EntityRunTest() override { world.services.takeOver = nullptr; }
    // Builds a timeline of four commands that the returned run owns; the caller deletes the run.
    // The last command attaches its effect to Extra, which the creator before it makes, so the
    // creator has to start first.
    Cutscene* MakeRun() {
        auto* run = new Cutscene;
        run->timeline = new CutsceneTimeline;
        auto* camera = new Probe(world.log, "camera", 0.0f, 0x800);
        // Lets the probe put the run into cutscene mode the way a camera would; the first test
        // checks inCutsceneMode after one step.
        camera->entersMode = true;
        CcCreateEntity* creator = Creator("Extra", vec3(2.0f, 0.0f, 0.0f));
        auto* spawn = new CcCreateEffect;
        auto* follow = new CcActorCreateEffect;
        follow->actorName = Name::Intern("Extra");
        run->timeline->commands.PushBack(camera);
        run->timeline->commands.PushBack(creator);
        run->timeline->commands.PushBack(spawn);
        run->timeline->commands.PushBack(follow);
        run->timeline->SortCommands();
        return run;
    }
    // The run's first step; the actor it made, with the mesh it was given.
    Entity* FirstStep(Cutscene& run, CcCreateEntity*& creator) {
        {
            // Only the preparation is wrapped in a scope, which is closed again before the run is
            // stepped.
            CurrentCutscene scope(&run);
            run.PrepareRun();
        }
        CutsceneTestWorld::Step(run, 1.0f / 30.0f);
        // The unchecked cast depends on the creator still being at index 1 once MakeRun has sorted
        // the commands. A command added to MakeRun ahead of it would make this a cast to the wrong
        // type.
        creator = static_cast<CcCreateEntity*>(run.timeline->commands[1]);
        return creator->Actor();
    }
    RecordingEffects effects;
    GameCutsceneServices game;
};

TEST_F(EntityRunTest, ARunStoppedInItsFirstShotLeavesNothingBehind) {
    Cutscene* run = MakeRun();
    CcCreateEntity* creator = nullptr;
    Entity* actor = FirstStep(*run, creator);
    ASSERT_NE(actor, nullptr);
    EXPECT_TRUE(run->inCutsceneMode);
    EXPECT_EQ(creator->ForcedLODCount(), 0u);  // it had no mesh to force
    EXPECT_EQ(creator->EntityClump()->Users(), 1);
    EXPECT_EQ(effects.Live(), 2u);
    // The timeline is cut off after one step of a thirtieth of a second, so the commands are
    // undone by the deletion alone and not by reaching their ends.
    delete run;
    EXPECT_TRUE(actor->IsDestroyed());
    EXPECT_EQ(effects.Live(), 0u);
    // Last first: the actor's effect is let finish, the other killed.
    EXPECT_EQ(effects.log, (std::vector<std::string>{"create - 0 0 0 world 0", "create Extra 0 0 0 world 0",
                                                      "wind down", "kill"}));
}

TEST_F(EntityRunTest, ARestartKeepsTheActorForTheNextLoopWithItsDetailGivenBack) {
    // The actor exists before the run (bound by an earlier loop) and has a
    // mesh: the run forces it to the top level and gives that back.
    Entity* actor = PlacedEntity(world.game, world.domain, "Extra");
    // Unlike the actor in the test above, this one has a mesh before the run starts, so there is
    // something whose detail can be forced: the count is 1 here and 0 there.
    actor->AddCoRenderMesh();
    Cutscene* run = MakeRun();
    // Bound before the first step, so that the creator finds this entity under its name and
    // doesn't create a second one.
    run->BindActor(Name::Intern("Extra"), actor);
    CcCreateEntity* creator = nullptr;
    ASSERT_EQ(FirstStep(*run, creator), actor);
    EXPECT_EQ(creator->ForcedLODCount(), 1u);
    EXPECT_EQ(CoRenderMesh::Of(actor)->forcedTopLOD, 1);
    // The flag belongs to the shared helpers, so it is raised only around the cleanup. Left on, it
    // would make later cleanups, including those of other tests, treat their end as a restart.
    CutsceneHelpers::Instance().restarting = true;
    run->Cleanup();
    CutsceneHelpers::Instance().restarting = false;
    EXPECT_FALSE(actor->IsDestroyed());
    // Keeping the actor does not mean keeping what was done to it: the forced detail is given back
    // even on a restart, and the next loop has to force it again.
    EXPECT_EQ(CoRenderMesh::Of(actor)->forcedTopLOD, 0);
    EXPECT_EQ(effects.Live(), 0u);
    // The last loop ends for good: the actor counts as the run's own.
    run->inCutsceneMode = false;
    delete run;
    CcCreateEntity* own = Creator("Extra");
    cutscene.BindActor(Name::Intern("Extra"), actor);
    StartCommand(cutscene, *own);
    // The command only found this actor and did not create it, yet it will destroy it. The bound
    // ^Boss of the name table is also found, but is left alive.
    EXPECT_TRUE(own->DestroysActor());
    EndRun(cutscene, own);
    EXPECT_TRUE(actor->IsDestroyed());
}

}  // namespace
}  // namespace Yx::test
