// SceneFrame: one frame the main thread builds from the scene graph and
// hands to the render thread, which draws, presents and destroys it. It
// carries copies of everything the render thread reads (the settings, two
// views of the camera, the screen sprites and text), so the render thread
// never reads the scene graph's own lists. Per-frame objects (snapshots,
// copies, light tasks) live in the frame's arena, one of a pool of three
// (the frame being built, the one waiting and the one being drawn); they are
// never freed one by one: Reset runs the destructors that matter and rewinds
// the arena.
//
// The stages here do the least until their renderers land: each notes that
// it ran (Stages), so that the hand-off and the loop can be checked.
//
// Ownership: the scene graph's frame slots own frames. Threading: built on
// the main thread; after the hand-over only the render thread touches it.
// The arena pool is shared under its own lock.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/matrix44.h"
#include "core/vec3.h"
#include "render/device/sprite_item.h"
#include "render/device/text_queue.h"
#include "render/scene/data/render_settings_data.h"
#include "render/scene/frame_services.h"
#include "render/scene/frame_settings.h"
#include "render/scene/frustum_kernels.h"
#include "render/scene/light_records.h"
#include "render/scene/particle_data_cache.h"
#include "render/scene/scene_view.h"
#include "render/scene/shadow_cascades.h"
#include "render/scene/sky_ocean.h"

namespace Yx {

class AmbMeshGrid;
class CoLight;
class CoRenderMesh;
class DecalSnapshot;
struct DecalRecord;
class DynamicMeshSnapshot;
class Material;
class MeshInstance;
class StaticMeshSnapshot;
struct MeshCullingRecord;
struct Box3;
class FlashRenderSnapshot;
class ParticleSnapshot;
class ParticleSystemData;
class RenderContext;
class RenderSnapshot;
class RenderTargetSet;
class Mesh;
class Texture;
class ReservedArena;
class SceneTask;
class TaskDispatcher;
class TerrainQuadTree;
class VertexBufferRecord;
struct LocalLightGrid;

// Where a light is this frame: world position, projection direction and up
// (projected lights), and what its owner adds.
struct LightPlacement {
    vec3 position{0.0f, 0.0f, 0.0f};
    vec3 direction{0.0f, -1.0f, 0.0f};
    vec3 up{0.0f, 0.0f, -1.0f};
    LightScales scales;
};

inline constexpr int32_t kSpriteLayerCount = 3;

// A task a frame places in its arena (the local-light tasks): the frame's
// reset runs its destructor.
class FrameTask {
public:
    virtual ~FrameTask() = default;
};

struct SceneFrame {
    // The stages of the frame's build and draw, in the order they run.
    enum Stage : uint32_t {
        kStage_SetupShadowCascades = 1u << 0,
        kStage_BuildCullingVolumes = 1u << 1,
        kStage_BuildIncluderBoxes = 1u << 2,
        kStage_UpdateRenderMeshes = 1u << 3,
        kStage_PrepareSnapshots = 1u << 4,
        kStage_Prepare = 1u << 5,
        kStage_DrawShadowStage = 1u << 6,
        kStage_SetCameraConstants = 1u << 7,
        kStage_DrawDepthPrepass = 1u << 8,
        kStage_DrawOcclusionAndShadowOverlay = 1u << 9,
        kStage_DrawSkyAndScene = 1u << 10,
        kStage_DrawPostProcess = 1u << 11,
        kStage_DrawInterface = 1u << 12,
        kStage_DrawScreenLayers = 1u << 13,
        kStage_StampParticleData = 1u << 14,
    };

    // The arena pool: three regions of kArenaBytes, reserved at start-up and
    // committed as frames fill them. Init and Free pair up (the pool lives
    // while any user holds it); an arena a frame still holds when the pool
    // goes is released when that frame returns it.
    static constexpr uint32_t kArenaCount = 3;
    static constexpr size_t kArenaBytes = size_t(4) << 20;
    static void InitArenaPool();
    static void FreeArenaPool();
    // Arenas in the pool now (not held by a frame).
    static uint32_t FreeArenas();

