/*
 * Describes chatter tables to the reflection layer and moves their lines and delays between text,
 * compiled data and memory. Each line class declares its filters as named attributes over numbered
 * slots of the line, and the YX_CHATTER_LINE_CLASSES list generates the type definitions, the list
 * attributes and the lookups, so these stay in step. Text reading is lenient: an unknown
 * enumeration name or a line of the wrong class costs that value or line and a warning, while a
 * broken stream stops the read. The delays have their own four functions, and ApplyFrequencies
 * reads back the layout that CompileFrequencies writes.
 */
#include "dialogue/chatter/data/chatter.h"

#include <cmath>

#include "core/memory.h"
#include "core/trace.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "resources/rs_manager.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// The value of a name of enumeration type, or false with one warning; the
// token is consumed either way, so the record reads on.
enum class NameRead { Known, Unknown, Broken };
// The result must be tested before value is used: the attribute readers below pass it
// uninitialised and store it only on Known. field serves the warning alone.
NameRead ReadValueName(TextInputDataStream& stream, const std::type_info& type, const char* field, int32_t& value) {
    String name;
    if (!stream.ReadString(name))
        return NameRead::Broken;
    if (EnumRegistry::FindValue(type, name.CStr(), value))
        return NameRead::Known;
    stream.ReportWarning("'%s' is no value of %s; '%s' keeps its default", name.CStr(), TypeNameOf(type).CStr(),
                         field);
    return NameRead::Unknown;
}

// An enumeration member read by name that keeps its value on a name its
// enumeration does not list.
template <class E>
class LenientEnumMember final : public ReferenceAttribute<E> {
public:
    LenientEnumMember(size_t offset, const char* name) : ReferenceAttribute<E>(offset, name) {}
    bool ReadText(TextInputDataStream& stream, void* object) const override {
        int32_t value;
        const NameRead read = ReadValueName(stream, typeid(E), this->CStr(), value);
        if (read == NameRead::Known)
            *this->Member(object) = E(value);
        // An unknown name counts as a successful read, so the remaining attributes of the record
        // are still read; only a failed string read is passed on as failure.
        return read != NameRead::Broken;
    }
    // Cloning as this class keeps the lenient ReadText in the copy that carries the default.
    Attribute* CloneWithDefault(const Any& value) const override { return this->CloneAs(*this, value); }
};

// A filter of a line class: the getter answers the slot's value, the setter
// writes the slot's kind and the value. An unknown name leaves the slot empty.
template <class E, class C>
class FilterAttribute final : public AccessorAttribute<E, C> {
public:
    using AccessorAttribute<E, C>::AccessorAttribute;
    bool ReadText(TextInputDataStream& stream, void* object) const override {
        int32_t value;
        const NameRead read = ReadValueName(stream, typeid(E), this->CStr(), value);
        // The value goes through the setter rather than straight to memory, because the slot must
        // receive its kind together with the value. On an unknown name the setter is not called
        // and the slot stays as it was.
        if (read == NameRead::Known)
            this->Set(object, E(value));
        return read != NameRead::Broken;
    }
    Attribute* CloneWithDefault(const Any& value) const override { return this->CloneAs(*this, value); }
};

// The getter returns the slot's value whatever kind is stored there; Kind has an effect only in
// the setter.
template <class C, class E, uint32_t Slot, ChatterEventParameter Kind>
E GetFilter(const C& line) {
    return E(line.filters[Slot].value);
}
template <class C, class E, uint32_t Slot, ChatterEventParameter Kind>
void SetFilter(C& line, const E& value) {
    // Kind and value are replaced together, so a slot never pairs a new value with an old kind.
    // Setting UnitTypeTarget on an attacking line, for example, stores kCEPM_UnitTypeTarget and
    // the unit type's number in filters[1].
    line.filters[Slot] = ChatterFilterSlot{Kind, int32_t(value)};
}
// C is deduced from the declarer, so a call names only the enumeration, the slot and the kind.
// These are template arguments, which gives each combination its own getter and setter and leaves
// the attribute with no slot number to store.
template <class E, uint32_t Slot, ChatterEventParameter Kind, class C>
void Filter(AttributeDeclarer<C>& d, const char* name) {
    // -1 (any) is the default, so that a filter the data leaves unset is not
    // written back as one set to any.
    d.Add(new FilterAttribute<E, C>(&GetFilter<C, E, Slot, Kind>, &SetFilter<C, E, Slot, Kind>, name))
        .SetDefault(Any::Make(E(-1)))
        .AddFlags(kATTR_SkipDefault);
}

