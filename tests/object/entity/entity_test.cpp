/*
 * Puts an entity's component list, cached slots, name table, deferred destruction, sync traces,
 * random generator and team relations through their rules, and last a registry of debug entities.
 * Most tests build a TestWorld, make entities in it, attach labelled components and compare the
 * shared event log or the trace lines with an exact expected list. The log is global and outlives
 * a test, so it is cleared right before the step under test. Destroy only queues, so the world's
 * destroy list has to run before references read null and counts fall. Components an entity
 * accepted go with it; removed or refused ones stay the test's to delete.
 */
#include "object/entity/entity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/random_generator.h"
#include "object/entity/co_transform.h"
#include "object/entity/debug_entity_registry.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/entity_test_util.h"
#include "object/entity/state_machine.h"
#include "object/reflection/rtti_define.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::EventLog;
using test::MakeComponent;
using test::TestCamera;
using test::TestCoA;
using test::TestCoADerived;
using test::TestCoB;
using test::TestWorld;
using test::TraceLines;
using Log = std::vector<std::string>;

// After the newcomer's own OnAdded, siblings are taken in list order, and in each pair the older
// component hears first. Removal follows the same pattern, with the leaving component in the
// newcomer's place.
TEST(Entity, AddComponentNotifiesTheNewOneFirstThenSiblingsBothWays) {
    TestWorld w;
    Entity* entity = w.Make("Mech");
    ASSERT_TRUE(entity->AddComponent(MakeComponent<TestCoA>("a")));
    ASSERT_TRUE(entity->AddComponent(MakeComponent<TestCoB>("b")));
    // Adding a and b has already logged notifications; without this the exact comparison would
    // start with them.
    EventLog().clear();
    TestCamera* camera = MakeComponent<TestCamera>("cam");
    ASSERT_TRUE(entity->AddComponent(camera));
    EXPECT_EQ(EventLog(), (Log{"cam.OnAdded", "a.SiblingAdded(cam)", "cam.SiblingAdded(a)", "b.SiblingAdded(cam)",
                               "cam.SiblingAdded(b)"}));
    EventLog().clear();
    ASSERT_TRUE(entity->RemoveComponent(camera));
    EXPECT_EQ(EventLog(), (Log{"cam.OnRemoved", "a.SiblingRemoved(cam)", "cam.SiblingRemoved(a)",
                               "b.SiblingRemoved(cam)", "cam.SiblingRemoved(b)"}));
    // Removal takes effect at once, not at the end of the tick: the component has no entity, the
    // transform slot it filled as a CoTransform is empty, and ownership is back with the caller.
    EXPECT_EQ(camera->GetEntity(), nullptr);
    EXPECT_EQ(entity->GetCoTransform(), nullptr);
    delete camera;
}

// Stand-ins named as the game's team and skeleton components: their
// families fill the entity's cached slots of those names.
class CoTeam : public Component {
    YX_RTTI_DECLARE(CoTeam)
};
YX_RTTI_DEFINE(CoTeam, Component)
class CoSkeleton : public Component {
    YX_RTTI_DECLARE(CoSkeleton)
};
YX_RTTI_DEFINE(CoSkeleton, Component)

TEST(Entity, TeamAndSkeletonReachEveryComponentThroughTheCache) {
    test::TraceCapture capture;
    TestWorld w;
    Entity* entity = w.Make("Mech");
    TestCoA* a = MakeComponent<TestCoA>("a");
    ASSERT_TRUE(entity->AddComponent(a));
    EXPECT_EQ(a->GetCoTeam(), nullptr);
    EXPECT_EQ(a->GetCoSkeleton(), nullptr);

    // CoTeam sits in this file's unnamed namespace, so the entity code cannot refer to the class
    // itself; it has to find the type through reflection, by name.
    Component* team = entity->AddCoTeam();
    ASSERT_NE(team, nullptr);
    EXPECT_EQ(&team->GetType(), &CoTeam::StaticType());
    EXPECT_EQ(a->GetCoTeam(), team);
    EXPECT_EQ(entity->AddCoTeam(), nullptr);  // the family is taken
    // The refused second AddCoTeam both returns null and reports one error, which the capture
    // counts.
    EXPECT_EQ(capture.ErrorCount(), 1);
    CoSkeleton* skeleton = new CoSkeleton;
    ASSERT_TRUE(entity->AddComponent(skeleton));
    EXPECT_EQ(a->GetCoSkeleton(), skeleton);

    ASSERT_TRUE(entity->RemoveComponent(a));
    EXPECT_EQ(a->GetCoTeam(), nullptr);  // no entity, no slots
    delete a;
}

