/*
 * Publishes the values of the VoiceSettings read last and keeps the start times of dialog.
 * PostRead copies a freshly read object's members into one process-wide state, and the accessors
 * hand out references into it, so a reader needs no resource object. The start times sit in the
 * same state but live by other rules: a read leaves them alone, while PrepareVoicesForGame clears
 * them.
 */
#include "dialogue/voice_settings.h"

#include "core/memory_tag.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_manager.h"
#include "resources/rs_text_record.h"

namespace Yx {

YX_RTTI_DEFINE(VoiceSettings, RTTIObject)

namespace {

struct LastStartKey {
    int32_t world = 0;
    Name name;
    friend bool operator==(const LastStartKey& a, const LastStartKey& b) {
        return a.world == b.world && a.name == b.name;
    }
};

// Mixes in both fields that operator== compares, so equal keys hash alike; the same name in worlds
// 0 and 1 makes two entries.
struct LastStartHash {
    uint32_t operator()(const LastStartKey& key) const {
        return HashInt2(Hash<Name>()(key.name), uint32_t(key.world));
    }
};

struct PublishedState {
    PublishedVoiceSettings values;
    HashTable<Name, float> intervals;
    HashTable<LastStartKey, float, LastStartHash> lastStarts;
};

// Built on the first call, so code that runs during static initialisation can reach the state
// whatever the order of the files.
PublishedState& VoiceState() {
    static PublishedState state;
    return state;
}

}  // namespace

const AttributeList& VoiceSettings::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<VoiceSettings, RTTIObject>([](AttributeDeclarer<VoiceSettings>& d) {
        d.Member("DialogSetIntervals", &VoiceSettings::dialogSetIntervals);
        d.Member("GlobalPostLinePauseRange", &VoiceSettings::globalPostLinePauseRange)
            .SetDescription("Time between saying any new types of dialog sets");
        d.Member("WinPercent", &VoiceSettings::winPercent)
            .SetDescription("Need to be winning by this percent before winning/losing dialog will trigger");
        d.Member("SeeEventDistance", &VoiceSettings::seeEventDistance)
            .SetDescription("How far to broadcast voice see events");
        d.Member("SeeEventMsgInterval", &VoiceSettings::seeEventMsgInterval)
            .SetDefault(Any::MakeFloat(10.0f))
            .SetDescription("How frequently can broadcast spammy see event messages");
    });
}

Rs_Descriptor& VoiceSettings::StaticRsDescriptor() {
    static RsObjectManager<VoiceSettings> manager(kMEMTAG_GameRsrc);
    static Rs_Descriptor descriptor{"VoiceSettings",
                                    "Voice",
                                    "Global voice playback settings",
                                    60,
                                    kRsCategoryAudio,
                                    0,
                                    0,
                                    kRsKindTextRecord,
                                    &manager};
    static Rs_Descriptor& registered = RsTextRecord<VoiceSettings>::Register(descriptor);
    return registered;
}

// Runs the registration during static initialisation; the function's own statics make later calls
// return the same descriptor without registering again.
[[maybe_unused]] static const Rs_Descriptor& s_voiceSettingsDescriptor = VoiceSettings::StaticRsDescriptor();

void VoiceSettings::PostRead(TextInputDataStream& stream) {
    RTTIObject::PostRead(stream);
    PublishedState& state = VoiceState();
    // Wholly replaced: a read without intervals holds nothing back afterwards.
    state.intervals = dialogSetIntervals;
    state.values.postLinePauseMin = globalPostLinePauseRange.min;
    state.values.postLinePauseMax = globalPostLinePauseRange.max;
    state.values.winPercent = winPercent;
    state.values.seeEventDistance = seeEventDistance;
    state.values.seeEventMsgInterval = seeEventMsgInterval;
}

const PublishedVoiceSettings& CurrentVoiceSettings() { return VoiceState().values; }

const HashTable<Name, float>& DialogSetIntervals() { return VoiceState().intervals; }

// The pointer leads into the table itself, so it must not be kept past ClearDialogLastStarts.
const float* FindDialogLastStart(int32_t world, const Name& name) {
    return VoiceState().lastStarts.Find(LastStartKey{world, name});
}

// A later start overwrites the earlier: after 12 and then 20 seconds, 20 is left. When no entry
// can be had, the start goes unrecorded.
void SetDialogLastStart(int32_t world, const Name& name, float seconds) {
    if (float* time = VoiceState().lastStarts.FindOrInsert(LastStartKey{world, name}))
        *time = seconds;
}

void ClearDialogLastStarts() { VoiceState().lastStarts.Clear(); }

void PrepareVoicesForGame() {
    const RsRef<VoiceSettings> settings = RsRef<VoiceSettings>::Resolve(kVoiceSettingsResource);
    // The result is dropped because reading the object already publishes its values. If the name
    // does not resolve, the values published before stay, and the start times are still cleared.
    if (settings.IsValid())
        settings.GetOrLoad();
    ClearDialogLastStarts();
}

}  // namespace Yx
