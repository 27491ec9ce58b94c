#include "app/scene_presentation_hooks.h"

#include "app/screen_text.h"
#include "core/color.h"
#include "render/device/font.h"
#include "render/scene/scene_graph.h"
#include "sim/lockstep/gateway_hooks.h"
#include "sim/sim_hooks.h"
#include "ui/oxil_hud.h"

namespace Yx {

namespace {

// The scene graph's part in the simulation's frame: a Game tick's
// submissions go to the second buffer, which each tick empties first. The
// mission HUD's markers are a tick's submissions too: kept, they would pile
// up one per tick, each holding its entity's handle.
void SceneClearSimSubmitBuffer() {
    if (SceneGraph* scene = SceneGraph::Get())
        scene->ClearSubmitBuffer(1);
    if (auto* hud = dynamic_cast<OxilHud*>(Hud::Registered()))
        hud->Icons().Clear();
}
void SceneSetSimTicked(bool ticked) {
    if (SceneGraph* scene = SceneGraph::Get())
        scene->SetCurrentSubmitBuffer(ticked ? 1 : 0);
}
// Only a running render thread can be idle: while frames are drawn on the
// main thread the simulation never leaves ticks for later.
bool SceneRenderIdle() {
    SceneGraph* scene = SceneGraph::Get();
    return scene != nullptr && scene->RenderThreadRunning() && scene->IsRenderIdle();
}
void SceneTextSink(int32_t layer, const Font* font, const TextBox& box, const float* colour, const char* text) {
    SceneGraph* scene = SceneGraph::Get();
    if (scene == nullptr || font == nullptr)
        return;
    const TextRect rect{box.left, box.top, box.right, box.bottom};
    const Color tint = colour != nullptr ? Color(colour[0], colour[1], colour[2], colour[3]) : Color(1, 1, 1, 1);
    scene->AddText(text, font, rect, tint, layer);
}

// While a Game world runs, the screen fade follows its ticks (a paused or
// waiting world holds the fade); the application moves it on by the frame
// time otherwise (GameApp::Update).
void SceneAdvanceScreenFades(float seconds) {
    if (SceneGraph* scene = SceneGraph::Get())
        scene->AdvanceFade(seconds);
}

// The lock-step gateway's pause holds stop the scene graph's running flag.
void SceneSetRunning(bool running) {
    if (SceneGraph* scene = SceneGraph::Get())
        scene->SetRunning(running);
}

}  // namespace

void InstallScenePresentationHooks(bool install) {
    GatewayHooks gateway = GetGatewayHooks();
    gateway.setSceneRunning = install ? &SceneSetRunning : nullptr;
    SetGatewayHooks(gateway);
    PresentationHooks hooks = GetPresentationHooks();
    hooks.clearSimSubmitBuffer = install ? &SceneClearSimSubmitBuffer : nullptr;
    hooks.setSimTicked = install ? &SceneSetSimTicked : nullptr;
    hooks.advanceScreenFades = install ? &SceneAdvanceScreenFades : nullptr;
    hooks.isRenderIdle = install ? &SceneRenderIdle : nullptr;
    SetPresentationHooks(hooks);
    TextLabel::SetTextSink(install ? &SceneTextSink : nullptr);
}

}  // namespace Yx
