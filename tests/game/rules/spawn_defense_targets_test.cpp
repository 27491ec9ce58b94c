// The spawn manager's defense targets: the watch (destruction, alarm,
// damage chatter), the HUD icons of targets and closets, the health
// answers, and the messages.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dialogue/chatter_manager.h"
#include "game/rules/spawn_manager.h"
#include "game/rules/spawn_messages.h"
#include "game/rules/test_spawn_doubles.h"
#include "object/entity/entity.h"
#include "object/entity/message.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "ui/hud.h"

namespace Yx::test {
namespace {

// Counts the messages delivered, by type name, while it lives.
class MessageCounter {
public:
    MessageCounter() : m_previous(SetMessageTraceHook(&Hook)) { s_counts.clear(); }
    ~MessageCounter() { SetMessageTraceHook(m_previous); }
    int Count(const char* type) const { return s_counts[type]; }

private:
    static void Hook(const Message& message, const RTTIObject&) { ++s_counts[message.GetType().GetName().CStr()]; }
    static inline std::map<std::string, int> s_counts;
    MessageTraceHook m_previous;
};

int CountCalls(const std::string& call) {
    int count = 0;
    for (const std::string& line : ServiceCalls())
        count += line == call ? 1 : 0;
    return count;
}

int QueuedChatter(const ChatterManager& chatter, int32_t type) {
    return int(chatter.CountPending(type));
}

class SpawnDefenseTargets : public SpawnFixture {
protected:
    void SetUp() override {
        SpawnFixture::SetUp();
        AddWaves("Waves", WaveText());
        std::string four = WaveText();
        const std::string one = "DefenseTargetGroups = [[\"HQ\"]];";
        four.replace(four.find(one), one.size(),
                     "DefenseTargetGroups = [[\"HQ\", \"HQ2\"], [\"HQ3\", \"HQ\", \"HQ4\"]];");
        AddWaves("Four", four);
    }
    SpawnTestHealth& Health(Entity* entity) { return *SpawnTestHealth::Of(*entity); }
};

// Two players: a target at exactly 1 % is destroyed, each player gets the
// message, the defeat cue plays once; the watch is silent afterwards.
TEST_F(SpawnDefenseTargets, ATargetAtOnePercentIsDestroyedOnce) {
    SpawnManager* manager = StartDefense(2, "Waves", 2);
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(Mission()->PlayerCount(), 2u);
    MessageCounter messages;
    Health(target).health = 1.0f;
    ServiceCalls().clear();
    manager->CheckDefenseTargets();
    EXPECT_EQ(manager->state, SpawnManager::kState_Defeat);
    EXPECT_EQ(messages.Count("DefenseTargetsDestroyed"), 2);
    EXPECT_EQ(CountCalls("AudioManager::PlaySound InGameUI/Combat/Defeat"), 1);
    EXPECT_EQ(manager->GetDestroyedDefenseTargetName(), Name::Intern("HQ"));
    manager->CheckDefenseTargets();
    EXPECT_EQ(messages.Count("DefenseTargetsDestroyed"), 2);
    EXPECT_EQ(CountCalls("AudioManager::PlaySound InGameUI/Combat/Defeat"), 1);
}

// Without a player entity the destroyed target sends nothing and the state
// stays; the watch finds it again next tick.
TEST_F(SpawnDefenseTargets, WithoutPlayersNoDefeatIsEntered) {
    SpawnManager* manager = StartDefense(1, "Waves", 2);
    ASSERT_NE(manager, nullptr);
    Mission()->RemovePlayer(0);
    Tick(1);
    ASSERT_EQ(Mission()->GetPlayerEntity(0), nullptr);
    MessageCounter messages;
    Health(target).health = 0.5f;
    manager->CheckDefenseTargets();
    EXPECT_EQ(manager->state, SpawnManager::kState_OpeningCalm);
    EXPECT_TRUE(manager->defenseTargets[0].destroyed);
    EXPECT_EQ(messages.Count("DefenseTargetsDestroyed"), 0);
}

// At or below 20 % the alarm sounds at once and then every 301 ticks; the
// damage chatter speaks for a drop of more than 7.5 points since the last
// report.
TEST_F(SpawnDefenseTargets, TheAlarmAndTheDamageChatter) {
    SpawnManager* manager = StartDefense(1, "Waves", 2);
    ASSERT_NE(manager, nullptr);
    const std::string alarm = "AudioManager::PlaySound InGameUI/Combat/BuildingUnderAttack";
    Health(target).health = 21.0f;
    ServiceCalls().clear();
    manager->CheckDefenseTargets();
    EXPECT_EQ(CountCalls(alarm), 0);
    Health(target).health = 20.0f;
    for (int tick = 0; tick < 603; ++tick)
        manager->CheckDefenseTargets();
    EXPECT_EQ(CountCalls(alarm), 3);

    const ChatterManager& chatter = Mission()->GetChatterManager();
    const struct {
        float health;
        int reports;
    } drops[] = {{93.0f, 0}, {92.0f, 1}};
    for (const auto& drop : drops) {
        SCOPED_TRACE(drop.health);
        Health(target).health = 100.0f;
        manager->SetState(SpawnManager::kState_WaveStart);
        EXPECT_FLOAT_EQ(manager->defenseTargets[0].lastReportedFraction, 1.0f);
        Health(target).health = drop.health;
        const int before = QueuedChatter(chatter, kCET_BaseUnderAttack);
        manager->CheckDefenseTargets();
        manager->CheckDefenseTargets();
        EXPECT_EQ(QueuedChatter(chatter, kCET_BaseUnderAttack) - before, drop.reports);
    }
}

// The first three targets get their icons (the fourth none, even with one
// of the three gone); a closet marker shows for 121 ticks, then plays
// "die" for 30.
TEST_F(SpawnDefenseTargets, TheIconsOfTargetsAndClosets) {
    RecordingOxilHud hud;
    Hud* previous = Hud::SetLocal(&hud);
    SpawnManager* manager = StartDefense(1, "Four", 2);
    ASSERT_NE(manager, nullptr);
    MakeEntity("SpawnTestTarget", "HQ2", vec3(5.0f, 0.0f, 20.0f));
    Entity* third = MakeEntity("SpawnTestTarget", "HQ3", vec3(-5.0f, 0.0f, 20.0f));
    MakeEntity("SpawnTestTarget", "HQ4", vec3(0.0f, 0.0f, 25.0f));
    manager->BuildDefenseTargets();
    ASSERT_EQ(manager->defenseTargets.Count(), 4u);
    const auto iconsOf = [&] {
        std::vector<std::string> icons;
        for (const HudIcon& icon : hud.Icons().Icons())
            icons.push_back(std::string(icon.type.CStr()) + " " + icon.state.CStr());
        hud.Icons().Clear();
        return icons;
    };
    // None in the opening calm.
    manager->UpdateMarkers();
    EXPECT_TRUE(iconsOf().empty());
    manager->state = SpawnManager::kState_Spawning;
    manager->UpdateMarkers();
    EXPECT_EQ(iconsOf(), (std::vector<std::string>{"HQ_green default", "HQ_blue default", "HQ_orange default"}));
    // The list's order is the groups': HQ, HQ2, HQ3, HQ4.
    manager->defenseTargets[1].entity.Get()->Destroy();
    GameWorld()->ProcessDestroyList();
    manager->UpdateMarkers();
    EXPECT_EQ(iconsOf(), (std::vector<std::string>{"HQ_green default", "HQ_orange default"}));
    EXPECT_EQ(manager->defenseTargets[2].entity.Peek(), third);

    manager->spawnPositions[0].closet.Set(MakeEntity("SpawnTestCloset", nullptr, vec3(10.0f, 0.0f, 0.0f)));
    manager->defenseTargets.Clear();
    manager->SetClosetMarker(0, LineCode("SPAWN_TEST_GRUNT"));
    std::map<std::string, int> shown;
    for (int tick = 0; tick < 200; ++tick) {
        manager->UpdateMarkers();
        for (const std::string& icon : iconsOf())
            ++shown[icon];
        // A marker that shows or dies is left alone.
        if (tick < 150)
            manager->SetClosetMarker(0, LineCode("OTHER"));
    }
    EXPECT_EQ(shown, (std::map<std::string, int>{{"Wave default", 121}, {"Wave die", 30}}));
    EXPECT_EQ(manager->spawnPositions[0].markerText, LineCode("SPAWN_TEST_GRUNT"));
    hud.Icons().Clear();
    EndGame();
    Hud::SetLocal(previous);
}

// The health answers: percentages by index (0 outside the list), and the
// overall fraction with the targets of a finished sub-mission.
TEST_F(SpawnDefenseTargets, HealthAcrossSubMissions) {
    SpawnManager* manager = StartDefense(1, "Waves", 2);
    ASSERT_NE(manager, nullptr);
    Health(target).health = 50.0f;
    EXPECT_FLOAT_EQ(manager->GetDefenseTargetHealthPercent(0), 50.0f);
    for (const int32_t outside : {-1, 1, 1000})
        EXPECT_EQ(manager->GetDefenseTargetHealthPercent(outside), 0.0f);
    manager->ReInitializeForSubMission();
    EXPECT_TRUE(manager->defenseTargets.IsEmpty());
    EXPECT_EQ(manager->GetDefenseHealthFraction(), 0.0f);
    EXPECT_EQ(Health(target).invulnerable, 1);
    EXPECT_TRUE(Health(target).offLimits);

    Entity* next = MakeEntity("SpawnTestTarget", "HQ", vec3(0.0f, 0.0f, 30.0f));
    Health(next).maxHealth = 200.0f;
    Health(next).health = 100.0f;
    Health(next).invulnerable = 1;
    Health(next).offLimits = true;
    manager->SetTutorialTarget(next);
    manager->ActivateDefenseTargets();
    EXPECT_EQ(Health(next).invulnerable, 0);
    EXPECT_FALSE(Health(next).offLimits);
    EXPECT_FLOAT_EQ(manager->GetDefenseHealthFraction(), 0.5f);
}

TEST(SpawnMessages, EachReportsItsOwnTypeAndScriptsMakeThemByName) {
    for (const char* name : {"DefenseConfigurationCompleteMessage", "DefenseTargetsDestroyed"}) {
        RTTIObject* made = TypeRegistry::CreateDataObject(name);
        ASSERT_NE(made, nullptr) << name;
        EXPECT_EQ(made->GetType().GetName(), Name::Intern(name));
        delete made;
    }
    DefenseTargetsDestroyed destroyed;
    EXPECT_EQ(destroyed.GetType().GetName(), Name::Intern("DefenseTargetsDestroyed"));
}

}  // namespace
}  // namespace Yx::test
