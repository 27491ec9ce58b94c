// MissionData: the data of a mission by name (its objects, objectives and
// settings). Declared with what the rules use of it: its lookup by mission
// name. Until the mission data resources exist every name answers the null
// reference, so a mission made by name has no data (no domain objects) and
// its script still runs.
#pragma once
#include "core/name.h"
#include "resources/rs_ref.h"

namespace Yx {

class MissionData {
public:
    // The data of the mission name; the null reference when there is none.
    static RsRef<MissionData> Find(const Name& name);
};

using MissionDataRef = RsRef<MissionData>;

}  // namespace Yx
