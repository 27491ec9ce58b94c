/*
 * Makes a unit trail its creator and fetch pickups for it, through three states that share the
 * creator and the chosen pickup on the controller. Scores decide between following and pathing,
 * and scoring PathingToResource also stores the pickup that its OnEnter walks to. Within reach,
 * pathing turns automatic selection off and switches to GatheringResource directly. That state's
 * OnThink collects for the creator, reselects and turns automatic selection on again, so these two
 * states have to be changed together.
 */
#include "game/components/co_controller_resource_gather_ai.h"

#include "animation/animation_actions.h"
#include "game/combat/co_damageable.h"
#include "game/components/co_resource.h"
#include "navigation/co_navigation.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/state_machine.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "sim/sim_world.h"

namespace Yx {

YX_RTTI_DEFINE(CoControllerResourceGatherAI, CoControllerAI)
YX_RTTI_DEFINE(CoControllerResourceGatherAI::FollowingCreator, CoControllerAI::BaseState)
YX_RTTI_DEFINE(CoControllerResourceGatherAI::PathingToResource, CoControllerAI::BaseState)
YX_RTTI_DEFINE(CoControllerResourceGatherAI::GatheringResource, CoControllerAI::BaseState)

const AttributeList& CoControllerResourceGatherAI::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoControllerResourceGatherAI, CoControllerAI>(
        [](AttributeDeclarer<CoControllerResourceGatherAI>& d) {
            using C = CoControllerResourceGatherAI;
            constexpr const char* kRecord = "CoControllerResourceGatherAI";
            // The defaults given below equal the member initialisers in the class; keep the two in
            // step.
            const auto distance = [&](float C::*member, const char* name, float value, const char* help) {
                d.Add(new FiniteAttribute<float>(MemberOffset<C>(member), name, kRecord))
                    .SetDefault(Any::MakeFloat(value))
                    .SetDescription(help);
            };
            distance(&C::maxDistanceToCreator, "MaxDistanceToCreator", 25.0f,
                     "Always stay at least this close to your creator");
            distance(&C::distanceTolerance, "DistanceTolerance", 5.0f, "Pathing distance tolerance.");
            distance(&C::maxDistanceToResource, "MaxDistanceToResource", 15.0f,
                     "Max distance to travel for a resource.");
            distance(&C::pickupResourceDistance, "PickupResourceDistance", 5.0f,
                     "Distance we need to be to the resource before it's picked up.");
            d.Member("GatherAnim", &C::gatherAnim).SetDescription("Animation to play when gathering a resource.");
        });
}

namespace {

// An entity without a transform counts as standing at the origin, so distances stay defined.
vec3 GathererPosition(const Entity& entity) {
    CoTransform* transform = entity.GetCoTransform();
    return transform != nullptr ? transform->GetAbsPosition() : vec3(0.0f, 0.0f, 0.0f);
}

// Squared to save the root; callers square their limits before comparing.
float GatherDistanceSquared(const Entity& a, const Entity& b) {
    return (GathererPosition(a) - GathererPosition(b)).LengthSquared();
}

CoControllerResourceGatherAI& GathererOf(const State& state) {
    // The cast is unchecked: these states may only be used in the state list of this controller or
    // a class derived from it.
    return *static_cast<CoControllerResourceGatherAI*>(state.GetOwner());
}

// Switches machine to its state of type S (a reselection when it has none).
template <class S>
void SwitchToState(StateMachine& machine) {
    if (State* state = machine.FindState(S::StaticType()))
        machine.SwitchTo(state);
}

// An entity that goes with its controller: killed through its damageable,
// else destroyed.
void KillUnit(Entity& unit) {
    if (CoDamageable* damageable = CoDamageable::Of(&unit))
        damageable->Kill(kDAMAGE_Ranged, nullptr);
    else
        unit.Destroy();
}

}  // namespace

CoControllerResourceGatherAI* CoControllerResourceGatherAI::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoControllerResourceGatherAI>() : nullptr;
}

CoResource* CoControllerResourceGatherAI::FindNearestResource() {
    Entity* self = GetEntity();
    Entity* creator = GetCreator();
    auto* world = self != nullptr ? dynamic_cast<SimWorld*>(self->GetWorld()) : nullptr;
    if (creator == nullptr || world == nullptr)
        return nullptr;
    // Serves as both limit and running minimum. With the default 15 it starts at 225; a pickup 10
    // away lowers it to 100, after which one 12 away (144) is refused.
    float best = maxDistanceToResource * maxDistanceToResource;
    const float creatorLimit = maxDistanceToCreator * maxDistanceToCreator;
    CoResource* found = nullptr;
    for (Component* component : world->UncachedComponents()) {
        auto* resource = RTTICast<CoResource>(component);
        Entity* entity = resource != nullptr ? resource->GetEntity() : nullptr;
        if (entity == nullptr || !resource->alive)
            continue;
        const float toUnit = GatherDistanceSquared(*entity, *self);
        // The minimum shrinks only when both tests pass, so a close pickup that is too far from
        // the creator cannot hide a farther one that qualifies.
        if (toUnit < best && GatherDistanceSquared(*entity, *creator) < creatorLimit) {
            best = toUnit;
            found = resource;
        }
    }
    return found;
}

// ---- FollowingCreator.

