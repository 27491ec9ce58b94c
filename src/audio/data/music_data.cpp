/*
 * Describes the music records to the text reader and writer, repairs values a music set may hold,
 * and registers the two resource types. States read from text enter the set's table through
 * FindOrAppend, and SanitiseSet, given to the set's registration, passes a set on to AfterRead.
 * The state table pairs an array, which keeps the order, with a hash index from name to array
 * position, and the two must change together. Name tables are filled through Fill, which shortens
 * the keys.
 */
#include "audio/data/music_data.h"

#include <cmath>
#include <cstring>

#include "core/memory_tag.h"
#include "core/trace.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "resources/rs_text_record.h"

namespace Yx {

YX_RECORD_DEFINE(MusicState)
YX_RECORD_DEFINE(MusicSet)
YX_RECORD_DEFINE(MusicNameData)
YX_RECORD_DEFINE(MusicNameTable)

void RegisterMusicTransitionRuleNames() {
    YX_REGISTER_ENUM(kMTR_Anytime);
    YX_REGISTER_ENUM(kMTR_OnBeat);
    YX_REGISTER_ENUM(kMTR_OnMeasure);
}

namespace {

// The sound category; kept resident when the last reference goes.
Rs_Descriptor MusicDescriptor(const char* name, const char* extension, const char* description, uint32_t hashStart,
                              RsManager* manager) {
    return Rs_Descriptor{name, extension, description, hashStart, kRsCategoryAudio, 0, 0, kRsKindTextRecord, manager};
}

void SanitiseSet(MusicSet& set, TextInputDataStream&) { set.AfterRead(); }

// The getter hands out a copy and the setter merges through Fill, so no entry read from text
// reaches the table with an uncut key.
MusicNameMap NamesOf(const MusicNameTable& table) { return table.names; }
void FillNames(MusicNameTable& table, const MusicNameMap& entries) { table.Fill(entries); }

}  // namespace

// ---- MusicState

const AttributeList& MusicState::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<MusicState, Object>([](AttributeDeclarer<MusicState>& d) {
        RegisterMusicTransitionRuleNames();  // TransitionRule is read by name
        d.Member("MusicCue", &MusicState::musicCue);
        d.Member("IsMultiChannel", &MusicState::isMultiChannel);
        d.Member("Loops", &MusicState::loops);
        d.Member("TransitionRule", &MusicState::transitionRule);
        d.Member("Tempo", &MusicState::tempo);
        d.Add(new FiniteAttribute<float>(MemberOffset<MusicState>(&MusicState::leadInTime), "LeadInTime", "MusicState"));
        d.Add(new FiniteAttribute<Range<float>>(MemberOffset<MusicState>(&MusicState::loopPoints), "LoopPoints", "MusicState"));
        d.Add(new FiniteAttribute<Range<float>>(MemberOffset<MusicState>(&MusicState::loopInterval), "LoopInterval", "MusicState"));
        d.Add(new FiniteAttribute<float>(MemberOffset<MusicState>(&MusicState::soloDuckAmount), "SoloDuckAmount", "MusicState"));
        d.Member("KeyName", &MusicState::keyName);
        d.Member("ParameterSettings", &MusicState::parameterSettings);
        d.Member("AutoTransitionState", &MusicState::autoTransitionState);
        d.Add(new FiniteAttribute<float>(MemberOffset<MusicState>(&MusicState::autoTransitionTime), "AutoTransitionTime", "MusicState"));
    });
}

