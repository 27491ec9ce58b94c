// SceneGraph: the renderer's front object. The main thread submits what is
// drawn (render meshes, lights, screen sprites and text), builds a frame
// from it each presented frame and hands the frame to the render thread,
// which owns the graphics device, draws and presents the frame, sweeps the
// render residency and lends the device to other threads that ask.
//
// Ownership: the application creates the one scene graph after the graphics
// manager and deletes it at shut-down; the scene graph owns its frames, its
// render context, its scene targets, its worker pool and dispatchers.
// Threading: the main thread, except where a member says otherwise (the
// render thread, device lending, IsRenderIdle).
#pragma once
#include <atomic>
#include <cstdint>

#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "core/pair.h"
#include "core/vec3.h"
#include "platform/os/os_sync.h"
#include "platform/os/os_thread.h"
#include "render/scene/data/ambient_region.h"
#include "render/scene/data/render_settings_data.h"
#include "render/scene/data/terrain_level_desc.h"
#include "render/scene/debug_layer.h"
#include "render/scene/environment_settings.h"
#include "render/scene/frame_settings.h"
#include "render/scene/scene_frame.h"
#include "render/scene/scene_view.h"
#include "render/scene/settings_override.h"
#include "render/scene/sky_ocean.h"
#include "render/device/material.h"
#include "resources/rs_ref.h"

namespace Yx {

class Component;
class AmbMeshGrid;
class Font;
class FlashRenderSnapshot;
class Mesh;
class RenderContext;
class TaskDispatcher;
class GraphicsManager;
class IndexBufferRecord;
class VertexBufferRecord;
struct LightVolumeBuffers;
struct PointLightVolumeGeometry;
struct ProjectedLightVolumeGeometry;
class Texture;
class Thread;
class ThreadPool;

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
    // The dynamic vertex ring skinned meshes write into.
    uint32_t dynamicRingBytes = uint32_t(4) << 20;
    // The particles' screen-size fade (start, end) for the negative ends of
    // a system's FarCullRange. The default never engages (the fade
    // 1 - (s - 0) / (-1 - 0) = 1 + s is never below 1); (0, 0) would be a
    // zero-width range that hides every emitter.
    float particleFadeStart = 0.0f;
    float particleFadeEnd = -1.0f;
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

// A deferred light's volume as device buffers of graphics (positions with
// the far-face flag in w, a triangle list) and their record; the caller
// releases vertices and indices. False when either could not be made.
bool MakeLightVolumeBuffers(GraphicsManager& graphics, const PointLightVolumeGeometry& geometry,
                            VertexBufferRecord*& vertices, IndexBufferRecord*& indices, LightVolumeBuffers& out);
bool MakeLightVolumeBuffers(GraphicsManager& graphics, const ProjectedLightVolumeGeometry& geometry,
                            VertexBufferRecord*& vertices, IndexBufferRecord*& indices, LightVolumeBuffers& out);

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
    // The screen black at once, heading back to the scene at 0.8 per second
    // after at least hold seconds [s] (a game's start: its first frames
    // are hidden while the level settles).
    void FadeInFromBlack(float hold);
    // Whether the frames built from now on draw a simulation world (by its
    // index; all are drawn at first). Main thread.
    void SetWorldDrawn(uint32_t world, bool drawn) {
        if (world < SceneFrame::kWorldSlots)
            m_worldDrawn[world] = drawn ? 1 : 0;
    }
    // Moves the fade on by seconds (the delay first), within 0..1.
    void AdvanceFade(float seconds);
    // Per-frame counter of the update, cleared at its start.
    void ClearFrameCounter() { m_frameCounter = 0; }

