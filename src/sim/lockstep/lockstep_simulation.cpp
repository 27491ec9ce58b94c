#include "sim/lockstep/lockstep_simulation.h"

#include "core/random_generator.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"

namespace Yx {

uint32_t LockstepSimulation::GameTickCount() const {
    const SimulationManager* manager = SimulationManager::Get();
    const SimWorld* game = manager != nullptr ? manager->World(WORLD_Game) : nullptr;
    return game != nullptr ? game->ElapsedTicks() : 0;
}

double LockstepSimulation::GameElapsedTime() const {
    const SimulationManager* manager = SimulationManager::Get();
    const SimWorld* game = manager != nullptr ? manager->World(WORLD_Game) : nullptr;
    return game != nullptr ? game->ElapsedTime() : 0.0;
}

uint32_t LockstepSimulation::SimRandomWord() const { return SimRandom().Peek(); }

void LockstepSimulation::SetRunning(bool running) {
    if (SimulationManager* manager = SimulationManager::Get())
        manager->SetRunning(running);
}

LockstepSimulation& ProcessSimulation() {
    static LockstepSimulation simulation;
    return simulation;
}

}  // namespace Yx