bool MusicState::Sanitise(const char* where, const Name& state) {
    bool clean = true;
    // Times count down from these: a negative or non-finite one would never
    // expire or would expire at once by accident of its sign.
    const auto time = [&](float& value, const char* field) {
        // The finiteness test is needed beside the sign test, because positive infinity would pass
        // the latter.
        if (std::isfinite(value) && value >= 0.0f)
            return;
        Trace::Printf(TT_Sound, TL_Warning, "%s: music state '%s' has %s %g; it reads as 0", where, state.CStr(), field,
                      double(value));
        value = 0.0f;
        clean = false;
    };
    time(leadInTime, "LeadInTime");
    // Loop points get no order check, unlike the interval below: a maximum at or below the minimum
    // simply means there is no loop region.
    time(loopPoints.min, "LoopPoints minimum");
    time(loopPoints.max, "LoopPoints maximum");
    time(loopInterval.min, "LoopInterval minimum");
    time(loopInterval.max, "LoopInterval maximum");
    time(autoTransitionTime, "AutoTransitionTime");
    // Must follow the repairs above, since a NaN would make this comparison false and slip
    // through. An interval of 5 to 2 becomes 5 to 5; one of 2 to -3 first becomes 2 to 0, then 2
    // to 2.
    if (loopInterval.max < loopInterval.min) {
        Trace::Printf(TT_Sound, TL_Warning, "%s: music state '%s' has a LoopInterval whose maximum is below its minimum",
                      where, state.CStr());
        loopInterval.max = loopInterval.min;
        clean = false;
    }
    for (MusicParameterSetting& setting : parameterSettings) {
        float& value = setting.Get<1>();
        // Only finiteness counts here: a negative parameter value is kept, where a negative time
        // is not.
        if (std::isfinite(value))
            continue;
        Trace::Printf(TT_Sound, TL_Warning, "%s: music state '%s' sets parameter '%s' to a non-finite value; it reads as 0",
                      where, state.CStr(), setting.Get<0>().CStr());
        value = 0.0f;
        clean = false;
    }
    // Falls back to the field's default of 1, not to 0 as the other values do.
    if (!std::isfinite(soloDuckAmount)) {
        soloDuckAmount = 1.0f;
        clean = false;
    }
    return clean;
}

// ---- MusicStateTable

int32_t MusicStateTable::IndexOf(const Name& name) const {
    const uint32_t* index = m_index.Find(name);
    return index != nullptr ? int32_t(*index) : -1;
}

const MusicState* MusicStateTable::Find(const Name& name) const {
    const int32_t index = IndexOf(name);
    return index >= 0 ? &m_entries[uint32_t(index)].value : nullptr;
}

MusicState* MusicStateTable::Find(const Name& name) {
    const int32_t index = IndexOf(name);
    return index >= 0 ? &m_entries[uint32_t(index)].value : nullptr;
}

// The result points into m_entries, so do not hold it across another append or a Clear, which may
// move or destroy the entry.
MusicState* MusicStateTable::FindOrAppend(const Name& name) {
    if (MusicState* found = Find(name))
        return found;
    Entry entry;
    entry.key = name;
    // The position returned here is what the index stores. Taking out any entry but the last would
    // shift those behind it and leave their stored positions wrong.
    const int32_t index = m_entries.PushBack(entry);
    if (index < 0)
        return nullptr;
    if (!m_index.Set(name, uint32_t(index))) {
        // Undoes the append so that array and index still agree. Otherwise iteration would meet a
        // state that no lookup finds, and a second try would append the name again.
        m_entries.RemoveAt(uint32_t(index));
        return nullptr;
    }
    return &m_entries[uint32_t(index)].value;
}

void MusicStateTable::Clear() {
    m_entries.Clear();
    m_index.Clear();
}

bool TextValue<MusicStateTable>::Write(TextOutputDataStream& stream, const MusicStateTable& table) {
    return text_detail::WriteTable<Name, MusicState>(stream, table);
}

bool TextValue<MusicStateTable>::Read(TextInputDataStream& stream, MusicStateTable& table) {
    // Holds the names met during this read only. FindOrAppend answers alike for a name repeated in
    // the text and for one the table already held; this tells them apart. For a text giving A, B,
    // A, the second A gets the first one's entry, reset, so the order stays A, B.
    HashTable<Name, bool> seen;
    return text_detail::ReadTable<Name, MusicState>(stream, table, [&](const Name& key) {
        MusicState* state = table.FindOrAppend(key);
        // A name given again in this text starts from the defaults: the
        // later entry replaces the earlier whole, in its place.
        if (state != nullptr && seen.Find(key) != nullptr)
            *state = MusicState();
        seen.Set(key, true);
        return state;
    });
}

