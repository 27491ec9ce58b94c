// SimWorld: the fixed-step simulation world. It owns the entities of one
// world (through EntityWorld), the per-type tick lists of their components,
// an optional physics world, an entity partition, a worker pool with two
// dispatchers, and steps all of that in ticks of a fixed length taken from
// an accumulator of frame time.
//
// Per frame the simulation manager calls BeginFrame once, then while
// ShouldTick answers true: UpdateInput (the Game world after its tick),
// FetchInput and Tick. The Game world (0) alone writes sync-trace lines,
// calls its physics listeners and talks to the lock-step gateway.
//
// Ownership: the world owns its physics world, partition and pool.
// Threading: main thread only; tasks queued by components run on the pool
// and finish before the pass or barrier that waits for them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/task_dispatcher.h"
#include "core/thread_pool.h"
#include "core/vec3.h"
#include "object/entity/entity_world.h"

namespace Yx {

class Component;
class EntityPartition;
class PhysicsListener;
class PhysicsWorld;
class RTTIType;

class SimWorld : public EntityWorld {
public:
    // The component types with a tick list, in registration order (derived
    // types before their bases).
    static constexpr uint32_t kListTypeCount = 30;
    static const char* const kListTypeNames[kListTypeCount];

    // Seconds per tick at time scale 1.
    static constexpr float kBaseStep = 1.0f / 30.0f;
    // Workers of the Game and LocalGame worlds' pools.
    static constexpr int kWorkerCount = 2;
    // The workers those pools get from now on (kWorkerCount unless changed;
    // 0 runs their tasks on the main thread): results never depend on it,
    // which the tests show by changing it. Answers the previous count.
    // Main thread, before the worlds are made.
    static int SetWorkerCount(int count);

    // physics: the world's physics world (owned from now on), or null.
    explicit SimWorld(uint32_t index, PhysicsWorld* physics = nullptr);
    ~SimWorld() override;

    // Worlds are counted under kMEMTAG_Level; null when memory runs out.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // The world an entity lives in, as a SimWorld (every world the game
    // makes is one).
    static SimWorld* Of(EntityWorld* world) { return static_cast<SimWorld*>(world); }

    // Starts the pool (the Game and LocalGame worlds have workers) and
    // registers the tick-list types, each with an empty list at its
    // position; once, before any component joins the world. A type that is
    // not registered (its subsystem is not linked) keeps its position with
    // no type, and nothing joins its list.
    virtual void Init();
    // Up to five rounds of name-table and destroy-list processing, then the
    // physics world's contents go.
    virtual void Shutdown();

    // ---- The frame.
    // Starts a frame of frameTime seconds: carries at most 1.5 steps over
    // and adds the scaled frame time. Answers whether the frame was long
    // (over 0.5 s: one tick only). A negative or non-finite time counts as 0.
    virtual bool BeginFrame(float frameTime);
    // False while the world has no input (see SimWorldInput).
    virtual bool IsInputReady();
    // True while the frame's tick limit is not reached, the input is ready
    // and 0.9 of a step has accumulated.
    virtual bool ShouldTick();
    virtual void UpdateInput();
    virtual void FetchInput();
    // One tick: time scale, destroy list, and with an active game session
    // the counters, the input, the trace lines, the step and the destroy
    // list again.
    virtual void Tick();
    // The passes of one tick (seconds).
    virtual void StepUpdate(float step);

    // Writes value into time-scale channel 0 (tick length) or 1 (speed);
    // applies from the next tick. A value that is not positive and finite
    // is refused (logged).
    void SetTimeScale(int32_t channel, float value);
    float TimeScale(int32_t channel) const { return m_timeScale[channel & 1]; }
    // Seconds per tick, ticks per simulated second, and how fast frame time
    // fills the accumulator.
    float Step() const { return m_step; }
    float TicksPerSecond() const { return m_ticksPerSecond; }
    float Scale() const { return m_scale; }
    float Accumulator() const { return m_accumulator; }
    int32_t TicksThisFrame() const { return m_ticksThisFrame; }
    int32_t MaxTicksPerFrame() const { return m_maxTicksPerFrame; }
    bool IsLongFrame() const { return m_longFrame; }
    // While set, at most one tick runs per frame.
    bool IsLockedToFrameRate() const { return m_lockedToFrameRate; }
    void SetLockedToFrameRate(bool locked) { m_lockedToFrameRate = locked; }
    // Set while the component passes of a step run.
    bool InPasses() const { return m_inPasses; }
    // False between the start and the end of any world's step.
    static bool IsOutsideStep() { return s_outsideStep; }

    // ---- Components and their lists.
    // The index of the first tick-list type, in registration order, that
    // type equals or derives from; -1 when none.
    int32_t FindComponentListIndex(const RTTIType& type) const;

    // Writes "Component Added" / "Component Removed" and then calls
    // AddComponent / RemoveComponent.
    void OnComponentAdded(Component& component) override;
    void OnComponentRemoved(Component& component) override;
    // Appends component to its type's list, or to the uncached list.
    virtual void AddComponent(Component& component);
    // Takes it out of that list, the last element moving into its place.
    virtual void RemoveComponent(Component& component);

