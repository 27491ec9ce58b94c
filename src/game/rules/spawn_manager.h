// SpawnManager: the enemy waves of a defense mission. A member of the
// mission rules, made and deleted with them, set up by the mission script
// (spawn_script_functions.cpp) and ticked in their combat phase: every tick
// UpdateMarkers and TickEvents, and while enabled Tick then
// CheckDefenseTargets. Its data is one SpawnManagerAttributes resource.
//
// States: 0 opening calm, 1 placing the monster closets on the spawn
// positions, then per wave 3 start (intensity, wave choice, closets open),
// 4 spawning (each sub-wave spends its share of the intensity on enemies),
// 5 end (closets close), 2 calm; 6 victory after the last wave, 7 defeat
// when a defense target falls (spawn_defense_targets.cpp).
//
// Lock-step: every member but the closet markers' timers, shown flags and
// texts is Game-world state, alike on every peer. Every random draw comes
// from SimRandom in a fixed order; none may be added, skipped or
// reordered. The markers are presentation (UpdateMarkers counts them only
// with a local HUD and no override camera) and nothing but the markers may
// read them. The HUD, the music and the sounds are presentation too.
//
// Damaged wave data (see SpawnManagerAttributes::Validate) never loops,
// crashes or indexes outside a list: a wave list without a positive finite
// weight picks nothing, a missing definition builds no runner, an empty
// list of positions, targets or names draws nothing, a group index outside
// its list counts as -1; each case is logged once per wave.
//
// Ownership: owns its running spawn event and its clump instance; the
// entities it names are held by counted handles. Main thread only, inside
// the Game tick.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "core/quat.h"
#include "core/vec3.h"
#include "dialogue/line_codes/line_code.h"
#include "game/rules/spawn_wave_data.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class Entity;
struct SoundCue;
class Message;
class RsClumpInstance;
class SpawnEvent;
class VantorRules;

class SpawnManager {
public:
    enum State : int32_t {
        kState_OpeningCalm = 0,
        kState_PlacingClosets = 1,
        kState_Calm = 2,
        kState_WaveStart = 3,
        kState_Spawning = 4,
        kState_WaveEnd = 5,
        kState_Victory = 6,
        kState_Defeat = 7,
    };
    enum Configuration : int32_t { kConfig_Tutorial = 0, kConfig_Defense = 1, kConfig_Boss = 2 };

    // Counted enemies alive at once at most.
    static constexpr int32_t kEnemyCap = 50;
    // Squared world units: a point this near a spawn position is near it.
    static constexpr float kNearSpawnDistanceSquared = 1600.0f;
    // Ticks a closet marker shows, then plays its "die" state.
    static constexpr int32_t kMarkerTicks = 120;
    static constexpr int32_t kMarkerDieTicks = 30;

    struct SpawnPosition {
        Name name;
        // The level's spawn-position entity.
        EntityRef marker;
        // The monster closet placed on it.
        EntityRef closet;
        // Where the closet stands; the largest float on each axis before.
        vec3 position{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
        quat orientation{0.0f, 0.0f, 0.0f, 1.0f};
        // Ticks until the closet's next action in the closet states.
        int32_t countdown = 0;
        bool done = false;
        // The current wave may spawn here.
        bool used = false;
        // Presentation only (see the file's note).
        int32_t markerTimer = -1;
        bool markerShown = false;
        LineCode markerText;
    };

    struct SubWaveRunner {
        // Seconds between counted spawns.
        float spawnRate = 0.0f;
        // Seconds until the next spawn.
        float timer = 0.0f;
        // Intensity still to spend.
        float remaining = 0.0f;
        int32_t nextEnemy = 0;
        int32_t subWaveIndex = 0;
        bool soundPending = true;
    };

    struct SpawnEventWaveRange {
        int32_t firstWave = 0;
        int32_t lastWave = 0;
        // Ticks.
        int32_t minDelay = 0;
        int32_t maxDelay = 0;
    };

    struct DefenseTarget {
        Name name;
        EntityRef entity;
        bool destroyed = false;
        // The HUD icon's offset from the entity.
        vec3 annotationOffset{0.0f, 0.0f, 0.0f};
        // Health fraction at the last damage report.
        float lastReportedFraction = 0.0f;
    };

    struct RetiredHealth {
        float health = 0.0f;
        float maximum = 0.0f;
    };

    // rules: the mission rules that own the manager (null in tests of the
    // manager alone: no players, no last act).
    explicit SpawnManager(VantorRules* rules = nullptr);
    ~SpawnManager();
    SpawnManager(const SpawnManager&) = delete;
    SpawnManager& operator=(const SpawnManager&) = delete;

    // ---- The owner's tick (dt: seconds).
    void UpdateMarkers();
    void TickEvents(float dt);
    void Tick(float dt);
    void CheckDefenseTargets();

    // ---- Set-up and steering.
    // Keeps attributes loaded through a clump instance of its own (the
    // previous one goes afterwards).
    void SetAttributes(const SpawnManagerAttributesRef& attributes);
    // The attributes, loaded on demand; null when unset or not loadable.
    const SpawnManagerAttributes* Attributes() const;
    void Initialize();
    void ReInitializeForSubMission();
    void BuildSpawnPositions();
    void BuildDefenseTargets();
    void ActivateDefenseTargets();
    // Lets go of every entity handle (the game is ending): the spawn
    // positions and the defense targets are emptied.
    void ReleaseEntities();
    // The script's switch to the defense configuration: the lists rebuilt,
    // the targets activated, state 0.
    void SetDefenseConfiguration();
    void SetState(int32_t state);
    // Stops the running event and starts a clone of the named SpawnEvent
    // resource; a name that does not resolve changes nothing.
    void BeginEvent(const char* eventName);
    // The running event's clean stop, if there is one.
    void CleanStopEvent();

