#include "physics/character/co_physics_character.h"

#include "core/box3.h"
#include "object/entity/entity.h"
#include "object/entity/state_machine.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoPhysicsCharacter, CoPhysics)
YX_RTTI_DEFINE(CoPhysicsCharacter::PhysOnGround, State)
YX_RTTI_DEFINE(CoPhysicsCharacter::PhysFalling, State)
YX_RTTI_DEFINE(CoPhysicsCharacter::PhysStatic, State)
YX_RTTI_DEFINE_ABSTRACT(CoPhysicsVehicleBase, CoPhysics)
YX_RTTI_DEFINE(CoCustomSimulation, Component)

const AttributeList& CoPhysicsCharacter::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoPhysicsCharacter, CoPhysics>([](AttributeDeclarer<CoPhysicsCharacter>& d) {
        d.Member("CapsuleForward", &CoPhysicsCharacter::capsuleForward).SetDefault(Any::Make(false));
        d.Member("Immovable", &CoPhysicsCharacter::immovable).SetDefault(Any::Make(false));
    });
}

CoPhysicsCharacter* CoPhysicsCharacter::Of(const Entity* entity) {
    return entity != nullptr
               ? static_cast<CoPhysicsCharacter*>(entity->GetCachedComponent(kEntityCache_Physics, StaticType()))
               : nullptr;
}

bool CoPhysicsCharacter::IsOnGround() const {
    const StateMachine* machine = GetStateMachine();
    const State* current = machine != nullptr ? machine->GetCurrentState() : nullptr;
    return current != nullptr && current->IsA(PhysOnGround::StaticType());
}

void CoPhysicsCharacter::GetLocalAabb(Box3& out) const { out = Box3(); }

}  // namespace Yx
