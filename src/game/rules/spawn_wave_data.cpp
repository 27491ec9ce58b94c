/*
 * Ties the wave data to the text format, the attribute system and the resource system. Enemy
 * entries and wave candidates are read and written as tuples, where only the position tells the
 * fields apart, so the reader and writer of each must keep the same order. The other structures
 * are records whose members are declared by name with their defaults. The resource descriptor
 * joins these parts: it registers the text record reader for the whole attribute set, with a
 * validation step that reports errors but keeps the data. That registration happens during static
 * initialization.
 */
#include "game/rules/spawn_wave_data.h"

#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_input_data_stream.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash.
constexpr uint32_t kDeclaredWaveDataSize = 104;
constexpr uint32_t kWaveDataVersion = 9;

// "<" field {"," field} ">" of the fields given, in order.
template <class... T>
bool WriteTupleFields(TextOutputDataStream& stream, const T&... fields) {
    // If the tuple cannot be opened, nothing is written and EndTuple is not called.
    if (!stream.BeginTuple())
        return false;
    // The write stands to the left of the && in the fold below, so every field is written even
    // after one has failed; ok only remembers the failure. With the operands swapped, a failure
    // would drop the remaining fields and shift the positions.
    bool ok = true;
    ((ok = TextValue<T>::Write(stream, fields) && ok), ...);
    stream.EndTuple();
    return ok;
}

// Unlike the writer, this stops at the first field that fails. The && fold runs from left to
// right, so the member numbers 0, 1, 2 go with the fields in order. Fields read before a failure
// keep their new values, so on false the caller's structure may be half changed.
template <class... T>
bool ReadTupleFields(TextInputDataStream& stream, T&... fields) {
    text_detail::TupleReader reader(stream);
    uint32_t index = 0;
    return reader.Begin() && ((reader.Member(index++) && TextValue<T>::Read(stream, fields)) && ...) && reader.End();
}

// Used by both the SubWave constructor and the attribute's default, so a sub-wave built in code
// and the declared default name the same sound.
SoundCue DefaultWaveSound() {
    SoundCue cue;
    cue.name = Name::Intern(kDefaultWaveSound);
    return cue;
}

// The read step's check: the data is kept as read.
void ValidateWaveData(SpawnManagerAttributes& attributes, TextInputDataStream& stream) {
    // The number of errors is not used, so faulty data still loads and the spawn manager has to
    // cope with it. The type name stands in when the stream has no source name.
    attributes.Validate(stream.SourceName() != nullptr ? stream.SourceName() : "SpawnManagerAttributes");
}

}  // namespace

// A value added to the enum needs a line here as well, or the registry does not know its name.
void RegisterEnemyInitialBehaviorEnum() {
    YX_REGISTER_ENUM(kEIB_Aggresive);
    YX_REGISTER_ENUM(kEIB_Perch);
    YX_REGISTER_ENUM(kEIB_Idle);
    YX_REGISTER_ENUM(kEIB_DefendSwarm);
    YX_REGISTER_ENUM(kEIB_Support);
}

// ---- The two structures without attributes: tuples in text.

bool TextValue<EnemyInfo>::Write(TextOutputDataStream& stream, const EnemyInfo& value) {
    const bool head = WriteTupleFields(stream, value.enemyPrototype, value.intensityCost, value.initialBehavior);
    // The second tuple is written before head is looked at. With head in front, a failure in the
    // first tuple would skip the second and leave the entry one tuple short.
    return WriteTupleFields(stream, value.spawnPositionGroup, value.defenseTargetGroup) && head;
}

// In a list the writer puts a "," between the two tuples; either spelling
// reads.
bool TextValue<EnemyInfo>::Read(TextInputDataStream& stream, EnemyInfo& value) {
    if (!ReadTupleFields(stream, value.enemyPrototype, value.intensityCost, value.initialBehavior))
        return false;
    // The result is ignored because the comma is optional. A real error shows up when the second
    // tuple is read.
    stream.Accept(TextInputDataStream::kTOK_Comma);
    return ReadTupleFields(stream, value.spawnPositionGroup, value.defenseTargetGroup);
}

bool TextValue<WaveIndex>::Write(TextOutputDataStream& stream, const WaveIndex& value) {
    return WriteTupleFields(stream, value.waveDefinitionName, value.weight, value.repeatGroup);
}

bool TextValue<WaveIndex>::Read(TextInputDataStream& stream, WaveIndex& value) {
    // The order of name, weight and group has to match Write above, as the text carries no field
    // names.
    return ReadTupleFields(stream, value.waveDefinitionName, value.weight, value.repeatGroup);
}

// ---- Records.

YX_RECORD_DEFINE(SubWave)
YX_RECORD_DEFINE(WaveDefinition)
YX_RECORD_DEFINE(WaveIndexList)
YX_RECORD_DEFINE(SpawnManagerAttributes)

SubWave::SubWave() : waveSound(DefaultWaveSound()) {}