// A stand-in named as the physics base, a transform, and a body below it:
// the body fills the transform slot (its family) and the physics slot (an
// ancestor's name), and leaves both when removed.
class CoPhysics : public CoTransform {
    YX_RTTI_DECLARE(CoPhysics)
};
YX_RTTI_DEFINE(CoPhysics, CoTransform)
class TestPhysicsBody : public CoPhysics {
    YX_RTTI_DECLARE(TestPhysicsBody)
};
YX_RTTI_DEFINE(TestPhysicsBody, CoPhysics)

TEST(Entity, CachedSlotsFollowTheWholeTypeChain) {
    TestWorld w;
    Entity* entity = w.Make("Mech");
    TestPhysicsBody* body = new TestPhysicsBody;
    ASSERT_TRUE(entity->AddComponent(body));
    // One component sits in two slots here, because its chain runs TestPhysicsBody, CoPhysics,
    // CoTransform and two of those names have a slot.
    EXPECT_EQ(entity->GetCoTransform(), body);
    EXPECT_EQ(entity->GetCachedComponent(kEntityCache_Physics, CoPhysics::StaticType()), body);
    EXPECT_EQ(entity->GetCachedComponent(kEntityCache_Physics, TestPhysicsBody::StaticType()), body);
    // The type argument filters the slot's content: the body is both a CoPhysics and a
    // TestPhysicsBody, but not a TestCamera, so this gives null although the slot is full.
    EXPECT_EQ(entity->GetCachedComponent(kEntityCache_Physics, TestCamera::StaticType()), nullptr);
    ASSERT_TRUE(entity->RemoveComponent(body));
    EXPECT_EQ(entity->GetCoTransform(), nullptr);
    EXPECT_EQ(entity->GetCachedComponent(kEntityCache_Physics), nullptr);
    delete body;

    // A plain transform fills only its own slot.
    TestCamera* camera = MakeComponent<TestCamera>("cam");
    // This add succeeds only because the body has left: both are of the CoTransform family, and an
    // entity takes one of each.
    ASSERT_TRUE(entity->AddComponent(camera));
    EXPECT_EQ(entity->GetCoTransform(), camera);
    EXPECT_EQ(entity->GetCachedComponent(kEntityCache_Physics), nullptr);
}

TEST(Entity, OneComponentPerFamily) {
    test::TraceCapture capture;
    TestWorld w;
    Entity* entity = w.Make("Mech");
    TestCamera* camera = MakeComponent<TestCamera>("cam");
    ASSERT_TRUE(entity->AddComponent(camera));
    // A camera is a transform: it fills the transform slot and the family.
    EXPECT_EQ(&camera->GetFamily(), &CoTransform::StaticType());
    EXPECT_EQ(entity->GetCoTransform(), camera);
    EXPECT_EQ(entity->GetCachedComponent(kEntityCache_Transform, TestCamera::StaticType()), camera);
    EXPECT_EQ(entity->GetCachedComponent(kEntityCache_Transform, TestCoA::StaticType()), nullptr);

    // This one may live on the stack only because the entity refuses it; an accepted component
    // would be deleted by the entity's teardown.
    CoTransform plain;
    TestCoA* a = MakeComponent<TestCoA>("a");
    TestCoADerived* derived = MakeComponent<TestCoADerived>("d");
    EXPECT_TRUE(entity->AddComponent(a));
    // The cases clash in different ways: plain with the camera's family, derived with a's family
    // though its exact type is new, a with itself, and null with nothing at all.
    const struct {
        const char* what;
        Component* component;
    } refused[] = {
        {"a second transform", &plain}, {"a second of family A", derived}, {"one already added", a}, {"null", nullptr}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(entity->AddComponent(c.component));
    }
    // Each of the four refusals reports one error and leaves the list alone, so only the camera
    // and a are counted.
    EXPECT_EQ(capture.ErrorCount(), 4);
    EXPECT_EQ(entity->ComponentCount(), 2u);
    delete derived;
}

