/*
 * Publishes the fields of LegSetup to reflection under fixed string names, which are separate from
 * the C++ member names: renaming a member leaves its string alone, while changing a string changes
 * the name that reflection knows.
 */
#include "animation/leg_setup.h"

#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RECORD_DEFINE(LegSetup)

const AttributeList& LegSetup::GetAttributeList() {
    // Static, so the returned reference stays valid after the call.
    static AttributeListHolder holder;
    return holder.Get<LegSetup, Object>([](AttributeDeclarer<LegSetup>& d) {
        d.Member("HipJoint", &LegSetup::hipJoint);
        d.Member("KneeJoint", &LegSetup::kneeJoint);
        d.Member("AnkleJoint", &LegSetup::ankleJoint);
        d.Member("ToeJoint", &LegSetup::toeJoint);
        d.Member("KneeMinCosAngle", &LegSetup::kneeMinCosAngle);
        d.Member("KneeMaxCosAngle", &LegSetup::kneeMaxCosAngle);
        d.Member("FootPlantedScale", &LegSetup::footPlantedScale);
        d.Member("FootRaisedScale", &LegSetup::footRaisedScale);
        d.Member("MaxExtensionScale", &LegSetup::maxExtensionScale);
        d.Member("KneeFwd", &LegSetup::kneeFwd);
        d.Member("TriggerFX", &LegSetup::triggerFX);
        d.Member("TriggerSound", &LegSetup::triggerSound);
    });
}

}  // namespace Yx
