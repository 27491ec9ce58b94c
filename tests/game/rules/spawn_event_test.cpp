// The spawn event base: its pause and chatter announcement, its sounds and
// sound groups, its clone, the player scaling and its resource type.
#include "game/rules/spawn_event.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "audio/sound_instance.h"
#include "game/rules/spawn_manager.h"
#include "game/rules/test_service_doubles.h"
#include "game/rules/test_spawn_doubles.h"
#include "object/reflection/rtti_define.h"
#include "sim/sim_world.h"

namespace Yx::test {

// A kind with the base's behaviour only.
class PlainSpawnEvent : public SpawnEvent {
    YX_RTTI_DECLARE(PlainSpawnEvent)
public:
    static const AttributeList& GetAttributeList() {
        static AttributeListHolder holder;
        return holder.Get<PlainSpawnEvent, SpawnEvent>([](AttributeDeclarer<PlainSpawnEvent>&) {});
    }
    SpawnEvent* Clone() const override {
        PlainSpawnEvent* copy = NewClone<PlainSpawnEvent>();
        if (copy != nullptr)
            CopySettingsTo(*copy);
        return copy;
    }
};
YX_RTTI_DEFINE(PlainSpawnEvent, SpawnEvent)

namespace {

// Hands out a playing instance for every 2-D sound and logs its stop.
class PlayingAudio : public RecordingAudioManager {
public:
    SoundHandle PlaySound(const SoundCue& cue) override {
        RecordingAudioManager::PlaySound(cue);
        if (cue.IsEmpty())
            return SoundHandle();
        if (shared.IsNull())
            shared = MakeSoundHandle(slots.Add(&instance));
        return shared;
    }
    void StopSoundNow(SoundHandle& handle) override {
        LogServiceCall("AudioManager::StopSoundNow");
        AudioManager::StopSoundNow(handle);
    }
    RecordingSoundInstance instance;
    SlotArray<SoundInstance> slots;
    SoundHandle shared;
};

int32_t QueuedSpawnChatter(VantorRules& rules) {
    return int32_t(rules.GetChatterManager().CountPending(kCET_SpawnEvent));
}

class SpawnEventTest : public SpawnFixture {};

// A pause of 0.5 s is 15 ticks: active on the 16th tick, announced then,
// once; no pause is active on the first tick; kCSET_Num announces nothing.
TEST_F(SpawnEventTest, ThePauseEndsOnItsTickAndAnnouncesOnce) {
    AddWaves("Waves", WaveText());
    ASSERT_NE(StartDefense(1, "Waves", 2), nullptr);
    struct Case {
        float pause;
        ChatterSpawnEventType type;
        int32_t activeTick;
        int32_t announced;
    };
    for (const Case& c : {Case{0.5f, kCSET_AirRaid, 16, 1}, Case{0.0f, kCSET_SmokeAttack, 1, 1},
                          Case{0.5f, kCSET_Num, 16, 0}}) {
        SCOPED_TRACE(c.activeTick * 10 + c.announced);
        const int32_t before = QueuedSpawnChatter(*Mission());
        PlainSpawnEvent settings;
        settings.preEventPauseDuration = c.pause;
        settings.eventType = c.type;
        SpawnEvent* event = settings.Clone();
        ASSERT_NE(event, nullptr);
        EXPECT_FALSE(event->Active());
        event->Begin();
        int32_t tick = 0;
        while (!event->Active() && tick < 100) {
            event->Tick(&Manager(), SimWorld::kBaseStep);
            ++tick;
        }
        EXPECT_EQ(tick, c.activeTick);
        for (int i = 0; i < 5; ++i)
            event->Tick(&Manager(), SimWorld::kBaseStep);
        EXPECT_EQ(QueuedSpawnChatter(*Mission()) - before, c.announced);
        event->Stop();
        delete event;
    }
}

// The kickoff plays once, the warning loops until Stop (also for an event
// that finished at once); a sound group shared by two events is released
// to the delayed unload only by its last user.
TEST(SpawnEventSounds, SoundsAndSoundGroupsLiveWithTheEvent) {
    PlayingAudio audio;
    ASSERT_EQ(AudioManager::Get(), &audio);
    PlainSpawnEvent settings;
    settings.kickoffSoundCue.name = Name::Intern("Kick");
    settings.loopingWarning.name = Name::Intern("Warn");
    settings.soundGroups.PushBack(Name::Intern("Raid"));
    settings.soundGroups.PushBack(Name());
    SpawnEvent* first = settings.Clone();
    SpawnEvent* second = settings.Clone();
    ServiceCalls().clear();
    first->Begin();
    second->Begin();
    EXPECT_EQ(audio.SoundGroupUsers(Name::Intern("Raid")), 2u);
    EXPECT_TRUE(first->IsFinished(nullptr));
    first->Stop();
    EXPECT_EQ(audio.PendingGroupUnloads(), 0u);
    second->Stop();
    EXPECT_EQ(audio.SoundGroupUsers(Name::Intern("Raid")), 0u);
    EXPECT_EQ(audio.PendingGroupUnloads(), 1u);
    EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{
                                  "AudioManager::PlaySound Kick", "AudioManager::PlaySound Warn",
                                  "AudioManager::LoadSoundGroup Raid", "AudioManager::PlaySound Kick",
                                  "AudioManager::PlaySound Warn", "AudioManager::LoadSoundGroup Raid",
                                  "AudioManager::StopSoundNow", "SoundInstance::StopNow",
                                  "AudioManager::ReleaseSoundGroup Raid 5", "AudioManager::StopSoundNow",
                                  "SoundInstance::StopNow", "AudioManager::ReleaseSoundGroup Raid 5"}));
    delete first;
    delete second;
}

