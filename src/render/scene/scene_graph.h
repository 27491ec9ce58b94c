// SceneGraph: the frame the main thread builds and hands to the render
// thread, with the render settings it is built for. Until the renderer
// lands, a frame holds only its camera, its counters and the snapshots moved
// into it, and the "render thread" takes every handed frame at once.
//
// Ownership: the application creates the one scene graph and deletes it at
// shut-down. Main thread only.
#pragma once
#include <cstdint>

#include <limits>

#include "core/pair.h"
#include "core/vec3.h"
#include "platform/os/os_sync.h"
#include "render/scene/data/render_settings_data.h"
#include "render/scene/debug_layer.h"
#include "render/scene/environment_settings.h"
#include "render/scene/frame_settings.h"
#include "render/scene/settings_override.h"
#include "resources/rs_ref.h"

namespace Yx {

class FlashRenderSnapshot;
class RenderContext;
class TileData;

// Where render content of a tile or an object scope is registered: the
// tile's coordinates, or a scope's pseudo coordinates.
using SceneKey = Pair<int32_t>;

struct RenderSettings {
    uint32_t displayFlags = 0;
    int32_t width = 0;
    int32_t height = 0;
    // The screen's alpha fade-out, which the rules write directly: whether
    // it heads to black, the level (1.0 when the screen is fully faded
    // out), the lowest level it fades back to, and the change of the level
    // per second (positive: towards black); then the seconds to wait
    // before it changes.
    bool fadeOn = false;
    float fadeLevel = 0.0f;
    float fadeFloor = 0.0f;
    float fadeRate = 0.0f;
    float fadeDelay = 0.0f;
    // A second full-screen fade of the rules, and its value in [0, 1].
    bool secondFadeOn = false;
    float secondFadeValue = 0.0f;
    // The word the screen pass records with each frame.
    uint32_t frameWord = 0;
    // What the user interface draws into.
    uint32_t outputValue = 0;
};

// The display scales and switches the options screens and debug menus set.
struct DisplaySwitches {
    float gammaOffset = 0.0f;  // added to the display gamma of 2.2
    float detailCullingScale = 1.0f;
    float shadowScale = 1.0f;
    bool highMips = false;
    // Debug render switches.
    bool debugHighMips = false;
    bool worldRendering = true;
    bool frameReplacement = false;
    bool detailCulling = true;
    bool brightnessBloom = true;
    bool render2D = true;
};

// One built frame. It holds one reference to its Flash snapshot from the
// build until Reset.
struct SceneFrame {
    SceneFrame() = default;
    ~SceneFrame() { Reset(); }
    SceneFrame(const SceneFrame&) = delete;
    SceneFrame& operator=(const SceneFrame&) = delete;

    // Releases the Flash snapshot and clears the frame for the next build.
    void Reset();
    // Takes over the caller's reference to snapshot (null: none), releasing
    // the one held.
    void SetFlashSnapshot(FlashRenderSnapshot* snapshot);
    // The interface stage on the render thread: the Flash snapshot draws
    // itself; answers whether it drew anything.
    bool DrawInterface(RenderContext& context);

    uint64_t sequence = 0;
    const void* camera = nullptr;
    FlashRenderSnapshot* flashSnapshot = nullptr;
    bool built = false;
};

class SceneGraph {
public:
    static constexpr int32_t kVisibilityCategoryCount = 5;

    explicit SceneGraph(const RenderSettings& settings);
    virtual ~SceneGraph();
    SceneGraph(const SceneGraph&) = delete;
    SceneGraph& operator=(const SceneGraph&) = delete;

    static SceneGraph* Get();

