// RaycastQueue: a batch of rays an owner (an AI component) fills, casts on
// a worker of its simulation world and reads once it is no longer busy.
//
// The owner submits the queue to its world's pass dispatcher
// (SimWorld::PassDispatcher) during its component pass: the rays are cast on
// a worker (or at once without workers) and the completion, which clears
// busy, checks the hit entities and writes the trace lines, runs at the
// collecting Wait that ends that pass, in the order the tasks were added.
// So the results, the trace and every handle release happen at the same
// point of the tick on every peer, whatever the number of workers.
//
// Threading: the owner fills, submits and reads on the main thread and
// leaves the queue alone while busy. The cast only reads the physics world;
// it writes only records whose entity handle is empty (the owner clears the
// queue before refilling it), so no handle is released on a worker.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/memory_tag.h"
#include "core/string.h"
#include "core/task_dispatcher.h"
#include "core/vec3.h"
#include "object/entity/entity_ref.h"
#include "physics/world/kit_physics_world.h"

namespace Yx {

// The hits of one list: room for 8 records inside, growing on the heap
// (tag 61) beyond them.
class HitList : public Array<RayHit> {
public:
    static constexpr uint32_t kInlineHits = 8;

    HitList() : Array<RayHit>(Room(), kInlineHits, kMEMTAG_Container) {}
    HitList(const HitList& other) : HitList() { Append(other.Data(), other.Count()); }
    HitList& operator=(const HitList& other) {
        if (this != &other) {
            Resize(0);
            Append(other.Data(), other.Count());
        }
        return *this;
    }
    // Moves keep the inline room: the records move over one by one (their
    // handles with them, so no count changes), then the source is emptied.
    HitList(HitList&& other) noexcept : HitList() { TakeFrom(other); }
    HitList& operator=(HitList&& other) noexcept {
        if (this != &other) {
            Resize(0);
            TakeFrom(other);
        }
        return *this;
    }
    ~HitList() { Resize(0); }

    bool UsesInlineRoom() const { return Data() == reinterpret_cast<const RayHit*>(m_room); }

private:
    RayHit* Room() { return reinterpret_cast<RayHit*>(m_room); }
    void TakeFrom(HitList& other) {
        Reserve(other.Count());
        for (RayHit& hit : other)
            PushBack(static_cast<RayHit&&>(hit));
        other.Resize(0);
    }

    alignas(RayHit) unsigned char m_room[kInlineHits * sizeof(RayHit)];
};

class RaycastQueue : public TaskInstance<RaycastQueue> {
public:
    // Answers the rays of every queue in place of the physics world (tests
    // script the hits): the hits of from-to, nearest first, at most max,
    // into hits; answers the count. Called where the queue casts (a worker):
    // it must only read, and only fill records whose handle is empty.
    class RayCaster {
    public:
        virtual ~RayCaster() = default;
        virtual int32_t CastRay(const vec3& from, const vec3& to, RayHit* hits, int32_t max, uint32_t query,
                                const Entity* ignore) const = 0;
    };
    // Installs caster (null: the physics world casts again) and answers the
    // one it replaces. Main thread, while no queue is busy.
    static const RayCaster* SetRayCaster(const RayCaster* caster);

    // Collision query values the owners use.
    static constexpr int32_t kQueryHardObstruction = 29;
    static constexpr int32_t kQueryStaticCamera = 22;
    static constexpr int32_t kQueryCharacter = 23;

    explicit RaycastQueue(KitPhysicsWorld* world = nullptr);
    // Releases both ignore handles and every record's handle.
    ~RaycastQueue() override;
    RaycastQueue(const RaycastQueue&) = delete;
    RaycastQueue& operator=(const RaycastQueue&) = delete;

    // Regular rays from starts[i] to ends[i]: query 29, one record per ray
    // index, one hit per ray, ignoring the given entity.
    void SetRays(const Array<vec3>& starts, const Array<vec3>& ends, const EntityRef& ignore);
    // Origin rays from origin to each target (appended): query 22, one
    // record per ray index, one hit per ray.
    void SetRaysFromPoint(const Array<vec3>& targets, const vec3& origin, const EntityRef& ignore);
    // Empties the rays and both result arrays (releasing their handles) and
    // both ignore handles. Main thread, while not busy.
    void Clear();

    // Sets busy and adds the queue to dispatcher; null casts and completes
    // at once on the calling thread.
    void Submit(TaskDispatcher* dispatcher);
    // Busy, cast and complete at once on the calling thread.
    void Run();

    // The cast (the task's run, on a worker) and the completion (on the
    // collecting thread).
    static void _CastRays(RaycastQueue* queue, ThreadTask* task);
    static void _ProcessResults(RaycastQueue* queue, TaskDispatcher* dispatcher, ThreadTask* task);

    KitPhysicsWorld* physicsWorld = nullptr;
    bool busy = false;

    Array<vec3> starts{kMEMTAG_PhysicsRuntime};
    Array<vec3> ends{kMEMTAG_PhysicsRuntime};
    Array<HitList> results{kMEMTAG_PhysicsRuntime};
    bool keepIndex = false;
    int32_t maxHits = 1;
    int32_t query = 0;
    EntityRef ignore;

    vec3 origin;
    Array<vec3> targets{kMEMTAG_PhysicsRuntime};
    Array<HitList> originResults{kMEMTAG_PhysicsRuntime};
    bool originKeepIndex = false;
    int32_t originMaxHits = 1;
    int32_t originQuery = 0;
    EntityRef originIgnore;

    bool traceResults = false;
    String label;

private:
    // One side's rays (regular or origin) into out.
    void Cast(const vec3* rayStarts, const vec3* rayEnds, uint32_t count, Array<HitList>& out, int32_t hits,
              int32_t filter, bool perIndex, const Entity* ignored, bool fromOrigin);
    static void TraceAndCheck(Array<HitList>& lists, const char* prefix, bool traced);
};

}  // namespace Yx
