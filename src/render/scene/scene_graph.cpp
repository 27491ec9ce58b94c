/*
 * Collects what the main thread wants drawn, turns it into a SceneFrame and passes that frame to
 * the render thread through a one-deep slot. BeginFrame makes the frame, BuildFrame fills it from
 * the camera, settings, meshes, lights and ocean, and SubmitFrame adds sprites and text, stores it
 * as pending and releases the wake semaphore. The order matters: without a frame from BeginFrame
 * the other two return at once. The slot mutex guards the pending and last drawn frames, while
 * atomics carry the options that the render thread reads. Construction and destruction also manage
 * the device objects, the worker pool and its dispatchers.
 */
#include "render/scene/scene_graph.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/seam_registry.h"
#include "core/task_dispatcher.h"
#include "core/thread_pool.h"
#include "core/trace.h"
#include "object/entity/component.h"
#include "platform/os/os_thread.h"
#include "render/device/graphics_manager.h"
#include "render/device/render_context.h"
#include "render/device/texture.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_format.h"
#include "render/scene/co_light.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/data/flash_render_snapshot.h"
#include "render/scene/frame_services.h"
#include "render/scene/ground_height_cache.h"
#include "render/scene/render_mesh_update_task.h"
#include "render/scene/render_target_set.h"
#include "render/scene/reserved_arena.h"
#include "render/scene/scene_commands.h"
#include "render/scene/terrain_quad_tree.h"

