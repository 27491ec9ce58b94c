// The rules' records of the build's data root: each resolves from the game
// pack under the name the code asks for, reads without a report, and names
// what the sample data holds (the prototypes of data/Data, the loot's items).
#include <gtest/gtest.h>

#include <vector>

#include "app/test_sample_data_root.h"
#include "effects/data/effect_table.h"
#include "effects/effect.h"
#include "effects/events/effect_event.h"
#include "effects/events/post_event.h"
#include "effects/events/prototype_event.h"
#include "effects/events/rigid_body_event.h"
#include "effects/events/sound_event.h"
#include "game/rules/data/loot_lookup.h"
#include "game/rules/data/loot_table.h"
#include "game/rules/game_settings.h"
#include "game/rules/lobby_rules_attributes.h"
#include "game/rules/spawn_wave_data.h"
#include "object/reflection/rtti_type.h"
#include "physics/simulation/simulation_data.h"
#include "support/test_support.h"
#include "world/progress/data/game_unlocks.h"

namespace Yx {
namespace {

using SampleRulesRecords = test::SampleDataRoot;

TEST_F(SampleRulesRecords, ReadFromTheGamePackWithoutAReport) {
    test::TraceCapture quiet;
    const GameSettings* settings = GameSettingsRef::Resolve(kGameSettingsResource).Get();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->startupScreens.IsEmpty());
    EXPECT_STREQ(settings->monsterClosetProto.GetName().CStr(), "E2E_Closet");
    EXPECT_EQ(settings->victoryCutsceneOverride, -1);
    EXPECT_EQ(settings->maxTurretsToHighlight, 30);

    // The read step validates the waves: no report.
    const SpawnManagerAttributes* waves = SpawnManagerAttributesRef::Resolve("Gameplay/E2E/Waves").Get();
    ASSERT_NE(waves, nullptr);
    ASSERT_EQ(waves->waveDefinitions.Count(), 2u);
    EXPECT_STREQ(waves->waveDefinitions[0].subWaves[0].enemies[0].enemyPrototype.GetName().CStr(), "E2E_Grunt");
    EXPECT_STREQ(waves->waveDefinitions[1].subWaves[0].enemies[0].enemyPrototype.GetName().CStr(), "E2E_Brute");

    const SimulationData* motion = RsRef<SimulationData>::Resolve("Physics/Simulation/Sample").Get();
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ(motion->setups.Count(), 3u);

    const LobbyRulesAttributes* lobby = LobbyRulesAttributesRef::Resolve(kLobbyRulesResource).Get();
    ASSERT_NE(lobby, nullptr);
    ASSERT_EQ(lobby->lootScreenDelays.Count(), 2u);
    EXPECT_EQ(lobby->lootScreenDelays[1], 3.0f);

    // Map 1, mission 1: the end-to-end mission's loot, whose items the
    // master lookup names by their loot ids.
    const LootTableRef lootRef = LootTableInfo::GetLootTable(1, 1);
    EXPECT_EQ(lootRef, LootTableRef::Resolve("Gameplay/E2E/Loot"));
    const LootTable* loot = lootRef.Get();
    ASSERT_NE(loot, nullptr);
    EXPECT_EQ(loot->cash, 500u);
    EXPECT_EQ(loot->numLootOnVictory, 1u);
    ASSERT_EQ(loot->firstWinItems.Count(), 1u);
    ASSERT_EQ(loot->randomItems.Count(), 1u);
    EXPECT_EQ(loot->randomItems[0].Get<1>(), 1.0f);
    ASSERT_NE(LootLookup::CreateGlobal(), nullptr);
    EXPECT_EQ(LootLookup::FindItem(101), loot->firstWinItems[0]);
    EXPECT_EQ(LootLookup::FindItem(102), loot->randomItems[0].Get<0>());
    EXPECT_TRUE(LootLookup::FindItem(101).IsValid());
    for (const auto& line : quiet.Lines())
        EXPECT_GT(line.level, TL_Warning) << line.text;

