/*
 * Registers an abstract component type with the reflection system and exposes its single float as
 * an attribute bound straight to the member, without a setter.
 */
#include "physics/components/co_physics_system.h"

#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(CoPhysicsSystem, CoPhysics)

const AttributeList& CoPhysicsSystem::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoPhysicsSystem, CoPhysics>(
        [](AttributeDeclarer<CoPhysicsSystem>& d) { d.Member("WarpTolerance", &CoPhysicsSystem::m_warpTolerance); });
}

}  // namespace Yx
