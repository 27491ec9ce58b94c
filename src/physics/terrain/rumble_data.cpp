/*
 * Describes the rumble's fields to reflection and passes a rumble on to the input records when it
 * would be felt.
 */
#include "physics/terrain/rumble_data.h"

#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"
#include "sim/lockstep/input_records.h"

namespace Yx {

YX_RECORD_DEFINE(RumbleData)

const AttributeList& RumbleData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<RumbleData, Object>([](AttributeDeclarer<RumbleData>& d) {
        // The defaults here repeat the member initialisers in the struct, so change both together.
        // With all of them untouched the duration is 0 and Play does nothing.
        d.Member("Duration", &RumbleData::duration)
            .SetDefault(Any::MakeFloat(0.0f))
            .SetDescription("How long does the rumble last?");
        d.Member("LowFrequencyStrength", &RumbleData::lowFrequencyStrength)
            .SetDefault(Any::MakeFloat(1.0f))
            .SetDescription("Strength of the burly shake. (0-1)");
        d.Member("HighFrequencyStrength", &RumbleData::highFrequencyStrength)
            .SetDefault(Any::MakeFloat(1.0f))
            .SetDescription("Strength of the buzzy shake. (0-1)");
        d.Member("Priority", &RumbleData::priority)
            .SetDefault(Any::MakeFloat(0.5f))
            .SetDescription("Determines if the rumble is more important than an active rumble and thus replaces it");
    });
}

// Looks up the shared input records and leaves the decision to the overload below.
void RumbleData::Play(const Entity* entity) const { Play(entity, InputRecords::Get()); }

void RumbleData::Play(const Entity* entity, InputRecords& records) const {
    // One strength above zero is enough: 0 and 0.4 for 2 seconds still plays. A NaN duration fails
    // the comparison and plays nothing.
    if (duration > 0.0f && (lowFrequencyStrength > 0.0f || highFrequencyStrength > 0.0f))
        records.RumbleForEntity(entity, lowFrequencyStrength, highFrequencyStrength, duration, priority);
}

}  // namespace Yx
