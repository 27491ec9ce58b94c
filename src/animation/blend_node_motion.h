// BlendNode_Motion: the blend node that picks and blends locomotion clips by
// movement speed.
#pragma once

#include <cstdint>

#include "animation/blend_node.h"
#include "core/array.h"

namespace Yx {

class BlendNode_Control;

// Two lists of clip nodes, forward and backward, each sorted by rising clip
// speed (the motion speed of the clip's resource). SetSpeed picks the clip
// just faster than the speed asked for (the primary) and the one before it
// (the secondary), weights them by where the speed lies between theirs and
// scales their playback speeds to match; an update plays the secondary in
// step with the primary's phase.
//
// Ownership: the node owns its clip nodes. Threading: as every node
// (blend_node.h); SetSpeed on the main thread between evaluations.
class BlendNode_Motion : public BlendNode {
public:
    struct Clip {
        BlendNode_Control* node = nullptr;
        float clipSpeed = 0.0f;
    };

    BlendNode_Motion();
    ~BlendNode_Motion() override;

    std::unique_ptr<NodeIterator> CreateIterator() const override;
    // The primary's (0 without one).
    float GetPhase() const override;
    void SetPhase(float fraction) override;
    // A motion node with a clone of every clip of both lists (each with the
    // id of the clip it copies), listed by its own clip's motion speed; a
    // clip that cannot be cloned is left out.
    BlendNode* Clone(const AnimMap* remap) override;
    // Points the clone's primary and secondary at the clones of this node's,
    // copies both weights and the speed, and each clip's state into its
    // clone where the ids match. False when clone is not a motion node.
    bool CopyStateTo(const AnimMap* remap, BlendNode* clone) override;
    // The primary at its weight × weight, then the secondary placed at the
    // primary's phase and updated at its weight × weight. Always true.
    bool Update(float weight, float dt) override;
    // The primary, then the secondary; true when either covers every base
    // joint.
    bool FireEvents(uint8_t* mask) override;
    void FlushEvents() override;
    void Bind(Skeleton* skeleton) override;
    void Unbind() override;

    // Takes a clip node into the forward (or backward) list at its clip
    // speed, after those not faster.
    bool AddClip(BlendNode_Control* clip, bool backward = false);
    // Selects and weights the clips for speed (units per second; negative
    // plays the backward list). A clip whose clip speed is not above 0 (an
    // in-place clip) plays at speed 1.
    void SetSpeed(float speed);
    float GetSpeed() const { return m_speed; }

    const Array<Clip>& ForwardClips() const { return m_forward; }
    const Array<Clip>& BackwardClips() const { return m_backward; }
    BlendNode_Control* GetPrimary() const { return m_primary; }
    BlendNode_Control* GetSecondary() const { return m_secondary; }
    float PrimaryWeight() const { return m_primaryWeight; }
    float SecondaryWeight() const { return m_secondaryWeight; }

    // The largest clip speed of a list (0 when empty).
    static float GetMaxClipSpeed(const Array<Clip>& clips);
    // Clears the translation bit of the root-motion flags of every clip.
    static void ClearTranslationFlags(Array<Clip>& clips);

private:
    template <class Fn>
    void ForEachClip(Fn&& fn) const;

    Array<Clip> m_forward;
    Array<Clip> m_backward;
    BlendNode_Control* m_primary = nullptr;
    BlendNode_Control* m_secondary = nullptr;
    float m_primaryWeight = 0.0f;
    float m_secondaryWeight = 0.0f;
    float m_speed = 0.0f;
};

}  // namespace Yx
