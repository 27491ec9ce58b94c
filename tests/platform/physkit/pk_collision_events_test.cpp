/*
 * Steps small worlds and checks the contact records that the event cache builds from them. A step
 * adds a record when a pair starts or stops touching, and so does taking a touching body out of
 * the world. Records stay in their slots until DispatchAll hands them to the listeners of both
 * bodies and frees them, so a test that looks for new records has to dispatch the old ones first.
 * The last fixture compares the triangle key in a heightfield contact with the one a ray finds.
 */
#include "platform/physkit/pk_collision_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_test_support.h"
#include "platform/physkit/pk_world.h"

namespace Yx::test {
namespace {

// Logs listener, event and watched body in one string, so a test can compare the whole order of
// calls at once. The log must outlive the recorder.
class Recorder : public PkCollisionEventListener {
public:
    Recorder(const char* name, std::vector<std::string>& log) : m_name(name), m_log(log) {}
    void ContactAdded(const PkCollisionEventRecord& record, PkRigidBody& watched) override {
        m_log.push_back(m_name + " added " + watched.Name());
    }
    void ContactRemoved(const PkCollisionEventRecord& record, PkRigidBody& watched) override {
        m_log.push_back(m_name + " removed " + watched.Name());
    }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

class PkCollisionEventCacheTest : public PkKitTest {
protected:
    void SetUp() override {
        PkKitTest::SetUp();
        world = MakeTestWorld();
        // The ground is added second, so the box has the smaller uid.
        box = PkRigidBody::CreateBox(vec3(0.5f, 0.5f, 0.5f), {vec3(0, 0.6f, 0), quat()}, 0);
        ground = PkRigidBody::CreateBox(vec3(20, 1, 20), {vec3(0, -1, 0), quat()}, 0);
        ground->SetMotionType(PkMotionType::Fixed);
        box->SetName("box");
        ground->SetName("ground");
        // The order of these two calls decides the sides in the records: with the smaller uid the
        // box is bodyA, which the tests below rely on.
        world->AddObject(box);
        world->AddObject(ground);
    }
    void TearDown() override {
        PkRelease(box);
        PkRelease(ground);
        PkRelease(world);
        PkKitTest::TearDown();
    }
    // Keeps slot order and skips free slots, whose kind is 0. The pointers lead into the cache
    // itself, so take a new list after a step or a dispatch.
    std::vector<const PkCollisionEventRecord*> Live() {
        std::vector<const PkCollisionEventRecord*> live;
        PkCollisionEventCache& events = world->CollisionEvents();
        for (int i = 0; i < events.SlotCount(); ++i) {
            if (events.Slot(i).kind != 0)
                live.push_back(&events.Slot(i));
        }
        return live;
    }

