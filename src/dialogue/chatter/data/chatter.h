// Chatter ("Chat" resources): a mission's battle-chatter table. For each
// kind of battle event it lists the lines that may be said, each a small
// reflected record of one of 26 line classes (one per event kind) that fixes
// its event kind and declares the filters a line of that kind can carry;
// Frequencies gives per-kind delays between lines. Designers write it in
// text data; the chatter manager reads it when a mission starts.
//
// The lists hold their lines by value, every element of the list's own
// class; all 26 classes share ChatterLine's layout. Reading is lenient where
// designers err: a record of another class is skipped, an unknown value name
// leaves its field at its default, and a delay for an event kind outside
// 0-25 is dropped, each with one warning naming the file and line.
#pragma once
#include <concepts>
#include <cstdint>

#include "core/array.h"
#include "core/tuple.h"
#include "dialogue/chatter/data/chatter_enums.h"
#include "dialogue/line_codes/line_code.h"
#include "object/reflection/rtti_object.h"
#include "object/text/text_value.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

// A filter of a line: the kind of event value it tests and the value (-1
// matches any).
struct ChatterFilterSlot {
    ChatterEventParameter kind = kCEPM_None;
    int32_t value = -1;
    friend bool operator==(const ChatterFilterSlot&, const ChatterFilterSlot&) = default;
};

class ChatterLine : public RTTIObject {
    YX_RTTI_DECLARE(ChatterLine)
public:
    static constexpr uint32_t kFilterSlots = 3;

    ChatterLine() = default;
    static const AttributeList& GetAttributeList();

    // Fixed by the class; no data sets it.
    ChatterEventType eventType = kCET_INVALID;
    LineCode lineCode;
    // A line whose record gives none: the lowest priority, anyone speaks, no
    // reaction.
    ChatterEventPriority priority = kCEP_Low;
    ChatterEventSpeaker speaker = ChatterEventSpeaker(-1);
    bool reaction = false;
    ChatterFilterSlot filters[kFilterSlots];

protected:
    explicit ChatterLine(ChatterEventType type) : eventType(type) {}
};

// The 26 line classes: X(class, event kind, list attribute, member).
#define YX_CHATTER_LINE_CLASSES(X)                                                                                  \
    X(ChatterLineAttacking, kCET_Attacking, "AttackingLines", attackingLines)                                       \
    X(ChatterLineUnderAttack, kCET_UnderAttack, "UnderAttackLines", underAttackLines)                               \
    X(ChatterLineVictory, kCET_Victory, "VictoryLines", victoryLines)                                               \
    X(ChatterLineFailure, kCET_Failure, "FailureLines", failureLines)                                               \
    X(ChatterLinePlayerDown, kCET_PlayerDown, "PlayerDownLines", playerDownLines)                                   \
    X(ChatterLineReload, kCET_Reload, "ReloadLines", reloadLines)                                                   \
    X(ChatterLineEmplacementThrown, kCET_EmplacementThrown, "EmplacementThrownLines", emplacementThrownLines)       \
    X(ChatterLineBeginEnemyWave, kCET_BeginEnemyWave, "BeginEnemyWaveLines", beginEnemyWaveLines)                   \
    X(ChatterLineTurretDestroyed, kCET_TurretDestroyed, "TurretDestroyedLines", turretDestroyedLines)               \
    X(ChatterLineSpawnEvent, kCET_SpawnEvent, "SpawnEventLines", spawnEventLines)                                   \
    X(ChatterLineBeginCalm, kCET_BeginCalm, "BeginCalmLines", beginCalmLines)                                       \
    X(ChatterLineIdle, kCET_Idle, "IdleLines", idleLines)                                                           \
    X(ChatterLineFriendlyFire, kCET_FriendlyFire, "FriendlyFireLines", friendlyFireLines)                           \
    X(ChatterLineFriendlyFireHit, kCET_FriendlyFireHit, "FriendlyFireHitLines", friendlyFireHitLines)               \
    X(ChatterLineLowHealth, kCET_LowHealth, "LowHealthLines", lowHealthLines)                                       \
    X(ChatterLineEnvironment, kCET_Environment, "EnvironmentLines", environmentLines)                               \
    X(ChatterLineBossEncounter, kCET_BossEncounter, "BossEncounterLines", bossEncounterLines)                       \
    X(ChatterLineKilled, kCET_Killed, "KilledLines", killedLines)                                                   \
    X(ChatterLineNewEnemyEncounter, kCET_NewEnemyEncounter, "NewEnemyEncounterLines", newEnemyEncounterLines)       \
    X(ChatterLineWrongWay, kCET_WrongWay, "WrongWayLines", wrongWayLines)                                           \
    X(ChatterLineBaseUnderAttack, kCET_BaseUnderAttack, "BaseUnderAttackLines", baseUnderAttackLines)               \
    X(ChatterLineFinalWave, kCET_FinalWave, "FinalWaveLines", finalWaveLines)                                       \
    X(ChatterLineTooMuchScrap, kCET_TooMuchScrap, "TooMuchScrapLines", tooMuchScrapLines)                           \
    X(ChatterLineEmplacementNoRoom, kCET_EmplacementNoRoom, "EmplacementNoRoomLines", emplacementNoRoomLines)       \
    X(ChatterLineEmplacementNoScrap, kCET_EmplacementNoScrap, "EmplacementNoScrapLines", emplacementNoScrapLines)   \
    X(ChatterLineReaction, kChatterReactionEvent, "ReactionLines", reactionLines)

