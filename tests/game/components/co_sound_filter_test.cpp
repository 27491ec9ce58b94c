// The sound filter zone: each active tick hands the audio its own position,
// the local player's and its filter data; nothing while switched off by
// script or without a local player; the script function takes exactly two
// arguments.
#include "game/components/co_sound_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/audio_manager.h"
#include "game/components/test_pickup_world.h"
#include "game/rules/test_game_script_fixture.h"
#include "object/entity/entity_world.h"

namespace Yx::test {
namespace {

// Records every distance-filter call: the filter, its position and the
// listener's.
class FilterAudio : public AudioManager {
public:
    struct Call {
        const SoundFilterData* filter;
        vec3 source;
        vec3 listener;
    };
    void ApplyDistanceFilters(const SoundFilterData& filter, const vec3& source, const vec3& listener) override {
        calls.push_back({&filter, source, listener});
    }
    std::vector<Call> calls;
};

// The zone "Zone" with its filter; the audio double in place of the
// services' recording one.
template <class Base>
class SoundFilterFixture : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        this->services.audio.reset();
        audio = std::make_unique<FilterAudio>();
    }
    void TearDown() override {
        Base::TearDown();
        audio.reset();
    }
    CoSoundFilter* Zone(const vec3& at) {
        Entity* entity = this->Make("Zone", at);
        entity->SetName(Name::Intern("Zone"));
        auto* filter = new CoSoundFilter;
        filter->filterData.lowpassTarget = 800.0f;
        EXPECT_TRUE(entity->AddComponent(filter));
        return filter;
    }

    std::unique_ptr<FilterAudio> audio;
};

using SoundFilterTest = SoundFilterFixture<PickupWorld>;

class SoundFilterScriptTest : public SoundFilterFixture<GameScriptFixtureOn<PickupWorld>> {
protected:
    void SetUp() override {
        SoundFilterFixture::SetUp();
        EntityWorld::Register(&world);
    }
    void TearDown() override {
        EntityWorld::Unregister(&world);
        SoundFilterFixture::TearDown();
    }
};

// The local player (player 0, at the origin, then moved) is the listener.
TEST_F(SoundFilterTest, HandsTheAudioBothPositionsAndItsData) {
    StartMission(2);
    CoSoundFilter* filter = Zone(vec3(3, 4, 5));
    filter->Tick(kTick);
    GameRules::Current()->GetPlayerEntity(0)->GetCoTransform()->SetAbsPosition(vec3(1, 0, 2));
    filter->Tick(kTick);
    ASSERT_EQ(audio->calls.size(), 2u);
    EXPECT_EQ(audio->calls[0].filter, &filter->filterData);
    EXPECT_EQ(audio->calls[0].source, vec3(3, 4, 5));
    EXPECT_EQ(audio->calls[0].listener, vec3(0, 0, 0));
    EXPECT_EQ(audio->calls[1].listener, vec3(1, 0, 2));
    EXPECT_EQ(audio->calls[1].filter->lowpassTarget, 800.0f);
}

// Switched off, a filter hands nothing over from the next tick on.
TEST_F(SoundFilterTest, SwitchedOffAppliesNothing) {
    StartMission(1);
    CoSoundFilter* filter = Zone(vec3(0, 0, 0));
    filter->Tick(kTick);
    filter->SetActive(false);
    filter->Tick(kTick);
    EXPECT_EQ(audio->calls.size(), 1u);
}

// The script switch takes exactly two arguments and the second by script
// truth; an entity without a filter is ignored.
TEST_F(SoundFilterScriptTest, ScriptSwitchesItWithExactlyTwoArguments) {
    CoSoundFilter* filter = Zone(vec3(0, 0, 0));
    Make("Bare")->SetName(Name::Intern("Bare"));
    for (const char* ignored : {"game.SetSoundFilterActive('Zone')", "game.SetSoundFilterActive('Zone', false, 1)",
                                "game.SetSoundFilterActive('Bare', false)"})
        EXPECT_EQ(Run(ignored), "") << ignored;
    EXPECT_TRUE(filter->IsActive());
    EXPECT_EQ(Run("game.SetSoundFilterActive('Zone', nil)"), "");
    EXPECT_FALSE(filter->IsActive());
    EXPECT_EQ(Run("game.SetSoundFilterActive('Zone', 0)"), "");
    EXPECT_TRUE(filter->IsActive());
    EXPECT_NE(Run("game.SetSoundFilterActive('Nobody', false)").find("expected Entity"), std::string::npos);
}

// No current game, no players (the local index outside the array), and an
// empty handle for the local player: nothing is applied.
TEST_F(SoundFilterTest, NothingWithoutALocalPlayer) {
    CoSoundFilter* filter = Zone(vec3(0, 0, 0));
    filter->Tick(kTick);
    EXPECT_TRUE(audio->calls.empty());
    {
        TestRulesSession<PickupTestRules> empty;
        empty.Start(0, [](int32_t) { return nullptr; });
        filter->Tick(kTick);
    }
    {
        TestRulesSession<PickupTestRules> unplaced;
        unplaced.Start(1, [](int32_t) { return nullptr; });
        filter->Tick(kTick);
    }
    EXPECT_TRUE(audio->calls.empty());
}

}  // namespace
}  // namespace Yx::test
