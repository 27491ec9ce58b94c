#include "render/scene/scene_graph.h"

namespace Yx {

namespace {

SceneGraph* g_scene = nullptr;

}  // namespace

SceneGraph::SceneGraph(const RenderSettings& settings) : m_settings(settings) {
    if (g_scene == nullptr)
        g_scene = this;
}

SceneGraph::~SceneGraph() {
    if (g_scene == this)
        g_scene = nullptr;
}

SceneGraph* SceneGraph::Get() { return g_scene; }

void SceneGraph::BeginFrame() {
    m_frame = SceneFrame();
    m_frame.sequence = m_built + 1;
}

void SceneGraph::BuildFrame(const void* camera) {
    m_frame.camera = camera;
    m_frame.built = true;
    ++m_built;
}

void SceneGraph::SubmitFrame() {
    if (!m_frame.built)
        return;
    ++m_submitted;
    // No render thread yet: the frame is taken as soon as it is handed over.
    m_pending = false;
    m_frame.built = false;
}

void SceneGraph::ResizeTargets(int32_t width, int32_t height) {
    m_settings.width = width;
    m_settings.height = height;
}

}  // namespace Yx