    RenderSettings& Settings() { return m_settings; }
    // The display switches and values scripts and the options screens set.
    RenderOptions& Options() { return m_render.options; }
    // The options with the other settings frames copy (CopySettingsToFrame).
    SceneRenderSettings& RenderState() { return m_render; }
    // The settings overrides: Add and Remove by handle; blended into frames.
    SettingsOverrideTable& Overrides() { return m_overrides; }
    // Gameplay's road to the table (SettingsOverrideTable::Add): *handle
    // names the new override, replacing the caller's previous one.
    virtual void AddSettingsOverride(const ModifierDescriptions& perf, const ModifierDescriptions& post,
                                     SettingsOverride::Handle* handle, const ModifierDescriptions& fog, float weight,
                                     bool keep) {
        m_overrides.Add(post, fog, perf, handle, weight, keep);
    }
    // Removes the override handle names and empties handle; an empty or
    // stale handle is only emptied.
    virtual void RemoveSettingsOverride(SettingsOverride::Handle& handle) {
        m_overrides.Remove(handle);
        handle = SettingsOverride::Handle();
    }
    // Whether a cutscene or scripted camera overrides the view; frames then
    // skip the post modifiers of overrides that do not keep them. Filled by
    // the camera registry; answers the query it replaces.
    using OverrideCameraQuery = bool (*)();
    static OverrideCameraQuery SetOverrideCameraQuery(OverrideCameraQuery query);
    // False while no query is installed.
    static bool OverrideCameraActive();
    // On: the screen heads to black at 2 per second. Off: back to the scene
    // at 0.8 per second, after at least 0.05 s when it is fully black.
    virtual void SetAlphaFadeout(bool on);
    // Moves the fade on by seconds (the delay first), within 0..1.
    void AdvanceFade(float seconds);
    // Per-frame counter of the update, cleared at its start.
    void ClearFrameCounter() { m_frameCounter = 0; }
    // Whether the render thread has taken the previous frame.
    bool PreviousFrameTaken() const { return !m_pending; }
    void BeginFrame();
    // Builds the frame from the scene for camera (may be null).
    void BuildFrame(const void* camera);
    SceneFrame& CurrentFrame() { return m_frame; }
    // Hands the built frame to the render thread.
    void SubmitFrame();
    void ResizeTargets(int32_t width, int32_t height);
    void ResetPostProcessing() {}

    // What the frame being built draws over the scene in screen space;
    // emptied when the next frame begins.
    DebugLayer& GetDebugLayer() { return m_debugLayer; }
    // Queues a filled rectangle on layer (0: the overlay): corners as
    // fractions of the render target (targetWidth x targetHeight pixels),
    // colour as RGBA in [0, 1].
    void DrawDebugRect(int32_t layer, float left, float top, float right, float bottom, int32_t targetWidth,
                       int32_t targetHeight, const Color& colour);

    // The blended environment records (the climate blend writes them).
    SceneEnvironment& Environment() { return m_environment; }
    // The level's ocean: set by the rules when a level loads (null: none);
    // answers the previous one.
    OceanDataRef SetOceanData(const OceanDataRef& ocean);
    // The level's ocean data, loaded when needed; null when the level names
    // none or its load failed (a failed load is not retried).
    const OceanData* GetOceanData();
    // The value each blend copies beside the sun vectors; zero until the
    // renderer maintains it.
    vec3 FrameVector() const { return m_frameVector; }

    // Cleared while a full-screen interface that draws on its own shows
    // (the title screen): the render thread then presents only frames that
    // meet its other conditions.
    bool PresentsFrames() const { return m_presentFrames; }
    void SetPresentsFrames(bool present) { m_presentFrames = present; }
    // Set: a frame the render thread has not taken in time is dropped;
    // clear: the main thread waits for it to take each frame (the
    // simulation locked to the frame rate).
    bool DiscardsLateFrames() const { return m_discardLateFrames; }
    void SetDiscardsLateFrames(bool discard) { m_discardLateFrames = discard; }

    // ---- The level's render content. Until the renderer lands these only
    // take note (the terrain queue is not kept); tests observe them through
    // a derived recorder.
    // Set up for a level, and torn down after it (device held around both).
    virtual void PrepareLevel() {}
    virtual void ReleaseLevel() {}
    // Queues the registration of an ObjectData's render content at key and
    // origin; nothing for an invalid reference.
    virtual void QueueAddObjectData(const RsRefBase& objectData, SceneKey key, const vec3& origin) {}
    // Queues a terrain tile's registration at key (the tile data is copied).
    virtual void QueueAddTile(const vec3& origin, SceneKey key, const TileData& tile) {}
    // Queues the removal of everything registered at key.
    virtual void QueueRemoveTile(SceneKey key) {}
    // The terrain's near tiles (the focus' quadrant, drawn in full detail).
    virtual void QueueAddNearTile(SceneKey key) {}
    virtual void QueueWithdrawNearTile(SceneKey key) {}
    // The centre tile's far visuals (an invalid reference: none).
    virtual void QueueSetCentreVisuals(const RsRefBase& objectData) {}
    // Every registered tile and the centre visuals.
    virtual void QueueDropAllTiles() {}
    // A snapshot is drawn only while its category (0 to 4) is on.
    void SetVisibilityCategory(int32_t category, bool on);
    bool IsVisibilityCategoryOn(int32_t category) const;
    float WaterPlaneHeight() const { return m_waterPlaneHeight; }
    void SetWaterPlaneHeight(float height) { m_waterPlaneHeight = height; }

    uint64_t FramesBuilt() const { return m_built; }
    uint64_t FramesSubmitted() const { return m_submitted; }

