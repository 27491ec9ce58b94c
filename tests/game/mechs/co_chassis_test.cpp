// The chassis: its sounds, the idle wander, the downed sound, the sound
// groups' users and the local player's effects.
#include "game/mechs/co_chassis.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/random_generator.h"
#include "effects/effect_manager.h"
#include "game/mechs/test_inventory_fixture.h"
#include "game/rules/rules_player_seams.h"
#include "object/reflection/attribute_list.h"

namespace Yx {
namespace {

// Answers that the mechs of names in `local` are the local player's.
class LocalMechSeams : public RulesPlayerSeams {
public:
    LocalMechSeams() : m_previous(SetRulesPlayerSeams(this)) {}
    ~LocalMechSeams() override { SetRulesPlayerSeams(m_previous); }
    LocalMechSeams(const LocalMechSeams&) = delete;
    LocalMechSeams& operator=(const LocalMechSeams&) = delete;
    bool IsLocalPlayerMech(const Entity& mech) const override { return local.count(mech.CStr()) != 0; }
    std::set<std::string> local;

private:
    RulesPlayerSeams* m_previous;
};

class CoChassisTest : public test::InventoryFixture {
protected:
    void SetUp() override {
        InventoryFixture::SetUp();
        doubles.audio.reset();
        audio = std::make_unique<test::PlayingAudioManager>();
    }
    void TearDown() override {
        world.DestroyAllEntities();
        audio.reset();
        InventoryFixture::TearDown();
    }
    CoChassis& AddChassis(Entity& entity, const char* group = "") {
        auto* chassis = new CoChassis();
        chassis->idleSound.name = Name::Intern("Idle");
        chassis->turnSound.name = Name::Intern("Turn");
        chassis->aimPitchSound.name = Name::Intern("Aim");
        chassis->downedSound.name = Name::Intern("Downed");
        if (group[0] != '\0')
            chassis->soundGroups.PushBack(Name::Intern(group));
        EXPECT_TRUE(entity.AddComponent(chassis));
        return *chassis;
    }
    std::vector<std::string> SoundCalls() const {
        return test::CallsStartingWith(test::ServiceCalls(), {"AudioManager::PlaySound3D", "SoundInstance::Set"});
    }

