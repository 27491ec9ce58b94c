/*
 * Registers the MeshSet resource type with a manager that refuses loads, so references can name a
 * mesh set without resolving it.
 */
#include "render/scene/data/mesh_set.h"

#include "object/reflection/rtti_define.h"
#include "resources/rs_refusing_manager.h"

namespace Yx {

YX_RTTI_DEFINE(MeshSet, RTTIObject)

Rs_Descriptor& MeshSet::StaticRsDescriptor() {
    // Loads fail until the renderer brings its own manager.
    static RsRefusingManager manager;
    // Declared after the manager because it keeps the manager's address; both are static and
    // outlive the call.
    static Rs_Descriptor descriptor{
        "MeshSet", "MshSt", "Describes a set of meshes.", 248, kRsCategoryRender, 0, 8, kRsKindTextRecord, &manager};
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, nullptr, nullptr, nullptr);
    return registered;
}

[[maybe_unused]] static const Rs_Descriptor& s_meshSetDescriptor = MeshSet::StaticRsDescriptor();

}  // namespace Yx