TEST(Entity, GetComponentExactFirstThenDerived) {
    TestWorld w;
    Entity* entity = w.Make("Mech");
    TestCoADerived* derived = MakeComponent<TestCoADerived>("d");
    TestCoB* b = MakeComponent<TestCoB>("b");
    TestCamera* camera = MakeComponent<TestCamera>("cam");
    // The order matters: the camera goes in first, so it is the expected answer when the wanted
    // type is Component, from which all three derive.
    for (Component* component : std::vector<Component*>{camera, derived, b})
        ASSERT_TRUE(entity->AddComponent(component));
    const struct {
        const RTTIType& type;
        Component* expected;
    } cases[] = {
        {TestCoADerived::StaticType(), derived},  // exact
        {TestCoA::StaticType(), derived},         // derived from the wanted type
        {TestCoB::StaticType(), b},
        {CoTransform::StaticType(), camera},
        {Component::StaticType(), camera},  // the first in order that derives
        {Entity::StaticType(), nullptr},
    };
    // No component is exactly a TestCoA, so that case falls through to the derived one. Entity is
    // in no component's type chain, so it gives null.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type.CStr());
        EXPECT_EQ(entity->GetComponent(c.type), c.expected);
    }
    EXPECT_EQ(entity->GetComponent<TestCoB>(), b);
    // The static form accepts a null entity and answers null, so a caller need not test the
    // pointer first.
    EXPECT_EQ(Entity::GetComponent(nullptr, TestCoB::StaticType()), nullptr);
}

// A type nothing derived from when the entity was made gains a run-time
// child (as a prototype makes one): a search of the parent type finds the
// child's component.
TEST(Entity, GetComponentFindsARunTimeChildOfATypeThatHadNone) {
    // Declared before the world on purpose: locals are destroyed in reverse order, so the
    // component made from this type is gone before the type itself.
    RTTIType child(Name::Intern("TestCoBPrototype"), &TestCoB::StaticType(), nullptr, nullptr, nullptr, nullptr,
                   sizeof(TestCoB), kMEMTAG_Object);
    TestWorld w;
    Entity* entity = w.Make("Mech");
    ASSERT_TRUE(entity->AddComponent(MakeComponent<TestCoA>("a")));
    // The factory is handed the type it should make, so the object reports child as its type and
    // can be found under child as well as under TestCoB.
    Component* b = RTTICast<Component>(child.Factory()(child));
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(entity->AddComponent(b));
    EXPECT_EQ(entity->GetComponent<TestCoB>(), b);
    EXPECT_EQ(entity->GetComponent(child), b);
    EXPECT_EQ(entity->GetComponent<TestCamera>(), nullptr);
}

