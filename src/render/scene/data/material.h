// Material ("Mtrl") and MeshSet ("MshSt"): the renderer's surface and mesh
// records. Declared here so that records below the renderer (outfits and
// their accessories) can name them; their fields and loading come with the
// renderer. Until then references read and write by name and loads fail.
#pragma once

#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

class Material : public RTTIObject {
    YX_RTTI_DECLARE(Material)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();
};

class MeshSet : public RTTIObject {
    YX_RTTI_DECLARE(MeshSet)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();
};

using MaterialRef = RsRef<Material>;
using MeshSetRef = RsRef<MeshSet>;

}  // namespace Yx
