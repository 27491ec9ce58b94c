/*
 * Moves particle emitters through time: a pass walks a list of them on the main thread, packs
 * those that Prepare accepts into tasks and gives these to the worker pool, or runs them on the
 * spot without one. The frame pass sets unmoved emitters aside for the deferred pass, which
 * applies the same frame time later and returns while its tasks still run. Whoever changes or
 * deletes an emitter must therefore wait first. PostUpdate destroys dead emitters once the frame's
 * tasks have ended. A manager constructed while none is registered installs the hooks through
 * which the simulation and the scene frame call it.
 */
#include "render/particles/particle_manager.h"

#include <new>

#include "core/math_util.h"
#include "core/memory.h"
#include "core/random_generator.h"
#include "core/thread_pool.h"
#include "core/trace.h"
#include "object/entity/sync_trace_hooks.h"
#include "render/device/graphics_manager.h"
#include "render/device/material.h"
#include "render/device/render_random.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_format.h"
#include "render/particles/particle_random.h"
#include "render/particles/particle_services.h"
#include "render/particles/particle_tiles.h"
#include "render/particles/particle_update_task.h"
#include "render/scene/frame_services.h"
#include "sim/sim_hooks.h"
#include "sim/simulation_manager.h"
#include "sim/sim_world.h"