    PkWorld* world = nullptr;
    PkRigidBody* box = nullptr;
    PkRigidBody* ground = nullptr;
};

TEST_F(PkCollisionEventCacheTest, LandingAddsOneContactAndLiftingRemovesIt) {
    for (int i = 0; i < 20; ++i)
        world->Step(kDt);
    std::vector<const PkCollisionEventRecord*> live = Live();
    ASSERT_EQ(live.size(), 1u);
    const PkCollisionEventRecord& added = *live[0];
    EXPECT_EQ(added.kind, kPkEventContactAdded);
    EXPECT_EQ(added.bodyA, box);
    EXPECT_EQ(added.bodyB, ground);
    EXPECT_EQ(added.uidA, box->Collidable().Uid());
    EXPECT_EQ(added.uidB, ground->Collidable().Uid());
    EXPECT_EQ(added.word, 0);
    EXPECT_NEAR(added.position.y, 0.0f, 0.1f);  // on the box's bottom face, the ground's top
    EXPECT_NEAR(added.normal.y, 1.0f, 1e-3f);
    // A box has no parts to name, so its key list ends at the first entry.
    EXPECT_EQ(added.keysA[0], kPkKeyEnd);
    EXPECT_EQ(added.keysB[0], kPkKeyEnd);
    EXPECT_TRUE(world->CollisionEvents().HasPendingEvents());
    // Frees the record of the landing; otherwise it would still be found by the check for new ones
    // below.
    world->CollisionEvents().DispatchAll();
    EXPECT_FALSE(world->CollisionEvents().HasPendingEvents());

    // Resting produces nothing new.
    for (int i = 0; i < 10; ++i)
        world->Step(kDt);
    EXPECT_TRUE(Live().empty());

    box->SetTransform({vec3(0, 5, 0), quat()});
    world->Step(kDt);
    live = Live();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0]->kind, kPkEventContactRemoved);
    EXPECT_EQ(live[0]->value, 0.0f);
    EXPECT_EQ(live[0]->bodyA, box);
}

// The box is bodyA, so its listeners come first, in the order they were added (second, then
// first), although the ground's listener was registered before them. A listener on both bodies is
// called once for each, and watched tells which.
TEST_F(PkCollisionEventCacheTest, DispatchGoesToBodyAThenBodyBInRegistrationOrder) {
    std::vector<std::string> log;
    Recorder first("first", log);
    Recorder second("second", log);
    ground->AddCollisionListener(&first);
    box->AddCollisionListener(&second);
    box->AddCollisionListener(&first);
    for (int i = 0; i < 20; ++i)
        world->Step(kDt);
    world->CollisionEvents().DispatchAll();
    const std::vector<std::string> expected = {"second added box", "first added box", "first added ground"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(world->CollisionEvents().LiveCount(), 0);
    EXPECT_FALSE(world->CollisionEvents().IsBusy());
}

TEST_F(PkCollisionEventCacheTest, CachingOffBuildsNoRecordsButFollowsThePairs) {
    world->CollisionEvents().SetCaching(false);
    for (int i = 0; i < 20; ++i)
        world->Step(kDt);
    EXPECT_EQ(world->CollisionEvents().LiveCount(), 0);
    world->CollisionEvents().SetCaching(true);
    world->Step(kDt);
    // The box landed while caching was off. Had the pair not been followed then, this step would
    // take the contact for a new one and the count would be 1.
    EXPECT_EQ(world->CollisionEvents().LiveCount(), 0);
}

TEST_F(PkCollisionEventCacheTest, DisabledContactLetsTheBodyFallThrough) {
    for (int i = 0; i < 20; ++i)
        world->Step(kDt);
    const float resting = box->Position().y;
    EXPECT_NEAR(resting, 0.5f, 0.05f);
    world->DisableContact(*ground, *box);
    for (int i = 0; i < 10; ++i)
        world->Step(kDt);
    EXPECT_LT(box->Position().y, resting - 0.4f);
}

TEST_F(PkCollisionEventCacheTest, RemovingABodyEndsItsContactsAndTheRecordsHoldIt) {
    for (int i = 0; i < 20; ++i)
        world->Step(kDt);
    ASSERT_EQ(world->CollisionEvents().LiveCount(), 1);
    // The records keep the body alive after the world and the test let go.
    world->RemoveObject(box);
    // Drops the test's own reference; from here on box must not be read, and the body's name is
    // reached through the record.
    PkRelease(box);
    std::vector<const PkCollisionEventRecord*> live = Live();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0]->kind, kPkEventContactAdded);
    // No step ran in between: RemoveObject itself adds this record, behind the landing's record
    // that is still waiting.
    EXPECT_EQ(live[1]->kind, kPkEventContactRemoved);
    EXPECT_STREQ(live[1]->bodyA->Name(), "box");
    EXPECT_EQ(live[1]->bodyB, ground);
    world->CollisionEvents().DispatchAll();
    EXPECT_EQ(world->CollisionEvents().LiveCount(), 0);
    // Nothing more comes for the pair.
    world->Step(kDt);
    EXPECT_EQ(world->CollisionEvents().LiveCount(), 0);
}

// Removes the other body when it hears of a contact, as gameplay that
// destroys what it touches does.
class Remover : public PkCollisionEventListener {
public:
    Remover(PkWorld& world, std::vector<std::string>& log) : m_world(world), m_log(log) {}
    void ContactAdded(const PkCollisionEventRecord& record, PkRigidBody& watched) override {
        m_log.push_back(std::string("added ") + watched.Name());
        // The record has fixed sides, so the listener compares them with watched to find its
        // partner.
        PkRigidBody* other = record.bodyA == &watched ? record.bodyB : record.bodyA;
        m_world.RemoveObject(other);
    }
    void ContactRemoved(const PkCollisionEventRecord& record, PkRigidBody& watched) override {
        m_log.push_back(std::string("removed ") + watched.Name());
    }

private:
    PkWorld& m_world;
    std::vector<std::string>& m_log;
};

