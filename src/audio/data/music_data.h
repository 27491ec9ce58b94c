// Music data: a MusicSet resource is one piece of interactive music, a
// table of named MusicStates, each naming the cue that plays while it is
// current, how the cue loops and re-triggers, the event parameters it sets,
// when the music may leave it (anytime, on a beat or on a measure of its
// tempo) and an optional automatic follow-on state. The music player
// (audio/music_player.h) moves between the states of its current set.
//
// MusicNameTable maps music wave names to the line codes of a song's title
// and artist; it is loaded and written, and nothing looks names up in it.
//
// Both are sound-category resources of text data that stay resident until
// the audio shut-down unloads the category; the records never change after
// loading. Presentation only: nothing of the simulation reads them.
#pragma once
#include <cstdint>

#include "audio/data/sound_cue.h"
#include "core/array.h"
#include "core/hash_table.h"
#include "core/name.h"
#include "core/range.h"
#include "core/tuple.h"
#include "dialogue/line_codes/line_code.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "object/text/text_value.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

// When a requested change away from a state may happen.
enum MusicTransitionRules : int32_t {
    kMTR_Anytime = 0,    // at the next player update
    kMTR_OnBeat = 1,     // just after a beat of the state's cue
    kMTR_OnMeasure = 2,  // just after a measure (four beats)
};

// Enters the kMTR_ names in the enumeration registry (repeatable): the
// music data reads them, and the script enum export makes them globals.
void RegisterMusicTransitionRuleNames();

// An event parameter by name and the value it takes while a state is current.
using MusicParameterSetting = Tuple<Name, float>;

struct MusicState : Object {
    YX_RECORD_DECLARE(MusicState)
public:
    static const AttributeList& GetAttributeList();

    // Mends what a file may hold: negative or non-finite times and ranges
    // read as 0, non-finite parameter values as 0, each reported under
    // where and the state's name. True when nothing needed mending.
    bool Sanitise(const char* where, const Name& state);

    SoundCue musicCue;
    bool isMultiChannel = false;  // kept with the state; nothing depends on it
    bool loops = true;
    MusicTransitionRules transitionRule = kMTR_OnMeasure;
    uint32_t tempo = 0;  // beats per minute; 0: no beat synchronisation
    float leadInTime = 0.0f;  // s from the cue's start to its first beat
    Range<float> loopPoints;    // s; a region only when max > min
    Range<float> loopInterval;  // s of silence after the cue's length before it re-triggers
    float soloDuckAmount = 1.0f;  // kept with the state; nothing depends on it
    Name keyName;                 // kept with the state; nothing depends on it
    Array<MusicParameterSetting> parameterSettings;
    Name autoTransitionState;
    float autoTransitionTime = 0.0f;  // s after the cue starts; 0: never
};

// The states of a set by name, in authoring order: a name read again
// replaces the earlier entry whole, in its place. The order is what a
// sequenced set follows.
class MusicStateTable {
public:
    struct Entry {
        Name key;
        MusicState value;
    };

    uint32_t Count() const { return m_entries.Count(); }
    bool IsEmpty() const { return m_entries.IsEmpty(); }
    const Entry& At(uint32_t index) const { return m_entries[index]; }
    // The index of name, or -1.
    int32_t IndexOf(const Name& name) const;
    const MusicState* Find(const Name& name) const;
    MusicState* Find(const Name& name);
    // The state of name, appended (with the defaults) when absent; null
    // when the table cannot grow.
    MusicState* FindOrAppend(const Name& name);
    void Clear();

    const Entry* begin() const { return m_entries.begin(); }
    const Entry* end() const { return m_entries.end(); }
    Entry* begin() { return m_entries.begin(); }
    Entry* end() { return m_entries.end(); }

private:
    Array<Entry> m_entries;
    HashTable<Name, uint32_t> m_index;
};

// "{ Name = MusicState { ... }; ... }"; a name given twice keeps the later
// record whole, in the earlier one's place.
template <>
struct TextValue<MusicStateTable> {
    static constexpr bool kSupported = true;
    static bool Write(TextOutputDataStream& stream, const MusicStateTable& table);
    static bool Read(TextInputDataStream& stream, MusicStateTable& table);
};

struct MusicSet : Object {
    YX_RECORD_DECLARE(MusicSet)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();
    // Sanitises every state (MusicState::Sanitise).
    void AfterRead();

    float minTimeBetweenStates = 30.0f;  // s before a beat or measure change away from a state
    MusicStateTable musicStates;
    bool sequenceMusicStates = false;
};

using MusicSetRef = RsRef<MusicSet>;

struct MusicNameData : Object {
    YX_RECORD_DECLARE(MusicNameData)
public:
    static const AttributeList& GetAttributeList();

    LineCode songLineCode;
    LineCode artistLineCode;
};

using MusicNameMap = HashTable<Name, MusicNameData>;

struct MusicNameTable : Object {
    YX_RECORD_DECLARE(MusicNameTable)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // Wave names are cut to this many characters.
    static constexpr uint32_t kKeyLength = 30;
    // Inserts every entry of entries, in its iteration order, under its key
    // cut to kKeyLength characters; an equal key's value is replaced and
    // entries already in the table stay.
    void Fill(const MusicNameMap& entries);

    MusicNameMap names;
};

}  // namespace Yx
