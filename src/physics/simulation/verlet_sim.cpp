/*
 * Holds the particles of a simulation and moves them by Verlet integration, where velocity is the
 * difference between the current and previous positions. The Add methods check and store
 * constraint and collider records. Reset then drops records with bad indices, puts the particles
 * at rest and packs the chain blocks into one buffer, so a chain added later stays out of that
 * buffer until the next packing. A step applies the extra forces, integrates, solves the
 * constraints and refreshes the segment directions. Gravity, carry and one-shot offset reach it
 * through the shared parameters, which the root-following code fills beforehand.
 */
#include "physics/simulation/verlet_sim.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/math_util.h"
#include "core/memory.h"
#include "core/memory_tag.h"
#include "core/quat.h"
#include "core/trace.h"

namespace Yx {

namespace {

// Positions, previous positions, rest positions, directions and rest directions; the constructor's
// split of the block must agree with this count.
constexpr uint32_t kParticleArrays = 5;
// More particles than any chain or strand set has; keeps the sizes far from
// overflowing.
constexpr uint32_t kMaxParticles = 1u << 24;
// Segments shorter than this (squared) keep their rest direction.
constexpr float kMinDirectionLengthSquared = 1e-4f;
// Velocities at or above the fast-motion threshold get this much of the damping.
constexpr float kFastMotionDampingFactor = 0.2f;
constexpr float kBoxLaneW = 1e7f;
constexpr float kMinColliderRadius = 0.01f;
constexpr float kRootConeDegrees = 35.0f;
constexpr float kRootConeHalf = 0.5f;
constexpr float kMinAxisLength = 1e-5f;

bool Finite(float x) { return std::isfinite(x); }
bool Finite(const vec3& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }

// For records with 16-bit indices: particle 32767 is the last one they can name.
bool FitsInt16(int32_t particle) { return particle >= 0 && particle <= INT16_MAX; }

// v turned by the 3x3 part of m (row vectors).
vec3 RotateByRows(const Matrix44& m, const vec3& v) {
    // The translation row is left out, so v is treated as a direction or offset and not as a
    // point.
    return m.GetRow3(0) * v.x + m.GetRow3(1) * v.y + m.GetRow3(2) * v.z;
}

// Keeps the records for which keep answers true; logs once when some go.
template <typename T, typename Keep>
void DropRecords(Array<T>& list, const char* what, Keep keep) {
    uint32_t dropped = 0;
    // Walking down from the end means a removal touches only entries already checked, so none is
    // skipped.
    for (uint32_t i = list.Count(); i-- > 0;) {
        if (!keep(list[i])) {
            list.RemoveAt(i);
            ++dropped;
        }
    }
    if (dropped)
        Trace::Printf(TT_Verlet, TL_Warning, "VerletSim::Reset: dropped %u %s outside the simulation or its frames",
                      dropped, what);
}

}  // namespace

VerletSim::VerletSim(const Transform& root, uint32_t count, const vec3* restPositions)
    : m_anchors(kMEMTAG_SimData),
      m_worldAnchors(kMEMTAG_SimData),
      m_sticks(kMEMTAG_SimData),
      m_ranges(kMEMTAG_SimData),
      m_bends(kMEMTAG_SimData),
      m_tethers(kMEMTAG_SimData),
      m_planeConstraints(kMEMTAG_SimData),
      m_cones(kMEMTAG_SimData),
      m_chainBlocks(kMEMTAG_SimData),
      m_spheres(kMEMTAG_SimData),
      m_capsules(kMEMTAG_SimData),
      m_planes(kMEMTAG_SimData) {
    // An oversized count becomes zero, which skips the allocation below and leaves a simulation
    // without particles.
    if (count > kMaxParticles) {
        Trace::Printf(TT_Verlet, TL_Error, "VerletSim: %u particles, at most %u", count, kMaxParticles);
        count = 0;
    }
    // Rounds up to a multiple of four and adds four spare vectors: 5 particles give 8 + 4 = 12 per
    // array, or 960 bytes for the five arrays.
    const uint32_t capacity = ((count + 3u) & ~3u) + 4u;
    const size_t bytes = size_t(capacity) * kParticleArrays * sizeof(vec4);
    m_block = count > 0 && restPositions ? Memory::Alloc(bytes, 16, kMEMTAG_SimData) : nullptr;
    if (m_block) {
        // Only the rest positions are filled in below; current and previous positions stay zero
        // until Reset copies the rest pose.
        std::memset(m_block, 0, bytes);
        m_count = count;
        m_capacity = capacity;
        vec4* arrays = static_cast<vec4*>(m_block);
        m_positions = arrays;
        m_previous = arrays + capacity;
        m_rest = arrays + 2 * capacity;
        m_directions = arrays + 3 * capacity;
        m_restDirections = arrays + 4 * capacity;
        for (uint32_t i = 0; i < count; ++i)
            m_rest[i] = vec4(restPositions[i], 0.0f);
        m_params.firstRestPosition = restPositions[0];
    } else if (count > 0) {
        Trace::Printf(TT_Verlet, TL_Error, "VerletSim: no particle block for %u particles", count);
    }
    m_params.groundPlane.friction = 1;
    m_rootMatrix = RootMatrixOf(root);
    m_initialRoot = root;
    // Taken once from the starting root; the rest anchors and tethers use it to express
    // model-space offsets in the root frame.
    m_inverseInitialRoot = Matrix44::InvertOrIdentity(m_rootMatrix);
    m_storedRoot = root;
    m_storedRelative = root;
    // Equal transforms mean no entity movement, so the world carry is zero until
    // SetWorldTransforms supplies a pair that differs.
    m_previousWorld = root;
    m_currentWorld = root;
}

Matrix44 VerletSim::RootMatrixOf(const Transform& t) {
    Matrix44 m = Matrix44::FromQuat(t.rotation);
    m.SetTranslation(t.position);
    return m;
}

VerletSim::~VerletSim() {
    FreeChainBlocks();
    // The packed buffer is a separate copy of the chain blocks, so both have to be freed.
    Memory::Free(m_packedChains);
    Memory::Free(m_block);
}

void VerletSim::FreeChainBlocks() {
    for (VerletChainHeader* block : m_chainBlocks)
        Memory::Free(block);
    m_chainBlocks.Clear();
}

// Keeps the pointer without copying the matrices, so the table must outlive its use here. The
// joints array has count - 1 entries, for frames 1 onwards: joints[0] belongs to frame 1. On
// failure the former table stays in place.
bool VerletSim::SetJointMatrices(const Matrix44* matrices, uint32_t count, const uint8_t* joints) {
    if (count > kMaxFrames || (count > 0 && !matrices)) {
        Trace::Printf(TT_Verlet, TL_Error, "VerletSim::SetJointMatrices: %u frames, at most %u", count, kMaxFrames);
        return false;
    }
    m_jointMatrices = matrices;
    m_jointMatrixCount = count;
    std::memset(m_frameJoints, 0, sizeof(m_frameJoints));
    if (joints && count > 1)
        std::memcpy(m_frameJoints + 1, joints, count - 1);
    return true;
}

bool VerletSim::ValidFrame(int32_t frame) const {
    // Frame 0 is the model space itself, with or without a table.
    return frame == kVerletRootFrame || frame == kVerletModelFrame ||
           (frame > 0 && uint32_t(frame) < m_jointMatrixCount);
}

// Frame 0 and any index outside the table give the identity, so a stale frame index never reads
// past the matrices.
const Matrix44& VerletSim::FrameMatrix(int32_t frame) const {
    static const Matrix44 kIdentity;
    if (frame == kVerletRootFrame)
        return m_rootMatrix;
    if (frame > 0 && uint32_t(frame) < m_jointMatrixCount)
        return m_jointMatrices[frame];
    return kIdentity;
}

// The Add methods for anchors and colliders accept any frame index; it is here that the index is
// checked against the joint table. The table should therefore be set before Reset, or records
// naming its frames are removed for good.
void VerletSim::DropInvalidRecords() {
    DropRecords(m_anchors, "anchors",
                [this](const VerletAnchor& r) { return IsParticle(r.particle) && ValidFrame(r.frame); });
    DropRecords(m_spheres, "sphere colliders", [this](const VerletSphereCollider& r) { return ValidFrame(r.frame); });
    DropRecords(m_capsules, "capsule colliders",
                [this](const VerletCapsuleCollider& r) { return ValidFrame(r.frame); });
    DropRecords(m_planes, "plane colliders", [this](const VerletPlaneCollider& r) { return ValidFrame(r.frame); });
    DropRecords(m_ranges, "ranges", [this](const VerletRange& r) { return IsParticle(r.a) && IsParticle(r.b); });
    // A bend spans three particles, and checking the first and the third covers the middle one.
    DropRecords(m_bends, "bends",
                [this](const VerletBend& r) { return IsParticle(r.particle) && IsParticle(r.particle + 2); });
}

// Invalid records go first. Directions must then be computed from the rest pose before they are
// saved as rest directions.
void VerletSim::Reset() {
    DropInvalidRecords();
    for (uint32_t i = 0; i < m_count; ++i) {
        m_positions[i] = m_rest[i];
        // Equal current and previous positions mean zero velocity.
        m_previous[i] = m_rest[i];
    }
    UpdateDirections();
    for (uint32_t i = 0; i < m_count; ++i)
        m_restDirections[i] = m_directions[i];
    // Packing copies the original blocks again, which also discards limits that ScaleChainLengths
    // wrote into the packed copy.
    PackChains();
}

// The light reset used when the inertia offset jumps: it restores the saved rest directions and
// leaves the records and the packed chains, with their scaled lengths, alone.
void VerletSim::ResetToRest() {
    m_params.storedInertiaOffset = vec3();
    m_params.storedCarry = vec3();
    for (uint32_t i = 0; i < m_count; ++i) {
        m_positions[i] = m_rest[i];
        m_previous[i] = m_rest[i];
        m_directions[i] = m_restDirections[i];
    }
}

// Forces change the state that Integrate reads, and the constraints correct what it produced, so
// directions are computed last. The sub-steps in UpdateRoot run the middle three calls themselves,
// without advancing the total time.
void VerletSim::Step(float dt) {
    m_params.dt = dt;
    m_params.totalTime += dt;
    ApplyHairForces(dt);
    Integrate(dt);
    SolveConstraints();
    UpdateDirections();
}

// Does nothing for plain chains; HairSim overrides it.
void VerletSim::ApplyHairForces(float) {}

void VerletSim::Integrate(float dt) {
    if (m_count == 0)
        return;
    Parameters& p = m_params;
    // Gravity is an acceleration and takes dt squared: -9.8 at dt 0.02 moves a particle by
    // -0.00392. The carry is already a displacement and is added whole.
    const vec4 g = p.effectiveGravity * (p.gravityScale * dt * dt) + p.carry;
    vec3 lo = m_positions[0].xyz();
    vec3 hi = lo;
    for (uint32_t i = 0; i < m_count; ++i) {
        const vec4 x = m_positions[i];
        // The one-shot offset acts as if the particle had started elsewhere, so it changes the
        // velocity of this step only.
        const vec4 v = x - (m_previous[i] + p.oneShot);
        const vec3 v3 = v.xyz();
        // The factor is the share of velocity kept, not lost: a damping of 0.9 keeps 0.9 of a slow
        // movement and 0.18 of a fast one. The threshold is compared with a squared distance per
        // step.
        const float f =
            v3.LengthSquared() >= p.fastMotionThreshold ? p.damping * kFastMotionDampingFactor : p.damping;
        vec4 next = x + g + v * f;
        // The gravity's w lane holds the blend factor, which would otherwise leak into the
        // position.
        next.w = 0.0f;
        m_positions[i] = next;
        // The carry goes into both positions and so adds no velocity. With x = 1, previous 0.9,
        // carry 0.2, factor 0.5 and no gravity, next is 1.25 and previous 1.2, leaving 0.05.
        m_previous[i] = x + p.carry;
        lo = vec3(Min(lo.x, next.x), Min(lo.y, next.y), Min(lo.z, next.z));
        hi = vec3(Max(hi.x, next.x), Max(hi.y, next.y), Max(hi.z, next.z));
    }
    // The box covers the integrated positions before the constraints move them, plus particle 0's
    // old position. Its wide w range always contains a particle's w of 0.
    p.boxMin = vec4(lo, -kBoxLaneW);
    p.boxMax = vec4(hi, kBoxLaneW);
    p.oneShot = vec4();
}

void VerletSim::UpdateDirections() {
    // The check keeps m_count - 1 from wrapping round on an empty simulation.
    if (m_count > 0)
        ComputeDirections(0, m_count - 1);
}

// Fills the directions of one run of particles, last included. Each points to the next particle; a
// lone particle gets zero.
void VerletSim::ComputeDirections(uint32_t first, uint32_t last) {
    if (first == last) {
        m_directions[last] = vec4();
        return;
    }
    for (uint32_t k = first; k < last; ++k) {
        const vec4 d = m_positions[k + 1] - m_positions[k];
        const float lengthSquared = d.xyz().LengthSquared();
        // Below a length of 0.01 the division would be unstable or by zero, so the rest direction
        // stands in. During the first Reset that is still zero.
        if (lengthSquared > kMinDirectionLengthSquared) {
            const float length = Sqrt(lengthSquared);
            m_directions[k] = vec4(d.x / length, d.y / length, d.z / length, d.w / length);
        } else {
            m_directions[k] = m_restDirections[k];
        }
    }
    // The last particle has no successor and repeats the direction of the segment leading to it.
    m_directions[last] = m_directions[last - 1];
}

bool VerletSim::AddAnchor(int32_t particle, const vec3& point, int32_t frame, float stiffness) {
    if (!IsParticle(particle) || !Finite(point) || !Finite(stiffness))
        return false;
    VerletAnchor anchor;
    anchor.point = vec4(point, 0.0f);
    anchor.stiffness = stiffness;
    anchor.oneMinusStiffness = 1.0f - stiffness;
    anchor.particle = particle;
    anchor.frame = frame;
    return m_anchors.PushBack(anchor) >= 0;
}

bool VerletSim::AddRestAnchor(const vec3& offset, int32_t particle, float stiffness) {
    if (!IsParticle(particle) || !Finite(offset))
        return false;
    // Measured from particle 0 and turned back by the starting rotation, so the point follows the
    // root matrix later. With no offset, rest points (1, 0, 2) for particle 0 and (1, 0, 1.4) for
    // this one give (0, 0, -0.6) before the turn.
    const vec3 point = RotateByRows(m_inverseInitialRoot, offset + m_rest[particle].xyz() - m_rest[0].xyz());
    return AddAnchor(particle, point, kVerletRootFrame, stiffness);
}

bool VerletSim::AddWorldAnchor(int32_t particle) {
    if (!IsParticle(particle))
        return false;
    // The default stiffness of 0 leaves the particle free until the owner writes a point and both
    // stiffness factors.
    VerletAnchor anchor;
    anchor.particle = particle;
    return m_worldAnchors.PushBack(anchor) >= 0;
}

bool VerletSim::AddStick(int32_t a, int32_t b, float restLength, float stiffness) {
    if (!IsParticle(a) || !IsParticle(b) || !FitsInt16(a) || !FitsInt16(b) || !Finite(restLength) ||
        !Finite(stiffness))
        return false;
    VerletStick stick;
    stick.a = static_cast<int16_t>(a);
    stick.b = static_cast<int16_t>(b);
    stick.restLength = restLength;
    stick.stiffness = stiffness;
    return m_sticks.PushBack(stick) >= 0;
}

bool VerletSim::AddTether(int32_t particle, const vec3& point, float radius, float extra) {
    if (!IsParticle(particle) || !Finite(point) || !Finite(radius) || !Finite(extra))
        return false;
    VerletTether tether;
    tether.point = vec4(point, 0.0f);
    tether.particle = particle;
    tether.radius = radius;
    tether.extra = extra;
    return m_tethers.PushBack(tether) >= 0;
}

bool VerletSim::AddRestTether(const vec3& offset, int32_t particle, float radius, float extra) {
    if (!IsParticle(particle) || !Finite(offset))
        return false;
    // The same conversion into the root frame as in AddRestAnchor.
    const vec3 point = RotateByRows(m_inverseInitialRoot, offset + m_rest[particle].xyz() - m_rest[0].xyz());
    return AddTether(particle, point, radius, extra);
}

bool VerletSim::AddPlaneConstraint(int32_t particle, const vec3& normal, float offset, float stiffness) {
    if (!IsParticle(particle) || !Finite(normal) || !Finite(offset) || !Finite(stiffness))
        return false;
    VerletPlaneConstraint plane;
    plane.normal = normal;
    plane.offset = offset;
    plane.particle = particle;
    plane.stiffness = stiffness;
    return m_planeConstraints.PushBack(plane) >= 0;
}

// Limits the first segment to a cone of 35 degrees about its rest direction, a cosine of about
// 0.819. Rest points that nearly coincide leave the axis unnormalised, which avoids dividing by
// zero.
bool VerletSim::AddRootCone() {
    if (m_count < 2)
        return false;
    vec4 axis = m_rest[1] - m_rest[0];
    const float length = Sqrt(vec4::Dot(axis, axis));
    if (length >= kMinAxisLength)
        axis = vec4(axis.x / length, axis.y / length, axis.z / length, axis.w / length);
    const float cosLimit = Cos(DegToRad(kRootConeDegrees));
    VerletCone cone;
    cone.axis = vec4(axis.xyz(), cosLimit);
    cone.particle = 0;
    cone.cosLimit = cosLimit;
    cone.half = kRootConeHalf;
    return m_cones.PushBack(cone) >= 0;
}

bool VerletSim::AddChain(int32_t first, int32_t count, const float* minimums, const float* maximums,
                         float angleDegrees, float massSplit, float straightenLength, float straightenFraction) {
    // The 64-bit sum keeps a large first plus count from overflowing and passing the test.
    if (first < 0 || count < 1 || int64_t(first) + count > int64_t(m_count))
        return false;
    if (count > 1 && (!minimums || !maximums))
        return false;
    if (!Finite(angleDegrees) || !Finite(massSplit) || !Finite(straightenLength) || !Finite(straightenFraction))
        return false;
    for (int32_t s = 0; s + 1 < count; ++s) {
        if (!Finite(minimums[s]) || !Finite(maximums[s]))
            return false;
    }
    // A chain of 4 takes 7 vectors, 112 bytes: two for the header, three segments and two left at
    // zero.
    const size_t bytes = VerletChainBlockSize(count);
    void* memory = Memory::Alloc(bytes, 16, kMEMTAG_SimData);
    if (!memory)
        return false;
    std::memset(memory, 0, bytes);
    VerletChainHeader* header = new (memory) VerletChainHeader;
    header->first = first;
    header->count = count;
    header->straightenLength = Max(straightenLength, 0.0f);
    header->straightenFraction = straightenFraction;
    header->straightenStrength = 1.0f;
    header->cosAngle = Cos(DegToRad(angleDegrees));
    header->massSplit = massSplit;
    header->massSplitMinusOne = massSplit - 1.0f;
    VerletChainSegment* segments = reinterpret_cast<VerletChainSegment*>(header + 1);
    for (int32_t s = 0; s < count; ++s) {
        VerletChainSegment* segment = new (segments + s) VerletChainSegment;
        if (s + 1 < count) {
            segment->minimum = segment->baseMinimum = minimums[s];
            segment->maximum = segment->baseMaximum = maximums[s];
        }
    }
    // The list owns the block only once the push succeeds; until then it must be freed here.
    if (m_chainBlocks.PushBack(header) < 0) {
        Memory::Free(memory);
        return false;
    }
    return true;
}

// Copies the separate chain blocks end to end into one buffer. The old buffer is dropped first, so
// on failure the simulation has no packed chains, not outdated ones. Having no chains counts as
// success.
bool VerletSim::PackChains() {
    Memory::Free(m_packedChains);
    m_packedChains = nullptr;
    m_packedChainBytes = 0;
    size_t total = 0;
    for (const VerletChainHeader* block : m_chainBlocks) {
        const size_t size = VerletChainBlockSize(block->count);
        // Compares by subtraction, because total + size could itself wrap.
        if (total > SIZE_MAX - size) {
            Trace::Printf(TT_Verlet, TL_Error, "VerletSim::PackChains: %u chains overflow the packed size",
                          m_chainBlocks.Count());
            return false;
        }
        total += size;
    }
    if (total == 0)
        return true;
    uint8_t* packed = static_cast<uint8_t*>(Memory::Alloc(total, 16, kMEMTAG_SimData));
    if (!packed)
        return false;
    size_t offset = 0;
    for (const VerletChainHeader* block : m_chainBlocks) {
        const size_t size = VerletChainBlockSize(block->count);
        std::memcpy(packed + offset, block, size);
        offset += size;
    }
    m_packedChains = reinterpret_cast<VerletChainHeader*>(packed);
    m_packedChainBytes = total;
    return true;
}

bool VerletSim::AddSphereCollider(const vec3& centre, float radius, int32_t frame) {
    if (!Finite(centre) || !Finite(radius))
        return false;
    VerletSphereCollider sphere;
    sphere.centre = centre;
    // The margin is added now, so changing it later does not affect existing colliders. Margin
    // 0.02 and radius 0.05 give 0.07; a negative sum gives 0.01.
    sphere.radius = Max(m_params.colliderMargin + radius, kMinColliderRadius);
    sphere.frame = frame;
    return m_spheres.PushBack(sphere) >= 0;
}

bool VerletSim::AddCapsuleCollider(const vec3& a, const vec3& b, float radius, int32_t frame) {
    if (!Finite(a) || !Finite(b) || !Finite(radius))
        return false;
    VerletCapsuleCollider capsule;
    capsule.a = vec4(a, 0.0f);
    capsule.b = vec4(b, 0.0f);
    capsule.frame = frame;
    capsule.radius = Max(m_params.colliderMargin + radius, kMinColliderRadius);
    capsule.length = (a - b).Length();
    // Coinciding ends: no cylinder part, so nothing reads the reciprocal.
    capsule.inverseLengthSquared = capsule.length > 0.0f ? 1.0f / (capsule.length * capsule.length) : 0.0f;
    // A tiny length can square to zero and make the reciprocal infinite; such a capsule is treated
    // like one with coinciding ends.
    if (!Finite(capsule.inverseLengthSquared))
        capsule.inverseLengthSquared = 0.0f;
    return m_capsules.PushBack(capsule) >= 0;
}

bool VerletSim::AddPlaneCollider(const vec3& normal, float offset, int32_t frame) {
    if (!Finite(normal) || !Finite(offset))
        return false;
    VerletPlaneCollider plane;
    plane.normal = normal;
    plane.offset = Max(offset + m_params.colliderMargin, 0.0f);
    plane.frame = frame;
    plane.friction = 0;
    return m_planes.PushBack(plane) >= 0;
}

void VerletSim::SetGroundPlane(const vec3& normal, float offset) {
    VerletPlaneCollider& ground = m_params.groundPlane;
    // Lifts the plane by at least 0.01 even for a negative margin: a margin of 0.02 lifts it by
    // 0.03.
    const float lifted = offset + Max(m_params.colliderMargin + kMinColliderRadius, kMinColliderRadius);
    ground.normal = normal;
    ground.offset = lifted;
    ground.frame = kVerletModelFrame;
    ground.friction = 1;
    // The ground is in model space, whose matrix is the identity, so its point and normal need no
    // transform.
    ground.point = vec4(normal * lifted, 0.0f);
    ground.frameNormal = vec4(normal, 0.0f);
    m_params.groundPlaneActive = 1;
}

// UpdateRoot reads both for the world carry and the current rotation for gravity, so they must be
// set before it runs.
void VerletSim::SetWorldTransforms(const Transform& previous, const Transform& current) {
    m_previousWorld = previous;
    m_currentWorld = current;
}

}  // namespace Yx
