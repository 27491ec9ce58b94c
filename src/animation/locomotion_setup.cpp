/*
 * Publishes the members of two plain records to reflection, one holding stance references and one
 * holding joint names. Each GetAttributeList keeps a function-local static holder and passes it a
 * lambda that pairs a string with a member pointer, so prototypes and scripts address the members
 * by those strings. The joint record also has a constructor, which fills in default names.
 */
#include "animation/locomotion_setup.h"

#include "animation/blend_node_control.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RECORD_DEFINE(CoreStanceSet)

const AttributeList& CoreStanceSet::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoreStanceSet, Object>([](AttributeDeclarer<CoreStanceSet>& d) {
        // The string is the reflected name and is independent of the C++ identifier: changing it
        // changes what prototypes and scripts must write.
        d.Member("GroundStance", &CoreStanceSet::groundStance)
            .SetDescription("The stance set to play while walking/running along the ground.");
        d.Member("BoostStance", &CoreStanceSet::boostStance).SetDescription("The stance set to play while boosting.");
        d.Member("SlidingStance", &CoreStanceSet::slidingStance)
            .SetDescription("The stance set to play while sliding.");
        // Sliding is declared before falling although the struct stores them the other way round;
        // binding by member pointer lets the two orders differ.
        d.Member("FallingStance", &CoreStanceSet::fallingStance)
            .SetDescription("The stance set to play while falling.");
        d.Member("FlyingStance", &CoreStanceSet::flyingStance).SetDescription("The stance set to play while flying.");
        d.Member("UnderGroundStance", &CoreStanceSet::underGroundStance)
            .SetDescription("The stance used while burrowing under ground.");
        d.Member("BlockStance", &CoreStanceSet::blockStance).SetDescription("The stance used while blocking.");
    });
}

YX_RECORD_DEFINE(GetUpSetup)

GetUpSetup::GetUpSetup()
    : rootJoint(BlendNode_Control::RootJointName()),
      shoulderJoint(Name::Intern("Rt_Shoulder")), spineTopJoint(Name::Intern("SpineTop")) {}

const AttributeList& GetUpSetup::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<GetUpSetup, Object>([](AttributeDeclarer<GetUpSetup>& d) {
        d.Member("RootJoint", &GetUpSetup::rootJoint);
        d.Member("ShoulderJoint", &GetUpSetup::shoulderJoint);
        d.Member("SpineTopJoint", &GetUpSetup::spineTopJoint);
    });
}

}  // namespace Yx
