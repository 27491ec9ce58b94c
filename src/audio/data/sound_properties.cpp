/*
 * Declares the reflected members of one sound event and mends values that later arithmetic could
 * not use. Sanitise works on the record in place, first on the single numbers, then on the two
 * ducking lists, and reports each mend with the cue's name. AudioProgrammerReport::AfterRead runs
 * it on the events of a report.
 */
#include "audio/data/sound_properties.h"

#include <cmath>

#include "core/trace.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_value.h"

namespace Yx {

YX_RECORD_DEFINE(SoundProperties)

const AttributeList& SoundProperties::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<SoundProperties, Object>([](AttributeDeclarer<SoundProperties>& d) {
        // projectIndex has no entry here: it is set when the record is copied into the cue table
        // and is not part of the data.
        d.Member("Id", &SoundProperties::id);
        d.Member("Is3D", &SoundProperties::is3D);
        d.Member("HeadRelative", &SoundProperties::headRelative);
        d.Member("Loops", &SoundProperties::loops);
        d.Member("UnloadOnSilence", &SoundProperties::unloadOnSilence);
        d.Member("Duration", &SoundProperties::duration);
        d.Member("RetriggerRadius", &SoundProperties::retriggerRadius);
        d.Member("CutoffRadius", &SoundProperties::cutoffRadius);
        d.Member("MaxRetriggerInstances", &SoundProperties::maxRetriggerInstances);
        d.Member("MinRetriggerTime", &SoundProperties::minRetriggerTime);
        d.Member("SoundDelayTime", &SoundProperties::soundDelayTime);
        // Entry i of DuckingVolumes belongs to entry i of CategoriesToDuck. The declarations do
        // not tie the two lengths together; Sanitise does.
        d.Member("CategoriesToDuck", &SoundProperties::categoriesToDuck);
        d.Member("DuckingVolumes", &SoundProperties::duckingVolumes);
        d.Member("DuckingSustainTime", &SoundProperties::duckingSustainTime);
        d.Member("DuckingReleaseTime", &SoundProperties::duckingReleaseTime);
        d.Member("Params", &SoundProperties::params);
        d.Member("Name", &SoundProperties::name);
    });
}

bool SoundProperties::Sanitise(const char* where) {
    bool clean = true;
    // Replaces only NaN and the infinities. A finite negative number passes, since -1 is itself
    // the default of several of these fields.
    const auto finite = [&](float& value, float fallback, const char* field) {
        if (std::isfinite(value))
            return;
        Trace::Printf(TT_Sound, TL_Warning, "%s: cue '%s' has a non-finite %s; it takes %g", where, name.CStr(), field,
                      double(fallback));
        value = fallback;
        clean = false;
    };
    // The fallbacks follow the struct's initialisers: an infinite retriggerRadius becomes -1, a
    // NaN duration 0.
    const SoundProperties defaults;
    finite(duration, defaults.duration, "Duration");
    finite(retriggerRadius, defaults.retriggerRadius, "RetriggerRadius");
    finite(cutoffRadius, defaults.cutoffRadius, "CutoffRadius");
    finite(minRetriggerTime, defaults.minRetriggerTime, "MinRetriggerTime");
    finite(soundDelayTime, defaults.soundDelayTime, "SoundDelayTime");
    finite(duckingSustainTime, defaults.duckingSustainTime, "DuckingSustainTime");
    finite(duckingReleaseTime, defaults.duckingReleaseTime, "DuckingReleaseTime");
    // A ducked category without a level of its own is left as it is (1).
    for (float& volume : duckingVolumes)
        finite(volume, 1.0f, "DuckingVolumes entry");

    // Three categories with two volumes give a shorter length of 2, and the third category is no
    // longer ducked.
    if (categoriesToDuck.Count() != duckingVolumes.Count()) {
        const uint32_t shorter =
            categoriesToDuck.Count() < duckingVolumes.Count() ? categoriesToDuck.Count() : duckingVolumes.Count();
        // Printed before the lists are cut, so that the message shows both lengths as they were
        // read.
        Trace::Printf(TT_Sound, TL_Warning, "%s: cue '%s' ducks %u categories with %u volumes; %u are used", where,
                      name.CStr(), categoriesToDuck.Count(), duckingVolumes.Count(), shorter);
        categoriesToDuck.Resize(shorter);
        duckingVolumes.Resize(shorter);
        clean = false;
    }
    return clean;
}

}  // namespace Yx
