/*
 * Searches a volume's handle lists and passes entry and exit notices on to its listeners. Entities
 * are compared by handle in a linear search. The player query is one global function pointer, so a
 * single query serves every CoPlayerTrigger.
 */
#include "world/trigger_volumes.h"

#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoTriggerVolume, Component)
YX_RTTI_DEFINE(CoScopeTrigger, CoTriggerVolume)
YX_RTTI_DEFINE(CoPlayerTrigger, CoTriggerVolume)

namespace {

CoPlayerTrigger::PlayerQuery g_isPlayer = nullptr;

bool Lists(const EntityHandleArray& list, EntityHandle handle) {
    for (uint32_t i = 0; i < list.Count(); ++i)
        if (list[i] == handle)
            return true;
    return false;
}

}  // namespace

bool CoTriggerVolume::Contains(const Entity& entity) const { return Lists(GetInsideList(), entity.Handle()); }

void CoTriggerVolume::AddListener(ITriggerVolumeListener& listener) { m_listeners.PushBack(&listener); }

// Removes one registration; adding does not check for duplicates, so each add needs its own
// remove.
void CoTriggerVolume::RemoveListener(ITriggerVolumeListener& listener) {
    const int32_t index = m_listeners.Find(&listener);
    if (index >= 0)
        m_listeners.RemoveAtSwap(uint32_t(index));
}

void CoTriggerVolume::NotifyListeners(const EntityHandleArray& entered, const EntityHandleArray& exited) {
    // A listener may add or remove listeners during its call, which would upset a walk over
    // m_listeners itself. The second lookup skips one that an earlier listener removed and perhaps
    // deleted.
    const Array<ITriggerVolumeListener*> listeners = m_listeners;
    for (ITriggerVolumeListener* listener : listeners)
        if (m_listeners.Find(listener) >= 0)
            listener->OnTriggerVolumeChanged(*this, entered, exited);
}

CoPlayerTrigger::PlayerQuery CoPlayerTrigger::SetPlayerQuery(PlayerQuery query) {
    const PlayerQuery previous = g_isPlayer;
    g_isPlayer = query;
    return previous;
}

void CoPlayerTrigger::TrackEntity(Entity* entity) {
    if (entity == nullptr || (g_isPlayer != nullptr && g_isPlayer(*entity)) || Lists(m_tracked, entity->Handle()))
        return;
    m_tracked.PushBack(entity);
}

}  // namespace Yx