    // ---- What the game rules set. Until the renderer lands the values are
    // kept and nothing is drawn with them; tests observe the calls through a
    // derived recorder.
    // Empties the submit buffer of the simulation (0) or the frame (1).
    virtual void ClearSubmitBuffer(int32_t buffer) {}
    // Held while the rules change what a frame is built from.
    OsCriticalSection& FrameLock() { return m_frameLock; }
    // The renderer's load factor: 1.0 is neutral; the mission rules steer
    // it from the AI and player counts.
    float LoadScale() const { return m_loadScale; }
    virtual void SetLoadScale(float scale) { m_loadScale = scale; }
    // The shadow range factor: 1.0 by default (the lobby and cutscenes set
    // their own).
    float ShadowRange() const { return m_shadowRange; }
    virtual void SetShadowRange(float range) { m_shadowRange = range; }
    // The lobby's two render switches, on by default and copied into each
    // frame; the lobby turns both off while dressed as the space ship.
    bool LobbySwitches() const { return m_lobbySwitches; }
    void SetLobbySwitches(bool on) { m_lobbySwitches = on; }
    // The level's render settings, applied when a level loads.
    const PerfSettings& LevelRenderSettings() const { return m_levelSettings; }
    virtual void ApplyLevelRenderSettings(const PerfSettings& settings) { m_levelSettings = settings; }
    // The full-screen overlay and its strength in [0, 1]; no texture with
    // strength 0 removes it.
    virtual void SetOverlayTexture(const TextureRef& texture, float strength);
    const TextureRef& OverlayTexture() const { return m_overlay; }
    float OverlayStrength() const { return m_overlayStrength; }
    // The height under which the chase camera does not go (it keeps 0.3
    // above it); the lowest float while the level sets none.
    float MinCameraHeight() const { return m_minCameraHeight; }
    void SetMinCameraHeight(float height) { m_minCameraHeight = height; }

    // ---- What the game application sets: its configured render scales and
    // frame-time display at start-up, the view and the audio listener each
    // frame. The renderer and the audio listener read them once they land.
    struct RenderScales {
        float detailCulling = 1.0f;
        float shaderLod = 1.0f;
        float shadowRange = 1.0f;
        float ambientMeshDensity = 1.0f;
        float meshLodBias = 1.0f;
    };
    // The first set of five scales of the render options.
    void SetRenderScales(const RenderScales& scales);
    RenderScales Scales() const;
    // Recomputes what the renderer derives from the scales; nothing derives
    // from them yet.
    void RefreshSettings() {}
    void SetShowFrameTime(bool show) { m_showFrameTime = show; }
    bool ShowsFrameTime() const { return m_showFrameTime; }
    // The body the listener moves with: position, velocity and one value of
    // the body (all zero without one).
    struct ListenerBody {
        vec3 position{0.0f, 0.0f, 0.0f};
        vec3 velocity{0.0f, 0.0f, 0.0f};
        float value = 0.0f;
    };
    void SetViewPosition(const vec3& position) { m_viewPosition = position; }
    void SetListenerPosition(const vec3& position) { m_listenerPosition = position; }
    void SetListenerBody(const ListenerBody& body) { m_listenerBody = body; }
    const vec3& ViewPosition() const { return m_viewPosition; }
    const vec3& ListenerPosition() const { return m_listenerPosition; }
    const ListenerBody& ListenerReferenceBody() const { return m_listenerBody; }

private:
    RenderSettings m_settings;
    SceneRenderSettings m_render;
    SettingsOverrideTable m_overrides;
    SceneFrame m_frame;
    DebugLayer m_debugLayer;
    uint32_t m_frameCounter = 0;
    bool m_pending = false;
    bool m_presentFrames = true;
    bool m_discardLateFrames = true;
    uint64_t m_built = 0;
    uint64_t m_submitted = 0;
    SceneEnvironment m_environment;
    OceanDataRef m_ocean;
    bool m_oceanFailed = false;
    vec3 m_frameVector{0.0f, 0.0f, 0.0f};
    bool m_visibilityCategories[kVisibilityCategoryCount] = {true, true, true, true, true};
    float m_waterPlaneHeight = 0.0f;
    bool m_showFrameTime = true;
    vec3 m_viewPosition{0.0f, 0.0f, 0.0f};
    vec3 m_listenerPosition{0.0f, 0.0f, 0.0f};
    ListenerBody m_listenerBody;
    OsCriticalSection m_frameLock;
    float m_loadScale = 1.0f;
    float m_shadowRange = 1.0f;
    bool m_lobbySwitches = true;
    PerfSettings m_levelSettings;
    TextureRef m_overlay;
    float m_overlayStrength = 0.0f;
    float m_minCameraHeight = std::numeric_limits<float>::lowest();
};

}  // namespace Yx