// A clone has the settings and starts inactive with no pause loaded; a new
// object is active.
TEST(SpawnEventClone, CloneCopiesSettingsWithFreshState) {
    PlainSpawnEvent settings;
    settings.eventType = kCSET_FlyerRush;
    settings.kickoffSoundCue.name = Name::Intern("Kick");
    settings.preEventPauseDuration = 2.0f;
    settings.soundGroups.PushBack(Name::Intern("G"));
    EXPECT_TRUE(settings.Active());
    SpawnEvent* copy = settings.Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(&copy->GetType(), &PlainSpawnEvent::StaticType());
    EXPECT_EQ(copy->eventType, kCSET_FlyerRush);
    EXPECT_EQ(copy->kickoffSoundCue.name, Name::Intern("Kick"));
    EXPECT_EQ(copy->preEventPauseDuration, 2.0f);
    EXPECT_EQ(copy->soundGroups.Count(), 1u);
    EXPECT_FALSE(copy->Active());
    EXPECT_EQ(copy->PauseTicks(), 0);
    delete copy;
}

// One player gives the minimum, four or more the maximum; extreme ranges
// neither overflow nor leave int32.
TEST(SpawnEventScaling, PlayersScaleARange) {
    const Range<int32_t> spigots{2, 8};
    const int32_t expected[] = {2, 2, 4, 6, 8, 8};
    for (int32_t players = 0; players <= 5; ++players)
        EXPECT_EQ(SpawnEvent::ScaleByPlayers(spigots, players), expected[players]) << players;
    const Range<int32_t> wide{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    EXPECT_EQ(SpawnEvent::ScaleByPlayers(wide, 1), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(SpawnEvent::ScaleByPlayers(wide, 4), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(SpawnEvent::SecondsToTicks(std::numeric_limits<float>::infinity()),
              std::numeric_limits<int32_t>::max());
    EXPECT_EQ(SpawnEvent::SecondsToTicks(0.5f), 15);
}

TEST(SpawnEventScaling, TheResourceTypeNamesItsClass) {
    const Rs_Descriptor& descriptor = SpawnEvent::StaticRsDescriptor();
    EXPECT_STREQ(descriptor.name, "SpawnEvent");
    EXPECT_STREQ(descriptor.extensions, "SEvnt");
    EXPECT_STREQ(descriptor.description, "Describes a Spawn Manager spawn event.");
    EXPECT_EQ(descriptor.flags & 0x800u, 0x800u);
    EXPECT_EQ(descriptor.version, 5u);
}

}  // namespace
}  // namespace Yx::test
