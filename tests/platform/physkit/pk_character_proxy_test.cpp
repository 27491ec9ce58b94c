/*
 * Moves character proxies, spheres with a phantom in the world, against a fixed floor, walls,
 * crates and one another, and checks what they do on contact. Scene builds the world and the
 * proxies; a test then sets a velocity, calls Integrate and reads back position, velocity and
 * manifold. Integrate changes the proxy's own position, and ApplyPosition afterwards moves the
 * phantom, so several proxies can integrate at once between two moves. ApplySurfaceInteractions
 * works on the contacts that Integrate gathered, so it comes after it.
 */
#include "platform/physkit/pk_character_proxy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_phantom.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_test_support.h"

namespace Yx::test {
namespace {

using PkCharacterProxyBaseTest = PkKitTest;

// A sphere at rest on the floor has its centre at y = 0.5 + 0.05 = 0.55; the height checks
// subtract kRadius to get the gap.
constexpr float kRadius = 0.5f;
constexpr float kKeep = 0.05f;

// A floor whose top is y = 0, and proxies of spheres standing at x on it.
struct Scene {
    Ref<PkWorld> world{MakeTestWorld()};
    Ref<PkRigidBody> floor{PkRigidBody::CreateBox(vec3(50, 1, 50), Transform{vec3(0, -1, 0), quat::Identity()}, 0)};
    std::vector<PkCharacterProxyBase*> proxies;

