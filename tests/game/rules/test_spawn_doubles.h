// The spawn manager's tests: doubles of the gameplay services above the
// rules and the fixture that runs a defense mission's spawning.
//
// - SpawnTestHealth is a damageable's state; SpawnTestDamageable answers
//   the rules' damageable seam from it (no component: no damageable).
// - CoControllerAI stands in for the AI's controller, under its name and
//   on the controllers' tick list (the rules find the class by name and
//   walk that list); SpawnTestSeams answers from it. Its
//   entity dies, through the damageable double, lifeTicks ticks after it
//   was made (0: never), telling the rules when it was counted.
// - SpawnTestTurret marks a monster closet's ground turret.
// SpawnTestSeams and SpawnTestEvent log their calls in the shared call log
// (ServiceCalls).
//
// SpawnFixture: a mission-rules game in the headless runner with two spawn
// markers, one defense target and the wave data of WaveText, the spawn
// manager driven tick by tick by the test (the Game world itself is not
// ticked unless the test runs the runner).
//
// Named so that it cannot be taken for a header of src/.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/spawn_event.h"
#include "game/rules/spawn_manager.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/component.h"

namespace Yx::test {

class SpawnTestHealth : public Component {
    YX_RTTI_DECLARE(SpawnTestHealth)
public:
    static SpawnTestHealth* Of(const Entity& entity);
    float health = 100.0f;
    float maxHealth = 100.0f;
    int32_t invulnerable = 0;
    bool offLimits = false;
    bool annotated = false;
    bool counted = false;
    bool dead = false;
};

// The controllers' tick-list class, under its name (the Game world lists
// its components and ticks them).
class CoController : public Component {
    YX_RTTI_DECLARE(CoController)
};

class CoControllerAI : public CoController {
    YX_RTTI_DECLARE(CoControllerAI)
public:
    void Tick(float dt) override;
    // Ticks an enemy lives (0: for ever).
    static inline int32_t lifeTicks = 0;

private:
    int32_t m_age = 0;
};

class SpawnTestTurret : public Component {
    YX_RTTI_DECLARE(SpawnTestTurret)
};

// A spawn event kind: logs its calls with its label and is finished after
// Ticks ticks of its own.
class SpawnTestEvent : public SpawnEvent {
    YX_RTTI_DECLARE(SpawnTestEvent)
public:
    static const AttributeList& GetAttributeList();
    void Begin() override;
    void Tick(SpawnManager* manager, float dt) override;
    bool IsFinished(SpawnManager* manager) override { return ticked >= ticks; }
    void Stop() override;
    void CleanStop() override;
    SpawnEvent* Clone() const override { return new SpawnTestEvent(*this); }

    Name label;
    int32_t ticks = 1;
    int32_t ticked = 0;
};

class SpawnTestDamageable : public RulesDamageable {
public:
    SpawnTestDamageable() : m_previous(SetRulesDamageable(this)) {}
    ~SpawnTestDamageable() override { SetRulesDamageable(m_previous); }
    bool HasDamageable(const Entity& entity) const override { return SpawnTestHealth::Of(entity) != nullptr; }
    float GetHealth(const Entity& entity) const override;
    void SetHealth(Entity& entity, float health) override;
    float GetMaxHealth(const Entity& entity) const override;
    int32_t GetInvulnerableCount(const Entity& entity) const override;
    void SetInvulnerableCount(Entity& entity, int32_t count) override;
    bool IsOffLimits(const Entity& entity) const override;
    void SetOffLimits(Entity& entity, bool offLimits) override;
    bool IsAnnotated(const Entity& entity) const override;
    bool IsCountedByRules(const Entity& entity) const override;
    void SetCountedByRules(Entity& entity, bool counted) override;
    bool IsDead(const Entity& entity) const override;
    // Health 0, dead; a counted entity's death goes to the mission rules.
    void Kill(Entity& entity, int32_t damageType, Entity* killer) override;

private:
    RulesDamageable* m_previous;
};

class SpawnTestSeams : public MissionGameplaySeams {
public:
    SpawnTestSeams() : m_previous(SetMissionGameplaySeams(this)) {}
    ~SpawnTestSeams() override { SetMissionGameplaySeams(m_previous); }
    bool HasAIController(const Entity& entity) const override;
    void SuggestAttackTarget(Entity& entity, Entity& target, float weight, const vec3& offset) const override;
    void SetInitialBehavior(Entity& entity, int32_t behavior) const override;
    bool HasGroundTurret(const Entity& entity) const override;
    void StartAttackAnim(Entity& entity) const override;
    void StopAttackAnim(Entity& entity) const override;
    void Retract(Entity& entity) const override;
    bool HasTeam(const Entity& entity) const override { return teamName.IsValid() && HasAIController(entity); }
    int32_t UnitType(const Entity& entity) const override { return 7; }
    LineCode TeamName(const Entity& entity) const override { return teamName; }
    // The enemies' team name (none: no team component).
    LineCode teamName;

private:
    MissionGameplaySeams* m_previous;
};

// The prototypes of the spawn tests, as runner text.
extern const char* const kSpawnTestPrototypes;
// A wave data text: two markers in one group, one target, one definition
// W1 of one sub-wave of SpawnTestGrunt at cost 1 every 0.5 s, offered for
// every wave; then the tuning and extra.
inline constexpr const char* kSpawnTestTuning =
    "MaxIntensityInitial = 2; MaxIntensityFinal = 3; CalmDurationBeginning = 0.5; DefaultCalmDuration = 1; "
    "PostFinalWaveDuration = 0.5;";
std::string WaveText(const std::string& extra = "", const std::string& tuning = kSpawnTestTuning);

class SpawnFixture : public GameWorldRunner {
protected:
    void SetUp() override;
    void TearDown() override;

    // Adds wave data under name (Gameplay/Test/<name>).
    void AddWaves(const std::string& name, const std::string& text);
    // Starts a mission-rules game of players, makes the markers and the
    // target, and sets the spawn manager up as the mission script does
    // with the waves of name and waveCount waves; answers the manager.
    SpawnManager* StartDefense(int32_t players, const std::string& waves, int32_t waveCount);
    // Ticks the manager as the combat phase does (UpdateMarkers,
    // TickEvents, Tick and CheckDefenseTargets while enabled, then the
    // chatter), ticks times.
    void TickManager(uint32_t ticks = 1);
    // Ticks until the manager's state is state or limit ticks ran; answers
    // the ticks run.
    uint32_t TickUntilState(int32_t state, uint32_t limit);
    VantorRules* Mission() const { return dynamic_cast<VantorRules*>(Rules()); }
    SpawnManager& Manager() const { return Mission()->GetSpawnManager(); }
    // A Game-world entity of prototype named name at position.
    Entity* MakeEntity(const char* prototype, const char* name, const vec3& position);

    SpawnTestDamageable damageable;
    SpawnTestSeams seams;
    Entity* target = nullptr;
};

}  // namespace Yx::test