// Declared, never sizeof: it seeds the type hash.
constexpr uint32_t kDeclaredChatterSize = 332;

// The texts are matched to the lists by position alone, so their order must follow
// YX_CHATTER_LINE_CLASSES. A class added there without a text at the same place shifts every later
// description by one and makes the last lookup run past the array.
constexpr const char* kListHelp[] = {
    "The lines to say when someone is attacking.",
    "The lines to say when someone is getting damaged.",
    "The lines to say when a mission has been completed.",
    "The lines to say when a mission has been failed.",
    "The lines to say when a player has fallen.",
    "The lines to say when a weapon is being reloaded.",
    "The lines to say when an emplacement is being created.",
    "The lines to say when an enemy wave is beginning.",
    "The lines to say when a turret is destroyed.",
    "The lines to say when a spawn event begins.",
    "The lines to say when a calm period begins.",
    "The lines to say when a player is hanging out.",
    "The lines to say when a player shoots another player.",
    "The lines to say when a player is shot by another player.",
    "The lines to say when a player has low health.",
    "The lines to say when a player notices something in the environment.",
    "The lines to say when a boss is encountered.",
    "The lines to say when something is killed.",
    "The lines to say when a new enemy is encounted.",
    "The lines to say when the player is going the wrong way.",
    "The lines to say when the base it being damaged.",
    "The lines to say at the beginning of the final wave.",
    "The lines to say when the player has a lot of scrap.",
    "The lines to say when the player tries to place an emplacement but there isn't room.",
    "The lines to say when the player tries to place an emplacement but doesn't have enough scrap.",
    "The lines to say in response to another line.",
};

}  // namespace

YX_RTTI_DEFINE(ChatterLine, RTTIObject)
YX_RTTI_DEFINE(Chatter, RTTIObject)
#define YX_CHATTER_LINE_DEFINE(Class, Event, List, member) YX_RTTI_DEFINE(Class, ChatterLine)
YX_CHATTER_LINE_CLASSES(YX_CHATTER_LINE_DEFINE)
#undef YX_CHATTER_LINE_DEFINE

const AttributeList& ChatterLine::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<ChatterLine, RTTIObject>([](AttributeDeclarer<ChatterLine>& d) {
        d.Member("LineCode", &ChatterLine::lineCode);
        // Priority and speaker use the lenient member, so a misspelt name in the data costs that
        // one value and not the line. The line code and the reaction go through the ordinary
        // member declaration.
        d.Add(new LenientEnumMember<ChatterEventPriority>(MemberOffset<ChatterLine>(&ChatterLine::priority),
                                                          "Priority"));
        d.Add(new LenientEnumMember<ChatterEventSpeaker>(MemberOffset<ChatterLine>(&ChatterLine::speaker),
                                                         "Speaker"));
        d.Member("Reaction", &ChatterLine::reaction);
    });
}

// Each class's own filters, in slot order; Declare(d) adds them.
#define YX_CHATTER_FILTERS(Class, ...)                                                                  \
    const AttributeList& Class::GetAttributeList() {                                                  \
        static AttributeListHolder holder;                                                            \
        return holder.Get<Class, ChatterLine>([]([[maybe_unused]] AttributeDeclarer<Class>& d) __VA_ARGS__); \
    }

