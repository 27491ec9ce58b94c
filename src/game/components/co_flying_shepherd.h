// CoFlyingShepherd: the flying flock. Its agents fly under the shepherd's
// steering and may land on free "Perch" attachment points of the joint
// owner's skeleton, rest there breathing and take off again (at random,
// when the owner moves, when it was damaged lately or when a player comes
// near). A flying agent cross-fades two wing clips as it climbs or dives
// and plays a ranged attack clip near its first influence.
//
// Chances are stored as trunc(value x 8192), saturated to [0, 8192], and
// tested against the low 13 bits of one draw. Lock-step as CoShepherd; the
// ranged attack pick draws SimRandom() in every flying agent update when
// the stance has ranged attack clips. Threading: main thread, inside the
// Game world's tick.
#pragma once
#include <cstdint>

#include "animation/attachment_slots.h"
#include "animation/blend_node.h"
#include "game/components/co_shepherd.h"

namespace Yx {

class FlyingFlockAgent : public FlockAgent, public BlendNode::DeleteListener {
public:
    // Detaches from the watched nodes and releases the perch.
    ~FlyingFlockAgent() override;
    void ResetMotion() override;
    // Clears whichever watched pointer refers to node.
    bool OnNodeDelete(BlendNode* node) override;
    // Watches node in slot (null clears the slot).
    void Watch(BlendNode*& slot, BlendNode* node);

    BlendNode* animationNode = nullptr;  // take-off, landing or breathing
    BlendNode* attackNode = nullptr;
    AttachmentSlotRef perch;
};

class CoFlyingShepherd : public CoShepherd {
    YX_RTTI_DECLARE(CoFlyingShepherd)
public:
    static const AttributeList& GetAttributeList();
    static constexpr uint32_t kChanceScale = 8192;

    // trunc(value x 8192) saturated to [0, 8192]; NaN is 0.
    static uint32_t ChanceFromValue(float value);
    static float ValueFromChance(uint32_t chance) { return float(chance) / float(kChanceScale); }

    // Attributes.
    uint32_t randomTakeOffChancePerTick = 0;
    uint32_t randomLandingChancePerTick = 0;
    uint32_t movingTakeOffChancePerTick = 409;
    float damageAgitationTime = 5.0f;  // seconds
    float landingAttachDistance = 0.2f;
    float landingDecelerationRate = 1.5f;
    float landingAnimationDistance = 0.75f;
    float attackAnimationDistance = 0.0f;
    bool shouldFleePerchFromPlayer = false;
    float distToPlayerAtWhichToFleePerch = 50.0f;

protected:
    bool SpawnAgent() override;
    void UpdateAgents(float dt) override;
    FlockAgent* CreateAgent(Entity& entity, bool ownsEntity, FlockAgentState state) override;
    float UpdateAgent(FlockAgent& agent, int32_t index, float dt) override;
    void OnAgentMoved(FlockAgent& agent, int32_t index, float dt, const vec3& dir) override;

    bool ShouldLand(FlyingFlockAgent& agent);
    bool ShouldTakeOff(FlyingFlockAgent& agent);
    void TakeOff(FlyingFlockAgent& agent);
    void UpdatePerched(FlyingFlockAgent& agent, int32_t index, float dt);
    void UpdateLanding(FlyingFlockAgent& agent, int32_t index, float dt);
    void UpdateTakingOff(FlyingFlockAgent& agent, int32_t index, float dt);
    bool FindPerch(FlyingFlockAgent& agent);

private:
    bool PlayerIsNear() const;
    bool JointOwnerIsStill() const;
    // One draw tested against chance.
    bool Chance(uint32_t chance);
    // The first influence is present and its entity is the owner.
    bool FirstInfluenceIsOwner() const;

    float m_playerDistanceSquared = 0.0f;
    float m_fleeDistanceSquared = 0.0f;
};

}  // namespace Yx
