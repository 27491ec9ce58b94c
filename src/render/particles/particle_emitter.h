// ParticleEmitter: one running copy of a ParticleSystemData. It holds the
// transform it emits from, its clocks and state, its particle array, its
// bounds, goal, skeleton or ragdoll sources, and the render test's results.
//
// Ownership: the ParticleManager makes and frees every emitter; users hold
// ParticleEmitterHandles and request state changes, which the next Prepare
// applies. Threading: everything here runs on the main thread except
// Update, which a worker runs on an emitter that Prepare queued; a worker
// reads only the emitter, its system and the manager's read-only tables.
//
// Determinism: emitters are presentation. Owner and goal are uncounted
// entity handles (looked up on the main thread, never counted), so a
// machine-local emitter never decides when a Game-world slot is freed, and
// nothing in a world may branch on an emitter's state.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/quat.h"
#include "core/slot_array.h"
#include "core/vec3.h"
#include "core/vec4.h"
#include "object/entity/entity_handle.h"
#include "render/particles/data/particle_system_data.h"
#include "render/particles/particle_records.h"

namespace Yx {

class ArcLengthSpline;
struct Frustum;
struct Matrix44;
class ParticleEmitter;
struct Box3;
struct OccluderVolume;
struct SceneFrame;
struct HermiteSegment;
class SkeletonPose;
struct NoiseTables;
struct ParticleRandomStream;
struct HeightfieldTileEntry;

// What a render request tests an emitter against: the camera, the main
// view's frustum, the boxes of which a drawn emitter must meet one (none:
// no such rule) and the volumes that hide what they wholly contain.
struct ParticleCullView {
    vec3 camera;
    const Frustum* frustum = nullptr;
    const Matrix44* worldToProjection = nullptr;
    const Box3* includers = nullptr;
    uint32_t includerCount = 0;
    const OccluderVolume* occluders = nullptr;
    uint32_t occluderCount = 0;
};

// {table, index, generation}, copied by value; the null value never
// resolves.
using ParticleEmitterHandle = PoolHandle<ParticleEmitter>;

class ParticleEmitter {
public:
    static constexpr float kFloatMax = 3.4028235e38f;
    // Records of 256 KB at most: 5461 plain, 4096 ribbon.
    static constexpr uint32_t kMaxRecordBytes = 262144;
    // Slack records after the capacity (sentinels of the kernel).
    static constexpr uint32_t kSpareRecords = 8;

    ParticleEmitter();
    ~ParticleEmitter();
    ParticleEmitter(const ParticleEmitter&) = delete;
    ParticleEmitter& operator=(const ParticleEmitter&) = delete;

    // Set-up by the manager's CreateEmitter. worldTime is the effect's world
    // time (seconds) kept for the snapshot.
    void Init(const ParticleEmitterHandle& handle, const ParticleSystemDataRef& system, const vec3& position,
              const quat& rotation, const vec3& localOffset, const quat& localRotation, int32_t sortOrder,
              float sortBias, float durationScale, uint8_t worldIndex, EntityHandle owner, float worldTime);
    // The same with a system the caller already holds (tests, tools); the
    // emitter takes no resource reference then.
    void InitWithSystem(const ParticleEmitterHandle& handle, ParticleSystemData* system, const vec3& position,
                        const quat& rotation, float durationScale, uint8_t worldIndex, EntityHandle owner);

    void SetTransform(const quat& rotation, const vec3& attachPosition);
    // goal: an uncounted entity handle (-1: none); offset is a world point
    // without an entity.
    void SetGoal(EntityHandle goal, const vec3& offset);
    void StorePreviousState();

    // Flags, culls, durations, ragdoll and skeleton sources from system.
    void ApplySystem(const ParticleSystemData& system);
    void BuildRagdollShapes(const ParticleSystemData& system);
    void CreateSkeletonCache();
    // The particle records the array must hold (see the table in the .cpp).
    uint32_t ComputeCapacity(const ParticleSystemData& system) const;
    // False (and no array) when memory runs out.
    bool AllocateParticles(uint32_t capacity);
    void Reset();
    // Kills the emitter: state 5, arrays and references released.
    void Release();

