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

constexpr float kRadius = 0.5f;
constexpr float kKeep = 0.05f;

// A floor whose top is y = 0, and proxies of spheres standing at x on it.
struct Scene {
    Ref<PkWorld> world{MakeTestWorld()};
    Ref<PkRigidBody> floor{PkRigidBody::CreateBox(vec3(50, 1, 50), Transform{vec3(0, -1, 0), quat::Identity()}, 0)};
    std::vector<PkCharacterProxyBase*> proxies;

    explicit Scene(int count) {
        floor->SetMotionType(PkMotionType::Fixed);
        world->AddObject(floor.get());
        for (int i = 0; i < count; ++i) {
            Ref<PkShape> sphere(PkSphereShape::Create(kRadius));
            const vec3 start(float(i) * 5.0f, kRadius + kKeep + 0.3f, 0.0f);
            Ref<PkShapePhantom> phantom(PkShapePhantom::Create(PkPhantomType::SimpleShape, sphere.get(),
                                                               Transform{start, quat::Identity()}, 0));
            world->AddObject(phantom.get());
            PkCharacterProxyInfo info;
            info.position = start;
            info.velocity = vec3(0.5f * float(i), 0, 0.25f);
            info.shapePhantom = phantom.get();
            info.keepDistance = kKeep;
            proxies.push_back(PkCharacterProxyBase::Create(info));
        }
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
    near.normal.w += 0.05f;
    EXPECT_EQ(proxy.FindInManifold(near), 0);
    near.normal.w += 0.1f;
    EXPECT_EQ(proxy.FindInManifold(near), -1);
    PkRootContactPoint turned = proxy.ManifoldPoint(0);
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
    inside.normal = vec4(0, 1, 0, -0.2f);
    inside.collidableB = &scene.floor->Collidable();
    const PkSurfaceConstraint c = proxy.ExtractSurfaceConstraint(inside, 0.0f);
    EXPECT_EQ(c.plane.w, 0.0f);
    EXPECT_FLOAT_EQ(c.velocity.y, proxy.Info().penetrationRecoverySpeed);

    PkRootContactPoint points[2];
    points[0].normal = vec4(0, 1, 0, 0.5f);
    points[1].normal = vec4(1, 0, 0, 0.25f);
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
                    PkThreadMemory* own = PkThreadMemory::Create(memory);
                    PkThreadMemory::MakeCurrent(own);
                    own->RemoveReference();
                    proxy->Integrate(*scene.world, kStep, kGravity);
                    PkThreadMemory::MakeCurrent(nullptr);
                });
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
    EXPECT_EQ(std::memcmp(alone.data(), together.data(), alone.size() * sizeof(vec3)), 0);
    // Sliding, it may sink a hair under the keep distance, and is then
    // pushed out at the recovery speed (1) for one step.
    EXPECT_GE(alone.back().y - kRadius, kKeep - 1e-3f);
    EXPECT_LE(alone.back().y - kRadius, kKeep + kStep + 1e-3f);
}

}  // namespace
}  // namespace Yx::test
