/*
 * Registers the Material and MeshSet types with the reflection and resource systems. Each
 * StaticRsDescriptor builds its type's descriptor from the declared constants, and the statics at
 * the end call both so that registration doesn't wait for a first use. The same start-up step
 * passes the real sizeof(Material) to the mesh code for its size accounting.
 */
#include "render/scene/data/material.h"

#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "render/device/mesh.h"
#include "resources/rs_refusing_manager.h"

namespace Yx {

namespace {

// Declared, never sizeof: they seed the type hashes.
constexpr uint32_t kMaterialObjectSize = 352;
constexpr uint32_t kMaterialVersion = 14;
constexpr uint32_t kMaterialFlags = 0x21;
constexpr uint32_t kMeshSetObjectSize = 248;
constexpr uint32_t kMeshSetVersion = 8;

}  // namespace

YX_RTTI_DEFINE(Material, RTTIObject)
YX_RTTI_DEFINE(MeshSet, RTTIObject)

const AttributeList& Material::GetAttributeList() {
    static AttributeListHolder holder;
    // The empty declarer adds no attributes of Material's own.
    return holder.Get<Material, RTTIObject>([](AttributeDeclarer<Material>&) {});
}

const AttributeList& MeshSet::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<MeshSet, RTTIObject>([](AttributeDeclarer<MeshSet>&) {});
}

Rs_Descriptor& Material::StaticRsDescriptor() {
    // Takes the declared size, not sizeof: the number feeds the type hash, so a change to the
    // class layout must not alter it.
    return RsRefusedTypeDescriptor<Material>({"Material", "Mtrl", "Material", kMaterialObjectSize, kRsCategoryRender,
                                              kMaterialFlags, kMaterialVersion, kRsKindTextRecord, nullptr});
}

Rs_Descriptor& MeshSet::StaticRsDescriptor() {
    return RsRefusedTypeDescriptor<MeshSet>({"MeshSet", "MshSt", "Describes a set of meshes.", kMeshSetObjectSize,
                                             kRsCategoryRender, 0, kMeshSetVersion, kRsKindTextRecord, nullptr});
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_materialDescriptor = Material::StaticRsDescriptor();
// The reference exists for its initialiser, whose call registers the type.
[[maybe_unused]] static const Rs_Descriptor& s_meshSetDescriptor = MeshSet::StaticRsDescriptor();
// Each material a mesh names counts one material record in the mesh's size.
[[maybe_unused]] static const bool s_meshMaterialBytes = (SetMeshMaterialRecordBytes(sizeof(Material)), true);

}  // namespace Yx
