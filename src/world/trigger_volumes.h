// Trigger volumes: components whose volume tracks the entities inside it and
// tells listeners who entered and who left. CoScopeTrigger switches an
// object scope as players enter and leave; CoPlayerTrigger tracks the
// players and any further entities it is given.
//
// Until the volumes' shapes exist (they come with the physics triggers) a
// volume contains no point and nothing is inside it; entering and leaving
// is reported only through NotifyListeners. Threading: main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/box3.h"
#include "core/vec3.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class CoTriggerVolume;

// Told when entities entered or left a volume (either list may be empty).
class ITriggerVolumeListener {
public:
    virtual ~ITriggerVolumeListener() = default;
    virtual void OnTriggerVolumeChanged(CoTriggerVolume& volume, const EntityHandleArray& entered,
                                        const EntityHandleArray& exited) = 0;
};

class CoTriggerVolume : public Component {
    YX_RTTI_DECLARE(CoTriggerVolume)
public:
    // Whether the point lies inside the volume.
    virtual bool ContainsPoint(const vec3& point) const { return false; }
    // The axis-aligned bounds of the volume's shape relative to its
    // position; false (out untouched) without a shape.
    virtual bool GetBounds(Box3& out) const { return false; }
    // Any entity is inside.
    virtual bool IsOccupied() const { return !m_inside.IsEmpty(); }
    // The handles of the entities inside, in the order they entered.
    virtual const EntityHandleArray& GetInsideList() const { return m_inside; }
    // entity's handle is in the inside list.
    virtual bool Contains(const Entity& entity) const;

    // Listeners are not owned; removing does not keep the order.
    void AddListener(ITriggerVolumeListener& listener);
    void RemoveListener(ITriggerVolumeListener& listener);
    uint32_t ListenerCount() const { return m_listeners.Count(); }
    // Tells every listener, over a copy of the list and only those still
    // registered when their turn comes.
    void NotifyListeners(const EntityHandleArray& entered, const EntityHandleArray& exited);

protected:
    EntityHandleArray m_inside;

private:
    Array<ITriggerVolumeListener*> m_listeners;
};

// Switches its object scope on while active and players are inside.
class CoScopeTrigger : public CoTriggerVolume {
    YX_RTTI_DECLARE(CoScopeTrigger)
public:
    bool IsActive() const { return m_active; }
    virtual void SetActive(bool active) { m_active = active; }
    // A player entered / left; the base keeps nothing.
    virtual void OnEnter(Entity& entity) {}
    virtual void OnLeave(Entity& entity) {}

private:
    bool m_active = true;
};

// Tracks the current rules' players, and further entities it is given.
class CoPlayerTrigger : public CoTriggerVolume {
    YX_RTTI_DECLARE(CoPlayerTrigger)
public:
    // Adds entity's handle to the extra tracked list, unless it is one of
    // the current rules' players or listed already; null does nothing.
    void TrackEntity(Entity* entity);
    const EntityHandleArray& TrackedEntities() const { return m_tracked; }

    // Whether entity is one of the current rules' players: the rules fill
    // it while they run (null: nobody is). Answers the previous one.
    using PlayerQuery = bool (*)(const Entity& entity);
    static PlayerQuery SetPlayerQuery(PlayerQuery query);

private:
    EntityHandleArray m_tracked;
};

}  // namespace Yx