    // The loot's items load as the kinds their records name.
    const MechItem* cannon = LootLookup::FindItem(102).Get();
    ASSERT_NE(cannon, nullptr);
    EXPECT_EQ(cannon->lootID, 102);
    EXPECT_TRUE(cannon->IsA(LoadoutItem::StaticType()));
}

// The effects the mission script and the machine gun name: the cleared
// wave's nested marks and tremor (with its debris), its glow, slowing and
// pickup, and the gun's table with its default.
TEST_F(SampleRulesRecords, TheSampleEffectsAndTheGunsEffectTableRead) {
    test::TraceCapture quiet;
    const Effect* cleared = RsRef<Effect>::Resolve("Effects/Mission/WaveCleared").Get();
    ASSERT_NE(cleared, nullptr);
    // In the order of their start times.
    const char* timeline[] = {"EffectEvent", "EffectEvent", "PostEvent", "TimeEvent", "EffectEvent", "PrototypeEvent"};
    ASSERT_EQ(cleared->EventCount(), 6u);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_STREQ(cleared->EventAt(i)->GetType().GetName().CStr(), timeline[i]);
    const auto* slowing = RTTICast<TimeEvent>(cleared->EventAt(3));
    ASSERT_NE(slowing, nullptr);
    EXPECT_EQ(slowing->timeScale, 0.4f);
    EXPECT_EQ(slowing->fadeInTime, 0.0f);
    const auto* pickup = RTTICast<PrototypeEvent>(cleared->EventAt(5));
    ASSERT_NE(pickup, nullptr);
    EXPECT_NE(pickup->spawn.prototype.Get(), nullptr);
    const auto* tremor = RTTICast<EffectEvent>(cleared->EventAt(4));
    ASSERT_NE(tremor, nullptr);
    const Effect* shaking = tremor->effects.Count() == 1 ? tremor->effects[0].Get() : nullptr;
    ASSERT_NE(shaking, nullptr);
    ASSERT_EQ(shaking->EventCount(), 2u);
    const auto* debris = RTTICast<RigidBodyEvent>(shaking->EventAt(1));
    ASSERT_NE(debris, nullptr);
    const RigidBodyEventData* rubble = debris->eventData.Get();
    ASSERT_NE(rubble, nullptr);
    EXPECT_EQ(rubble->spawnRate, 4.0f);
    // The beacon: a mesh, a light, a projected light, a material glow and its chime.
    const auto* beacon = RTTICast<EffectEvent>(cleared->EventAt(1));
    ASSERT_NE(beacon, nullptr);
    const Effect* shown = beacon->effects.Count() == 1 ? beacon->effects[0].Get() : nullptr;
    ASSERT_NE(shown, nullptr);
    const char* kinds[] = {"MeshEvent", "LightEvent", "ProjectedLightEvent", "MaterialEvent", "SoundEvent"};
    ASSERT_EQ(shown->EventCount(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_STREQ(shown->EventAt(i)->GetType().GetName().CStr(), kinds[i]);
    const auto* chime = RTTICast<SoundEvent>(shown->EventAt(4));
    ASSERT_NE(chime, nullptr);
    EXPECT_STREQ(chime->soundCue.name.CStr(), "AllClear");
    const auto* marks = RTTICast<EffectEvent>(cleared->EventAt(0));
    ASSERT_NE(marks, nullptr);
    EXPECT_TRUE(marks->chooseOne);
    ASSERT_EQ(marks->effects.Count(), 2u);
    for (const RsRef<Effect>& mark : marks->effects)
        EXPECT_NE(mark.Get(), nullptr) << mark.GetName();
    const EffectTable* impacts = EffectTableRef::Resolve("Effects/Impacts/Rattler").Get();
    ASSERT_NE(impacts, nullptr);
    const EffectRef* onDirt = impacts->EffectOrDefault(kPMT_Dirt);
    ASSERT_NE(onDirt, nullptr);
    EXPECT_STREQ(onDirt->GetName().CStr(), "Effects/Impacts/Dust");
    EXPECT_STREQ(impacts->EffectOrDefault(kPMT_Metal)->GetName().CStr(), "Effects/Impacts/Sparks");
    EXPECT_NE(RsRef<Effect>(onDirt->Value()).Get(), nullptr);
    for (const auto& line : quiet.Lines())
        EXPECT_GT(line.level, TL_Warning) << line.text;
}

// The unlock rewards: one event whose progress of 1, 2 and 3 lists the
// first reward, then nothing, then the reward the later two share.
TEST_F(SampleRulesRecords, TheUnlockRewardsListTheirRewardsAtTheirThresholds) {
    test::TraceCapture quiet;
    // Start-up registers the unlock names with the script enumerations.
    RegisterUnlockableEnums();
    const GameUnlocksRef table = GameUnlocksRef::Resolve("Gameplay/Unlocks");
    ASSERT_NE(table.Get(), nullptr);
    const UnlockableEvent* event = table.Get()->FindEvent(kULE_Num);
    ASSERT_NE(event, nullptr);
    ASSERT_EQ(event->rewards.Count(), 3u);
    EXPECT_EQ(event->rewards[2].categoryId, kULC_Num);

    UnlockProgress progress;
    progress.SetRewardTable(table);
    const std::vector<std::vector<UnlockableRewardType>> listed = {{kULR_UnlockedByDefault}, {}, {kULR_Num}};
    for (size_t value = 0; value < listed.size(); ++value) {
        const Array<UnlockableRewardType>& rewards = progress.SetEventProgress(kULE_Num, float(value + 1));
        EXPECT_EQ(std::vector<UnlockableRewardType>(rewards.begin(), rewards.end()), listed[value]) << value + 1;
    }
    EXPECT_TRUE(progress.IsUnlocked(kULR_Num));
    EXPECT_EQ(quiet.ErrorCount(), 0);
}

}  // namespace
}  // namespace Yx