    // An empty frame holding an arena from the pool (none when the pool is
    // empty, or without withArena: its arena allocations then fail).
    explicit SceneFrame(bool withArena = true) : SceneFrame(withArena, true) {}
    // An empty frame on a drawn and reset frame's list storage and arena
    // (drawn keeps neither): frame after frame, the lists keep the
    // capacities they grew to.
    explicit SceneFrame(SceneFrame& drawn);
    // Reset (an arena the frame already rewound keeps its pages), then the
    // arena goes back to the pool.
    ~SceneFrame();
    SceneFrame(const SceneFrame&) = delete;
    SceneFrame& operator=(const SceneFrame&) = delete;

    // Runs the snapshots', copies' and tasks' destructors, empties every
    // list (keeping capacities, except the light arrays'), drops the scene
    // tasks, the Flash snapshot, the sprites and text, and rewinds the arena
    // to offset 0.
    void Reset();
    // Reserves both light arrays for the counted lights, keeping their
    // storage until the next Reset.
    void ReserveLights(uint32_t pointCount, uint32_t projectedCount);
    // Takes over the caller's reference to snapshot (null: none), releasing
    // the one held.
    void SetFlashSnapshot(FlashRenderSnapshot* snapshot);
    // Takes over one reference of task (attached by the render thread).
    void AttachSceneTask(SceneTask* task);

    // The frame's arena; null without one.
    ReservedArena* Arena() const { return m_arena; }
    // Constructs a T in the arena (null without room or without an arena).
    template <class T, class... Args>
    T* Place(Args&&... args);
    // The particle snapshot of emitter in the arena (null without room); the
    // particle library, above this one, supplies both types.
    template <class Snapshot = ParticleSnapshot, class Emitter>
    Snapshot* NewParticleSnapshot(Emitter& emitter) {
        return Place<Snapshot>(emitter);
    }

    // Build stages (main thread).
    // The two cascades and the caster-occlusion record from view A (view B
    // for the stable fit); nothing but the stage mark without a field of
    // view (shadow_cascades.cpp).
    void SetupShadowCascades();
    // Prepares the lights and the particle, dynamic-mesh and decal
    // snapshots, then waits for the scene batch (under the scene graph's
    // frame lock).
    void PrepareSnapshots();
    // Draw stages (render thread, device owned; frame_passes.cpp). A null
    // context only records the stage. Prepare also culls the attached scene
    // tasks (the object caches) against viewB.
    void Prepare(RenderContext* context);
    void DrawShadowStage(RenderContext* context);
    void SetCameraConstants(RenderContext* context);
    void DrawDepthPrepass(RenderContext* context);
    // The scene's depth (as colour) to the samplers that read it: after the
    // depth pre-pass for the occlusion and shadow overlay, again before the
    // lights.
    void BindScreenDepth(RenderContext& context) const;
    void DrawOcclusionAndShadowOverlay() { stages |= kStage_DrawOcclusionAndShadowOverlay; }
    // Both do nothing without world rendering.
    void DrawSkyAndScene(RenderContext* context);
    void DrawPostProcess() { stages |= drawsWorld ? uint32_t(kStage_DrawPostProcess) : 0u; }
    // The interface: the Flash snapshot draws itself, then the three screen
    // layers; answers whether the snapshot drew anything (which asks for the
    // frame to be presented).
    bool DrawInterface(RenderContext& context);
    void DrawScreenLayers(RenderContext* context);
    // The textures of the frame's particle data are marked used now.
    void StampParticleData();
    // Settles the scene tasks culled by Prepare (hidden instances get their
    // level), then drops them.
    void ReleaseSceneTasks();

