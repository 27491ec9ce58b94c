// The constraint solver of VerletSim: a Gauss-Seidel position solver whose
// kernels correct particles in place, in a fixed order, iteration-count
// times per step. Every kernel reads its records in list order and sees the
// corrections of the records before it.
#include <limits>

#include "core/math_util.h"
#include "core/thread_scratch_stack.h"
#include "physics/simulation/verlet_sim.h"

namespace Yx {

namespace {

// A length whose square is below the smallest normal float counts as 0: the
// kernels that divide by it leave their particles where they are.
constexpr float kMinSolveLengthSquared = std::numeric_limits<float>::min();
// Straightening skips a chain whose ends are closer than this.
constexpr float kMinStraightenLength = 1e-5f;
// Straightening pulls the inner particles alternately a little more and a
// little less, so that they do not settle on one line in lock-step.
constexpr float kStraightenOddFactor = 1.03f;
constexpr float kStraightenEvenFactor = 0.97f;
// Ground friction: a pushed particle within this squared distance (0.0075
// world units) of its previous position is held (static friction), else it
// gives up kSlidingFriction / iterations of its movement per iteration.
constexpr float kStaticFrictionDistanceSquared = 5.625e-5f;
constexpr float kStaticFriction = 0.9f;
constexpr float kSlidingFriction = 0.2f;

float Dot3(const vec4& a, const vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

vec4 WithW(const vec4& v, float w) { return {v.x, v.y, v.z, w}; }

// Adds d * h to p in x, y, z; w untouched.
vec4 AddScaled3(const vec4& p, const vec4& d, float h) { return {p.x + d.x * h, p.y + d.y * h, p.z + d.z * h, p.w}; }

// A point as a row vector through m, all four lanes: x row0 + y row1 +
// z row2 + row3.
vec4 TransformPointRows(const Matrix44& m, const vec4& p) {
    // The w of p is ignored and row 3 is added in full, so a point stored with w 0 is still
    // translated.
    return m.GetRow(0) * p.x + m.GetRow(1) * p.y + m.GetRow(2) * p.z + m.GetRow(3);
}

// A direction through the first three rows of m; w 0.
vec4 TransformDirectionRows(const Matrix44& m, const vec3& n) {
    // The result is not normalised again: a matrix that scales also scales the normal.
    return WithW(m.GetRow(0) * n.x + m.GetRow(1) * n.y + m.GetRow(2) * n.z, 0.0f);
}

float Lane(const vec4& v, int lane) {
    switch (lane) {
        case 0:
            return v.x;
        case 1:
            return v.y;
        case 2:
            return v.z;
        default:
            return v.w;
    }
}

// The limit a range or chain segment restores: the maximum from it on, the
// minimum below it (the minimum wins when the two cross); the length itself
// in between.
float RangeTarget(float length, float lengthSquared, float minimum, float maximum) {
    // Crossed limits, for example minimum 2 and maximum 1 at length 1.5: 2.25 >= 1 first gives 1,
    // then 2.25 < 4 replaces it with 2.
    float target = lengthSquared >= maximum * maximum ? maximum : length;
    if (lengthSquared < minimum * minimum)
        target = minimum;
    return target;
}

// The stick and range kernels: each pair moves along its difference d by
// h = (L - target) / L * stiffness * 0.5, the particles in opposite
// directions (x, y, z), with L and 1 / L from the bit-level estimates. A pair
// whose particles coincide has no direction and stays.
template <typename Record, typename TargetOf>
void SolvePairs(vec4* positions, uint32_t count, const Record* records, TargetOf targetOf) {
    for (uint32_t i = 0; i < count; ++i) {
        const Record& record = records[i];
        vec4& pa = positions[record.a];
        vec4& pb = positions[record.b];
        const vec4 d = pb - pa;
        const float lengthSquared = Dot3(d, d);
        if (lengthSquared < kMinSolveLengthSquared)
            continue;
        const float length = SqrtEstimate(lengthSquared);
        const float target = targetOf(record, length, lengthSquared);
        // The factor 0.5 gives each particle half of the error. At length 2, target 1 and
        // stiffness 1, h is 1 * 0.5 * 0.5 = 0.25, so each end moves a quarter of d, 0.5 units, and
        // the pair ends 1 apart.
        const float h = (length - target) * RsqrtEstimate(lengthSquared) * record.stiffness * 0.5f;
        pa = AddScaled3(pa, d, h);
        pb = AddScaled3(pb, d, -h);
    }
}

}  // namespace

// Does the work that holds for the whole solve once (targets, gathered colliders, straightening),
// then repeats the kernels. The inverse iteration count has to be stored before the loop because
// CollidePlanes scales its sliding friction by it. Later kernels in an iteration have the last
// word, so reordering them changes the result.
void VerletSim::SolveConstraints() {
    Parameters& p = m_params;
    // The count is read as unsigned; no iterations leave the loop empty.
    p.inverseIterations = p.iterations ? 1.0f / static_cast<float>(p.iterations) : 0.0f;
    PrepareConstraints();

    // Gathered colliders live in the thread's scratch stack, sized from the
    // lists; a simulation without colliders takes none.
    const size_t scratchBytes =
        size_t(m_capsules.Count()) * sizeof(GatheredCapsule) + size_t(m_spheres.Count()) * sizeof(GatheredSphere);
    ThreadScratchStack& stack = ThreadScratchStack::Get();
    void* scratch = scratchBytes > 0 ? stack.Alloc(scratchBytes) : nullptr;
    GatheredCapsule* capsules = static_cast<GatheredCapsule*>(scratch);
    // The spheres start after room for every capsule of the list, not after the capsules kept, so
    // the address is known before gathering.
    GatheredSphere* spheres = scratch ? reinterpret_cast<GatheredSphere*>(capsules + m_capsules.Count()) : nullptr;
    // Gathering happens once, against the box as it stands before the iterations. A collider
    // dropped here stays out of the whole solve, even if a later correction moves a particle
    // towards it.
    const uint32_t capsuleCount = scratch ? GatherCapsules(capsules) : 0;
    const uint32_t sphereCount = scratch ? GatherSpheres(spheres) : 0;

    // Runs once per solve, outside the loop, so the strength of the pull does not grow with the
    // iteration count.
    if (m_packedChainBytes > 0)
        StraightenChains(m_packedChains, m_packedChainBytes);

    for (uint32_t iteration = 0; iteration < p.iterations; ++iteration) {
        SolveAnchors(m_anchors.Count(), m_anchors.Data());
        SolveAnchors(m_worldAnchors.Count(), m_worldAnchors.Data());
        CollideSpheres(sphereCount, spheres);
        CollideCapsules(capsuleCount, capsules);
        CollidePlanes(m_planes.Count(), m_planes.Data());
        // The ground plane skips PrepareConstraints, so its point and frameNormal must already be
        // filled in when it is active.
        CollidePlanes(p.groundPlaneActive ? 1 : 0, &p.groundPlane);
        // The anchors are applied again because the colliders may have pushed anchored particles
        // away, and the chains should start from the anchored places. An anchor therefore acts
        // twice per iteration: with stiffness 0.5 and no collision, a quarter of the distance to
        // the target remains.
        SolveAnchors(m_anchors.Count(), m_anchors.Data());
        SolveAnchors(m_worldAnchors.Count(), m_worldAnchors.Data());
        // Needs no check for an empty buffer: with 0 bytes the walk ends before it reads a header.
        SolveChains(m_packedChains, m_packedChainBytes);
        if (!m_sticks.IsEmpty())
            SolveSticks(m_sticks.Count(), m_sticks.Data());
        if (!m_ranges.IsEmpty())
            SolveRanges(m_ranges.Count(), m_ranges.Data());
        // While the ground plane is active, bends, tethers, cones and plane constraints are left
        // out of every iteration; chains, sticks and ranges still run.
        if (p.groundPlaneActive)
            continue;
        if (!m_bends.IsEmpty())
            SolveBends(m_bends.Count(), m_bends.Data());
        if (!m_tethers.IsEmpty())
            SolveTethers(m_tethers.Count(), m_tethers.Data());
        if (!m_cones.IsEmpty())
            SolveCones(m_cones.Count(), m_cones.Data());
        if (!m_planeConstraints.IsEmpty())
            SolvePlaneConstraints(m_planeConstraints.Count(), m_planeConstraints.Data());
    }
    if (scratch)
        stack.Release(scratch);
}

// Carries the records from their joint frames into the simulation frame once, since the matrices
// do not change during the solve. SolveAnchors and CollidePlanes read only these results, so they
// must not run on new matrices before this has.
void VerletSim::PrepareConstraints() {
    for (VerletAnchor& anchor : m_anchors)
        anchor.target = WithW(TransformPointRows(FrameMatrix(anchor.frame), anchor.point), 0.0f);
    for (VerletAnchor& anchor : m_worldAnchors)
        anchor.target = anchor.point;
    for (VerletPlaneCollider& plane : m_planes) {
        const Matrix44& m = FrameMatrix(plane.frame);
        plane.frameNormal = TransformDirectionRows(m, plane.normal);
        // A point on the plane: normal (0, 1, 0), offset 2 and a translation of (5, 1, 0) give (5,
        // 3, 0).
        plane.point = WithW(plane.frameNormal * plane.offset + m.GetRow(3), 0.0f);
    }
}

// Compares the box around each capsule's two ends, widened by the radius, with the particle box.
// The test is coarse: it may keep a capsule that touches nothing, and CollideCapsules then decides
// for each particle.
uint32_t VerletSim::GatherCapsules(GatheredCapsule* out) {
    const vec4& lo = m_params.boxMin;
    const vec4& hi = m_params.boxMax;
    uint32_t kept = 0;
    for (const VerletCapsuleCollider& capsule : m_capsules) {
        const Matrix44& m = FrameMatrix(capsule.frame);
        const vec4 a = TransformPointRows(m, capsule.a);
        const vec4 b = TransformPointRows(m, capsule.b);
        const float r = capsule.radius;
        bool near = true;
        for (int lane = 0; lane < 4 && near; ++lane) {
            const float ea = Lane(a, lane);
            const float eb = Lane(b, lane);
            // With a box from 0 to 1 and radius 0.5, a capsule spanning 2 to 3 fails because 1.5 >
            // 2 is false. Mere contact also fails, which loses nothing, as the collision kernel
            // pushes only particles strictly inside.
            near = Lane(lo, lane) - r < Max(ea, eb) && Lane(hi, lane) + r > Min(ea, eb);
        }
        if (near)
            out[kept++] = {a, b, b - a, vec4(r, r, r, r)};
    }
    return kept;
}

uint32_t VerletSim::GatherSpheres(GatheredSphere* out) {
    const vec4& lo = m_params.boxMin;
    const vec4& hi = m_params.boxMax;
    uint32_t kept = 0;
    for (const VerletSphereCollider& sphere : m_spheres) {
        const vec4 c = TransformPointRows(FrameMatrix(sphere.frame), vec4(sphere.centre, 0.0f));
        const float r = sphere.radius;
        bool near = true;
        for (int lane = 0; lane < 3 && near; ++lane) {
            const float x = Lane(c, lane);
            // For a box ending at 1 and radius 0.5, a centre at 1.4 is kept and one at 1.5 is
            // dropped.
            near = Lane(lo, lane) - r < x && x < Lane(hi, lane) + r;
        }
        if (near)
            out[kept++] = {c, vec4(r, r, r, r)};
    }
    return kept;
}

void VerletSim::SolveAnchors(uint32_t count, const VerletAnchor* anchors) {
    for (uint32_t i = 0; i < count; ++i) {
        const VerletAnchor& anchor = anchors[i];
        vec4& p = m_positions[anchor.particle];
        // The two weights are separate fields: whoever changes stiffness must change
        // oneMinusStiffness with it, or they no longer sum to 1 and the particle is scaled towards
        // or away from the origin. Weights 0 and 1 leave the particle where it is.
        p = anchor.target * anchor.stiffness + p * anchor.oneMinusStiffness;
    }
}

void VerletSim::SolveSticks(uint32_t count, const VerletStick* sticks) {
    // The target ignores the current length, so a stick corrects stretching and compression alike,
    // unlike a range.
    SolvePairs(m_positions, count, sticks, [](const VerletStick& stick, float, float) { return stick.restLength; });
}

void VerletSim::SolveRanges(uint32_t count, const VerletRange* ranges) {
    SolvePairs(m_positions, count, ranges, [](const VerletRange& range, float length, float lengthSquared) {
        return RangeTarget(length, lengthSquared, range.minimum, range.maximum);
    });
}

// Limits how far the second of two consecutive segments may turn from the first. Only the third
// particle moves, and it keeps its distance from the middle one, so a bend does not disturb the
// segment lengths. The record's particle and the two after it must exist; nothing is checked here.
void VerletSim::SolveBends(uint32_t count, const VerletBend* bends) {
    for (uint32_t i = 0; i < count; ++i) {
        const VerletBend& bend = bends[i];
        const vec4 p0 = m_positions[bend.particle];
        const vec4 p1 = m_positions[bend.particle + 1];
        const vec4 e1 = p1 - p0;
        const vec4 e2 = m_positions[bend.particle + 2] - p1;
        const float l1Squared = Dot3(e1, e1);
        const float l2Squared = Dot3(e2, e2);
        if (l1Squared < kMinSolveLengthSquared || l2Squared < kMinSolveLengthSquared)
            continue;
        const float l1 = Sqrt(l1Squared);
        const float l2 = Sqrt(l2Squared);
        const float cosine = (e1.x / l1) * (e2.x / l2) + (e1.y / l1) * (e2.y / l2) + (e1.z / l1) * (e2.z / l2);
        // A cosine above the limit means a smaller angle than allowed, which needs no correction.
        // Written as a negation, the test also skips a cosine that is not a number.
        if (!(bend.cosLimit > cosine))
            continue;
        // Leaning e2 towards e1 is a step, not an exact solution. For unit segments at a right
        // angle, limit 0.5 and stiffness 1, n is (0.5, 1, 0) and the new cosine is about 0.447;
        // repeated iterations close in on the limit.
        const vec4 n = e2 + e1 * ((bend.cosLimit - cosine) * bend.stiffness);
        const float nSquared = Dot3(n, n);
        if (nSquared < kMinSolveLengthSquared)
            continue;
        m_positions[bend.particle + 2] = p1 + n * (l2 / Sqrt(nSquared));
    }
}

// Walks the packed blocks, each a header followed directly by its count - 1 segments, from the
// first particle to the last. Each segment starts from the parent position that the segment before
// it has just corrected, so a correction travels down the chain within one pass.
void VerletSim::SolveChains(const VerletChainHeader* packed, size_t bytes) {
    const uint8_t* cursor = reinterpret_cast<const uint8_t*>(packed);
    const uint8_t* end = cursor + bytes;
    while (cursor < end) {
        const VerletChainHeader* header = reinterpret_cast<const VerletChainHeader*>(cursor);
        const VerletChainSegment* segment = reinterpret_cast<const VerletChainSegment*>(header + 1);
        // The child share is negative, since d points from parent to child and the child must move
        // against it. The two only restore the limit exactly when childShare equals parentShare -
        // 1.
        const float parentShare = header->massSplit;
        const float childShare = header->massSplitMinusOne;
        uint32_t k = uint32_t(header->first);
        vec4 pk = m_positions[k];
        for (int32_t s = 0; s + 1 < header->count; ++s, ++segment, ++k) {
            vec4 pn = m_positions[k + 1];
            const vec4 d = pn - pk;
            const float lengthSquared = Dot3(d, d);
            if (lengthSquared >= kMinSolveLengthSquared) {
                float g = 0.0f;
                // At length 2 and maximum 1, g is 0.5. A parent share of 0.25 then moves the
                // parent 0.25 towards the child and the child 0.75 back, which leaves length 1.
                // Below the minimum g turns negative and the same lines push the pair apart.
                if (lengthSquared > segment->maximum * segment->maximum)
                    g = 1.0f - segment->maximum / Sqrt(lengthSquared);
                if (lengthSquared < segment->minimum * segment->minimum)
                    g = 1.0f - segment->minimum / Sqrt(lengthSquared);
                pk = pk + d * (parentShare * g);
                pn = pn + d * (childShare * g);
            }
            m_positions[k] = pk;
            pk = pn;
        }
        // The loop stores only parents, so the last particle is written here.
        m_positions[k] = pk;
        cursor += VerletChainBlockSize(header->count);
    }
}

// Works as SolveBends does, but measures the segment against the record's fixed axis. The base
// particle stays and the segment keeps its length.
void VerletSim::SolveCones(uint32_t count, const VerletCone* cones) {
    for (uint32_t i = 0; i < count; ++i) {
        const VerletCone& cone = cones[i];
        const vec4 base = m_positions[cone.particle];
        const vec4 e = m_positions[cone.particle + 1] - base;
        const float lengthSquared = Dot3(e, e);
        if (lengthSquared < kMinSolveLengthSquared)
            continue;
        const float length = Sqrt(lengthSquared);
        const vec4& axis = cone.axis;
        const float v = cone.cosLimit - ((e.x / length) * axis.x + (e.y / length) * axis.y + (e.z / length) * axis.z);
        if (!(v > 0.0f))
            continue;
        // The axis is added to the unnormalised segment, so a short segment turns further per pass
        // than a long one. A unit segment at right angles to a 35-degree cone's axis goes from
        // cosine 0 to about 0.63, still short of 0.82.
        const vec4 n = e + axis * v;
        const float nSquared = Dot3(n, n);
        if (nSquared < kMinSolveLengthSquared)
            continue;
        m_positions[cone.particle + 1] = base + n * (length / Sqrt(nSquared));
    }
}

void VerletSim::SolveTethers(uint32_t count, const VerletTether* tethers) {
    for (uint32_t i = 0; i < count; ++i) {
        const VerletTether& tether = tethers[i];
        vec4& p = m_positions[tether.particle];
        const vec4 d = TransformPointRows(m_rootMatrix, tether.point) - p;
        const float distanceSquared = Dot3(d, d);
        // Brings the particle exactly onto the sphere's surface: at distance 4 and radius 1 it
        // covers 0.75 of d. Inside the radius it moves freely. The strict comparison also keeps
        // the divisor above zero.
        if (distanceSquared > tether.radius * tether.radius)
            p = p + d * (1.0f - tether.radius / Sqrt(distanceSquared));
    }
}

void VerletSim::SolvePlaneConstraints(uint32_t count, const VerletPlaneConstraint* planes) {
    for (uint32_t i = 0; i < count; ++i) {
        const VerletPlaneConstraint& plane = planes[i];
        vec4& p = m_positions[plane.particle];
        // The signed distance pulls from both sides, unlike a plane collider: a particle at
        // distance 2 with stiffness 0.5 ends at 1. This holds for a unit normal, which is used
        // without any frame matrix.
        const float s = vec3::Dot(plane.normal, p.xyz()) + plane.offset;
        const vec3 moved = p.xyz() - plane.normal * (s * plane.stiffness);
        p = vec4(moved, p.w);
    }
}

void VerletSim::CollideSpheres(uint32_t count, const GatheredSphere* spheres) {
    for (uint32_t s = 0; s < count; ++s) {
        const vec4 c = spheres[s].centre;
        const float r = spheres[s].radius.x;
        // Particle 0 hangs from the root: colliders leave it alone.
        for (uint32_t i = 1; i < m_count; ++i) {
            vec4& p = m_positions[i];
            const vec4 d = p - c;
            const float distanceSquared = Dot3(d, d);
            // Scaling d to length r puts the particle on the surface; at radius 1 and distance 0.5
            // the factor is 2. A particle at the very centre has no direction to leave by and
            // stays.
            if (distanceSquared < r * r && distanceSquared >= kMinSolveLengthSquared)
                p = c + d * (r / Sqrt(distanceSquared));
        }
    }
}

// Tests each particle against the shaft and both end spheres, always from its position on entry.
// The last hit wins: end b over end a, and either over the shaft.
void VerletSim::CollideCapsules(uint32_t count, const GatheredCapsule* capsules) {
    for (uint32_t c = 0; c < count; ++c) {
        const GatheredCapsule& capsule = capsules[c];
        const vec4 a = capsule.a;
        const vec4 b = capsule.b;
        const vec4 axis = capsule.axis;
        const float r = capsule.radius.x;
        const float rSquared = r * r;
        const float axisSquared = Dot3(axis, axis);
        for (uint32_t i = 1; i < m_count; ++i) {
            vec4& p = m_positions[i];
            vec4 result = p;
            const float t = Dot3(p - a, axis);
            // t is the projection times the axis length, so it is compared with the squared
            // length. When both ends coincide t is 0, the shaft is skipped and the division below
            // never sees a zero.
            if (t > 0.0f && t <= axisSquared) {
                const vec4 q = a + axis * (t / axisSquared);
                const vec4 off = p - q;
                const float offSquared = Dot3(off, off);
                if (offSquared < rSquared && offSquared >= kMinSolveLengthSquared)
                    result = q + off * (r / Sqrt(offSquared));
            }
            const vec4 fromA = p - a;
            const float aSquared = Dot3(fromA, fromA);
            if (aSquared < rSquared && aSquared >= kMinSolveLengthSquared)
                result = a + fromA * (r / Sqrt(aSquared));
            const vec4 fromB = p - b;
            const float bSquared = Dot3(fromB, fromB);
            if (bSquared < rSquared && bSquared >= kMinSolveLengthSquared)
                result = b + fromB * (r / Sqrt(bSquared));
            p = result;
        }
    }
}

// Pushes particles below a plane back onto it along the normal, then applies friction if the plane
// has it. Particle 0 is included here, unlike in the sphere and capsule kernels.
void VerletSim::CollidePlanes(uint32_t count, const VerletPlaneCollider* planes) {
    const float slidingFriction = kSlidingFriction * m_params.inverseIterations;
    for (uint32_t s = 0; s < count; ++s) {
        const VerletPlaneCollider& plane = planes[s];
        const vec4 n = plane.frameNormal;
        for (uint32_t i = 0; i < m_count; ++i) {
            vec4& p = m_positions[i];
            // The depth below the plane, 0 on or above it; it is a true distance only for a unit
            // normal.
            const float o = Max(0.0f, -Dot3(p - plane.point, n));
            vec4 pushed = AddScaled3(p, n, o);
            if (plane.friction && o > 0.0f) {
                const vec4 m = pushed - m_previous[i];
                // A movement of 0.005 counts as held and loses 90 percent. A longer one loses, at
                // 5 iterations, 0.2 / 5 = 0.04 of itself each time, so the total sliding friction
                // depends little on the iteration count.
                const float f = Dot3(m, m) <= kStaticFrictionDistanceSquared ? kStaticFriction : slidingFriction;
                pushed = AddScaled3(pushed, m, -f);
            }
            p = pushed;
        }
    }
}

void VerletSim::StraightenChains(VerletChainHeader* packed, size_t bytes) {
    uint8_t* cursor = reinterpret_cast<uint8_t*>(packed);
    uint8_t* end = cursor + bytes;
    for (; cursor < end;) {
        const VerletChainHeader* header = reinterpret_cast<const VerletChainHeader*>(cursor);
        // Advanced before the checks below, so that a skipped chain still leads on to the next
        // block.
        cursor += VerletChainBlockSize(header->count);
        const float length = header->straightenLength;
        const float fraction = header->straightenFraction;
        if (length == 0.0f || fraction == 0.0f)
            continue;
        const uint32_t first = uint32_t(header->first);
        const uint32_t last = first + uint32_t(header->count) - 1;
        const vec4 pf = m_positions[first];
        const vec4 span = m_positions[last] - pf;
        const float spanLength = Sqrt(Dot3(span, span));
        if (spanLength < kMinStraightenLength)
            continue;
        const vec4 n(span.x / spanLength, span.y / spanLength, span.z / spanLength, span.w / spanLength);
        const float excess = spanLength - fraction * length;
        if (excess <= 0.0f)
            continue;
        // The pull grows linearly from the threshold to the full length. With length 10, fraction
        // 0.8 and a span of 9, the excess is 1 out of 2, giving half the stored strength; a span
        // beyond the length is capped at the full strength.
        const float r = Min(1.0f, excess / ((1.0f - fraction) * length)) * header->straightenStrength;
        bool odd = true;
        // Both end particles are left alone because they define the line; moving them would make n
        // stale.
        for (uint32_t j = first + 1; j < last; ++j, odd = !odd) {
            vec4& pj = m_positions[j];
            // The nearest point on the line through the ends, so a particle moves only sideways
            // and keeps its place along the span.
            const vec4 q = pf + n * Dot3(pj - pf, n);
            // At r = 1 an odd particle passes the line by 3 percent of its distance and an even
            // one stops 3 percent short.
            pj = AddScaled3(pj, q - pj, r * (odd ? kStraightenOddFactor : kStraightenEvenFactor));
        }
    }
}

}  // namespace Yx
