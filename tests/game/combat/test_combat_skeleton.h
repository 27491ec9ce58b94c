// The skeleton and blend stack of a combat test.
//
// CombatSkeletonDouble gives an entity a skeleton of named joints with
// parents and offsets: a rig built from the list (parents first), the
// skeleton over it, the entity's CoSkeleton (hit capsules, the hidden-joint
// mask, joint attachment, attachment slots) and the root blend stack. A
// second entity hangs under it with AddSlave (its skeleton-parent), and its
// joint queries then answer from this root.
//
// RecordingClipNode: a blend node that records what a caller gave it (clip,
// loop flag, hold-loop flag, loop section, start time, rate, hold-last-frame
// flag) and plays until the test ends it by hand (End); the stack's delete
// listener is asked before it goes, and its destruction is logged after.
// Its complete listener is told (by the stack, after the evaluation) when
// it ends; Loop makes the next update wrap the clip once, telling its loop
// listener, whose false answer stops the looping (the node argument is
// null: a recording node is not a control node). GetPhase answers the
// fraction the test sets, else the play time.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "animation/anim_resource.h"
#include "animation/blend_node.h"
#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "animation/locomotion/co_locomotion_animation.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "core/transform.h"
#include "game/rules/test_service_doubles.h"
#include "object/entity/entity.h"
#include "object/entity/entity_ref.h"
#include "resources/rs_ref.h"

namespace Yx::test {

struct CombatJoint {
    const char* name;
    int32_t parent;  // -1: a root
    vec3 offset;     // in the parent's frame
};

class CombatSkeletonDouble {
public:
    CombatSkeletonDouble(Entity& owner, std::initializer_list<CombatJoint> joints) : m_owner(&owner) {
        for (const CombatJoint& joint : joints) {
            JointTransform local;
            local.SetIdentity();
            local.translation = vec4(joint.offset, 0.0f);
            rig.AddJoint(Name::Intern(joint.name), joint.parent, local);
        }
        auto* component = new CoSkeleton();
        if (!owner.AddComponent(component)) {
            delete component;
            return;
        }
        component->AdoptSkeleton(new Skeleton(&rig));
        skeleton = component->GetSkeleton();
        stack = component->GetBlendStack();
        // The stance layer takes its base stance once a skeleton exists (as
        // at entity creation); that set-up is not a call under test.
        auto* animation = owner.GetComponent<CoLocomotionAnimation>();
        if (animation != nullptr && animation->GetCurrentStance() == nullptr && animation->GetBaseStance().IsValid()) {
            const size_t calls = test::ServiceCalls().size();
            animation->SetStance(animation->GetBaseStance().Get(), 0.0f);
            test::ServiceCalls().resize(calls);
        }
    }
    // The skeleton goes before the rig it was made from.
    ~CombatSkeletonDouble() {
        if (CoSkeleton* component = Component())
            component->AdoptSkeleton(nullptr);
    }
    CombatSkeletonDouble(const CombatSkeletonDouble&) = delete;
    CombatSkeletonDouble& operator=(const CombatSkeletonDouble&) = delete;

    // The owner's skeleton component (null once the owner is gone).
    CoSkeleton* Component() const { return CoSkeleton::Of(m_owner.Peek()); }

    // Gives slave a skeleton component without a skeleton of its own that
    // hangs under this one's owner.
    CoSkeleton* AddSlave(Entity& slave) const {
        auto* component = new CoSkeleton();
        if (!slave.AddComponent(component)) {
            delete component;
            return nullptr;
        }
        component->SetSkeletonParent(m_owner.Peek());
        return component;
    }

    Rig rig;
    // The component's own (null once the owner is gone).
    Skeleton* skeleton = nullptr;
    BlendStack* stack = nullptr;

private:
    EntityRef m_owner;
};

// Stands for a clip node that plays nothing: a node of the clip kind must be
// a BlendNode_Control (the composition samples it), so this one is a node
// without children that claims no joint.
class RecordingClipNode : public BlendNode {
public:
    explicit RecordingClipNode(const RsRef<AnimResource>& clip, bool loop = false, float startTime = -1.0f)
        : BlendNode(kKind_Composite), clip(clip), loop(loop), startTime(startTime) {}
    ~RecordingClipNode() override { LogServiceCall("RecordingClipNode::~RecordingClipNode"); }

    // The clip ends at the next update.
    void End() { m_ended = true; }
    // The clip wraps at the next update, overshoot seconds past its end.
    void Loop(float overshoot = 0.0f) {
        m_wrap = true;
        m_overshoot = overshoot;
    }

    BlendNode* Clone(const AnimMap*) override { return nullptr; }
    bool CopyStateTo(const AnimMap*, BlendNode*) override { return false; }
    bool Update(float weight, float dt) override {
        if (m_ended)
            return false;
        time += dt * rate;
        if (m_wrap) {
            m_wrap = false;
            if (loopListener != nullptr && !loopListener->OnLoop(nullptr, m_overshoot, holdLoop))
                loop = false;
        }
        JoinActiveNodes(weight);
        return true;
    }
    bool FireEvents(uint8_t*) override { return false; }
    void FlushEvents() override {}
    float GetPhase() const override { return fraction >= 0.0f ? fraction : time; }
    void SetPhase(float fraction) override { seekFraction = fraction; }

    RsRef<AnimResource> clip;
    bool loop = false;
    bool holdLoop = false;
    bool holdLastFrame = false;
    float loopStart = 0.0f;
    float loopEnd = 0.0f;
    // Seconds; -1: now.
    float startTime = -1.0f;
    float rate = 1.0f;
    float time = 0.0f;
    float seekFraction = -1.0f;
    // The clip fraction GetPhase answers (0 to 1); -1: the play time.
    float fraction = -1.0f;
    BlendNode_Control::LoopListener* loopListener = nullptr;

private:
    bool m_ended = false;
    bool m_wrap = false;
    float m_overshoot = 0.0f;
};

// Logs the deletions the stack asks about, then lets them happen.
class LoggingDeleteListener : public BlendNode::DeleteListener {
public:
    bool OnNodeDelete(BlendNode* node) override {
        LogServiceCall("DeleteListener::OnNodeDelete");
        return true;
    }
};

// Logs the completions the stack reports.
class LoggingCompleteListener : public BlendNode::CompleteListener {
public:
    void OnNodeComplete(BlendNode* node) override { LogServiceCall("CompleteListener::OnNodeComplete"); }
};

// Logs each wrap and answers keepLooping.
class LoggingLoopListener : public BlendNode_Control::LoopListener {
public:
    bool OnLoop(BlendNode_Control* node, float overshoot, bool windowActive) override {
        LogServiceCall("LoopListener::OnLoop %g %d", double(overshoot), windowActive);
        return keepLooping;
    }
    bool keepLooping = true;
};

}  // namespace Yx::test
