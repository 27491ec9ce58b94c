// What the AI benchmarks share: a Game world advanced by hand, open
// navigation, an AI controller that takes any target, and bodies placed
// around the origin.
//
// Header-only, for one benchmark program each.
#pragma once

#include <cmath>

#include "game/ai/ai_controller_link.h"
#include "game/ai/target_circling.h"
#include "game/player/co_controller.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/rtti_define.h"
#include "open_navigation.h"
#include "sim/sim_world.h"
#include "sim/world_type.h"
#include "support/fixtures/bodiless_physics.h"

namespace Yx {

// An AI controller for the bench's attackers: a circling object, every
// target valid.
class BenchAIController : public CoControllerAgent, public AIControllerLink {
    YX_RTTI_DECLARE(BenchAIController)
public:
    TargetCircling* GetTargetCirclingHandler() override { return &circling; }
    bool IsValidTarget(const Entity* target) override { return target != nullptr; }
    TargetCircling circling;
};

YX_RTTI_DEFINE(BenchAIController, CoControllerAgent)

namespace bench {

class BenchWorld : public EntityWorld {
public:
    BenchWorld() : EntityWorld(WORLD_Game) {}
    ~BenchWorld() override { DestroyAllEntities(); }
    void Advance() { AdvanceTime(SimWorld::kBaseStep); }
};

// A body of radius at at (creating: the caller adds the rest and ends the
// creation).
inline Entity* MakeBody(BenchWorld& world, Domain& domain, const char* name, const vec3& at, float radius) {
    Entity* entity = Entity::Create(Name::Intern(name), &world, &domain);
    entity->SetCreating(true);
    auto* body = new test::BodilessPhysics();
    body->SetCollisionRadius(radius);
    entity->AddComponent(body);
    body->SetAbsPosition(at);
    return entity;
}

// The i-th place on a ring of distance around the origin.
inline vec3 Around(int i, float distance) {
    const float angle = float(i) * 0.7f;
    return vec3(std::cos(angle) * distance, 0.0f, std::sin(angle) * distance);
}

}  // namespace bench
}  // namespace Yx