    // ---- The frame hand-off (main thread, in this order each presented
    // frame): WaitForFrameConsumed, BeginFrame, BuildFrame, the frame's
    // Flash snapshot, SubmitFrame.
    // Whether the render thread has taken the previous frame (no frame is
    // pending).
    bool PreviousFrameTaken() const;
    // With frame replacement on, drops a pending frame the render thread has
    // not taken (true). Otherwise waits up to tries milliseconds for it to
    // be taken, pumping the window: false after the tries, when the
    // application quits, or while the inactive-full-screen query says no.
    bool WaitForFrameConsumed(int32_t tries);
    // Starts a new frame under construction (the previous one unsent is
    // dropped); the debug layer empties.
    void BeginFrame();
    // Builds the frame under construction for camera (null: the frame draws
    // no world, only the interface and the screen layers).
    void BuildFrame(const SceneCamera* camera);
    // The frame under construction (an empty stand-in between frames).
    SceneFrame& CurrentFrame() { return m_building != nullptr ? *m_building : m_emptyFrame; }
    // Copies the submitted sprites and text into the frame, empties buffer
    // 0, prepares the frame's snapshots and makes it the pending frame; the
    // render thread is woken.
    void SubmitFrame();
    // The pending frame, taken out of its slot: for a caller that draws
    // frames itself while no render thread runs. Null when none is pending.
    std::unique_ptr<SceneFrame> TakePendingFrame();
    // Drops the frame submitted and not yet taken (its scene tasks given
    // back). Main thread.
    void DropPendingFrame();
    // No frame is pending and the render thread is not drawing one. Any
    // thread.
    bool IsRenderIdle();
    // The number of the last frame built (48879 before the first).
    uint64_t FrameNumber() const { return m_frameNumber; }
    void SetFrameNumber(uint64_t number) { m_frameNumber = number; }
    // Cleared while the lock-step game is paused (the gateway's first pause
    // hold clears it, its last release sets it again); set at construction.
    // Main thread.
    bool IsRunning() const { return m_running; }
    void SetRunning(bool running) { m_running = running; }
    // The Game world's current time in seconds, or a negative value while no
    // world runs (frames then step 1/30 s). Filled by the application.
    using WorldTimeSource = float (*)();
    void SetWorldTimeSource(WorldTimeSource source) { m_worldTime = source; }
    // Asked at each try of WaitForFrameConsumed: false ends the wait (the
    // application quits, or is full-screen and inactive without background
    // rendering). Null: the wait goes on. Filled by the application.
    using WaitQuery = bool (*)();
    void SetWaitQuery(WaitQuery query) { m_waitQuery = query; }
    // The render loop ends at a device-request service while this answers
    // true (the application quits). Null: never.
    using QuitQuery = bool (*)();
    void SetQuitQuery(QuitQuery query) { m_quitQuery.store(query); }
    // Called with each frame the render thread has drawn, before the frame
    // is destroyed (observers of the draw: statistics, tests). Set before
    // StartRenderThread.
    using FrameDrawnObserver = void (*)(const SceneFrame& frame, bool presented, void* context);
    void SetFrameDrawnObserver(FrameDrawnObserver observer, void* context);

    // ---- Submission (main thread; the current buffer receives the item).
    // The index is 1 while a Game tick runs, else 0.
    void SetCurrentSubmitBuffer(int32_t index);
    int32_t CurrentSubmitBuffer() const { return m_currentBuffer; }
    // A sprite on layer 0..2 (others are refused): the rectangle in
    // fractions of the screen, the whole texture, no rotation.
    void AddSprite(int32_t layer, float left, float top, float right, float bottom, const Color& colour,
                   const TextureRef& texture);
    void AddText(const char* text, const Font* font, const TextRect& rect, const Color& colour, int32_t layer,
                 uint32_t flags = 0);
    // Items a sprite layer takes between two clears; more are dropped and
    // counted (a script that submits without end cannot grow the buffers).
    static constexpr uint32_t kDefaultSubmitCap = 16384;
    void SetSubmitCap(uint32_t cap) { m_submitCap = cap; }
    uint32_t DroppedSubmissions() const { return m_droppedSubmissions; }
    const Array<SpriteItem>& SubmittedSprites(int32_t buffer, int32_t layer) const;
    const TextQueue& SubmittedText(int32_t buffer) const;

