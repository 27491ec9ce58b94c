#include "render/scene/scene_frame.h"

#include "core/memory_tag.h"
#include "render/scene/data/flash_render_snapshot.h"

namespace Yx {

SceneFrame::SceneFrame() {
    for (Array<SpriteItem>& layer : sprites)
        layer = Array<SpriteItem>(kMEMTAG_SceneGraph);
}

void SceneFrame::Reset() {
    SetFlashSnapshot(nullptr);
    for (Array<SpriteItem>& layer : sprites)
        layer.ClearKeepStorage();
    text.Clear();
    camera = nullptr;
    lightCount = 0;
}

void SceneFrame::SetFlashSnapshot(FlashRenderSnapshot* snapshot) {
    FlashRenderSnapshot* old = flashSnapshot;
    flashSnapshot = snapshot;
    if (old != nullptr)
        old->Release();
}

bool SceneFrame::DrawInterface(RenderContext& context) {
    stages |= kStage_DrawInterface;
    return flashSnapshot != nullptr && flashSnapshot->Render(context);
}

void SceneFrame::ReleaseSceneTasks() {
    // The frame queues no scene tasks of its own yet.
}

}  // namespace Yx
