// CoControllerResourceGatherAI: the controller of a servant unit that stays
// near its creator, walks to pickups (CoResource) near both and collects
// them for the creator after its gather animation. Its three states are
// listed together in a prototype's state list: FollowingCreator (0.11, 1.0
// once the creator is gone, and then the unit dies), PathingToResource
// (0.65 while a pickup qualifies) and GatheringResource (never by score).
//
// Lock-step: the creator, the chosen pickup and the states are Game-world
// state; the search walks the world's uncached components in their order,
// which changes alike on every peer. Threading: main thread, inside the
// Game world's tick.
#pragma once

#include "animation/anim_resource.h"
#include "game/ai/co_controller_ai.h"
#include "object/entity/entity_ref.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoResource;

class CoControllerResourceGatherAI : public CoControllerAI {
    YX_RTTI_DECLARE(CoControllerResourceGatherAI)
public:
    static const AttributeList& GetAttributeList();
    // Scores of the two states that scoring picks.
    static constexpr float kFollowScore = 0.11f;
    static constexpr float kOrphanScore = 1.0f;
    static constexpr float kPathScore = 0.65f;
    // The unit follows beyond this share of MaxDistanceToCreator.
    static constexpr float kFollowShare = 0.33f;

    class FollowingCreator;
    class PathingToResource;
    class GatheringResource;

    static CoControllerResourceGatherAI* Of(const Entity* entity);

    // The entity the unit serves (null: none).
    void SetCreator(Entity* creator) { m_creator.Set(creator); }
    Entity* GetCreator() { return m_creator.Get(); }
    Entity* GetResource() { return m_resource.Get(); }
    void SetResource(Entity* resource) { m_resource.Set(resource); }

    // The alive pickup of the unit's world nearest the unit, closer than
    // MaxDistanceToResource to it and than MaxDistanceToCreator to the
    // creator (the earlier on a tie); null without a creator or a match.
    CoResource* FindNearestResource();

    // Attributes (world units).
    float maxDistanceToCreator = 25.0f;
    float distanceTolerance = 5.0f;
    float maxDistanceToResource = 15.0f;
    float pickupResourceDistance = 5.0f;
    RsRef<AnimResource> gatherAnim;

private:
    EntityRef m_creator;
    EntityRef m_resource;
};

class CoControllerResourceGatherAI::FollowingCreator : public CoControllerAI::BaseState {
    YX_RTTI_DECLARE(FollowingCreator)
public:
    float GetScore() override;
    void OnEnter() override;
    void Tick(float dt) override;
};

class CoControllerResourceGatherAI::PathingToResource : public CoControllerAI::BaseState {
    YX_RTTI_DECLARE(PathingToResource)
public:
    float GetScore() override;
    void OnEnter() override;
    void Tick(float dt) override;
};

class CoControllerResourceGatherAI::GatheringResource : public CoControllerAI::BaseState {
    YX_RTTI_DECLARE(GatheringResource)
public:
    float GetScore() override { return -1.0f; }
    void OnEnter() override;
    void OnThink(float dt) override;
};

}  // namespace Yx
