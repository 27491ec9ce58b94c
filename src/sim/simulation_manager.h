// SimulationManager: owns the five simulation worlds and the loaded level,
// and drives their fixed-step ticks once per frame.
//
// Worlds by number: Game (0, physics, two workers, ticked while its input is
// ready), FX (1, given the simulated time of the frame's Game ticks), Debug
// (2, given real frame time), LocalGame (3, physics, two workers, one tick
// after each Game tick when it may) and a fifth (4) that is not ticked. The
// engine class creates no worlds; OxilSimulationManager creates the game's.
//
// The one manager of the process is reachable through Get while it exists.
// Ownership: the manager owns its worlds and its level. Threading: main
// thread only, except DeferPhysicsRelease, which any thread may call.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "platform/os/os_sync.h"
#include "sim/physics_world.h"

namespace Yx {

class Entity;
class Name;
class SimLevel;
class SimWorld;
struct vec3;

class SimulationManager {
public:
    // Ticks run by one frame, per world.
    struct TickCounts {
        uint32_t game = 0;
        uint32_t fx = 0;
        uint32_t debug = 0;
        uint32_t localGame = 0;
        uint32_t spare = 0;
    };

    // After this many Game ticks without one, a frame may end early to let
    // the waiting render thread take a frame.
    static constexpr int32_t kRenderBreakTicks = 5;
    // At this speed (the Game world's scale) or above, frames never end
    // early.
    static constexpr float kRenderBreakMaxScale = 2.0f;

    // Becomes the process's manager (Get).
    SimulationManager();
    // Deletes what is left (worlds, level, deferred releases, run first)
    // and stops being the process's manager.
    virtual ~SimulationManager();
    SimulationManager(const SimulationManager&) = delete;
    SimulationManager& operator=(const SimulationManager&) = delete;

    // The manager constructed last and not yet destroyed, or null.
    static SimulationManager* Get();
    // The current manager's Game world, or null.
    static SimWorld* GameWorld();

    // Clears the counters, makes the five entity-handle tables, the physics
    // kit's shared objects and the well-known domains.
    virtual void Init();
    // Stops the simulation and takes down what Init made and every world:
    // input records, well-known domains, worlds, handle tables, deferred
    // releases, shared physics objects.
    virtual void Reset();
    // The frame: ticks the worlds for frameTime seconds (see TickWorlds),
    // then the Debug world, one step of the name table's garbage collection
    // and the total. Without a running simulation only the deferred
    // physics releases are flushed.
    virtual void Tick(float frameTime);
    // Makes the level (through the installed factory) and loads it; a level
    // loaded before is unloaded first. False when it cannot be made or
    // loaded.
    virtual bool LoadLevel(const Name& name, bool untiled, const vec3* start);
    virtual void UnloadLevel();
    // Creates the five worlds (nothing here; the game's manager does).
    virtual void CreateWorlds();
    // Clears the input records, destroys the entities of the well-known
    // domains, shuts every world down and deletes it (last to first), stops
    // the simulation and deletes the domains queued for deletion.
    virtual void DestroyWorlds();

    // Writes value into time-scale channel 0 or 1 of worlds 0, 1, 3 and 4;
    // the Debug world keeps its own.
    void SetTimeScale(int32_t channel, float value);
    // The first live entity registered under name, worlds in number order.
    Entity* FindEntity(const Name& name) const;
    // The companion object of the Game world's physics world, or null.
    void* GamePhysicsCompanion() const;

    // Releases the record now, or later when called off the main thread or
    // while the Game world's physics is busy (stepping or locked).
    void DeferPhysicsRelease(const PhysicsRelease& release);
    // Runs the deferred releases in order, unless the Game world's physics
    // is busy while the simulation runs.
    void FlushPhysicsReleases();
    uint32_t PendingReleaseCount() const;

    // The inner loop of Tick: Game ticks while the Game world may, each
    // followed by a LocalGame tick when that world may, then the FX world.
    // Nothing without an active, unpaused game session. Answers the ticks
    // run (Game + LocalGame + FX) and counts them in counts.
    uint32_t TickWorlds(float frameTime, TickCounts& counts);

    // The world of number index, or null.
    SimWorld* World(uint32_t index) const;
    uint32_t WorldCount() const { return m_worlds.Count(); }
    SimLevel* Level() const { return m_level; }

    // Handed to every physics world the manager makes.
    PhysicsSettings& Physics() { return m_physics; }
    // A start-up value of the game application, carried for it.
    int32_t StartupSetting() const { return m_startupSetting; }
    void SetStartupSetting(int32_t value) { m_startupSetting = value; }

    // Set by the session layer and the gateway when a game starts.
    bool IsRunning() const { return m_running; }
    void SetRunning(bool running) { m_running = running; }
    bool IsInitialised() const { return m_initialised; }
    bool IsTicking() const { return m_ticking; }
    // Game, FX and Debug ticks run by Tick since Init.
    uint64_t TotalTicks() const { return m_totalTicks; }

protected:
    // Enters world as the next number (null keeps the number free) and in
    // the world registry.
    void AddWorld(SimWorld* world);

private:
    bool IsGamePhysicsBusy() const;
    void DeleteWorlds();

    SimWorld* m_worldRoom[5];
    Array<SimWorld*> m_worlds;
    PhysicsSettings m_physics;
    int32_t m_startupSetting = 0;
    SimLevel* m_level = nullptr;
    bool m_running = false;
    uint64_t m_totalTicks = 0;
    int32_t m_renderBreakCountdown = 0;
    mutable OsCriticalSection m_releaseLock;
    Array<PhysicsRelease> m_pendingReleases;
    bool m_initialised = false;
    bool m_ticking = false;
};

// The game's manager: creates the five worlds as OxilSimWorlds, physics
// worlds for the Game and LocalGame worlds.
class OxilSimulationManager : public SimulationManager {
public:
    void CreateWorlds() override;
};

}  // namespace Yx