// The holder is a function-local static, so the list is there whenever it is first asked for, even
// during static initialization, and the returned reference stays valid afterwards. The defaults
// repeat the member initializers in the header (1, 0.5 and 0 here), so change both together.
const AttributeList& SubWave::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<SubWave, Object>([](AttributeDeclarer<SubWave>& d) {
        d.Member("IntensityPercent", &SubWave::intensityPercent)
            .SetDefault(Any::MakeFloat(1.0f))
            .SetDescription("Pecent of total current intensity this wave will match with enemy creation.");
        d.Member("EnemySpawnRate", &SubWave::enemySpawnRate)
            .SetDefault(Any::MakeFloat(0.5f))
            .SetDescription("Frequency of enemy spawns.");
        d.Member("InitialSpawnDelay", &SubWave::initialSpawnDelay)
            .SetDefault(Any::MakeFloat(0.0f))
            .SetDescription("Amount of time that must pass before the first enemy is created.");
        d.Member("Enemies", &SubWave::enemies).SetDescription("List of enemies (with metadata) used by this sub wave.");
        d.Member("WaveSound", &SubWave::waveSound)
            .SetDefault(Any::Make(DefaultWaveSound()))
            .SetDescription("Sound effect to play when the sub-wave starts.");
    });
}

const AttributeList& WaveDefinition::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<WaveDefinition, Object>([](AttributeDeclarer<WaveDefinition>& d) {
        d.Member("WaveName", &WaveDefinition::waveName)
            .SetDescription("Name of the Wave Definition (used by Wave Indexes to link to wave).");
        // The default of 1 to 4 matches the member's initializer.
        d.Member("PlayerRange", &WaveDefinition::playerRange)
            .SetDefault(Any::Make(Range<int32_t>{1, 4}))
            .SetDescription("Range of players this wave is appropriate for.");
        d.Member("HUDSound", &WaveDefinition::hudSound).SetDescription("Sound effect to play when the wave starts.");
        d.Member("SubWaves", &WaveDefinition::subWaves).SetDescription("Sub Waves triggerd by this definition.");
    });
}

const AttributeList& WaveIndexList::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<WaveIndexList, Object>([](AttributeDeclarer<WaveIndexList>& d) {
        d.Member("PotentialWaves", &WaveIndexList::potentialWaves)
            .SetDescription("List of potential waves definitions to choose from.");
        // The default of 10 seconds applies to a list that leaves the delay out; the data has to
        // give -1 explicitly to get the general calm duration instead.
        d.Member("PostWaveDelay", &WaveIndexList::postWaveDelay)
            .SetDefault(Any::MakeFloat(10.0f))
            .SetDescription("If not -1.0, the amount of time to pass before the next wave.");
    });
}

const AttributeList& SpawnManagerAttributes::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<SpawnManagerAttributes, Object>([](AttributeDeclarer<SpawnManagerAttributes>& d) {
        using S = SpawnManagerAttributes;
        d.Member("SpawnPositionGroups", &S::spawnPositionGroups);
        d.Member("DefenseTargetGroups", &S::defenseTargetGroups);
        d.Member("WaveDefinitions", &S::waveDefinitions);
        d.Member("Waves", &S::waves);
        d.Member("EventsMajor", &S::eventsMajor);
        d.Member("EventsFlavor", &S::eventsFlavor);
        // From here on each default equals the initializer of the same member in the header, for
        // instance 5 and 10 for the two intensities. The lists above have no declared default and
        // start out empty.
        d.Member("MaxIntensityInitial", &S::maxIntensityInitial).SetDefault(Any::MakeFloat(5.0f));
        d.Member("MaxIntensityFinal", &S::maxIntensityFinal).SetDefault(Any::MakeFloat(10.0f));
        d.Member("PerPlayerIntensityScale", &S::perPlayerIntensityScale).SetDefault(Any::MakeFloat(0.25f));
        d.Member("CalmDurationBeginning", &S::calmDurationBeginning).SetDefault(Any::MakeFloat(10.0f));
        d.Member("DefaultCalmDuration", &S::defaultCalmDuration).SetDefault(Any::MakeFloat(15.0f));
        d.Member("PostFinalWaveDuration", &S::postFinalWaveDuration).SetDefault(Any::MakeFloat(4.0f));
        d.Member("SuggestTargetPriority", &S::suggestTargetPriority).SetDefault(Any::MakeFloat(3.0f));
    });
}

// Both statics are set up on the first call, the descriptor before its registration, which takes
// it as an argument. Later calls return the same reference without registering again, so any code
// may call this early, in any order.
Rs_Descriptor& SpawnManagerAttributes::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"SpawnManagerAttributes",
                                    "SpAtt",
                                    "Attributes for Spawn Manager Behavior",
                                    kDeclaredWaveDataSize,
                                    kRsCategoryGameData,
                                    0,
                                    kWaveDataVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<SpawnManagerAttributes>(kMEMTAG_GameRsrc)};
    // The validation function is a template argument of the text record, which makes it part of
    // reading this resource type; no caller has to start it.
    static Rs_Descriptor& registered =
        RsTextRecord<SpawnManagerAttributes, RsTextForm::Record, &ValidateWaveData>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_waveDataDescriptor = SpawnManagerAttributes::StaticRsDescriptor();

}  // namespace Yx