// Slots are numbered per class: kCEPM_UnitType sits in slot 0 here but in slot 1 of
// ChatterLineBeginEnemyWave. Code that looks at a slot therefore has to go by its kind, not its
// index. Two filters of one class must not share a slot, or setting the second would overwrite the
// first.
YX_CHATTER_FILTERS(ChatterLineAttacking, {
    Filter<ChatterUnitType, 0, kCEPM_UnitType>(d, "UnitType");
    Filter<ChatterUnitType, 1, kCEPM_UnitTypeTarget>(d, "UnitTypeTarget");
    Filter<ChatterWeaponType, 2, kCEPM_WeaponType>(d, "WeaponType");
})
YX_CHATTER_FILTERS(ChatterLineUnderAttack, {
    Filter<ChatterUnitType, 0, kCEPM_UnitType>(d, "UnitType");
    Filter<ChatterUnitType, 1, kCEPM_UnitTypeTarget>(d, "UnitTypeTarget");
})
YX_CHATTER_FILTERS(ChatterLineVictory, {
    Filter<ChatterHealthLevel, 0, kCEPM_HealthLevel>(d, "HealthLevel");
    Filter<ChatterTheaterType, 1, kCEPM_TheaterType>(d, "TheaterType");
})
YX_CHATTER_FILTERS(ChatterLineFailure, { Filter<ChatterTheaterType, 0, kCEPM_TheaterType>(d, "TheaterType"); })
YX_CHATTER_FILTERS(ChatterLinePlayerDown, { Filter<ChatterEventSpeaker, 0, kCEPM_SpeakerType>(d, "SpeakerType"); })
YX_CHATTER_FILTERS(ChatterLineReload, {})
YX_CHATTER_FILTERS(ChatterLineEmplacementThrown, {
    Filter<ChatterEmplacementType, 0, kCEPM_EmplacementType>(d, "EmplacementType");
})
YX_CHATTER_FILTERS(ChatterLineBeginEnemyWave, {
    Filter<ChatterIntensityLevel, 0, kCEPM_IntensityLevel>(d, "IntensityLevel");
    Filter<ChatterUnitType, 1, kCEPM_UnitType>(d, "UnitType");
})
YX_CHATTER_FILTERS(ChatterLineTurretDestroyed, {
    Filter<ChatterEmplacementType, 0, kCEPM_EmplacementType>(d, "EmplacementType");
    Filter<ChatterUnitType, 1, kCEPM_UnitTypeTarget>(d, "UnitTypeTarget");
})
YX_CHATTER_FILTERS(ChatterLineFriendlyFire, { Filter<ChatterWeaponType, 0, kCEPM_WeaponType>(d, "WeaponType"); })
YX_CHATTER_FILTERS(ChatterLineFriendlyFireHit, { Filter<ChatterWeaponType, 0, kCEPM_WeaponType>(d, "WeaponType"); })
YX_CHATTER_FILTERS(ChatterLineIdle, {})
YX_CHATTER_FILTERS(ChatterLineWrongWay, {})
YX_CHATTER_FILTERS(ChatterLineLowHealth, {})
YX_CHATTER_FILTERS(ChatterLineBeginCalm, {})
YX_CHATTER_FILTERS(ChatterLineSpawnEvent, {
    Filter<ChatterSpawnEventType, 0, kCEPM_SpawnEventType>(d, "SpawnEventType");
})
YX_CHATTER_FILTERS(ChatterLineKilled, { Filter<ChatterUnitType, 0, kCEPM_UnitType>(d, "UnitType"); })
YX_CHATTER_FILTERS(ChatterLineNewEnemyEncounter, { Filter<ChatterUnitType, 0, kCEPM_UnitType>(d, "UnitType"); })
YX_CHATTER_FILTERS(ChatterLineBossEncounter, {
    Filter<ChatterTheaterType, 0, kCEPM_TheaterType>(d, "TheaterType");
})
YX_CHATTER_FILTERS(ChatterLineEnvironment, { Filter<ChatterTheaterType, 0, kCEPM_TheaterType>(d, "TheaterType"); })
YX_CHATTER_FILTERS(ChatterLineBaseUnderAttack, { Filter<ChatterMission, 0, kCEPM_Mission>(d, "Mission"); })
YX_CHATTER_FILTERS(ChatterLineFinalWave, {})
YX_CHATTER_FILTERS(ChatterLineTooMuchScrap, {})
YX_CHATTER_FILTERS(ChatterLineEmplacementNoRoom, {})
YX_CHATTER_FILTERS(ChatterLineEmplacementNoScrap, {})
YX_CHATTER_FILTERS(ChatterLineReaction, {
    Filter<ChatterEventType, 0, kCEPM_EventType>(d, "EventType");
    Filter<ChatterEventSpeaker, 1, kCEPM_SpeakerType>(d, "SpeakerType");
})
#undef YX_CHATTER_FILTERS

