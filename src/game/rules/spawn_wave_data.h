// The wave data of a defense mission ("SpAtt" resources): the spawn
// positions and defense targets of the level in groups, the wave
// definitions (sub-waves of weighted enemies), the candidate definitions of
// each wave number, the spawn events, and the intensity and calm tuning.
// The spawn manager runs entirely on one SpawnManagerAttributes.
//
// Durations are in seconds; intensities are in the units enemies cost.
// The records are read alike on every peer. Main thread only, except that
// the resource thread reads and validates them.
#pragma once
#include <cstdint>

#include "audio/data/sound_cue.h"
#include "core/array.h"
#include "core/name.h"
#include "core/range.h"
#include "game/rules/spawn_event.h"
#include "object/prototype/prototype_ref.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "object/text/text_value.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

// How a spawned enemy's AI starts (the value names are the data's).
enum EnemyInitialBehavior : int32_t {
    kEIB_Aggresive = 0,
    kEIB_Perch = 1,
    kEIB_Idle = 2,
    kEIB_DefendSwarm = 3,
    kEIB_Support = 4,
};
// Enters the kEIB_ names in the enum registry (the game's registration
// table calls it at start-up).
void RegisterEnemyInitialBehaviorEnum();

// One enemy entry of a sub-wave. In text: two tuples in a row,
// <prototype, cost, behaviour> <position group, target group>.
struct EnemyInfo {
    PrototypeRef enemyPrototype;
    // Intensity one enemy consumes; only enemies above 0 are counted.
    float intensityCost = -1.0f;
    EnemyInitialBehavior initialBehavior = kEIB_Aggresive;
    // Indices into SpawnPositionGroups and DefenseTargetGroups; -1: any.
    int32_t spawnPositionGroup = -1;
    int32_t defenseTargetGroup = -1;
};

// One weighted candidate of a wave number. In text: <name, weight, group>.
struct WaveIndex {
    Name waveDefinitionName;
    float weight = 1.0f;
    // The same group as the previous wave's pick asks for a new draw.
    int32_t repeatGroup = 0;
};

struct SubWave : Object {
    YX_RECORD_DECLARE(SubWave)
public:
    static const AttributeList& GetAttributeList();
    SubWave();

    // Fraction of the current intensity this sub-wave spends (1: all).
    float intensityPercent = 1.0f;
    // Seconds between two counted spawns.
    float enemySpawnRate = 0.5f;
    float initialSpawnDelay = 0.0f;
    Array<EnemyInfo> enemies;
    SoundCue waveSound;
};

struct WaveDefinition : Object {
    YX_RECORD_DECLARE(WaveDefinition)
public:
    static const AttributeList& GetAttributeList();

    Name waveName;
    // Carried in the data; the spawn manager does not consult it.
    Range<int32_t> playerRange{1, 4};
    Array<SubWave> subWaves;
    SoundCue hudSound;
};

struct WaveIndexList : Object {
    YX_RECORD_DECLARE(WaveIndexList)
public:
    static const AttributeList& GetAttributeList();

    Array<WaveIndex> potentialWaves;
    // Above 0: the calm after the wave; otherwise (by convention -1) the
    // attributes' DefaultCalmDuration.
    float postWaveDelay = 10.0f;
};

struct SpawnManagerAttributes : Object {
    YX_RECORD_DECLARE(SpawnManagerAttributes)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // Reports every error of the data that the spawn manager has to
    // survive (empty lists, weights that cannot be drawn from, names and
    // group indices that lead nowhere, sub-waves that spend no intensity,
    // durations and intensities that are negative or not finite), each once
    // through the log with the resource's name. Changes nothing; answers
    // the number of errors. Runs when the resource is read.
    uint32_t Validate(const char* resourceName) const;

    Array<Array<Name>> spawnPositionGroups;
    Array<Array<Name>> defenseTargetGroups;
    Array<WaveDefinition> waveDefinitions;
    // Entry n - 1 lists the candidates of wave n; later waves use the last.
    Array<WaveIndexList> waves;
    Array<SpawnEventRef> eventsMajor;
    Array<SpawnEventRef> eventsFlavor;
    float maxIntensityInitial = 5.0f;
    float maxIntensityFinal = 10.0f;
    float perPlayerIntensityScale = 0.25f;
    float calmDurationBeginning = 10.0f;
    float defaultCalmDuration = 15.0f;
    float postFinalWaveDuration = 4.0f;
    float suggestTargetPriority = 3.0f;
};

using SpawnManagerAttributesRef = RsRef<SpawnManagerAttributes>;

inline constexpr const char* kDefaultWaveSound = "Enemy/WaveAlerts/Start";

YX_TEXT_VALUE_DECLARE(EnemyInfo)
YX_TEXT_VALUE_DECLARE(WaveIndex)

}  // namespace Yx