    explicit Scene(int count, float characterMass = 0.0f) {
        floor->SetMotionType(PkMotionType::Fixed);
        world->AddObject(floor.get());
        // Starts 0.3 above the resting height, so a proxy has to fall first. Spheres of diameter 1
        // placed 5 apart do not meet.
        for (int i = 0; i < count; ++i)
            Add(vec3(float(i) * 5.0f, kRadius + kKeep + 0.3f, 0.0f), vec3(0.5f * float(i), 0, 0.25f), characterMass);
    }
    // The Refs give up their references on return, but the list holds raw pointers that each own
    // one: the destructor, or a test that takes a proxy off the list, must release it.
    PkCharacterProxyBase* Add(const vec3& start, const vec3& velocity, float characterMass = 0.0f) {
        Ref<PkShape> sphere(PkSphereShape::Create(kRadius));
        Ref<PkShapePhantom> phantom(
            PkShapePhantom::Create(PkPhantomType::SimpleShape, sphere.get(), Transform{start, quat::Identity()}, 0));
        world->AddObject(phantom.get());
        PkCharacterProxyInfo info;
        info.position = start;
        info.velocity = velocity;
        info.shapePhantom = phantom.get();
        info.keepDistance = kKeep;
        info.characterMass = characterMass;
        proxies.push_back(PkCharacterProxyBase::Create(info));
        return proxies.back();
    }
    ~Scene() {
        for (PkCharacterProxyBase* p : proxies) {
            world->RemoveObject(p->Phantom());
            p->RemoveReference();
        }
    }
};

constexpr float kStep = 1.0f / 60.0f;
const vec3 kGravity(0, -9.8f, 0);

TEST_F(PkCharacterProxyBaseTest, ARestingCharacterStaysAtTheKeepDistance) {
    Scene scene(1);
    PkCharacterProxyBase& proxy = *scene.proxies[0];
    proxy.SetVelocity(vec3());
    EXPECT_EQ(proxy.Phantom()->GetProperty(kPkCharacterProxyProperty), uint64_t(reinterpret_cast<uintptr_t>(&proxy)));
    for (int i = 0; i < 120; ++i) {
        proxy.Integrate(*scene.world, kStep, kGravity);
        proxy.ApplyPosition();
    }
    EXPECT_NEAR(proxy.Position().y - kRadius, kKeep, 1e-3f);
    EXPECT_NEAR(proxy.Velocity().y, 0.0f, 1e-4f);
    ASSERT_EQ(proxy.ManifoldSize(), 1);
    EXPECT_EQ(proxy.ManifoldPoint(0).collidableB, &scene.floor->Collidable());
    const PkSurfaceConstraint c = proxy.ExtractSurfaceConstraint(proxy.ManifoldPoint(0), 0.0f);
    EXPECT_EQ(c.priority, 2);
    EXPECT_NEAR(c.plane.y, 1.0f, 1e-5f);

    // Points within 0.1 of surface distance with the same object are one.
    PkRootContactPoint near = proxy.ManifoldPoint(0);
    // The changes add up on one copy: 0.05 off still matches entry 0, 0.05 + 0.1 = 0.15 off does
    // not.
    near.normal.w += 0.05f;
    EXPECT_EQ(proxy.FindInManifold(near), 0);
    near.normal.w += 0.1f;
    EXPECT_EQ(proxy.FindInManifold(near), -1);
    PkRootContactPoint turned = proxy.ManifoldPoint(0);
    // Same distance, but the normal is tilted by about 5.7 degrees: direction counts ten times, so
    // the tilt alone rules out a match.
    turned.normal = vec4(0.0f, 0.995f, 0.0998f, turned.normal.w);  // |dn| x 10 = 1
    EXPECT_EQ(proxy.FindInManifold(turned), -1);
    PkRootContactPoint other = proxy.ManifoldPoint(0);
    other.collidableB = &proxy.Phantom()->Collidable();
    EXPECT_EQ(proxy.FindInManifold(other), -1);

    // The floor leaving takes its point with it.
    proxy.EntityRemoved(*scene.floor);
    EXPECT_EQ(proxy.ManifoldSize(), 0);
}

TEST_F(PkCharacterProxyBaseTest, PenetrationIsPushedOutAtTheRecoverySpeedAndFractionsBecomeDistances) {
    Scene scene(1);
    PkCharacterProxyBase& proxy = *scene.proxies[0];
    PkRootContactPoint inside;
    // w is the separation, here 0.2 deep. The depth does not go into the plane, whose w becomes 0,
    // but into a surface velocity along the normal, which pushes the character out at a set speed.
    inside.normal = vec4(0, 1, 0, -0.2f);
    inside.collidableB = &scene.floor->Collidable();
    const PkSurfaceConstraint c = proxy.ExtractSurfaceConstraint(inside, 0.0f);
    EXPECT_EQ(c.plane.w, 0.0f);
    EXPECT_FLOAT_EQ(c.velocity.y, proxy.Info().penetrationRecoverySpeed);

    PkRootContactPoint points[2];
    points[0].normal = vec4(0, 1, 0, 0.5f);
    points[1].normal = vec4(1, 0, 0, 0.25f);
    // The fractions are of the path's length, sqrt(9 + 16) = 5, whatever its direction: the second
    // normal is at right angles to the path and still gives 0.25 x 5 = 1.25.
    PkCharacterProxyBase::FractionsToDistances(points, 2, vec3(0, 3, 4));
    EXPECT_FLOAT_EQ(points[0].Distance(), 2.5f);
    EXPECT_FLOAT_EQ(points[1].Distance(), 1.25f);
}

// Per step: integrate every proxy (on threads or one after another), then
// move the phantoms on this thread.
std::vector<vec3> RunProxies(bool threaded, CountingMemory& memory) {
    Scene scene(2);
    std::vector<vec3> positions;
    for (int step = 0; step < 90; ++step) {
        if (threaded) {
            std::vector<std::thread> threads;
            for (PkCharacterProxyBase* proxy : scene.proxies)
                threads.emplace_back([&, proxy] {
                    // The thread needs its own memory before it integrates. Once the local
                    // reference is dropped, being current is what keeps the object, so
                    // MakeCurrent(nullptr) must wait until Integrate is done.
                    PkThreadMemory* own = PkThreadMemory::Create(memory);
                    PkThreadMemory::MakeCurrent(own);
                    own->RemoveReference();
                    proxy->Integrate(*scene.world, kStep, kGravity);
                    PkThreadMemory::MakeCurrent(nullptr);
                });
            // Joining before the phantoms move means that no thread sees the other proxy's phantom
            // change place during its own step.
            for (std::thread& t : threads)
                t.join();
        } else {
            for (PkCharacterProxyBase* proxy : scene.proxies)
                proxy->Integrate(*scene.world, kStep, kGravity);
        }
        for (PkCharacterProxyBase* proxy : scene.proxies) {
            proxy->ApplyPosition();
            positions.push_back(proxy->Position());
        }
    }
    return positions;
}

TEST_F(PkCharacterProxyBaseTest, ConcurrencyTwoProxiesOnTwoThreadsMatchOneThread) {
    const std::vector<vec3> alone = RunProxies(false, memory);
    const std::vector<vec3> together = RunProxies(true, memory);
    ASSERT_EQ(alone.size(), together.size());
    // Compares bytes, without a tolerance: one differing bit in one step of either proxy fails the
    // test.
    EXPECT_EQ(std::memcmp(alone.data(), together.data(), alone.size() * sizeof(vec3)), 0);
    // Sliding, it may sink a hair under the keep distance, and is then
    // pushed out at the recovery speed (1) for one step.
    EXPECT_GE(alone.back().y - kRadius, kKeep - 1e-3f);
    EXPECT_LE(alone.back().y - kRadius, kKeep + kStep + 1e-3f);
}

// MoveToFirstHit backs off from the hit until the gap along its normal is the keep distance, that
// is by 0.05 divided by the cosine between move and normal. Head-on that is 0.05, leaving 0.95; at
// 60 degrees it is 0.05 / 0.5 = 0.1, leaving 0.9. A move at right angles to the normal goes up to
// the hit, one that starts too near stays put, and a hit past the end counts as one at the end: 2
// - 0.05 = 1.95.
TEST_F(PkCharacterProxyBaseTest, AMoveToTheFirstHitStopsAtTheKeepDistance) {
    Scene scene(1);
    const PkCharacterProxyBase& proxy = *scene.proxies[0];
    PkSimplexOutput output;
    // Read as a displacement from the position passed in, 2 along x in 0.1 s. The time returned is
    // in proportion: 0.95 moved gives 0.0475.
    output.position = vec3(2, 0, 0);
    output.deltaTime = 0.1f;
    struct Case {
        const char* name;
        vec4 normal;  // w: the hit's distance along the move
        float moved;
        float separation;
    };
    const Case cases[] = {
        {"head-on", vec4(-1, 0, 0, 1.0f), 0.95f, kKeep},
        {"at 60 degrees", vec4(-0.5f, 0.8660254f, 0, 1.0f), 0.9f, kKeep},
        {"sliding along", vec4(0, 1, 0, 1.0f), 1.0f, 0.0f},
        {"already within the keep distance", vec4(-1, 0, 0, 0.02f), 0.0f, 0.02f},
        {"past the move", vec4(-1, 0, 0, 5.0f), 2.0f - kKeep, kKeep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PkRootContactPoint hit;
        hit.normal = c.normal;
        vec3 position(1, 1, 1);
        const float time = proxy.MoveToFirstHit(output, hit, position);
        EXPECT_NEAR(position.x, 1.0f + c.moved, 1e-5f);
        EXPECT_EQ(position.y, 1.0f);
        EXPECT_NEAR(time, 0.1f * c.moved / 2.0f, 1e-6f);
        EXPECT_NEAR(hit.Distance(), c.separation, 1e-5f);
    }
}

// Records the notifications; may replace the push.
class Recorder : public PkCharacterProxyListener {
public:
    void ContactPointAdded(PkCharacterProxyBase&, const PkRootContactPoint& p) override {
        added.push_back(p.collidableB);
    }
    void ContactPointRemoved(PkCharacterProxyBase&, const PkRootContactPoint& p) override {
        removed.push_back(p.collidableB);
    }
    void CharacterInteraction(PkCharacterProxyBase&, PkCharacterProxyBase& other, const PkRootContactPoint&) override {
        characters.push_back(&other);
    }
    void ObjectInteraction(PkCharacterProxyBase&, const PkCharacterObjectInteraction& interaction,
                           PkCharacterImpulse& impulse) override {
        // Stored before the replacement, so pushes holds what the proxy computed even when the
        // listener changes it.
        objects.push_back(interaction);
        pushes.push_back(impulse);
        if (replace)
            impulse.impulse = *replace;
    }
    std::vector<const PkCollidable*> added, removed;
    std::vector<PkCharacterProxyBase*> characters;
    std::vector<PkCharacterObjectInteraction> objects;
    std::vector<PkCharacterImpulse> pushes;
    const vec3* replace = nullptr;
};

TEST_F(PkCharacterProxyBaseTest, AFastCharacterStopsAtAWallItWouldPassInOneStep) {
    Scene scene(1);
    Ref<PkRigidBody> wall(PkRigidBody::CreateBox(vec3(0.05f, 5, 5), Transform{vec3(2, 0, 0), quat::Identity()}, 0));
    wall->SetMotionType(PkMotionType::Fixed);
    scene.world->AddObject(wall.get());
    PkCharacterProxyBase& proxy = *scene.proxies[0];
    Recorder recorder;
    proxy.AddListener(&recorder);
    // 3 m in a step: the wall's near face is 1.45 m ahead of the sphere.
    proxy.SetVelocity(vec3(90, 0, 0));
    proxy.Integrate(*scene.world, 1.0f / 30.0f, vec3());
    // The near face is at 1.95; less radius and keep distance, the centre stops at x = 1.4.
    const float stop = 2.0f - 0.05f - kRadius - kKeep;
    EXPECT_NEAR(proxy.Position().x, stop, 1e-3f);
    EXPECT_NEAR(proxy.Velocity().x, 0.0f, 1e-3f);
    ASSERT_EQ(recorder.added.size(), 1u);
    EXPECT_EQ(recorder.added[0], &wall->Collidable());
    ASSERT_EQ(proxy.BodyCount(), 1);
    EXPECT_EQ(proxy.Body(0), wall.get());
    // Pressing on, it never comes within half the keep distance (the
    // solver's shortest sub-step at this speed).
    for (int i = 0; i < 10; ++i) {
        proxy.SetVelocity(vec3(90, 0, 0));
        proxy.Integrate(*scene.world, 1.0f / 30.0f, vec3());
        EXPECT_LE(proxy.Position().x, stop + 0.5f * kKeep + 1e-3f);
        EXPECT_GE(proxy.Position().x, stop - 0.05f);
    }
    EXPECT_TRUE(recorder.removed.empty());
    scene.world->RemoveObject(wall.get());
    proxy.EntityRemoved(*wall);
    EXPECT_EQ(recorder.removed.size(), 1u);
    EXPECT_EQ(proxy.BodyCount(), 0);
    // The recorder is destroyed before the scene, which still holds the proxy, so the proxy must
    // forget it here.
    proxy.RemoveListener(&recorder);
}

TEST_F(PkCharacterProxyBaseTest, ACharacterOnACratePressesWithItsWeightAndListenersMayChangeThePush) {
    Scene scene(1, 80.0f);
    PkCharacterProxyBase& proxy = *scene.proxies[0];
    // A crate (mass 100) under the character, its top the keep distance
    // below the sphere.
    Ref<PkRigidBody> crate(
        PkRigidBody::CreateBox(vec3(1, 0.15f, 1), Transform{vec3(0, 0.15f, 0), quat::Identity()}, 0));
    scene.world->AddObject(crate.get());
    Recorder recorder;
    proxy.AddListener(&recorder);
    proxy.SetVelocity(vec3());
    // Without velocity or gravity, this step just gathers the contact that
    // ApplySurfaceInteractions then pushes through.
    proxy.Integrate(*scene.world, kStep, vec3());
    ASSERT_EQ(proxy.BodyCount(), 1);
    ASSERT_EQ(proxy.Body(0), crate.get());

    const vec3 zero;
    for (const vec3* replace : {static_cast<const vec3*>(nullptr), &zero}) {
        SCOPED_TRACE(replace ? "listener cancels" : "as computed");
        recorder.objects.clear();
        recorder.pushes.clear();
        recorder.replace = replace;
        // The first pass sets the crate moving; the second must start from rest to show its own
        // push alone.
        crate->SetLinearVelocity(vec3());
        crate->SetAngularVelocity(vec3());
        proxy.ApplySurfaceInteractions(kStep, kGravity);
        ASSERT_EQ(recorder.objects.size(), 1u);
        EXPECT_EQ(recorder.objects[0].body, crate.get());
        // Weight times step: 80 x 9.8 / 60 is about 13.07, which gives the crate a downward speed
        // of about 0.131.
        const float expected = 80.0f * 9.8f * kStep;
        EXPECT_NEAR(recorder.pushes[0].impulse.y, -expected, 1e-3f);
        EXPECT_NEAR(recorder.objects[0].impulseMagnitude, expected, 1e-3f);
        EXPECT_NEAR(crate->LinearVelocity().y, replace ? 0.0f : -expected / 100.0f, 1e-4f);
    }
    proxy.RemoveListener(&recorder);
}

TEST_F(PkCharacterProxyBaseTest, ATouchingProxyIsACharacterInteractionUntilItIsGone) {
    Scene scene(0);
    PkCharacterProxyBase* a = scene.Add(vec3(0, 2, 0), vec3());
    PkCharacterProxyBase* b = scene.Add(vec3(2 * kRadius + 0.02f, 2, 0), vec3());
    Recorder recorder;
    a->AddListener(&recorder);
    a->Integrate(*scene.world, kStep, vec3());
    ASSERT_EQ(a->PhantomCount(), 1);
    EXPECT_EQ(a->PhantomInContact(0), b->Phantom());
    EXPECT_EQ(a->BodyCount(), 0);
    a->ApplySurfaceInteractions(kStep, kGravity);
    ASSERT_EQ(recorder.characters.size(), 1u);
    EXPECT_EQ(recorder.characters[0], b);
    EXPECT_TRUE(recorder.objects.empty());

    // The phantom outlives its proxy here: it no longer names it.
    Ref<PkShapePhantom> phantom(b->Phantom());
    // Ref takes over a reference without adding one, so the one it will release is added here.
    PkAddReference(phantom.get());
    // Off the list first, or the scene's destructor would release b a second time.
    scene.proxies.pop_back();
    b->RemoveReference();
    EXPECT_FALSE(phantom->HasProperty(kPkCharacterProxyProperty));
    // The proxy a has not integrated since, so no new contacts were gathered; with the property
    // gone, the phantom no longer leads to a proxy and the count stays at 1.
    a->ApplySurfaceInteractions(kStep, kGravity);
    EXPECT_EQ(recorder.characters.size(), 1u);
    scene.world->RemoveObject(phantom.get());
    a->RemoveListener(&recorder);
}

}  // namespace
}  // namespace Yx::test