    // ---- Lists and passes (frame_passes.cpp, frame_draw_lists.cpp).
    // The sort key of a dynamic-mesh snapshot seen from view.
    static void ComputeSortKey(RenderSnapshot& snapshot, const SceneView& view);
    // Sorts the lists ascending by key; false (lists as they were) when the
    // scratch array cannot be had.
    static bool SortLists(Array<RenderSnapshot*>* const* lists, uint32_t count);
    // Splits the sorted drawables into the opaque, reverse, translucent,
    // screen-copy and additive lists.
    void ClassifyDrawables();
    void DrawMainPass(RenderContext& context);
    void DrawList(uint32_t passMask, RenderContext& context, const Array<RenderSnapshot*>& list);
    // opaqueOnly (the depth pre-pass): snapshots that are not opaque skip
    // their depth draw.
    void DrawDepthList(RenderContext& context, const Array<RenderSnapshot*>& list, bool opaqueOnly = false);
    // Set while an opaque-only depth list draws.
    bool opaqueDepthOnly = false;
    void DrawGlowSources(RenderContext& context);
    // The snapshot's local lights into the object-light variables (only
    // what differs from the last bound); answers whether anything was bound.
    bool BindObjectLights(const RenderSnapshot& snapshot, RenderContext& context);
    void ResetObjectLights(RenderContext& context);
    // The scene colour into the copy target, bound as the screen image.
    void CopyScreenImage(RenderContext& context);
    void DrawLayerSprites(RenderContext& context, int32_t layer);
    // The sprites and text of the three screen layers in order.
    void DrawLayers(RenderContext& context);
    // Screen copies made this frame (the last one is what the passes
    // sample).
    uint32_t screenCopies = 0;
    // Environment cube blends made this frame.
    uint32_t environmentBlends = 0;

    // ---- Local lights (local_lights.cpp, deferred_lights.cpp).
    void BuildLocalLightGrid();
    void GatherLocalLights();
    // Answers the number of snapshots handed out.
    uint32_t SpawnLocalLightTasks(RenderSnapshot* const* snapshots, uint32_t count);
    void DrawDeferredLights(RenderContext& context);
    void DrawDeferredPointLight(RenderContext& context, const PointLightRecord& light, bool staticOnlyPass);
    void DrawDeferredProjectedLight(RenderContext& context, const ProjectedLightRecord& light, bool staticOnlyPass);

    // ---- Frame constants (frame_constants.cpp).
    void SetFrameConstants(RenderContext& context);
    void SetPlayerConstants(RenderContext& context);
    void WriteCameraConstants(RenderContext& context);
    void SetLightingConstants(RenderContext& context);
    void SetFogConstants(RenderContext& context);
    void SetTerrainLightBasis(RenderContext& context);
    void SetAlbedoProjections(RenderContext& context);
    void BlendEnvironmentLights(RenderContext& context);

    bool Ran(Stage stage) const { return (stages & stage) != 0; }

    // ---- Culling (frame_culling.cpp).
    // A render mesh against view (main thread): its dynamic-mesh snapshot,
    // or null when it is released, culled or not drawn; keeps the
    // instance's level and texture holds in step with what is drawn.
    DynamicMeshSnapshot* CullMeshInstance(CoRenderMesh& mesh, bool release, bool drawColour, bool castShadow,
                                          int32_t minimumLevel, const SceneView& view);
    // An object cache's instance with the cache's verdict (render thread).
    StaticMeshSnapshot* AddCachedStaticMesh(const MeshCullingRecord& record, MeshInstance& instance);
    // A recent decal: its snapshot when the decal quad carried through its
    // placement meets the culling view's frustum, else (or without room)
    // null.
    DecalSnapshot* AddDecal(const DecalRecord& decal);
    // A light that passed its own visibility test, at its world placement:
    // its record (valid until the next light is added), or null when the
    // includers leave it out, a projected light repeats a gathered one or
    // waits for its texture (asked for), or there is no room.
    LightRecordHead* AddLight(const CoLight& light, const LightPlacement& placement);

    // The frame's copy of the particle-system data behind handle (a
    // ParticleSystemData reference), made in the arena at the first ask;
    // null for a null or failed resource, or when the arena is full
    // (counted: that snapshot draws nothing this frame).
    const ParticleSystemData* GetParticleData(uint32_t handle);

