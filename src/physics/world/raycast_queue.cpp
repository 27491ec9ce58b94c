/*
 * Casts batches of rays for an owner and keeps the hits for it to read. SetRays and
 * SetRaysFromPoint fill two independent sides, Submit or Run starts the work, _CastRays sends each
 * non-empty side through Cast, and _ProcessResults clears busy and, when traceResults is set,
 * checks and traces the records. The owner calls Clear before filling again, because the cast
 * expects records without handles. An installed ray caster is shared by the queues and takes the
 * place of the physics world.
 */
#include "physics/world/raycast_queue.h"

#include <cstring>

#include "core/assert.h"
#include "core/seam_registry.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"

namespace Yx {

namespace {

// The trace prints the exact bit pattern, so 1.0 becomes 0x3F800000 and values that differ only in
// the last bit still show up as different.
uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The cast only fills records that hold no handle: the owner cleared them.
void CheckEmpty(const Array<HitList>& lists) {
#if YX_ASSERTS_ENABLED
    for (const HitList& list : lists)
        for (const RayHit& hit : list)
            YX_ASSERT_MSG(hit.entity.IsEmpty(), "a ray queue was cast again without being cleared");
#else
    (void)lists;
#endif
}

const RaycastQueue::RayCaster* g_rayCaster = nullptr;

}  // namespace

const RaycastQueue::RayCaster* RaycastQueue::SetRayCaster(const RayCaster* caster) {
    const RayCaster* previous = g_rayCaster;
    g_rayCaster = caster;
    return previous;
}
YX_OPTIONAL_SEAM("RaycastQueue::SetRayCaster", "physics/world", g_rayCaster != nullptr);

RaycastQueue::RaycastQueue(KitPhysicsWorld* world)
    : TaskInstance<RaycastQueue>(this, &RaycastQueue::_CastRays, &RaycastQueue::_ProcessResults), physicsWorld(world) {}

RaycastQueue::~RaycastQueue() {
    ignore.Reset();
    originIgnore.Reset();
    results.Clear();
    originResults.Clear();
}

// Replaces the rays but leaves results alone, so records of an earlier cast must go through Clear
// first.
void RaycastQueue::SetRays(const Array<vec3>& newStarts, const Array<vec3>& newEnds, const EntityRef& ignored) {
    starts = newStarts;
    ends = newEnds;
    query = kQueryHardObstruction;
    keepIndex = true;
    maxHits = 1;
    ignore = ignored;
}

void RaycastQueue::SetRaysFromPoint(const Array<vec3>& newTargets, const vec3& from, const EntityRef& ignored) {
    origin = from;
    // Targets add up while the origin and ignored entity are overwritten: calls with 3 and then 2
    // targets cast 5 rays, all from the second origin.
    targets.Append(newTargets.Data(), newTargets.Count());
    originQuery = kQueryStaticCamera;
    originKeepIndex = true;
    originMaxHits = 1;
    originIgnore = ignored;
}

void RaycastQueue::Clear() {
    YX_ASSERT_MSG(!busy, "a busy ray queue was cleared");
    starts.Resize(0);
    ends.Resize(0);
    targets.Resize(0);
    results.Resize(0);
    originResults.Resize(0);
    ignore.Reset();
    originIgnore.Reset();
}

void RaycastQueue::Submit(TaskDispatcher* dispatcher) {
    if (dispatcher == nullptr) {
        Run();
        return;
    }
    // Set before the task is handed over: the completion clears busy, and if it ran inside
    // AddTask, setting it afterwards would leave the queue busy for good.
    busy = true;
    dispatcher->AddTask(this);
}

void RaycastQueue::Run() {
    busy = true;
    _CastRays(this, this);
    _ProcessResults(this, nullptr, this);
}

void RaycastQueue::Cast(const vec3* rayStarts, const vec3* rayEnds, uint32_t count, Array<HitList>& out, int32_t hits,
                        int32_t filter, bool perIndex, const Entity* ignored, bool fromOrigin) {
    CheckEmpty(out);
    const uint32_t word = uint32_t(filter);
    if (g_rayCaster != nullptr && hits == 1) {
        // The world's layout: one list; with perIndex a record per ray.
        out.Resize(1);
        HitList& list = out[0];
        // With perIndex, three rays of which only ray 1 hits give three records, 0 and 2 left
        // empty. Without it the list holds one record and the ray's index is lost.
        if (perIndex)
            list.Resize(count);
        for (uint32_t j = 0; j < count; ++j) {
            RayHit hit;
            const vec3& start = fromOrigin ? origin : rayStarts[j];
            if (g_rayCaster->CastRay(start, rayEnds[j], &hit, 1, word, ignored) <= 0)
                continue;
            if (perIndex)
                list[j] = static_cast<RayHit&&>(hit);
            else
                list.PushBack(static_cast<RayHit&&>(hit));
        }
        return;
    }
    if (hits == 1) {
        out.Resize(1);
        if (fromOrigin) {
            out[0].Resize(1);
            physicsWorld->CastRaysFromPoint(origin, rayEnds, int32_t(count), out[0], word, perIndex, ignored);
        } else {
            physicsWorld->CastRays(rayStarts, rayEnds, int32_t(count), out[0], word, perIndex, ignored);
        }
        return;
    }
    // Several hits per ray need a list per ray. Each is sized to the maximum as a buffer, then cut
    // to the count found: 4 wanted and 2 found leaves 2 records. A negative maximum counts as 0.
    const uint32_t wanted = hits > 0 ? uint32_t(hits) : 0;
    out.Resize(count);
    for (uint32_t j = 0; j < count; ++j) {
        HitList& list = out[j];
        list.Resize(wanted);
        const vec3& start = fromOrigin ? origin : rayStarts[j];
        const int32_t found =
            g_rayCaster != nullptr
                ? g_rayCaster->CastRay(start, rayEnds[j], list.Data(), int32_t(wanted), word, ignored)
                : physicsWorld->CastRay(start, rayEnds[j], list.Data(), int32_t(wanted), word, ignored);
        list.Resize(uint32_t(found));
    }
}

void RaycastQueue::_CastRays(RaycastQueue* queue, ThreadTask*) {
    RaycastQueue& q = *queue;
    // With nothing to cast against, the results stay as they were; the completion still runs and
    // clears busy.
    if (q.physicsWorld == nullptr && g_rayCaster == nullptr)
        return;
    if (!q.ends.IsEmpty()) {
        // A start missing for an end leaves that ray out.
        const uint32_t count = q.starts.Count() < q.ends.Count() ? q.starts.Count() : q.ends.Count();
        q.Cast(q.starts.Data(), q.ends.Data(), count, q.results, q.maxHits, q.query, q.keepIndex, q.ignore.Peek(),
               false);
    }
    // The null starts are never read, since fromOrigin makes Cast take origin for each ray.
    if (!q.targets.IsEmpty())
        q.Cast(nullptr, q.targets.Data(), q.targets.Count(), q.originResults, q.originMaxHits, q.originQuery,
               q.originKeepIndex, q.originIgnore.Peek(), true);
}

void RaycastQueue::TraceAndCheck(Array<HitList>& lists, const char* prefix, bool traced) {
    SyncTraceSink* sink = traced ? GetSyncTraceSink() : nullptr;
    String line;
    for (HitList& list : lists) {
        for (RayHit& hit : list) {
            // A hit entity destroyed since the cast is let go here, on the
            // collecting thread.
            Entity* entity = hit.entity.IsEmpty() ? nullptr : hit.entity.Get();
            if (entity == nullptr)
                hit.entity.Reset();
            if (sink == nullptr)
                continue;
            line = String(prefix);
            AppendSyncTraceHex(line, FloatBits(hit.fraction));
            AppendSyncTraceHex(line, FloatBits(hit.normal.x));
            AppendSyncTraceHex(line, FloatBits(hit.normal.y));
            AppendSyncTraceHex(line, FloatBits(hit.normal.z));
            // A record without a live entity, such as a per-index miss, still gets its line, so
            // the lines match the records one to one.
            line.Append(entity != nullptr ? entity->GetName().CStr() : "NULL");
            line.Append(" \n");
            sink->Append(line.CStr(), line.Length());
        }
    }
}

void RaycastQueue::_ProcessResults(RaycastQueue* queue, TaskDispatcher*, ThreadTask*) {
    RaycastQueue& q = *queue;
    // Cleared ahead of the early return, so a queue with traceResults off is released too; it
    // skips the entity check below as well.
    q.busy = false;
    if (!q.traceResults)
        return;
    // Only the Game world is traced.
    const bool traced = q.physicsWorld != nullptr && q.physicsWorld->WorldIndex() == WORLD_Game &&
                        IsSyncTraced(EntityWorld::Get(WORLD_Game)) && GetSyncTraceSink() != nullptr;
    if (traced) {
        String line("Casting complete:  ");
        line.AppendString(q.label);
        line.Append(" ");
        // These count lists, not hits: 20 single-hit rays give 1, while 20 rays with a maximum of
        // 4 give 20.
        AppendSyncTraceHex(line, q.results.Count());
        AppendSyncTraceHex(line, q.originResults.Count());
        line.Append("\n");
        GetSyncTraceSink()->Append(line.CStr(), line.Length());
    }
    TraceAndCheck(q.results, "Regular hit: ", traced);
    TraceAndCheck(q.originResults, "Origin hit: ", traced);
}

}  // namespace Yx
