/*
 * Simulates hair as strands of particles that share particle 0 as their root. The strands lie end
 * to end from particle 1, so most loops here carry a running first index, and the rest segment of
 * particle i is m_segments[i - 1]. The constructor fits the strand counts to the particles and
 * records the rest shape, from which Reset builds anchors and chains. ApplyHairForces then shifts
 * positions directly with wind, straightening and a pull to rest. The wind pass also leaves its
 * last sines in the strand record, where UpdateDirections picks them up.
 */
#include "physics/simulation/hair_sim.h"

#include <cstring>

#include "core/math_util.h"
#include "core/memory.h"
#include "core/memory_tag.h"
#include "core/random_generator.h"
#include "core/trace.h"

namespace Yx {

namespace {

constexpr float kHairFastMotionThreshold = 0.0009f;
const vec3 kHairInertiaWeights{0.005f, 0.015f, 0.005f};
constexpr float kStrandAnchorStiffness = 0.5f;
constexpr float kStrandChainAngle = 90.0f;
constexpr float kStrandMassSplit = 0.2f;
constexpr float kStrandStraightenFraction = 0.75f;
constexpr float kRestUnnormalisedLength = 1e-5f;
constexpr float kWindNearZero = 1e-5f;
constexpr float kWindTimeScale = 1.1f;
constexpr float kWindSpacing1 = 1.7f;
constexpr float kWindSpacing2 = 1.2f;
constexpr float kTipWindShare = 0.1f;
constexpr float kRestPullScale = 0.0005f;
constexpr float kRestPullBias = 0.95f;
constexpr float kRestPullCap = 16.0f;
constexpr float kDrawScale = 0x1p-32f;

bool WindNearZero(const vec4& v) {
    return FAbs(v.x) < kWindNearZero && FAbs(v.y) < kWindNearZero && FAbs(v.z) < kWindNearZero &&
           FAbs(v.w) < kWindNearZero;
}

// Multiplies v as a row vector by the upper three rows. The translation is left out, which suits
// offsets but not points.
vec3 TurnByRows(const Matrix44& m, const vec3& v) {
    return m.GetRow3(0) * v.x + m.GetRow3(1) * v.y + m.GetRow3(2) * v.z;
}

}  // namespace

HairSim::HairSim(const vec3* restPositions, uint32_t count, const uint32_t* strandCounts, uint32_t strandCount,
                 const Transform& root)
    : VerletSim(root, count, restPositions) {
    Parameters& p = Params();
    p.fastMotionThreshold = kHairFastMotionThreshold;
    p.inertiaTranslationWeights = kHairInertiaWeights;
    p.inertiaAxisWeights = kHairInertiaWeights;

    // Strands that would pass the particles are cut to what is left.
    uint32_t left = Count() > 0 ? Count() - 1 : 0;
    uint32_t strands = 0;
    // With 11 particles and counts of 4, 4 and 4, left goes 10, 6, 2, 0, and the third strand is
    // cut to 2. A count of zero ends the list, so every strand kept has at least one particle;
    // later code depends on that.
    while (strands < strandCount && strandCounts && left > 0 && strandCounts[strands] > 0) {
        left -= Min(left, strandCounts[strands]);
        ++strands;
    }
    if (strands < strandCount)
        Trace::Printf(TT_Verlet, TL_Warning, "HairSim: %u of %u strands fit %u particles", strands, strandCount,
                      Count());
    const uint32_t segments = Count() > 0 ? Count() - 1 : 0;
    // One block holds the rest segments followed by the strand counts, so m_strandCounts points
    // into it and must not be freed by itself.
    const size_t bytes = size_t(segments) * sizeof(RestSegment) + size_t(strands) * sizeof(uint32_t);
    m_segmentBlock = bytes > 0 ? Memory::Alloc(bytes, 16, kMEMTAG_SimData) : nullptr;
    if (m_segmentBlock == nullptr) {
        if (bytes > 0)
            Trace::Printf(TT_Verlet, TL_Error, "HairSim: no rest segment block for %u particles", Count());
        return;
    }
    std::memset(m_segmentBlock, 0, bytes);
    m_segments = static_cast<RestSegment*>(m_segmentBlock);
    m_strandCounts = reinterpret_cast<uint32_t*>(m_segments + segments);
    uint32_t remaining = segments;
    for (uint32_t s = 0; s < strands; ++s) {
        m_strandCounts[s] = Min(remaining, strandCounts[s]);
        remaining -= m_strandCounts[s];
    }
    // Set once the counts are filled in, since the loops over strands take it as their bound.
    m_strandCount = strands;
    BuildRestSegments();
}

HairSim::~HairSim() {
    Memory::Free(m_strands);
    Memory::Free(m_segmentBlock);
}

void HairSim::BuildRestSegments() {
    const vec4* rest = RestPositions();
    uint32_t first = 1;
    for (uint32_t s = 0; s < m_strandCount; ++s) {
        for (uint32_t k = 0; k < m_strandCounts[s]; ++k) {
            const uint32_t i = first + k;
            // A strand's first particle is measured from the shared root, not from the tip of the
            // strand before it.
            const vec3 d = rest[i].xyz() - rest[k == 0 ? 0 : i - 1].xyz();
            const float lengthSquared = d.LengthSquared();
            const float length = Sqrt(lengthSquared);
            RestSegment& segment = m_segments[i - 1];
            segment = RestSegment();
            segment.difference = d;
            // Zero stands in for the inverse when two rest points coincide; PullToRest then falls
            // back to its constant bias instead of dividing by zero.
            segment.inverseLengthSquared = lengthSquared > 0.0f ? 1.0f / lengthSquared : 0.0f;
            segment.direction = length < kRestUnnormalisedLength ? d : d / length;
            segment.length = length;
        }
        first += m_strandCounts[s];
    }
}

void HairSim::RandomizeStrands(RandomGenerator* random) {
    Memory::Free(m_strands);
    // Cleared before the early returns below, so that no path leaves a pointer to freed memory.
    m_strands = nullptr;
    m_strandBytes = size_t(m_strandCount) * sizeof(StrandRecord);
    if (m_strandBytes == 0)
        return;
    m_strands = static_cast<StrandRecord*>(Memory::Alloc(m_strandBytes, 16, kMEMTAG_SimData));
    if (m_strands == nullptr) {
        Trace::Printf(TT_Verlet, TL_Error, "HairSim: no strand block for %u strands", m_strandCount);
        m_strandBytes = 0;
        return;
    }
    std::memset(static_cast<void*>(m_strands), 0, m_strandBytes);
    // Without a generator the records stay zero, and the strands get no phase offset of their own.
    if (random == nullptr)
        return;
    for (uint32_t s = 0; s < m_strandCount; ++s) {
        vec4& r = m_strands[s].random;
        // The scale is 2 to the power -32, so a draw of 2147483648 becomes 0.5.
        r.x = float(random->Next()) * kDrawScale;
        r.y = float(random->Next()) * kDrawScale;
        r.z = float(random->Next()) * kDrawScale;
    }
}

void HairSim::BuildConstraints() {
    if (Count() == 0)
        return;
    const Matrix44 inverseRoot = Matrix44::InvertOrIdentity(RootMatrix());
    const vec4* rest = RestPositions();
    AddAnchor(0, vec3(), kVerletRootFrame, 1.0f);
    float minimums[256];
    float maximums[256];
    uint32_t first = 1;
    for (uint32_t s = 0; s < m_strandCount; ++s) {
        const uint32_t n = m_strandCounts[s];
        // The strand's first particle is held at its rest offset from particle 0, expressed in the
        // root's frame, with half the stiffness of the root's own anchor.
        AddAnchor(int32_t(first), TurnByRows(inverseRoot, rest[first].xyz() - rest[0].xyz()), kVerletRootFrame,
                  kStrandAnchorStiffness);
        // Longer strands than the arrays hold are anchored but not chained.
        if (n <= 256) {
            for (uint32_t k = 0; k + 1 < n; ++k) {
                // Segment first + k joins particles first + k and first + k + 1, so n particles
                // give n - 1 lengths. With a slack of 0.1, a length of 2 may shrink to 1.8 but not
                // stretch past 2.
                const float length = m_segments[first + k].length;
                minimums[k] = (1.0f - minLengthSlack) * length;
                maximums[k] = length;
            }
            AddChain(int32_t(first), int32_t(n), minimums, maximums, kStrandChainAngle, kStrandMassSplit, -1.0f,
                     kStrandStraightenFraction);
        }
        first += n;
    }
}

void HairSim::Reset() {
    RandomizeStrands(m_random);
    BuildConstraints();
    VerletSim::Reset();
}

// The passes run in order on the same positions, so straightening sees the wind's shift and the
// pull sees both. An active ground plane switches off all three, and wind also needs at least
// three iterations.
void HairSim::ApplyHairForces(float dt) {
    if (Params().groundPlaneActive || m_strandCount == 0 || Count() == 0)
        return;
    if (Params().iterations > 2 && !WindNearZero(windVector) && m_strands != nullptr)
        ApplyWind(dt);
    if (straightenStrength > 0.0f)
        Straighten(dt);
    if (restStiffness > 0.0f)
        PullToRest();
}

void HairSim::ApplyWind(float dt) {
    const Parameters& p = Params();
    // Carried motion and inertia strengthen the sway: g is added to the wind after the scaling by
    // dt.
    const float g = windCarryGain * p.storedCarry.Length() + windInertiaGain * p.storedInertiaOffset.Length();
    const vec4 w = windVector * dt + vec4(g, g, g, 0.0f);
    const float t = p.totalTime;
    vec4* positions = Positions();
    uint32_t first = 1;
    for (uint32_t s = 0; s < m_strandCount; ++s) {
        const uint32_t n = m_strandCounts[s];
        StrandRecord& strand = m_strands[s];
        const float phase1 = windFrequency1 * t * kWindTimeScale + strand.random.x;
        const float phase2 = windFrequency2 * t * kWindTimeScale + strand.random.y;
        // The weight k * k / last grows from the strand's first particle, which is not moved, to 1
        // at the tip. In a strand of five, k = 1 gives 1/16, k = 2 gives 1/4 and k = 4 gives 1.
        // For a single particle last is zero, but the loop does not run.
        const float last = float(n - 1) * float(n - 1);
        float s1 = 0.0f;
        float s2 = 0.0f;
        for (uint32_t k = 1; k < n; ++k) {
            const uint32_t i = first + k;
            s1 = Sin(kWindSpacing1 * float(i) + phase1);
            s2 = Sin(kWindSpacing2 * float(i) + phase2);
            const float c = float(k) * float(k) / last;
            positions[i].x += w.x * c * s1;
            positions[i].y += w.y * c * s2;
        }
        // After the loop s1 and s2 hold the tip's sines, or zero for a strand of one.
        strand.wind = vec4(s1, s2, 0.0f, 0.0f);
        first += n;
    }
}

void HairSim::Straighten(float dt) {
    const float x = dt * dt * straightenStrength;
    vec4* positions = Positions();
    uint32_t first = 1;
    for (uint32_t s = 0; s < m_strandCount; ++s) {
        const uint32_t n = m_strandCounts[s];
        // For a single particle m_segments[first] would belong to the next strand or lie past the
        // end of the table.
        if (n >= 2) {
            vec3 u = m_segments[first].direction;  // the strand's second particle
            for (uint32_t i = first + 1; i < first + n; ++i) {
                const vec3 offset = positions[i].xyz() - positions[i - 1].xyz();
                const float v = offset.Length();
                // Two particles on one point give no direction to straighten to.
                if (v <= 0.0f)
                    continue;
                const vec3 e = offset / v;
                // The push runs along the direction of the segment before and grows with the bend.
                // With dt = 0.02 and a strength of 100, x is 0.04: an aligned segment gets
                // nothing, one at a right angle 0.04, and one folded back 0.08.
                const vec3 push = u * (x * (1.0f - vec3::Dot(u, e)));
                positions[i] = vec4(positions[i].xyz() + push, positions[i].w);
                // The direction measured before the push is passed on, while the next offset
                // starts from the pushed particle.
                u = e;
            }
        }
        first += n;
    }
}

void HairSim::PullToRest() {
    const float a = restStiffness * kRestPullScale;
    vec4* positions = Positions();
    uint32_t first = 1;
    for (uint32_t s = 0; s < m_strandCount; ++s) {
        vec3 q = positions[0].xyz();
        for (uint32_t i = first; i < first + m_strandCounts[s]; ++i) {
            const RestSegment& segment = m_segments[i - 1];
            const vec3 before = positions[i].xyz();
            const vec3 t = q + segment.difference - before;
            // The pull stiffens with the error relative to the segment's length. An error of half
            // a length gives b = 0.25 + 0.95 = 1.2 and f = 1.44; the cap of 16 is reached at b =
            // 4, an error of about 1.75 lengths.
            const float b = t.LengthSquared() * segment.inverseLengthSquared + kRestPullBias;
            const float f = Min(b * b, kRestPullCap);
            // At the cap the share moved is 0.008 times restStiffness, so a stiffness above 125
            // can overshoot the target.
            positions[i] = vec4(before + t * (f * a), positions[i].w);
            // The next target is built from the position before this move, so corrections do not
            // pile up along the strand.
            q = before;
        }
        first += m_strandCounts[s];
    }
}

void HairSim::UpdateDirections() {
    if (Count() == 0)
        return;
    if (m_strandCount == 0) {
        VerletSim::UpdateDirections();
        return;
    }
    vec4* directions = WritableDirections();
    // The shared root belongs to no strand, so it gets a fixed direction along Y.
    directions[0] = vec4(0.0f, 1.0f, 0.0f, 0.0f);
    uint32_t first = 1;
    for (uint32_t s = 0; s < m_strandCount; ++s) {
        const uint32_t n = m_strandCounts[s];
        if (n > 0) {
            ComputeDirections(first, first + n - 1);
            // Bends the last but one direction by a tenth of the stored sines, at most 0.1 in x
            // and y. This must follow ComputeDirections, which would overwrite it, and the sum is
            // not normalised again.
            if (n >= 2 && m_strands != nullptr)
                directions[first + n - 2] = directions[first + n - 2] + m_strands[s].wind * kTipWindShare;
        }
        first += n;
    }
}

}  // namespace Yx
