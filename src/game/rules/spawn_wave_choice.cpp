// SpawnManager: the wave choice (the weighted draw from the wave's list,
// its sub-wave runners) and the spawn positions the chosen wave uses.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/random_generator.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/spawn_manager.h"
#include "game/rules/spawn_manager_internal.h"
#include "object/entity/entity.h"
#include "sim/simulation_manager.h"

namespace Yx {

namespace {

// Draws of one wave choice before the data counts as undrawable (valid data
// picks on its first draws; the eleventh accepts any group).
constexpr int32_t kWaveChoiceDrawLimit = 256;
constexpr int32_t kRepeatTries = 10;

// The cost defaults to -1, so an enemy whose cost was never set does not count here.
bool HasPositiveCost(const SubWave& sub) {
    for (const EnemyInfo& enemy : sub.enemies)
        if (enemy.intensityCost > 0.0f)
            return true;
    return false;
}

}  // namespace

// Runs the choice in steps: pick the list for the wave number, draw a candidate, find its
// definition, build a runner per sub-wave, then mark the positions. Bad data is reported and
// leaves the wave without runners instead of stopping the mission.
void SpawnManager::ChooseWave(const SpawnManagerAttributes& attributes) {
    const Array<WaveIndexList>& waves = attributes.waves;
    // Cleared before anything can fail, so a failed choice cannot go on with the previous wave's
    // runners.
    chosenIndex = -1;
    chosenDefinition = -1;
    runners.Clear();
    firstSpawnAnnounced = false;
    const WaveIndexList* list = nullptr;
    if (waves.IsEmpty()) {
        ReportDataError(kErr_NoWaveList, "no wave lists", 0);
    } else {
        if (currentWave < 1)
            ReportDataError(kErr_WaveBelowOne, "wave number below 1 takes the first list", currentWave);
        // Done in 64 bits so that subtracting 1 from the lowest int cannot overflow. With four
        // lists, wave 2 takes index 1 and wave 7 is held to index 3.
        const int64_t wanted = std::max<int64_t>(int64_t(currentWave) - 1, 0);
        list = &waves[uint32_t(std::min<int64_t>(wanted, int64_t(waves.Count()) - 1))];
    }
    if (waveCount <= 0)
        ReportDataError(kErr_WaveCount, "wave count below 1 takes the final intensity", waveCount);
    if (list != nullptr) {
        float total = 0.0f;
        for (const WaveIndex& entry : list->potentialWaves)
            total += entry.weight;
        // Written as a negated comparison so that a NaN total is refused too.
        if (!(total > 0.0f) || !std::isfinite(total)) {
            ReportDataError(kErr_NoWeight, "no positive finite wave weight", int32_t(list->potentialWaves.Count()));
        } else {
            RandomGenerator& random = SimRandom();
            const float scale = total * kRandomUnitScale;
            int32_t tries = kRepeatTries;
            for (int32_t draws = 0; chosenIndex < 0; ++draws) {
                if (draws == kWaveChoiceDrawLimit) {
                    ReportDataError(kErr_Undrawable, "wave weights give no pick", draws);
                    break;
                }
                // Ten draws respect the repeat group; the next one forgets it. Otherwise a list
                // whose candidates all share the previous group could never give a pick.
                if (--tries < 0)
                    previousRepeatGroup = -1;
                float u = float(random.Next()) * scale;
                for (uint32_t i = 0; i < list->potentialWaves.Count(); ++i) {
                    // Takes the weights off in turn until u drops below 0, so larger weights are
                    // hit more often. With weights 1 and 3, u = 2.5 goes to 1.5 and then -1.5,
                    // which picks index 1. If u never drops below 0, the outer loop draws again.
                    u -= list->potentialWaves[i].weight;
                    if (u < 0.0f) {
                        if (list->potentialWaves[i].repeatGroup != previousRepeatGroup)
                            chosenIndex = int32_t(i);
                        // Also leaves the loop when the group was refused: a new draw follows, so
                        // the refused share does not simply fall to the next entry.
                        break;
                    }
                }
            }
        }
        postWaveDelay = list->postWaveDelay;
    }
    const WaveDefinition* definition = nullptr;
    if (chosenIndex >= 0) {
        const WaveIndex& pick = list->potentialWaves[uint32_t(chosenIndex)];
        previousRepeatGroup = pick.repeatGroup;
        for (uint32_t i = 0; i < attributes.waveDefinitions.Count(); ++i) {
            // The first definition with the name wins if several share it.
            if (attributes.waveDefinitions[i].waveName == pick.waveDefinitionName) {
                chosenDefinition = int32_t(i);
                definition = &attributes.waveDefinitions[i];
                break;
            }
        }
        if (definition == nullptr)
            ReportDataError(kErr_NoDefinition, "wave definition not found for pick", chosenIndex);
    }
    if (definition != nullptr) {
        for (uint32_t i = 0; i < definition->subWaves.Count(); ++i) {
            const SubWave& sub = definition->subWaves[i];
            SubWaveRunner runner;
            runner.spawnRate = sub.enemySpawnRate;
            runner.timer = sub.initialSpawnDelay;
            const bool costs = HasPositiveCost(sub);
            if (!costs && !sub.enemies.IsEmpty())
                ReportDataError(kErr_NoCost, "sub-wave without an enemy of positive cost", int32_t(i));
            // The budget the runner may spend: intensity 8 at 0.25 gives 2. Without an enemy of
            // positive cost nothing could use it up, so it is 0.
            runner.remaining = costs ? intensity * sub.intensityPercent : 0.0f;
            runner.nextEnemy = 0;
            runner.subWaveIndex = int32_t(i);
            runner.soundPending = true;
            runners.PushBack(runner);
        }
    }
    // Called with a null definition too, which clears the marks of the previous wave.
    MarkUsedPositions(definition, attributes);
    // Damage is reported relative to the wave's start.
    RulesDamageable& damageable = GetRulesDamageable();
    for (DefenseTarget& target : defenseTargets) {
        Entity* entity = target.entity.Get();
        if (entity == nullptr || !damageable.HasDamageable(*entity))
            continue;
        const float maximum = damageable.GetMaxHealth(*entity);
        // 150 of 200 health gives 0.75. A maximum of 0 would divide by zero, so such a target
        // keeps its earlier fraction.
        if (maximum > 0.0f)
            target.lastReportedFraction = damageable.GetHealth(*entity) / maximum;
    }
}

void SpawnManager::MarkUsedPositions(const WaveDefinition* definition, const SpawnManagerAttributes& attributes) {
    for (SpawnPosition& position : spawnPositions)
        position.used = false;
    if (definition == nullptr)
        return;
    const uint32_t groups = attributes.spawnPositionGroups.Count();
    for (const SubWave& sub : definition->subWaves) {
        for (const EnemyInfo& enemy : sub.enemies) {
            // A negative group is a valid way to say any position, so only an index past the list
            // is reported.
            if (enemy.spawnPositionGroup >= 0 && GroupOrAny(enemy.spawnPositionGroup, groups) < 0)
                ReportDataError(kErr_PositionGroup, "spawn-position group outside the list", enemy.spawnPositionGroup);
            const int32_t group = GroupOrAny(enemy.spawnPositionGroup, groups);
            if (group < 0) {
                for (SpawnPosition& position : spawnPositions)
                    position.used = true;
                // Every position is marked by now, so the remaining enemies cannot add anything.
                return;
            }
            for (const Name& name : attributes.spawnPositionGroups[uint32_t(group)]) {
                for (SpawnPosition& position : spawnPositions) {
                    if (position.name == name) {
                        position.used = true;
                        // One position per listed name: if several share it, only the first is
                        // marked.
                        break;
                    }
                }
            }
        }
    }
}
}  // namespace Yx