    // The dynamic vertex ring: the frame takes the shared buffer of bytes
    // with the scene graph's cursor (its guard) and starts after it.
    void TakeRing(VertexBufferRecord* buffer, uint32_t bytes, uint32_t cursor);
    // A slice of bytes starting on a multiple of stride: its byte offset in
    // offset and the buffer, or null when the slice would reach what this
    // frame wrote first (the snapshot then draws nothing). Without a ring:
    // offset is the cursor and the buffer null.
    VertexBufferRecord* AllocDynamicVertices(uint32_t bytes, uint32_t stride, uint32_t& offset);

    // ---- The frame's record.
    // The scene graph's dispatchers for this frame: scene batch, light
    // batch, shadow batch (not owned).
    TaskDispatcher* dispatchers[3] = {nullptr, nullptr, nullptr};
    // Snapshots whose finalize step runs at fixed points of the draw.
    Array<RenderSnapshot*> earlyFinalize;
    Array<RenderSnapshot*> lateFinalize;
    Array<RenderSnapshot*> postLightFinalize;
    // The settings copies: options, environment, post, fog, performance,
    // depth-of-field values and the render switches.
    FrameSettings settings;
    // The shadow reach of every mesh is scaled by this.
    float shadowLengthFactor = 0.0f;
    // The level's ocean (not owned; the scene graph holds it) and the
    // frame's copy of its values; the scene graph's ocean grid (its mesh
    // lives as long as the scene graph); the rotating depth-target index.
    OceanDataRef ocean;
    OceanData oceanCopy;
    OceanMesh oceanMesh;
    int32_t oceanLevelIndex = -1;
    // The main view (constants, drawing) and the culling view.
    SceneView viewA;
    SceneView viewB;
    // Occluder volumes for the culling view and for the shadow view.
    Array<OccluderVolume> occluderPlanes;
    Array<OrientedBox3> occluders;
    Array<OccluderVolume> shadowOccluderPlanes;
    Array<OrientedBox3> shadowOccluders;
    // The includers' boxes in the arena (padded to a multiple of four).
    Box3* includerBoxes = nullptr;
    uint32_t includerCount = 0;
    // The player values of the frame's constants.
    vec3 playerPosition{0.0f, 0.0f, 0.0f};
    vec3 playerVector{0.0f, 0.0f, 0.0f};
    float playerDistance = 0.0f;
    float playerRadius = 0.0f;
    vec3 playerEntityPosition{0.0f, 0.0f, 0.0f};
    // The terrain and ambient-mesh grid to draw (not owned).
    TerrainQuadTree* terrain = nullptr;
    AmbMeshGrid* ambientMeshes = nullptr;
    // The ambient meshes' three density scales (the draw thins to the
    // smallest) and fade switches: no fade draws every layer out to the far
    // limit; minimum fade keeps each fade beyond 1.5 cell widths.
    float ambientDensity[3] = {1.0f, 1.0f, 1.0f};
    uint8_t ambientNoFade = 0;
    uint8_t ambientMinFade = 0;
    // The shared dynamic vertex ring: the buffer, the cursor and the guard
    // (bytes).
    VertexBufferRecord* ring = nullptr;
    uint32_t ringBytes = 0;
    uint32_t ringCursor = 0;
    uint32_t ringGuard = 0;
    // Snapshot lists: pointers into the arena.
    Array<RenderSnapshot*> decals;
    Array<RenderSnapshot*> dynamicMeshes;
    Array<RenderSnapshot*> staticMeshes;
    Array<RenderSnapshot*> particles;
    // The particle pass lists their snapshots' Prepare fills: the opaque and
    // translucent scene-image lists (drawn after the opaque geometry and
    // after the translucent list) and the bloom list (with the glow
    // sources). A snapshot may be in two of them or in none.
    Array<RenderSnapshot*> particleOpaque;
    Array<RenderSnapshot*> particleTranslucent;
    Array<RenderSnapshot*> particleBloom;
    Array<PointLightRecord> pointLights;
    Array<ProjectedLightRecord> projectedLights;
    Array<RenderSnapshot*> drawables;
    Array<RenderSnapshot*> depthList;
    Array<RenderSnapshot*> terrainTiles;
    // Near static terrain tiles (inline storage for the first 20) and far
    // ones (8).
    static constexpr uint32_t kNearTileSlots = 20;
    static constexpr uint32_t kFarTileSlots = 8;
    Array<RenderSnapshot*> nearTiles;
    Array<RenderSnapshot*> farTiles;
    Array<RenderSnapshot*> ambient;
    Array<RenderSnapshot*> shadowCells;
    Array<RenderSnapshot*> glow;
    Array<RenderSnapshot*> list1000;
    Array<RenderSnapshot*> skyObjects;
    Array<RenderSnapshot*> opaqueStatic;
    Array<RenderSnapshot*> opaqueDynamic;
    Array<RenderSnapshot*> translucent;
    Array<RenderSnapshot*> screenCopy;
    Array<RenderSnapshot*> additive;
    Array<RenderSnapshot*> reverse;
    // Modified material copies in the arena (Reset destroys them).
    Array<Material*> modifiedMaterials;
    // The frame's particle-data copies by handle; lookups that found no
    // room.
    ParticleDataCache particleData;
    uint32_t particleDataFailures = 0;
    // Mesh sets culling had to load on the spot (blocking) this frame.
    uint32_t synchronousLoads = 0;
    // What the mesh snapshots drew (render thread; the frame-drawn observer
    // reads it): their draws in every pass and the distinct meshes drawn in
    // the colour passes.
    uint32_t meshDraws = 0;
    void NoteMeshDrawn(const Mesh& mesh, bool colour);
    // How many different meshes the colour passes drew (a sorted copy:
    // for observers of the drawn frame, not for every frame).
    uint32_t DistinctMeshesDrawn() const;
    // Made on first use by the light stage.
    LocalLightGrid* localLightGrid = nullptr;
    FlashRenderSnapshot* flashSnapshot = nullptr;
    // The object caches attached by the render thread, one reference each.
    Array<SceneTask*> sceneTasks;
    Array<SpriteItem> sprites[kSpriteLayerCount];
    // The meshes the colour passes drew, repeats included until counted.
    Array<const Mesh*> drawnMeshes;
    TextQueue text;
    // 48880 for the first frame a scene graph builds.
    uint64_t number = 0;
    // Seconds of the Game world's clock, the graphics clock at the build,
    // and the seconds since the previous build (1/30 without a world).
    float worldTime = 0.0f;
    float buildTime = 0.0f;
    float timeStep = 0.0f;
    // Tasks in the arena (their destructors run at Reset).
    Array<FrameTask*> localLightTasks;
    ShadowCascadeRecord cascades[3];
    // ---- Shadow casters (shadow_cascades.cpp, render thread).
    // A caster record in the arena for every casting snapshot of the
    // dynamic- and static-mesh lists, each through AddShadowCaster; answers
    // how many joined shadowCasters (none without a culling field of view).
    uint32_t GatherShadowCasters();
    // Joins record to shadowCasters with its keys when its snapshot is opaque
    // and its swept sphere meets the culling view.
    void AddShadowCaster(ShadowCasterRecord& record);
    // The unit light direction of the frame (away from the sun).
    vec3 ShadowLight() const;
    Array<ShadowCasterRecord*> shadowCasters{kMEMTAG_SceneGraph};
    // ---- Shadow maps (shadow_map_pass.cpp, render thread).
    // The near, far and fade vectors of the cascades.
    void SetShadowConstants(RenderContext& context) const;
    // Both cascades into targets' atlas: the casters of shadowCasters in
    // each cascade's range (only with switch 82), with the cascade's caster
    // planes as clip planes for casters flagged 0x40000. The context's
    // targets, pass mask, override and anisotropy limit are restored after.
    void DrawShadowMaps(RenderContext& context, const ShadowMapTargets& targets);
    // Screen-space occlusion (with the ambient-occlusion or overlay-only
    // option) over the set's first downsample pair, filtered into the
    // shadow-overlay target, then the shadow overlay itself when switch 82
    // is on (the wide filter under the soft-shadow condition).
    void DrawOcclusionAndShadowOverlay(RenderContext& context, RenderTargetSet& targets);
    // ---- Post-processing (post_process.cpp, render thread).
    // The post constants (render-target size, fade and noise from targets).
    void SetPostConstants(RenderContext& context, const RenderTargetSet& targets) const;
    // The post chain from the scene colour into backBuffer (null: the
    // graphics manager's back buffer), then the overlay and the letterbox;
    // nothing but the stage mark without world rendering.
    void DrawPostProcess(RenderContext& context, RenderTargetSet& targets, Texture* backBuffer);
    // The half-size bloom: source becomes its result (the half-size colour
    // target).
    void DrawBloom(RenderContext& context, RenderTargetSet& targets, Texture*& source);
    void SetDepthOfFieldConstants(RenderContext& context, const RenderTargetSet& targets, bool depthOfField,
                                  bool edgeFilter);
    void DrawOverlayAndLetterbox(RenderContext& context, RenderTargetSet& targets, Texture* backBuffer);
    // ---- Sky and ocean (sky_ocean.cpp, render thread).
    // Clears the set's half-size sky target (and depth, unless depth is the
    // depth-as-colour target), then with the sky switch on draws the sky
    // constants, the sky model (null: none) and the sky objects.
    void DrawSky(RenderContext& context, Texture* depth, const RenderTargetSet& targets, const Mesh* skyModel);
    // The corners of the sea the culling view sees (world points with
    // w = 1, widened by the waves); false when no ocean would draw (mode
    // 101, the eye below sea level + near + amplitude, fewer than four
    // crossings).
    bool PlaceOcean(const RenderContext& context, vec4 (&corners)[4]) const;
    // The ocean in depth mode (placement only) or colour mode (constants and
    // the row draws); false when nothing was placed. targets gives the depth
    // target the ocean samples without its own.
    bool DrawOcean(RenderContext& context, bool depthMode, const OceanMesh& mesh, const RenderTargetSet* targets);
    void SetOceanConstants(RenderContext& context, const RenderTargetSet* targets) const;
    // The lights last bound for a mesh; -1: none.
    int32_t lastBoundLights[5] = {-1, -1, -1, -1, -1};
    // The targets and volumes the passes draw with (copied in at build).
    FrameTargets targets;
    // Where projected lights are culled from: the culling view's position.
    vec3 focusPoint{0.0f, 0.0f, 0.0f};