namespace Yx {

namespace {
// Set at the end of Construct and cleared by the destructor of the same manager. The hook
// functions find the manager through it.
ParticleManager* g_particles = nullptr;

// Counts the shifts until 1 is left: 20 goes 10, 5, 2, 1 and gives 4. Both 0 and 1 give 0.
int32_t Log2Floor(uint32_t value) {
    int32_t log = 0;
    while (value > 1) {
        value >>= 1;
        ++log;
    }
    return log;
}
// The simulation's two calls into the process's manager.
void UpdateDeferredParticles(ThreadPool&) {
    if (g_particles != nullptr)
        g_particles->UpdateDeferred();
}
void AdvanceParticles(float seconds) {
    if (g_particles != nullptr)
        g_particles->UpdateFrame(seconds);
}

void RequestParticles(SceneFrame& frame) {
    if (g_particles != nullptr)
        g_particles->RequestRender(frame);
}

void InstallHooks(bool install) {
    // Starts from the hooks in force, so that setting or clearing the particle entries keeps those
    // of other systems.
    PresentationHooks hooks = GetPresentationHooks();
    hooks.updateParticles = install ? &UpdateDeferredParticles : nullptr;
    hooks.advanceParticles = install ? &AdvanceParticles : nullptr;
    SetPresentationHooks(hooks);
    SceneFrameHooks().requestParticles = install ? &RequestParticles : nullptr;
}
}  // namespace

ParticleManager* ParticleManager::Create(ThreadPool* pool) {
    if (g_particles != nullptr)
        return nullptr;
    // The constructor registers the new manager itself, so nothing is assigned to g_particles
    // here.
    return new (std::nothrow) ParticleManager(pool);
}

// The destructor clears g_particles, and deleting null does nothing, so a second call is harmless.
void ParticleManager::Destroy() { delete g_particles; }

ParticleManager* ParticleManager::Get() { return g_particles; }

ParticleManager::ParticleManager(ThreadPool* pool) : m_pool(pool) {
    // The lock stays held until Construct has returned, because the tables draw from the generator
    // it guards.
    RenderRandomLock lock;
    Construct(lock.Generator());
}

ParticleManager::ParticleManager(RandomGenerator& generator, ThreadPool* pool) : m_pool(pool) {
    Construct(generator);
}

// The generator goes to the noise tables, then the curve randoms, then the value table. Another
// order would give each of them different numbers from the same seed.
void ParticleManager::Construct(RandomGenerator& generator) {
    NoiseTables::Build(m_noise, generator);
    ParticleCurveRandoms::Build(generator);
    m_randomValues = static_cast<float*>(Memory::Alloc(kRandomCount * sizeof(float), 16, kMEMTAG_Particle));
    // If the allocation failed the pointer stays null, no values are drawn and RandomValues()
    // gives null.
    if (m_randomValues != nullptr)
        for (uint32_t i = 0; i < kRandomCount; ++i)
            m_randomValues[i] = ParticleUnit(generator.Next());
    m_taskPool.Init(16, sizeof(ParticleUpdateTask), kTaskBlocks, true, kMEMTAG_Particle);
    m_emitters.Reserve(1024);
    HeightfieldTileTable::Clear();
    CreateVertexBuffers();
    m_constants.log2 = Log2Floor(RoundUpPow2Max128(m_constants.two));
    m_constants.log2Eighth = float(Log2Floor(RoundUpPow2Max128(m_constants.two))) * 0.125f;
    // Registration comes last, so the hooks can't reach a manager whose tables are unfinished. A
    // further manager built directly works without hooks and leaves the registered one in place.
    if (g_particles == nullptr) {
        g_particles = this;
        InstallHooks(true);
    }
}

ParticleManager::~ParticleManager() {
    // Comes first because it waits for the tasks, which live in blocks of m_taskPool and work on
    // emitters. Only then can the tables and the pool go.
    RemoveAllEmitters();
    ReleaseVertexBuffers();
    Memory::Free(m_randomValues);
    m_randomValues = nullptr;
    m_taskPool.Clear();
    if (g_particles == this) {
        g_particles = nullptr;
        InstallHooks(false);
    }
}

void ParticleManager::CreateVertexBuffers() {
    GraphicsManager* graphics = GraphicsManager::Get();
    // Without a device the buffer and declaration pointers stay null, while the rest of
    // construction goes on.
    if (graphics == nullptr || graphics->Device() == nullptr)
        return;
    // Dynamic, so that a ring that wraps can discard.
    VertexDescription instances;
    instances.count = kInstanceRecords;
    instances.vertexType = kVERTTYPE_Particle;
    m_instanceBuffer = graphics->CreateVertexBuffer(kMEMTAG_Particle, kVertexBufferDynamic, instances);
    VertexDescription ribbons;
    ribbons.count = kRibbonRecords;
    ribbons.vertexType = kVERTTYPE_Ribbon;
    m_ribbonBuffer = graphics->CreateVertexBuffer(kMEMTAG_Particle, kVertexBufferDynamic, ribbons);
    // The quad is the first stream of the instancing declaration, so it must exist before that is
    // requested.
    if (graphics->ScreenQuadVertices() == nullptr)
        graphics->CreateScreenQuad();
    if (m_instanceBuffer != nullptr && graphics->ScreenQuadVertices() != nullptr) {
        // The unit quad per vertex, the instance records on the next stream:
        // an instancing declaration, whose draws reset the frequencies.
        const VertexBufferRecord* streams[1] = {graphics->ScreenQuadVertices()};
        m_quadDeclaration = graphics->GetVertexDeclarationForStreams(streams, 1, GetVertexFormat(kVERTTYPE_Particle));
    }
    if (m_ribbonBuffer != nullptr) {
        // Ribbon records are the vertices themselves: one stream and no instance format.
        const VertexBufferRecord* streams[1] = {m_ribbonBuffer};
        m_ribbonDeclaration = graphics->GetVertexDeclarationForStreams(streams, 1, nullptr);
    }
}

void ParticleManager::ReleaseVertexBuffers() {
    // Through the release list: the render thread may still draw from them.
    if (GraphicsManager* graphics = GraphicsManager::Get()) {
        graphics->ReleaseVertexBuffer(m_instanceBuffer);
        graphics->ReleaseVertexBuffer(m_ribbonBuffer);
    }
    m_quadDeclaration = m_ribbonDeclaration = nullptr;
}

ParticleEmitter* ParticleManager::Resolve(const ParticleEmitterHandle& handle) {
    // The array test turns away a null handle or one from another manager before Get looks up its
    // slot.
    ParticleEmitter* emitter = handle.array == &m_handles ? handle.Get() : nullptr;
    // Waits for all particle tasks, not just this emitter's. That clears the flag on the other
    // unwaited emitters too, so resolving them next costs no further wait.
    if (emitter != nullptr && emitter->UpdateUnwaited())
        WaitForTasks();
    return emitter;
}

// Takes ownership. If either list can't hold the emitter it is deleted here, so a caller must
// check the handle before it touches its own pointer again.
ParticleEmitterHandle ParticleManager::Adopt(ParticleEmitter* emitter) {
    if (emitter == nullptr)
        return ParticleEmitterHandle();
    const ParticleEmitterHandle handle = m_handles.Add(emitter);
    if (handle.IsNull() || m_emitters.PushBack(emitter) < 0) {
        m_handles.Free(handle);
        delete emitter;
        return ParticleEmitterHandle();
    }
    // Logs once per crossing: 4097 live emitters give a line, 4098 do not. The warning is armed
    // again only when a later adoption finds 4096 or fewer.
    if (m_emitters.Count() > kManyEmitters && !m_warnedMany) {
        m_warnedMany = true;
        Trace::Printf(TT_Particle, TL_Warning, "ParticleManager: %u live emitters (more than %u)", m_emitters.Count(),
                      kManyEmitters);
    } else if (m_emitters.Count() <= kManyEmitters) {
        m_warnedMany = false;
    }
    return handle;
}

ParticleEmitterHandle ParticleManager::CreateEmitter(const ParticleSystemDataRef& system, const vec3& position,
                                                     const quat& rotation, const vec3& localOffset,
                                                     const quat& localRotation, int32_t sortOrder, float sortBias,
                                                     float durationScale, uint8_t worldIndex, EntityHandle owner) {
    // Loads at once when absent: presentation only, it reads no world.
    if (ParticleSystemData::FromRef(system) == nullptr)
        return ParticleEmitterHandle();
    // A failed allocation needs no test here, as Adopt answers null with the null handle. Adoption
    // precedes Init because Init is given the handle.
    ParticleEmitter* emitter = new (std::nothrow) ParticleEmitter;
    const ParticleEmitterHandle handle = Adopt(emitter);
    if (handle.IsNull())
        return handle;
    // Stays 0 when there is no simulation or no world of that index.
    float worldTime = 0.0f;
    if (SimulationManager* simulation = SimulationManager::Get())
        if (SimWorld* world = simulation->World(worldIndex))
            worldTime = float(world->ElapsedTime());
    emitter->Init(handle, system, position, rotation, localOffset, localRotation, sortOrder, sortBias, durationScale,
                  worldIndex, owner, worldTime);
    return handle;
}

ParticleEmitterHandle ParticleManager::CreateEmitter(ParticleSystemData* system, const vec3& position,
                                                     const quat& rotation, float durationScale, uint8_t worldIndex,
                                                     EntityHandle owner) {
    if (system == nullptr)
        return ParticleEmitterHandle();
    ParticleEmitter* emitter = new (std::nothrow) ParticleEmitter;
    const ParticleEmitterHandle handle = Adopt(emitter);
    if (!handle.IsNull())
        emitter->InitWithSystem(handle, system, position, rotation, durationScale, worldIndex, owner);
    return handle;
}

void ParticleManager::LinkEmitters(const ParticleEmitterHandle& a, const ParticleEmitterHandle& b) {
    ParticleEmitter* first = Resolve(a);
    ParticleEmitter* second = Resolve(b);
    // An emitter can't be linked to itself: ComputeGroupBounds follows Next() until null and needs
    // a chain that ends.
    if (first == nullptr || second == nullptr || first == second)
        return;
    second->LinkAfter(first);
}

void ParticleManager::SetSimTicked(const ParticleEmitterHandle& handle) {
    ParticleEmitter* emitter = Resolve(handle);
    // The flag keeps an emitter from entering m_simTicked twice. It stays in m_emitters as well,
    // where the frame pass skips it by the same flag.
    if (emitter == nullptr || emitter->HasFlag(kEMITTERFLAG_SimTicked))
        return;
    m_simTicked.PushBack(emitter);
    emitter->SetFlag(kEMITTERFLAG_SimTicked, true);
}

void ParticleManager::SetBatchSizes(uint32_t first, uint32_t step, uint32_t largest) {
    // The largest size is settled first because the first size is clamped to it. A step of 0 is
    // allowed and keeps the batches at one size.
    m_maxBatch = Clamp(largest, 1u, ParticleUpdateTask::kCapacity);
    m_firstBatch = Clamp(first, 1u, m_maxBatch);
    m_batchStep = Min(step, ParticleUpdateTask::kCapacity);
}

void ParticleManager::WaitForTasks() {
    if (m_pool != nullptr)
        m_pool->HelpUntilIdle(kTaskType, kTaskPriority);
    // The flags may drop only after the wait, since Resolve takes a clear flag to mean that no
    // worker has the emitter.
    for (ParticleEmitter* emitter : m_unwaited)
        emitter->SetUpdateUnwaited(false);
    m_unwaited.Resize(0);
}

void ParticleManager::RemoveAllEmitters() {
    WaitForTasks();
    HeightfieldTileTable::Clear();
    while (!m_emitters.IsEmpty()) {
        ParticleEmitter* emitter = m_emitters.Back();
        DestroyEmitter(emitter);
        // DestroyEmitter leaves m_emitters alone, so the caller removes the entry. Working from
        // the back means no other emitter has to move.
        m_emitters.RemoveAtSwap(m_emitters.Count() - 1);
    }
    m_simTicked.Resize(0);
    m_deferred.Resize(0);
}

namespace {
// Fills the gap with the last entry, so the order of the list is not kept. An absent emitter
// changes nothing.
void RemoveFrom(Array<ParticleEmitter*>& list, ParticleEmitter* emitter) {
    for (uint32_t i = 0; i < list.Count(); ++i)
        if (list[i] == emitter) {
            list.RemoveAtSwap(i);
            return;
        }
}
}  // namespace

// No task may be updating the emitter, and the caller still has to drop it from m_emitters. It
// leaves its group first so that its neighbours don't keep a pointer to freed memory.
void ParticleManager::DestroyEmitter(ParticleEmitter* emitter) {
    emitter->UnlinkFromGroup();
    if (emitter->HasFlag(kEMITTERFLAG_SimTicked))
        RemoveFrom(m_simTicked, emitter);
    RemoveFrom(m_deferred, emitter);
    RemoveFrom(m_unwaited, emitter);
    m_handles.Free(emitter->Handle());
    delete emitter;
}

void ParticleManager::UpdateFrame(float elapsed) {
    // Tasks of the last deferred pass may still be running, and this pass may Prepare the same
    // emitters.
    WaitForTasks();
    Update(m_emitters, elapsed, false, true);
    // Kept for UpdateDeferred, so that a postponed emitter advances by the frame time it missed
    // and not by the length of a tick.
    m_lastFrameTime = elapsed;
    PostUpdate();
}

void ParticleManager::Tick(float dt) {
    WriteGameSyncTraceLine("ParticleManager Tick");
    // Waiting here also finishes tasks of a deferred pass started earlier in the tick, because
    // both kinds share one task type.
    Update(m_simTicked, dt, true, true);
    WriteGameSyncTraceLine("ParticleManager Tick End");
}

void ParticleManager::UpdateDeferred() {
    Update(m_deferred, m_lastFrameTime, false, false);
    // The list can be emptied while the tasks run, as they hold their own emitter pointers.
    m_deferred.Resize(0);
}

ParticleUpdateTask* ParticleManager::NewUpdateTask(float dt) {
    void* block = m_taskPool.Alloc();
    // Null ends the loop in Update, so the emitters left in the list get no update in that pass.
    if (block == nullptr)
        return nullptr;
    return new (block) ParticleUpdateTask(*this, dt);
}

void ParticleManager::Submit(ParticleUpdateTask* task) {
    // The count is read before the task is handed over, since a worker may run and finish it at
    // once.
    m_lastBatches.PushBack(task->Count());
    // Type and priority are what WaitForTasks waits on, so they must be set before submission.
    task->SetTaskType(kTaskType);
    task->SetPriority(kTaskPriority);
    if (m_pool != nullptr) {
        m_pool->SubmitOne(task);
    } else {
        task->Run(nullptr);
    }
}

void ParticleManager::Update(Array<ParticleEmitter*>& list, float dt, bool simTicked, bool wait) {
    // Done before any task of this pass is submitted, so that its tasks see the table for the
    // current terrain centre.
    UpdateHeightfieldTiles();
    const vec3 focus = ParticleFocusPoint();
    m_lastBatches.Resize(0);
    m_lastTaskReturned = false;
    ParticleUpdateTask* task = NewUpdateTask(dt);
    uint32_t limit = m_firstBatch;
    // Recognised by address: the deferred pass must update its emitters and not postpone them
    // again, which would append to the list being walked.
    const bool deferredList = &list == &m_deferred;
    for (uint32_t i = 0; i < list.Count() && task != nullptr; ++i) {
        if (i + 3 < list.Count())
            __builtin_prefetch(list[i + 3]);
        ParticleEmitter* emitter = list[i];
        if (emitter->HasFlag(kEMITTERFLAG_SimTicked) != simTicked)
            continue;
        // Unmoved emitters of the Game worlds go into the next Game tick.
        if (!simTicked && !deferredList && emitter->WorldIndex() <= 1 &&
            emitter->HasFlag(kEMITTERFLAG_Deferrable) && emitter->TransformVersion() == emitter->AppliedVersion() &&
            emitter->State() <= kEMITTER_STATE_Finishing) {
            // Prepare is not called here. The deferred pass calls it later with m_lastFrameTime.
            m_deferred.PushBack(emitter);
            continue;
        }
        if (!emitter->Prepare(focus, dt))
            continue;
        task->Add(emitter);
        if (!wait && m_pool != nullptr) {
            // Marked before the task is submitted, so Resolve knows about it from the start.
            // Without a pool the task has ended when Submit returns and no mark is needed.
            emitter->SetUpdateUnwaited(true);
            m_unwaited.PushBack(emitter);
        }
        if (task->Count() == limit) {
            Submit(task);
            task = NewUpdateTask(dt);
            // The defaults give batches of 4, 8, 12, 16, 20 and then 20 again, since 24 would pass
            // the largest size.
            limit = limit + m_batchStep <= m_maxBatch ? limit + m_batchStep : m_maxBatch;
        }
    }
    if (task != nullptr) {
        if (task->Count() != 0) {
            Submit(task);
        } else {
            // Happens when nothing was prepared or the last batch came out full: 12 prepared
            // emitters fill batches of 4 and 8 and leave a third task empty. It was built in a
            // pool block, so its destructor is called by hand before the block goes back.
            task->~ParticleUpdateTask();
            m_taskPool.Free(task);
            m_lastTaskReturned = true;
        }
    }
    if (wait) {
        WaitForTasks();
        // Only after the wait, when no running task still occupies a block.
        m_taskPool.ReleaseHeapBlocks();
    }
}

void ParticleManager::PostUpdate() {
    uint32_t previousCost = 0xFFFFFFFFu;
    // The index advances only at the end of the body: removal moves the last emitter into slot i,
    // which must then be looked at in turn.
    for (uint32_t i = 0; i < m_emitters.Count();) {
        ParticleEmitter* emitter = m_emitters[i];
        emitter->StorePreviousState();
        if (emitter->State() == kEMITTER_STATE_Dead) {
            DestroyEmitter(emitter);
            m_emitters.RemoveAtSwap(i);
            continue;
        }
        // One bubble step a frame keeps the list near descending cost.
        const uint32_t cost = emitter->UpdateCost();
        // Costs 5, 9, 3, 8 become 9, 5, 8, 3 in one walk. After a swap previousCost stays as it
        // is, because the cheaper emitter now sits in slot i. With growing batches, costly
        // emitters then tend to fall into the small first ones.
        if (i > 0 && cost > previousCost) {
            m_emitters[i] = m_emitters[i - 1];
            m_emitters[i - 1] = emitter;
        } else {
            previousCost = cost;
        }
        // A next but no previous marks the head, so a group is walked from there and not once per
        // member.
        if (emitter->HasFlag(kEMITTERFLAG_Grouped) && emitter->Next() != nullptr && emitter->Previous() == nullptr)
            ComputeGroupBounds(emitter);
        ++i;
    }
}

void ParticleManager::ComputeGroupBounds(ParticleEmitter* head) {
    constexpr float kMax = ParticleEmitter::kFloatMax;
    // Starts as an inside-out box, so the first member counted replaces it: x ranges 1 to 3 and -2
    // to 2 join to -2 to 3. If no member counts, the inside-out box is what the group gets.
    vec4 min(kMax, kMax, kMax, 0.0f);
    vec4 max(-kMax, -kMax, -kMax, 0.0f);
    for (ParticleEmitter* member = head; member != nullptr; member = member->Next()) {
        if (member->State() > kEMITTER_STATE_Finishing || member->LiveCount() == 0 ||
            member->HasFlag(kEMITTERFLAG_DistanceCulled))
            continue;
        const vec4& lo = member->BoundsMin();
        const vec4& hi = member->BoundsMax();
        min = vec4(Min(min.x, lo.x), Min(min.y, lo.y), Min(min.z, lo.z), 0.0f);
        max = vec4(Max(max.x, hi.x), Max(max.y, hi.y), Max(max.z, hi.z), 0.0f);
    }
    // Members left out of the sum receive the bounds too.
    for (ParticleEmitter* member = head; member != nullptr; member = member->Next())
        member->SetGroupBounds(min, max);
}

void ParticleManager::UpdateHeightfieldTiles() {
    const ParticleTerrainSource* source = GetParticleTerrainSource();
    int32_t column = 0;
    int32_t row = 0;
    // With no source or no centre the existing table stays. The common case is a table that is
    // already current, which costs no wait.
    if (source == nullptr || !source->GetCentre(&column, &row) || HeightfieldTileTable::IsCurrent(*source))
        return;
    // The collision step of running tasks reads the table.
    WaitForTasks();
    HeightfieldTileTable::Rebuild(*source);
}

}  // namespace Yx
