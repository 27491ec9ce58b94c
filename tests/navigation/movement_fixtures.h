// Small stand-ins for the movement tests: a locomotion with a set speed, a
// physics body with a set velocity and deceleration, a message log and a
// fixture with a Game world, a mover and a target.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "navigation/co_locomotion.h"
#include "navigation/movement_path.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/message.h"
#include "object/reflection/rtti_type.h"
#include "sim/world_type.h"
#include "support/fixtures/bodiless_physics.h"

namespace Yx::test {

// A float of a sync-trace line: "0x" and its raw bits, then a blank.
inline std::string TraceHex(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X ", bits);
    return text;
}
// A vector of a sync-trace line.
inline std::string TraceVec(const vec3& v) { return "< " + TraceHex(v.x) + TraceHex(v.y) + TraceHex(v.z) + "> "; }

// A locomotion whose full speed is maxSpeed; a turn of cosine c allows
// turnSpeed + (maxSpeed - turnSpeed) × (c + 1) / 2 when turnSpeed is set
// (>= 0), else the full speed.
class SpeedLocomotion : public CoLocomotion {
public:
    float GetMaxSpeed(float scale) const override { return scale * maxSpeed; }
    float GetMaxSpeedForTurn(float cosine) const override {
        return turnSpeed < 0.0f ? CoLocomotion::GetMaxSpeedForTurn(cosine)
                                : turnSpeed + (maxSpeed - turnSpeed) * (cosine + 1.0f) * 0.5f;
    }
    int32_t GetDefaultFacingMode(int32_t kind) const override {
        return kind == kKind_Body ? defaultBodyMode : kFacing_None;
    }

    float maxSpeed = 10.0f;
    float turnSpeed = -1.0f;
    int32_t defaultBodyMode = kFacing_None;
};

// A body with nothing behind it: the velocity and deceleration it is given.
class MoverPhysics : public BodilessPhysics {
public:
    float GetMaxDeceleration(float scale) const override { return scale * deceleration; }
    float deceleration = 0.0f;
};

// A path laid by hand through points; ready up to readyCount points (all
// when -1), complete when all are.
class HandPath : public MovementPath {
public:
    explicit HandPath(CoNavigation* owner) : MovementPath(owner) {}
    void Lay(const std::vector<vec3>& points, int32_t readyCount = -1) {
        for (const vec3& point : points)
            Append(point, 0, 0);
        m_first->distance = 0.0f;
        m_first->distanceValid = 1;
        m_readyFrontier = m_first;
        m_current = m_first;
        m_referenceComplete = 1;
        Waypoint* limit = m_first;
        for (int32_t i = 1; limit->next != nullptr && (readyCount < 0 || i < readyCount); ++i)
            limit = limit->next;
        AdvanceReadyFrontier(limit);
    }
    void OnDetailPathResult(int32_t, const NavResult&) override {}
    void DebugVisit() const override {}
    Waypoint* At(int32_t index) const {
        Waypoint* w = m_first;
        while (index-- > 0 && w != nullptr)
            w = w->next;
        return w;
    }
};

// Records the names of the messages that reach an entity, in order.
class MoveMessageLog : public RTTIObject {
public:
    void HandleMessage(Message& message) override { names.push_back(message.GetType().CStr()); }
    std::vector<std::string> names;
};

// A Game world with two named entities; a transform is added on demand.
class MovementWorld {
public:
    MovementWorld() { EntityWorld::Register(&world); }
    ~MovementWorld() {
        delete mover;
        delete target;
        EntityWorld::Unregister(&world);
    }
    // A transform at position for entity.
    static CoTransform* Place(Entity* entity, const vec3& position) {
        CoTransform* transform =
            entity->GetCoTransform() != nullptr ? entity->GetCoTransform() : entity->AddTransform();
        transform->SetAbsPosition(position);
        return transform;
    }

    EntityWorld world{WORLD_Game};
    Domain domain{Name::Intern("MovementDomain")};
    Entity* mover = Entity::Create(Name::Intern("Mover"), &world, &domain);
    Entity* target = Entity::Create(Name::Intern("Target"), &world, &domain);
};

}  // namespace Yx::test
