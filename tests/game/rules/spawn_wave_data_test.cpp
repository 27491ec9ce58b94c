/*
 * Tests that wave data is checked for errors, both by calling Validate directly and by loading the
 * data from text, where the read step reports by itself. The table of damages starts each case
 * from a fresh ValidWaves, changes it and compares the returned count, the traced errors and a
 * part of the report. The loading tests go through the fixture's Load, after SetUp has registered
 * the behaviour enum, the base prototype and the sample enemies. A trace capture has to exist
 * before the call whose reports it is to count.
 */
#include "game/rules/spawn_wave_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "game/rules/data/test_record_files.h"
#include "object/prototype/prototype_library.h"
#include "object/prototype/prototype_parser.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Two position groups and one target group; one definition of one sub-wave
// of one counted enemy, offered for wave 1.
SpawnManagerAttributes ValidWaves() {
    SpawnManagerAttributes waves;
    Array<Name> positions;
    positions.PushBack(Name::Intern("Spawn_A"));
    // The same list is pushed twice because only the number of groups matters: indices 0 and 1 are
    // valid, so the enemy below uses the last valid one and the case with group 2 is the first
    // past the end.
    waves.spawnPositionGroups.PushBack(positions);
    waves.spawnPositionGroups.PushBack(positions);
    Array<Name> targets;
    targets.PushBack(Name::Intern("HQ"));
    waves.defenseTargetGroups.PushBack(targets);
    EnemyInfo enemy;
    // A cost above 0 is what makes this the sub-wave's counted enemy. As it is the only one,
    // setting its cost to 0 is enough to leave the sub-wave without any.
    enemy.intensityCost = 1.0f;
    enemy.spawnPositionGroup = 1;
    enemy.defenseTargetGroup = 0;
    SubWave subWave;
    subWave.enemies.PushBack(enemy);
    WaveDefinition definition;
    definition.waveName = Name::Intern("W1");
    definition.subWaves.PushBack(subWave);
    waves.waveDefinitions.PushBack(definition);
    WaveIndex candidate;
    // A candidate refers to its definition by name, not by index, so renaming either one alone
    // breaks the link. Its weight stays at the default, which must be positive and finite for the
    // sound case to give no error.
    candidate.waveDefinitionName = definition.waveName;
    WaveIndexList list;
    list.potentialWaves.PushBack(candidate);
    waves.waves.PushBack(list);
    return waves;
}

class SpawnManagerAttributesTest : public test::RecordFiles {
protected:
    void SetUp() override {
        test::RecordFiles::SetUp();
        RegisterEnemyInitialBehaviorEnum();
        RegisterBaseEntityPrototype();
        // The sample waves' enemies.
        for (const char* name : {"E2E_Grunt", "E2E_Rifleman", "E2E_Brute"}) {
            // Each text names BaseEntity as its parent, which is why the base prototype is
            // registered before this loop.
            const std::string text = std::string("Prototype { Name = ") + name + "; Parent = BaseEntity; }";
            const PrototypeRef enemy = CompilePrototypeText(text.c_str(), text.size());
            ASSERT_TRUE(RegisterPrototypeName(Name::Intern(name), enemy.Get()));
        }
    }
    void TearDown() override {
        // The prototype table is not a member of the fixture, so it is emptied here to keep these
        // names from reaching the next test.
        ClearPrototypeTable();
        test::RecordFiles::TearDown();
    }
};

