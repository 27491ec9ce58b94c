// The ribbon vertex builder: each group of four records becomes four
// vertex records in a local batch of at most 64, computed four-wide; the
// predecessor, the carried distance and the taper counter run across
// groups and batches. A finished batch goes to the destination in particle
// order as pairs (the record, then the record with its width negated), so
// the vertex range receives only whole sequential writes.
#include "core/assert.h"
#include "render/particles/particle_records.h"
#include "render/particles/particle_vertex_lanes.h"
#include "render/particles/particle_vertices.h"

namespace Yx {

namespace {

// Keeps the tail length above zero, since its inverse is taken below.
constexpr float kTailFloor = 0.01f;
// Added to the taper before it is capped at 1, so width starts to shrink only below a taper of
// 0.4, later than alpha does.
constexpr float kTaperWidthFloor = 0.6f;
constexpr float kSuccessorNudge = 3.9215687e-05f;
// The age factor stays at 1 until t is about 0.507, where 1.15 * (1 - t^3) drops below 1, and
// reaches 0 at t = 1.
constexpr float kDistanceAgeScale = 1.15f;

// Running sums over the lanes in lane order: lane j holds a0 + ... + aj,
// added one after the other as a loop over particles would.
Lanes4 PrefixSum(Lanes4 a) {
    // For lanes 1, 2, 3, 4 the three steps give 1, 3, 5, 7, then 1, 3, 6, 9, then 1, 3, 6, 10.
    // Fewer steps would leave the upper lanes short.
    Lanes4 sum = a + Lanes4::ShiftUp(a, 0.0f);
    sum = a + Lanes4::ShiftUp(sum, 0.0f);
    return a + Lanes4::ShiftUp(sum, 0.0f);
}

}  // namespace

// Works through the records in order, because each particle needs the position before it and the
// distance so far. Returns particles, not vertices: count 5 needs room for 16 vertices and returns
// 5. When total is given it receives the final distance in all four components, or zeros if
// nothing was built.
uint32_t BuildRibbonVertices(const vec3* origin, const ParticleSystemData& system,
                             const RibbonParticleRecord* records, const float* randoms, uint32_t count,
                             const float* opacity, const float* matrix, RibbonVertex* destination, vec4* total,
                             uint32_t capacity) {
    // The caller reserves twice the padded count; a shorter range gets
    // nothing.
    const bool fits = uint64_t(capacity) >= (uint64_t(count) + 3) / 4 * 8;
    YX_ASSERT_MSG(fits, "ribbon vertices past the locked range");
    float carried = 0.0f;
    if (count != 0 && fits) {
        for (uint32_t k = 0; k < 3; ++k)
            __builtin_prefetch(records + k);
        const ShadingLanes shading(system);
        const NearFadeLanes nearFade(system);
        const ClipWLanes clip(matrix, origin->x, origin->y, origin->z);
        const Lanes4 opacityLanes = Lanes4::Splat(*opacity);
        const Lanes4 invisible = Lanes4::Splat(kInvisibleParticleAlpha);
        const Lanes4 one = Lanes4::Splat(1.0f);
        const Lanes4 zero = Lanes4::Zero();
        const bool view = system.techniqueProperties.ribbonOrientation == ShaderVars::RIBBONORIENTATION_View;
        const float countFloat = float(count);
        // The tail cannot be longer than the ribbon, so a short ribbon tapers over its whole
        // length.
        const float tail = system.ribbonTailLength < countFloat ? system.ribbonTailLength : countFloat;
        const float length = tail > kTailFloor ? tail : kTailFloor;
        const float u = 1.0f / length;
        const Lanes4 laneSteps = Lanes4::Set(1.0f, 2.0f, 3.0f, 4.0f) * Lanes4::Splat(u);
        const Lanes4 ox = Lanes4::Splat(origin->x), oy = Lanes4::Splat(origin->y), oz = Lanes4::Splat(origin->z);
        const Lanes4 signBit = Lanes4::Set(-0.0f, 0.0f, 0.0f, 0.0f);
        // The taper falls by u per particle and reaches 0 at the last one. With 8 particles and a
        // tail of 4, u is 0.25 and the counter starts at 2: the first group gets 1.75 down to 1,
        // the second 0.75 down to 0. Lanes past count go below zero.
        float taperCounter = u * countFloat;
        // The first particle is its own predecessor, so its gap is zero and the distance starts
        // from 0. Reading record 0 relies on the check for a zero count above.
        vec3 predecessor = *origin + records[0].base.position;

        alignas(16) RibbonVertex batch[kMaxBatchGroups * 4];
        uint32_t done = 0;
        while (done < count) {
            const uint32_t groups = ParticleBatchGroups(count, done);
            const uint32_t batchStart = done;
            for (uint32_t g = 0; g < groups; ++g, done += 4) {
                const RibbonParticleRecord* r = records + done;
                __builtin_prefetch(r + 4);
                // As loaded, each variable holds four neighbouring fields of one record; the
                // transposes below regroup them by quantity.
                Lanes4 px = Lanes4::Load(&r[0].base.position.x), py = Lanes4::Load(&r[1].base.position.x),
                       pz = Lanes4::Load(&r[2].base.position.x), age = Lanes4::Load(&r[3].base.position.x);
                Lanes4 vx = Lanes4::Load(&r[0].base.velocity.x), vy = Lanes4::Load(&r[1].base.velocity.x),
                       vz = Lanes4::Load(&r[2].base.velocity.x), rotation = Lanes4::Load(&r[3].base.velocity.x);
                Lanes4 sizeX = Lanes4::Load(&r[0].base.sizeX), sizeY = Lanes4::Load(&r[1].base.sizeX),
                       keyBits = Lanes4::Load(&r[2].base.sizeX), inverseLifetime = Lanes4::Load(&r[3].base.sizeX);
                Lanes4 ax = Lanes4::Load(&r[0].axis.x), ay = Lanes4::Load(&r[1].axis.x),
                       az = Lanes4::Load(&r[2].axis.x), spare = Lanes4::Load(&r[3].axis.x);
                Lanes4::Transpose(px, py, pz, age);
                Lanes4::Transpose(vx, vy, vz, rotation);
                Lanes4::Transpose(sizeX, sizeY, keyBits, inverseLifetime);
                Lanes4::Transpose(ax, ay, az, spare);
                const uint32_t keys[4] = {r[0].base.key, r[1].base.key, r[2].base.key, r[3].base.key};

                // Vertices carry positions with the origin added, while the clip test further down
                // takes the relative ones, having been given the origin at construction.
                const Lanes4 wx = ox + px, wy = oy + py, wz = oz + pz;
                const Lanes4 t = age * inverseLifetime;
                const Lanes4 taper = Lanes4::Splat(taperCounter) - laneSteps;

                // Each lane's predecessor is the lane before; lane 0's comes
                // from the group before.
                const Lanes4 bx = Lanes4::ShiftUp(wx, predecessor.x), by = Lanes4::ShiftUp(wy, predecessor.y),
                             bz = Lanes4::ShiftUp(wz, predecessor.z);
                const Lanes4 gapX = Lanes4::Abs(bx - wx), gapY = Lanes4::Abs(by - wy), gapZ = Lanes4::Abs(bz - wz);
                Lanes4 dx, dy, dz;
                // In the view orientation the direction runs from successor to predecessor, across
                // the particle; otherwise it is just the step back to the predecessor.
                if (view) {
                    // Lane 3's successor is in the next group, nudged by
                    // its own step.
                    const uint32_t next = done + 4 < count ? done + 4 : count - 1;
                    // The index stops at the last particle. When count is a multiple of four, that
                    // particle becomes its own successor, so its direction is the step to its
                    // predecessor less the nudge.
                    const vec3 after = *origin + records[next].base.position;
                    const Lanes4 sx = Lanes4::ShiftDown(wx, after.x + kSuccessorNudge * gapX.Lane3());
                    const Lanes4 sy = Lanes4::ShiftDown(wy, after.y + kSuccessorNudge * gapY.Lane3());
                    const Lanes4 sz = Lanes4::ShiftDown(wz, after.z + kSuccessorNudge * gapZ.Lane3());
                    dx = bx - sx;
                    dy = by - sy;
                    dz = bz - sz;
                } else {
                    dx = bx - wx;
                    dy = by - wy;
                    dz = bz - wz;
                }
                const Lanes4 sumX = PrefixSum(gapX), sumY = PrefixSum(gapY), sumZ = PrefixSum(gapZ);
                // This is the length of the summed absolute steps, not a sum of lengths: steps of
                // (3, 0, 0) and then (0, 4, 0) give 3 and 5, not 7.
                const Lanes4 d = Lanes4::Sqrt(sumX * sumX + sumY * sumY + sumZ * sumZ);
                const Lanes4 t3 = t * t * t;
                const Lanes4 scale = Lanes4::Splat(kDistanceAgeScale);
                const Lanes4 ageFactor = Lanes4::Min(scale - scale * t3, one);
                // Only the distance within this group is scaled by age; the carried part was
                // scaled in its own groups.
                const Lanes4 distance = Lanes4::Splat(carried) + ageFactor * d;

                // Coverage uses size X alone, the same value the width is made from.
                const Lanes4 coverage = nearFade.Coverage(sizeX, clip.At(px, py, pz));
                const Lanes4 a = opacityLanes * nearFade.Fade(coverage);
                const ShadingLanes::Values v = shading.Evaluate(randoms, keys, t);
                const Lanes4 alpha = Lanes4::AndNot(Lanes4::IsNan(a), a * v.alpha * Lanes4::Min(taper, one));
                // At a taper of 0.2 the width is 0.8 of size X while alpha is already down to 0.2.
                // An invisible particle gets zero width, so its two vertices coincide but keep
                // their places in the range.
                const Lanes4 width = Lanes4::AndNot(
                    Lanes4::Less(alpha, invisible),
                    sizeX * Lanes4::Min(taper + Lanes4::Splat(kTaperWidthFloor), one));

                Lanes4 row0[4] = {wx, wy, wz, t};
                Lanes4 row1[4] = {dx, dy, dz, distance};
                Lanes4 row2[4] = {width, v.incandescence, v.user, zero};
                Lanes4 row3[4] = {ax, ay, az, rotation};
                Lanes4 row4[4] = {v.r, v.g, v.b, alpha};
                Lanes4* rows[5] = {row0, row1, row2, row3, row4};
                for (Lanes4* row : rows)
                    Lanes4::Transpose(row[0], row[1], row[2], row[3]);
                for (uint32_t j = 0; j < 4; ++j) {
                    float* to = reinterpret_cast<float*>(&batch[g * 4 + j]);
                    for (uint32_t k = 0; k < 5; ++k)
                        rows[k][j].Store(to + 4 * k);
                }

                // These three values link the groups, so they are updated only after the group has
                // used the old ones. Lane 3 is the last particle in ribbon order, which makes it
                // the next group's predecessor.
                predecessor = vec3(wx.Lane3(), wy.Lane3(), wz.Lane3());
                carried = distance.Lane3();
                taperCounter = taperCounter - 4.0f * u;
            }
            // The pairs, in particle order.
            for (uint32_t k = 0; k < groups * 4; ++k) {
                const float* from = reinterpret_cast<const float*>(&batch[k]);
                // Particle 5 goes to vertices 10 and 11. Each vertex is five rows of four floats,
                // so the second one starts 20 floats on.
                float* to = reinterpret_cast<float*>(destination + 2 * (batchStart + k));
                for (uint32_t e = 0; e < 5; ++e)
                    Lanes4::Load(from + 4 * e).Store(to + 4 * e);
                for (uint32_t e = 0; e < 5; ++e) {
                    // Width is lane 0 of the third row, and signBit has its sign set in that lane
                    // alone, so the exclusive or negates the width and leaves the rest of the
                    // vertex as it was.
                    const Lanes4 element = Lanes4::Load(from + 4 * e);
                    (e == 2 ? element ^ signBit : element).Store(to + 20 + 4 * e);
                }
            }
        }
    }
    if (total != nullptr)
        *total = vec4(carried, carried, carried, carried);
    return fits ? count : 0;
}

}  // namespace Yx
