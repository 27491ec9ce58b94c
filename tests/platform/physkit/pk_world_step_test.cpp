/*
 * Exercises a physics world through GoogleTest: stepping, locking with deferred requests, pair
 * filtering, leaving the broad-phase box, shifting the origin and listing the contents. The first
 * group of tests shares a fixture with a fixed ground, while the border and listing tests build
 * worlds of their own. Small listeners and callbacks write what they observe into plain fields or
 * a log, which a test reads once the step or unlock has returned. Tests hold bodies through Ref,
 * so a body can still be inspected after the world has let it go. Listeners live on the stack, so
 * each is either taken off again or outlives the object that calls it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/physkit/pk_collection_shapes.h"
#include "platform/physkit/pk_collision_events.h"
#include "platform/physkit/pk_collision_filter.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_phantom.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_test_support.h"
#include "platform/physkit/pk_world.h"
#include "platform/physkit/pk_world_system.h"
#include "platform/physkit/pk_wrapper_shapes.h"

namespace Yx::test {
namespace {

// A world with a fixed ground box whose top face is y = 0.
class PkWorldStepTest : public PkKitTest {
protected:
    // The base set-up comes first and the base tear-down last, so whatever the base fixture
    // provides is there for as long as the world exists. The ASSERT matters because the contact
    // tests rely on the ground being in the world.
    void SetUp() override {
        PkKitTest::SetUp();
        world = MakeWorld(0.1f);
        ground = MakeBody(vec3(20, 1, 20), vec3(0, -1, 0), PkMotionType::Fixed);
        ASSERT_TRUE(world->AddObject(ground));
    }
    void TearDown() override {
        PkRelease(ground);
        PkRelease(world);
        PkKitTest::TearDown();
    }
    static PkWorld* MakeWorld(float tolerance) {
        PkWorld::Settings settings;
        settings.broadPhaseBox = Box3(vec3(-100, -100, -100), vec3(100, 100, 100));
        settings.collisionTolerance = tolerance;
        return PkWorld::Create(settings);
    }
    // Builds a box from half extents, so vec3(20, 1, 20) centred at y = -1 has its top face at y =
    // 0. The null check lets a failed creation reach the caller as null instead of crashing at
    // SetMotionType.
    static PkRigidBody* MakeBody(const vec3& half, const vec3& at, PkMotionType type = PkMotionType::Dynamic) {
        PkRigidBody* body = PkRigidBody::CreateBox(half, {at, quat()}, 0);
        if (body && type != PkMotionType::Dynamic)
            body->SetMotionType(type);
        return body;
    }

    PkWorld* world = nullptr;
    PkRigidBody* ground = nullptr;
};

// Writes what it hears into one shared log.
struct Log {
    std::vector<std::string> lines;
};

class LoggingCallback : public PkWorldCallback {
public:
    explicit LoggingCallback(Log& log) : m_log(log) {}
    // Adds " locked" to the line if the world is locked while the callback runs. The expected logs
    // hold plain "callback 1" lines, so they also check that queued callbacks run with the lock
    // already released.
    void Run(PkWorld& world, uintptr_t argument) override {
        m_log.lines.push_back("callback " + std::to_string(argument) + (world.IsLocked() ? " locked" : ""));
    }

private:
    Log& m_log;
};

class LoggingEntityListener : public PkEntityListener {
public:
    explicit LoggingEntityListener(Log& log) : m_log(log) {}
    void EntityAdded(PkRigidBody& body) override { m_log.lines.push_back(std::string("added ") + body.Name()); }
    void EntityRemoved(PkRigidBody& body) override { m_log.lines.push_back(std::string("removed ") + body.Name()); }

private:
    Log& m_log;
};

// Refuses pairs whose filter words are both 7.
class SevensApart : public PkCollisionFilter {
public:
    // Symmetric in a and b, so the answer does not depend on which body the world passes first. A
    // pair of 7 and 3 is allowed, which lets a test switch a pair on and off by changing one
    // body's word.
    bool IsCollidablePairEnabled(const PkCollidable& a, const PkCollidable& b) const override {
        return !(a.FilterInfo() == 7 && b.FilterInfo() == 7);
    }
};

// Asking for Multithreaded reads back as Continuous and no jobs are processed, so callers must
// look at GetSettings for the type in use, not at what they passed in. The second half checks that
// a default-constructed Box3 as the broad-phase box makes Create return null.
TEST_F(PkWorldStepTest, SettingsReadBackWithMultithreadingRunningSingleThreaded) {
    PkWorld::Settings settings;
    settings.broadPhaseBox = Box3(vec3(-1, -1, -1), vec3(1, 1, 1));
    settings.simulationType = PkSimulationType::Multithreaded;
    settings.solver = {4, 0.25f, 0.8f};
    Ref<PkWorld> mt(PkWorld::Create(settings, 60100));
    ASSERT_TRUE(mt);
    EXPECT_EQ(mt->GetSettings().simulationType, PkSimulationType::Continuous);
    EXPECT_EQ(mt->GetSettings().solver.iterations, 4);
    EXPECT_FALSE(mt->IsProcessingJobs());

    settings.broadPhaseBox = Box3();
    EXPECT_EQ(PkWorld::Create(settings), nullptr);
}

TEST_F(PkWorldStepTest, EachWorldKeepsItsOwnContactDistance) {
    // Resting 0.05 apart: inside a tolerance of 0.1, outside one of 0.02.
    Ref<PkWorld> tight(MakeWorld(0.02f));
    // A body reports a single World(), so the second world needs a ground and a box of its own
    // instead of sharing the fixture's.
    Ref<PkRigidBody> tightGround(MakeBody(vec3(20, 1, 20), vec3(0, -1, 0), PkMotionType::Fixed));
    ASSERT_TRUE(tight->AddObject(tightGround.get()));
    for (PkWorld* w : {world, tight.get()})
        w->SetGravity(vec3());
    // The lower face is at 0.55 - 0.5 = 0.05 above the ground. Gravity is zero in both worlds, so
    // that gap stays the same over the three steps and the tolerance alone decides whether a
    // contact is recorded.
    Ref<PkRigidBody> box(MakeBody(vec3(0.5f, 0.5f, 0.5f), vec3(0, 0.55f, 0)));
    Ref<PkRigidBody> tightBox(MakeBody(vec3(0.5f, 0.5f, 0.5f), vec3(0, 0.55f, 0)));
    world->AddObject(box.get());
    tight->AddObject(tightBox.get());
    for (int i = 0; i < 3; ++i) {
        world->Step(kDt);
        tight->Step(kDt);
    }
    ASSERT_EQ(world->CollisionEvents().LiveCount(), 1);
    const PkCollisionEventRecord& record = world->CollisionEvents().Slot(0);
    EXPECT_EQ(record.kind, kPkEventContactAdded);
    EXPECT_NEAR(record.distance, 0.05f, 1e-3f);
    EXPECT_EQ(tight->CollisionEvents().LiveCount(), 0);
}

// Lock nests, and four requests are made at depth two. The inner Unlock runs none of them, so the
// count stays 4 and a still has no world; the outer one runs all four in the order they were made.
// "added b" heads the log because b went in before the lock. AddObject returns true even when the
// addition is only queued.
TEST_F(PkWorldStepTest, LockedRequestsRunAtTheOuterUnlockInRequestOrder) {
    Log log;
    LoggingEntityListener listener(log);
    world->AddEntityListener(&listener);
    // Both boxes sit at the same place, so they overlap as soon as both are in the world. Whether
    // a pair exists then depends on the filter alone, not on movement.
    Ref<PkRigidBody> a(MakeBody(vec3(1, 1, 1), vec3(0, 5, 0)));
    Ref<PkRigidBody> b(MakeBody(vec3(1, 1, 1), vec3(0, 5, 0)));
    a->SetName("a");
    b->SetName("b");
    a->SetFilterInfo(7);
    b->SetFilterInfo(7);
    ASSERT_TRUE(world->AddObject(b.get()));
    Ref<LoggingCallback> callback(new LoggingCallback(log));

    world->Lock();
    world->Lock();
    EXPECT_TRUE(world->AddObject(a.get()));
    world->QueueCallback(callback.get(), 1);
    world->RemoveObject(b.get());
    world->QueueCallback(callback.get(), 2);
    world->Unlock();
    EXPECT_EQ(world->PendingOperationCount(), 4);
    EXPECT_EQ(a->World(), nullptr);
    world->Unlock();
    EXPECT_EQ(world->PendingOperationCount(), 0);
    const std::vector<std::string> expected = {"added b", "added a", "callback 1", "removed b", "callback 2"};
    EXPECT_EQ(log.lines, expected);
    EXPECT_EQ(a->World(), world);
    EXPECT_EQ(b->World(), nullptr);

    // A filter update waits too, and then drops the pair the filter refuses.
    Ref<SevensApart> filter(new SevensApart());
    world->SetCollisionFilter(filter.get());
    b->SetFilterInfo(3);
    ASSERT_TRUE(world->AddObject(b.get()));
    ASSERT_TRUE(world->HasOverlappingPair(*a, *b));
    // Changing the word does not touch existing pairs; UpdateFilter is what asks the filter again.
    // While the world is locked even that waits, so the old pair can still be seen until Unlock.
    b->SetFilterInfo(7);
    world->Lock();
    world->UpdateFilter(*b);
    EXPECT_TRUE(world->HasOverlappingPair(*a, *b));
    world->Unlock();
    EXPECT_FALSE(world->HasOverlappingPair(*a, *b));
    b->SetFilterInfo(3);
    world->UpdateFilter(*b);
    EXPECT_TRUE(world->HasOverlappingPair(*a, *b));
    // The fixture's world lives on until TearDown, but the listener dies with this function, so it
    // has to be taken off here.
    world->RemoveEntityListener(&listener);
}

// The phantom carries the word 7, so it overlaps b with 3 but not a with 7. EntityEntityOnly looks
// again at body pairs and leaves the phantom's list as it was, even where the filter would now
// answer otherwise. That holds both ways: b stays listed after its change to 7, and after its
// change back to 3 it stays absent.
TEST_F(PkWorldStepTest, AnEntityOnlyFilterUpdateLeavesPhantomsTheirAnswer) {
    Ref<SevensApart> filter(new SevensApart());
    world->SetCollisionFilter(filter.get());
    Ref<PkRigidBody> a(MakeBody(vec3(1, 1, 1), vec3(0, 5, 0)));
    Ref<PkRigidBody> b(MakeBody(vec3(1, 1, 1), vec3(0, 5, 0)));
    Ref<PkBoxPhantom> phantom(PkBoxPhantom::Create(Box3(vec3(-2, 3, -2), vec3(2, 7, 2)), 7));
    a->SetFilterInfo(7);
    b->SetFilterInfo(3);
    for (PkWorldObject* o : {static_cast<PkWorldObject*>(a.get()), static_cast<PkWorldObject*>(b.get()),
                             static_cast<PkWorldObject*>(phantom.get())})
        ASSERT_TRUE(world->AddObject(o));
    ASSERT_TRUE(world->HasOverlappingPair(*a, *b));
    ASSERT_EQ(phantom->OverlapCount(), 1);  // b only

    b->SetFilterInfo(7);
    world->UpdateFilter(*b, PkFilterUpdateMode::EntityEntityOnly);
    EXPECT_FALSE(world->HasOverlappingPair(*a, *b));
    EXPECT_EQ(phantom->OverlapCount(), 1);
    world->UpdateFilter(*b, PkFilterUpdateMode::FullCheck);
    EXPECT_EQ(phantom->OverlapCount(), 0);

    // A pair the filter allows again comes back without a move.
    b->SetFilterInfo(3);
    world->UpdateFilter(*b, PkFilterUpdateMode::EntityEntityOnly);
    EXPECT_TRUE(world->HasOverlappingPair(*a, *b));
    EXPECT_EQ(phantom->OverlapCount(), 0);
}

class LockingCallback : public PkWorldCallback {
public:
    // Returns with the world still locked, so whoever triggers it owes one more Unlock.
    void Run(PkWorld& world, uintptr_t) override { world.Lock(); }
};

// The first Unlock runs callback 1 and then the locking callback, which leaves the world locked
// again. The queue stops there with one operation pending. The second Unlock matches the lock
// taken inside the callback and lets callback 2 run, so nothing is lost or run twice.
TEST_F(PkWorldStepTest, AnOperationThatLocksAgainLeavesTheRestForTheNextUnlock) {
    Log log;
    Ref<LoggingCallback> logging(new LoggingCallback(log));
    Ref<LockingCallback> locking(new LockingCallback());
    world->Lock();
    world->QueueCallback(logging.get(), 1);
    world->QueueCallback(locking.get(), 0);
    world->QueueCallback(logging.get(), 2);
    world->Unlock();
    EXPECT_EQ(log.lines, std::vector<std::string>{"callback 1"});
    EXPECT_EQ(world->PendingOperationCount(), 1);
    world->Unlock();
    const std::vector<std::string> expected = {"callback 1", "callback 2"};
    EXPECT_EQ(log.lines, expected);
    EXPECT_EQ(world->PendingOperationCount(), 0);
}

// Records what a step's listeners see of the lock.
class LockWatcher : public PkWorldPostCollideListener, public PkWorldPostSimulationListener {
public:
    void PostCollide(PkWorld& world) override { collideLocked = world.IsLocked(); }
    // Asks for the removal from inside the step, then looks at once whether it has happened. The
    // object is read after the request, so the test must hold its own reference to it.
    void PostSimulation(PkWorld& world) override {
        simulationLocked = world.IsLocked();
        if (toRemove)
            world.RemoveObject(toRemove);
        removedAtOnce = toRemove && toRemove->World() == nullptr;
    }
    bool collideLocked = false;
    bool simulationLocked = false;
    // Starts at true, the value the test does not expect, so a listener that was never called
    // fails the test. The two lock flags start at false for the same reason.
    bool removedAtOnce = true;
    PkWorldObject* toRemove = nullptr;
};

// A removal asked for during the step is held back while the listener runs and is done by the time
// Step returns. The box floats clear of the ground at y = 5, which shows that both listeners are
// called without any contact.
TEST_F(PkWorldStepTest, ListenersInsideTheStepSeeALockedWorld) {
    LockWatcher watcher;
    Ref<PkRigidBody> box(MakeBody(vec3(1, 1, 1), vec3(0, 5, 0)));
    world->AddObject(box.get());
    watcher.toRemove = box.get();
    world->AddPostCollideListener(&watcher);
    world->AddPostSimulationListener(&watcher);
    world->Step(kDt);
    EXPECT_TRUE(watcher.collideLocked);
    EXPECT_TRUE(watcher.simulationLocked);
    EXPECT_FALSE(watcher.removedAtOnce);
    EXPECT_EQ(box->World(), nullptr);
    EXPECT_FALSE(world->IsLocked());
    world->RemovePostCollideListener(&watcher);
    world->RemovePostSimulationListener(&watcher);
}

// With a limit of 5 and a set speed of 10, one step may move the box by at most 5 * kDt. Clamping
// after the move would let it travel twice that far. The lower bound rules out a box that barely
// moved.
TEST_F(PkWorldStepTest, SpeedIsClampedBeforePositionsMove) {
    world->SetGravity(vec3());
    Ref<PkRigidBody> box(MakeBody(vec3(0.5f, 0.5f, 0.5f), vec3(0, 10, 0)));
    ASSERT_TRUE(box->SetMaxLinearVelocity(5.0f));
    ASSERT_TRUE(box->SetLinearVelocity(vec3(10, 0, 0)));
    world->AddObject(box.get());
    world->Step(kDt);
    EXPECT_LE(box->Position().x, 5.0f * kDt + 1e-5f);
    EXPECT_GT(box->Position().x, 5.0f * kDt * 0.9f);
}

TEST_F(PkWorldStepTest, NonFiniteValuesAreRefusedAndTheBodyKeepsItsState) {
    Ref<PkRigidBody> box(MakeBody(vec3(0.5f, 0.5f, 0.5f), vec3(0, 10, 0)));
    world->AddObject(box.get());
    box->SetLinearVelocity(vec3(1, 0, 0));
    const float nan = std::nanf("");
    const float inf = INFINITY;
    EXPECT_FALSE(box->SetTransform({vec3(nan, 0, 0), quat()}));
    EXPECT_FALSE(box->SetLinearVelocity(vec3(0, inf, 0)));
    EXPECT_FALSE(box->SetAngularVelocity(vec3(0, 0, nan)));
    EXPECT_FALSE(box->ApplyLinearImpulse(vec3(nan, 0, 0)));
    EXPECT_FALSE(box->ApplyPointImpulse(vec3(1, 0, 0), vec3(inf, 0, 0)));
    EXPECT_FALSE(box->SetMass(nan));
    // SetGravity returns nothing, so its refusal shows only in the report count and in the finite
    // position after the step. It is the seventh refused call, after the six setters and impulses
    // above.
    world->SetGravity(vec3(nan, 0, 0));
    EXPECT_EQ(reports->Count(kPkReportInvalidCall), 7);
    EXPECT_EQ(box->Position().y, 10.0f);
    EXPECT_EQ(box->LinearVelocity().x, 1.0f);
    world->Step(kDt);
    EXPECT_TRUE(std::isfinite(box->Position().x));
}

// kDt is a thirtieth of a second, so each step moves the box by about 1e37. The largest float is
// about 3.4e38, which is passed at around the 35th step. The remaining steps of the 40 show that
// the body is not reported again. It is then inactive until it gets a finite transform.
TEST_F(PkWorldStepTest, ABodyWhoseBoxOverflowsIsReportedOnceAndWaitsForAFiniteTransform) {
    world->SetGravity(vec3());
    Ref<PkRigidBody> box(MakeBody(vec3(0.5f, 0.5f, 0.5f), vec3(0, 10, 0)));
    // The limit has to be raised before stepping, or the clamp would keep the box far too slow to
    // overflow.
    ASSERT_TRUE(box->SetMaxLinearVelocity(3e38f));
    ASSERT_TRUE(box->SetLinearVelocity(vec3(3e38f, 0, 0)));
    world->AddObject(box.get());
    reports->Clear();
    for (int i = 0; i < 40; ++i)
        world->Step(kDt);
    EXPECT_EQ(reports->Count(kPkReportInvalidCall), 1);
    EXPECT_FALSE(box->IsActive());
    ASSERT_TRUE(box->SetTransform({vec3(0, 10, 0), quat()}));
    // The huge velocity must be replaced along with the transform, or the box would set off
    // towards overflow again. One step at speed 1 then moves it by exactly kDt, which shows that
    // it is simulated once more.
    box->SetLinearVelocity(vec3(1, 0, 0));
    world->Step(kDt);
    EXPECT_NEAR(box->Position().x, kDt, 1e-5f);
    EXPECT_EQ(reports->Count(kPkReportInvalidCall), 1);
}

// Position() means the frame's origin, not the centre of mass, so moving the centre leaves it at 3
// while the centre lies at 3.5. Thirty steps make one second, a quarter turn about y. The origin's
// offset from the centre turns from (-0.5, 0, 0) to (0, 0, 0.5), which puts it at x = 3.5, z =
// 0.5. The wider tolerance there allows for integration error.
TEST_F(PkWorldStepTest, CentreOfMassAwayFromTheFrameKeepsTheFrameCallersSee) {
    world->SetGravity(vec3());
    Ref<PkRigidBody> box(MakeBody(vec3(1, 0.5f, 0.5f), vec3(3, 10, 0)));
    ASSERT_TRUE(box->SetCentreOfMassLocal(vec3(0.5f, 0, 0)));
    EXPECT_NEAR(box->Position().x, 3.0f, 1e-6f);
    EXPECT_NEAR(box->CentreOfMassWorld().x, 3.5f, 1e-6f);
    world->AddObject(box.get());
    // Spinning about the centre moves the frame's origin around it.
    box->SetAngularVelocity(vec3(0, 3.14159265f / 2.0f, 0));
    for (int i = 0; i < 30; ++i)
        world->Step(kDt);
    EXPECT_NEAR(box->CentreOfMassWorld().x, 3.5f, 1e-3f);
    EXPECT_NEAR(box->Position().x, 3.5f, 0.02f);
    EXPECT_NEAR(box->Position().z, 0.5f, 0.02f);
}

TEST_F(PkWorldStepTest, MotionStateRestoresAPlaceAndItsVelocities) {
    Ref<PkRigidBody> box(MakeBody(vec3(0.5f, 0.5f, 0.5f), vec3(0, 10, 0)));
    world->AddObject(box.get());
    box->SetAngularVelocity(vec3(0, 1, 0));
    // Taken while the box is at rest except for its spin. The five steps that follow add a fall,
    // so the restore has to bring back a zero linear velocity as well as the place. The
    // comparisons are exact because saved values are put back, not worked out again.
    const PkMotionState saved = box->SaveMotionState();
    for (int i = 0; i < 5; ++i)
        world->Step(kDt);
    EXPECT_LT(box->Position().y, 10.0f);
    box->RestoreMotionState(saved);
    EXPECT_EQ(box->Position().y, 10.0f);
    EXPECT_EQ(box->LinearVelocity().y, 0.0f);
    EXPECT_EQ(box->AngularVelocity().y, 1.0f);
    EXPECT_TRUE(box->IsActive());

    // A clone shares the shape object instead of copying it and belongs to no world, so the caller
    // must add it. Its mass of 100 is that of a body whose mass was never set.
    Ref<PkRigidBody> clone(box->Clone());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->Collidable().Shape(), box->Collidable().Shape());
    EXPECT_EQ(clone->Mass(), 100.0f);
    EXPECT_EQ(clone->World(), nullptr);
}

class ShapeSetCounter : public PkEntityListener {
public:
    void EntityShapeSet(PkRigidBody& body) override { ++count; }
    int count = 0;
};

// Both spheres have radius 0.5 and are moved only sideways, so the new shape rests at the same
// height as the box, y = 0.5. A body that lost its contact in the change would fall through and
// miss that height.
TEST_F(PkWorldStepTest, AShapeChangeInContactKeepsSteppingAndIsHeard) {
    Ref<PkRigidBody> box(MakeBody(vec3(0.5f, 0.5f, 0.5f), vec3(0, 0.55f, 0)));
    ShapeSetCounter counter;
    box->AddEntityListener(&counter);
    world->AddObject(box.get());
    for (int i = 0; i < 5; ++i)
        world->Step(kDt);
    // A list of two spheres replaces the box while its pairs hold algorithms.
    Ref<PkSphereShape> ball(PkSphereShape::Create(0.5f));
    Ref<PkConvexTranslateShape> left(PkConvexTranslateShape::Create(ball.get(), vec3(-0.5f, 0, 0)));
    Ref<PkConvexTranslateShape> right(PkConvexTranslateShape::Create(ball.get(), vec3(0.5f, 0, 0)));
    PkShape* children[] = {left.get(), right.get()};
    Ref<PkListShape> list(PkListShape::Create(children, 2));
    ASSERT_TRUE(box->SetShape(list.get()));
    EXPECT_EQ(counter.count, 1);
    for (int i = 0; i < 20; ++i)
        world->Step(kDt);
    EXPECT_NEAR(box->Position().y, 0.5f, 0.05f);
    // Locals are destroyed in reverse order, so counter goes before box. Without this call the
    // body would be left pointing at a dead listener.
    box->RemoveEntityListener(&counter);
}

// Thirty steps at speed 3 carry the keyframed body 3 units, and its y stays at exactly 10 because
// gravity does not act on it. The fixed body is given the same velocity and stays put. It stands
// far enough away that the two never touch.
TEST_F(PkWorldStepTest, KeyframedBodiesMoveByTheirVelocityAndFixedOnesNever) {
    Ref<PkRigidBody> keyframed(MakeBody(vec3(0.5f, 0.5f, 0.5f), vec3(0, 10, 0), PkMotionType::Keyframed));
    Ref<PkRigidBody> fixed(MakeBody(vec3(0.5f, 0.5f, 0.5f), vec3(5, 10, 0), PkMotionType::Fixed));
    world->AddObject(keyframed.get());
    world->AddObject(fixed.get());
    keyframed->SetLinearVelocity(vec3(3, 0, 0));
    fixed->SetLinearVelocity(vec3(3, 0, 0));
    for (int i = 0; i < 30; ++i)
        world->Step(kDt);
    EXPECT_NEAR(keyframed->Position().x, 3.0f, 1e-3f);
    EXPECT_EQ(keyframed->Position().y, 10.0f);
    EXPECT_EQ(fixed->Position().x, 5.0f);
    EXPECT_EQ(fixed->InverseMass(), 0.0f);
}

}  // namespace
}  // namespace Yx::test

namespace Yx::test {
namespace {

// Logs each crossing and asks for the object's removal.
class RemovingBorder : public PkWorldBorder {
public:
    // Runs inside the step, so the removal is queued and the object is still in the world during
    // the call. The flag is and-ed across calls, so one bad crossing is not hidden by a later good
    // one. It also stays true if there are no calls, so check it together with crossed.
    void ObjectCrossed(PkWorld& world, PkWorldObject& object) override {
        crossed.push_back(object.Collidable().HandleId());
        stillInWorld = stillInWorld && object.World() == &world;
        world.RemoveObject(&object);
    }
    std::vector<uint32_t> crossed;
    bool stillInWorld = true;
};

class PkWorldBorderTest : public PkKitTest {};

TEST_F(PkWorldBorderTest, CrossingObjectsAreReportedOnceInHandleOrderAndRemovedAtTheUnlock) {
    PkWorld::Settings settings;
    settings.broadPhaseBox = Box3(vec3(-10, -10, -10), vec3(10, 10, 10));
    settings.gravity = vec3();
    Ref<PkWorld> world(PkWorld::Create(settings));
    Ref<RemovingBorder> border(new RemovingBorder());
    world->SetBorder(border.get());
    // At 30 steps a second these speeds are -2, 0, 1 and 2 units a step. Bodies 0 and 3 start at x
    // = -3 and 3 and reach -11 and 11 in the fourth step. Body 2 starts at 1 and is only at 7 when
    // the loop ends. Steps five and six check that the removed bodies are not reported again.
    const float speeds[] = {-60.0f, 0.0f, 30.0f, 60.0f};
    std::vector<Ref<PkRigidBody>*> bodies;
    for (int i = 0; i < 4; ++i) {
        bodies.push_back(new Ref<PkRigidBody>(
            PkRigidBody::CreateBox(vec3(0.5f, 0.5f, 0.5f), {vec3(i * 2.0f - 3.0f, 0, 0), quat()}, 0)));
        (*bodies.back())->SetLinearVelocity(vec3(speeds[i], 0, 0));
        world->AddObject(bodies.back()->get());
    }
    // Read before stepping, while body 0 is still in the world. The expected list relies on the
    // four bodies getting consecutive ids in the order they are added.
    const uint32_t first = (*bodies[0])->Collidable().HandleId();
    for (int i = 0; i < 6; ++i)
        world->Step(1.0f / 30.0f);
    // Bodies 0 and 3 leave in the fourth step, body 2 in the seventh.
    const std::vector<uint32_t> expected = {first, first + 3};
    EXPECT_EQ(border->crossed, expected);
    EXPECT_TRUE(border->stillInWorld);
    EXPECT_EQ((*bodies[0])->World(), nullptr);
    EXPECT_EQ((*bodies[1])->World(), world.get());
    EXPECT_EQ((*bodies[2])->World(), world.get());
    for (Ref<PkRigidBody>* body : bodies)
        delete body;
}

// The body falls about one unit a step, so two steps bring its centre to about -10 and its lower
// face past the box. A third step would take it below -10.5, so the bound shows that it was
// stopped on crossing. Unlike with the removing border, it stays in the world.
TEST_F(PkWorldBorderTest, TheBaseBorderFixesABodyOnce) {
    PkWorld::Settings settings;
    settings.broadPhaseBox = Box3(vec3(-10, -10, -10), vec3(10, 10, 10));
    Ref<PkWorld> world(PkWorld::Create(settings));
    Ref<PkWorldBorder> border(new PkWorldBorder());
    world->SetBorder(border.get());
    Ref<PkRigidBody> body(PkRigidBody::CreateBox(vec3(0.5f, 0.5f, 0.5f), {vec3(0, -8, 0), quat()}, 0));
    body->SetLinearVelocity(vec3(0, -30, 0));
    world->AddObject(body.get());
    for (int i = 0; i < 5; ++i)
        world->Step(1.0f / 30.0f);
    EXPECT_EQ(body->MotionType(), PkMotionType::Fixed);
    EXPECT_GT(body->Position().y, -10.5f);
    EXPECT_EQ(body->World(), world.get());
}

// The boxes a and b overlap by one unit and move together, so their pair must survive the shift.
// After it c spans x = 9 to 11 while the broad phase ends at 10, so its handle is listed as
// outside. The others reach 6 at most. No border is set here, so the list is how a caller learns
// of it.
TEST_F(PkWorldBorderTest, AShiftMovesEveryObjectAndKeepsEveryPair) {
    PkWorld::Settings settings;
    settings.broadPhaseBox = Box3(vec3(-10, -10, -10), vec3(10, 10, 10));
    Ref<PkWorld> world(PkWorld::Create(settings));
    Ref<PkRigidBody> a(PkRigidBody::CreateBox(vec3(1, 1, 1), {vec3(0, 0, 0), quat()}, 0));
    Ref<PkRigidBody> b(PkRigidBody::CreateBox(vec3(1, 1, 1), {vec3(1, 0, 0), quat()}, 0));
    Ref<PkRigidBody> c(PkRigidBody::CreateBox(vec3(1, 1, 1), {vec3(6, 0, 0), quat()}, 0));
    for (PkRigidBody* body : {a.get(), b.get(), c.get()})
        world->AddObject(body);
    ASSERT_EQ(world->OverlappingPairCount(), 1);
    PkArray<uint32_t> outside;
    const vec3 applied = world->ShiftObjects(vec3(4, 0, 0), &outside);
    EXPECT_EQ(applied.x, 4.0f);
    EXPECT_EQ(a->Position().x, 4.0f);
    EXPECT_EQ(c->Position().x, 10.0f);
    EXPECT_TRUE(world->HasOverlappingPair(*a, *b));
    EXPECT_EQ(world->OverlappingPairCount(), 1);
    ASSERT_EQ(outside.Size(), 1);
    EXPECT_EQ(outside[0], c->Collidable().HandleId());
}

}  // namespace
}  // namespace Yx::test

namespace Yx::test {
namespace {

class DeletionFlag : public PkWorldDeletionListener {
public:
    // Called while the world still holds its objects, so the count can be read here. The field
    // starts at -1 to tell a call that never came from a world that was empty.
    void WorldDeleted(PkWorld& world) override { objectsAtDeletion = world.ObjectCount(); }
    int objectsAtDeletion = -1;
};

using PkWorldSystemViewTest = PkKitTest;

TEST_F(PkWorldSystemViewTest, ListsBodiesAndPhantomsInHandleOrder) {
    PkWorld::Settings settings;
    settings.broadPhaseBox = Box3(vec3(-10, -10, -10), vec3(10, 10, 10));
    // Held as a plain pointer so that the release near the end happens at a known point, while the
    // deletion listener is still alive and its result can be checked.
    PkWorld* world = PkWorld::Create(settings);
    DeletionFlag deletion;
    world->AddDeletionListener(&deletion);
    Ref<PkRigidBody> body(PkRigidBody::CreateBox(vec3(1, 2, 3), {vec3(1, 0, 0), quat()}, 0));
    body->SetUserData(77);
    body->SetLinearVelocity(vec3(0, 4, 0));
    Ref<PkBoxPhantom> phantom(PkBoxPhantom::Create(Box3(vec3(-1, -1, -1), vec3(2, 2, 2)), 0));
    // The value needs 33 bits, so a property cut to 32 bits on the way into the view would show.
    // It turns up in the second property slot, and the first, which was not set, reads 0.
    phantom->SetProperty(7003, 0x123456789ull);
    world->AddObject(phantom.get());
    world->AddObject(body.get());

    Ref<PkWorldSystemView> view(PkWorldSystemView::Create(*world, 0.5f));
    ASSERT_EQ(view->BodyCount(), 1);
    ASSERT_EQ(view->PhantomCount(), 1);
    EXPECT_EQ(view->ConstraintCount(), 0);
    const PkSystemBody& b = view->Body(0);
    // The body was created before the phantom but added after it, and its id is 2. Ids therefore
    // follow the order of AddObject, not the order of creation.
    EXPECT_EQ(b.handleId, 2u);
    EXPECT_EQ(b.userData, 77u);
    EXPECT_EQ(b.linearVelocity.y, 4.0f);
    EXPECT_EQ(b.shapeType, PkShapeType::Box);
    EXPECT_NEAR(b.shapeBox.max.z, 3.5f, 0.1f);  // the identity box, grown by the view's tolerance
    const PkSystemPhantom& p = view->Phantom(0);
    EXPECT_EQ(p.kind, PkSystemPhantomKind::Box);
    EXPECT_EQ(p.box.max.x, 2.0f);
    EXPECT_EQ(p.properties[1], 0x123456789ull);
    EXPECT_EQ(p.properties[0], 0u);

    // The tolerance may only be raised.
    world->SetCollisionTolerance(0.05f);
    EXPECT_EQ(world->GetSettings().collisionTolerance, 0.1f);
    world->SetCollisionTolerance(0.2f);
    EXPECT_EQ(world->GetSettings().collisionTolerance, 0.2f);

    PkRelease(world);
    EXPECT_EQ(deletion.objectsAtDeletion, 2);
}

}  // namespace
}  // namespace Yx::test
