// A physics component without a body, for the gameplay components' tests:
// its velocity is what the test sets, its material none until something
// changes it, and it never joins a physics world (no kit needed).
#pragma once
#include <cstdint>

#include "core/box3.h"
#include "physics/components/co_physics.h"

namespace Yx::test {

class PlainBody : public CoPhysics {
public:
    void SetMass(float mass) override { m_plainMass = mass; }
    float GetMass() const override { return m_plainMass; }
    bool AddToWorld(KitPhysicsWorld*, void*, uint32_t) override { return false; }
    void RemoveFromWorld(void*) override {}
    void PullBodyState() override {}
    void PushTransform(uint32_t, const vec3&, const quat&) override {}
    void PushVelocity(const vec3&) override {}
    void PushAngularVelocity(const vec3&) override {}
    void PushLinearImpulse(const vec3&) override {}
    void PushAngularImpulse(const vec3&) override {}
    void PushCollisionFilter() override {}
    void GetLocalAabb(Box3& out) const override { out = Box3(vec3(-0.5f, 0.0f, -0.5f), vec3(0.5f, 2.0f, 0.5f)); }
    bool HasBody() const override { return false; }

private:
    float m_plainMass = 1.0f;
};

}  // namespace Yx::test