    // ---- Enemies.
    // An enemy released by a gameplay component (never counted): on the
    // ground below position; nothing without the prototype, the ground, or
    // at the cap. Answers the entity or null.
    Entity* SpawnEnemyAt(const Name& prototypeName, const vec3& position, const quat& orientation);
    // An existing AI enemy gets a target (a random defense target when none
    // is given) and its initial behaviour.
    void RegisterEnemy(Entity& entity, Entity* target, int32_t behavior);
    // Counts entity as a live enemy when it has a damageable not counted
    // yet (the script's registration); the damageable's death calls
    // OnEnemyRemoved.
    void CountEnemy(Entity& entity);
    void OnEnemyRemoved();

    // ---- Queries.
    // Intensity over the final maximum for the players; -1 without data.
    float GetIntensityRatio() const;
    // The intensity a wave starts with, for the current player count.
    float ComputeWaveIntensity() const;
    bool IsNearSpawnPosition(const vec3& position) const;
    float GetDefenseTargetHealthPercent(int32_t index) const;
    float GetDefenseHealthFraction() const;
    Name GetDestroyedDefenseTargetName() const;

    // ---- Defense targets, markers and the tutorial.
    void SetClosetMarker(int32_t spawnPosition, LineCode text);
    void SetTutorialTarget(Entity* entity);
    void AddTutorialSpawner(Entity* closet);
    // The closet at spawnPosition opens (its attack animation and effect).
    void OpenCloset(int32_t spawnPosition);

    // ---- State (read by the notifications, the HUD and the scripts).
    Array<SpawnPosition> spawnPositions;
    bool enabled = false;
    bool paused = false;
    int32_t configuration = kConfig_Defense;
    int32_t state = kState_OpeningCalm;
    int32_t waveCount = 0;
    int32_t currentWave = 1;
    Array<SpawnEventWaveRange> eventWaveRanges;
    bool showIntensity = false;
    Array<SubWaveRunner> runners;
    int32_t chosenIndex = -1;
    int32_t chosenDefinition = -1;
    int32_t previousRepeatGroup = -1;
    Array<int32_t> seenUnitTypes;
    bool eventsAllowed = true;
    int32_t majorEventCursor = 0;
    // Ticks; -1: none pending.
    int32_t majorEventCountdown = -1;
    // Seconds.
    float flavorEventTimer = 0.0f;
    static constexpr float kFlavorIntervalMin = 30.0f;
    static constexpr float kFlavorIntervalMax = 60.0f;
    Array<DefenseTarget> defenseTargets;
    // Ticks.
    int32_t alarmCountdown = 0;
    int32_t alarmPeriod = 300;
    Array<RetiredHealth> retiredTargetHealth;
    static constexpr float kVictoryDelay = 3.0f;
    bool victoryCuePlayed = false;
    float intensity = 0.0f;
    // Ticks without enemies before the calm chatter line; -1 none.
    int32_t calmChatterCountdown = -1;
    bool waveCompleteShown = true;
    bool firstSpawnAnnounced = false;
    // Seconds.
    float stateTimer = 0.0f;
    float postWaveDelay = 10.0f;
    float halfCalm = 0.0f;
    int32_t enemyCount = 0;
    // Above 0: replaces the computed intensity.
    float overrideIntensity = 0.0f;
    // The mine missile events' next configuration, per game (0 at
    // Initialize) so that every peer launches the same one.
    uint32_t missileIndex = 0;

    SpawnEvent* CurrentEvent() const { return m_currentEvent; }

private:
    void EnterState();
    void ChooseWave(const SpawnManagerAttributes& attributes);
    // definition: null when the wave has none.
    void MarkUsedPositions(const WaveDefinition* definition, const SpawnManagerAttributes& attributes);
    void RollMajorEvent();
    // The closet pass of states 1, 3 and 5; true when every counted
    // position is done.
    bool CountClosetsDown(bool onlyUsed);
    void ClosetAction(SpawnPosition& position);
    void TickSpawning(float dt);
    void TickWaveEnd(float dt);
    void TickVictory(float dt);
    void SpawnForRunner(SubWaveRunner& runner, const SpawnManagerAttributes& attributes);
    void RegisterSpawned(Entity& entity, Entity* target, int32_t behavior, float cost, SubWaveRunner* runner);
    void SuggestTarget(Entity& entity, Entity* target);
    bool AnyRemaining() const;
    // Entity of a random defense target (one draw; none without targets).
    Entity* RandomTarget();
    void StartEvent(const SpawnEventRef& ref);
    void DeleteEvent();
    void ReleaseClosets();
    // The reset shared by Initialize and ReInitializeForSubMission.
    void ResetWaves();
    // The player count of the lock-step state (at least 1).
    int32_t PlayerScaleCount() const;
    bool RulesInLastAct() const;
    // Sends a new message from make to the entity of each of the first four
    // players that has one, after the trace line when there is one;
    // answers how many were reached.
    uint32_t SendToPlayers(Message* (*make)(), const char* traceLine);
    // Plays the named cue as a 2-D sound.
    static void PlayCue2D(const SoundCue& cue);
    // Logs a data error once per wave (bit of the mask).
    void ReportDataError(uint32_t bit, const char* format, int32_t value);

    VantorRules* m_rules;
    SpawnManagerAttributesRef m_attributes;
    RsClumpInstance* m_clump = nullptr;
    SpawnEvent* m_currentEvent = nullptr;
    uint32_t m_reportedErrors = 0;
};

}  // namespace Yx
