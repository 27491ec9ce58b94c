// Combat's reads of gib descriptions, answered from the GibData records.
#include "game/buffs/buffs_gameplay.h"
#include "game/buffs/gib_data.h"

namespace Yx {

namespace {

// The static cast is unchecked, so a reference that is not empty must hold a GibData. An empty one
// gives null, which the four readers below turn into a zero count or a false answer.
const GibData* ResolveGibData(const GibDataRef& gibs) {
    return gibs.IsEmpty() ? nullptr : static_cast<const GibData*>(gibs.Get());
}

}  // namespace

uint32_t BuffsCombatGameplay::GibDamageStateCount(const GibDataRef& gibs) const {
    const GibData* data = ResolveGibData(gibs);
    return data != nullptr ? data->damageStates.Count() : 0;
}

// Writes out only when it answers true. With three states, indices 0 to 2 are copied and 3 is
// refused.
bool BuffsCombatGameplay::GetGibDamageState(const GibDataRef& gibs, uint32_t index, GibDamageState& out) const {
    const GibData* data = ResolveGibData(gibs);
    if (data == nullptr || index >= data->damageStates.Count())
        return false;
    data->damageStates[index].CopyTo(out);
    return true;
}

uint32_t BuffsCombatGameplay::GibPartCount(const GibDataRef& gibs) const {
    const GibData* data = ResolveGibData(gibs);
    return data != nullptr ? data->dismembermentParts.Count() : 0;
}

// The index runs over the dismemberment parts, so its bound is GibPartCount, and a refused index
// leaves out untouched.
bool BuffsCombatGameplay::GetGibPart(const GibDataRef& gibs, uint32_t index, GibDismembermentPart& out) const {
    const GibData* data = ResolveGibData(gibs);
    if (data == nullptr || index >= data->dismembermentParts.Count())
        return false;
    data->dismembermentParts[index].CopyTo(out);
    return true;
}

}  // namespace Yx
