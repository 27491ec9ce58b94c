// Shared by the simulation tests: component types named as the tick lists'
// types (their subsystems are not linked here), a probe component that logs
// its ticks, a physics world double, and one fixture object that installs
// doubles of every simulation seam and logs what they are asked.
#pragma once
#include <string>
#include <vector>

#include "core/name.h"
#include "object/entity/component.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_type.h"
#include "sim/physics_world.h"
#include "sim/sim_hooks.h"
#include "sim/sim_world.h"
#include "sim/sim_world_input.h"
#include "sim/simulation_manager.h"

namespace Yx {

// A component that logs its type name on every tick, with " locked" while
// its world's physics is locked.
class SimProbe : public Component {
    YX_RTTI_DECLARE(SimProbe)
public:
    void Tick(float dt) override;

    uint32_t ticks = 0;
    float lastStep = 0.0f;
    // Called after the tick is logged, when set.
    void (*onTick)(SimProbe& probe) = nullptr;
};

namespace test {

// The one log of what the passes and seams did, in order.
std::vector<std::string>& SimLog();

// Registers, once, a type for every tick-list name of both worlds that is
// not registered yet, and the character, rover and unit-navigation types,
// all made by SimProbe's factory (a few derived from others: see the .cpp),
// and answers the type of name.
const RTTIType& SimType(const char* name);
void EnsureSimTypes();

// A new entity named name in world (with domain) holding one component of
// the type named typeName; answers the component.
Component* Spawn(SimWorld& world, Domain* domain, const char* typeName, const char* entityName);

// Logs its step ("physics step", "after step") and counts its locks.
class FakePhysicsWorld : public PhysicsWorld {
public:
    void Step(float step) override;
    void UpdateAfterStep() override;
    void TearDownContents() override;
    bool IsStepping() const override { return stepping; }
    int32_t CriticalLockCount() const override { return locks; }
    void LockCriticalOperations() override { ++locks; }
    void UnlockCriticalOperations() override { --locks; }
    void* Companion() const override { return companion; }

    bool stepping = false;
    int32_t locks = 0;
    int32_t steps = 0;
    bool tornDown = false;
    void* companion = nullptr;
};

// Logs "pre-step" and "post-step"; on a pre-step removes itself from world
// when removeSelf is set, and removeOther when there is one.
class LoggingListener : public PhysicsListener {
public:
    void OnPreStep(float step) override;
    void OnPostStep(float step) override;
    SimWorld* world = nullptr;
    bool removeSelf = false;
    PhysicsListener* removeOther = nullptr;  // removed from world on each pre-step
    std::string name = "listener";
};

// Installs doubles of every seam while alive (restoring what was there),
// clears the log, and keeps the settings the doubles answer by.
class SimSeams : public SimWorldInput {
public:
    SimSeams();
    ~SimSeams() override;
    SimSeams(const SimSeams&) = delete;
    SimSeams& operator=(const SimSeams&) = delete;

    static SimSeams& Current();

    // SimWorldInput: ready per world; the calls are logged as
    // "input <what> <world>" when logInput is set.
    bool IsInputReady(uint32_t world) override { return ready[world]; }
    void UpdateInput(uint32_t world) override;
    void FetchInput(uint32_t world) override;
    void DispatchInputs(uint32_t world, float step) override;
    void ClearInputRecords() override;

    bool sessionActive = true;
    bool paused = false;
    bool renderIdle = false;
    bool navigationActive = true;
    bool logInput = false;
    bool ready[5] = {true, true, true, true, true};
    // Physics worlds the physics double made, by world number.
    FakePhysicsWorld* physicsWorlds[5] = {};
    bool makePhysics = true;
    int inputClears = 0;
    int sharedObjects = 0;
    int levelUnloads = 0;
    int kitShutdowns = 0;
    std::vector<float> particleAdvances;
    std::vector<float> fadeAdvances;

private:
    PhysicsHooks m_physics;
    AnimationHooks m_animation;
    NavigationHooks m_navigation;
    PresentationHooks m_presentation;
    SessionHooks m_session;
    SimWorldInput* m_input;
    SimSeams* m_previous;
};

// Keeps the sync-trace lines while alive.
class SimTraceLines : public SyncTraceSink {
public:
    SimTraceLines() : m_previous(SetSyncTraceSink(this)) {}
    ~SimTraceLines() override { SetSyncTraceSink(m_previous); }
    void Append(const char* text, uint32_t length) override { lines.emplace_back(text, length); }
    std::vector<std::string> lines;

private:
    SyncTraceSink* m_previous;
};

// A manager with the game's five worlds, running, over seam doubles.
struct ManagerRig {
    ManagerRig() {
        manager.Init();
        manager.CreateWorlds();
        manager.SetRunning(true);
    }
    ~ManagerRig() {
        manager.DestroyWorlds();
        manager.Reset();
    }
    uint32_t Ticks(uint32_t world) const { return manager.World(world)->ElapsedTicks(); }

    SimSeams seams;
    OxilSimulationManager manager;
};

}  // namespace test
}  // namespace Yx
