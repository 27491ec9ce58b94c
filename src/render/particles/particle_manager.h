// ParticleManager: owns every running particle emitter and drives them.
// Once per frame it updates the emitters that follow the frame clock, once
// per Game tick those whose effect ticks with the simulation, each time in
// small batches on the worker pool (ParticleUpdateTask). Emitters that have
// not moved are postponed into the Game world's tick, where their update
// overlaps the simulation. It owns what all emitters share: the uniform
// random values, the noise tables, the two ring vertex buffers the
// snapshots fill and the pool of update tasks.
//
// Particles are presentation: every draw comes from the render generator
// (RenderRandomLock), cycle counts from ParticleClock, and nothing in a
// world reads particle state.
//
// Ownership: Create makes the process's manager (Get), Destroy frees it; a
// manager constructed directly is the process's when none exists.
// Threading: every member runs on the main thread; only the update tasks
// run on the pool's workers, and each pass waits for them before it touches
// shared state; the deferred pass does not wait, and Resolve waits for an
// emitter still being updated by it. No particle lock exists.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/fixed_pool.h"
#include "core/quat.h"
#include "core/slot_array.h"
#include "core/vec3.h"
#include "render/particles/noise_tables.h"
#include "render/particles/particle_emitter.h"

namespace Yx {

class RandomGenerator;
class ThreadPool;
struct SceneFrame;
struct VertexBufferRecord;
struct VertexDeclarationRecord;

class ParticleManager {
public:
    static constexpr uint32_t kRandomCount = 16384;
    static constexpr uint32_t kTaskBlocks = 100;
    static constexpr uint32_t kFirstBatch = 4;
    static constexpr uint32_t kBatchStep = 4;
    static constexpr uint32_t kMaxBatch = 20;
    static constexpr uint32_t kInstanceRecords = 100000;
    static constexpr uint32_t kRibbonRecords = 50000;
    // Past this many live emitters a line is logged (data asks for many).
    static constexpr uint32_t kManyEmitters = 4096;
    // The pool's task type and priority of particle tasks.
    static constexpr uint8_t kTaskType = 12;
    static constexpr uint8_t kTaskPriority = 1;

    // The process's manager over pool (null: tasks run at once on the
    // caller); null when memory runs out or one exists already.
    static ParticleManager* Create(ThreadPool* pool);
    static void Destroy();
    // The process's manager, null when none exists.
    static ParticleManager* Get();

    // Tables from RenderRandom() under RenderRandomLock, or from generator
    // (never the simulation's).
    explicit ParticleManager(ThreadPool* pool = nullptr);
    explicit ParticleManager(RandomGenerator& generator, ThreadPool* pool = nullptr);
    virtual ~ParticleManager();
    ParticleManager(const ParticleManager&) = delete;
    ParticleManager& operator=(const ParticleManager&) = delete;

    // An emitter of system (loaded at once when not resident) at the
    // transform; owner is an uncounted entity handle (-1: none). The null
    // handle when the system does not resolve.
    ParticleEmitterHandle CreateEmitter(const ParticleSystemDataRef& system, const vec3& position,
                                        const quat& rotation, const vec3& localOffset, const quat& localRotation,
                                        int32_t sortOrder, float sortBias, float durationScale, uint8_t worldIndex,
                                        EntityHandle owner);
    // The same over a system the caller holds for the emitter's life (tools,
    // tests); null system: the null handle.
    ParticleEmitterHandle CreateEmitter(ParticleSystemData* system, const vec3& position, const quat& rotation,
                                        float durationScale, uint8_t worldIndex, EntityHandle owner = kNoEntity);
    // The emitter behind handle, null once it is gone. The one way to an
    // emitter for its users: when a pass that did not wait (the deferred
    // one, during the Game tick) still has that emitter's update in
    // flight, Resolve waits for the particle tasks first, so a user's
    // write (SetTransform, FollowJoint, Start, ...) never meets a worker.
    // Keep the pointer only for the calls at hand.
    ParticleEmitter* Resolve(const ParticleEmitterHandle& handle);
    // Puts b after a in one group (shared bounds); nothing unless both
    // resolve.
    void LinkEmitters(const ParticleEmitterHandle& a, const ParticleEmitterHandle& b);
    // The emitter is updated in the Game tick from now on.
    void SetSimTicked(const ParticleEmitterHandle& handle);
    // Waits for the tasks, then destroys every emitter.
    void RemoveAllEmitters();

