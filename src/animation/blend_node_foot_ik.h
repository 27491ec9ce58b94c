// A procedural node that fits a walking character's legs to the ground and
// tracks when each foot plants.
#pragma once

#include <cstdint>

#include "animation/blend_node_procedural.h"
#include "animation/leg_setup.h"
#include "core/array.h"
#include "core/quat.h"
#include "core/vec3.h"
#include "core/vec4.h"

namespace Yx {

class ClosestHitRayQuery;
class Entity;
struct FootIKLeg;

// For each leg: probes the ground under the ankle, bends hip and knee to put
// the ankle on it, turns the ankle to the slope, and tracks planting so the
// owner can play footsteps and lock planted feet.
//
// Ownership: the node owns its leg records (kMEMTAG_AnimRuntime), made by
// Bind and freed by Unbind. Threading: Bind, Update and the setters on the
// main thread; ApplyToPose (with its ray casts) in the evaluation job; the
// owner reads the leg states after the evaluation has finished.
class BlendNode_FootIK : public BlendNode_Procedural {
public:
    static constexpr uint32_t kMaxLegs = 8;
    // The collision filter information of the ground probes.
    static constexpr uint32_t kGroundFilterInfo = 21;

    struct LegState {
        FootIKLeg* leg = nullptr;  // null when the leg's joints are missing
        vec3 plantPosition;        // world ankle position at the last plant
        float plantTimer = 0.0f;   // 0 at each plant; for the owner
        bool planted = false;
        bool footstep = false;  // planted during this evaluation
        bool suppressFootstep = false;
        bool changed = false;  // planted changed at least once
    };

    // Copies the leg setups, at most kMaxLegs: further legs are dropped with
    // a log line naming owner (which may be null).
    BlendNode_FootIK(const Array<LegSetup>& legs, bool alignAnkles, const Entity* owner = nullptr);
    ~BlendNode_FootIK() override;

    // The rotation of the character's up direction (its root's ground
    // alignment).
    void SetRootAdjust(const quat& rotation);
    // A change unplants every foot and keeps the next plant silent.
    void SetLockPlanted(bool lock);
    // False: only the planted tracking runs and the pose is left alone.
    void SetIKEnabled(bool enabled) { m_ikEnabled = enabled; }
    void SetDebugFootsteps(bool debug) { m_debugFootsteps = debug; }

    uint32_t LegCount() const { return m_legs.Count(); }
    const LegSetup& Leg(uint32_t index) const { return m_legs[index]; }
    const LegState& GetLegState(uint32_t index) const { return m_states[index]; }
    bool IKEnabled() const { return m_ikEnabled; }
    bool AlignAnkles() const { return m_alignAnkles; }
    bool LockPlanted() const { return m_lockPlanted; }
    bool RootAdjusted() const { return m_rootAdjusted; }

    // Clears every footstep, then the procedural weight update.
    bool Update(float weight, float dt) override;
    // Makes a record for each leg whose hip, knee and ankle exist, from the
    // rig's reference pose; such a leg adds its three joints to the list.
    void Bind(Skeleton* skeleton) override;
    void Unbind() override;
    void ApplyToPose(float* claimed) override;

    // Casts start -> end (physics frame) for the ground. On a hit answers
    // true with the fraction, pulled back toward the start by the hit
    // shape's convex radius as seen along the ray, and the normal (xyz unit
    // length, plane distance in w). Null query: no hit.
    static bool ProbeGround(const ClosestHitRayQuery* query, const vec3& start, const vec3& end, float& fraction,
                            vec4& normal);

private:
    void FreeLegs();

    Array<LegSetup> m_legs;
    LegState m_states[kMaxLegs];
    bool m_ikEnabled = true;
    bool m_alignAnkles;
    bool m_lockPlanted = false;
    bool m_debugFootsteps = false;
    bool m_rootAdjusted = false;
    quat m_rootAdjust = quat::Identity();
};

}  // namespace Yx