// More components than the entity holds in itself: the lists move to the
// heap in their order, lookups find each one, and the teardown tells every
// component before any goes.
TEST(Entity, ComponentsPastTheInlineRoomKeepTheirOrder) {
    TestWorld w;
    Entity* entity = w.Make("Mech");
    TestCoB* b = MakeComponent<TestCoB>("b");
    // The five components are of five different families, as the entity would refuse a second of
    // the same one.
    const std::vector<Component*> added{MakeComponent<TestCoA>("a"), b, MakeComponent<TestCamera>("cam"), new CoTeam,
                                        new CoSkeleton};
    for (Component* component : added)
        ASSERT_TRUE(entity->AddComponent(component));
    // Stops the test on a wrong count, so that the loop below does not ask for an index past the
    // end.
    ASSERT_EQ(entity->ComponentCount(), added.size());
    for (uint32_t i = 0; i < added.size(); ++i)
        EXPECT_EQ(entity->ComponentAt(i), added[i]);
    EXPECT_EQ(entity->GetComponent<CoSkeleton>(), added[4]);
    EXPECT_EQ(entity->GetComponent<TestCoB>(), b);
    ASSERT_TRUE(entity->RemoveComponent(b));
    delete b;
    // Removing index 1 closes the gap without reordering: the camera moves from 2 to 1 and the
    // later ones follow.
    EXPECT_EQ(entity->ComponentAt(1), added[2]);
    EXPECT_EQ(entity->GetComponent<TestCoB>(), nullptr);
    EXPECT_EQ(entity->GetComponent<CoTeam>(), added[3]);
    EventLog().clear();
    entity->Destroy();
    w.world.ProcessDestroyList();
    // Teardown runs last to first. CoSkeleton and CoTeam log nothing, so only the camera and a
    // show up, and unlike RemoveComponent it sends no sibling notifications.
    EXPECT_EQ(EventLog(), (Log{"cam.OnRemoved", "a.OnRemoved"}));
}

TEST(Entity, DestroyIsQueuedOnceAndProcessedAtTheEndOfTheTick) {
    TraceLines trace;
    TestWorld w;
    Entity* entity = w.Make("Crate");
    ASSERT_TRUE(entity->AddComponent(MakeComponent<TestCoA>("a")));
    ASSERT_TRUE(entity->AddComponent(MakeComponent<TestCoB>("b")));
    EntityRef ref(entity);
    entity->Destroy();
    entity->Destroy();
    EXPECT_TRUE(entity->IsDestroyed());
    // The second Destroy changes nothing: there is one list entry, and below one trace line, for
    // two calls.
    EXPECT_EQ(w.world.DestroyList().Count(), 1u);
    EXPECT_EQ(trace.Count("Entity Destroyed Crate"), 1);
    EXPECT_EQ(ref.Get(), entity);  // alive until the end of the tick

    EventLog().clear();
    // This call does the real deletion. Afterwards the reference reads null and the entity has
    // left the world, the domain and the list.
    w.world.ProcessDestroyList();
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_TRUE(w.world.DestroyList().IsEmpty());
    EXPECT_EQ(w.world.EntityCount(), 0u);
    EXPECT_EQ(w.domain.Entities().Count(), 0u);
    // Every component hears OnRemoved (last first) before any is deleted.
    EXPECT_EQ(EventLog(), (Log{"b.OnRemoved", "a.OnRemoved"}));
}

TEST(Entity, DestructionQueuedDuringProcessingRunsInTheSameCall) {
    // A component whose removal destroys another entity.
    class Chain : public TestCoB {
    public:
        EntityRef next;
        void OnRemoved() override {
            // The reference is asked again at removal time, as the other entity may have gone by
            // then, in which case Get gives null.
            if (Entity* entity = next.Get())
                entity->Destroy();
        }
    };
    TestWorld w;
    Entity* first = w.Make("First");
    Entity* second = w.Make("Second");
    Entity* loose = Entity::Create(Name::Intern("Loose"), nullptr, nullptr);
    Chain* chain = new Chain;
    chain->next.Set(second);
    first->AddComponent(chain);
    first->Destroy();
    loose->Destroy();  // no world: the global queue
    EXPECT_TRUE(HasPendingDestroys());
    // Processing first removes chain, whose OnRemoved queues second while the list is being worked
    // through. The count of 0 below holds only if the same call goes on to the new entry.
    w.world.ProcessDestroyList();
    // A world's processing drains the global queue as well, so loose needs no call of its own.
    EXPECT_FALSE(HasPendingDestroys());
    EXPECT_EQ(w.world.EntityCount(), 0u);
}