TEST_F(SpawnManagerAttributesTest, ValidateReportsEachDataError) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    using Damage = std::function<void(SpawnManagerAttributes&)>;
    // The explicit reference return type matters: without it the lambda would return a copy, and
    // the cases could not change the enemy inside the waves.
    const auto enemy = [](SpawnManagerAttributes& w) -> EnemyInfo& {
        return w.waveDefinitions[0].subWaves[0].enemies[0];
    };
    const struct {
        const char* label;
        Damage damage;
        // One damage can raise more than one error: the cost that is no number expects 2, since a
        // NaN is not above 0 either and the sub-wave has no other enemy.
        uint32_t errors;
        // A part of one expected report, not the whole line; null where no error is expected.
        const char* report;
    } cases[] = {
        {"sound data", [](SpawnManagerAttributes&) {}, 0, nullptr},
        // By convention: the calm after the wave is the default one.
        {"a PostWaveDelay of -1", [](SpawnManagerAttributes& w) { w.waves[0].postWaveDelay = -1.0f; }, 0, nullptr},
        {"an uncounted enemy beside a counted one",
         [&](SpawnManagerAttributes& w) {
             // The copy with cost 0 joins the original with cost 1, so one enemy above 0 remains
             // and the sub-wave passes.
             EnemyInfo extra = enemy(w);
             extra.intensityCost = 0.0f;
             w.waveDefinitions[0].subWaves[0].enemies.PushBack(extra);
         },
         0, nullptr},
        {"no waves", [](SpawnManagerAttributes& w) { w.waves.Clear(); }, 1, "Test/Waves: Waves is empty"},
        {"a wave without candidates", [](SpawnManagerAttributes& w) { w.waves[0].potentialWaves.Clear(); }, 1,
         "Waves[0] has no PotentialWaves"},
        {"weights of 0", [](SpawnManagerAttributes& w) { w.waves[0].potentialWaves[0].weight = 0.0f; }, 1,
         "Waves[0]: the weights total 0, not a positive finite number"},
        {"a weight that is no number", [&](SpawnManagerAttributes& w) { w.waves[0].potentialWaves[0].weight = nan; }, 1,
         "the weights total nan"},
        {"an infinite weight", [&](SpawnManagerAttributes& w) { w.waves[0].potentialWaves[0].weight = inf; }, 1,
         "the weights total inf"},
        {"a candidate naming no definition",
         [](SpawnManagerAttributes& w) { w.waves[0].potentialWaves[0].waveDefinitionName = Name::Intern("W9"); }, 1,
         "Waves[0] PotentialWaves[0] names no WaveDefinition 'W9'"},
        {"a sub-wave without enemies",
         [](SpawnManagerAttributes& w) { w.waveDefinitions[0].subWaves[0].enemies.Clear(); }, 1,
         "WaveDefinitions[0] 'W1' SubWaves[0] has no enemies"},
        {"a sub-wave of uncounted enemies", [&](SpawnManagerAttributes& w) { enemy(w).intensityCost = 0.0f; }, 1,
         "SubWaves[0] has no enemy with an IntensityCost above 0"},
        {"a cost that is no number", [&](SpawnManagerAttributes& w) { enemy(w).intensityCost = nan; }, 2,
         "Enemies[0]: IntensityCost nan is not a finite number"},
        {"a position group past the list", [&](SpawnManagerAttributes& w) { enemy(w).spawnPositionGroup = 2; }, 1,
         "Enemies[0]: SpawnPositionGroup 2 is outside its 2 groups"},
        {"a target group below -1", [&](SpawnManagerAttributes& w) { enemy(w).defenseTargetGroup = -2; }, 1,
         "Enemies[0]: DefenseTargetGroup -2 is outside its 1 groups"},
        {"an empty group", [](SpawnManagerAttributes& w) { w.defenseTargetGroups[0].Clear(); }, 1,
         "DefenseTargetGroups[0] is empty"},
        {"a negative calm", [](SpawnManagerAttributes& w) { w.defaultCalmDuration = -1.0f; }, 1,
         "DefaultCalmDuration is -1, not a finite number of 0 or more"},
        {"an infinite intensity", [&](SpawnManagerAttributes& w) { w.maxIntensityFinal = inf; }, 1,
         "MaxIntensityFinal is inf"},
        {"a spawn rate that is no number",
         [&](SpawnManagerAttributes& w) { w.waveDefinitions[0].subWaves[0].enemySpawnRate = nan; }, 1,
         "SubWaves[0] EnemySpawnRate is nan"},
        {"an endless calm after a wave", [&](SpawnManagerAttributes& w) { w.waves[0].postWaveDelay = inf; }, 1,
         "Waves[0] PostWaveDelay inf is not a finite number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Built anew for each case, so that damages do not add up.
        SpawnManagerAttributes waves = ValidWaves();
        c.damage(waves);
        // Local to the loop body, so the error count below holds this case's reports alone.
        test::TraceCapture trace;
        EXPECT_EQ(waves.Validate("Test/Waves"), c.errors);
        // Every error must be both returned and traced; checking one count alone would miss an
        // error that is counted silently or traced uncounted.
        EXPECT_EQ(trace.ErrorCount(), int(c.errors));
        if (c.report != nullptr) {
            EXPECT_TRUE(trace.Contains(c.report));
        }
    }
}

