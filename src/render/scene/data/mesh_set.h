// MeshSet: the resource of a set of meshes ("MeshSet", "MshSt"), as far as
// references to it need it. Placed objects and accessories name mesh sets;
// until the renderer brings its manager, a reference keeps its name and
// resolves to no instance.
#pragma once
#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

class MeshSet : public RTTIObject {
    YX_RTTI_DECLARE(MeshSet)
public:
    static Rs_Descriptor& StaticRsDescriptor();
};

using MeshSetRef = RsRef<MeshSet>;

}  // namespace Yx
