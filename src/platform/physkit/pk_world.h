// The kit world's collision side: a broad phase over world objects, the
// filter hook, the pairs it allows, and broad-phase box caches.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/box3.h"
#include "platform/physkit/pk_array.h"
#include "platform/physkit/pk_referenced.h"
#include "platform/physkit/pk_world_listeners.h"
#include "platform/physkit/pk_world_object.h"

namespace Yx {

class PkAction;
class PkCollidable;
class PkConstraintInstance;
class PkCollisionEventCache;
class PkPhantom;
class PkCollisionFilter;
class PkRigidBody;
class PkWorld;
class PkWorldObject;

// What the broad phase does with an object whose box crosses the world box.
enum class PkBorderBehaviour : uint8_t { Assert = 0, FixEntity = 1, RemoveEntity = 2, DoNothing = 3 };
// Steps are always single-threaded: a multithreaded request runs as
// continuous, so no peer's thread setting reaches what it computes.
enum class PkSimulationType : uint8_t { Discrete = 1, Continuous = 2, Multithreaded = 3 };

struct PkSolverSettings {
    int iterations = 2;
    float tau = 0.3f;
    float damping = 0.9f;
};

// Receives the objects whose boxes cross the world box, once per crossing.
// Runs inside the step, after integration, with the world locked; what it
// asks of the world waits for the unlock. The base fixes a crossing body.
class PkWorldBorder : public PkReferenced {
public:
    virtual void ObjectCrossed(PkWorld& world, PkWorldObject& object);
    // A body the border fixed stops here; the base does nothing more.
    virtual void DeactivateBody(PkWorld& world, PkRigidBody& body) {}
    // Runs after each step's border reports.
    virtual void PostSimulation(PkWorld& world) {}

protected:
    ~PkWorldBorder() override = default;
};

// One broad-phase entry: an object's box and its collidable.
struct alignas(16) PkBroadPhaseEntry {
    Box3 box;
    const PkCollidable* collidable;
};

// The broad-phase entries inside a box, in handle-id order, in memory the
// caller holds (the thread's stack area, usually). Valid until the world
// changes.
struct PkBroadPhaseBoxCache {
    Box3 box;
    const PkBroadPhaseEntry* entries = nullptr;
    int count = 0;
};

// Entries a query collects: room for most queries inside itself.
using PkBroadPhaseCandidates = PkSmallArray<PkBroadPhaseEntry, 64>;

// The objects whose changes a phantom reads instead of walking the tree:
// past kInline of them a walk is cheaper.
struct PkTouchedIds : PkSmallArray<uint32_t, 32> {
    static constexpr int kInline = 32;
};

// A world, owned by the engine's physics world through its one reference.
// Objects are added and removed on one thread; queries may run on any
// number of threads at once while nothing changes the world.
//
// Ids: every add takes the next handle id of this world, and the next uid
// when the object is a body; the counters start at 1 in each world, so no id
// outlives its world and none comes from an address or creation order.
class PkWorld : public PkReferenced {
public:
    struct Settings {
        Box3 broadPhaseBox;
        PkBorderBehaviour borderBehaviour = PkBorderBehaviour::Assert;
        PkSimulationType simulationType = PkSimulationType::Continuous;
        bool processActionsInSingleThread = false;
        // Kept for the caller; no effect.
        float rotateNormal = 0.2f;
        // A reference is taken; null lets everything collide.
        PkCollisionFilter* filter = nullptr;
        // Added to every object's broad-phase box; contacts are kept within
        // this distance. The world's own, never a process-wide setting.
        float collisionTolerance = 0.1f;
        PkSolverSettings solver;
        vec3 gravity = vec3(0.0f, -9.8f, 0.0f);
    };

    // The version argument is ignored. Null (reported) when the base system
    // is not started, the box is empty or memory fails.
    static PkWorld* Create(const Settings& settings, int version = 0);

    // As in effect: the simulation type is never multithreaded.
    const Settings& GetSettings() const { return m_settings; }

    // Takes a reference and gives the object its ids; a body is added
    // active. False (reported) when the object is already in a world or
    // memory fails. While locked the add waits for the unlock (answering
    // true) and the ids come then.
    bool AddObject(PkWorldObject* object);
    // Releases the world's reference; the ids are cleared. False when the
    // object is not in this world. While locked it waits for the unlock.
    bool RemoveObject(PkWorldObject* object);
    // In array order, as one batch (BeginBatch).
    void AddObjects(PkWorldObject* const* objects, int count);
    void RemoveObjects(PkWorldObject* const* objects, int count);