// Damaged data still loads: the spawn manager survives it at run time. The
// read step reports under the resource's name.
TEST_F(SpawnManagerAttributesTest, DamagedDataLoadsWithAReport) {
    test::TraceCapture trace;
    const auto* waves = static_cast<const SpawnManagerAttributes*>(
        Load(SpawnManagerAttributes::StaticRsDescriptor(), "SpawnManagerAttributes { DefaultCalmDuration = 2; }",
             "Gameplay/Broken/Waves"));
    ASSERT_NE(waves, nullptr);
    // The value that was given survives although the data as a whole is reported.
    EXPECT_EQ(waves->defaultCalmDuration, 2.0f);
    EXPECT_TRUE(trace.Contains("Gameplay/Broken/Waves: Waves is empty"));
    // Exactly one error: the group and definition lists are absent too, but their absence is not
    // reported on its own.
    EXPECT_EQ(trace.ErrorCount(), 1);
}

TEST_F(SpawnManagerAttributesTest, TheSampleWavesReadWithoutAReport) {
    const std::string text = test::SampleText("Gameplay/E2E/Waves.SpAtt");
    // Stops here if the sample could not be read, so that a missing text is not mistaken for a
    // failed load.
    ASSERT_FALSE(text.empty());
    test::TraceCapture trace;
    const auto* waves = static_cast<const SpawnManagerAttributes*>(
        Load(SpawnManagerAttributes::StaticRsDescriptor(), text, "Gameplay/E2E/Waves"));
    ASSERT_NE(waves, nullptr);
    // The streamed message is evaluated only when the expectation fails, that is when there is at
    // least one line, so front() is not called on an empty list.
    EXPECT_TRUE(trace.Lines().empty()) << trace.Lines().front().text;
    EXPECT_EQ(waves->Validate("Gameplay/E2E/Waves"), 0u);
    // The counts are asserted, not just expected, because the indexing below relies on them.
    ASSERT_EQ(waves->waveDefinitions.Count(), 2u);
    ASSERT_EQ(waves->waveDefinitions[0].subWaves.Count(), 1u);
    ASSERT_EQ(waves->waveDefinitions[0].subWaves[0].enemies.Count(), 2u);
    const EnemyInfo& grunt = waves->waveDefinitions[0].subWaves[0].enemies[0];
    EXPECT_STREQ(grunt.enemyPrototype.GetName().CStr(), "E2E_Grunt");
    EXPECT_STREQ(waves->waveDefinitions[0].subWaves[0].enemies[1].enemyPrototype.GetName().CStr(), "E2E_Rifleman");
    // A group of -1 lies in no list, yet it passes Validate above; the damage cases show -2
    // refused for a target group.
    EXPECT_EQ(grunt.spawnPositionGroup, -1);
    EXPECT_EQ(waves->maxIntensityInitial, 2.0f);
    EXPECT_EQ(waves->maxIntensityFinal, 3.0f);
    EXPECT_EQ(waves->waves[0].postWaveDelay, 1.0f);
    // The second wave is drawn from both definitions, the brute leading W2.
    ASSERT_EQ(waves->waves.Count(), 2u);
    EXPECT_EQ(waves->waves[1].potentialWaves.Count(), 2u);
    ASSERT_EQ(waves->waveDefinitions[1].subWaves.Count(), 1u);
    ASSERT_EQ(waves->waveDefinitions[1].subWaves[0].enemies.Count(), 3u);
    EXPECT_STREQ(waves->waveDefinitions[1].subWaves[0].enemies[0].enemyPrototype.GetName().CStr(), "E2E_Brute");
    // 1.5 is exact in binary floating point, as are the other sample values compared here, so
    // plain equality is enough.
    EXPECT_EQ(waves->waveDefinitions[1].subWaves[0].enemies[0].intensityCost, 1.5f);
}

}  // namespace
}  // namespace Yx