    // ---- Render meshes and lights (main thread).
    // Components not derived from CoRenderMesh are ignored.
    void AddRenderMesh(Component* component);
    void RemoveRenderMesh(Component* component);
    void AddLight(Component* light);
    void RemoveLight(Component* light);
    uint32_t RenderMeshCount() const { return m_renderMeshes.Count(); }
    uint32_t LightCount() const { return m_lights.Count(); }
    // Occluder and includer components (CoOccluder, CoIncluder); the lists
    // are ordinary growing arrays.
    void AddOccluder(Component* occluder);
    void RemoveOccluder(Component* occluder);
    void AddIncluder(Component* includer);
    void RemoveIncluder(Component* includer);
    uint32_t OccluderCount() const { return m_occluders.Count(); }
    uint32_t IncluderCount() const { return m_includers.Count(); }
    // The share of the screen diagonal box covers through worldToProjection
    // (the projected rectangle clamped to the screen), 0..1.
    static float OccluderScreenSize(const OrientedBox3& box, const Matrix44& worldToProjection);
    // The frame's occluder volumes: for the culling view and, while switch
    // 80 (the ninth of the group of 21) is on, for the shadow view; at most
    // kMaxOccluders per view, the largest on screen.
    static constexpr uint32_t kMaxOccluders = 12;
    static constexpr float kMinOccluderScreenSize = 0.05f;
    void _BuildCullingVolumes(SceneFrame& frame);
    // kind 0: the culling view, 1: the shadow view.
    void _BuildOccluderVolumes(const Frustum& frustum, const Matrix44& worldToProjection, uint32_t kind,
                               const vec3& eye, Array<OccluderVolume>& planes, Array<OrientedBox3>& boxes);
    // Every includer's world bounds into the frame's arena, padded to a
    // multiple of four by repeating the first boxes (the count unpadded).
    void _BuildIncluderBoxes(SceneFrame& frame);

    // Each build: every render mesh's transform (and shadow reach), one
    // update task per 32 meshes in frame's scene batch (none without a
    // frame, or when its arena cannot hold them: then nothing else
    // happens), the lights' Update and the decals' ageing by frameTime.
    void UpdateRenderMeshes(SceneFrame* frame, float frameTime);
    uint32_t PointLightCount() const { return m_pointLights; }
    uint32_t ProjectedLightCount() const { return m_projectedLights; }

    // ---- Device-side objects (made when a graphics manager exists).
    static constexpr uint32_t kShadowAtlasWidth = 1216;
    static constexpr uint32_t kShadowAtlasHeight = 2432;
    // Where shadow cascade 0 or 1 draws in the atlas: the tiles are stacked,
    // cascade 0 below cascade 1.
    struct AtlasViewport {
        uint32_t x = 0;
        uint32_t y = 0;
        uint32_t width = 0;
        uint32_t height = 0;
    };
    static constexpr AtlasViewport ShadowCascadeViewport(uint32_t cascade) {
        return {0, kShadowAtlasWidth * (1 - (cascade & 1)), kShadowAtlasWidth, kShadowAtlasWidth};
    }
    Texture* ShadowAtlas() const { return m_shadowAtlas; }
    Texture* ShadowDepth() const { return m_shadowDepth; }
    Texture* LightMapTarget() const { return m_lightMap; }
    Texture* EnvironmentCube() const { return m_environmentCube; }
    // The shared dynamic vertex ring (null without a device) and its bytes.
    VertexBufferRecord* DynamicRing() const { return m_ring; }
    uint32_t DynamicRingBytes() const { return m_ringBytes; }
    RenderContext* SceneContext() const { return m_context; }
    ThreadPool* WorkerPool() const { return m_pool.get(); }

