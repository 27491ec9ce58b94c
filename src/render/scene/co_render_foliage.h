// CoRenderFoliage: a render mesh that sways in the wind: its parameters
// drive the sway constants of its snapshots, as those of the foliage the
// level places do. The wind direction is the holder's (not reflected).
//
// Main thread only, as CoRenderMesh.
#pragma once

#include "render/device/mesh_set.h"
#include "render/scene/co_render_mesh.h"

namespace Yx {

class CoRenderFoliage : public CoRenderMesh {
    YX_RTTI_DECLARE(CoRenderFoliage)
public:
    static const AttributeList& GetAttributeList();
    // The defaults every foliage starts from.
    static FoliageSimParams DefaultParams();

    CoRenderFoliage();

    FoliageSimParams params;
};

}  // namespace Yx
