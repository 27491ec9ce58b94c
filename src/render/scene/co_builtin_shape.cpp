/*
 * Turns two prototype attributes, shape and size, into a scale and a mesh set on the entity's
 * CoRenderMesh, once, when the entity has been created; changing the fields later does nothing by
 * itself.
 */
#include "render/scene/co_builtin_shape.h"

#include <cmath>

#include "core/trace.h"
#include "object/entity/entity.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/attribute_templates.h"
#include "object/reflection/rtti_define.h"
#include "render/scene/builtin_shapes.h"
#include "render/scene/co_render_mesh.h"

namespace Yx {

YX_RTTI_DEFINE(CoBuiltinShape, Component)

const AttributeList& CoBuiltinShape::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoBuiltinShape, Component>([](AttributeDeclarer<CoBuiltinShape>& d) {
        d.Member("Shape", &CoBuiltinShape::shape);
        d.Member("Size", &CoBuiltinShape::size).SetDefault(Any::MakeFloat(1.0f));
    });
}

void CoBuiltinShape::OnEntityCreated() {
    Component::OnEntityCreated();
    CoRenderMesh* mesh = CoRenderMesh::Of(GetEntity());
    if (mesh == nullptr)
        return;
    // The isfinite test is needed for NaN, which would slip past size <= 0 because comparisons
    // with NaN are false.
    if (int32_t(shape) < 0 || uint32_t(shape) >= kBuiltinShapeCount || !std::isfinite(size) || size <= 0.0f) {
        Trace::Printf(TT_Render, TL_Warning, "CoBuiltinShape: shape %d of size %g is not drawn", int(shape),
                      double(size));
        return;
    }
    mesh->SetScale(size);
    const MeshSetRef set = BuiltinShapeSets::Get(shape);
    // An empty set is not passed on: the mesh keeps the set it had, though its scale has already
    // changed.
    if (set.IsValid())
        mesh->SetMeshSet(set);
}

}  // namespace Yx
