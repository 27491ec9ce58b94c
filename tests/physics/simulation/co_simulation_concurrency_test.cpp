// Simulation components stepped on the pass dispatcher's workers (ground
// rays included) give the bits of a run on one worker.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/math_util.h"
#include "physics/simulation/co_simulation.h"
#include "physics/simulation/co_simulation_d23_tall.h"
#include "physics/simulation/simulation_scene.h"
#include "physics/simulation/verlet_sim.h"
#include "physics/world/physics_memory.h"

namespace Yx {
namespace {

class CoSimulationConcurrency : public test::SimulationScene {
protected:
    // Every particle of every simulation after ticks ticks of entities
    // entities, each with a tail, a hair set and a pendulum, moving on a
    // fixed path, on a world of the given worker count.
    std::vector<vec4> Run(int workers, int entities, int ticks) {
        MakeWorld(WORLD_Game, workers);
        AddFloor(-0.5f);
        std::vector<Entity*> owners;
        std::vector<CoSimulation*> simulations;
        std::vector<CoSimulation_D23_Tall*> pendulums;
        for (int e = 0; e < entities; ++e) {
            Entity* entity = MakeEntity("Swarm", vec3(float(e % 10) * 3.0f, 0.0f, float(e / 10) * 3.0f));
            simulations.push_back(AddSimulation(*entity));
            // Half the tails rest on the floor, found by rays on the workers.
            if (e % 2 == 0)
                simulations.back()->GetChain(0).groundMode = 2;
            auto* pendulum = new CoSimulation_D23_Tall();
            EXPECT_TRUE(entity->AddComponent(pendulum));
            pendulums.push_back(pendulum);
            owners.push_back(entity);
        }
        const float dt = 1.0f / 30.0f;
        for (int tick = 0; tick < ticks; ++tick) {
            for (size_t e = 0; e < owners.size(); ++e) {
                const float phase = float(tick) * 0.1f + float(e);
                CoTransform* transform = owners[e]->GetCoTransform();
                transform->SetAbsPosition(transform->GetAbsPosition() + vec3(Sin(phase) * 0.2f, 0.0f, 0.05f));
                transform->SetAbsOrientation(quat::FromAxisAngle(vec3(0, 1, 0), Sin(phase * 0.5f)));
            }
            for (CoSimulation* simulation : simulations)
                simulation->Tick(dt);
            world->PassDispatcher().Wait(true);
            for (CoSimulation_D23_Tall* pendulum : pendulums)
                pendulum->Tick(dt);
        }
        std::vector<vec4> particles;
        for (CoSimulation* simulation : simulations) {
            for (uint32_t c = 0; c < simulation->ChainCount(); ++c) {
                const VerletSim& sim = *simulation->GetChain(c).simulation;
                particles.insert(particles.end(), sim.Positions(), sim.Positions() + sim.Count());
            }
        }
        for (CoSimulation_D23_Tall* pendulum : pendulums)
            particles.insert(particles.end(), pendulum->Pendulum()->Positions(),
                             pendulum->Pendulum()->Positions() + 2);
        DestroyWorld();
        return particles;
    }
};

TEST_F(CoSimulationConcurrency, TwoWorkersGiveTheParticlesOfOneBitForBit) {
    const std::vector<vec4> one = Run(1, 100, 600);
    const std::vector<vec4> two = Run(2, 100, 600);
    ASSERT_EQ(one.size(), two.size());
    ASSERT_EQ(one.size(), size_t(100 * (5 + 8 + 2)));
    for (size_t i = 0; i < one.size(); ++i) {
        ASSERT_EQ(std::memcmp(&one[i], &two[i], sizeof(vec4)), 0) << "particle " << i;
    }
    // The swarm moved: the run is not trivially at rest.
    EXPECT_NE(std::memcmp(&one[1], &one[2], sizeof(vec4)), 0);
}

// The world's order for the pass: the kit locked, the steps dispatched
// (their ground rays cast on the workers), the pass drained; a body a
// controller adds meanwhile joins the kit world only at the unlock.
TEST_F(CoSimulationConcurrency, AKitBodyAddedDuringThePassWaitsForTheUnlock) {
    MakeWorld(WORLD_Game, 2);
    AddFloor(-0.5f);
    std::vector<CoSimulation*> simulations;
    for (int e = 0; e < 8; ++e) {
        Entity* entity = MakeEntity("Pass", vec3(float(e) * 3.0f, 0.0f, 0.0f));
        simulations.push_back(AddSimulation(*entity, false));
        simulations.back()->GetChain(0).groundMode = 2;
    }
    PkBoxShape* shape = PkBoxShape::Create(vec3(1, 1, 1), 0.0f);
    PkWorldObject* box = PkWorldObject::Create(PkBroadPhaseType::Entity, shape,
                                               Transform{vec3(0, -0.6f, 0), quat::Identity()}, 0);
    shape->RemoveReference();
    physics->LockCriticalOperations();
    for (CoSimulation* simulation : simulations)
        simulation->Tick(1.0f / 30.0f);
    EXPECT_TRUE(physics->GetKitWorld()->AddObject(box));
    EXPECT_EQ(box->World(), nullptr);
    world->PassDispatcher().Wait(true);
    EXPECT_EQ(box->World(), nullptr);
    for (CoSimulation* simulation : simulations) {
        EXPECT_TRUE(simulation->GroundKnown());
        EXPECT_EQ(simulation->StepCounter(), 0u);  // completed
    }
    physics->UnlockCriticalOperations();
    EXPECT_EQ(box->World(), physics->GetKitWorld());
    box->RemoveReference();
}

}  // namespace
}  // namespace Yx