    // Main thread, before the emitter goes to a worker: clocks, the pending
    // state, culling, goal, skeleton copy and collision context. True when
    // the emitter needs a worker's update this pass. focus: the camera's
    // world position; dt in seconds.
    bool Prepare(const vec3& focus, float dt);
    // Elapsed (wrapped once by the period) and running time move on by dt.
    void AdvanceClocks(float dt);
    // The worker's update: the spawn count, a step of the live particles
    // (or the warm-up), spawning, bounds and the cost mean. system may be
    // null (nothing happens).
    void Update(ParticleSystemData* system, float dt, ParticleRandomStream& random, const NoiseTables& noise);
    // The particles to spawn for dt seconds of the rate curve, never more
    // than the free records; a burst fires once and moves to finishing.
    uint32_t IntegrateRate(const ParticleSystemData& system, float dt);
    // count limited by MaxEmitPerMeter over the last movement.
    uint32_t LimitPerMeter(const ParticleSystemData& system, uint32_t count) const;
    // The warm-up loop (steps of at most kWarmupStep at a fixed emitter
    // time); answers the steps run.
    uint32_t WarmUp(const ParticleSystemData& system, ParticleRandomStream& random, const NoiseTables& noise);
    static constexpr float kWarmupStep = 0.26666668f;
    float SpawnCarry() const { return m_spawnCarry; }
    void SetElapsed(float elapsed) { m_elapsed = elapsed; }

    // ---- The worker's particle passes (public for the tests and benches).
    // Appends count particles born over the last span seconds.
    void SpawnParticles(const ParticleSystemData& system, uint32_t count, float span, ParticleRandomStream& random);
    // The position (emitter frame, rotated by orientation at the end) and
    // direction of one particle of the emitter's shape; age in seconds,
    // fraction its place in the batch (0..1), dimensions (length, height,
    // width).
    void SampleShape(const ParticleSystemData& system, uint32_t key, ParticleRandomStream& random, float age,
                     const vec3& dimensions, float fraction, const quat& orientation, vec3* position,
                     vec3* direction);
    // Lifetime, speed, rotation, sizes and velocity of a new particle.
    static void InitParticle(ParticleRandomStream& random, const ParticleSystemData& system, const vec3& forward,
                             const vec3& shapeDirection, float age, float normalisedTime, uint32_t key,
                             ParticleRecord* particle);
    // A point on a bone of the cached pose, or one on a ragdoll capsule's
    // surface; false (nothing written) when the shape cannot sample.
    bool SampleSkeleton(ParticleRandomStream& random, vec3* position, vec3* direction);
    bool SampleRagdoll(ParticleRandomStream& random, vec3* position, vec3* direction);
    // The smoothing segment through the recent attach positions.
    void BuildSmoothPath(const ParticleSystemData& system, HermiteSegment* segment) const;
    // Goal seeking over the live records (entity goal or goal spline).
    void SeekGoal(const ParticleSystemData& system);
    // One particle's pull and turn toward target (relative to the emitter);
    // outer2 and band the entity goal's age-floor terms (0 for splines).
    static void SeekGoalParticle(ParticleRecord& particle, const ParticleSystemData& system, float outer2,
                                 float band, const vec3& target);
    // Curl noise over the live records; nothing unless the flag is set.
    void ApplyCurlNoise(const ParticleSystemData& system, const NoiseTables& noise, float dt);
    // Goal seeking, curl noise and the kernel over the live records.
    void StepParticles(const ParticleSystemData& system, float dt, const NoiseTables& noise);
    // The generator behind particle keys: seeded below 2^31 - 1 and never 0
    // (0 would stay 0), then state = state * 16708 mod (2^31 - 1).
    void SeedGenerator(uint64_t seed);
    uint32_t NextKey();

    // The snapshot's copies: the live records, then copies of the last one
    // up to n (n a multiple of four, at least the count answered). Answers
    // the record count handed on. destination holds n records.
    uint32_t CopyParticles(uint32_t n, ParticleRecord* destination) const;
    uint32_t CopyRibbonParticles(uint32_t n, RibbonParticleRecord* destination) const;
    // The records CopyRibbonParticles hands on before padding.
    uint32_t RibbonCopyCount() const;