    // The new filter word of object reaches its pairs at once: pairs now
    // refused go, new ones come. EntityEntityOnly asks again only about a
    // body's pairs with other bodies: phantoms' lists follow at their next
    // refresh (a move or a step).
    void UpdateFilter(PkWorldObject& object, PkFilterUpdateMode mode = PkFilterUpdateMode::FullCheck,
                      PkActivation activation = PkActivation::DoNotActivate);

    // Constraints: both bodies (or body A alone) in this world. Takes a
    // reference and gives the constraint the next constraint id. False
    // (reported) when the bodies are elsewhere, the constraint is in a world
    // or memory fails. While locked they wait for the unlock.
    bool AddConstraint(PkConstraintInstance* constraint);
    bool RemoveConstraint(PkConstraintInstance* constraint);
    // In add order, which is id order.
    int ConstraintCount() const { return m_constraints.Size(); }
    PkConstraintInstance* Constraint(int i) const { return m_constraints[i]; }
    int ConstraintCountOf(const PkRigidBody& body) const;
    // Actions run at the start of each step in add order. Takes a
    // reference; while locked they wait for the unlock.
    bool AddAction(PkAction* action);
    bool RemoveAction(PkAction* action);
    int ActionCount() const { return m_actions.Size(); }
    PkAction* Action(int i) const { return m_actions[i]; }

    void SetGravity(const vec3& gravity);
    vec3 Gravity() const { return m_settings.gravity; }

    // Exactly one step of dt, with the world locked throughout.
    void Step(float dt);
    uint32_t StepCount() const { return m_stepCount; }

    // The critical-operation lock: while the count is above 0, adds,
    // removals, filter updates, listener changes and queued callbacks wait
    // and then run in request order when it returns to 0.
    int LockCount() const { return m_lockCount; }
    bool IsLocked() const { return m_lockCount > 0; }
    void Lock() { ++m_lockCount; }
    void Unlock();
    // While set, the unlock runs nothing; clearing it does not run them
    // either (the next unlock does).
    void SetBlockPendingOperations(bool block) { m_blockPending = block; }
    bool BlocksPendingOperations() const { return m_blockPending; }
    int PendingOperationCount() const { return m_pending.Size(); }
    // Runs callback (a reference is held until then) at the next safe
    // point: now when unlocked.
    void QueueCallback(PkWorldCallback* callback, uintptr_t argument);

    // Multithreading does not exist here; the answers say so.
    void SetUpMultithreading() {}
    bool IsProcessingJobs() const { return false; }
    // Every pair has its agent already.
    void RegisterCollisionAgents() {}

    void AddPostCollideListener(PkWorldPostCollideListener* listener);
    void RemovePostCollideListener(PkWorldPostCollideListener* listener);
    void AddPostSimulationListener(PkWorldPostSimulationListener* listener);
    void RemovePostSimulationListener(PkWorldPostSimulationListener* listener);
    void AddDeletionListener(PkWorldDeletionListener* listener);
    void RemoveDeletionListener(PkWorldDeletionListener* listener);
    // Hears every body of this world enter and leave it.
    void AddEntityListener(PkEntityListener* listener);
    void RemoveEntityListener(PkEntityListener* listener);

    // Takes a reference; null removes the border.
    void SetBorder(PkWorldBorder* border);
    PkWorldBorder* Border() const { return m_border; }

    // The events built after each step.
    PkCollisionEventCache& CollisionEvents() const { return *m_events; }
    // The pair gets no contact response from the next step on, until its
    // boxes separate or either body leaves the world.
    void DisableContact(const PkRigidBody& a, const PkRigidBody& b);

    // Moves every object by shift; answers the shift applied and, in
    // outside, the handle ids of objects now crossing the world box. Pairs
    // are kept.
    vec3 ShiftObjects(const vec3& shift, PkArray<uint32_t>* outside = nullptr);
    // Changes no pair and nothing a step computes.
    void Defragment() {}
    // A caller may only raise it.
    void SetCollisionTolerance(float tolerance);
    int ObjectCount() const { return m_objects.Size(); }
    // In the order they were added (removals close the gaps).
    PkWorldObject* Object(int i) const { return m_objects[i]; }

