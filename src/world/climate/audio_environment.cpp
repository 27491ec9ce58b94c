/*
 * Describes the background sounds, reverb, sound groups and music of an area as a reflected text
 * resource. The attribute list maps names in the data to members, and the descriptor registers the
 * type with the resource system. BackgroundFor then picks the sound for a kind of weather.
 */
#include "world/climate/audio_environment.h"

#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_manager.h"
#include "resources/rs_text_record.h"

namespace Yx {

YX_RTTI_DEFINE(AudioEnvironment, RTTIObject)

const AttributeList& AudioEnvironment::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AudioEnvironment, RTTIObject>([](AttributeDeclarer<AudioEnvironment>& d) {
        // The strings are the names the data is matched by, so their spelling must stay as it is,
        // this one included.
        d.Member("PersistantBackground", &AudioEnvironment::persistantBackground);
        d.FixedArray("Backgrounds", &AudioEnvironment::backgrounds, &typeid(TypesOfWeather));
        d.Member("ReverbPreset", &AudioEnvironment::reverbPreset);
        d.Member("SoundGroups", &AudioEnvironment::soundGroups);
        d.Member("AmbientMusic", &AudioEnvironment::ambientMusic);
    });
}

Rs_Descriptor& AudioEnvironment::StaticRsDescriptor() {
    // Function statics are built in order on the first call: the manager, the descriptor that
    // points to it, then the registration. Later calls return the same registered descriptor.
    static RsObjectManager<AudioEnvironment> manager(kMEMTAG_Sound);
    static Rs_Descriptor descriptor{"AudioEnvironment",
                                    "AEnv",
                                    "Data that describes an audio environment.",
                                    116,
                                    kRsCategoryAudio,
                                    0,
                                    0,
                                    kRsKindTextRecord,
                                    &manager};
    static Rs_Descriptor& registered = RsTextRecord<AudioEnvironment>::Register(descriptor);
    return registered;
}

// Calls the function during static initialisation, so the type is registered even if nothing else
// asks for it.
[[maybe_unused]] static const Rs_Descriptor& s_audioEnvironmentDescriptor = AudioEnvironment::StaticRsDescriptor();

// The range is tested before indexing, so -1 or kWeatherKindCount never reaches the array. A kind
// without a valid cue also takes the default, which is returned untested and may itself be
// invalid. The reference points into this object.
const SoundCue& AudioEnvironment::BackgroundFor(int32_t kind) const {
    // A stored or forced kind outside the table takes the default sound.
    if (kind >= 0 && kind < int32_t(kWeatherKindCount) && backgrounds[kind].IsValid())
        return backgrounds[kind];
    return backgrounds[kWEATHER_Default];
}

}  // namespace Yx