float CoControllerResourceGatherAI::FollowingCreator::GetScore() {
    // The orphan score outranks pathing's 0.65, which brings the unit into this state, where Tick
    // ends it. With a creator, 0.11 gives way as soon as a pickup qualifies.
    return GathererOf(*this).GetCreator() != nullptr ? kFollowScore : kOrphanScore;
}

void CoControllerResourceGatherAI::FollowingCreator::OnEnter() { GathererOf(*this).weaponActiveTime = 0.0f; }

void CoControllerResourceGatherAI::FollowingCreator::Tick(float) {
    CoControllerResourceGatherAI& gatherer = GathererOf(*this);
    Entity* self = gatherer.GetEntity();
    if (self == nullptr)
        return;
    Entity* creator = gatherer.GetCreator();
    if (creator == nullptr) {
        KillUnit(*self);
        // Nothing may follow the kill, since the unit may be gone.
        return;
    }
    CoNavigation* navigation = CoNavigation::Of(self);
    // While navigation still has an action under its root no new order is given, so the unit is
    // not sent off afresh on every tick.
    if (navigation == nullptr ||
        (navigation->GetStateMachine() != nullptr && navigation->GetStateMachine()->GetRootAction().FirstChild()))
        return;
    // By default 0.33 * 25 = 8.25, compared as 68.06: a unit 9 away (81) starts walking, one 8
    // away (64) stays.
    const float reach = kFollowShare * gatherer.maxDistanceToCreator;
    if (GatherDistanceSquared(*self, *creator) > reach * reach) {
        navigation->skipPathMoveHook = 1;
        navigation->PathToEntity(creator, vec3(0.0f, 0.0f, 0.0f), false, gatherer.distanceTolerance,
                                 gatherer.distanceTolerance, true);
    }
}

// ---- PathingToResource.

float CoControllerResourceGatherAI::PathingToResource::GetScore() {
    CoControllerResourceGatherAI& gatherer = GathererOf(*this);
    CoResource* resource = gatherer.FindNearestResource();
    if (resource == nullptr)
        return 0.0f;
    // A side effect of scoring: OnEnter and Tick rely on the pickup stored here. A score of 0
    // leaves the earlier one in place.
    gatherer.SetResource(resource->GetEntity());
    return kPathScore;
}

void CoControllerResourceGatherAI::PathingToResource::OnEnter() {
    CoControllerResourceGatherAI& gatherer = GathererOf(*this);
    CoNavigation* navigation = CoNavigation::Of(gatherer.GetEntity());
    Entity* resource = gatherer.GetResource();
    if (navigation == nullptr || resource == nullptr)
        return;
    // Drops the move towards the creator that FollowingCreator may have started.
    navigation->AbortMove();
    navigation->PathToEntity(resource, vec3(0.0f, 0.0f, 0.0f), false, -1.0f, -1.0f, true);
}

void CoControllerResourceGatherAI::PathingToResource::Tick(float) {
    CoControllerResourceGatherAI& gatherer = GathererOf(*this);
    StateMachine& machine = *GetStateMachine();
    Entity* self = gatherer.GetEntity();
    Entity* resource = gatherer.GetResource();
    // The pickup or the creator can go while the unit walks. Reselecting then finds another
    // pickup, or falls back to FollowingCreator, which also handles a lost creator.
    if (self == nullptr || resource == nullptr || gatherer.GetCreator() == nullptr) {
        machine.SelectBestState();
        return;
    }
    const float reach = gatherer.pickupResourceDistance;
    if (GatherDistanceSquared(*self, *resource) < reach * reach) {
        machine.SetInterval(0.0f);
        // GatheringResource scores -1, so an automatic reselection would replace it before its
        // clip had ended. Its OnThink restores both settings.
        machine.SetAutoSelect(false);
        SwitchToState<GatheringResource>(machine);
        return;
    }
    CoNavigation* navigation = CoNavigation::Of(self);
    // Navigation that has gone idle outside the pickup distance is given the same order again;
    // otherwise the unit would stand short of its goal.
    if (navigation != nullptr && navigation->wasIdle)
        navigation->PathToEntity(resource, vec3(0.0f, 0.0f, 0.0f), false, -1.0f, -1.0f, true);
}

// ---- GatheringResource.

void CoControllerResourceGatherAI::GatheringResource::OnEnter() {
    CoControllerResourceGatherAI& gatherer = GathererOf(*this);
    // Without a clip nothing is queued, so there is no animation for OnThink to wait for.
    if (gatherer.gatherAnim.IsValid())
        GetStateMachine()->GetRootAction().AddChild(new PlayAnimAction(gatherer.gatherAnim));
}

void CoControllerResourceGatherAI::GatheringResource::OnThink(float) {
    CoControllerResourceGatherAI& gatherer = GathererOf(*this);
    Entity* creator = gatherer.GetCreator();
    // Both are looked up again because either may have gone during the clip. In that case nothing
    // is collected, but the reselection below still takes place.
    if (CoResource* resource = CoResource::Of(gatherer.GetResource()); resource != nullptr && creator != nullptr)
        resource->Collect(creator);
    StateMachine& machine = *GetStateMachine();
    // Asked for explicitly, as automatic selection is still off. The three lines after it undo
    // what PathingToResource::Tick set; without them the unit would get no further automatic
    // reselection.
    machine.SelectBestState();
    machine.SetInterval(CoControllerAI::kReselectInterval);
    machine.SetTimer(0.0f);
    machine.SetAutoSelect(true);
}

}  // namespace Yx