    // Holds a reference on filter (null: everything collides) and releases
    // the previous one. Pairs already found keep their answer until their
    // boxes next change.
    void SetCollisionFilter(PkCollisionFilter* filter);
    const PkCollisionFilter* CollisionFilter() const { return m_filter; }

    // Pairs of objects whose boxes overlap and whose filter test allowed them.
    int OverlappingPairCount() const;
    bool HasOverlappingPair(const PkWorldObject& a, const PkWorldObject& b) const;

    // The entries whose boxes the segment from + t (to - from), t in [0, 1],
    // crosses, sorted by handle id, appended to out.
    void CollectRayCandidates(const vec3& from, const vec3& to, PkBroadPhaseCandidates& out) const;
    // The entries whose boxes overlap box, sorted by handle id.
    void CollectBoxCandidates(const Box3& box, PkBroadPhaseCandidates& out) const;

    // The bytes a box cache for box needs.
    size_t BoxCacheBytes(const Box3& box) const;
    // Fills a cache for box into memory (16-aligned, bytes long). False
    // (reported, cache empty) when it does not fit.
    bool FillBoxCache(const Box3& box, void* memory, size_t bytes, PkBroadPhaseBoxCache* cache) const;

    // Moves an object's broad-phase box after its shape or transform changed
    // (called by the object).
    void UpdateObjectBox(PkWorldObject& object);

    // Adds, removals and filter updates between BeginBatch and the matching
    // EndBatch refresh the phantoms once, at the end, instead of at each
    // call: each phantom then hears its removals before its additions, each
    // in handle-id order, and ends with the list the calls one by one give.
    // A removal brings the lists up to date first, so that an object added
    // and removed inside a batch is still heard entering and leaving.
    // Batches nest; the deferred operations of an unlock run as one.
    void BeginBatch() { ++m_batchDepth; }
    void EndBatch();
    bool InBatch() const { return m_batchDepth > 0; }

    // Inside the kit: what lets a phantom tell whether its overlap list can
    // have changed. Every change of what a box query sees (a broad-phase
    // box, a filter word, an add, a removal) is noted as the region it
    // touched, with the handle id of the object it changed; a mark counts the
    // notes so far.
    uint64_t ChangeMark() const { return m_changeBase + static_cast<uint64_t>(m_changes.Size()); }
    // Every phantom whose mark is not 0 is up to date with the changes before
    // this one (the phantoms' last refresh together).
    uint64_t PhantomsMark() const { return m_phantomsMark; }
    // The handle ids of the objects whose changes since mark touched box,
    // sorted and each once (at most touched.kInline), into touched. False
    // when the list must be found by a walk of the tree instead: the notes
    // are no longer kept, or are too many to be worth reading.
    bool TouchedSince(uint64_t mark, const Box3& box, PkTouchedIds& touched) const;
    // Whether the object with handleId belongs in the overlap list of
    // phantom over box, as a walk of the tree would find it; its entry into
    // entry when it does.
    bool OverlapEntry(const PkPhantom& phantom, const Box3& box, uint32_t handleId, PkBroadPhaseEntry& entry) const;
    // Notes that what queries see of object changed (its filter word).
    void NoteObjectChange(PkWorldObject& object);
    // The handle-id counter went round: lists in handle-id order are no
    // longer sorted by the ids.
    bool HandlesWrapped() const { return m_handlesWrapped; }

    // Inside the kit: takes an object's library side out of the simulation
    // and puts it back, keeping its ids and place (a motion type change).
    void DetachNative(PkWorldObject& object);
    void AttachNative(PkWorldObject& object);
    // Drops the library's pair state of an object whose shape is about to be
    // rebuilt (its pairs' algorithms point into the old shape).
    void ForgetObjectPairs(PkWorldObject& object);
    // Builds the library's side of the body's constraints again (its centre
    // of mass moved).
    void RebuildConstraintsOf(const PkRigidBody& body);
    struct Native;
    Native& GetNative() const { return *m_native; }

private:
    enum class Pending : uint8_t {
        Add,
        Remove,
        Filter,
        Callback,
        Listener,
        AddConstraint,
        RemoveConstraint,
        AddAction,
        RemoveAction
    };
    struct PendingOperation {
        Pending kind;
        uint8_t mode;
        uint8_t activation;
        PkWorldObject* object;      // referenced
        PkWorldCallback* callback;  // referenced
        uintptr_t argument;
        PkReferenced* item = nullptr;  // a constraint or an action, referenced
    };
    enum ListenerChange : uint8_t {
        AddPostCollide,
        RemovePostCollide,
        AddPostSim,
        RemovePostSim,
        AddEntity,
        RemoveEntity
    };

