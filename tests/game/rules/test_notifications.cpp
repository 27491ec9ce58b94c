/*
 * Records what a scripted mission's notifications report and gives tests the means to set them
 * off. SetUp puts the Game world and three seam doubles in place, runs the recorder script, then
 * makes mission M and spends its first tick. Tests then move entities through a ListVolume or feed
 * in pad states built here, and read back the recorded calls. TearDown relies on the previous
 * seams that SetUp stored.
 */
#include "game/rules/test_notifications.h"

#include <gtest/gtest.h>

#include <cmath>

#include "object/reflection/rtti_define.h"

namespace Yx::test {

YX_RTTI_DEFINE(TestBuffMessage, Message)

bool NotificationBuffSeams::ReadBuffOfMessage(const Message& message, Name& buffId, Name& className) const {
    const auto* buffed = RTTICast<TestBuffMessage>(&message);
    // Any other message type leaves both names untouched, so they mean something only after a true
    // result.
    if (buffed == nullptr)
        return false;
    buffId = buffed->buffId;
    className = buffed->className;
    return true;
}

void ListVolume::Enter(Entity& entity) {
    TrackedEntry entry;
    entry.entity.Set(&entity);
    // Stored before the listeners are told, so one that asks for the occupants already finds the
    // newcomer.
    m_inside.PushBack(entry);
    Array<TrackedEntry> entered;
    entered.PushBack(entry);
    NotifyListeners(entered, Array<TrackedEntry>());
}

void ListVolume::Leave(Entity& entity) {
    Array<TrackedEntry> exited;
    for (uint32_t i = 0; i < m_inside.Count(); ++i) {
        if (m_inside[i].entity.Peek() == &entity) {
            exited.PushBack(m_inside[i]);
            m_inside.RemoveAt(i);
            break;
        }
    }
    // Told even when the entity was not inside; both lists are then empty.
    NotifyListeners(Array<TrackedEntry>(), exited);
}

void NotificationFixture::SetUp() {
    MissionFixture::SetUp();
    EntityWorld::Register(&world.world);
    m_previousPlayers = SetRulesPlayerSeams(&players);
    m_previousDamageable = SetRulesDamageable(&damageables);
    m_previousGameplay = SetMissionGameplaySeams(&buffs);
    // The mission's callback uses Show, calls and on, so these globals must exist before it can
    // run.
    ASSERT_EQ(Run(kNotificationRecorder), "");
    Script("M", kNotificationMission);
    mission = MakeRoot("M");
    ASSERT_NE(mission, nullptr);
    ASSERT_EQ(Run("M = game.GetGameMission()"), "");
    // The mission starts in its first tick; nothing is pending yet.
    Tick();
    // Reading the list also empties it.
    Calls();
}

void NotificationFixture::TearDown() {
    // The mission tree goes first, while the seams and the world are still in place.
    MissionFixture::TearDown();
    SetMissionGameplaySeams(m_previousGameplay);
    SetRulesDamageable(m_previousDamageable);
    SetRulesPlayerSeams(m_previousPlayers);
    EntityWorld::Unregister(&world.world);
}

Entity* NotificationFixture::Make(const char* type, const char* name) {
    Entity* entity = Entity::Create(Name::Intern(type), &world.world, &world.domain);
    if (name != nullptr)
        entity->SetName(Name::Intern(name));
    return entity;
}

ListVolume* NotificationFixture::MakeTrigger(const char* name) {
    auto* volume = new ListVolume;
    Make("Trigger", name)->AddComponent(volume);
    return volume;
}

std::string NotificationFixture::Value(const Entity& entity) {
    return "rtti.GetEntityNamed('" + std::string(entity.CStr()) + "')";
}

ControllerState NotificationFixture::ButtonState(int button, bool pressed) {
    ControllerState state;
    (pressed ? state.pressed : state.released)[button] = 1;
    return state;
}

ControllerState NotificationFixture::StickState(int stick, float x, float y) {
    ControllerState state;
    state.stick[stick][0] = x;
    state.stick[stick][1] = y;
    return state;
}

}  // namespace Yx::test
