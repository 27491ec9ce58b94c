// MissionNotification: the base of the small objects a mission script asks
// for to be told when something happens in the world (a timer, a kill, a
// trigger). Made for a mission, it joins that mission's active
// notifications; the mission's tick updates it (dt seconds) until it
// retires, and the mission deletes it. The kinds are in
// notification_kinds.h, their script functions in
// notification_script_functions.cpp.
//
// Once only: Fire retires the notification before it calls the script, and
// calls it only while the mission is not completed and still holds the
// notification as active, so a notification reaches "notificationCallBack"
// at most once whatever the handler does. Scripts see a notification as an
// engine object value (LuaPushObject), never an address.
//
// Ownership: the mission (its active, then its retired list); a
// notification is deleted by its mission only. Threading: main thread,
// inside the Game tick.
#pragma once
#include <cstdint>

#include "core/memory_tag.h"
#include "core/name.h"
#include "game/rules/mission.h"
#include "object/entity/entity_ref.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

class Entity;

class MissionNotification : public RTTIObject {
    YX_RTTI_DECLARE(MissionNotification)
public:
    YX_RTTI_HEAP_TAG(kMEMTAG_Gameplay);

    // The script handler every kind calls.
    static constexpr const char* kCallback = "notificationCallBack";

    // Joins mission's active notifications (none without a mission).
    explicit MissionNotification(Mission* mission);
    // Leaves the message listeners of every watched entity that still
    // lives, releases the handles and retires (no effect when retired).
    ~MissionNotification() override;
    MissionNotification(const MissionNotification&) = delete;
    MissionNotification& operator=(const MissionNotification&) = delete;

    // Once per tick of the mission while active; dt in seconds. Polls.
    virtual void Update(float dt) { Poll(dt); }
    // Names the kind for diagnostics (its script function); empty here.
    virtual Name GetDescription() const { return Name(); }
    // Hands the event to the mission script (Fire calls it once).
    virtual void Notify() = 0;
    // Tests a polled condition once per mission tick; dt in seconds.
    virtual void Poll(float dt) = 0;

    // Retires the notification, then, when its mission is not completed and
    // held it as active, calls Notify.
    void Fire();
    // Whether a direct script call may run now: the mission exists, is not
    // completed and holds the notification as active.
    bool MayCallScript() const;
    // The notification hears every message delivered to entity from now on.
    void WatchEntity(Entity& entity);
    // Stops hearing handle's entity when it lives and is watched.
    void StopWatchingEntity(EntityHandle handle);
    uint32_t WatchedCount() const { return m_watched.Count(); }

    Mission* GetMission() const { return m_mission; }

protected:
    // mission's CallScript (kCallback, format, this, event, args...): format
    // starts with "es" (the notification as an engine object value, the
    // event name). Nothing without a mission.
    template <class... Args>
    void CallScript(const char* format, const char* event, Args... args) {
        if (m_mission != nullptr)
            m_mission->CallScript(kCallback, format, static_cast<const RTTIObject*>(this), event, args...);
    }
    // An integer in the light-userdata form the "u" letter reads.
    static void* IntValue(int32_t value) { return reinterpret_cast<void*>(static_cast<intptr_t>(value)); }

private:
    Mission* m_mission;
    EntityHandleArray m_watched{kMEMTAG_Gameplay};
};

}  // namespace Yx
