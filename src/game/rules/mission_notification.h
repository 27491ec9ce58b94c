// MissionNotification: the base of the small objects a mission script asks
// for to be told when something happens in the world (a timer, a kill, a
// trigger). Declared with what the mission tree uses of it: made for a
// mission, it joins that mission's active notifications; the mission's tick
// updates it (dt seconds) until it retires, and the mission deletes it.
// The kinds and their script functions come with the notifications.
//
// Ownership: the mission (its active, then its retired list). Threading:
// main thread, inside the Game tick.
#pragma once
#include "core/memory_tag.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

class Mission;

class MissionNotification : public RTTIObject {
    YX_RTTI_DECLARE(MissionNotification)
public:
    YX_RTTI_HEAP_TAG(kMEMTAG_Gameplay);

    // Joins mission's active notifications (none without a mission).
    explicit MissionNotification(Mission* mission);
    ~MissionNotification() override = default;
    MissionNotification(const MissionNotification&) = delete;
    MissionNotification& operator=(const MissionNotification&) = delete;

    // Once per tick of the mission while active; dt in seconds.
    virtual void Update(float dt) = 0;

    Mission* GetMission() const { return m_mission; }

private:
    Mission* m_mission;
};

}  // namespace Yx