    // ---- The effect system's requests (main thread).
    void Start(const quat& rotation, const vec3& position);
    void Stop();
    void Kill();
    void OnInstanceDestroyed();
    void FollowJoint(const quat& rotation, const vec3& position);
    // Follows entity's transform (offset in its frame) while the uncounted
    // handle resolves; kNoEntity stops following.
    void AttachToEntity(EntityHandle entity, const vec3& offset);
    EntityHandle AttachedEntity() const { return m_attachEntity; }
    void SetTint(const vec4& tint) { m_tint = tint; }
    void SetIntensity(float intensity) { m_intensity = intensity; }
    void SetSortBias(float bias) { m_sortBias = bias; }
    void SetEmitterScale(const vec3& scale) { m_emitterScale = scale; }
    // A negative value keeps that end.
    void SetDistanceCull(float start, float end);
    // Spline emitters only; the spline must outlive the emitter's use of it.
    void AttachSpline(const ArcLengthSpline* spline);
    int32_t QueryState() const { return m_state; }

    // ---- Render requests (particle_render_requests.cpp).
    // A worker's test of the emitter against the frame's views: culls,
    // distance and size fades, screen size and sort depth, kept in the
    // emitter; true when it is drawn this frame.
    bool TestVisibility(const ParticleCullView& view);
    // The building thread, for a drawn emitter: its snapshot in frame's
    // particle list when the albedo texture is resident, otherwise a
    // texture request (level 1) and nothing this frame. Answers whether a
    // snapshot was listed.
    bool SubmitSnapshot(SceneFrame& frame);
    bool Visible() const { return m_visible; }
    float Fade() const { return m_fade; }
    float ScreenSize() const { return m_screenSize; }
    float SortDepth() const { return m_sortDepth; }
    // Tests: the results a render request would have left.
    void SetRenderResults(float fade, float sortDepth) {
        m_fade = fade;
        m_sortDepth = sortDepth;
    }
    float BoxSortScale() const { return m_boxSortScale; }