TEST(Entity, AWorldFreesTheEntitiesStillAliveWhenItGoes) {
    Domain domain(Name::Intern("Survivors"));
    // Made on the heap so that it can be deleted while the domain still exists and can be looked
    // at afterwards.
    EntityWorld* world = new EntityWorld(WORLD_LocalGame);
    EntityRef refs[3];
    for (EntityRef& ref : refs) {
        ref.Set(Entity::Create(Name::Intern("Orphan"), world, &domain));
        ref.Peek()->AddComponent(MakeComponent<TestCoA>("a"));
    }
    // Taking the middle one of three makes the third change its place in the world's list, so the
    // deletion below must cope with a list that was rearranged.
    refs[1].Peek()->Destroy();
    world->ProcessDestroyList();  // the last one moves into the freed place
    EXPECT_EQ(world->EntityCount(), 2u);
    delete world;
    for (EntityRef& ref : refs)
        EXPECT_EQ(ref.Get(), nullptr);
    // The entities also left the domain when the world freed them; otherwise the domain would keep
    // pointers to freed memory.
    EXPECT_EQ(domain.Entities().Count(), 0u);
}

TEST(Entity, ComponentDestroyIsDeferredAndOnce) {
    test::TraceCapture capture;
    TestWorld w;
    Entity* entity = w.Make("Mech");
    TestCoA* a = MakeComponent<TestCoA>("a");
    entity->AddComponent(a);
    entity->AddComponent(MakeComponent<TestCoB>("b"));
    // Gives the component a state machine, so the deferred deletion is tried on one that has more
    // than its own fields to take down.
    a->GetOrCreateStateMachine();
    EventLog().clear();
    Component::Destroy(a);
    Component::Destroy(a);
    Component::Destroy(nullptr);
    EXPECT_TRUE(a->IsDestroyed());
    EXPECT_EQ(a->GetEntity(), nullptr);  // still allocated until the queue runs
    // There is one set of notifications for two Destroy calls, and all of them are sent at once;
    // only freeing the memory waits.
    EXPECT_EQ(EventLog(), (Log{"a.OnRemoved", "b.SiblingRemoved(a)", "a.SiblingRemoved(b)"}));
    // Having no entity is not enough to be accepted: a component marked destroyed is refused,
    // since the queue is about to delete it.
    EXPECT_FALSE(entity->AddComponent(a));
    // The component waits in the global queue, not in the world's destroy list. After this call a
    // points to freed memory.
    ProcessPendingDestroys();
    EXPECT_FALSE(HasPendingDestroys());
}

// The named creation and the factory-made transform of gameplay code.
TEST(Entity, CreateNamedAndAddTransform) {
    test::TraceCapture capture;
    TestWorld w;
    Entity* entity = Entity::CreateNamed("Crate", &w.world, &w.domain);
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->GetName(), Name::Intern("Crate"));
    CoTransform* transform = entity->AddTransform();
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(entity->GetCoTransform(), transform);
    EXPECT_EQ(entity->AddTransform(), nullptr);  // one per family
    // Deletes at once instead of queueing, so the entity must leave the world and the domain by
    // itself, or TestWorld's teardown would meet a freed one.
    delete entity;
}

