// What the simulation needs of a physics world, declared here because
// physics sits above the simulation and fills it in at start-up: the world
// interface, the listeners of the Game world's step, the settings the
// manager hands to every physics world it makes, and the record of a
// deferred release.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "core/vec4.h"

namespace Yx {

// The manager's physics settings, set by the application at start-up.
struct PhysicsSettings {
    vec4 boxMin;  // the physics world's box, world units
    vec4 boxMax;
    int32_t threadCount = 1;
};

// One world's physics. Made by PhysicsHooks::createWorld; the simulation
// world that receives it owns it and deletes it. Main thread only.
class PhysicsWorld {
public:
    virtual ~PhysicsWorld() = default;
    // The changes between the two (adds, removals, filter updates) are one
    // batch: what overlaps what is worked out once, at its end. Nested
    // batches end with the outermost.
    virtual void BeginChangeBatch() {}
    virtual void EndChangeBatch() {}
    // seconds
    virtual void Step(float step) = 0;
    virtual void UpdateAfterStep() = 0;
    // Removes every body, constraint and phantom (the world's shutdown).
    virtual void TearDownContents() = 0;
    // Set while Step runs.
    virtual bool IsStepping() const = 0;
    // While the count is above 0, additions and removals are deferred;
    // the last unlock runs them.
    virtual int32_t CriticalLockCount() const = 0;
    virtual void LockCriticalOperations() = 0;
    virtual void UnlockCriticalOperations() = 0;
    // The object a level script binding reads; null when there is none.
    virtual void* Companion() const { return nullptr; }
    // The desync checker's words of the world seen as one system: four
    // sections (rigid bodies, phantoms, constraints, actions), each a count
    // and one hash per object. The default is a world without objects.
    virtual void AppendSyncHashWords(Array<uint32_t>& words) const {
        for (int section = 0; section < 4; ++section)
            words.PushBack(0);
    }
    // The objects of one of those sections (0 to 3) in the same order, and
    // the readable description of one for a desync log.
    virtual uint32_t SyncObjectCount(int section) const { return 0; }
    virtual String DescribeSyncObject(int section, uint32_t index) const { return String(); }
};

// Hears the Game world's physics step. Listeners may remove themselves
// while they are called. Main thread only.
class PhysicsListener {
public:
    virtual ~PhysicsListener() = default;
    virtual void OnPreStep(float step) = 0;
    virtual void OnPostStep(float step) = 0;
};

// A physics-kit object to let go of, with its owner: the owner (when there
// is one) is destructed in place without being freed, then the object loses
// one reference.
struct PhysicsRelease {
    void* object = nullptr;
    void (*removeReference)(void* object) = nullptr;
    void* owner = nullptr;
    void (*destructOwner)(void* owner) = nullptr;

    void Run() const {
        if (owner != nullptr && destructOwner != nullptr)
            destructOwner(owner);
        if (object != nullptr && removeReference != nullptr)
            removeReference(object);
    }
};

}  // namespace Yx