#define YX_CHATTER_LINE_CLASS(Class, Event, List, member)                            \
    class Class final : public ChatterLine {                                         \
        YX_RTTI_DECLARE(Class)                                                       \
    public:                                                                          \
        Class() : ChatterLine(Event) {}                                              \
        static const AttributeList& GetAttributeList();                              \
    };                                                                               \
    static_assert(sizeof(Class) == sizeof(ChatterLine), "one writer serves every list");
YX_CHATTER_LINE_CLASSES(YX_CHATTER_LINE_CLASS)
#undef YX_CHATTER_LINE_CLASS

// One of the 26 line classes (ChatterLine itself is no list's element).
template <class T>
concept ChatterLineClass = std::derived_from<T, ChatterLine> && !std::same_as<T, ChatterLine>;

// A Frequencies pair: the event kind and its delay in seconds.
using ChatterFrequency = Tuple<ChatterEventType, float>;

class Chatter : public RTTIObject {
    YX_RTTI_DECLARE(Chatter)
public:
    // The delay of an event kind without a pair.
    static constexpr float kDefaultDelaySeconds = 5.0f;

    Chatter() = default;
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // The lines of an event kind (0-25), whatever list holds them; null and 0
    // for any other kind.
    const ChatterLine* Lines(int32_t eventType, uint32_t& count) const;
    // The number of lines in all lists.
    uint32_t LineCount() const;

    Array<ChatterFrequency> frequencies;
#define YX_CHATTER_LINE_LIST(Class, Event, List, member) Array<Class> member;
    YX_CHATTER_LINE_CLASSES(YX_CHATTER_LINE_LIST)
#undef YX_CHATTER_LINE_LIST
};

using ChatterRef = RsRef<Chatter>;