TEST(Entity, NamesRegisterInTheWorldTable) {
    test::TraceCapture capture;
    TestWorld w;
    Entity* first = w.Make("Locator");
    Entity* second = w.Make("Locator");
    EntityRegistry& names = w.world.EntityNames();
    EXPECT_EQ(names.Count(), 0u);  // created unnamed in the table
    first->SetName(Name::Intern("Origin"));
    EXPECT_EQ(names.FindEntity(Name::Intern("Origin")), first);
    second->SetName(Name::Intern("Origin"));  // taken by a live entity
    // A clash leaves the two halves apart: second carries the name Origin, but the table still
    // maps Origin to first.
    EXPECT_FALSE(second->IsRegisteredByName());
    EXPECT_EQ(second->GetName(), Name::Intern("Origin"));
    first->SetName(Name::Intern("Moved"));
    // Renaming first frees its old entry, but second does not move up into it although it bears
    // that name.
    EXPECT_EQ(names.FindEntity(Name::Intern("Origin")), nullptr);
    EXPECT_EQ(names.FindHandle(Name::Intern("Moved")), first->Handle());
    first->Destroy();
    w.world.ProcessDestroyList();
    EXPECT_EQ(names.FindHandle(Name::Intern("Moved")), kNoEntity);
    EXPECT_EQ(names.Count(), 0u);
    // Setting the name it already has is not skipped: Origin is free now, so this call is what
    // registers second.
    second->SetName(Name::Intern("Origin"));
    EXPECT_EQ(names.FindEntity(Name::Intern("Origin")), second);
    EXPECT_EQ(capture.Contains("already taken"), true);
}

TEST(Entity, CreationTracesAndFinishes) {
    TraceLines trace;
    TestWorld game;
    TestWorld fx(WORLD_FX, "FxDomain");
    Entity* entity = game.Make("Tank");
    fx.Make("Spark");
    ASSERT_EQ(trace.lines.size(), 1u);  // only the Game world is traced
    char expected[64];
    // The handle is padded to eight upper-case hex digits, so 0x2A would read 0x0000002A. The
    // blank before the newline is part of the line.
    std::snprintf(expected, sizeof expected, "Entity::Create Tank 0x%08X \n", uint32_t(entity->Handle()));
    EXPECT_EQ(trace.lines[0], expected);

    entity->SetCreating(true);
    entity->AddComponent(MakeComponent<TestCoA>("a"));
    entity->AddComponent(MakeComponent<TestCoB>("b"));
    EventLog().clear();
    // Components added while the entity is being created hear EntityCreated when the flag drops,
    // in the order they were added. The repeated call finds the flag already down and sends
    // nothing.
    entity->SetCreating(false);
    entity->SetCreating(false);
    EXPECT_EQ(EventLog(), (Log{"a.EntityCreated", "b.EntityCreated"}));
}

TEST(Entity, GetRNGUsesTheWorldGeneratorAndTracesIt) {
    TraceLines trace;
    TestWorld w;
    Entity* entity = w.Make("Gunner");
    TestCoA* a = MakeComponent<TestCoA>("a");
    // A component without an entity has no world to ask, so it falls back to the local generator.
    EXPECT_EQ(&a->GetRNG(), &LocalRandom());
    entity->AddComponent(a);
    EXPECT_EQ(&a->GetRNG(), &w.world.Random());
    // The trace line names the component's type and the entity. One match is expected because
    // GetRNG ran once since a joined the entity.
    EXPECT_EQ(trace.Count("Component::GetRNG TestCoA Gunner"), 1);
}

TEST(Entity, TeamRelationReadsTheTableRowOtherColumnOwn) {
    TestWorld w;
    Entity* own = w.Make("Own");
    Entity* other = w.Make("Other");
    Entity* none = w.Make("None");
    // With no team source set, the relation is 0 for everyone.
    EXPECT_EQ(own->GetTeamRelation(*other), 0);
    static uint8_t table[Entity::kTeamCount * Entity::kTeamCount] = {};
    table[5 * Entity::kTeamCount + 2] = 1;  // row: the other's team 5; column: own team 2
    Entity::SetTeamRelations(
        [](const Entity& e) {
            // A source returns -1 for an entity without a team. That value must not reach the
            // table as an index, so the relation with none is 0.
            return e.GetName() == Name::Intern("Own") ? 2 : e.GetName() == Name::Intern("Other") ? 5 : -1;
        },
        table);
    EXPECT_EQ(own->GetTeamRelation(*other), 1);
    // Asking the other way round reads row 2, column 5, which is still 0: the table need not be
    // symmetric.
    EXPECT_EQ(other->GetTeamRelation(*own), 0);
    EXPECT_EQ(own->GetTeamRelation(*none), 0);
    // The source and the table belong to the class, not to an entity, so leaving them set would
    // change the answers in later tests.
    Entity::SetTeamRelations(nullptr, nullptr);
}

