#include "render/scene/scene_graph.h"

#include <utility>
#include "render/scene/data/flash_render_snapshot.h"

namespace Yx {

namespace {

SceneGraph* g_scene = nullptr;
SceneGraph::OverrideCameraQuery g_overrideCameraQuery = nullptr;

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

SceneGraph::OverrideCameraQuery SceneGraph::SetOverrideCameraQuery(OverrideCameraQuery query) {
    return std::exchange(g_overrideCameraQuery, query);
}

bool SceneGraph::OverrideCameraActive() { return g_overrideCameraQuery != nullptr && g_overrideCameraQuery(); }

void SceneGraph::SetRenderScales(const RenderScales& scales) {
    float* first = m_render.options.scales;
    first[RenderOptions::kScale_DetailCulling] = scales.detailCulling;
    first[RenderOptions::kScale_ShaderLOD] = scales.shaderLod;
    first[RenderOptions::kScale_ShadowRange] = scales.shadowRange;
    first[RenderOptions::kScale_AmbMeshDensity] = scales.ambientMeshDensity;
    first[RenderOptions::kScale_MeshLODBias] = scales.meshLodBias;
}

SceneGraph::RenderScales SceneGraph::Scales() const {
    const float* first = m_render.options.scales;
    return {first[RenderOptions::kScale_DetailCulling], first[RenderOptions::kScale_ShaderLOD],
            first[RenderOptions::kScale_ShadowRange], first[RenderOptions::kScale_AmbMeshDensity],
            first[RenderOptions::kScale_MeshLODBias]};
}

void SceneGraph::SetVisibilityCategory(int32_t category, bool on) {
    if (category >= 0 && category < kVisibilityCategoryCount)
        m_visibilityCategories[category] = on;
}

bool SceneGraph::IsVisibilityCategoryOn(int32_t category) const {
    return category >= 0 && category < kVisibilityCategoryCount && m_visibilityCategories[category];
}

void SceneFrame::Reset() {
    SetFlashSnapshot(nullptr);
    sequence = 0;
    camera = nullptr;
    built = false;
}

void SceneFrame::SetFlashSnapshot(FlashRenderSnapshot* snapshot) {
    FlashRenderSnapshot* old = flashSnapshot;
    flashSnapshot = snapshot;
    if (old != nullptr)
        old->Release();
}

bool SceneFrame::DrawInterface(RenderContext& context) {
    return flashSnapshot != nullptr && flashSnapshot->Render(context);
}

void SceneGraph::BeginFrame() {
    m_debugLayer.Clear();
    m_frame.Reset();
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
