// CoRenderMesh: an entity's drawn mesh. So far only the table the render
// meshes share, which a level load empties and sizes.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "object/entity/component.h"

namespace Yx {

class CoRenderMesh : public Component {
    YX_RTTI_DECLARE(CoRenderMesh)
public:
    // The shared table is sized to this many slots when it holds fewer than
    // kSharedTableMinimum.
    static constexpr uint32_t kSharedTableSlots = 8192;
    static constexpr uint32_t kSharedTableMinimum = 4681;

    // Empties the shared table, growing it to kSharedTableSlots when small.
    static void PrepareSharedTable();
    static uint32_t SharedTableSlots();
    static uint32_t SharedTableCount();
};

}  // namespace Yx