    // ---- The render thread (render_thread.cpp).
    // Hands the device to a new "Render Thread" (main thread). False when it
    // could not start; the caller keeps the device then.
    bool StartRenderThread();
    // Stops the render thread and takes the device back for the caller
    // (main thread); nothing without one.
    void StopRenderThread();
    bool RenderThreadRunning() const { return m_renderThread != nullptr; }
    bool IsRenderThread() const;
    // Borrows the device from the render thread; nestable, in pairs. Nothing
    // without a render thread or on it.
    void AcquireDevice();
    void ReleaseDevice();
    // Borrows that asked the render thread (nested levels ask once).
    uint32_t DeviceRequests() const { return m_deviceRequests.load(); }
    // Render-thread loops run, and loops in which it lent the device.
    uint64_t RenderLoops() const { return m_loops.load(); }
    uint64_t LendingLoops() const { return m_lendingLoops.load(); }
    // One turn of the render loop after the device requests: commands, the
    // pending frame drawn and presented, the residency, the releases. The
    // render thread's body; a caller that owns the device may run it while
    // no render thread runs.
    void RunRenderLoopOnce();
    // The adaptive vertical sync after a presented world frame of
    // frameMs milliseconds.
    void UpdateAdaptiveVSync(float frameMs);
    float FastFrameMs() const { return m_fastMs; }
    float SlowFrameMs() const { return m_slowMs; }
    // The render thread's start and end (the physics kit's thread memory)
    // and the video player's steps in the loop. Empty by default; set
    // before StartRenderThread.
    struct RenderThreadHooks {
        void (*threadStart)() = nullptr;
        void (*threadEnd)() = nullptr;
        void (*copyVideoFrames)() = nullptr;
        void (*videoRenderUpdate)() = nullptr;
        void (*purgeVideoInstances)() = nullptr;
        // Runs right after the render commands each loop.
        void (*processCommands)() = nullptr;
    };
    RenderThreadHooks SetRenderThreadHooks(const RenderThreadHooks& hooks);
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
    // answers the previous one. The first ocean makes the ocean grid, which
    // stays until the scene graph goes (frames in flight draw it).
    OceanDataRef SetOceanData(const OceanDataRef& ocean);
    // The level's ocean data, loaded when needed; null when the level names
    // none or its load failed (a failed load is not retried).
    const OceanData* GetOceanData();
    // The player values frames copy for their constants (the application
    // sets them each frame).
    struct PlayerValues {
        vec3 position{0.0f, 0.0f, 0.0f};
        vec3 vector{0.0f, 0.0f, 0.0f};
        float radius = 0.0f;
        vec3 entityPosition{0.0f, 0.0f, 0.0f};
    };
    void SetPlayerValues(const PlayerValues& values) { m_player = values; }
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

    // ---- The level's render content: the level loader's calls, which map
    // onto the render commands below (tests observe them through a derived
    // recorder).
    // Set up for a level, and torn down after it: CreateTerrain and
    // DestroyTerrain.
    virtual void PrepareLevel();
    virtual void ReleaseLevel();
    // The object cache of an ObjectData's render content at key and origin
    // (QueueTileObjectCache); nothing for an invalid reference.
    virtual void QueueAddObjectData(const RsRefBase& objectData, SceneKey key, const vec3& origin);
    // The terrain the next PrepareLevel makes (main thread, before it).
    void SetTerrainLevel(const TerrainLevelDesc& level) { m_terrainLevel = level; }
    // A terrain tile's entry (with its render data and heightfield) and its
    // ambient region (QueueTileEntry, then QueueAddAmbientRegion).
    virtual void QueueAddTile(const vec3& origin, SceneKey key, const AmbientRegionDesc& region,
                              const TerrainTileRefs& terrain = {});
    // The tile's ambient region and object cache go (QueueRemoveAmbientRegion,
    // QueueDetachTileObjectCache); its entry stays until the tiles are
    // cleared.
    virtual void QueueRemoveTile(SceneKey key);
    // The terrain's near tiles (the focus' quadrant, drawn in full detail);
    // kept for the terrain renderer, nothing yet.
    virtual void QueueAddNearTile(SceneKey key) {}
    virtual void QueueWithdrawNearTile(SceneKey key) {}
    // The centre tile's far visuals (an invalid reference: none): the
    // level-wide object cache (QueueLevelObjectCache).
    virtual void QueueSetCentreVisuals(const RsRefBase& objectData);
    // Every registered tile (QueueClearTiles).
    virtual void QueueDropAllTiles();

