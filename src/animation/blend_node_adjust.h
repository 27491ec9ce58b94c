// A procedural node that composes offsets onto joints: the ground tilt of a
// character's root.
#pragma once

#include <cstdint>

#include "animation/blend_node_procedural.h"
#include "core/array.h"
#include "core/name.h"
#include "core/quat.h"
#include "core/vec3.h"

namespace Yx {

// Each entry's offset (translation, rotation, unit scale) is composed as the
// child of its joint's local or model-space transform, in full whenever the
// node is active: the claimed weights do not scale it. Threading: the
// setters on the main thread between evaluations.
class BlendNode_Adjust : public BlendNode_Procedural {
public:
    struct AdjustJoint {
        Name joint;
        vec3 translation;
        quat rotation = quat::Identity();
        uint8_t jointIndex = kNoJoint;  // set by Bind
        // Composed onto the local transform (true) or the model-space one.
        uint8_t local = 0;
    };

    // One entry per name, at most maxCount; each a zero offset in model space.
    BlendNode_Adjust(uint32_t maxCount, const Name* joints, uint32_t count);

    // The entry of joint: this offset, composed locally from now on. Unknown
    // joint: nothing.
    void SetJointOffset(const Name& joint, const vec3& translation, const quat& rotation);
    uint32_t EntryCount() const { return m_entries.Count(); }
    const AdjustJoint& Entry(uint32_t index) const { return m_entries[index]; }
    // For owners that write an entry themselves (a model-space offset, say);
    // main thread, between evaluations.
    AdjustJoint& Entry(uint32_t index) { return m_entries[index]; }

    void Bind(Skeleton* skeleton) override;
    // Joints at or above the detail level's count are skipped; the walk goes
    // on to the next entry.
    void ApplyToPose(float* claimed) override;

private:
    Array<AdjustJoint> m_entries{kMEMTAG_AnimRuntime};
};

}  // namespace Yx
