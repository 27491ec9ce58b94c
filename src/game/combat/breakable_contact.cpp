// CoDamageableBase's keys and the rule by which a touching body breaks a
// breakable entity.
#include <atomic>

#include "game/combat/co_damageable.h"
#include "game/rules/rules_player_seams.h"
#include "navigation/co_obstacle_avoidance.h"
#include "object/entity/entity.h"
#include "object/reflection/any.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "object/text/finite_attribute.h"
#include "physics/character/character_proxy_owner.h"
#include "physics/character/co_physics_character.h"
#include "physics/components/co_physics.h"
#include "physics/world/collision_layers.h"

namespace Yx {

namespace {

// A required speed at or below this counts as no requirement.
constexpr float kMinBreakableSpeed = 1.0e-5f;
constexpr float kBigUnit = 1.0f;
constexpr int kFriendRelation = 1;
// The collision layer is the low five bits of the filter word.
constexpr uint32_t kLayerBits = 0x1Fu;

bool IsBigUnit(const CoPhysics& collider) { return collider.GetBigUnitValue() >= kBigUnit; }

bool BreaksOnContact(const Entity& breakable, const CoPhysics& toucher) {
    const CoDamageableBase* damageable = CoDamageableBase::Of(&breakable);
    return damageable != nullptr && damageable->MeetsBreakableContactCondition(&toucher);
}

// The roles swap here: the character is the toucher and the body is what may break. A character
// without a physics component breaks nothing.
bool CharacterBreaks(const Entity& character, const Entity& body) {
    const auto* physics = static_cast<const CoPhysics*>(Entity::GetComponent(&character, CoPhysics::StaticType()));
    return physics != nullptr && BreaksOnContact(body, *physics);
}

// Broken by a touch: killed at once, credited to nobody.
void KillBroken(Entity& body) {
    if (CoDamageableBase* damageable = CoDamageableBase::Of(&body))
        damageable->Kill(kDAMAGE_Normal, nullptr);
}

// A character's push and the avoidance's drive-through ask the same rule.
[[maybe_unused]] const bool g_breakableRulesInstalled = [] {
    // Runs during static initialisation, as the initialiser of a constant that exists for this
    // side effect.
    const CharacterBreakableRule rule{&CharacterBreaks, &KillBroken};
    SetCharacterBreakableRule(&rule);
    SetBreakableContactHook(&BreaksOnContact);
    return true;
}();

}  // namespace

void RegisterBreakableContactConditionsEnum() {
    YX_REGISTER_ENUM(kBCC_None);
    YX_REGISTER_ENUM(kBCC_BigUnits);
    YX_REGISTER_ENUM(kBCC_Vehicles);
    YX_REGISTER_ENUM(kBCC_AnyAI);
    YX_REGISTER_ENUM(kBCC_AnyContact);
    YX_REGISTER_ENUM(kBCC_AnyFriend);
}

Component* GetCoControllerAgent(const Entity* entity) {
    // Looked up until the agent's library has registered it, then kept; the
    // avoidance asks from its workers.
    static std::atomic<const RTTIType*> s_agent{nullptr};
    // The acquire pairs with the release below, so a worker that sees the pointer also sees the
    // type behind it. Two workers may both do the lookup at first; they then store the same
    // result.
    const RTTIType* agent = s_agent.load(std::memory_order_acquire);
    if (agent == nullptr) {
        agent = TypeRegistry::FindByName("CoControllerAgent");
        // A failed lookup stores null, which leaves the next call to try again.
        s_agent.store(agent, std::memory_order_release);
    }
    Component* controller = entity != nullptr ? entity->GetCachedComponent(kEntityCache_Controller) : nullptr;
    // Until the agent type is registered the answer is null, as it is for a controller of another
    // kind.
    return agent != nullptr && controller != nullptr && controller->IsA(*agent) ? controller : nullptr;
}

const AttributeList& CoDamageableBase::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoDamageableBase, Component>([](AttributeDeclarer<CoDamageableBase>& d) {
        using C = CoDamageableBase;
        d.Member("ContactBreakCondition", &C::contactBreakCondition)
            .SetDefault(Any::Make(kBCC_None))
            .SetDescription("If other than kBCC_None, determines what kind of unit may break this object by touching it");
        d.Add(new FiniteAttribute<float>(MemberOffset<C>(&C::minBreakableSpeed), "MinBreakableSpeed",
                                         "CoDamageableBase"))
            .SetDefault(Any::MakeFloat(0.0f))
            .SetDescription("Speed that collider must be going in order to trigger the breaking condition.  Currently "
                            "only used for vehicle collisions.");
    });
}

bool CoDamageableBase::MeetsBreakableContactCondition(const CoPhysics* collider) const {
    // A collider on the AI layer breaks nothing, whatever the condition says. Masking drops the
    // filter's other bits: 0x45 & 0x1F is layer 5.
    if (collider == nullptr || (collider->GetCollisionFilter() & kLayerBits) == uint32_t(kLAYER_AI))
        return false;
    // May be null; the cases below that use it test for that first.
    const Entity* other = collider->GetEntity();
    switch (contactBreakCondition) {
    case kBCC_BigUnits:
        return IsBigUnit(*collider);
    case kBCC_Vehicles:
        // Squares are compared to spare the square root: with a minimum of 5, a velocity of (3, 0,
        // 4) gives 25 >= 25 and breaks the object. With no minimum set, even a vehicle at rest
        // breaks it.
        return collider->IsA(CoPhysicsVehicleBase::StaticType()) &&
               (minBreakableSpeed <= kMinBreakableSpeed ||
                collider->GetVelocity().LengthSquared() >= minBreakableSpeed * minBreakableSpeed);
    case kBCC_AnyAI:
        // An agent that a player controls does not count as AI. GetCoControllerAgent answers null
        // for a null entity, so other is dereferenced after that test has passed.
        if (GetCoControllerAgent(other) != nullptr && GetRulesPlayerSeams().GetPlayerController(*other) == nullptr)
            return true;
        // What is no AI agent, a player included, still breaks the object when it is a big unit.
        return IsBigUnit(*collider);
    case kBCC_AnyContact:
        return true;
    case kBCC_AnyFriend:
        // The relation is asked from the breakable's side; without both entities there is no
        // friend.
        return other != nullptr && GetEntity() != nullptr && GetEntity()->GetTeamRelation(*other) == kFriendRelation;
    case kBCC_None:
    // A value outside the enum acts like kBCC_None: nothing breaks the object by touch.
    default:
        return false;
    }
}

}  // namespace Yx
