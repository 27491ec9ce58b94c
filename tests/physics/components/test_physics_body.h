// A physics component over a pretend body, for the physics component tests.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "physics/components/co_physics.h"

namespace Yx {

// A physics component over a pretend body: it logs what is pushed and pulls
// the body fields below.
class TestPhysicsBody : public CoPhysics {
    YX_RTTI_DECLARE(TestPhysicsBody)
public:
    void SetMass(float mass) override { m_mass = mass; }
    float GetMass() const override { return m_mass; }
    // The attempt is logged even for a null world, which is the one case that reports failure.
    bool AddToWorld(KitPhysicsWorld* world, void*, uint32_t) override {
        log.push_back("add");
        return world != nullptr;
    }
    void RemoveFromWorld(void*) override { log.push_back("remove"); }
    // Hands over the fields a test has set, with a default orientation. Pushes write only to the
    // log, so a pushed position does not come back here.
    void PullBodyState() override { StorePulledState(bodyPosition, quat(), bodyVelocity, bodyAngular); }
    // Bits 3 at (1, 2, 3) log as "transform 3 1,2,3"; the orientation is left out.
    void PushTransform(uint32_t bits, const vec3& position, const quat&) override {
        log.push_back("transform " + std::to_string(bits) + " " + Text(position));
    }
    void PushVelocity(const vec3& v) override { log.push_back("velocity " + Text(v)); }
    void PushAngularVelocity(const vec3& v) override { log.push_back("angular " + Text(v)); }
    void PushLinearImpulse(const vec3& v) override { log.push_back("linear impulse " + Text(v)); }
    void PushAngularImpulse(const vec3& v) override { log.push_back("angular impulse " + Text(v)); }
    void PushCollisionFilter() override { log.push_back("filter"); }
    void GetLocalAabb(Box3& out) const override { out = aabb; }
    // True from construction on, whether or not AddToWorld has run.
    bool HasBody() const override { return true; }
    bool HasKeepInWorldProperty() const override { return keepInWorld; }

    using CoPhysics::SetDefaultMaterial;

    // %g drops trailing zeros, so (1, 0.5, 0) reads "1,0.5,0", and keeps six significant digits;
    // expected log strings must be written the same way. Three such numbers fit well within the
    // buffer.
    static std::string Text(const vec3& v) {
        char text[64];
        std::snprintf(text, sizeof text, "%g,%g,%g", v.x, v.y, v.z);
        return text;
    }

    std::vector<std::string> log;
    Box3 aabb{vec3(-1, 0, -1), vec3(1, 2, 1)};
    vec3 bodyPosition{};
    vec3 bodyVelocity{};
    vec3 bodyAngular{};
    bool keepInWorld = false;

private:
    float m_mass = 1.0f;
};

}  // namespace Yx