    // ---- Fields the manager and the particle passes read.
    int32_t State() const { return m_state; }
    int32_t Pending() const { return m_pending; }
    uint32_t Flags() const { return m_flags; }
    bool HasFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
    void SetFlag(uint32_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }
    uint32_t Capacity() const { return m_capacity; }
    uint32_t LiveCount() const { return m_liveCount; }
    uint8_t WorldIndex() const { return m_worldIndex; }
    int32_t EmitterType() const { return m_emitterType; }
    uint32_t TransformVersion() const { return m_transformVersion; }
    uint32_t AppliedVersion() const { return m_appliedVersion; }
    uint32_t UpdateCost() const { return m_updateCost; }
    const vec3& Position() const { return m_position; }
    const quat& Rotation() const { return m_rotation; }
    float Elapsed() const { return m_elapsed; }
    float RunningTime() const { return m_runningTime; }
    float Duration() const { return m_duration; }
    float Period() const { return m_period; }
    float EffectiveDuration() const { return m_effectiveDuration; }
    float WarmupLeft() const { return m_warmupLeft; }
    const vec4& BoundsMin() const { return m_boundsMin; }
    const vec4& BoundsMax() const { return m_boundsMax; }
    const vec4& GroupBoundsMin() const { return m_groupMin; }
    const vec4& GroupBoundsMax() const { return m_groupMax; }
    void SetGroupBounds(const vec4& min, const vec4& max) {
        m_groupMin = min;
        m_groupMax = max;
    }
    const vec3& Goal() const { return m_goal; }
    float DistanceCullStart() const { return m_distanceCull[0]; }
    float DistanceCullEnd() const { return m_distanceCull[1]; }
    float SizeCullStart() const { return m_sizeCull[0]; }
    float SizeCullEnd() const { return m_sizeCull[1]; }
    const vec4& Tint() const { return m_tint; }
    float Intensity() const { return m_intensity; }
    float SortOrder() const { return m_sortOrder; }
    float SortBias() const { return m_sortBias; }
    const vec3& EmitterScale() const { return m_emitterScale; }
    float SkydomeRadius() const { return m_skydomeRadius; }
    float CreationTime() const { return m_creationTime; }
    bool Opaque() const { return m_opaque; }
    bool EffectsPass() const { return m_effectsPass; }
    ParticleSystemData* System() const { return m_system; }
    const ParticleSystemDataRef& SystemRef() const { return m_systemRef; }
    const ParticleEmitterHandle& Handle() const { return m_handle; }
    EntityHandle Owner() const { return m_owner; }
    const Array<RagdollCapsule>& RagdollCapsules() const { return m_capsules; }
    uint32_t RagdollWeight() const { return m_ragdollWeight; }
    float RagdollRate() const { return m_ragdollRate; }
    const SkeletonPose* SkeletonCache() const { return m_skeletonCache; }
    uint32_t BoneCount() const { return m_boneCount; }
    // The collision context Prepare fills for a colliding system: the tile
    // table (null when the system does not collide), its entry count, the
    // terrain grid's tile size (whole units, 16 bits) and reference point.
    const HeightfieldTileEntry* CollisionTiles() const { return m_collisionTiles; }
    uint32_t CollisionTileCount() const { return m_collisionTileCount; }
    uint32_t CollisionTileSize() const { return m_collisionTileSize; }
    const vec3& CollisionOrigin() const { return m_collisionOrigin; }
    // Tests and benches: the context without a terrain source.
    void SetCollisionContext(const HeightfieldTileEntry* tiles, uint32_t count, uint16_t tileSize,
                             const vec3& origin) {
        m_collisionTiles = tiles;
        m_collisionTileCount = uint16_t(count);
        m_collisionTileSize = tileSize;
        m_collisionOrigin = origin;
    }
    const ArcLengthSpline* Spline() const { return m_spline; }
    ParticleRecord* Particles() const { return m_particles; }
    RibbonParticleRecord* RibbonParticles() const { return m_ribbons; }
    uint64_t GeneratorState() const { return m_generator; }
    const float* ForceRandoms() const { return m_forceRandoms; }
    const float* DragRandoms() const { return m_dragRandoms; }
    const vec3& PreviousPosition() const { return m_previousPosition; }
    const vec3& AttachPosition() const { return m_attachPosition; }
    const vec3& Step() const { return m_step; }
    const vec4& LocalBoundsMin() const { return m_localMin; }
    const vec4& LocalBoundsMax() const { return m_localMax; }
    void SetLocalBounds(const vec3& min, const vec3& max) {
        m_localMin = vec4(min, 0.0f);
        m_localMax = vec4(max, 0.0f);
    }
    void SetPosition(const vec3& position) { m_position = position; }
    void SetPreviousPosition(const vec3& position) { m_previousPosition = position; }
    // The emitter takes the pose (tests and tools; Prepare keeps its own).
    void SetSkeletonCache(SkeletonPose* pose);
    void AddRagdollCapsule(const RagdollCapsule& capsule);
    int32_t SpawnCount() const { return m_spawnCount; }

    // Group chain (the manager's LinkEmitters and DestroyEmitter).
    ParticleEmitter* Next() const { return m_next; }
    ParticleEmitter* Previous() const { return m_previous; }
    void LinkAfter(ParticleEmitter* previous);
    void UnlinkFromGroup();

    // For the particle passes and tests.
    void SetLiveCount(uint32_t count) { m_liveCount = uint16_t(count <= m_capacity ? count : m_capacity); }
    void SetUpdateCost(uint32_t cost) { m_updateCost = cost; }
    // Set by the manager while a pass that did not wait may still be
    // updating the emitter (main thread only; see ParticleManager::Resolve).
    bool UpdateUnwaited() const { return m_updateUnwaited; }
    void SetUpdateUnwaited(bool on) { m_updateUnwaited = on; }
    void SetBounds(const vec4& min, const vec4& max) {
        m_boundsMin = min;
        m_boundsMax = max;
    }

private:
    void Begin(const ParticleEmitterHandle& handle, const vec3& position, const quat& rotation, float durationScale,
               uint8_t worldIndex, EntityHandle owner);
    void Finish();
    void RequestTextures();
    void ReleaseTextures();
    void FreeArrays();
    void SetPointBounds();
    void Spawn(const ParticleSystemData& system, uint32_t count, float dt, ParticleRandomStream& random);
    template <class Record>
    void SpawnRecords(const ParticleSystemData& system, uint32_t count, float span, ParticleRandomStream& random,
                      Record* records);
    template <class Record>
    void SeekGoalRecords(const ParticleSystemData& system, Record* records);
    template <class Record>
    void CurlNoiseRecords(const ParticleSystemData& system, const NoiseTables& noise, float dt, Record* records);