const AttributeList& Chatter::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Chatter, RTTIObject>([](AttributeDeclarer<Chatter>& d) {
        d.Member("Frequencies", &Chatter::frequencies);
        // The counter is local to the declaring function, so each run starts again at the first
        // help text.
        uint32_t help = 0;
// Each expansion takes the next text: the first class in the list gets kListHelp[0], the second
// kListHelp[1], and so on.
#define YX_CHATTER_LINE_ATTRIBUTE(Class, Event, List, member) \
    d.Member(List, &Chatter::member).SetDescription(kListHelp[help++]);
        YX_CHATTER_LINE_CLASSES(YX_CHATTER_LINE_ATTRIBUTE)
#undef YX_CHATTER_LINE_ATTRIBUTE
    });
}

// The result points into this object's own list, so it lasts only as long as that list is left
// unchanged. It is typed as the base class, and indexing it steps by the size of ChatterLine; that
// works only while every line class has exactly that size.
const ChatterLine* Chatter::Lines(int32_t eventType, uint32_t& count) const {
#define YX_CHATTER_LINE_FIND(Class, Event, List, member) \
    if (eventType == int32_t(Event)) {                 \
        count = member.Count();                        \
        return member.Data();                          \
    }
    // Expands to one test per class, and the first match returns. An event type without a list
    // falls through to a count of 0 and null, so callers can loop on the count without checking
    // the pointer.
    YX_CHATTER_LINE_CLASSES(YX_CHATTER_LINE_FIND)
#undef YX_CHATTER_LINE_FIND
    count = 0;
    return nullptr;
}

// Adds up the lines of all the event lists; the delays in frequencies are not part of the sum.
uint32_t Chatter::LineCount() const {
    uint32_t count = 0;
#define YX_CHATTER_LINE_COUNT(Class, Event, List, member) count += member.Count();
    YX_CHATTER_LINE_CLASSES(YX_CHATTER_LINE_COUNT)
#undef YX_CHATTER_LINE_COUNT
    return count;
}

