/*
 * Ties up to two kit objects to the component while it is constructed; either pointer may be null.
 */
#include "physics/components/co_dummy_physics.h"

#include "object/reflection/rtti_define.h"
#include "physics/world/kit_physics_world.h"
#include "platform/physkit/pk_world_object.h"

namespace Yx {

YX_RTTI_DEFINE(CoDummyPhysics, Component)

CoDummyPhysics::CoDummyPhysics(PkWorldObject* body, PkWorldObject* second) : m_body(body), m_second(second) {
    Tie(body);
    Tie(second);
}

void CoDummyPhysics::Tie(PkWorldObject* object) {
    if (object == nullptr)
        return;
    // The cast to Component comes first, so the word holds that base's address.
    object->SetUserData(reinterpret_cast<uintptr_t>(static_cast<Component*>(this)));
    object->SetProperty(kPhysProp_KeepAtBorder, 1);
}

}  // namespace Yx
