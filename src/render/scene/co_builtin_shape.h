// CoBuiltinShape: gives its entity's render mesh one of the built-in shapes
// (builtin_shapes.h) at a uniform size, for things placed through
// prototypes that have no art of their own. Presentation only: it touches
// the render mesh alone, never what the simulation reads.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "object/entity/component.h"
#include "render/scene/builtin_shapes.h"

namespace Yx {

class CoBuiltinShape : public Component {
    YX_RTTI_DECLARE(CoBuiltinShape)
public:
    static const AttributeList& GetAttributeList();

    BuiltinShape shape = kSHAPE_Box;
    // The render mesh's scale: 1 draws the shape at its built-in size.
    float size = 1.0f;

    // Once every component is on the entity: the sibling render mesh (none:
    // nothing to do) takes the shape's set, when the sets exist, and the
    // size.
    void OnEntityCreated() override;
};

}  // namespace Yx