    // Whether the frame draws each simulation world (by world index);
    // particles of a world it does not draw are skipped.
    static constexpr uint32_t kWorldSlots = 8;
    uint8_t worldDrawn[kWorldSlots] = {1, 1, 1, 1, 1, 1, 1, 1};
    // The frame was built with a camera.
    bool hasCamera = false;
    // Cleared without a camera or with world rendering off.
    bool drawsWorld = true;
    // Lights the build handed over (the light stage lands later).
    uint32_t lightCount = 0;
    uint32_t stages = 0;

private:
    SceneFrame(bool withArena, bool reserveLists);
    // The arena rewinds; destructors of what needs one run first.
    void DestroySnapshots();
    void DestroyTaskArray();
    void DestroyParticleCopies();
    // Reset's work; the arena gives pages back only with trimArena.
    void Empty(bool trimArena);

    ReservedArena* m_arena = nullptr;
    RenderSnapshot* m_nearTileStorage[kNearTileSlots] = {};
    RenderSnapshot* m_farTileStorage[kFarTileSlots] = {};
};

}  // namespace Yx

#include "render/scene/reserved_arena.h"

namespace Yx {

template <class T, class... Args>
T* SceneFrame::Place(Args&&... args) {
    return m_arena != nullptr ? ArenaNew<T>(*m_arena, std::forward<Args>(args)...) : nullptr;
}

}  // namespace Yx