    ParticleSystemDataRef m_systemRef;
    ParticleSystemData* m_system = nullptr;
    bool m_systemAcquired = false;
    int32_t m_state = kEMITTER_STATE_Idle;
    uint32_t m_flags = 0;
    uint16_t m_capacity = 0;
    uint16_t m_liveCount = 0;
    uint8_t m_worldIndex = 0;
    vec4 m_boundsMin, m_boundsMax;
    vec4 m_groupMin, m_groupMax;
    uint32_t m_updateCost = 0;
    int32_t m_emitterType = kEMITTER_Point;
    uint32_t m_transformVersion = 1;
    uint32_t m_appliedVersion = 0;
    vec3 m_attachStep, m_step;
    vec3 m_previousPosition, m_previousAttach;
    quat m_previousRotation = quat::Identity();
    vec3 m_position, m_attachPosition;
    quat m_rotation = quat::Identity();
    vec3 m_localOffset;
    quat m_localRotation = quat::Identity();
    float m_elapsed = 0.0f;
    float m_duration = kFloatMax;
    float m_period = kFloatMax;
    float m_effectiveDuration = kFloatMax;
    float m_runningTime = 0.0f;
    ParticleRecord* m_particles = nullptr;
    RibbonParticleRecord* m_ribbons = nullptr;
    float m_warmupLeft = 0.0f;
    float m_spawnCarry = 0.0f;
    int32_t m_spawnCount = 0;
    vec4 m_localMin, m_localMax;
    float m_rateRandom = 0.0f;
    vec3 m_emitterScale{1.0f, 1.0f, 1.0f};
    float m_shapeRandoms[3] = {};
    float m_skydomeRadius = 0.0f;
    const ArcLengthSpline* m_spline = nullptr;
    float m_splineLength = 0.0f;
    SkeletonPose* m_skeletonCache = nullptr;
    uint32_t m_boneCount = 0;
    float m_forceRandoms[3] = {};
    float m_dragRandoms[3] = {};
    EntityHandle m_owner = kNoEntity;
    float m_sortOrder = 0.0f;
    float m_sortBias = 0.0f;
    float m_boxSortScale = 1.0f;
    ParticleEmitter* m_next = nullptr;
    ParticleEmitter* m_previous = nullptr;
    float m_durationScale = 1.0f;
    ParticleEmitterHandle m_handle;
    uint64_t m_generator = 0;
    uint16_t m_collisionTileSize = 0;
    uint16_t m_collisionTileCount = 0;
    vec3 m_collisionOrigin;
    const HeightfieldTileEntry* m_collisionTiles = nullptr;
    float m_creationTime = 0.0f;
    uint32_t m_ragdollWeight = 0;
    float m_ragdollRate = 1.0f;
    Array<RagdollCapsule> m_capsules{kMEMTAG_Container};
    int32_t m_pending = kEMITTER_STATE_Idle;
    float m_distanceCull[2] = {300.0f, 350.0f};
    float m_sizeCull[2] = {0.0f, 0.0f};
    vec4 m_tint{1.0f, 1.0f, 1.0f, 1.0f};
    float m_intensity = 1.0f;
    EntityHandle m_goalEntity = kNoEntity;
    EntityHandle m_attachEntity = kNoEntity;
    vec3 m_attachEntityOffset;
    vec3 m_goalOffset;
    vec3 m_goal;
    bool m_opaque = false;
    bool m_effectsPass = false;
    bool m_visible = false;
    bool m_updateUnwaited = false;
    float m_fade = 0.0f;
    float m_screenSize = 0.0f;
    float m_sortDepth = 0.0f;
    uint32_t m_textures[3] = {};
    uint32_t m_textureCount = 0;
};

// Float to unsigned for counts: NaN and negatives give 0, values at or above
// 2^31 give 2^31 - 1, others truncate.
uint32_t ParticleCountFromFloat(float value);

}  // namespace Yx