    // ---- Render commands (scene_commands.cpp; the records in
    // scene_commands.h). Queued on the main thread, applied on the render
    // thread.
    class ObjectCache;
    template <class T>
    class MeshInstanceList;
    struct TileEntry;
    struct RenderCommand;
    struct Decal;
    // Kind 1: a tile entry at key with position and region. A region larger
    // than its table is refused (logged, false).
    bool QueueTileEntry(const vec3& position, SceneKey key, const AmbientRegionDesc& region,
                        const TerrainTileRefs& terrain = {});
    // Kind 3: the object cache of data for the tile at key (nothing for an
    // invalid reference).
    void QueueTileObjectCache(const RsRefBase& data, SceneKey key, const vec3& origin);
    // Kind 4.
    void QueueDetachTileObjectCache(SceneKey key);
    // Kind 5: the level-wide cache of data; an invalid reference queues the
    // removal of group 0's caches.
    void QueueLevelObjectCache(const RsRefBase& data);
    // Kind 6.
    void QueueClearTiles();
    // Kinds 8 and 9.
    void QueueAddAmbientRegion(SceneKey key);
    void QueueRemoveAmbientRegion(SceneKey key);
    // Applies the queued commands in order (render thread, or a holder of the
    // device): within 1/30 s of the command clock unless unlimited; what is
    // left goes back ahead of commands queued meanwhile.
    void ProcessCommands(bool unlimited);
    // The physics world's teardown: waits for the pending frame to be taken,
    // borrows the device and applies every command.
    void FlushCommands();
    // Attaches the streamed caches whose group is on to frame (render
    // thread; the frame's first switch on).
    void GatherObjectCaches(SceneFrame& frame);
    // The level's ambient-mesh grid and terrain object (made through the
    // terrain factory for the level of SetTerrainLevel; device held around
    // both).
    void CreateTerrain();
    void DestroyTerrain();
    AmbMeshGrid* AmbientMeshes() const { return m_ambientGrid.get(); }
    // The terrain object (null: none); each built frame carries it.
    TerrainQuadTree* Terrain() const { return m_terrain.get(); }
    // The render data and heightfield of the terrain tile at (x, z), or
    // null: from the tile entries, which change only on the render thread
    // or with the device borrowed (render thread, or a device holder).
    const TerrainTileRefs* GetTerrainTile(int32_t x, int32_t z) const;
    const TileEntry* FindTileEntry(SceneKey key, uint32_t id = 0) const;
    uint32_t TileEntryCount() const { return m_tileEntries.Count(); }
    const Array<ObjectCache*>& LevelObjectCaches() const { return m_levelCaches; }
    uint32_t QueuedCommands();
    // Tile-cache commands dropped because the tiles were cleared under them.
    uint32_t DroppedCacheCommands() const { return m_droppedCacheCommands; }
    // Seconds for the command budget; by default the calibrated cycle
    // counter. Answers the previous clock.
    using CommandClock = double (*)();
    static CommandClock SetCommandClock(CommandClock clock);

    // ---- Decals (main thread).
    static constexpr uint32_t kMaxDecals = 256;
    // A decal of material centred on position, facing normal: ignored unless
    // the material and its first texture are loaded; refused (counted) for
    // non-finite arguments or a normal shorter than 1e-6. The oldest goes
    // when the list is full.
    bool AddDecal(const MaterialRef& material, const vec3& position, const vec3& normal, float lifetime, float fadeIn,
                  float fadeOut, float width, float height, float rotationDegrees, float opacity);
    // Ages every decal by step; those at or past their lifetime go, the
    // others keep their order (the frame build's render-mesh update).
    void AgeDecals(float step);
    uint32_t DecalCount() const { return m_decals.Count(); }
    const Decal& DecalAt(uint32_t index) const { return *m_decals[index]; }
    uint32_t RefusedDecals() const { return m_refusedDecals; }
    // The unit quad every decal draws through (the decal snapshots' model
    // while this scene graph is the one that published it); null without a
    // device.
    const Mesh* DecalQuad() const { return m_decalQuad; }
    // The ocean grid as frames draw it; no mesh until an ocean was set with
    // a device.
    const OceanMesh& Ocean() const { return m_oceanMesh; }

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
    virtual void ClearSubmitBuffer(int32_t buffer);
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
    struct SubmitBuffer {
        Array<SpriteItem> sprites[kSpriteLayerCount];
        TextQueue text;
    };