namespace chatter_detail {
// Reads one line record into line, which is of class listClass: true with
// keep false when the record names another class (skipped, one warning).
bool ReadLine(TextInputDataStream& stream, ChatterLine& line, const RTTIType& listClass, bool& keep);
bool WriteLine(TextOutputDataStream& stream, const ChatterLine& line, const AttributeList& list);
// Emptied first; "[" lines "]"; the storage is trimmed to the count.
template <ChatterLineClass T>
bool ReadLines(TextInputDataStream& stream, Array<T>& values) {
    if (!values.MakeWritable()) {
        stream.ReportError("out of memory reading a chatter list");
        return false;
    }
    values.ClearKeepStorage();
    const bool ok = text_detail::ReadListItems(stream, [&](uint32_t) {
        T line;
        bool keep = true;
        if (!ReadLine(stream, line, T::StaticType(), keep))
            return false;
        if (keep && values.PushBack(line) < 0) {
            stream.ReportError("chatter list of more than %u lines", values.Count());
            return false;
        }
        return true;
    });
    values.SetCapacity(values.Count(), true);
    return ok;
}
// Emptied, then exactly count fresh lines that the records apply to.
bool ApplyLineCount(CompiledDataReader& reader, uint32_t& count);
bool ReadFrequencies(TextInputDataStream& stream, Array<ChatterFrequency>& values);
bool WriteFrequencies(TextOutputDataStream& stream, const Array<ChatterFrequency>& values);
bool CompileFrequencies(TextInputDataStream& stream, CompiledAttributeData& data);
bool ApplyFrequencies(CompiledDataReader& reader, Array<ChatterFrequency>& values);
}  // namespace chatter_detail

// The text forms of the lists and of Frequencies (visible wherever the
// types are named, so every use takes them).
template <ChatterLineClass T>
struct TextValue<T> {
    static constexpr bool kSupported = true;
    static bool Write(TextOutputDataStream& stream, const T& value) {
        return chatter_detail::WriteLine(stream, value, T::GetAttributeList());
    }
    static bool Read(TextInputDataStream& stream, T& value) {
        bool keep = true;
        return chatter_detail::ReadLine(stream, value, T::StaticType(), keep);
    }
};

template <ChatterLineClass T>
struct TextValue<Array<T>> {
    static constexpr bool kSupported = true;
    static bool Write(TextOutputDataStream& stream, const Array<T>& values) {
        if (!stream.BeginList())
            return false;
        bool ok = true;
        for (const T& line : values)
            ok = chatter_detail::WriteLine(stream, line, T::GetAttributeList()) && ok;
        stream.EndList();
        return ok;
    }
    static bool Read(TextInputDataStream& stream, Array<T>& values) { return chatter_detail::ReadLines(stream, values); }
};

template <ChatterLineClass T>
struct CompiledValue<Array<T>> {
    static bool Compile(TextInputDataStream& stream, CompiledAttributeData& data, Array<Any>& records) {
        if (!stream.TestOpenBracket()) {
            stream.ReportError("expected token '[', got something else");
            return false;
        }
        return compiled_detail::CompileList(stream, data,
                                            [&] { return CompiledValue<T>::Compile(stream, data, records); });
    }
    // A count beyond the bytes left fails and leaves the list empty.
    static bool Apply(CompiledDataReader& reader, const Array<Any>& records, Array<T>& values) {
        uint32_t count;
        if (!values.MakeWritable())
            return false;
        values.ClearKeepStorage();
        if (!chatter_detail::ApplyLineCount(reader, count) || !values.TryResize(count))
            return false;
        values.SetCapacity(count, true);
        for (uint32_t i = 0; i < count; ++i)
            CompiledValue<T>::Apply(reader, records, values[i]);  // a record that fails keeps the defaults
        return true;
    }
};

template <>
struct TextValue<Array<ChatterFrequency>> {
    static constexpr bool kSupported = true;
    static bool Write(TextOutputDataStream& stream, const Array<ChatterFrequency>& values) {
        return chatter_detail::WriteFrequencies(stream, values);
    }
    static bool Read(TextInputDataStream& stream, Array<ChatterFrequency>& values) {
        return chatter_detail::ReadFrequencies(stream, values);
    }
};

template <>
struct CompiledValue<Array<ChatterFrequency>> {
    static bool Compile(TextInputDataStream& stream, CompiledAttributeData& data, Array<Any>&) {
        return chatter_detail::CompileFrequencies(stream, data);
    }
    static bool Apply(CompiledDataReader& reader, const Array<Any>&, Array<ChatterFrequency>& values) {
        return chatter_detail::ApplyFrequencies(reader, values);
    }
};

}  // namespace Yx
