#include "render/scene/scene_graph.h"

namespace Yx {

namespace {

SceneGraph* g_scene = nullptr;

constexpr float kFadeOutRate = 2.0f;
constexpr float kFadeInRate = -0.8f;
constexpr float kFullyFaded = 0.999f;
// A fully black screen holds this long before it fades back, so that the
// first frame of the new scene is ready.
constexpr float kFadeInDelay = 0.05f;

}  // namespace

SceneGraph::SceneGraph(const RenderSettings& settings) : m_settings(settings) {
    if (g_scene == nullptr)
        g_scene = this;
}

SceneGraph::~SceneGraph() {
    SetOceanData(OceanDataRef());
    SetOverlayTexture(TextureRef(), 0.0f);
    if (g_scene == this)
        g_scene = nullptr;
}

OceanDataRef SceneGraph::SetOceanData(const OceanDataRef& ocean) {
    const OceanDataRef previous = m_ocean;
    if (ocean.IsValid())
        ocean.AddRef();
    if (previous.IsValid())
        previous.Release();
    m_ocean = ocean;
    m_oceanFailed = false;
    return previous;
}

const OceanData* SceneGraph::GetOceanData() {
    if (!m_ocean.IsValid() || m_oceanFailed)
        return nullptr;
    const OceanData* ocean = m_ocean.Get();
    m_oceanFailed = ocean == nullptr;
    return ocean;
}

SceneGraph* SceneGraph::Get() { return g_scene; }

void SceneGraph::SetOverlayTexture(const TextureRef& texture, float strength) {
    if (texture.IsValid())
        texture.AddRef();
    if (m_overlay.IsValid())
        m_overlay.Release();
    m_overlay = texture;
    m_overlayStrength = texture.IsValid() ? strength : 0.0f;
}

void SceneGraph::SetVisibilityCategory(int32_t category, bool on) {
    if (category >= 0 && category < kVisibilityCategoryCount)
        m_visibilityCategories[category] = on;
}

bool SceneGraph::IsVisibilityCategoryOn(int32_t category) const {
    return category >= 0 && category < kVisibilityCategoryCount && m_visibilityCategories[category];
}

void SceneGraph::BeginFrame() {
    m_debugLayer.Clear();
    m_frame = SceneFrame();
    m_frame.sequence = m_built + 1;
}

void SceneGraph::DrawDebugRect(int32_t layer, float left, float top, float right, float bottom, int32_t targetWidth,
                               int32_t targetHeight, const Color& colour) {
    DebugRectItem rect;
    rect.layer = layer;
    rect.left = left;
    rect.top = top;
    rect.right = right;
    rect.bottom = bottom;
    rect.targetWidth = targetWidth;
    rect.targetHeight = targetHeight;
    rect.colour = colour;
    m_debugLayer.DrawRect(rect);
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

void SceneGraph::SetAlphaFadeout(bool on) {
    m_settings.fadeOn = on;
    if (on) {
        m_settings.fadeRate = kFadeOutRate;
        return;
    }
    m_settings.fadeRate = kFadeInRate;
    if (m_settings.fadeLevel >= kFullyFaded && m_settings.fadeDelay < kFadeInDelay)
        m_settings.fadeDelay = kFadeInDelay;
}

void SceneGraph::AdvanceFade(float seconds) {
    if (!(seconds > 0.0f))
        return;
    if (m_settings.fadeDelay > 0.0f) {
        const float waited = seconds < m_settings.fadeDelay ? seconds : m_settings.fadeDelay;
        m_settings.fadeDelay -= waited;
        seconds -= waited;
    }
    float level = m_settings.fadeLevel + m_settings.fadeRate * seconds;
    m_settings.fadeLevel = level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level);
}

void SceneGraph::ResizeTargets(int32_t width, int32_t height) {
    m_settings.width = width;
    m_settings.height = height;
}

}  // namespace Yx