    // Per frame, after the worlds ticked (elapsed: the frame's Game ticks in
    // seconds): the frame pass, then PostUpdate.
    void UpdateFrame(float elapsed);
    // Per Game tick from the rules: the sim-ticked emitters. Virtual, as
    // ClearAll, so that the rules' tests record the calls.
    virtual void Tick(float dt);
    // Per Game tick, early: the emitters the frame pass postponed; their
    // tasks run while the world ticks.
    void UpdateDeferred();
    // A world reset or a restored game: every emitter goes.
    virtual void ClearAll() { RemoveAllEmitters(); }
    // Returns when no particle task is pending.
    void WaitForTasks();
    // The frame's render requests (the building thread, after UpdateFrame):
    // one task per 16 emitters in the frame's arena, added to its scene
    // batch (run at once without one), whose completions list the drawn
    // emitters' snapshots. Answers the tasks made: none when the arena
    // cannot hold them all.
    uint32_t RequestRender(SceneFrame& frame);
    // The batch sizes of the passes: the first, the growth per batch and the
    // largest (each kept within 1 .. ParticleUpdateTask::kCapacity); 8, 0, 8
    // gives fixed batches of eight (benchmarks compare the two).
    void SetBatchSizes(uint32_t first, uint32_t step, uint32_t largest);
    // Emitters whose update a pass submitted without waiting for it.
    uint32_t UnwaitedCount() const { return m_unwaited.Count(); }

    // The batching pass over list (see the .cpp); dt in seconds.
    void Update(Array<ParticleEmitter*>& list, float dt, bool simTicked, bool wait);
    void PostUpdate();
    void ComputeGroupBounds(ParticleEmitter* head);
    void UpdateHeightfieldTiles();

    const NoiseTables& Noise() const { return m_noise; }
    const float* RandomValues() const { return m_randomValues; }
    const Array<ParticleEmitter*>& Emitters() const { return m_emitters; }
    const Array<ParticleEmitter*>& SimTickedEmitters() const { return m_simTicked; }
    const Array<ParticleEmitter*>& DeferredEmitters() const { return m_deferred; }
    uint32_t HandleCount() const { return m_handles.UsedCount(); }
    float LastFrameTime() const { return m_lastFrameTime; }
    ThreadPool* Pool() const { return m_pool; }
    FixedPool& TaskPool() { return m_taskPool; }
    // The emitter counts of the tasks the last Update submitted, in order,
    // and whether its last task went back unsubmitted.
    const Array<uint32_t>& LastBatches() const { return m_lastBatches; }
    bool LastTaskReturned() const { return m_lastTaskReturned; }

    // What every snapshot copies: 2, log2 of RoundUpPow2Max128(2) = 1, that
    // times 0.125, 0, 0.
    struct SnapshotConstants {
        float two = 2.0f;
        int32_t log2 = 1;
        float log2Eighth = 0.125f;
        float zero0 = 0.0f;
        float zero1 = 0.0f;
    };
    const SnapshotConstants& Constants() const { return m_constants; }
    VertexBufferRecord* InstanceBuffer() const { return m_instanceBuffer; }
    VertexBufferRecord* RibbonBuffer() const { return m_ribbonBuffer; }
    VertexDeclarationRecord* QuadDeclaration() const { return m_quadDeclaration; }
    VertexDeclarationRecord* RibbonDeclaration() const { return m_ribbonDeclaration; }

private:
    friend class ParticleUpdateTask;
    void Construct(RandomGenerator& generator);
    void CreateVertexBuffers();
    void ReleaseVertexBuffers();
    ParticleEmitterHandle Adopt(ParticleEmitter* emitter);
    void DestroyEmitter(ParticleEmitter* emitter);
    class ParticleUpdateTask* NewUpdateTask(float dt);
    void Submit(class ParticleUpdateTask* task);

    VertexBufferRecord* m_instanceBuffer = nullptr;
    VertexBufferRecord* m_ribbonBuffer = nullptr;
    VertexDeclarationRecord* m_quadDeclaration = nullptr;
    VertexDeclarationRecord* m_ribbonDeclaration = nullptr;
    float* m_randomValues = nullptr;
    Array<ParticleEmitter*> m_emitters{kMEMTAG_Particle};
    Array<ParticleEmitter*> m_simTicked{kMEMTAG_Particle};
    float m_lastFrameTime = 0.0f;
    Array<ParticleEmitter*> m_deferred{kMEMTAG_Particle};
    Array<ParticleEmitter*> m_unwaited{kMEMTAG_Particle};
    SlotArray<ParticleEmitter> m_handles{kMEMTAG_Particle};
    NoiseTables m_noise;
    ThreadPool* m_pool = nullptr;
    FixedPool m_taskPool;
    SnapshotConstants m_constants;
    Array<uint32_t> m_lastBatches;
    bool m_lastTaskReturned = false;
    uint32_t m_firstBatch = kFirstBatch;
    uint32_t m_batchStep = kBatchStep;
    uint32_t m_maxBatch = kMaxBatch;
    bool m_warnedMany = false;
};

}  // namespace Yx