TEST(Entity, TeamIndexIsTheSourcesAnswerAndMinusOneWithoutASourceOrATeam) {
    TestWorld w;
    Entity* own = w.Make("Own");
    Entity* none = w.Make("None");
    EXPECT_EQ(own->GetTeamIndex(), -1);
    static const uint8_t table[Entity::kTeamCount * Entity::kTeamCount] = {};
    // The setter returns what was in place before, and the end of the test puts it back.
    const Entity::TeamRelations previous =
        Entity::SetTeamRelations([](const Entity& e) { return e.GetName() == Name::Intern("Own") ? 7 : -3; }, table);
    EXPECT_EQ(own->GetTeamIndex(), 7);
    // The source answers -3 for this entity, yet the caller gets -1: the result is brought to one
    // value for no team.
    EXPECT_EQ(none->GetTeamIndex(), -1);
    Entity::SetTeamRelations(previous.teamIndex, previous.table);
}

// A name from data is one field of one line, whatever it holds: blanks,
// backslashes and control characters are escaped as \xHH.
TEST(Entity, NamesInTraceLinesStayOneField) {
    TraceLines trace;
    TestWorld w(WORLD_Game);
    Entity* entity = w.Make("Gun ner\\\n\x01");
    TestCoA* a = MakeComponent<TestCoA>("a");
    entity->AddComponent(a);
    // Called only for the trace line it writes; the generator itself is not used.
    a->GetRNG();
    entity->Destroy();
    // The blank becomes \x20, the backslash \x5C, the newline \x0A and the last character \x01.
    // The doubled backslashes here are C++ escapes for single ones in the line.
    EXPECT_EQ(trace.Count("Component::GetRNG TestCoA Gun\\x20ner\\x5C\\x0A\\x01 \n"), 1);
    EXPECT_EQ(trace.Count("Entity Destroyed Gun\\x20ner\\x5C\\x0A\\x01 \n"), 1);
    // Finds the first newline and expects it at the very end, so a raw newline from the name would
    // show up as an earlier position.
    for (const std::string& line : trace.lines)
        EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    String plain;
    // Letters, digits, underscore and hyphen pass through unchanged.
    AppendSyncTraceName(plain, "Plain_Name-1");
    EXPECT_STREQ(plain.CStr(), "Plain_Name-1");
}

TEST(DebugEntityRegistry, GroupsAndEntitiesThatAreStillAlive) {
    test::TraceCapture capture;
    DebugEntityRegistry::SetGroupEnabled(5, true);
    // An out-of-range group is reported and ignored, and asking for it later gives false instead
    // of reading past the groups.
    DebugEntityRegistry::SetGroupEnabled(32, true);  // no such group
    EXPECT_TRUE(DebugEntityRegistry::IsGroupEnabled(5));
    EXPECT_FALSE(DebugEntityRegistry::IsGroupEnabled(1));
    EXPECT_FALSE(DebugEntityRegistry::IsGroupEnabled(32));
    EXPECT_TRUE(capture.Contains("no display group 32"));
    TestWorld w;
    Entity* avatar = w.Make("Avatar");
    DebugEntityRegistry::RegisterEntity(avatar);
    // Registering the same entity twice keeps one entry.
    DebugEntityRegistry::RegisterEntity(avatar);
    EXPECT_EQ(DebugEntityRegistry::Count(), 1u);
    avatar->Destroy();
    w.world.ProcessDestroyList();
    // Nothing unregistered the avatar by hand; its destruction alone is enough to drop it from the
    // count.
    EXPECT_EQ(DebugEntityRegistry::Count(), 0u);
    // The registry is static, so it is emptied for the tests that follow.
    DebugEntityRegistry::Clear();
}

}  // namespace
}  // namespace Yx