    void CreateSceneTargets();
    // The shadow atlas and the render-target set's targets into the frames'
    // target record.
    void PublishFrameTargets();
    void CreateEnvironmentTextures();
    void CreateDynamicRing();
    // The decal quad with its material (scene_graph_decals.cpp).
    void CreateDecalQuad();
    void ReleaseDecalQuad();
    // The deferred lights' volumes: the point lights' faceted sphere and the
    // projected lights' unit box (scene_graph_decals.cpp).
    void CreateLightVolumes();
    void ReleaseLightVolumes();
    // The ocean grid with its material (scene_graph_decals.cpp), the device
    // borrowed from the render thread for the making.
    void CreateOceanGrid();
    void MakeOceanGrid(GraphicsManager& graphics);
    void ReleaseOceanGrid();
    // Every recent decal offered to frame (the build; group switch 0 on).
    void OfferDecals(SceneFrame& frame) const;
    void ReleaseDeviceObjects();
    // Render commands: one applied (false: it goes to the carry-over), what
    // a dropped one held, and everything at destruction.
    bool ApplyCommand(RenderCommand& command, std::vector<RenderCommand>& carry);
    TileEntry* FindEntry(SceneKey key, uint32_t id);
    void Enqueue(const RenderCommand& command);
    static void ReleaseCommand(RenderCommand& command);
    void DestroyRenderContent();
    void CopySpritesToFrame(SceneFrame& frame) const;
    void CopyTextToFrame(SceneFrame& frame) const;
    // The switches the render thread reads of the scene graph's own options,
    // published from the main thread (scripts write the options there).
    void PublishLiveOptions();
    float NextTimeStep();
    int32_t RenderThreadProc();
    void AttachDeviceThread();
    void DetachDeviceThread();
    // False when the device went to a borrower at the quit and stays there.
    bool ServeDeviceRequests();
    void DrawFrame(SceneFrame& frame, bool& presented);
    void UpdateRenderPool();

    RenderSettings m_settings;
    SceneRenderSettings m_render;
    SettingsOverrideTable m_overrides;
    DebugLayer m_debugLayer;
    uint32_t m_frameCounter = 0;

    // Device-side objects.
    RenderContext* m_context = nullptr;
    Texture* m_shadowAtlas = nullptr;
    Texture* m_shadowDepth = nullptr;
    Texture* m_lightMap = nullptr;
    Texture* m_environmentCube = nullptr;
    // Whether this scene graph made the render-target set (and destroys it).
    bool m_ownsTargetSet = false;
    VertexBufferRecord* m_ring = nullptr;
    uint32_t m_ringBytes = 0;
    // Where the next frame's ring slices start (render thread).
    uint32_t m_ringCursor = 0;
    // The "Render" pool and its five dispatchers.
    std::unique_ptr<ThreadPool> m_pool;
    std::unique_ptr<TaskDispatcher> m_dispatchers[5];

    // The frame slots: under construction (main thread), pending (handed
    // over) and being drawn (render thread). Lock order: slot lock, then
    // draw lock.
    std::unique_ptr<SceneFrame> m_building;
    std::unique_ptr<SceneFrame> m_pendingFrame;
    std::unique_ptr<SceneFrame> m_drawing;
    // The last frame drawn, reset: the next frame is built on its storage
    // (under the slot lock).
    std::unique_ptr<SceneFrame> m_drawnFrame;
    SceneFrame m_emptyFrame{false};
    mutable std::mutex m_slotLock;
    std::mutex m_drawLock;
    uint64_t m_frameNumber = 48879;
    bool m_running = true;
    WorldTimeSource m_worldTime = nullptr;
    float m_lastWorldTime = -1.0f;
    uint8_t m_worldDrawn[SceneFrame::kWorldSlots] = {1, 1, 1, 1, 1, 1, 1, 1};
    WaitQuery m_waitQuery = nullptr;
    std::atomic<QuitQuery> m_quitQuery{nullptr};
    FrameDrawnObserver m_frameDrawn = nullptr;
    void* m_frameDrawnContext = nullptr;