// The landing's record makes the remover take the box out of the world, which adds a removal
// record while DispatchAll is still running. The loop must reach that new record too: the log
// shows both calls and no record is left for a later dispatch.
TEST_F(PkCollisionEventCacheTest, ARemovalDuringDispatchIsHeardInTheSameDispatch) {
    std::vector<std::string> log;
    Remover remover(*world, log);
    ground->AddCollisionListener(&remover);
    for (int i = 0; i < 20; ++i)
        world->Step(kDt);
    world->CollisionEvents().DispatchAll();
    const std::vector<std::string> expected = {"added ground", "removed ground"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(box->World(), nullptr);
    EXPECT_EQ(world->CollisionEvents().LiveCount(), 0);
}

TEST_F(PkCollisionEventCacheTest, AFixedObjectOfTheObjectFactoryGivesRecords) {
    world->RemoveObject(ground);
    // Starts from an empty cache, so that the one record found below can only be the new floor's.
    world->CollisionEvents().ReleaseAll();
    Ref<PkBoxShape> slab(PkBoxShape::Create(vec3(20, 1, 20)));
    Ref<PkWorldObject> floor(PkWorldObject::Create(PkBroadPhaseType::Entity, slab.get(), {vec3(0, -1, 0), quat()}, 0));
    ASSERT_NE(floor->AsRigidBody(), nullptr);
    EXPECT_TRUE(floor->AsRigidBody()->IsFixed());
    world->AddObject(floor.get());
    for (int i = 0; i < 20; ++i)
        world->Step(kDt);
    std::vector<const PkCollisionEventRecord*> live = Live();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0]->bodyA, box);
    EXPECT_EQ(live[0]->bodyB, floor->AsRigidBody());
    EXPECT_NEAR(box->Position().y, 0.5f, 0.05f);
}

}  // namespace
}  // namespace Yx::test

namespace Yx::test {
namespace {

// Drops a small ball on a heightfield and casts a vertical ray through the contact's position.
// Contact and ray must give the same key, so that gameplay can look up the triangle from either.
class PkCollisionEventKeyTest : public PkKitTest {
protected:
    void ExpectRayKey(const vec3& at) {
        Ref<PkWorld> world(MakeTestWorld());
        PkSampledHeightFieldShape::Settings fs;
        fs.xResolution = fs.zResolution = 5;
        fs.maxHeight = 1.0f;
        Ref<TestHeightField> field(new TestHeightField(fs));
        PkRigidBodyDesc desc;
        desc.shape = field.get();
        desc.motionType = PkMotionType::Fixed;
        Ref<PkRigidBody> ground(PkRigidBody::Create(desc));
        PkSphereShape* ball = PkSphereShape::Create(0.1f);
        // Starts afresh, or the ball would inherit the ground's fixed motion type.
        desc = PkRigidBodyDesc();
        desc.shape = ball;
        desc.transform.position = at;
        Ref<PkRigidBody> body(PkRigidBody::Create(desc));
        PkRelease(ball);
        // The ball goes in first, so the ground is bodyB and the triangle's key is in keysB.
        world->AddObject(body.get());
        world->AddObject(ground.get());
        for (int i = 0; i < 15; ++i)
            world->Step(1.0f / 30.0f);
        PkCollisionEventCache& events = world->CollisionEvents();
        ASSERT_EQ(events.LiveCount(), 1);
        const PkCollisionEventRecord& record = events.Slot(0);
        ASSERT_EQ(record.bodyB, ground.get());
        PkRayInput ray;
        // World coordinates go straight to the shape's own CastRay, which fits because the ground
        // was given no transform. The ray runs from 1 above the contact to 1 below it.
        ray.from = record.position + vec3(0, 1, 0);
        ray.to = record.position - vec3(0, 1, 0);
        PkClosestRayHitCollector hit;
        field->CastRay(ray, hit);
        ASSERT_TRUE(hit.HasHit());
        EXPECT_EQ(record.keysB[0], hit.Hit().keys[0]);
        EXPECT_EQ(record.keysA[0], kPkKeyEnd);
    }
};

// Measured from the corner (2, 1), the points lie at (0.12, 0.3) and (0.3, 0.12), so on either
// side of the line x = z, while both stay below x + z = 1. A key that named the cell's wrong half
// would fail for one of them.
TEST_F(PkCollisionEventKeyTest, AHeightfieldContactNamesTheTriangleARayFinds) {
    // One point on each side of its cell's diagonal, away from both diagonals.
    for (const vec3& at : {vec3(2.12f, 0.3f, 1.3f), vec3(2.3f, 0.3f, 1.12f)}) {
        SCOPED_TRACE(at.x);
        ExpectRayKey(at);
    }
}

}  // namespace
}  // namespace Yx::test