    test::ServiceDoubles doubles;
    std::unique_ptr<test::PlayingAudioManager> audio;
};

TEST_F(CoChassisTest, ReflectsItsAttributesInOrder) {
    std::vector<std::string> names;
    for (const Attribute* attribute : CoChassis::GetAttributeList())
        names.push_back(attribute->GetName().CStr());
    EXPECT_EQ(names, (std::vector<std::string>{"States", "SoundOffset", "IdleFluctuateAmountRange",
                                               "IdleFluctuateRateRange", "AimPitchSound", "TurnSound",
                                               "TurnSoundVelocityParamName", "IdleSound", "IdleSoundVelocityParamName",
                                               "DownedSound", "OrientedEffect", "WorldSpaceEffect", "SoundGroups"}));
}

// The first tick that finds the idle sound reaches the target 0, turns to
// falling and draws a rate, then a target; the wander draws from the local
// generator only.
TEST_F(CoChassisTest, TheIdleWander) {
    Entity* mech = Make("Mech");
    CoChassis& chassis = AddChassis(*mech);
    chassis.Tick(0.1f);
    EXPECT_TRUE(chassis.IsRising());  // no sound: no wander
    chassis.StartSounds();
    EXPECT_EQ(audio->sounds.size(), 3u);
    chassis.StartSounds();
    EXPECT_EQ(audio->sounds.size(), 3u);  // already playing

    LocalRandom().Seed(4);
    RandomGenerator expected(4);
    const uint32_t game = world.Random().GetIndex();
    const uint32_t sim = SimRandom().GetIndex();
    chassis.Tick(1.0f / 30.0f);
    EXPECT_FALSE(chassis.IsRising());
    EXPECT_EQ(chassis.IdleValue(), 0.0f);
    const float rate = expected.FloatInRange(0.05f, 0.12f);
    EXPECT_EQ(chassis.IdleRate(), rate);
    EXPECT_EQ(chassis.IdleTarget(), expected.FloatInRange(0.02f, 0.0f));
    EXPECT_EQ(world.Random().GetIndex(), game);
    EXPECT_EQ(SimRandom().GetIndex(), sim);

    // Nobody writes the idle speed; the wander still draws two numbers at
    // every turn of direction.
    uint32_t turns = 0;
    bool rising = chassis.IsRising();
    const uint32_t before = LocalRandom().GetIndex();
    for (int i = 0; i < 600; ++i) {
        chassis.Tick(1.0f / 30.0f);
        turns += chassis.IsRising() != rising ? 1 : 0;
        rising = chassis.IsRising();
    }
    EXPECT_GT(turns, 0u);
    EXPECT_EQ(LocalRandom().GetIndex() - before, 2 * turns);
}

// Downed: the idle parameter goes to 0 until the next tick writes it
// again; the downed sound plays, and stops at once on recovery.
TEST_F(CoChassisTest, DownedSoundAndParameters) {
    Entity* mech = Make("Mech");
    CoChassis& chassis = AddChassis(*mech);
    chassis.StartSounds();
    test::ServiceCalls().clear();
    chassis.SetDowned(true);
    chassis.SetDowned(true);
    chassis.SetDowned(false);
    EXPECT_EQ(test::CallsStartingWith(test::ServiceCalls(), {"AudioManager::PlaySound3D", "SoundInstance::Stop"}),
              (std::vector<std::string>{"AudioManager::PlaySound3D Downed", "SoundInstance::StopNow",
                                        "AudioManager::PlaySound3D Downed", "SoundInstance::StopNow"}));
    chassis.StopSounds();
    EXPECT_EQ(test::CallsStartingWith(test::ServiceCalls(), {"SoundInstance::Stop"}).size(), 5u);
}

// The parameters take absolute values; with a parameter index the idle one
// follows the speed lowered by the wander, zeroed while downed until the
// next tick.
TEST_F(CoChassisTest, ParametersFollowTheControllers) {
    // Events have no parameters yet (SoundCue::GetParameterIndex answers
    // -1), so every parameter is skipped: nothing reaches the sounds.
    Entity* mech = Make("Mech");
    CoChassis& chassis = AddChassis(*mech);
    chassis.turnSoundVelocityParamName = Name::Intern("Velocity");
    chassis.StartSounds();
    test::ServiceCalls().clear();
    chassis.SetTurnSoundParameter(-0.5f);
    chassis.SetTiltSoundParameter(0.25f);
    chassis.SetDowned(true);
    chassis.Tick(0.1f);
    EXPECT_TRUE(test::CallsStartingWith(test::ServiceCalls(), {"SoundInstance::SetParameter"}).empty());
    EXPECT_EQ(test::CallsStartingWith(test::ServiceCalls(), {"SoundInstance::Set3DPosition"}).size(), 3u);
}

// Two chassis share a group: it stays loaded until both are gone, then
// waits 5 s on the unload list once; a new user takes it off again.
TEST_F(CoChassisTest, SoundGroupsStayLoadedWhileUsed) {
    Entity* first = Make("First");
    Entity* second = Make("Second");
    CoChassis& a = AddChassis(*first, "Mechs");
    CoChassis& b = AddChassis(*second, "Mechs");
    EXPECT_EQ(audio->SoundGroupUsers(Name::Intern("Mechs")), 2u);
    first->RemoveComponent(&a);
    delete &a;
    EXPECT_EQ(audio->PendingGroupUnloads(), 0u);
    test::ServiceCalls().clear();
    second->RemoveComponent(&b);
    delete &b;
    EXPECT_EQ(audio->PendingGroupUnloads(), 1u);
    EXPECT_EQ(test::CallsStartingWith(test::ServiceCalls(), {"AudioManager::ReleaseSoundGroup"}),
              (std::vector<std::string>{"AudioManager::ReleaseSoundGroup Mechs 5"}));
    AddChassis(*Make("Third"), "Mechs");
    EXPECT_EQ(audio->PendingGroupUnloads(), 0u);
    EXPECT_EQ(audio->SoundGroupUsers(Name::Intern("Mechs")), 1u);
}

// Only the local player's mech shows the two effects, in the LocalGame
// world's list; the tick moves them (the oriented one with the "Chassis"
// accessory).
TEST_F(CoChassisTest, EffectsForTheLocalPlayerOnly) {
    LocalMechSeams seams;
    seams.local.insert("Local");
    for (const char* name : {"Remote", "Local"}) {
        Entity* mech = Make(name);
        CoInventory& inventory = AddInventory(*mech);
        inventory.AttachAccessory(Accessory("Chassis", ""), true, false);
        CoChassis& chassis = AddChassis(*mech);
        chassis.orientedEffect = RsRef<Effect>(RsRefFromRow(4));
        chassis.worldSpaceEffect = RsRef<Effect>(RsRefFromRow(5));
        test::ServiceCalls().clear();
        chassis.StartPlayerChassis();
        const std::vector<std::string> created =
            test::CallsStartingWith(test::ServiceCalls(), {"EffectManager::CreateEffect"});
        if (std::string(name) == "Remote")
            EXPECT_TRUE(created.empty());
        else
            EXPECT_EQ(created, (std::vector<std::string>{"EffectManager::CreateEffect  3",
                                                         "EffectManager::CreateEffect  3"}));
    }
}

}  // namespace
}  // namespace Yx