    // Submission.
    SubmitBuffer m_buffers[2];
    int32_t m_currentBuffer = 0;
    uint32_t m_submitCap = kDefaultSubmitCap;
    uint32_t m_droppedSubmissions = 0;
    bool m_droppedLogged = false;
    Array<Component*> m_renderMeshes{kMEMTAG_SceneGraph};
    Array<Component*> m_lights{kMEMTAG_SceneGraph};
    Array<Component*> m_occluders{kMEMTAG_SceneGraph};
    Array<Component*> m_includers{kMEMTAG_SceneGraph};
    uint32_t m_pointLights = 0;
    uint32_t m_projectedLights = 0;

    // The render thread.
    Thread* m_renderThread = nullptr;
    std::atomic<OsThreadId> m_renderThreadId{0};
    // The render thread ended at the application's quit and nobody has
    // attached the device since.
    std::atomic<bool> m_renderThreadLeft{false};
    std::atomic<int32_t> m_quitRequests{0};
    std::atomic<uint32_t> m_deviceRequests{0};
    OsSemaphore m_wake{0, 2147483647};
    std::atomic<bool> m_inFrame{false};
    std::atomic<uint64_t> m_loops{0};
    std::atomic<uint64_t> m_lendingLoops{0};
    std::atomic<bool> m_liveWorldRendering{true};
    std::atomic<bool> m_liveHighMips{false};
    std::atomic<bool> m_liveAdaptiveVSync{true};
    RenderThreadHooks m_threadHooks;
    OsSemaphore* m_startSignal = nullptr;
    bool m_callerOwnedDevice = false;
    // Render-thread only.
    float m_fastMs = 0.0f;
    float m_slowMs = 0.0f;
    uint64_t m_lastPresentCounter = 0;
    uint32_t m_poolStalls = 0;
    uint32_t m_poolRequests = 0;
    bool m_presentFrames = true;
    bool m_discardLateFrames = true;
    std::atomic<float> m_liveFadeLevel{0.0f};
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
    PlayerValues m_player;
    OsCriticalSection m_frameLock;
    // Render commands: the queue (its lock guards only the array) and what
    // they change (under the processing lock).
    std::mutex m_queueLock;
    std::vector<RenderCommand> m_commands;
    std::mutex m_commandLock;
    Array<TileEntry*> m_tileEntries{kMEMTAG_SceneGraph};
    Array<ObjectCache*> m_levelCaches{kMEMTAG_SceneGraph};
    std::unique_ptr<AmbMeshGrid> m_ambientGrid;
    std::unique_ptr<TerrainQuadTree> m_terrain;
    TerrainLevelDesc m_terrainLevel;
    uint32_t m_droppedCacheCommands = 0;
    Array<Decal*> m_decals{kMEMTAG_SceneGraph};
    uint32_t m_refusedDecals = 0;
    Mesh* m_decalQuad = nullptr;
    MaterialRef m_decalMaterial;
    struct LightVolume {
        VertexBufferRecord* vertices = nullptr;
        IndexBufferRecord* indices = nullptr;
    };
    LightVolume m_pointLightVolume;
    LightVolume m_projectedLightVolume;
    Mesh* m_oceanGrid = nullptr;
    MaterialRef m_oceanMaterial;
    const Material* m_oceanMaterials[1] = {};
    float m_oceanRows[kOceanRowCount] = {};
    OceanMesh m_oceanMesh;
    float m_loadScale = 1.0f;
    float m_shadowRange = 1.0f;
    bool m_lobbySwitches = true;
    PerfSettings m_levelSettings;
    TextureRef m_overlay;
    float m_overlayStrength = 0.0f;
    float m_minCameraHeight = std::numeric_limits<float>::lowest();
};

}  // namespace Yx
