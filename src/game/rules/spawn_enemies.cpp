// SpawnManager: the spawning of a sub-wave's enemies (position and target
// draws), the enemies spawned or registered from outside the waves, and
// their count.
#include <cstdint>

#include "animation/locomotion/co_locomotion_character.h"
#include "audio/audio_manager.h"
#include "audio/data/sound_cue.h"
#include "core/random_generator.h"
#include "effects/effect_manager.h"
#include "game/rules/game_settings.h"
#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/spawn_manager.h"
#include "game/rules/spawn_manager_internal.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/prototype/prototype_library.h"
#include "physics/world/kit_physics_world.h"
#include "sim/simulation_manager.h"
#include "sim/world_type.h"

namespace Yx {

namespace {

constexpr char kCueWaveComplete[] = "InGameUI/Combat/WaveComplete";
constexpr float kDefaultTargetPriority = 3.0f;
// The birth animation a spawned character plays, and where it starts.
constexpr int32_t kBirthAnim = 17;
constexpr float kBirthAnimStart = 0.0f;

}  // namespace

// Spawns at most one enemy per call: the runner's next list entry is placed, given a target and
// handed to RegisterSpawned, which charges the runner. Position draws come before target draws,
// and both use the shared simulation generator, so adding, dropping or reordering a draw changes
// the results of the draws after it.
void SpawnManager::SpawnForRunner(SubWaveRunner& runner, const SpawnManagerAttributes& attributes) {
    // The sign is tested before the cast, since a negative index cast to unsigned would become a
    // huge one.
    if (chosenDefinition < 0 || uint32_t(chosenDefinition) >= attributes.waveDefinitions.Count())
        return;
    const WaveDefinition& definition = attributes.waveDefinitions[uint32_t(chosenDefinition)];
    if (runner.subWaveIndex < 0 || uint32_t(runner.subWaveIndex) >= definition.subWaves.Count())
        return;
    const SubWave& sub = definition.subWaves[uint32_t(runner.subWaveIndex)];
    const uint32_t enemies = sub.enemies.Count();
    if (enemies == 0 || runner.nextEnemy < 0 || uint32_t(runner.nextEnemy) >= enemies) {
        // Nothing can be picked from an empty list or with a cursor outside it, so the budget is
        // zeroed rather than left as an amount no spawn could use up.
        runner.remaining = 0.0f;
        return;
    }
    const EnemyInfo& enemy = sub.enemies[uint32_t(runner.nextEnemy)];
    // The cursor moves on before the entity is created, so an entry whose creation fails is passed
    // over and the next call takes the following one. With 3 entries it runs 0, 1, 2, 0.
    runner.nextEnemy = int32_t((uint32_t(runner.nextEnemy) + 1) % enemies);

    RandomGenerator& random = SimRandom();
    EntityWorld* game = EntityWorld::Get(WORLD_Game);
    vec3 point(0.0f, 0.0f, 0.0f);
    int32_t picked = -1;
    const uint32_t positionGroups = attributes.spawnPositionGroups.Count();
    // A negative group in the data asks for any position and is no error. Only an index of 0 or
    // more that GroupOrAny turns down is reported, and the spawn then goes on as if any position
    // were asked for.
    if (enemy.spawnPositionGroup >= 0 && GroupOrAny(enemy.spawnPositionGroup, positionGroups) < 0)
        ReportDataError(kErr_PositionGroup, "spawn-position group outside the list", enemy.spawnPositionGroup);
    const int32_t positionGroup = GroupOrAny(enemy.spawnPositionGroup, positionGroups);
    if (positionGroup < 0) {
        if (spawnPositions.IsEmpty()) {
            // No draw is made here. The point stays at the origin and picked stays -1, which also
            // keeps the closet marker below from being set.
            ReportDataError(kErr_NoPositions, "no spawn positions", 0);
        } else {
            // With 5 positions, a draw of 13 picks index 3.
            picked = int32_t(random.Next() % spawnPositions.Count());
            point = spawnPositions[uint32_t(picked)].position;
            if (IsSyncTraced(game)) {
                String line;
                AppendSyncTraceHex(line, uint32_t(picked));
                AppendPositionHex(line, point);
                WriteSyncTraceLine(game, "MonClosPick no spawnset", line.CStr());
            }
        }
    } else {
        const Array<Name>& names = attributes.spawnPositionGroups[uint32_t(positionGroup)];
        if (!names.IsEmpty()) {
            // The draw is over the group's names, not over positions. The first position bearing
            // the drawn name wins, so later ones with the same name are not reached. If none bears
            // it, the draw is still used up and picked stays -1.
            const Name& name = names[random.Next() % names.Count()];
            for (uint32_t i = 0; i < spawnPositions.Count(); ++i) {
                if (spawnPositions[i].name != name)
                    continue;
                picked = int32_t(i);
                point = spawnPositions[i].position;
                if (IsSyncTraced(game)) {
                    String line;
                    AppendSyncTraceName(line, name.CStr());
                    line.Append(" ");
                    AppendSyncTraceHex(line, uint32_t(picked));
                    AppendPositionHex(line, point);
                    WriteSyncTraceLine(game, "MonClosPick with spawnset", line.CStr());
                }
                break;
            }
        }
    }

    Entity* entity = SpawnCreate(enemy.enemyPrototype.Get(), point, quat::Identity());
    if (entity != nullptr) {
        Entity* target = nullptr;
        if (defenseTargets.IsEmpty()) {
            ReportDataError(kErr_NoTargets, "no defense targets", 0);
        } else {
            // The first target is the fallback for a group that holds no names or whose drawn name
            // matches no target. Without a group it is replaced by a draw over the whole list.
            target = defenseTargets[0].entity.Get();
            const uint32_t targetGroups = attributes.defenseTargetGroups.Count();
            if (enemy.defenseTargetGroup >= 0 && GroupOrAny(enemy.defenseTargetGroup, targetGroups) < 0)
                ReportDataError(kErr_TargetGroup, "defense-target group outside the list", enemy.defenseTargetGroup);
            const int32_t targetGroup = GroupOrAny(enemy.defenseTargetGroup, targetGroups);
            if (targetGroup < 0) {
                target = defenseTargets[random.Next() % defenseTargets.Count()].entity.Get();
            } else {
                const Array<Name>& names = attributes.defenseTargetGroups[uint32_t(targetGroup)];
                if (!names.IsEmpty()) {
                    const Name& name = names[random.Next() % names.Count()];
                    for (DefenseTarget& candidate : defenseTargets) {
                        if (candidate.name == name) {
                            target = candidate.entity.Get();
                            break;
                        }
                    }
                }
            }
        }
        const MissionGameplaySeams& seams = GetMissionGameplaySeams();
        // The marker belongs to a spawn position, so it needs one that was really picked, as well
        // as a valid team name on an entity that is not annotated.
        if (picked >= 0 && seams.HasTeam(*entity)) {
            const LineCode name = seams.TeamName(*entity);
            if (name.IsValid() && !GetRulesDamageable().IsAnnotated(*entity))
                SetClosetMarker(picked, name);
        }
        RegisterSpawned(*entity, target, enemy.initialBehavior, enemy.intensityCost, &runner);
    }
    // This stands outside the entity test: the sub-wave's sound plays at the chosen point even
    // when creation failed. The flag is cleared with or without an audio manager, so the sound is
    // tried once for each time it is set.
    if (runner.soundPending) {
        if (AudioManager* audio = AudioManager::Get())
            audio->PlaySound3D(point, sub.waveSound);
        runner.soundPending = false;
    }
}

// A null target leaves the entity's present suggestion alone, so callers may pass on whatever
// their draw gave.
void SpawnManager::SuggestTarget(Entity& entity, Entity* target) {
    if (target == nullptr)
        return;
    const MissionGameplaySeams& seams = GetMissionGameplaySeams();
    const SpawnManagerAttributes* attributes = Attributes();
    const float weight = attributes != nullptr ? attributes->suggestTargetPriority : kDefaultTargetPriority;
    vec3 offset(0.0f, 0.0f, 0.0f);
    // When the seam reports no offset, anything it may have written is thrown away and the target
    // is suggested with a zero offset.
    if (!seams.NoReservationOffset(*target, offset))
        offset = vec3(0.0f, 0.0f, 0.0f);
    seams.SuggestAttackTarget(entity, *target, weight, offset);
}

// Shared by wave spawns, which pass their runner, and by SpawnEnemyAt, which passes null. Runner
// and cost decide separately what happens: the runner's timer restarts whenever there is one,
// while the count needs a positive cost, and the budget and wave chatter need both.
void SpawnManager::RegisterSpawned(Entity& entity, Entity* target, int32_t behavior, float cost,
                                   SubWaveRunner* runner) {
    const MissionGameplaySeams& seams = GetMissionGameplaySeams();
    if (seams.HasAIController(entity)) {
        SuggestTarget(entity, target);
        seams.SetInitialBehavior(entity, behavior);
    }
    if (CoLocomotionCharacter* locomotion = CoLocomotionCharacter::Of(&entity))
        locomotion->PlayBirthAnim(kBirthAnim, kBirthAnimStart);
    const GameSettings* settings = m_rules != nullptr ? m_rules->GetGameSettings() : nullptr;
    EffectManager* effects = EffectManager::Get();
    CoTransform* transform = entity.GetCoTransform();
    if (settings != nullptr && effects != nullptr && transform != nullptr && settings->birthEffect.IsValid())
        effects->CreateEffect(settings->birthEffect, transform->GetAbsPosition(), 1.0f, transform->GetAbsOrientation(),
                              WORLD_Game, nullptr, -1, 1.0f, true);
    // The runner waits its spawn rate whatever the cost, so that data of
    // no cost cannot spawn every tick.
    if (runner != nullptr)
        runner->timer = runner->spawnRate;
    // A cost of zero or below skips the count, the budget and the wave announcement. The budget
    // may end below zero: 1 left and a cost of 2 gives -1.
    if (cost > 0.0f) {
        CountEnemy(entity);
        if (runner != nullptr) {
            runner->remaining -= cost;
            // The first charged spawn announces the wave. The flag is set even without rules to
            // speak through, so later spawns do not announce it late.
            if (!firstSpawnAnnounced) {
                if (ChatterManager* chatter = m_rules != nullptr ? &m_rules->GetChatterManager() : nullptr) {
                    if (RulesInLastAct() && currentWave == waveCount)
                        chatter->OnFinalWave(&entity);
                    else
                        chatter->OnBeginEnemyWave(&entity);
                }
                firstSpawnAnnounced = true;
            }
        }
    }
    if (seams.HasTeam(entity)) {
        const int32_t type = seams.UnitType(entity);
        // Each unit type is announced once for as long as it stays in the list. It is recorded
        // even when there are no rules to announce it.
        if (seenUnitTypes.Find(type) < 0) {
            seenUnitTypes.PushBack(type);
            if (m_rules != nullptr)
                m_rules->GetChatterManager().OnNewEnemyEncounter(&entity);
        }
    }
}

void SpawnManager::CountEnemy(Entity& entity) {
    // An entity without a damageable is left out of the count. The mark set below makes a second
    // call for the same entity return here.
    RulesDamageable& damageable = GetRulesDamageable();
    // Counted once: its one death takes it off once.
    if (!damageable.HasDamageable(entity) || damageable.IsCountedByRules(entity))
        return;
    ++enemyCount;
    damageable.SetCountedByRules(entity, true);
}

// An empty list gives null without using a draw; otherwise exactly one is taken from the
// simulation generator.
Entity* SpawnManager::RandomTarget() {
    if (defenseTargets.IsEmpty())
        return nullptr;
    return defenseTargets[SimRandom().Next() % defenseTargets.Count()].entity.Get();
}

// Every refusal comes before the creation, so a null answer leaves no entity behind and has used
// no target draw.
Entity* SpawnManager::SpawnEnemyAt(const Name& prototypeName, const vec3& position, const quat& orientation) {
    RTTIPrototype* prototype = FindPrototypeByName(prototypeName.CStr());
    if (prototype == nullptr)
        return nullptr;
    const KitPhysicsWorld* physics = KitPhysicsWorld::Game();
    float ground = 0.0f;
    // The height found replaces the one given: (4, 10, 7) over ground at 2 spawns at (4, 2, 7).
    // Where no ground is found, nothing is spawned.
    if (physics == nullptr || !physics->GetGroundHeight(position, &ground))
        return nullptr;
    if (enemyCount >= kEnemyCap)
        return nullptr;
    Entity* entity = SpawnCreate(prototype, vec3(position.x, ground, position.z), orientation);
    if (entity == nullptr)
        return nullptr;
    Entity* target = RandomTarget();
    // The cost of -1 and the null runner keep this enemy out of RegisterSpawned's counting and
    // charge no sub-wave.
    RegisterSpawned(*entity, target, kEIB_Aggresive, -1.0f, nullptr);
    return entity;
}

// For an entity that already exists: it gets a target and a behavior, but no birth animation,
// effect or count. The controller test comes first, so an entity without one uses no random draw.
void SpawnManager::RegisterEnemy(Entity& entity, Entity* target, int32_t behavior) {
    const MissionGameplaySeams& seams = GetMissionGameplaySeams();
    if (!seams.HasAIController(entity))
        return;
    if (target == nullptr)
        target = RandomTarget();
    SuggestTarget(entity, target);
    seams.SetInitialBehavior(entity, behavior);
}

// The count stops at zero. The cue needs both conditions: going from 1 to 0 while a sub-wave still
// has budget stays silent, because more enemies are due.
void SpawnManager::OnEnemyRemoved() {
    if (enemyCount > 0)
        --enemyCount;
    if (!AnyRemaining() && enemyCount == 0)
        PlayCue2D(StaticSoundCue<kCueWaveComplete>());
}

bool SpawnManager::IsNearSpawnPosition(const vec3& point) const {
    for (const SpawnPosition& position : spawnPositions) {
        // Squared lengths are compared, which spares a square root. The test is strict, so a point
        // exactly at the limit is not near.
        const vec3 d = point - position.position;
        // A position not placed yet lies at the largest float: the square
        // overflows to infinity, which is never near.
        if (d.x * d.x + d.y * d.y + d.z * d.z < kNearSpawnDistanceSquared)
            return true;
    }
    return false;
}
}  // namespace Yx