    explicit PkWorld(const Settings& settings) : m_settings(settings) {}
    ~PkWorld() override;
    Box3 ObjectBox(const PkWorldObject& object) const;
    bool Queue(const PendingOperation& op);
    void RunPending();
    bool AddNow(PkWorldObject* object);
    bool RemoveNow(PkWorldObject* object);
    void UpdateFilterNow(PkWorldObject& object, PkFilterUpdateMode mode, PkActivation activation);
    void RecheckEntityPairs(PkWorldObject& object);
    bool AddConstraintNow(PkConstraintInstance* constraint);
    // Hands the library's side of constraint i to the library's world.
    void AttachConstraint(int i);
    bool RemoveConstraintNow(PkConstraintInstance* constraint);
    bool AddActionNow(PkAction* action);
    bool RemoveActionNow(PkAction* action);
    void ChangeListener(ListenerChange change, void* listener);
    void ChangeListenerNow(ListenerChange change, void* listener);
    void AfterStep();
    void PullObject(PkWorldObject& object);
    void BuildEvents();
    void CheckBorder();
    // Brings every phantom's list up to date (at the batch's end inside a
    // batch): only the phantoms the changes since the last refresh touched
    // are asked, in handle-id order.
    void RefreshPhantoms();
    void RefreshPhantomsNow();
    // The changes since m_phantomsMark, handed to the phantoms they touch.
    void GatherTouchedPhantoms(PkArray<uint32_t>& phantoms);
    void NoteChange(const Box3& region, uint32_t handleId);
    // Notes the region before and after a move: one note when they overlap.
    void NoteMove(const Box3& before, const Box3& after, uint32_t handleId);
    PkWorldObject* FindObject(uint32_t handleId) const;
    // Every phantom's list must be found again.
    void ForgetChanges();
    PkRigidBody* FindBody(uint32_t uid) const;
    // A "contact removed" record for the pair of uids in key.
    bool AppendRemoved(uint64_t key);

    Settings m_settings;
    Native* m_native = nullptr;
    PkArray<PkWorldObject*> m_objects;
    // The phantoms among them, in the same order: a removal drops the object
    // from each list, and must not walk every body to find them.
    PkArray<PkPhantom*> m_phantoms;
    // The changes since the phantoms' last refresh together; m_changeBase is
    // the mark of the first.
    struct Change {
        Box3 region;
        uint32_t handleId;
    };
    PkArray<Change> m_changes;
    uint64_t m_changeBase = 1;
    uint64_t m_phantomsMark = 1;
    // The phantoms a refresh asks, by handle id (scratch).
    PkArray<uint32_t> m_touchedPhantoms;
    uint32_t m_touchStamp = 0;
    int m_batchDepth = 0;
    bool m_refreshPending = false;
    bool m_refreshing = false;
    // The handle-id counter went round: the object list is no longer sorted.
    bool m_handlesWrapped = false;
    PkCollisionFilter* m_filter = nullptr;
    PkWorldBorder* m_border = nullptr;
    PkCollisionEventCache* m_events = nullptr;
    PkArray<PendingOperation> m_pending;
    PkArray<PkConstraintInstance*> m_constraints;  // referenced
    PkArray<PkAction*> m_actions;                  // referenced
    PkArray<PkWorldPostCollideListener*> m_postCollide;
    PkArray<PkWorldPostSimulationListener*> m_postSimulation;
    PkArray<PkWorldDeletionListener*> m_deletion;
    PkArray<PkEntityListener*> m_entityListeners;
    int m_lockCount = 0;
    bool m_blockPending = false;
    bool m_runningPending = false;
    uint32_t m_stepCount = 0;
    uint32_t m_nextHandleId = 1;
    uint32_t m_nextUid = 1;
    uint32_t m_nextConstraintId = 1;
};

// A batch of world (null: none) for this scope.
class PkWorldBatch {
public:
    explicit PkWorldBatch(PkWorld* world) : m_world(world) {
        if (m_world)
            m_world->BeginBatch();
    }
    ~PkWorldBatch() {
        if (m_world)
            m_world->EndBatch();
    }
    PkWorldBatch(const PkWorldBatch&) = delete;
    PkWorldBatch& operator=(const PkWorldBatch&) = delete;

private:
    PkWorld* m_world;
};

}  // namespace Yx
