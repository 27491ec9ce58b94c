// MissionNotification: joining the mission, the once-only Fire and the
// watched entities' message listeners.
#include "game/rules/mission_notification.h"

#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(MissionNotification, RTTIObject)

MissionNotification::MissionNotification(Mission* mission) : m_mission(mission) {
    if (mission != nullptr)
        mission->AddNotification(this);
}

MissionNotification::~MissionNotification() {
    for (uint32_t i = 0; i < m_watched.Count(); ++i) {
        if (Entity* entity = m_watched.Resolve(i))
            entity->RemoveMessageListener(this);
    }
    m_watched.Clear();
    if (m_mission != nullptr)
        m_mission->RetireNotification(this);
}

bool MissionNotification::MayCallScript() const {
    return m_mission != nullptr && !m_mission->IsCompleted() && m_mission->HasNotification(this);
}

// The mission is kept alive until Notify returns; when a handler removed it
// meanwhile, it and this notification are deleted as the scope closes, so
// callers do nothing with the notification after Fire.
void MissionNotification::Fire() {
    if (m_mission == nullptr)
        return;
    Mission::BusyScope busy(*m_mission);
    const bool notify = MayCallScript();
    m_mission->RetireNotification(this);
    if (notify)
        Notify();
}

void MissionNotification::WatchEntity(Entity& entity) {
    entity.AddMessageListener(this);
    m_watched.PushBack(&entity);
}

void MissionNotification::StopWatchingEntity(EntityHandle handle) {
    EntityRef ref = EntityRef::FromHandle(handle);
    Entity* entity = ref.Get();
    if (entity == nullptr)
        return;
    const int32_t at = m_watched.Find(entity->Handle());
    if (at < 0)
        return;
    entity->RemoveMessageListener(this);
    m_watched.RemoveAtSwap(uint32_t(at));
}

}  // namespace Yx
