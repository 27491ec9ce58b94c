/*
 * Tells the reflection system which members of SoundFilterData exist, under which names and with
 * which defaults. The five flags are declared as ordinary members, while the floats go through a
 * local helper that wraps each in a FiniteAttribute. The helper reads its defaults from a
 * default-constructed record, so those numbers are written only in the struct's initialisers. A
 * new float member needs its field in the struct and one more call of the helper.
 */
#include "audio/data/sound_filter_data.h"

#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"

namespace Yx {

YX_RECORD_DEFINE(SoundFilterData)

const AttributeList& SoundFilterData::GetAttributeList() {
    // Static, so that the holder outlives the call that hands out the reference.
    static AttributeListHolder holder;
    return holder.Get<SoundFilterData, Object>([](AttributeDeclarer<SoundFilterData>& d) {
        const SoundFilterData defaults;
        // Distances, targets and times reach the filters' cut-offs and the
        // categories' pitch: a non-finite value is refused, with a report,
        // and the member keeps its default.
        const auto number = [&](const char* name, float SoundFilterData::*member) {
            // The one member pointer gives both the offset the attribute works on and the value
            // read from defaults, so a name cannot end up with another member's default.
            d.Add(new FiniteAttribute<float>(MemberOffset<SoundFilterData>(member), name, "SoundFilterData"))
                .SetDefault(Any::MakeFloat(defaults.*member));
        };
        // The flags' defaults are written out instead of read from the record above; they must
        // change together with the struct's initialisers, which are false too.
        d.Member("PitchShiftGlobal", &SoundFilterData::pitchShiftGlobal).SetDefault(Any::Make(false));
        d.Member("LowpassGlobal", &SoundFilterData::lowpassGlobal).SetDefault(Any::Make(false));
        d.Member("HighpassGlobal", &SoundFilterData::highpassGlobal).SetDefault(Any::Make(false));
        d.Member("EmphasisGlobal", &SoundFilterData::emphasisGlobal).SetDefault(Any::Make(false));
        d.Member("TinnitusGlobal", &SoundFilterData::tinnitusGlobal).SetDefault(Any::Make(false));
        number("PitchShiftRadius", &SoundFilterData::pitchShiftRadius);
        number("PitchShiftInnerRadius", &SoundFilterData::pitchShiftInnerRadius);
        // Defaults to -1 octave, which is half the frequency (2 to the power of -1 is 0.5).
        number("PitchShiftTarget", &SoundFilterData::pitchShiftTarget);
        number("PitchShiftAttack", &SoundFilterData::pitchShiftAttack);
        number("PitchShiftSustain", &SoundFilterData::pitchShiftSustain);
        number("PitchShiftRelease", &SoundFilterData::pitchShiftRelease);
        number("LowpassRadius", &SoundFilterData::lowpassRadius);
        number("LowpassInnerRadius", &SoundFilterData::lowpassInnerRadius);
        // Defaults to 22000 Hz, above the range of hearing, so an unset lowpass target removes
        // next to nothing.
        number("LowpassTarget", &SoundFilterData::lowpassTarget);
        number("LowpassAttack", &SoundFilterData::lowpassAttack);
        number("LowpassSustain", &SoundFilterData::lowpassSustain);
        number("LowpassRelease", &SoundFilterData::lowpassRelease);
        number("HighpassRadius", &SoundFilterData::highpassRadius);
        number("HighpassInnerRadius", &SoundFilterData::highpassInnerRadius);
        number("HighpassTarget", &SoundFilterData::highpassTarget);
        number("HighpassAttack", &SoundFilterData::highpassAttack);
        number("HighpassSustain", &SoundFilterData::highpassSustain);
        number("HighpassRelease", &SoundFilterData::highpassRelease);
        number("EmphasisRadius", &SoundFilterData::emphasisRadius);
        number("EmphasisInnerRadius", &SoundFilterData::emphasisInnerRadius);
        // Defaults to 1, a scale that leaves a volume as it is.
        number("EmphasisTarget", &SoundFilterData::emphasisTarget);
        number("EmphasisAttack", &SoundFilterData::emphasisAttack);
        number("EmphasisSustain", &SoundFilterData::emphasisSustain);
        number("EmphasisRelease", &SoundFilterData::emphasisRelease);
        number("TinnitusRadius", &SoundFilterData::tinnitusRadius);
        number("TinnitusInnerRadius", &SoundFilterData::tinnitusInnerRadius);
        number("TinnitusTarget", &SoundFilterData::tinnitusTarget);
        number("TinnitusAttack", &SoundFilterData::tinnitusAttack);
        number("TinnitusSustain", &SoundFilterData::tinnitusSustain);
        number("TinnitusRelease", &SoundFilterData::tinnitusRelease);
    });
}

}  // namespace Yx
