// Timed events of animation clips: the base of every event kind, the loop
// window marker and the key that places an event in a clip's track.
#pragma once

#include <cstdint>

#include "animation/anim_resource.h"
#include "core/name.h"
#include "core/quat.h"
#include "core/transform.h"
#include "core/vec3.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_ref.h"

namespace Yx {

class Entity;
class Skeleton;

// An event of a clip, attached to a joint (or to the entity itself) with an
// offset. Clip data names the concrete kind; only AnimEvent and classes
// derived from it are ever created from it.
//
// Ownership: a clip's events belong to the keys of its track and are never
// changed after loading, so several evaluations may read one at once. A
// firing works on its own copy (MakeFiredCopy), which the skeleton triggers,
// updates, stops and deletes.
class AnimEvent : public RTTIObject {
    YX_RTTI_DECLARE(AnimEvent)
public:
    static constexpr uint8_t kNoJoint = 255;

    static const AttributeList& GetAttributeList();

    AnimEvent() = default;
    AnimEvent(const AnimEvent& other) = default;

    // A new copy of the event, of its own class. Null when memory runs out.
    virtual AnimEvent* Clone() const = 0;
    // Called every tick while the event runs (dt: the tick's seconds); true
    // while it still has something running.
    virtual bool Update(Skeleton* /*context*/, Entity* /*entity*/, float /*dt*/) { return false; }
    // Performs the event.
    virtual void Trigger(Skeleton* context, Entity* entity) = 0;
    // Ends what the event started; immediate: without a fade.
    virtual void Stop(bool /*immediate*/) {}

    // The copy a clip node queues when it fires this event: a clone that
    // carries the clip and has its joint still to resolve for the skeleton it
    // fires on. Null when memory runs out.
    AnimEvent* MakeFiredCopy(const RsRef<AnimResource>& clip) const;
    bool IsFiredCopy() const { return m_firedCopy; }

    // The rig index of JointName in context, or -1: none for an empty name,
    // a joint the rig lacks, or one the current detail level does not
    // evaluate. Only a fired copy caches a found index; a clip's own event
    // stays unresolved, since skeletons of other rigs play the same clip.
    int32_t ResolveJoint(Skeleton& context);
    // The event's world position and rotation: the offset in its joint's
    // model frame (when it resolves), then in the owner's frame.
    Transform ComputeTransform(Skeleton& context);

    Name jointName;                    // empty: the entity itself
    uint8_t jointIndex = kNoJoint;     // cached by ResolveJoint
    bool useTransform = false;         // for the tools; not read here
    vec3 position;                     // in the joint's frame
    quat rotation = quat::Identity();  // in the joint's frame
    RsRef<AnimResource> clip;          // on a fired copy: the clip that fired it

private:
    bool m_firedCopy = false;
};

// A marker for the tools: firing it does nothing.
class AnimEvent_LoopWindow : public AnimEvent {
    YX_RTTI_DECLARE(AnimEvent_LoopWindow)
public:
    AnimEvent* Clone() const override;
    void Trigger(Skeleton* /*context*/, Entity* /*entity*/) override {}
};

// One event of a clip's track at its time. Owns its event; a copy holds a
// clone of it.
struct AnimEventKey : Object {
    YX_RECORD_DECLARE(AnimEventKey)
public:
    static const AttributeList& GetAttributeList();

    AnimEventKey() = default;
    AnimEventKey(const AnimEventKey& other);
    AnimEventKey(AnimEventKey&& other) noexcept;
    AnimEventKey& operator=(const AnimEventKey& other);
    AnimEventKey& operator=(AnimEventKey&& other) noexcept;
    ~AnimEventKey();

    AnimEvent* event = nullptr;  // owned; may be null
    float time = 0.0f;           // seconds into the clip
};

}  // namespace Yx
