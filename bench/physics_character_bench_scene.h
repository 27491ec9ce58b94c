// What the character benchmarks share: 200 characters walking over a
// heightfield tile of gentle hills among 16 fixed crates for 600 ticks,
// turning every 60 ticks, and the same scene for the collision library's
// kinematic character controller (capsule ghosts of the same size, step
// height 0), one tick being every controller's update and the world's
// collision pass.
#pragma once
#include <btBulletDynamicsCommon.h>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <cmath>
#include <memory>
#include <vector>

#include "bench_smoke.h"
#include "core/vec3.h"
#include "platform/physkit/pk_heightfield_shape.h"

namespace character_bench {

using Yx::vec3;
using Yx::PkSampledHeightFieldShape;

constexpr int kCharacters = 200;
// A smoke run walks a few ticks.
inline const int kTicks = Yx::bench::SmokeOr(600, 10);
constexpr float kTick = 1.0f / 30.0f;
constexpr int kLeg = 60;  // ticks between two turns
constexpr int kSamples = 65;
constexpr float kRadius = 0.4f;
constexpr float kHalfSegment = 0.5f;

// The tile's heights, 64 m square from (-32, -32), gentle hills.
inline const std::vector<float>& Heights() {
    static const std::vector<float> heights = [] {
        std::vector<float> h(size_t(kSamples) * kSamples);
        for (int z = 0; z < kSamples; ++z)
            for (int x = 0; x < kSamples; ++x)
                h[size_t(z) * kSamples + size_t(x)] = 0.6f * std::sin(float(x) * 0.21f) * std::cos(float(z) * 0.17f);
        return h;
    }();
    return heights;
}

class BenchHeightField final : public PkSampledHeightFieldShape {
public:
    static Settings Make() {
        Settings s;
        s.xResolution = kSamples;
        s.zResolution = kSamples;
        s.minHeight = -1.0f;
        s.maxHeight = 1.0f;
        return s;
    }
    BenchHeightField() : PkSampledHeightFieldShape(Make()) {}
    float HeightAtSample(int x, int z) const override { return Heights()[size_t(z) * kSamples + size_t(x)]; }
};

inline vec3 CrateCentre(int i) { return vec3(float(i % 4) * 12.0f - 18.0f, 1.0f, float(i / 4) * 12.0f - 18.0f); }
inline vec3 Start(int i) { return vec3(float(i % 20) * 2.5f - 25.0f, 1.6f, float(i / 20) * 3.0f - 15.0f); }
inline vec3 Walk(int i) { return vec3(i % 3 == 0 ? -3.0f : 2.5f, 0.0f, float(i % 5) - 2.0f); }

// The library's kinematic character controller over the same tile and crates.
struct LibraryScene {
    LibraryScene()
        : terrain(kSamples, kSamples, Heights().data(), 1.0f, -1.0f, 1.0f, 1, PHY_FLOAT, false),
          capsule(kRadius, 2.0f * kHalfSegment) {
        world.getBroadphase()->getOverlappingPairCache()->setInternalGhostPairCallback(&ghostPairs);
        // The terrain shape is centred on its box: its middle at (0, 0, 0)
        // of a tile from (-32, -32) with heights in [-1, 1].
        addFixed(&terrain, btVector3(0, 0, 0));
        for (int i = 0; i < 16; ++i) {
            const vec3 c = CrateCentre(i);
            addFixed(&crate, btVector3(c.x, c.y, c.z));
        }
        for (int i = 0; i < kCharacters; ++i) {
            auto* ghost = new btPairCachingGhostObject();
            const vec3 at = Start(i);
            ghost->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(at.x, at.y, at.z)));
            ghost->setCollisionShape(&capsule);
            ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
            world.addCollisionObject(ghost, btBroadphaseProxy::CharacterFilter,
                                     btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
            ghosts.emplace_back(ghost);
            controllers.emplace_back(new btKinematicCharacterController(ghost, &capsule, 0.0f, btVector3(0, 1, 0)));
            controllers.back()->setMaxSlope(0.785398f);
        }
    }
    ~LibraryScene() {
        controllers.clear();
        for (auto& ghost : ghosts)
            world.removeCollisionObject(ghost.get());
        for (auto& body : fixed)
            world.removeCollisionObject(body.get());
    }
    void addFixed(btCollisionShape* shape, const btVector3& at) {
        auto* body = new btCollisionObject();
        body->setCollisionShape(shape);
        body->setWorldTransform(btTransform(btQuaternion::getIdentity(), at));
        world.addCollisionObject(body, btBroadphaseProxy::StaticFilter,
                                 btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
        fixed.emplace_back(body);
    }

    void Tick() {
        ++ticks;
        const float sign = (ticks / kLeg) % 2 == 0 ? 1.0f : -1.0f;
        world.performDiscreteCollisionDetection();
        for (int i = 0; i < kCharacters; ++i) {
            const vec3 v = Walk(i) * (sign * kTick);
            controllers[size_t(i)]->setWalkDirection(btVector3(v.x, v.y, v.z));
            controllers[size_t(i)]->updateAction(&world, kTick);
        }
    }

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadPhase;
    btCollisionWorld world{&dispatcher, &broadPhase, &configuration};
    btGhostPairCallback ghostPairs;
    btHeightfieldTerrainShape terrain;
    btBoxShape crate{btVector3(1, 1, 1)};
    btCapsuleShape capsule;
    std::vector<std::unique_ptr<btCollisionObject>> fixed;
    std::vector<std::unique_ptr<btPairCachingGhostObject>> ghosts;
    std::vector<std::unique_ptr<btKinematicCharacterController>> controllers;
    int ticks = 0;
};


// Runs the library's controllers for 600 ticks per iteration and reports
// how many stand, fell and their mean height.
template <class State>
void RunLibrary(State& state) {
    int grounded = 0;
    int fell = 0;
    float height = 0.0f;
    for (auto _ : state) {
        LibraryScene scene;
        for (int t = 0; t < kTicks; ++t)
            scene.Tick();
        grounded = 0;
        fell = 0;
        height = 0.0f;
        for (size_t i = 0; i < scene.controllers.size(); ++i) {
            grounded += scene.controllers[i]->onGround();
            const float y = float(scene.ghosts[i]->getWorldTransform().getOrigin().y());
            height += y / float(kCharacters);
            fell += y < -2.0f;
        }
    }
    state.SetItemsProcessed(state.iterations() * kCharacters * kTicks);
    state.counters["grounded"] = grounded;
    state.counters["fell"] = fell;
    state.counters["meanHeight"] = height;
}

}  // namespace character_bench
