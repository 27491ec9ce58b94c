#include "render/scene/co_render_mesh.h"

#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoRenderMesh, Component)

namespace {
// The shared table's size and fill; its entries arrive with the renderer.
uint32_t g_sharedSlots = 0;
uint32_t g_sharedCount = 0;
}  // namespace

void CoRenderMesh::PrepareSharedTable() {
    g_sharedCount = 0;
    if (g_sharedSlots < kSharedTableMinimum)
        g_sharedSlots = kSharedTableSlots;
}

uint32_t CoRenderMesh::SharedTableSlots() { return g_sharedSlots; }

uint32_t CoRenderMesh::SharedTableCount() { return g_sharedCount; }

}  // namespace Yx