namespace Yx {

namespace {

// The first scene graph constructed claims this pointer and clears it when destroyed. A further
// one leaves it alone, and its submit buffers never become the current TextQueue.
SceneGraph* g_scene = nullptr;
SceneGraph::OverrideCameraQuery g_overrideCameraQuery = nullptr;

// Fade rates are changes of the level per second, so a full fade to black takes 0.5 s and a full
// fade back takes 1 / 0.8 = 1.25 s.
constexpr float kFadeOutRate = 2.0f;
constexpr float kFadeInRate = -0.8f;
constexpr float kFullyFaded = 0.999f;
// A fully black screen holds this long before it fades back, so that the
// first frame of the new scene is ready.
constexpr float kFadeInDelay = 0.05f;

}  // namespace

SceneGraph::SceneGraph(const RenderSettings& settings) : m_settings(settings) {
    // Later instances must not take over the global pointer, because the destructor and
    // SetCurrentSubmitBuffer compare it with this to decide who may touch the shared text queue.
    if (g_scene == nullptr)
        g_scene = this;
    for (SubmitBuffer& buffer : m_buffers)
        for (Array<SpriteItem>& layer : buffer.sprites)
            layer.SetKeepCapacity(true);
    // Without a device the context, targets, ring and volumes stay null, but the pool and
    // dispatchers below are still made, so frames can be built and submitted.
    if (GraphicsManager* graphics = GraphicsManager::Get(); graphics != nullptr && graphics->Device() != nullptr) {
        m_context = graphics->CreateRenderContext();
        CreateSceneTargets();
        CreateEnvironmentTextures();
        CreateDecalQuad();
        CreateLightVolumes();
        CreateDynamicRing();
    }
    // The frame tasks' pool and its dispatchers: the build drains the
    // first one a frame gets, the render thread the other two.
    m_pool = std::make_unique<ThreadPool>("Render", 2);
    if (!m_pool->Start(3))
        Trace::Printf(TT_Render, TL_Warning, "The render worker pool did not start; frame tasks run inline");
    m_dispatchers[0] = std::make_unique<TaskDispatcher>(0, 0, m_pool.get(), 3);
    m_dispatchers[1] = std::make_unique<TaskDispatcher>(1, 1, m_pool.get(), 3);
    m_dispatchers[2] = std::make_unique<TaskDispatcher>(1, 1, m_pool.get(), 8);
    // The last argument is the address of dispatcher 2 as an integer, so that dispatcher has to be
    // made before this one.
    m_dispatchers[3] =
        std::make_unique<TaskDispatcher>(1, 0, m_pool.get(), 1, reinterpret_cast<uintptr_t>(m_dispatchers[2].get()));
    m_dispatchers[4] = std::make_unique<TaskDispatcher>(1, 0, m_pool.get(), 1);
    // Paired with FreeArenaPool in the destructor; it has to precede the first BeginFrame, whose
    // frame places its tasks in an arena.
    SceneFrame::InitArenaPool();
    PublishLiveOptions();
}

// Tears down in dependency order: the render thread stops first so that nothing else uses the
// frames, then the frames go, then the arena pool, dispatchers and worker pool that they point
// into, and the device objects after those.
SceneGraph::~SceneGraph() {
    StopRenderThread();
    DestroyRenderContent();
    // The current text queue is a raw pointer into m_buffers. If it were left set, it would dangle
    // once this object is gone.
    if (g_scene == this && TextQueue::Current() != nullptr &&
        (TextQueue::Current() == &m_buffers[0].text || TextQueue::Current() == &m_buffers[1].text))
        TextQueue::SetCurrent(nullptr);
    m_building.reset();
    m_pendingFrame.reset();
    m_drawing.reset();
    m_drawnFrame.reset();
    SceneFrame::FreeArenaPool();
    for (std::unique_ptr<TaskDispatcher>& dispatcher : m_dispatchers)
        dispatcher.reset();
    m_pool.reset();
    // ClearSubmitBuffer is virtual, but during destruction the call reaches this class's own
    // version and not that of a derived recorder.
    for (int32_t buffer = 0; buffer < 2; ++buffer)
        ClearSubmitBuffer(buffer);
    ReleaseDeviceObjects();
    // Setting empty references gives back the counts held on the ocean and the overlay texture. An
    // invalid ocean does not make a grid, so nothing released above is created again.
    SetOceanData(OceanDataRef());
    SetOverlayTexture(TextureRef(), 0.0f);
    if (g_scene == this)
        g_scene = nullptr;
}

void SceneGraph::CreateSceneTargets() {
    GraphicsManager* graphics = GraphicsManager::Get();
    // The two shadow cascades' tiles stacked vertically, as the cascade
    // placement addresses them.
    m_shadowAtlas =
        graphics->CreateTexture(kTEXFMT_R32F, kShadowAtlasWidth, kShadowAtlasHeight, 1, kTextureRenderTarget);
    m_shadowDepth = graphics->CreateDepthTarget(kTextureRenderTarget, kShadowAtlasWidth, kShadowAtlasHeight);
    if (m_shadowAtlas == nullptr || m_shadowDepth == nullptr)
        Trace::Printf(TT_Render, TL_Error, "The shadow atlas could not be made; frames draw without shadows");
    // The screen-sized targets: the process's one set, made by the first
    // scene graph.
    if (RenderTargetSet::Get() == nullptr)
        m_ownsTargetSet = RenderTargetSet::Create(*graphics, this, m_settings.displayFlags) != nullptr;
    // Runs even when a texture could not be made; the record then carries null for it.
    PublishFrameTargets();
}

// Copies the current texture pointers into the record that frames share. It has to run again
// whenever the target set is recreated, as ResizeTargets does, or the record would keep the old
// pointers.
void SceneGraph::PublishFrameTargets() {
    FrameTargets& targets = SceneFrameTargets();
    targets.shadowAtlas = m_shadowAtlas;
    targets.shadowDepth = m_shadowDepth;
    if (m_ownsTargetSet)
        RenderTargetSet::Get()->PublishFrameTargets(targets);
}

void SceneGraph::CreateEnvironmentTextures() {
    GraphicsManager* graphics = GraphicsManager::Get();
    constexpr uint32_t kEnvironmentTargetFlags = 0x802;
    m_lightMap = graphics->CreateTexture(kTEXFMT_8888, 16, 256, 2, kEnvironmentTargetFlags);
    m_environmentCube = graphics->CreateCubeTexture(kTEXFMT_8888, 128, 5, kEnvironmentTargetFlags);
}

void SceneGraph::CreateDynamicRing() {
    // A dynamic buffer is made again at its size after a device reset.
    constexpr int32_t kRingVertexType = kVERTTYPE_Position;
    const uint32_t stride = GetVertexStride(kRingVertexType);
    VertexDescription description;
    // Rounds down to whole vertices, and a zero stride gives zero vertices, which ends the method.
    // With a stride of 12, for example, the default 4194304 bytes would hold 349525 vertices.
    description.count = stride > 0 ? m_settings.dynamicRingBytes / stride : 0;
    description.vertexType = kRingVertexType;
    if (description.count == 0)
        return;
    m_ring = GraphicsManager::Get()->CreateVertexBuffer(kMEMTAG_SceneGraph, kVertexBufferDynamic, description);
    // A record can come back without a device buffer behind it; such a record is given back
    // instead of being kept as the ring.
    if (m_ring != nullptr && m_ring->Device() == nullptr)
        GraphicsManager::Get()->ReleaseVertexBuffer(m_ring);
    // The size kept is that of the whole vertices, so it can be a little below the configured
    // dynamicRingBytes.
    m_ringBytes = m_ring != nullptr ? description.count * stride : 0;
    if (m_ring == nullptr)
        Trace::Printf(TT_Render, TL_Error, "The dynamic vertex ring could not be made; skinned meshes draw nothing");
}

void SceneGraph::ReleaseDeviceObjects() {
    ReleaseDecalQuad();
    ReleaseOceanGrid();
    ReleaseLightVolumes();
    GraphicsManager* graphics = GraphicsManager::Get();
    if (graphics == nullptr)
        return;
    if (m_ring != nullptr)
        graphics->ReleaseVertexBuffer(m_ring);
    if (m_ownsTargetSet) {
        // The shared record is emptied before the set is destroyed, so that it does not keep
        // pointers to textures that are gone.
        SceneFrameTargets() = FrameTargets();
        RenderTargetSet::Destroy();
    }
    m_ownsTargetSet = false;
    graphics->ReleaseTexture(m_shadowAtlas);
    graphics->ReleaseTexture(m_shadowDepth);
    graphics->ReleaseTexture(m_lightMap);
    graphics->ReleaseTexture(m_environmentCube);
    if (m_context != nullptr)
        graphics->DestroyRenderContext(m_context);
}

// Takes the count on the new ocean before giving back the old one, so setting the same ocean again
// cannot drop its last reference in between. This graph's count on the returned ocean has already
// been released.
OceanDataRef SceneGraph::SetOceanData(const OceanDataRef& ocean) {
    const OceanDataRef previous = m_ocean;
    if (ocean.IsValid())
        ocean.AddRef();
    if (previous.IsValid())
        previous.Release();
    m_ocean = ocean;
    // Clears the remembered failure, so that GetOceanData tries the new ocean even if the previous
    // one failed.
    m_oceanFailed = false;
    if (ocean.IsValid())
        CreateOceanGrid();
    return previous;
}

const OceanData* SceneGraph::GetOceanData() {
    if (!m_ocean.IsValid() || m_oceanFailed)
        return nullptr;
    const OceanData* ocean = m_ocean.Get();
    // A null result is remembered, and later calls answer null without asking again until
    // SetOceanData is called.
    m_oceanFailed = ocean == nullptr;
    return ocean;
}

SceneGraph* SceneGraph::Get() { return g_scene; }

// As with the ocean, the new texture is counted before the old one is released, which keeps a
// repeated texture alive. Without a valid texture the strength is forced to 0, whatever was
// passed.
void SceneGraph::SetOverlayTexture(const TextureRef& texture, float strength) {
    if (texture.IsValid())
        texture.AddRef();
    if (m_overlay.IsValid())
        m_overlay.Release();
    m_overlay = texture;
    m_overlayStrength = texture.IsValid() ? strength : 0.0f;
}

// Installs the query and answers the one it replaces, so a caller can put the earlier one back.
SceneGraph::OverrideCameraQuery SceneGraph::SetOverrideCameraQuery(OverrideCameraQuery query) {
    return std::exchange(g_overrideCameraQuery, query);
}
YX_SEAM("SceneGraph::SetOverrideCameraQuery", "render/scene", g_overrideCameraQuery != nullptr);

bool SceneGraph::OverrideCameraActive() { return g_overrideCameraQuery != nullptr && g_overrideCameraQuery(); }

// Writes the first set of scales only; BuildFrame also reads a second set, at the offset
// kScale_SecondSet. The values reach a frame with the next CopySettingsToFrame, not one that is
// already built.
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

// A category outside the range reads as off, just as setting one is ignored.
bool SceneGraph::IsVisibilityCategoryOn(int32_t category) const {
    return category >= 0 && category < kVisibilityCategoryCount && m_visibilityCategories[category];
}

// ---- Submission

void SceneGraph::SetCurrentSubmitBuffer(int32_t index) {
    // Any index other than 1 selects buffer 0, so m_currentBuffer is always a valid index into
    // m_buffers.
    m_currentBuffer = index == 1 ? 1 : 0;
    if (g_scene == this)
        TextQueue::SetCurrent(&m_buffers[m_currentBuffer].text);
}

void SceneGraph::AddSprite(int32_t layer, float left, float top, float right, float bottom, const Color& colour,
                           const TextureRef& texture) {
    if (layer < 0 || layer >= kSpriteLayerCount)
        return;
    Array<SpriteItem>& sprites = m_buffers[m_currentBuffer].sprites[layer];
    // The cap counts per layer and per buffer: at the default of 16384, the 16385th sprite of one
    // layer is dropped and counted.
    if (sprites.Count() >= m_submitCap) {
        ++m_droppedSubmissions;
        if (!m_droppedLogged)
            Trace::Printf(TT_Render, TL_Warning, "Sprite layer %d is full (%u); further sprites are dropped", layer,
                          m_submitCap);
        // One latch serves all layers and both buffers, so a flood logs a single warning until
        // ClearSubmitBuffer(0) sets the latch back.
        m_droppedLogged = true;
        return;
    }
    SpriteItem item;
    item.left = left;
    item.top = top;
    item.right = right;
    item.bottom = bottom;
    item.texture = texture;
    item.color = colour;
    sprites.PushBack(item);
}

void SceneGraph::AddText(const char* text, const Font* font, const TextRect& rect, const Color& colour, int32_t layer,
                         uint32_t flags) {
    if (text == nullptr)
        return;
    m_buffers[m_currentBuffer].text.AddText(text, flags, font, rect, colour, layer);
}

void SceneGraph::ClearSubmitBuffer(int32_t buffer) {
    if (buffer < 0 || buffer > 1)
        return;
    for (Array<SpriteItem>& layer : m_buffers[buffer].sprites)
        layer.ClearKeepStorage();
    m_buffers[buffer].text.Clear();
    if (buffer == 0)
        m_droppedLogged = false;
}

const Array<SpriteItem>& SceneGraph::SubmittedSprites(int32_t buffer, int32_t layer) const {
    // Out-of-range arguments are brought into range instead of refused: a negative layer reads
    // layer 0, one that is too high reads layer 2, and any buffer but 1 reads buffer 0.
    return m_buffers[buffer == 1 ? 1 : 0].sprites[layer < 0 ? 0 : (layer >= kSpriteLayerCount ? 2 : layer)];
}

const TextQueue& SceneGraph::SubmittedText(int32_t buffer) const { return m_buffers[buffer == 1 ? 1 : 0].text; }

// The type check here is what lets UpdateRenderMeshes cast the entries to CoRenderMesh statically.
void SceneGraph::AddRenderMesh(Component* component) {
    if (RTTIObject::IsA(component, CoRenderMesh::StaticType()))
        m_renderMeshes.PushBack(component);
}

void SceneGraph::RemoveRenderMesh(Component* component) {
    for (uint32_t i = 0; i < m_renderMeshes.Count(); ++i)
        if (m_renderMeshes[i] == component) {
            // The last entry moves into the gap, so removal does not keep the list's order and
            // indices must not be held across it.
            m_renderMeshes.RemoveAtSwap(i);
            return;
        }
}

namespace {

// The light counts follow exact types: a light of a further kind is listed
// but counted in neither.
uint32_t* LightCounter(const Component* light, uint32_t& points, uint32_t& projected) {
    if (&light->GetType() == &CoPointLight::StaticType())
        return &points;
    if (&light->GetType() == &CoProjectedLight::StaticType())
        return &projected;
    return nullptr;
}

}  // namespace

void SceneGraph::AddLight(Component* light) {
    // A negative answer from PushBack means the light was not stored. It is then not counted
    // either, which keeps the counts in step with the list.
    if (light == nullptr || m_lights.PushBack(light) < 0)
        return;
    if (uint32_t* count = LightCounter(light, m_pointLights, m_projectedLights))
        ++*count;
}

void SceneGraph::RemoveLight(Component* light) {
    for (uint32_t i = 0; i < m_lights.Count(); ++i)
        if (m_lights[i] == light) {
            m_lights.RemoveAtSwap(i);
            // Uses the same exact-type rule as AddLight, so each removal takes back what the
            // addition counted. BuildFrame passes these counts to ReserveLights.
            if (uint32_t* count = LightCounter(light, m_pointLights, m_projectedLights))
                --*count;
            return;
        }
}

// ---- The frame hand-off

void SceneGraph::PublishLiveOptions() {
    // Relaxed stores are enough because each value is read on its own and none of them announces
    // other data. The frame itself is handed over under the slot lock.
    const RenderOptions& options = m_render.options;
    m_liveWorldRendering.store(options.worldRendering != 0, std::memory_order_relaxed);
    m_liveHighMips.store(options.highMips != 0 || options.debugHighMips != 0, std::memory_order_relaxed);
    m_liveAdaptiveVSync.store(m_render.switchSets[0].leading[15] != 0, std::memory_order_relaxed);
    m_liveFadeLevel.store(m_settings.fadeLevel, std::memory_order_relaxed);
}

bool SceneGraph::PreviousFrameTaken() const {
    std::lock_guard<std::mutex> lock(m_slotLock);
    return m_pendingFrame == nullptr;
}

// Takes the frame out under the lock but releases its tasks and destroys it outside, so the render
// thread is not held up at the slot meanwhile.
void SceneGraph::DropPendingFrame() {
    std::unique_ptr<SceneFrame> dropped;
    {
        std::lock_guard<std::mutex> lock(m_slotLock);
        dropped = std::move(m_pendingFrame);
    }
    if (dropped != nullptr)
        dropped->ReleaseSceneTasks();
}

// Checks the slot once before any sleep: with tries at 0 it checks once and never sleeps, and with
// 3 it checks up to four times with three sleeps between. The wait query is asked before each
// check, so a refusal gives false even if the slot is already empty.
bool SceneGraph::WaitForFrameConsumed(int32_t tries) {
    if (m_render.options.frameReplacement != 0) {
        DropPendingFrame();
        return true;
    }
    for (int32_t tried = 0;; ++tried) {
        if (m_waitQuery != nullptr && !m_waitQuery())
            return false;
        if (PreviousFrameTaken())
            return true;
        if (tried >= tries)
            return false;
        OsSleep(1);
        // The window stays responsive without the device.
        if (GraphicsManager* graphics = GraphicsManager::Get())
            graphics->PumpMessagesIdle();
    }
}

// Replaces any unsent frame with a new one, built from the last drawn frame when there is one. If
// the allocation fails m_building stays null, and BuildFrame and SubmitFrame then do nothing.
void SceneGraph::BeginFrame() {
    std::unique_ptr<SceneFrame> drawn;
    {
        std::lock_guard<std::mutex> lock(m_slotLock);
        drawn = std::move(m_drawnFrame);
    }
    // On the last drawn frame's storage, the lists do not grow again from
    // nothing every frame.
    m_building.reset(drawn != nullptr ? new (std::nothrow) SceneFrame(*drawn) : new (std::nothrow) SceneFrame);
}

// Answers the seconds since the previous build. With no running world, and on the first build
// after one starts, it is 1/30 s, since there is no earlier time to subtract.
float SceneGraph::NextTimeStep() {
    constexpr float kStepWithoutWorld = 1.0f / 30.0f;
    const float now = m_worldTime != nullptr ? m_worldTime() : -1.0f;
    if (now < 0.0f) {
        m_lastWorldTime = -1.0f;
        return kStepWithoutWorld;
    }
    // Ten microseconds are taken off the difference: from 10.000 to 10.016 the step is about
    // 0.01599. An unchanged or backward clock gives a negative value, which becomes 0 below.
    float step = m_lastWorldTime < 0.0f ? kStepWithoutWorld : now - m_lastWorldTime - 0.00001f;
    m_lastWorldTime = now;
    return step > 0.0f ? step : 0.0f;
}

// Fills the frame in dependency order: settings first, since nearly every later step reads them,
// then the views, the shadow reach and cascades, the mesh updates and finally the lights. Without
// a camera it stops after the settings and timing.
void SceneGraph::BuildFrame(const SceneCamera* camera) {
    SceneFrame* frame = m_building.get();
    if (frame == nullptr)
        return;
    // The numbering differs between the two arrays: the frame's dispatcher 0, which takes the mesh
    // update tasks and is waited for at the end, is m_dispatchers[2].
    frame->dispatchers[0] = m_dispatchers[2].get();
    frame->dispatchers[1] = m_dispatchers[0].get();
    frame->dispatchers[2] = m_dispatchers[1].get();
    frame->timeStep = NextTimeStep();
    // Reads the time that NextTimeStep has just stored, so it has to follow that call. The stored
    // -1 of a missing world becomes 0.
    frame->worldTime = m_lastWorldTime < 0.0f ? 0.0f : m_lastWorldTime;
    CopySettingsToFrame(*this, frame->settings, frame->timeStep);
    PublishLiveOptions();
    frame->hasCamera = camera != nullptr;
    frame->drawsWorld = camera != nullptr && frame->settings.options.worldRendering != 0;
    ++m_built;
    if (camera == nullptr)
        return;
    if (frame->settings.options.groups[0] != 0) {
        frame->ocean = m_ocean;
        frame->oceanMesh = m_oceanMesh;
        // The level's ocean lies at its own height (the copy keeps the
        // frame's sea level otherwise).
        if (const OceanData* ocean = m_ocean.IsValid() ? m_ocean.GetIfResident() : nullptr) {
            frame->oceanCopy = *ocean;
            frame->settings.options.contextValue = ocean->height;
        }
        frame->oceanLevelIndex = -1;
    }
    // Only frames with a camera get a new number, while m_built counts those without one too.
    frame->number = ++m_frameNumber;
    if (const GraphicsManager* graphics = GraphicsManager::Get())
        frame->buildTime = graphics->GetElapsedSeconds();
    frame->viewA.SetFromCamera(*camera);
    frame->playerPosition = m_player.position;
    frame->playerVector = m_player.vector;
    // Depends on viewA having been set from the camera just above.
    frame->playerDistance = (m_player.position - frame->viewA.position).Length();
    frame->playerRadius = m_player.radius;
    frame->playerEntityPosition = m_player.entityPosition;
    frame->terrain = m_terrain.get();
    frame->ambientMeshes = m_ambientGrid.get();
    frame->ambientDensity[0] = frame->settings.options.scales[RenderOptions::kScale_AmbMeshDensity];
    frame->ambientDensity[1] =
        frame->settings.options.scales[RenderOptions::kScale_SecondSet + RenderOptions::kScale_AmbMeshDensity];
    if (frame->settings.switches.group12[RenderSwitches::kGroup12_DepthOfField] != 0) {
        // The camera's fourth and fifth values swap places.
        float* values = frame->settings.depthEdgeValues;
        const float* dof = camera->depthOfField;
        values[0] = dof[0];
        values[1] = dof[1];
        values[2] = dof[2];
        values[3] = dof[4];
        values[4] = dof[3];
    }
    frame->viewB.SetFromCamera(*camera);
    // Every mesh's shadow reaches further the lower the sun.
    // A sun at or below the horizon would give an endless or negative
    // reach: it is held just above it.
    const vec3& sun = frame->settings.environment.sunDirection;
    // With the sun straight overhead, y is -1 and the factor is 1.75 * (0 + 1 + 1) = 3.5. At 45
    // degrees it is about 5.97. With y held at -0.001 and a horizontal length of 1 it stays
    // finite, at 1.75 * 2001 = 3501.75.
    const float y = sun.y < -0.001f ? sun.y : -0.001f;
    frame->shadowLengthFactor = 1.75f * ((-1.0f / y) * std::sqrt(sun.x * sun.x + sun.z * sun.z) + (-1.0f / y) + 1.0f);
    frame->SetupShadowCascades();
    const RenderSwitches& switches = frame->settings.switches;
    constexpr uint32_t kSkipCullingVolumes = 28;
    constexpr uint32_t kSkipIncluderBoxes = 29;
    // These switches work in reverse: a non-zero value skips the step, and its stage bit is then
    // not set.
    if (switches.leading[kSkipCullingVolumes] == 0) {
        frame->stages |= SceneFrame::kStage_BuildCullingVolumes;
        _BuildCullingVolumes(*frame);
    }
    if (switches.leading[kSkipIncluderBoxes] == 0) {
        frame->stages |= SceneFrame::kStage_BuildIncluderBoxes;
        _BuildIncluderBoxes(*frame);
    }
    frame->stages |= SceneFrame::kStage_UpdateRenderMeshes;
    // Passing null when no world is drawn skips the mesh work but still updates lights and ages
    // decals. It runs before the lights are tested and the decals offered, so both are used in
    // their state for this frame.
    UpdateRenderMeshes(frame->drawsWorld ? frame : nullptr, frame->timeStep);
    if (frame->drawsWorld) {
        if (frame->settings.options.groups[0] != 0)
            OfferDecals(*frame);
        frame->ReserveLights(m_pointLights, m_projectedLights);
        // Projected lights are culled from the culling view's position.
        frame->focusPoint = frame->viewB.position;
        // A light counts only if it is enabled, passes the visibility test and is accepted by
        // AddLight. The focus point has to be set before this loop because the visibility test is
        // given the frame.
        for (Component* light : m_lights) {
            const CoLight* co = RTTICast<CoLight>(light);
            if (co != nullptr && co->enabled && co->IsVisible(*frame) &&
                frame->AddLight(*co, co->Placement()) != nullptr)
                ++frame->lightCount;
        }
        for (uint32_t world = 0; world < SceneFrame::kWorldSlots; ++world)
            frame->worldDrawn[world] = m_worldDrawn[world];
        if (SceneFrameHooks().requestParticles != nullptr)
            SceneFrameHooks().requestParticles(*frame);
    }
    // The update tasks hold pointers into the storage of m_renderMeshes. Waiting here finishes
    // them before the main thread can add or remove meshes again.
    frame->dispatchers[0]->Wait(true);
}

// Both submit buffers go into the same layer, buffer 0 before buffer 1.
void SceneGraph::CopySpritesToFrame(SceneFrame& frame) const {
    for (int32_t layer = 0; layer < kSpriteLayerCount; ++layer)
        for (const SubmitBuffer& buffer : m_buffers)
            frame.sprites[layer].Append(buffer.sprites[layer].Data(), buffer.sprites[layer].Count());
}

void SceneGraph::CopyTextToFrame(SceneFrame& frame) const {
    for (const SubmitBuffer& buffer : m_buffers)
        frame.text.CopyFrom(buffer.text);
    // The debug layer's rectangles on their own layers, under the texts
    // there; its texts over everything else, on the top layer.
    for (const DebugRectItem& item : m_debugLayer.Rects()) {
        // A target size of zero or less falls back to the back buffer's size. For example, a left
        // edge of 0.25 on a width of 1920 becomes pixel 480.
        const float width = float(item.targetWidth > 0 ? item.targetWidth : GraphicsManager::GetBackBufferWidth());
        const float height = float(item.targetHeight > 0 ? item.targetHeight : GraphicsManager::GetBackBufferHeight());
        const TextRect rect{int32_t(std::lround(item.left * width)), int32_t(std::lround(item.top * height)),
                            int32_t(std::lround(item.right * width)), int32_t(std::lround(item.bottom * height))};
        frame.text.AddFilledRect(rect, item.colour, item.layer);
    }
    constexpr int32_t kDebugTextLayer = 2;
    for (const DebugTextItem& item : m_debugLayer.Texts()) {
        const uint32_t flags = ((item.flags & kDebugTextCentreX) != 0 ? kTextCentreX : 0u) |
                               ((item.flags & kDebugTextCentreY) != 0 ? kTextCentreY : 0u);
        const TextRect rect{item.rect.left, item.rect.top, item.rect.right, item.rect.bottom};
        frame.text.AddText(item.text.CStr(), flags, item.font, rect, item.colour, kDebugTextLayer);
    }
}

void SceneGraph::SubmitFrame() {
    std::unique_ptr<SceneFrame> frame = std::move(m_building);
    if (frame == nullptr)
        return;
    CopySpritesToFrame(*frame);
    CopyTextToFrame(*frame);
    // Only buffer 0 is emptied. What is in buffer 1 is copied into the following frames as well,
    // until ClearSubmitBuffer(1) is called.
    ClearSubmitBuffer(0);
    m_debugLayer.Clear();
    {
        // The frame lock keeps the rules from changing what the snapshots are prepared from while
        // this runs.
        OsLock lock(m_frameLock);
        frame->PrepareSnapshots();
    }
    PublishLiveOptions();
    ++m_submitted;
    {
        std::lock_guard<std::mutex> lock(m_slotLock);
        // The slot holds one frame, so the assignment destroys one that is still pending;
        // WaitForFrameConsumed is meant to have emptied the slot before.
        m_pendingFrame = std::move(frame);
    }
    // Released only after the slot is filled, so that the woken thread finds the frame there.
    m_wake.Release();
}

std::unique_ptr<SceneFrame> SceneGraph::TakePendingFrame() {
    std::lock_guard<std::mutex> lock(m_slotLock);
    return std::move(m_pendingFrame);
}

bool SceneGraph::IsRenderIdle() {
    std::lock_guard<std::mutex> lock(m_slotLock);
    // Both checks are made under the slot lock, so a pending frame cannot be taken between them.
    // try_lock does not block; it may fail without cause, which at worst reports busy for an idle
    // renderer.
    if (m_pendingFrame != nullptr || !m_drawLock.try_lock())
        return false;
    m_drawLock.unlock();
    return true;
}

void SceneGraph::SetFrameDrawnObserver(FrameDrawnObserver observer, void* context) {
    m_frameDrawn = observer;
    m_frameDrawnContext = context;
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

// Changes direction without touching the level, so a fade reversed halfway continues from where it
// is. Turning it on leaves a running delay in place.
void SceneGraph::SetAlphaFadeout(bool on) {
    m_settings.fadeOn = on;
    if (on) {
        m_settings.fadeRate = kFadeOutRate;
        return;
    }
    m_settings.fadeRate = kFadeInRate;
    // Raises a shorter delay only; a longer one, such as that from FadeInFromBlack, is kept.
    if (m_settings.fadeLevel >= kFullyFaded && m_settings.fadeDelay < kFadeInDelay)
        m_settings.fadeDelay = kFadeInDelay;
}

void SceneGraph::FadeInFromBlack(float hold) {
    m_settings.fadeOn = false;
    m_settings.fadeLevel = 1.0f;
    m_settings.fadeRate = kFadeInRate;
    m_settings.fadeDelay = std::max(m_settings.fadeDelay, hold);
}

void SceneGraph::AdvanceFade(float seconds) {
    // Keeps the whole step for the overlay, because seconds loses the part spent on the delay.
    const float step = seconds;
    if (seconds > 0.0f) {
        // The delay is used up first and only the rest moves the level. With 0.05 s of delay,
        // level 1, rate -0.8 and a step of 0.1 s, the remaining 0.05 s brings the level to 0.96.
        if (m_settings.fadeDelay > 0.0f) {
            const float waited = seconds < m_settings.fadeDelay ? seconds : m_settings.fadeDelay;
            m_settings.fadeDelay -= waited;
            seconds -= waited;
        }
        float level = m_settings.fadeLevel + m_settings.fadeRate * seconds;
        m_settings.fadeLevel = level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level);
    }
    // The overlay and the letterbox move with the fade.
    if (RenderTargetSet* targets = RenderTargetSet::Get())
        targets->AdvanceOverlay(&m_settings, step);
}

void SceneGraph::ResizeTargets(int32_t width, int32_t height) {
    m_settings.width = width;
    m_settings.height = height;
    if (RenderTargetSet* targets = m_ownsTargetSet ? RenderTargetSet::Get() : nullptr) {
        // The render thread takes the targets at each frame's start: they
        // change while it lends the device.
        AcquireDevice();
        targets->Recreate(width, height);
        // Has to happen before the device is returned, or the render thread could start a frame
        // with the pointers from before Recreate.
        PublishFrameTargets();
        ReleaseDevice();
    }
}

void SceneGraph::UpdateRenderMeshes(SceneFrame* frame, float frameTime) {
    GroundHeightCache::Trim();
    const uint32_t count = m_renderMeshes.Count();
    if (frame != nullptr && count > 0) {
        constexpr uint32_t kBatch = RenderMeshUpdateTask::kBatch;
        // Rounds up so that a partial batch gets its own task: with a batch of 32, 70 meshes make
        // (70 + 31) / 32 = 3 tasks of 32, 32 and 6.
        const uint32_t tasks = (count + kBatch - 1) / kBatch;
        ReservedArena* arena = frame->Arena();
        auto* block = arena != nullptr
                          ? static_cast<RenderMeshUpdateTask*>(arena->Place(sizeof(RenderMeshUpdateTask) * tasks))
                          : nullptr;
        // This leaves the whole method, so lights are not updated and decals do not age in a frame
        // whose arena is missing or full.
        if (block == nullptr)
            return;
        // The shadow switch: the scene's per-mesh shadow-reach update.
        const bool shadows =
            frame->settings.switches.group21[RenderSwitches::kGroup21_ShadowReachUpdate] != 0;
        TaskDispatcher* batch = frame->dispatchers[0];
        for (uint32_t t = 0; t < tasks; ++t) {
            const uint32_t first = t * kBatch;
            const uint32_t size = std::min(kBatch, count - first);
            for (uint32_t i = first; i < first + size; ++i) {
                auto* mesh = static_cast<CoRenderMesh*>(m_renderMeshes[i]);
                // The shadow focus: the culling view's position.
                if (mesh->UpdateRenderTransform() && shadows)
                    mesh->UpdateShadowReach(frame->viewB.position, frame->shadowLengthFactor);
            }
            // The batch's transforms and shadow reaches are finished before its task exists, since
            // a worker may start the task as soon as it is added. The task is constructed in arena
            // memory, so it must not be deleted.
            auto* task = ::new (block + t) RenderMeshUpdateTask(m_renderMeshes.Data() + first, *frame, size);
            frame->localLightTasks.PushBack(task);
            if (batch != nullptr)
                batch->AddTask(task);
        }
    }
    for (Component* light : m_lights)
        if (CoLight* co = RTTICast<CoLight>(light))
            co->Update(frameTime);
    AgeDecals(frameTime);
}

}  // namespace Yx