// ---- MusicSet

const AttributeList& MusicSet::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<MusicSet, Object>([](AttributeDeclarer<MusicSet>& d) {
        d.Add(new FiniteAttribute<float>(MemberOffset<MusicSet>(&MusicSet::minTimeBetweenStates), "MinTimeBetweenStates",
                                         "MusicSet"));
        d.Member("MusicStates", &MusicSet::musicStates);
        d.Member("SequenceMusicStates", &MusicSet::sequenceMusicStates);
    });
}

void MusicSet::AfterRead() {
    // Both tests are needed: NaN compares false with 0, and positive infinity is not below it.
    if (!std::isfinite(minTimeBetweenStates) || minTimeBetweenStates < 0.0f) {
        Trace::Printf(TT_Sound, TL_Warning, "Music set: MinTimeBetweenStates %g reads as 0",
                      double(minTimeBetweenStates));
        minTimeBetweenStates = 0.0f;
    }
    // The answer of Sanitise is not used: it repairs the entry in place, and a set with mended
    // states is kept like any other.
    for (MusicStateTable::Entry& entry : musicStates)
        entry.value.Sanitise("Music set", entry.key);
}

// Declared sizes seed the type hash (the first 32-bit layouts).
Rs_Descriptor& MusicSet::StaticRsDescriptor() {
    static Rs_Descriptor descriptor = MusicDescriptor("MusicSet", "Music", "Describes a set of musical pieces.", 40,
                                                      &RsRecordManager<MusicSet>(kMEMTAG_GameRsrc));
    // Being the initialiser of a local static, Register runs once, on the first call, and later
    // calls return the same descriptor. The descriptor above is static too, so it outlives the
    // registration that refers to it.
    static Rs_Descriptor& registered =
        RsTextRecord<MusicSet, RsTextForm::Record, &SanitiseSet>::Register(descriptor);
    return registered;
}

// ---- MusicNameTable

const AttributeList& MusicNameData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<MusicNameData, Object>([](AttributeDeclarer<MusicNameData>& d) {
        d.Member("SongLineCode", &MusicNameData::songLineCode);
        d.Member("ArtistLineCode", &MusicNameData::artistLineCode);
    });
}

const AttributeList& MusicNameTable::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<MusicNameTable, Object>([](AttributeDeclarer<MusicNameTable>& d) {
        // Reading fills a temporary table and hands it to Fill, which cuts
        // the keys.
        d.Accessor<MusicNameMap>("MusicNameData", &NamesOf, &FillNames);
    });
}

void MusicNameTable::Fill(const MusicNameMap& entries) {
    for (const auto& entry : entries) {
        const char* text = entry.key.CStr();
        const size_t length = std::strlen(text);
        Name key = entry.key;
        // A key of exactly 30 characters is kept as it is; one of 31 loses its last. Two long
        // names that share their first 30 characters therefore end up under one key, and the one
        // met later in the iteration supplies the value.
        if (length > kKeyLength) {
            char cut[kKeyLength + 1];
            std::memcpy(cut, text, kKeyLength);
            // memcpy copies only the 30 characters, and Intern needs a terminated string, hence
            // the extra element in the buffer.
            cut[kKeyLength] = 0;
            key = Name::Intern(cut);
        }
        names.Set(key, entry.value);
    }
}

Rs_Descriptor& MusicNameTable::StaticRsDescriptor() {
    static Rs_Descriptor descriptor = MusicDescriptor("MusicNameTable", "MName", "Music wav names -> display linecodes",
                                                      32, &RsRecordManager<MusicNameTable>(kMEMTAG_GameRsrc));
    static Rs_Descriptor& registered = RsTextRecord<MusicNameTable, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// These references exist for their initialisers, which register both types during static
// initialisation. Without them a type would be registered only once something called its
// StaticRsDescriptor.
[[maybe_unused]] static const Rs_Descriptor& s_musicSetDescriptor = MusicSet::StaticRsDescriptor();
[[maybe_unused]] static const Rs_Descriptor& s_musicNameDescriptor = MusicNameTable::StaticRsDescriptor();

}  // namespace Yx