Rs_Descriptor& Chatter::StaticRsDescriptor() {
    // The descriptor has to be built before Register receives it, and both statics initialise only
    // on the first call. Later calls return the registered reference without registering again.
    static Rs_Descriptor descriptor{"Chatter",
                                    "Chat",
                                    "Defines all line events for the chatter system.",
                                    kDeclaredChatterSize,
                                    kRsCategoryGameData,
                                    kRsFlagReaderCreates,
                                    0,
                                    kRsKindTextRecord,
                                    &RsRecordManager<Chatter>(kMEMTAG_GameRsrc)};
    static Rs_Descriptor& registered = RsTextRecord<Chatter>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_chatterDescriptor = Chatter::StaticRsDescriptor();

namespace chatter_detail {

// The result says whether the list can go on, and keep whether this line belongs in it; a skipped
// line gives true with keep false. line must really be of listClass, because that class's
// attributes are written into it.
bool ReadLine(TextInputDataStream& stream, ChatterLine& line, const RTTIType& listClass, bool& keep) {
    keep = true;
    String className;
    if (!stream.ReadString(className))
        return false;
    if (!(className == listClass.CStr())) {
        stream.ReportWarning("a '%s' record in a list of '%s' is skipped", className.CStr(), listClass.CStr());
        keep = false;
        // The class name is already consumed, so only a braced body is left to step over. Without
        // an open brace there is nothing to skip and the list goes on; with one, the outcome of
        // SkipValue decides.
        return !stream.IsToken(TextInputDataStream::kTOK_OpenBrace) || stream.SkipValue();
    }
    // Taken before the attributes are read, so errors from earlier lines do not count against this
    // one. With 2 errors before and after, the line succeeds; with 3 after, the list goes on only
    // if the stream still has input. Errors reported by PostRead count too, as it runs before the
    // comparison.
    const uint32_t errors = stream.ErrorCount();
    ReadAttributes(stream, &line, listClass.GetAttributeList());
    line.PostRead(stream);
    // A record whose values were refused keeps its defaults there and the
    // list reads on; a broken one stops it.
    return stream.ErrorCount() == errors || !stream.IsExhausted();
}

bool WriteLine(TextOutputDataStream& stream, const ChatterLine& line, const AttributeList& list) {
    if (!stream.BeginRecord(line.GetType().CStr()))
        return false;
    // The result is held back so that PostWrite and EndRecord still run after a failed attribute,
    // which leaves the record closed in the output.
    const bool ok = WriteAttributes(stream, &line, list, stream.AttributeMask());
    const_cast<ChatterLine&>(line).PostWrite(stream);
    stream.EndRecord();
    return ok;
}

bool ApplyLineCount(CompiledDataReader& reader, uint32_t& count) {
    if (compiled_detail::GetCount(reader, count))
        return true;
    Trace::Printf(TT_Object, TL_Error, "Chatter: a compiled line list counts more lines than its bytes hold");
    // A refused count is reset, so a caller that goes on regardless sees an empty list.
    count = 0;
    return false;
}

namespace {

// One pair: [<] name [,] seconds [>]. False only when the stream broke;
// keep says whether the pair stays.
bool ReadFrequency(TextInputDataStream& stream, ChatterFrequency& pair, bool& keep) {
    // The guard lasts until the function returns, and a refused one ends the read before any token
    // is taken.
    TextInputDataStream::Nesting nesting(stream);
    if (!nesting)
        return false;
    // The brackets are optional, and the closing one is expected only after an opening one. With a
    // listed name, both <Name, 3.5> and Name 3.5 give the same pair.
    const bool bracketed = stream.Accept(TextInputDataStream::kTOK_OpenAngle);
    int32_t type;
    const NameRead read = ReadValueName(stream, typeid(ChatterEventType), "Frequencies", type);
    if (read == NameRead::Broken)
        return false;
    stream.Accept(TextInputDataStream::kTOK_Comma);
    float seconds;
    // The seconds are read even when the name was unknown. Otherwise they would stay in the stream
    // and be taken for the name of the next pair.
    if (!stream.ReadFloat(seconds))
        return false;
    if (bracketed)
        stream.Expect(TextInputDataStream::kTOK_CloseAngle);
    keep = read == NameRead::Known;
    // The delays index tables of the 26 kinds: nothing else may stand.
    if (keep && (type < 0 || type >= kCET_Num)) {
        // A listed name can still stand for a value outside the range, so finding the name is not
        // enough. kCET_Num - 1 is the last value that passes; kCET_Num itself is dropped.
        stream.ReportWarning("a delay for event type %d is dropped: only 0-%d have one", type, kCET_Num - 1);
        keep = false;
    }
    // Infinity would pass the comparison with zero, so finiteness is tested as well. A delay of 0
    // is accepted; one of -1.5 is replaced by the default, and the pair stays.
    if (keep && !(std::isfinite(seconds) && seconds >= 0.0f)) {
        stream.ReportWarning("the delay of event type %d is no time; %g s stands", type,
                             double(Chatter::kDefaultDelaySeconds));
        seconds = Chatter::kDefaultDelaySeconds;
    }
    pair = ChatterFrequency(ChatterEventType(type), seconds);
    return true;
}

}  // namespace

bool ReadFrequencies(TextInputDataStream& stream, Array<ChatterFrequency>& values) {
    if (!values.MakeWritable()) {
        stream.ReportError("out of memory reading a chatter list");
        return false;
    }
    // The list read replaces the old contents instead of adding to them.
    values.ClearKeepStorage();
    const bool ok = text_detail::ReadListItems(stream, [&](uint32_t) {
        ChatterFrequency pair;
        bool keep = false;
        if (!ReadFrequency(stream, pair, keep))
            return false;
        // A dropped pair answers true so that the pairs after it are still read; only a broken
        // stream or a failed PushBack stops the list.
        return !keep || values.PushBack(pair) >= 0;
    });
    // The spare capacity is given back after a failed read too. Pairs read before the failure stay
    // in values, so the caller has to go by the result.
    values.SetCapacity(values.Count(), true);
    return ok;
}

bool WriteFrequencies(TextOutputDataStream& stream, const Array<ChatterFrequency>& values) {
    if (!stream.BeginList())
        return false;
    for (const ChatterFrequency& pair : values) {
        if (!stream.BeginTuple())
            return false;
        // The stored number is turned back into the name that ReadFrequency looks up, so the text
        // does not depend on the numbering of the enumeration.
        const Name* name = EnumRegistry::FindName(typeid(ChatterEventType), pair.Get<0>());
        // A kind without a name (the reactions') is written empty.
        if (name != nullptr)
            stream.WriteName(*name);
        else
            stream.WriteString("", 0);
        stream.WriteFloat(pair.Get<1>());
        stream.EndTuple();
    }
    stream.EndList();
    return true;
}

bool CompileFrequencies(TextInputDataStream& stream, CompiledAttributeData& data) {
    if (!stream.TestOpenBracket()) {
        stream.ReportError("expected token '[', got something else");
        return false;
    }
    return compiled_detail::CompileList(stream, data, [&] {
        ChatterFrequency pair;
        bool keep = false;
        // Stricter than the text read: a pair that would be dropped there reports failure here. A
        // delay that is no time still compiles, because ReadFrequency keeps the pair with the
        // default seconds.
        if (!ReadFrequency(stream, pair, keep) || !keep)
            return false;
        // Each pair takes 8 bytes, the type first and then the seconds. ApplyFrequencies relies on
        // this order and size, so the two must change together.
        return data.Put(int32_t(pair.Get<0>())) && data.Put(pair.Get<1>());
    });
}

bool ApplyFrequencies(CompiledDataReader& reader, Array<ChatterFrequency>& values) {
    uint32_t count;
    // The count is checked against the bytes left before the array is touched. The product is
    // taken in 64 bits: a count of 536870912 needs 4294967296 bytes, which would wrap to 0 in 32
    // bits and pass.
    if (!reader.Get(count) || uint64_t(count) * 8u > reader.Remaining() || !values.MakeWritable())
        return false;
    values.ClearKeepStorage();
    if (!values.TryResize(count))
        return false;
    values.SetCapacity(count, true);
    for (ChatterFrequency& pair : values) {
        int32_t type;
        float seconds;
        // The results of both reads can go unchecked because the size test above covers every
        // pair: 3 pairs, for example, were admitted only with at least 24 bytes left.
        reader.Get(type);
        reader.Get(seconds);
        pair = ChatterFrequency(ChatterEventType(type), seconds);
    }
    return true;
}

}  // namespace chatter_detail

}  // namespace Yx
