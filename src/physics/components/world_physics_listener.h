// The base of the objects that turn the kit's callbacks into game events at
// a fixed point of the tick: it belongs to one simulation world (which calls
// its pre-step update before the kit step and its dispatch after it), holds
// a filter word of its own, a lock for the callbacks that come from workers,
// and the targets it reports to. Region, rigid-body and character listeners
// derive from it.
//
// Threading: constructed, updated, dispatched and destroyed on the main
// thread; subclasses fill their event arrays from workers under Lock().
#pragma once
#include <cstdint>

#include "core/array.h"
#include "platform/os/os_sync.h"
#include "sim/physics_world.h"

namespace Yx {

class IPhysicsEventListener;
class PkWorldObject;
class SimWorld;

class WorldPhysicsListener : public PhysicsListener {
public:
    // Joins world's listener list (trace line for the Game world).
    WorldPhysicsListener(int32_t layer, int32_t teamMode, SimWorld& world, int32_t team);
    // The same; without a world the listener joins no list and is never
    // updated or dispatched.
    WorldPhysicsListener(int32_t layer, int32_t teamMode, SimWorld* world, int32_t team);
    ~WorldPhysicsListener() override;
    WorldPhysicsListener(const WorldPhysicsListener&) = delete;
    WorldPhysicsListener& operator=(const WorldPhysicsListener&) = delete;

    // The kit object the listener watches.
    virtual PkWorldObject* GetTrackedObject() const = 0;
    virtual void PreStepUpdate() {}
    virtual void Dispatch() {}
    virtual void SetEnabled(bool enabled) = 0;
    virtual void OnFilterChanged(uint32_t oldWord, uint32_t newWord) = 0;

    void OnPreStep(float) override { PreStepUpdate(); }
    void OnPostStep(float) override { Dispatch(); }

    // Targets, reported to from the last registered to the first. An owner
    // removes its target before it goes away (the first occurrence goes).
    void AddEventListener(IPhysicsEventListener* target);
    void RemoveEventListener(IPhysicsEventListener* target);
    const Array<IPhysicsEventListener*>& GetEventListeners() const { return m_targets; }

    // Only for listeners made with a world.
    SimWorld& GetSimWorld() const { return *m_world; }
    SimWorld* FindSimWorld() const { return m_world; }
    bool IsActive() const { return m_active; }
    bool IsMuted() const { return m_muted; }
    void SetMuted(bool muted) { m_muted = muted; }
    uint32_t GetCollisionFilter() const { return m_filter; }

    // Takes the lock, trying first and then waiting; Unlock leaves it.
    void Lock();
    void Unlock() { m_lock.Leave(); }

protected:
    void SetActive(bool active) { m_active = active; }
    void StoreCollisionFilter(uint32_t filter) { m_filter = filter; }

private:
    SimWorld* m_world;
    bool m_active = true;
    bool m_muted = false;
    uint32_t m_filter;
    Array<IPhysicsEventListener*> m_targets;
    OsCriticalSection m_lock;
};

}  // namespace Yx