    uint32_t ListCount() const { return m_typeLists.Count(); }
    const RTTIType* ListType(uint32_t index) const { return m_listTypes[index]; }
    const Array<Component*>& TypeList(uint32_t index) const { return m_typeLists[index]; }
    // The list registered under name (empty when there is none).
    const Array<Component*>& TypeList(const char* name) const;
    // Components whose type has no tick list.
    const Array<Component*>& UncachedComponents() const { return m_uncachedComponents; }

    // One list pass: before, then each component of a snapshot of list
    // that has an entity is ticked (with its state machine) and traced;
    // after; then the background dispatcher's held batch goes to the pool
    // and the pass dispatcher is drained.
    using PassCallback = void (*)();
    void TickComponentList(const Array<Component*>& list, float step, PassCallback before = nullptr,
                           PassCallback after = nullptr);

    // ---- Physics.
    PhysicsWorld* GetPhysicsWorld() const { return m_physicsWorld; }
    // The Game world's step calls these before and after the physics step,
    // last to first.
    void AddPhysicsListener(PhysicsListener* listener);
    void RemovePhysicsListener(PhysicsListener* listener);
    uint32_t PhysicsListenerCount() const { return m_physicsListeners.Count(); }
    // The listener's index in the list, -1 when absent.
    int32_t FindPhysicsListener(PhysicsListener* listener) const { return m_physicsListeners.Find(listener); }

    // ---- Partition and tasks.
    // Null until first requested.
    EntityPartition* GetEntityPartition() const { return m_entityPartition; }
    // The world's partition, made on the first request (side (2 x halfWidth
    // + 1) x cellSize, centred on centre) and shifted to centre on later ones.
    EntityPartition* GetOrCreateEntityPartition(const vec3& centre, int32_t halfWidth, float cellSize);
    // The world's "Sim" pool: inline (no workers) until Init, and for worlds
    // other than Game and LocalGame.
    ThreadPool& Pool() { return m_threadPool; }
    // Tasks that must finish before the current pass ends, and tasks that
    // may run across passes.
    TaskDispatcher& PassDispatcher() { return m_passDispatcher; }
    TaskDispatcher& BackgroundDispatcher() { return m_backgroundDispatcher; }

protected:
    // Starts the workers of the Game and LocalGame worlds (once).
    void StartPool();
    // Registers the tick lists of names (count of them), replacing any.
    void RegisterListTypes(const char* const* names, uint32_t count);
    // The index of the list registered under name, or -1.
    int32_t ListIndexOf(const char* name) const;
    // The list at index; an empty list for -1.
    Array<Component*>& ListAt(int32_t index);

    // The passes every world's step shares: before the component passes
    // (through the entity partition's update) and after them.
    void StepBegin(float step);
    void StepEnd(float step);
    // Navigation: the navigation list pass, the obstacle-avoidance pass
    // between its batch callbacks, then each component of navigation gets
    // the step and, when active, its update; the pass dispatcher drains.
    void NavigationPass(const Array<Component*>& navigation, float step);
    void TickList(int32_t index, float step) { TickComponentList(ListAt(index), step); }

    // List indices the shared passes use, found by name in Init.
    struct PassLists {
        int32_t skeleton, ragdoll, rigidBody, physics, triggerVolume, simulation, controller, interaction, navigation,
            locomotion, obstacleAvoidance, camera, cameraController, damageable;
    };
    const PassLists& Lists() const { return m_lists; }

private:
    // The number of the list that components of type join (-1: the list of
    // components of no listed type), found once per type.
    int32_t ListNumberOf(const RTTIType& type);
    Array<Component*>& ListByNumber(int32_t number);
    void UpdateTimeScale();
    void WriteTickTraceLines();
    void LockPhysics();
    void UnlockPhysics();
    void ApplyPendingPhysicsChanges();
    void SortPhysicsParentsFirst();
    void CallPhysicsListeners(bool preStep, float step);
    void SkeletonAndPhysicsPasses(float step);

    static bool s_outsideStep;
    static void OnWorkerStart(void* world);
    static void OnWorkerEnd(void* world);

    const char* const* m_listNames = nullptr;
    Array<Component*> m_uncachedComponents;
    Array<Array<Component*>> m_typeLists;
    Array<const RTTIType*> m_listTypes;
    Array<PhysicsListener*> m_physicsListeners;
    // Stays empty: the list of a type this world does not register.
    Array<Component*> m_noList;
    PhysicsWorld* m_physicsWorld;
    PassLists m_lists{};
    const RTTIType* m_characterType = nullptr;
    const RTTIType* m_roverType = nullptr;

    int32_t m_maxTicksPerFrame = 2;
    int32_t m_ticksThisFrame = 0;
    float m_step = kBaseStep;
    float m_ticksPerSecond = 30.0f;
    float m_scale = 1.0f;
    float m_accumulator = 0.0f;
    float m_timeScale[2] = {1.0f, 1.0f};
    bool m_timeScaleChanged = false;
    bool m_lockedToFrameRate = false;
    bool m_inPasses = false;
    bool m_longFrame = false;

    // FindComponentListIndex per component type, filled on first use.
    HashTable<const RTTIType*, int32_t> m_listIndexByType{kMEMTAG_Entity};
    EntityPartition* m_entityPartition = nullptr;
    // Before the dispatchers, which wait for their tasks as they go.
    ThreadPool m_threadPool;
    TaskDispatcher m_passDispatcher;
    TaskDispatcher m_backgroundDispatcher;
};

}  // namespace Yx
