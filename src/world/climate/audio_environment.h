// AudioEnvironment: the sound of a place: a background sound that plays in
// every weather, one per weather kind, the reverb preset, the sound groups
// that must stay loaded while it is in use, and the ambient music. The
// climate manager keeps a stack of them beside its climates.
//
// Ownership: environments belong to the resource system (RsObjectManager).
#pragma once
#include <cstdint>

#include "audio/data/music_data.h"
#include "audio/data/sound_cue.h"
#include "core/array.h"
#include "core/name.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"
#include "world/climate/climate.h"

namespace Yx {

class AudioEnvironment : public RTTIObject {
    YX_RTTI_DECLARE(AudioEnvironment)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // The background of weather kind (kWEATHER_Default's for a kind outside
    // 0 to 6 or one whose cue is empty or does not resolve).
    const SoundCue& BackgroundFor(int32_t kind) const;

    SoundCue persistantBackground;
    SoundCue backgrounds[kWeatherKindCount];
    Name reverbPreset;
    Array<Name> soundGroups;
    MusicSetRef ambientMusic;
};

using AudioEnvironmentRef = RsRef<AudioEnvironment>;

}  // namespace Yx
