// The obstacle avoidance tests' world: a simulation world (the Game world
// unless told) whose ticks a test advances, with an entity partition placed
// by the physics components, movers (locomotion, navigation, bodiless
// physics, avoidance) and bodiless obstacles spawned on demand.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "navigation/co_navigation.h"
#include "navigation/co_obstacle_avoidance.h"
#include "navigation/movement_fixtures.h"
#include "object/entity/domain.h"
#include "object/entity/entity_partition.h"
#include "physics/components/physics_component_hooks.h"
#include "sim/sim_world.h"
#include "support/fixtures/bodiless_physics.h"

namespace Yx::test {

class TickedWorld : public SimWorld {
public:
    explicit TickedWorld(uint32_t index = WORLD_Game) : SimWorld(index) {}
    void Advance(uint32_t ticks) {
        for (uint32_t i = 0; i < ticks; ++i)
            AdvanceTime(kBaseStep);
    }
};

class AvoidanceWorld {
public:
    explicit AvoidanceWorld(uint32_t index = WORLD_Game)
        : world(index), m_partitionHooks(EntityPartition::SetHooks(PhysicsPartitionHooks())) {
        world.GetOrCreateEntityPartition(vec3(), 2, 64.0f);
    }
    ~AvoidanceWorld() {
        domain.DestroyEntities();
        world.ProcessDestroyList();
        CoObstacleAvoidance::ReleaseBatches(&world);
        EntityPartition::SetHooks(m_partitionHooks);
    }

    // An entity with a bodiless physics component of radius at position,
    // its box from y 0 to height.
    BodilessPhysics* Spawn(const char* name, const vec3& position, float radius = 0.5f, float height = 2.0f) {
        Entity* entity = Entity::Create(Name::Intern(name), &world, &domain);
        auto* physics = new BodilessPhysics();
        physics->box = Box3(vec3(-radius, 0, -radius), vec3(radius, height, radius));
        physics->SetCollisionRadius(radius);
        physics->SetAbsPosition(position);
        EXPECT_TRUE(entity->AddComponent(physics));
        physics->UpdateBounds();
        return physics;
    }
    // A mover: locomotion of full speed maxSpeed, navigation, physics and
    // avoidance (added last).
    CoObstacleAvoidance* SpawnMover(const char* name, const vec3& position, float radius = 0.5f,
                                    float maxSpeed = 4.0f) {
        BodilessPhysics* physics = Spawn(name, position, radius);
        Entity* entity = physics->GetEntity();
        auto* locomotion = new SpeedLocomotion();
        locomotion->maxSpeed = maxSpeed;
        EXPECT_TRUE(entity->AddComponent(locomotion));
        EXPECT_TRUE(entity->AddComponent(new CoNavigation()));
        auto* avoidance = new CoObstacleAvoidance();
        EXPECT_TRUE(entity->AddComponent(avoidance));
        avoidance->OnEntityCreated();
        return avoidance;
    }

    TickedWorld world;
    Domain domain{Name::Intern("AvoidanceDomain")};

private:
    EntityPartitionHooks m_partitionHooks;
};

// The lines of trace that start with one of prefixes.
inline std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines,
                                                  std::initializer_list<const char*> prefixes) {
    std::vector<std::string> out;
    for (const std::string& line : lines)
        for (const char* prefix : prefixes)
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line);
                break;
            }
    return out;
}

}  // namespace Yx::test
