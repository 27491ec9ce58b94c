/*
 * Answers the lock-step gateway's questions by looking up the Game world through SimulationManager
 * at the time of the call, so no world pointer is held between calls. Without a world the queries
 * fall back to zero, an empty list or false, while StateChecksum falls back to the generator word.
 * The hashing and comparing is left to the functions of sync_checksums.h and desync_reports.h.
 */
#include "sim/lockstep/lockstep_simulation.h"

#include "core/random_generator.h"
#include "sim/lockstep/desync_reports.h"
#include "sim/lockstep/sync_checksums.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"

namespace Yx {

uint32_t LockstepSimulation::GameTickCount() const {
    const SimWorld* game = SimulationManager::GameWorld();
    return game != nullptr ? game->ElapsedTicks() : 0;
}

double LockstepSimulation::GameElapsedTime() const {
    const SimWorld* game = SimulationManager::GameWorld();
    return game != nullptr ? game->ElapsedTime() : 0.0;
}

uint32_t LockstepSimulation::SimRandomWord() const { return SimRandom().Peek(); }

void LockstepSimulation::SetRunning(bool running) {
    if (SimulationManager* manager = SimulationManager::Get())
        manager->SetRunning(running);
}

uint32_t LockstepSimulation::StateChecksum() {
    SimWorld* game = SimulationManager::GameWorld();
    return game != nullptr ? TickStateChecksum(*game, SimRandomWord()) : SimRandomWord();
}

uint32_t LockstepSimulation::TickListCount() const {
    const SimWorld* game = SimulationManager::GameWorld();
    return game != nullptr ? game->ListCount() : 0;
}

// The list is cleared before the world is looked up, so a missing world yields an empty list and
// not the previous tick's.
void LockstepSimulation::BuildChecksumList(uint32_t traceHash, Array<uint32_t>& list) {
    list.Clear();
    if (SimWorld* game = SimulationManager::GameWorld())
        BuildTickChecksumList(*game, traceHash, SimRandomWord(), list);
}

void LockstepSimulation::AppendChecksumDetails(uint32_t index, Array<uint32_t>& report) const {
    // The qualifier is needed because the member of the same name hides the free function.
    if (const SimWorld* game = SimulationManager::GameWorld())
        Yx::AppendChecksumDetails(*game, index, report);
}

bool LockstepSimulation::CompareReports(String& out, const Array<uint32_t>& a, const Array<uint32_t>& b,
                                        SyncTraceManager* traces) {
    SimWorld* game = SimulationManager::GameWorld();
    return game != nullptr && CompareDesyncReports(out, *game, SimRandomWord(), a, b, traces);
}

LockstepSimulation& ProcessSimulation() {
    static LockstepSimulation simulation;
    return simulation;
}

}  // namespace Yx
