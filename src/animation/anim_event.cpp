/*
 * Clones clip events for firing and places them in the world through a skeleton. ComputeTransform
 * relies on ResolveJoint, which reads or fills the joint cache of a fired copy but writes nothing
 * to a clip's own event. Keys hold their events by raw pointer, so their copy, move and destructor
 * code must keep a single owner for each event.
 */
#include "animation/anim_event.h"

#include <utility>

#include "animation/skeleton.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(AnimEvent, RTTIObject)
YX_RTTI_DEFINE(AnimEvent_LoopWindow, AnimEvent)
YX_RECORD_DEFINE(AnimEventKey)

const AttributeList& AnimEvent::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AnimEvent, RTTIObject>([](AttributeDeclarer<AnimEvent>& d) {
        d.Member("JointName", &AnimEvent::jointName);
        d.Member("Position", &AnimEvent::position);
        d.Member("UseTransform", &AnimEvent::useTransform).SetDescription("Use the transform from Maya");
        d.Member("Rotation", &AnimEvent::rotation);
    });
}

AnimEvent* AnimEvent::MakeFiredCopy(const RsRef<AnimResource>& firingClip) const {
    AnimEvent* copy = Clone();
    if (copy == nullptr)
        return nullptr;
    // Clone carries the cached index over, so copying an event that has already fired would
    // otherwise keep a joint found on another skeleton.
    copy->jointIndex = kNoJoint;
    copy->clip = firingClip;
    copy->m_firedCopy = true;
    return copy;
}

int32_t AnimEvent::ResolveJoint(Skeleton& context) {
    if (jointName.IsEmpty())
        return -1;
    if (m_firedCopy && jointIndex != kNoJoint)
        return jointIndex;
    const int32_t joint = context.FindJoint(jointName);
    // A miss is not cached, so the next call searches again and can succeed once the level
    // includes the joint.
    if (joint < 0 || joint >= context.LevelJointCount())
        return -1;
    if (m_firedCopy)
        jointIndex = static_cast<uint8_t>(joint);
    return joint;
}

Transform AnimEvent::ComputeTransform(Skeleton& context) {
    Transform result{position, rotation};
    const int32_t joint = ResolveJoint(context);
    // Without a joint the offset goes straight into the owner's frame. With identity rotations,
    // offset (1,0,0), joint at (0,2,0) and owner at (10,0,0) give (1,2,0) here, then (11,2,0)
    // below.
    if (joint >= 0) {
        const JointTransform& model = context.GetJointModelTransform(joint);
        result.position = model.translation.xyz() + quat::Rotate(result.position, model.rotation);
        result.rotation = model.rotation * result.rotation;
    }
    const Transform& owner = context.GetOwnerTransform();
    result.position = owner.position + quat::Rotate(result.position, owner.rotation);
    result.rotation = owner.rotation * result.rotation;
    return result;
}

AnimEvent* AnimEvent_LoopWindow::Clone() const { return new AnimEvent_LoopWindow(*this); }

const AttributeList& AnimEventKey::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AnimEventKey, Object>([](AttributeDeclarer<AnimEventKey>& d) {
        d.Member("Time", &AnimEventKey::time);
        d.OwnedObject("Event", &AnimEventKey::event);
    });
}

AnimEventKey::AnimEventKey(const AnimEventKey& other)
    : Object(other), event(other.event != nullptr ? other.event->Clone() : nullptr), time(other.time) {}

// The source is left with null, so its destructor deletes nothing.
AnimEventKey::AnimEventKey(AnimEventKey&& other) noexcept
    : Object(other), event(std::exchange(other.event, nullptr)), time(other.time) {}

AnimEventKey& AnimEventKey::operator=(const AnimEventKey& other) {
    if (this != &other) {
        AnimEvent* copy = other.event != nullptr ? other.event->Clone() : nullptr;
        delete event;
        event = copy;
        time = other.time;
    }
    return *this;
}

AnimEventKey& AnimEventKey::operator=(AnimEventKey&& other) noexcept {
    // Without this test a self-move would delete the event and then take back the dangling
    // pointer.
    if (this != &other) {
        delete event;
        event = std::exchange(other.event, nullptr);
        time = other.time;
    }
    return *this;
}

AnimEventKey::~AnimEventKey() { delete event; }

}  // namespace Yx
