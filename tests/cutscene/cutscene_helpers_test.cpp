// The helpers: actor lookup with its special names, cutscene space against
// hand-computed matrices, the commands and components of a type, undo
// records undone last first, created actors and the take-over's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/euler.h"
#include "cutscene/cutscene.h"
#include "cutscene/cutscene_flow_commands.h"
#include "cutscene/support/cutscene_test_world.h"
#include "object/entity/co_transform.h"
#include "object/prototype/prototype.h"

namespace Yx {
namespace {

using test::CutsceneTestWorld;
using test::Probe;

// Interned names made from the same text stand for the same name, so a binding and a later lookup
// can each call this on their own literal and still meet.
Name N(const char* text) { return Name::Intern(text); }

TEST(CutsceneHelpers, FindActorResolvesTheSpecialNamesAndBindings) {
    CutsceneTestWorld world;
    CutsceneHelpers& helpers = CutsceneHelpers::Instance();
    Cutscene cutscene;
    Entity* avatar = world.Make(world.game, "Avatar");
    // The special name that the multiplayer row for PlayerOne relies on: with the multiplayer flag
    // set, PlayerOne resolves to this binding instead of the world's own player.
    cutscene.BindActor(N("$Avatar"), avatar);
    cutscene.BindActor(N("Hero"), world.unit);
    // A name bound to null is looked up without trouble and gives null, the same answer as a name
    // that was never bound.
    cutscene.BindActor(N("Nobody"), nullptr);
    // Without a current cutscene only the player and the camera resolve.
    EXPECT_EQ(helpers.FindActor(N("Hero")), nullptr);
    EXPECT_EQ(helpers.FindActor(N("PlayerOne")), world.playerOne);
    CurrentCutscene scope(&cutscene);
    // One lookup per row: the name, the two service flags in force while it is resolved, and the
    // entity it must give.
    struct Case {
        const char* name;
        bool multiplayer;
        bool overrideOn;
        Entity* expected;
    };
    const Case cases[] = {
        {"camera", false, false, world.services.playerCamera},
        {"global", false, false, world.services.playerCamera},
        {"camera", false, true, world.services.overrideCamera},
        {"global", false, true, world.services.overrideCamera},
        {"PlayerOne", false, false, world.playerOne},
        {"PlayerOne", true, false, avatar},
        {"Hero", false, false, world.unit},
        {"Nobody", false, false, nullptr},
        {"Unbound", false, false, nullptr},
    };
    for (const Case& c : cases) {
        // Both flags are written for each row, so no row inherits the state of the one before and
        // rows can be added or reordered freely.
        world.services.multiplayer = c.multiplayer;
        world.services.overrideOn = c.overrideOn;
        EXPECT_EQ(helpers.FindActor(N(c.name)), c.expected) << c.name << " " << c.multiplayer << c.overrideOn;
    }
    // An actor the rules are about to replace resolves to its replacement,
    // made at that moment.
    Entity* respawned = world.Make(world.game, "Respawned");
    // Hero is still bound to the unit; the lookup swaps the result because the unit is the one
    // awaiting respawn.
    world.services.awaitingRespawn = world.unit;
    world.services.replacement = respawned;
    EXPECT_EQ(helpers.FindActor(N("Hero")), respawned);
    // Comparing the whole log also shows that the respawn was asked for once and that none of the
    // earlier lookups logged anything.
    EXPECT_EQ(world.log, (std::vector<std::string>{"respawn Unit"}));
}

// Compares each component within 1e-4, since positions that went through a rotation carry rounding
// error. A failure is reported at these lines, so the calling test has to be found from the test's
// name.
void ExpectNear(const vec3& a, const vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST(CutsceneHelpers, CutsceneSpaceIsTheOriginsRowVectorTransform) {
    CutsceneHelpers& helpers = CutsceneHelpers::Instance();
    // Without a cutscene: world space.
    ExpectNear(helpers.ToWorldPosition(vec3(1, 2, 3)), vec3(1, 2, 3));
    // Unlike ToWorldPosition, which hands its input back when no cutscene is current,
    // MakeWorldMatrix drops the position here: x was 5, yet the translation row reads 0.
    const Matrix44 none = helpers.MakeWorldMatrix(Euler(0, 90, 0), vec3(5, 0, 0));
    EXPECT_EQ(none.m[3][0], 0.0f);

    Cutscene cutscene;
    CurrentCutscene scope(&cutscene);
    // A yaw of 90 degrees turns +Z towards +X; the origin sits at (10, 0, 20).
    helpers.SetOrigin(vec3(10, 0, 20), Euler(0, 90, 0));
    ExpectNear(cutscene.originMatrix.GetTranslation(), vec3(10, 0, 20));
    // Row 2 is where the local +Z axis lands, which is what a yaw of 90 degrees turns to +X.
    ExpectNear(cutscene.originMatrix.GetRow3(2), vec3(1, 0, 0));
    // p' = x*row0 + y*row1 + z*row2 + row3.
    ExpectNear(helpers.ToWorldPosition(vec3(0, 0, 1)), vec3(11, 0, 20));
    // Row 0 of this origin is (0, 0, -1), so 1 along local X takes 1 off z: (10, 0, 20) + (0, 0,
    // -1) + 2 * (0, 1, 0) = (10, 2, 19).
    ExpectNear(helpers.ToWorldPosition(vec3(1, 2, 0)), vec3(10, 2, 19));
    const quat rotation = helpers.ToWorldRotation(quat::Identity());
    // The identity turned into world space is the origin's own rotation. Absolute values are
    // compared because q and -q describe the same rotation.
    EXPECT_NEAR(std::abs(rotation.y), std::abs(cutscene.originRotation.y), 1e-6f);
    // A local transform at (0, 0, 2) with no turn lands 2 along +X of it.
    const Matrix44 world = helpers.MakeWorldMatrix(Euler(0, 0, 0), vec3(0, 0, 2));
    ExpectNear(world.GetTranslation(), vec3(12, 0, 20));
    ExpectNear(world.GetRow3(2), vec3(1, 0, 0));
}

TEST(CutsceneHelpers, AnActorsLocalTransformUndoesTheOriginOrTakesANonInvertibleOneAsIdentity) {
    CutsceneTestWorld world;
    Entity* actor = world.Make(world.game, "Placed");
    CoTransform* transform = actor->AddTransform();
    ASSERT_NE(transform, nullptr);
    // The actor gets the same yaw as the origin set below and stands 1 along world +X from it.
    // Undoing the origin therefore leaves (0, 0, 1) and no turn, which is a w of 1 or -1.
    transform->SetAbsPositionAndOrientation(quat::FromEuler(Euler(0, 90, 0)), vec3(11, 0, 20));
    Cutscene cutscene;
    CurrentCutscene scope(&cutscene);
    CutsceneHelpers& helpers = CutsceneHelpers::Instance();
    helpers.SetOrigin(vec3(10, 0, 20), Euler(0, 90, 0));
    quat rotation;
    vec3 position;
    ASSERT_TRUE(helpers.GetActorLocalTransform(*actor, &rotation, &position));
    ExpectNear(position, vec3(0, 0, 1));
    EXPECT_NEAR(std::abs(rotation.w), 1.0f, 1e-4f);
    // A flat origin cannot be inverted: world space it is.
    cutscene.originMatrix = Matrix44();
    // The matrix is written directly, not through SetOrigin, to get one that has no inverse. The
    // call must still succeed and return the actor's world position unchanged.
    cutscene.originMatrix.m[0][0] = 0.0f;
    ASSERT_TRUE(helpers.GetActorLocalTransform(*actor, &rotation, &position));
    ExpectNear(position, vec3(11, 0, 20));
}

TEST(CutsceneHelpers, CommandsOfATypeComeInTimelineOrder) {
    std::vector<std::string> log;
    Cutscene cutscene;
    cutscene.timeline = new CutsceneTimeline;
    auto* first = new CcStartShot;
    auto* end = new CcEndCutscene;
    auto* second = new CcStartShot;
    // The casts give the braced list a single element type; with two different pointer types the
    // loop would not compile.
    for (CutsceneCommand* command : {static_cast<CutsceneCommand*>(first), static_cast<CutsceneCommand*>(end),
                                     static_cast<CutsceneCommand*>(second)})
        cutscene.timeline->commands.PushBack(command);
    CutsceneHelpers& helpers = CutsceneHelpers::Instance();
    Array<CutsceneCommand*> found;
    helpers.CollectCommandsOfType(found, CcStartShot::StaticType());
    EXPECT_TRUE(found.IsEmpty());  // no current cutscene
    CurrentCutscene scope(&cutscene);
    helpers.CollectCommandsOfType(found, CcStartShot::StaticType());
    ASSERT_EQ(found.Count(), 2u);
    EXPECT_EQ(found[0], first);
    EXPECT_EQ(found[1], second);
    // Emptied so that the next count covers that call alone.
    found.Clear();
    // Asking for the base type matches all three commands, so a derived command counts as one of
    // its base type.
    helpers.CollectCommandsOfType(found, CutsceneCommand::StaticType());
    EXPECT_EQ(found.Count(), 3u);
}

TEST(CutsceneHelpers, AWorldsComponentsOfATypeIncludeDerivedOnes) {
    CutsceneTestWorld world;
    Array<Component*> meshes;
    CollectWorldComponents(world.game, CoRenderMesh::StaticType(), meshes);
    EXPECT_EQ(meshes.Count(), 3u);  // unit, npc, rock; not the LocalGame unit
    Array<Component*> all;
    CollectWorldComponents(world.local, Component::StaticType(), all);
    // The base type finds the one component of the LocalGame world, which the query on the Game
    // world left out.
    EXPECT_EQ(all.Count(), 1u);
}

// Logs its change and its undo.
class LoggedChange : public CutsceneObject {
public:
    // The change is logged on construction and its undo on destruction, so deleting the record is
    // what undoes it. The log is held by reference and the text by pointer; both must outlive the
    // record.
    LoggedChange(std::vector<std::string>& log, const char* what) : m_log(log), m_what(what) {
        m_log.push_back(std::string("do ") + what);
    }
    ~LoggedChange() override { m_log.push_back(std::string("undo ") + m_what); }

private:
    std::vector<std::string>& m_log;
    const char* m_what;
};

TEST(CutsceneHelpers, UndoRecordsAreUndoneLastFirstWhenTheRunsTimelineGoes) {
    // Declared before the cutscene so that it is destroyed after it: the records write to this log
    // from their destructors.
    CutsceneTestWorld world;
    Cutscene cutscene;
    cutscene.timeline = new CutsceneTimeline;
    auto* first = new Probe(world.log, "first", 0.0f);
    auto* second = new Probe(world.log, "second", 0.0f);
    cutscene.timeline->commands.PushBack(first);
    cutscene.timeline->commands.PushBack(second);
    first->AddUndoRecord(new LoggedChange(world.log, "a"));
    first->AddUndoRecord(new LoggedChange(world.log, "b"));
    second->AddUndoRecord(new LoggedChange(world.log, "c"));
    // The commands were never stepped, so the undo depends on the attached records alone. It runs
    // backwards across commands as well as within one: c of the second command goes first, then b
    // and a of the first.
    cutscene.Cleanup();
    EXPECT_EQ(world.log, (std::vector<std::string>{"do a", "do b", "do c", "undo c", "undo b", "undo a"}));
    EXPECT_EQ(cutscene.timeline, nullptr);
}

TEST(CutsceneHelpers, ActorTablesCopyAndUnbindInBindingOrder) {
    CutsceneTestWorld world;
    Cutscene a;
    a.BindActor(N("One"), world.unit);
    a.BindActor(N("Two"), world.npc);
    // Binding a name again swaps the entity in its slot: the table still has two entries, with the
    // rock at 0 and the npc at 1.
    a.BindActor(N("One"), world.rock);  // replaces, keeps its place
    Cutscene b;
    b.CopyActorTable(a);
    ASSERT_EQ(b.ActorCount(), 2u);
    EXPECT_EQ(b.ActorAt(0), world.rock);
    EXPECT_EQ(b.ActorAt(1), world.npc);
    // Unbinding returns the entity that was bound. The table is a copy, so this name stays bound
    // in the cutscene it was copied from, which the destruction below relies on.
    EXPECT_EQ(b.UnbindActor(N("One")), world.rock);
    EXPECT_EQ(b.ActorCount(), 1u);
    world.npc->Destroy();
    EXPECT_EQ(b.GetActor(N("Two")), nullptr);  // a stale handle resolves to nothing

    // Destroying an actor unbinds it from the current cutscene and ends it.
    CutsceneHelpers& helpers = CutsceneHelpers::Instance();
    helpers.DestroyActor(N("One"));  // no current cutscene: nothing
    EXPECT_FALSE(world.rock->IsDestroyed());
    CurrentCutscene scope(&a);
    helpers.DestroyActor(N("One"));
    EXPECT_TRUE(world.rock->IsDestroyed());
    // The entry left is Two, whose entity was destroyed above: the count is of bindings, not of
    // living actors.
    EXPECT_EQ(a.ActorCount(), 1u);
    // An unknown name is passed over and leaves the table as it was.
    helpers.DestroyActor(N("Nobody"));
    EXPECT_EQ(a.ActorCount(), 1u);
}

}  // namespace
}  // namespace Yx

namespace Yx {
namespace {

TEST(CutsceneHelpers, FindOrCreateActorMakesOneActorInItsWorldAndDomainAndPlacesIt) {
    CutsceneTestWorld world;
    CutsceneHelpers& helpers = CutsceneHelpers::Instance();
    RTTIPrototype prototype;
    // Without a current cutscene nothing is made.
    EXPECT_EQ(helpers.FindOrCreateActor(&prototype, N("Extra"), WORLD_LocalGame, vec3(), quat(), -2), nullptr);

    Cutscene cutscene;
    // The created actor takes its domain from the current cutscene, so this is set before anything
    // is made.
    cutscene.domain = &world.domain;
    CurrentCutscene scope(&cutscene);
    helpers.SetOrigin(vec3(10, 0, 20), Euler(0, 90, 0));
    // With a cutscene current, a null prototype still makes nothing when the name is not bound.
    EXPECT_EQ(helpers.FindOrCreateActor(nullptr, N("Extra"), WORLD_LocalGame, vec3(), quat(), -2), nullptr);
    Entity* extra = helpers.FindOrCreateActor(&prototype, N("Extra"), WORLD_LocalGame, vec3(), quat(), 2);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->GetWorld(), &world.local);
    EXPECT_EQ(extra->GetDomain(), &world.domain);
    EXPECT_STREQ(extra->CStr(), "Extra");
    EXPECT_EQ(cutscene.GetActor(N("Extra")), extra);
    // Creation is finished by the time the call returns, so the caller gets an actor that is ready
    // to use.
    EXPECT_FALSE(extra->IsCreating());
    // Found by name the second time: no second entity, no second team.
    EXPECT_EQ(helpers.FindOrCreateActor(&prototype, N("Extra"), WORLD_Game, vec3(), quat(), 5), extra);
    // The last argument is the team, and the first call passed 2. The second call passed 5 and
    // another world, and both are ignored because the name was already bound. The next count takes
    // any line that starts with "team", so a stray 5 would show.
    EXPECT_EQ(std::count(world.log.begin(), world.log.end(), "team Extra 2"), 1);
    EXPECT_EQ(std::count_if(world.log.begin(), world.log.end(),
                            [](const std::string& line) { return line.rfind("team", 0) == 0; }),
              1);

    // Placing goes through cutscene space: 1 along +Z is 1 along +X of the
    // origin.
    ASSERT_NE(extra->AddTransform(), nullptr);
    helpers.PlaceActor(*extra, vec3(0, 0, 1), Euler(0, 0, 0));
    ExpectNear(extra->GetCoTransform()->GetAbsPosition(), vec3(11, 0, 20));
}

TEST(CutsceneHelpers, TakingControlDisablesTheControllerBeforeFreezingThePhysics) {
    CutsceneTestWorld world;
    Probe command(world.log, "take", 0.0f);
    // No cutscene is current here; the command and the entity are all the call is given.
    CutsceneHelpers::Instance().TakeControl(command, *world.unit);
    EXPECT_EQ(world.log, (std::vector<std::string>{"disable controller Unit", "freeze physics Unit"}));
}

}  // namespace
}  // namespace Yx
