/*
 * Carries one particle emitter through its life, apart from the simulation of its particles. Init
 * or InitWithSystem resets the object, places it, bakes the system's settings into flags and
 * members, then sizes and allocates one block of records. Start makes it emit at once, while Stop,
 * Kill and OnInstanceDestroyed only leave a request that the next Prepare takes up. Prepare runs
 * once per update ahead of the particle work: it moves the emitter, advances its clocks, decides
 * on culling or release, and gathers the goal, pose and terrain tiles that work reads. Release
 * gives everything back and leaves the emitter dead until another init.
 */
#include "render/particles/particle_emitter.h"

#include <cstring>
#include <new>

#include "animation/co_skeleton.h"
#include "animation/skeleton.h"
#include "animation/skeleton_pose.h"
#include "core/arc_length_spline.h"
#include "core/assert.h"
#include "core/math_constants.h"
#include "core/math_util.h"
#include "core/memory.h"
#include "core/random_generator.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "render/device/render_random.h"
#include "render/particles/particle_clock.h"
#include "render/particles/particle_random.h"
#include "render/particles/particle_services.h"
#include "render/particles/particle_tiles.h"
#include "render/scene/render_residency.h"
#include "render/scene/scene_graph.h"

namespace Yx {

namespace {

// Curve and noise values within this distance of zero count as zero, so rounding left over from
// fitting does not switch a feature on.
constexpr float kCurveEpsilon = 0.00001f;

// Looks at both ends of the fitted range, so a curve that is only ever negative counts as non-zero
// too.
bool CurveNonZero(const AttributeCurve& curve) {
    const FittedCurve& fitted = curve.Fitted();
    return fitted.MinValue() < -kCurveEpsilon || fitted.MaxValue() > kCurveEpsilon;
}

float CurveMax(const AttributeCurve& curve) { return curve.Fitted().MaxValue(); }

// Gives null for the empty handle and for any entity that is not live, so callers need only one
// test. Handles are looked up again at each use because the entity may have gone in between.
Entity* LookUp(EntityHandle handle) {
    Entity* entity = nullptr;
    return handle != kNoEntity && EntityHandleTable::Find(handle, &entity) == EntityHandleTable::kLive ? entity
                                                                                                       : nullptr;
}

}  // namespace

// Truncates: 2.9 gives 2, so callers that want rounding add 0.5 first. Zero, negative values and
// NaN give 0.
uint32_t ParticleCountFromFloat(float value) {
    // NaN fails the first test.
    if (!(value > 0.0f))
        return 0;
    // Converting a float beyond the integer's range is undefined in C++, so large values and
    // infinity stop here. The bound is 2^31, which a float holds exactly; 2^31 - 1 it does not.
    if (value >= 2147483648.0f)
        return 0x7FFFFFFFu;
    return uint32_t(value);
}

ParticleEmitter::ParticleEmitter() {
    SeedGenerator(ParticleClock::Now());
    Reset();
}

// Release may already have run from Prepare; its test for the dead state then skips the freeing.
ParticleEmitter::~ParticleEmitter() {
    Release();
    m_capsules.Clear();
}

// The setup both init paths share. It must run before Finish, which reads the owner for ragdoll
// and skeleton shapes and the duration scale for the clocks.
void ParticleEmitter::Begin(const ParticleEmitterHandle& handle, const vec3& position, const quat& rotation,
                            float durationScale, uint8_t worldIndex, EntityHandle owner) {
    m_handle = handle;
    m_owner = owner;
    m_durationScale = durationScale;
    m_worldIndex = worldIndex;
    m_next = m_previous = nullptr;
    m_spline = nullptr;
    SetTransform(rotation, position);
    // Makes the previous transform equal the current one, so the first update sees no jump from
    // the origin where Reset left it.
    StorePreviousState();
    m_step = m_attachStep = vec3();
    // Reset cleared the flags but not the goal's handle; passing it through SetGoal again works
    // the goal flag out afresh.
    SetGoal(m_goalEntity, m_goalOffset);
    // Presentation draws: the render generator, never a world's.
    RenderRandomLock lock;
    RandomGenerator& generator = lock.Generator();
    m_rateRandom = ParticleSigned(generator.Next());
    for (float& value : m_shapeRandoms)
        value = ParticleSigned(generator.Next());
    for (float& value : m_forceRandoms)
        value = ParticleSigned(generator.Next());
    for (float& value : m_dragRandoms)
        value = ParticleSigned(generator.Next());
}

// The order matters: ComputeCapacity needs the effective duration and ragdoll rate that
// ApplySystem sets, and AllocateParticles picks the record kind from the ribbon flag. Without a
// system only the bounds are set, as a point.
void ParticleEmitter::Finish() {
    if (m_system != nullptr) {
        ApplySystem(*m_system);
        // AllocateParticles has stored the new capacity by the time it can fail, so it is put back
        // to 0 to match the missing block.
        if (!AllocateParticles(ComputeCapacity(*m_system)))
            m_capacity = 0;
        // The warm-up never outlasts the emission: a limited duration of 2 with a warm-up of 5
        // leaves 2. An infinite system keeps its full warm-up.
        m_warmupLeft = Min(m_duration, m_system->warmup);
        RequestTextures();
    }
    SetPointBounds();
    m_groupMin = m_boundsMin;
    m_groupMax = m_boundsMax;
}

void ParticleEmitter::Init(const ParticleEmitterHandle& handle, const ParticleSystemDataRef& system,
                           const vec3& position, const quat& rotation, const vec3& localOffset,
                           const quat& localRotation, int32_t sortOrder, float sortBias, float durationScale,
                           uint8_t worldIndex, EntityHandle owner, float worldTime) {
    Reset();
    m_systemRef = system;
    // A reference whose low bit is clear is not acquired and leaves the emitter without a system.
    // m_systemAcquired records the acquire so that Release unlocks the reference exactly once.
    m_system = (system.Value() & 1u) != 0 ? system.Acquire() : nullptr;
    m_systemAcquired = m_system != nullptr;
    // The local offset has to be in place before Begin, whose SetTransform rotates it into the
    // emitter's position.
    m_localOffset = localOffset;
    m_localRotation = localRotation;
    m_sortOrder = float(sortOrder);
    m_sortBias = sortBias;
    m_creationTime = worldTime;
    Begin(handle, position, rotation, durationScale, worldIndex, owner);
    Finish();
}

// The system stays the caller's: it is neither acquired here nor unlocked by Release, so it must
// outlive its use by this emitter.
void ParticleEmitter::InitWithSystem(const ParticleEmitterHandle& handle, ParticleSystemData* system,
                                     const vec3& position, const quat& rotation, float durationScale,
                                     uint8_t worldIndex, EntityHandle owner) {
    Reset();
    m_system = system;
    m_systemAcquired = false;
    Begin(handle, position, rotation, durationScale, worldIndex, owner);
    Finish();
}

// m_position is the attach point plus the rotated local offset: with no rotation, attach (5, 0, 0)
// and offset (1, 0, 0) give (6, 0, 0). The version rises with each call, even if nothing moved,
// and differs from m_appliedVersion until StorePreviousState copies it.
void ParticleEmitter::SetTransform(const quat& rotation, const vec3& attachPosition) {
    m_attachPosition = attachPosition;
    m_position = attachPosition + quat::Rotate(m_localOffset, rotation);
    m_rotation = rotation;
    ++m_transformVersion;
}

// The handle is kept even if the entity is not live, but the flag is set only if it is live now.
// Prepare looks at the goal only while the flag is set.
void ParticleEmitter::SetGoal(EntityHandle goal, const vec3& offset) {
    SetFlag(kEMITTERFLAG_GoalEntity, goal != kNoEntity && LookUp(goal) != nullptr);
    m_goalEntity = goal;
    m_goalOffset = offset;
}

void ParticleEmitter::StorePreviousState() {
    m_previousPosition = m_position;
    m_previousAttach = m_attachPosition;
    m_previousRotation = m_rotation;
    m_appliedVersion = m_transformVersion;
}

// Turns curves and settings into flags and members once, so later code can test a bit instead of a
// curve's range. The emitter type is copied because BuildRagdollShapes may replace it.
void ParticleEmitter::ApplySystem(const ParticleSystemData& system) {
    const bool ribbon = system.ribbon;
    SetFlag(kEMITTERFLAG_Ribbon, ribbon);
    SetFlag(kEMITTERFLAG_RibbonToEmitter, ribbon && system.ribbonToEmitter);
    SetFlag(kEMITTERFLAG_GoalSeek, CurveNonZero(system.goalSeekPos) || CurveNonZero(system.goalSeekOri));
    // Noise needs a magnitude and at least one of force, acceleration or rotation to act on; with
    // either side zero it would change nothing.
    SetFlag(kEMITTERFLAG_CurlNoise,
            CurveNonZero(system.noiseMagnitude) &&
                (FAbs(system.noiseForce) > kCurveEpsilon || FAbs(system.noiseAccel) > kCurveEpsilon ||
                 FAbs(system.noiseRotation) > kCurveEpsilon));
    SetFlag(kEMITTERFLAG_GoalSpline,
            CurveNonZero(system.goalSplineT) && (CurveNonZero(system.goalSplineX) ||
                                                 CurveNonZero(system.goalSplineY) || CurveNonZero(system.goalSplineZ)));
    SetFlag(kEMITTERFLAG_Deferrable,
            system.emitterType != kEMITTER_Skeleton && system.emitterType != kEMITTER_Ragdoll);

    m_distanceCull[0] = system.distanceCull.x;
    m_distanceCull[1] = system.distanceCull.y;
    // The render settings' screen-size fade stands in for negative ends
    // (without a scene graph, their defaults).
    const RenderSettings unset;
    SceneGraph* scene = SceneGraph::Get();
    const RenderSettings& settings = scene != nullptr ? scene->Settings() : unset;
    const float defaults[2] = {settings.particleFadeStart, settings.particleFadeEnd};
    m_sizeCull[0] = system.farCullRange.x < 0.0f ? defaults[0] : system.farCullRange.x;
    m_sizeCull[1] = system.farCullRange.y < 0.0f ? defaults[1] : system.farCullRange.y;

    m_emitterType = system.emitterType;
    m_boxSortScale = system.boundingBoxSortScale;
    m_effectsPass = system.effectsPass;
    m_opaque = system.techniqueProperties.opaque || system.emitterType == kEMITTER_Skydome;

    // An infinite system's duration is the length of its loop; for the other types it is the whole
    // emission and the clock does not wrap. With scale 2 and duration 3, either way the effective
    // duration is 6.
    if (system.durationType == kDURATION_Infinite) {
        m_duration = kFloatMax;
        m_period = m_durationScale * system.duration;
    } else {
        m_duration = m_durationScale * system.duration;
        m_period = kFloatMax;
    }
    m_effectiveDuration = Min(m_duration, m_period);

    // The ragdoll step comes first because it may turn the type into skeleton or sphere, and the
    // pose cache is created by the final type.
    BuildRagdollShapes(system);
    CreateSkeletonCache();

    if (m_emitterType == kEMITTER_Skydome) {
        const float m = CurveMax(system.scaleX);
        const float n = CurveMax(system.scaleY);
        // The Y scale acts as a factor on X, so s is the larger of the two extents. With s = 1000
        // the next lines give about 8130.7 - 4096 - 100 = 3934.7.
        const float s = Max(m, m * n);
        // Would be negative for s above 8192; the clamp in the next line keeps the root from
        // giving NaN.
        const float under = 8192.0f * 8192.0f - s * s;
        m_skydomeRadius = Sqrt(under > 0.0f ? under : 0.0f) - 4096.0f - 0.1f * s;
        if (!ParticleCheckpointSavingEnabled())
            m_skydomeRadius -= 400.0f;
    }
}

// Falls back when there is nothing to emit from: to a sphere without an owner, to the skeleton
// type without a root skeleton, without shapes, or when no shape gets a weight.
void ParticleEmitter::BuildRagdollShapes(const ParticleSystemData& system) {
    if (m_emitterType != kEMITTER_Ragdoll)
        return;
    m_capsules.Resize(0);
    m_ragdollWeight = 0;
    m_ragdollRate = 1.0f;
    Entity* owner = LookUp(m_owner);
    if (owner == nullptr) {
        m_emitterType = kEMITTER_Sphere;
        return;
    }
    CoSkeleton* skeleton = CoSkeleton::Of(owner);
    Skeleton* instance = skeleton != nullptr ? skeleton->GetRootSkeleton() : nullptr;
    if (instance == nullptr || skeleton->GetRagdollShapes().IsEmpty()) {
        m_emitterType = kEMITTER_Skeleton;
        return;
    }
    const Array<CoSkeleton::RagdollShape>& shapes = skeleton->GetRagdollShapes();
    const int32_t joints = instance->GetPose().JointCount();
    float areaSum = 0.0f;
    for (const CoSkeleton::RagdollShape& shape : shapes) {
        // Shapes naming joints the skeleton lacks are skipped.
        if (shape.joint < 0 || shape.joint >= joints)
            continue;
        const float h = (shape.b - shape.a).Length();
        const float r = shape.radius;
        const float area = kPi * r * r + 2.0f * kPi * r * h;
        // The weight is the area in ten-thousandths, truncated. Radius 0.1 and length 0.5 give
        // area 0.3456 and weight 3455; radius 0.005 with no length gives 0.785, hence 0, and the
        // shape is dropped.
        const uint32_t weight = ParticleCountFromFloat(area * 10000.0f);
        if (weight == 0)
            continue;
        RagdollCapsule capsule;
        capsule.a = shape.a;
        capsule.b = shape.b;
        capsule.radius = r;
        capsule.joint = uint16_t(shape.joint);
        capsule.length = h;
        // A segment this short has no usable direction and would blow up the division, so it gets
        // a fixed upright frame.
        if (h <= 0.00001f) {
            capsule.axis = vec3(0.0f, 1.0f, 0.0f);
            capsule.perpendicular = vec3(-1.0f, 0.0f, 0.0f);
            capsule.inverseLength = 1.0f;
        } else {
            capsule.axis = (shape.b - shape.a) * (1.0f / h);
            capsule.inverseLength = 1.0f / h;
            // Cycling the components yields a second direction to build the perpendicular from:
            // axis (0, 1, 0) gives (1, 0, 0).
            const vec3 seed(capsule.axis.y, capsule.axis.z, capsule.axis.x);
            if (!PerpendicularInPlane(capsule.axis, seed, &capsule.perpendicular))
                capsule.perpendicular = vec3::Cross(capsule.axis, seed).SafeNormalize();
        }
        capsule.weight = weight;
        m_capsules.PushBack(capsule);
        m_ragdollWeight += weight;
        areaSum += area;
    }
    // The weight sums accepted capsules only, so zero means there are none. Otherwise the rate
    // grows with the total area, and ComputeCapacity scales both spawn rate and spawn count by it.
    if (m_ragdollWeight == 0)
        m_emitterType = kEMITTER_Skeleton;
    else
        m_ragdollRate = system.ragdollAreaRate * areaSum;
}

// Creates the emitter's own pose, which Prepare refills from the live skeleton. Without a root
// skeleton no cache is made; if the allocation fails, the bone count is 0.
void ParticleEmitter::CreateSkeletonCache() {
    if (m_emitterType != kEMITTER_Skeleton && m_emitterType != kEMITTER_Ragdoll)
        return;
    Entity* owner = LookUp(m_owner);
    CoSkeleton* skeleton = owner != nullptr ? CoSkeleton::Of(owner) : nullptr;
    Skeleton* root = skeleton != nullptr ? skeleton->GetRootSkeleton() : nullptr;
    if (root == nullptr)
        return;
    delete m_skeletonCache;
    // The pose starts at the rig's reference pose.
    m_skeletonCache = new (std::nothrow) SkeletonPose(root->GetRig());
    m_boneCount = m_skeletonCache != nullptr ? uint32_t(m_skeletonCache->JointCount()) : 0;
}

// Takes the smaller of two estimates of the particles alive at once: u from rate and lifetime, t
// from the spawn count. For an infinite system with rate 10, lifetime 2, average 1.5, loop 3 and
// spawn count 30, u is 20 and t is 15, giving a capacity of 19.
uint32_t ParticleEmitter::ComputeCapacity(const ParticleSystemData& system) const {
    float r = CurveMax(system.particleRate);
    const float lifetime = CurveMax(system.particleLifetime);
    const float average = system.avgLifetime;
    float spawn = system.spawnCount;
    const float d = m_effectiveDuration;
    if (m_emitterType == kEMITTER_Ragdoll) {
        r *= m_ragdollRate;
        spawn *= m_ragdollRate;
    }
    // A duration of 0 or less sets no limit from the spawn count.
    const bool limited = d > 0.0f;
    uint32_t u = 0;
    // The largest value, so u decides wherever no spawn limit is worked out.
    uint32_t t = 0xFFFFFFFFu;
    switch (system.durationType) {
    case kDURATION_Infinite:
        u = ParticleCountFromFloat(r * lifetime + 0.5f);
        if (limited)
            t = ParticleCountFromFloat(average / d * 1.02f * spawn + 0.5f);
        break;
    case kDURATION_Limited:
        u = ParticleCountFromFloat(r * Min(lifetime, d));
        // The share alive at once is capped at 1: when the average lifetime exceeds the duration,
        // all that were spawned may live together, but no more.
        if (limited)
            t = ParticleCountFromFloat(Min(average / d, 1.0f) * 1.01f * spawn + 0.5f);
        break;
    default:
        YX_ASSERT(system.durationType == kDURATION_Burst);
        // For a burst the rate curve's maximum is the particle count itself, not multiplied by a
        // time.
        u = ParticleCountFromFloat(r + 0.5f);
        break;
    }
    uint32_t n = Min(u, t);
    const uint32_t recordSize = system.ribbon ? uint32_t(sizeof(RibbonParticleRecord)) : uint32_t(sizeof(ParticleRecord));
    n = Min(n, kMaxRecordBytes / recordSize);
    // The result is at least 8. The four extra records are added after the byte limit, so they may
    // go past it.
    return Max(n, 4u) + 4;
}

// Replaces any earlier block. Just one of the two array pointers is set, by the ribbon flag, so
// ApplySystem must have run.
bool ParticleEmitter::AllocateParticles(uint32_t capacity) {
    FreeArrays();
    m_liveCount = 0;
    m_capacity = uint16_t(capacity);
    const bool ribbon = HasFlag(kEMITTERFLAG_Ribbon);
    const size_t recordSize = ribbon ? sizeof(RibbonParticleRecord) : sizeof(ParticleRecord);
    // Rounds up to whole groups of four, since particles are processed four at a time: a capacity
    // of 19 takes 20 records plus the spare ones. The byte size then goes up to a multiple of 128.
    const size_t records = ((capacity + 3u) & ~3u) + kSpareRecords;
    const size_t bytes = (records * recordSize + 127u) & ~size_t(127);
    void* block = Memory::Alloc(bytes, 16, kMEMTAG_Particle);
    if (block == nullptr)
        return false;
    std::memset(block, 0, bytes);
    if (ribbon)
        m_ribbons = static_cast<RibbonParticleRecord*>(block);
    else
        m_particles = static_cast<ParticleRecord*>(block);
    return true;
}

void ParticleEmitter::FreeArrays() {
    Memory::Free(m_particles);
    Memory::Free(m_ribbons);
    m_particles = nullptr;
    m_ribbons = nullptr;
}

// Clears the state but keeps the record block, whose size must still match m_capacity. It also
// leaves the dead state, which makes a released emitter usable again.
void ParticleEmitter::Reset() {
    if (m_particles != nullptr)
        std::memset(static_cast<void*>(m_particles), 0, size_t(m_capacity) * sizeof(ParticleRecord));
    if (m_ribbons != nullptr)
        std::memset(static_cast<void*>(m_ribbons), 0, size_t(m_capacity) * sizeof(RibbonParticleRecord));
    m_duration = m_period = m_effectiveDuration = kFloatMax;
    m_spawnCount = 0;
    m_spawnCarry = 0.0f;
    m_warmupLeft = 0.0f;
    m_elapsed = 0.0f;
    m_runningTime = 0.0f;
    m_flags = 0;
    // Unequal versions mark the transform as not yet taken up.
    m_transformVersion = 1;
    m_appliedVersion = 0;
    m_liveCount = 0;
    m_goal = m_goalOffset = vec3();
    m_position = m_attachPosition = m_previousPosition = m_previousAttach = vec3();
    m_step = m_attachStep = vec3();
    m_rotation = m_previousRotation = quat::Identity();
    m_updateCost = 0;
    m_state = kEMITTER_STATE_Idle;
    m_pending = kEMITTER_STATE_Idle;
}

void ParticleEmitter::ReleaseTextures() {
    if (m_textureCount != 0)
        RenderResidency::ReleaseRefs(m_textures, m_textureCount);
    m_textureCount = 0;
}

// The new references are added before the old ones are released, so a texture in both sets never
// loses its last reference in between.
void ParticleEmitter::RequestTextures() {
    const TextureRef* refs[3] = {&m_system->albedo, &m_system->normal, &m_system->sparkle};
    uint32_t handles[3];
    for (uint32_t i = 0; i < 3; ++i) {
        if ((refs[i]->Value() & 1u) != 0)
            refs[i]->RequestLoad(1);
        handles[i] = refs[i]->Value();
    }
    RenderResidency::AddRefs(3, handles);
    ReleaseTextures();
    std::memcpy(m_textures, handles, sizeof(handles));
    m_textureCount = 3;
}

// May be called repeatedly: the state test guards the freeing, while handles and textures are
// cleared each time.
void ParticleEmitter::Release() {
    if (m_state != kEMITTER_STATE_Dead) {
        FreeArrays();
        delete m_skeletonCache;
        m_skeletonCache = nullptr;
        m_boneCount = 0;
        m_capacity = 0;
        m_liveCount = 0;
        m_state = kEMITTER_STATE_Dead;
        m_pending = kEMITTER_STATE_Idle;
        m_boundsMin = m_boundsMax = m_groupMin = m_groupMax = vec4();
        m_localMin = m_localMax = vec4();
        m_emitterScale = vec3(1.0f, 1.0f, 1.0f);
        m_capsules.Resize(0);
        // Must come before m_systemRef is overwritten, or the reference to unlock would be lost.
        if (m_systemAcquired)
            m_systemRef.Unlock();
        m_systemAcquired = false;
        m_systemRef = ParticleSystemDataRef();
        m_system = nullptr;
    }
    // Uncounted handles: nothing to give back but the values.
    m_owner = kNoEntity;
    m_goalEntity = kNoEntity;
    ReleaseTextures();
}

void ParticleEmitter::SetPointBounds() {
    m_boundsMin = m_boundsMax = vec4(m_position, 0.0f);
}

// With a period of 6, an elapsed time of 5.9 and a step of 0.2 wrap to 0.1. Non-looping systems
// have the largest float as period and never wrap; m_runningTime does not wrap for either.
void ParticleEmitter::AdvanceClocks(float dt) {
    m_elapsed += dt;
    if (m_period - m_elapsed < 0.0f)
        m_elapsed -= m_period;
    m_runningTime += dt;
}

// Returns true when the emitter is to be updated. On false it may have been released, be culled by
// distance, or simply be inactive.
bool ParticleEmitter::Prepare(const vec3& focus, float dt) {
    // Requests take effect only here, so the state does not change in the middle of an update.
    // Idle doubles as "no request".
    if (m_pending != kEMITTER_STATE_Idle) {
        m_state = m_pending;
        m_pending = kEMITTER_STATE_Idle;
    }
    SetFlag(kEMITTERFLAG_DistanceCulled, false);
    const ParticleSystemData* system = m_system;
    // Relies on the order of the state values: those after Finishing get no update. A stopped
    // emitter goes on until its last particle is gone.
    if (m_state > kEMITTER_STATE_Finishing || (m_state == kEMITTER_STATE_Stopped && m_liveCount == 0)) {
        if (m_state == kEMITTER_STATE_KillRequested) {
            Release();
        } else if (m_state == kEMITTER_STATE_Stopped && system != nullptr &&
                   system->durationType == kDURATION_Limited) {
            // A stopped, empty emitter of a limited system keeps its clock,
            // so that its time running out still releases it (else it would
            // stay until killed, though it can emit nothing more).
            AdvanceClocks(dt);
            if (m_elapsed > m_effectiveDuration + CurveMax(system->particleLifetime))
                Release();
        }
        return false;
    }
    // An emitter attached to an entity follows it while the entity lives.
    if (m_attachEntity != kNoEntity) {
        Entity* attached = LookUp(m_attachEntity);
        if (CoTransform* transform = attached != nullptr ? attached->GetCoTransform() : nullptr) {
            const Transform& at = transform->GetAbsTransform();
            SetTransform(at.rotation, at.position + quat::Rotate(m_attachEntityOffset, at.rotation));
        } else {
            // With the entity or its transform gone the attachment is dropped, and the emitter
            // stays where it last was.
            m_attachEntity = kNoEntity;
        }
    }
    SetPointBounds();
    m_groupMin = m_boundsMin;
    m_groupMax = m_boundsMax;
    AdvanceClocks(dt);
    if (m_state == kEMITTER_STATE_Finishing && m_liveCount == 0) {
        Release();
        return false;
    }
    // A particle born at the very end has expired by then: duration 6 and longest lifetime 2
    // release the emitter once 8 has passed.
    if (system != nullptr && system->durationType == kDURATION_Limited &&
        m_elapsed > m_effectiveDuration + CurveMax(system->particleLifetime)) {
        Release();
        return false;
    }
    // Only infinite systems are culled, as a finite one has to reach its end. The clocks have
    // already advanced, so a culled emitter keeps its place in the loop.
    if (system != nullptr && m_state != kEMITTER_STATE_Finishing && system->durationType == kDURATION_Infinite &&
        (focus - m_position).LengthSquared() > m_distanceCull[1] * m_distanceCull[1]) {
        SetFlag(kEMITTERFLAG_DistanceCulled, true);
        return false;
    }
    if (HasFlag(kEMITTERFLAG_GoalSeek) && HasFlag(kEMITTERFLAG_GoalEntity)) {
        m_goal = m_goalOffset;
        if (Entity* goal = LookUp(m_goalEntity); goal != nullptr && goal->GetCoTransform() != nullptr) {
            CoTransform* transform = goal->GetCoTransform();
            const vec3 offset = system != nullptr ? system->goalOffset : vec3();
            m_goal += transform->GetAbsPosition() + quat::Rotate(offset, transform->GetAbsOrientation());
        } else {
            SetFlag(kEMITTERFLAG_GoalEntity, false);
        }
        // Makes the goal relative to the emitter, so it has to follow the position update above.
        m_goal = m_goal - m_position;
    }
    m_splineLength = 0.0f;
    if (m_spline != nullptr)
        m_splineLength = m_spline->TotalLength();
    if (m_skeletonCache != nullptr) {
        Entity* owner = LookUp(m_owner);
        CoSkeleton* skeleton = owner != nullptr ? CoSkeleton::Of(owner) : nullptr;
        Skeleton* root = skeleton != nullptr ? skeleton->GetRootSkeleton() : nullptr;
        if (root == nullptr) {
            delete m_skeletonCache;
            m_skeletonCache = nullptr;
            m_boneCount = 0;
            // Without a skeleton nothing more can spawn from it, but this call still returns true
            // so the live particles run out; a later Prepare releases the emitter.
            m_state = kEMITTER_STATE_Finishing;
        } else {
            // The worker spawns from the copy: it is only made when
            // something will spawn.
            m_spawnCount = system != nullptr ? int32_t(IntegrateRate(*system, dt)) : 0;
            if (m_spawnCount != 0)
                m_skeletonCache->CopyFrom(root->GetPose(), -1);
        }
    }
    // Cleared on each pass, so that the collision pass finds no stale table when the system or
    // terrain offers none.
    m_collisionTiles = nullptr;
    if (system != nullptr && system->heightfieldCollision) {
        if (const ParticleTerrainSource* terrain = GetParticleTerrainSource()) {
            // The tile size is truncated to an integer and cut to 16 bits. A size below 1 becomes
            // 0, which the collision pass refuses and counts.
            m_collisionTileSize = uint16_t(ParticleCountFromFloat(terrain->TileSize()) & 0xFFFFu);
            m_collisionTileCount = uint16_t(HeightfieldTileTable::kCapacity);
            m_collisionOrigin = terrain->Origin();
            m_collisionTiles = HeightfieldTileTable::Entries();
        }
    }
    return m_state <= kEMITTER_STATE_Finishing;
}

// Must agree with what CopyRibbonParticles writes: 3 live records give 4 with the link to the
// emitter, and none give 0.
uint32_t ParticleEmitter::RibbonCopyCount() const {
    return HasFlag(kEMITTERFLAG_RibbonToEmitter) && m_liveCount != 0 ? m_liveCount + 1u : m_liveCount;
}

// The destination must hold all live records even if n is smaller. Slots up to n repeat the last
// one: with 5 live and n = 8, slots 5 to 7 copy record 4. With nothing live it is left untouched.
uint32_t ParticleEmitter::CopyParticles(uint32_t n, ParticleRecord* destination) const {
    const uint32_t live = m_liveCount;
    if (m_particles == nullptr || live == 0)
        return 0;
    std::memcpy(destination, m_particles, live * sizeof(ParticleRecord));
    for (uint32_t i = live; i < n; ++i)
        destination[i] = m_particles[live - 1];
    return live;
}

uint32_t ParticleEmitter::CopyRibbonParticles(uint32_t n, RibbonParticleRecord* destination) const {
    const uint32_t live = m_liveCount;
    if (m_ribbons == nullptr || live == 0)
        return 0;
    std::memcpy(destination, m_ribbons, live * sizeof(RibbonParticleRecord));
    uint32_t count = live;
    if (HasFlag(kEMITTERFLAG_RibbonToEmitter)) {
        // The extra record ties the ribbon to the emitter: it sits at the emitter's origin with
        // age 0. It keeps the last record's key, so its size and rotation use the same random
        // values.
        RibbonParticleRecord extra = m_ribbons[live - 1];
        const uint32_t k = extra.base.key;
        extra.base.position = vec3();
        extra.base.age = 0.0f;
        extra.axis = quat::Rotate(vec3(0.0f, 1.0f, 0.0f), m_rotation);
        if (m_system != nullptr) {
            extra.base.sizeX = m_system->scaleX.Evaluate(0.0f, ParticleCurveRandoms::At(k, 0));
            extra.base.rotation =
                m_system->initRotation.x + m_system->initRotation.y * ParticleCurveRandoms::At(k, 1);
        }
        destination[count++] = extra;
    }
    for (uint32_t i = count; i < n; ++i)
        destination[i] = destination[count - 1];
    return count;
}

// The transform is taken even when the start is refused. Storing it as the previous state too
// keeps the move to the starting place from counting as motion.
void ParticleEmitter::Start(const quat& rotation, const vec3& position) {
    SetTransform(rotation, position);
    if (m_state == kEMITTER_STATE_Dead || m_state == kEMITTER_STATE_Finishing)
        return;
    m_state = kEMITTER_STATE_Emitting;
    StorePreviousState();
}

void ParticleEmitter::Stop() {
    if (m_state != kEMITTER_STATE_Dead && m_state != kEMITTER_STATE_Finishing)
        m_pending = kEMITTER_STATE_Stopped;
}

// Emission ends and Prepare releases the emitter once no particle is live; OnInstanceDestroyed
// instead has it released at the next Prepare, live particles or not.
void ParticleEmitter::Kill() {
    if (m_state != kEMITTER_STATE_Dead)
        m_pending = kEMITTER_STATE_Finishing;
}

void ParticleEmitter::OnInstanceDestroyed() {
    if (m_state != kEMITTER_STATE_Dead)
        m_pending = kEMITTER_STATE_KillRequested;
}

void ParticleEmitter::FollowJoint(const quat& rotation, const vec3& position) {
    if (m_state != kEMITTER_STATE_Dead && m_state != kEMITTER_STATE_Idle)
        SetTransform(rotation, position);
}

// The offset is in the entity's own space; Prepare rotates it with the entity. The empty handle
// detaches.
void ParticleEmitter::AttachToEntity(EntityHandle entity, const vec3& offset) {
    m_attachEntity = entity;
    m_attachEntityOffset = offset;
}

// A negative value keeps the current distance. ApplySystem writes both, so this must follow the
// init.
void ParticleEmitter::SetDistanceCull(float start, float end) {
    if (start >= 0.0f)
        m_distanceCull[0] = start;
    if (end >= 0.0f)
        m_distanceCull[1] = end;
}

// The spline is not owned and must stay alive while attached, since Prepare reads its length each
// time.
void ParticleEmitter::AttachSpline(const ArcLengthSpline* spline) {
    if (m_emitterType != kEMITTER_Spline)
        return;
    m_spline = spline;
    m_splineLength = spline != nullptr ? spline->TotalLength() : 0.0f;
    SetFlag(kEMITTERFLAG_Deferrable, false);
}

// Overwrites the previous emitter's next link, so that emitter should be the last of its group.
void ParticleEmitter::LinkAfter(ParticleEmitter* previous) {
    previous->m_next = this;
    m_previous = previous;
    previous->SetFlag(kEMITTERFLAG_Grouped, true);
    SetFlag(kEMITTERFLAG_Grouped, true);
}

// Joins the neighbours to each other: taking B out of A, B, C leaves A and C linked. Only this
// emitter's grouped flag is cleared.
void ParticleEmitter::UnlinkFromGroup() {
    if (m_previous != nullptr)
        m_previous->m_next = m_next;
    if (m_next != nullptr)
        m_next->m_previous = m_previous;
    m_next = m_previous = nullptr;
    SetFlag(kEMITTERFLAG_Grouped, false);
}

}  // namespace Yx
