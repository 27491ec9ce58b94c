// The four-lane update kernel: groups of four records transposed into
// structure-of-arrays form, every formula one four-wide operation in the
// reference's order, the segment of each per-particle curve chosen by
// comparison masks, survivors stored as one block when all four live and
// one by one otherwise.
#include "render/particles/particle_kernel.h"

#if YX_PARTICLE_LANES

#include <bit>
#include <cstdint>

#include "object/reflection/attribute_curve.h"
#include "render/particles/particle_curves.h"
#include "render/particles/particle_lane_curve.h"
#include "render/particles/particle_lanes.h"
#include "render/particles/particle_random.h"

namespace Yx {

namespace {

// The sum is done on integers because forming a pointer beyond the array by pointer arithmetic is
// undefined, even if it is not read.
void Prefetch(const void* base, uintptr_t bytes) {
    // Only a hint: an address past the array is never dereferenced.
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(base) + bytes));
}

// Loads four records, transposes them so that one register holds one field, computes all lanes
// whether alive or not, and uses the life mask to decide what reaches the bounds and the array.
template <class Record>
ParticleKernelResult SimulateLanes(Record* records, uint32_t live, const ParticleKernelParams& params) {
    constexpr bool kRibbon = sizeof(Record) == sizeof(RibbonParticleRecord);
    ParticleKernelResult result;
    if (live == 0)
        return result;
    // The last group may reach past the live records: with 5 live, the second group loads records
    // 4 to 7, and 5 to 7 must fail the life test.
    for (uint32_t i = live; i < live + 4; ++i) {
        RecordBase(records[i]).age = kParticleSentinelAge;
        RecordBase(records[i]).inverseLifetime = 1.0f;
        RecordBase(records[i]).key = 0;
    }
    for (uint32_t i = 0; i <= 8; i += 2)
        Prefetch(records, i * sizeof(Record));

    const LaneCurve scaleX(*params.scaleX);
    const LaneCurve scaleY(*params.scaleY);
    const LaneCurve spinCurve(*params.rotationSpeed);
    const Lanes4 dt = Lanes4::Splat(params.dt);
    const Lanes4 fx = Lanes4::Splat(params.forceDt.x), fy = Lanes4::Splat(params.forceDt.y),
                 fz = Lanes4::Splat(params.forceDt.z);
    const Lanes4 dx = Lanes4::Splat(params.dragDt.x), dy = Lanes4::Splat(params.dragDt.y),
                 dz = Lanes4::Splat(params.dragDt.z);
    const Lanes4 sx = Lanes4::Splat(params.shift.x), sy = Lanes4::Splat(params.shift.y),
                 sz = Lanes4::Splat(params.shift.z);
    const Lanes4 base = Lanes4::Splat(params.inheritBase);
    // The same subtraction the scalar loop makes per particle, done once; its operands do not
    // change, so neither does the result.
    const Lanes4 scaleMinusBase = Lanes4::Splat(params.inheritScale) - base;
    const Lanes4 falloff = Lanes4::Splat(params.inheritFalloff);
    const Lanes4 one = Lanes4::Splat(1.0f);
    const Lanes4 zero = Lanes4::Zero();
    const float* randoms = params.randoms;
    // Four partial boxes, one per lane, all starting at the origin and joined after the loop.
    Lanes4 minX = zero, minY = zero, minZ = zero, maxX = zero, maxY = zero, maxZ = zero;

    uint32_t out = 0;
    for (uint32_t i = 0; i < live; i += 4) {
        if constexpr (kRibbon) {
            for (uint32_t j = 9; j <= 11; ++j)
                Prefetch(records + i, j * sizeof(Record));
        } else {
            // With twelve-float records these distances are about nine to twelve records ahead,
            // close to the ribbon case.
            for (uint32_t bytes = 448; bytes <= 576; bytes += 64)
                Prefetch(records + i, bytes);
        }
        // The loads treat a record as twelve floats from position.x: position and age, velocity
        // and rotation, then sizes, key and inverse lifetime. Reordering those fields breaks the
        // kernel, and so does a record that is not 16-byte aligned.
        const float* r0 = &RecordBase(records[i]).position.x;
        const float* r1 = &RecordBase(records[i + 1]).position.x;
        const float* r2 = &RecordBase(records[i + 2]).position.x;
        const float* r3 = &RecordBase(records[i + 3]).position.x;
        __m128 px = _mm_load_ps(r0), py = _mm_load_ps(r1), pz = _mm_load_ps(r2), age = _mm_load_ps(r3);
        __m128 vx = _mm_load_ps(r0 + 4), vy = _mm_load_ps(r1 + 4), vz = _mm_load_ps(r2 + 4),
               rot = _mm_load_ps(r3 + 4);
        __m128 w0 = _mm_load_ps(r0 + 8), w1 = _mm_load_ps(r1 + 8), w2 = _mm_load_ps(r2 + 8),
               w3 = _mm_load_ps(r3 + 8);
        // The axes lie outside the twelve floats, so they are copied separately, before any store
        // of this group can overwrite them.
        vec3 axes[4];
        if constexpr (kRibbon)
            for (uint32_t j = 0; j < 4; ++j)
                axes[j] = records[i + j].axis;
        // Turns four records into four fields: afterwards px holds the four x values and age the
        // four ages.
        _MM_TRANSPOSE4_PS(px, py, pz, age);
        _MM_TRANSPOSE4_PS(vx, vy, vz, rot);
        _MM_TRANSPOSE4_PS(w0, w1, w2, w3);
        // w0..w3: the old sizes, the keys and the inverse lifetimes.
        const Lanes4 inverseLifetime = w3;

        // A change to a formula from here on belongs in SimulateReference too, with the operations
        // in the same order, since float rounding depends on it.
        const Lanes4 newAge = Lanes4(age) + dt;
        const Lanes4 t = newAge * inverseLifetime;
        const Lanes4 t2 = t * t;
        const Lanes4 t3 = t2 * t;
        const Lanes4 t4 = t2 * t2;
        const Lanes4 t6 = t4 * t2;
        Lanes4 s = t + (t6 - t) * falloff;
        s = Lanes4::Min(s, one);
        s = Lanes4::Max(s, zero);
        const Lanes4 keep = one - (base + scaleMinusBase * s);
        const Lanes4 ux = Lanes4(vx) + fx, uy = Lanes4(vy) + fy, uz = Lanes4(vz) + fz;
        const Lanes4 nvx = ux - ux * dx, nvy = uy - uy * dy, nvz = uz - uz * dz;
        const Lanes4 npx = Lanes4(px) + nvx * dt + keep * sx;
        const Lanes4 npy = Lanes4(py) + nvy * dt + keep * sy;
        const Lanes4 npz = Lanes4(pz) + nvz * dt + keep * sz;

        // The keys are integers that travelled in float registers; the cast reinterprets their
        // bits without converting them. The mask limits where the table lookups start.
        alignas(16) int32_t index[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(index),
                        _mm_and_si128(_mm_castps_si128(w2), _mm_set1_epi32(ParticleCurveRandoms::kKeyMask)));
        // SSE2 has no gather instruction, so the four table values are fetched one by one. Slots
        // 3, 4 and 5 match the scalar loop, giving a particle the same curves in both builds.
        const Lanes4 k0 = _mm_setr_ps(randoms[index[0] + 3], randoms[index[1] + 3], randoms[index[2] + 3],
                                      randoms[index[3] + 3]);
        const Lanes4 k1 = _mm_setr_ps(randoms[index[0] + 4], randoms[index[1] + 4], randoms[index[2] + 4],
                                      randoms[index[3] + 4]);
        const Lanes4 k2 = _mm_setr_ps(randoms[index[0] + 5], randoms[index[1] + 5], randoms[index[2] + 5],
                                      randoms[index[3] + 5]);
        const Lanes4 sizeX = scaleX.Evaluate(t, t2, t3, t4, k0);
        const Lanes4 sizeY = scaleY.Evaluate(t, t2, t3, t4, k1);
        const Lanes4 spin = spinCurve.Evaluate(t, t2, t3, t4, k2);
        const Lanes4 newRot = Lanes4(rot) + spin * dt;

        // NaN compares false, so such a lane counts as dead, just like one whose t has reached 1.
        const Lanes4 alive = Lanes4::Less(Lanes4::Abs(t), one);
        const int bits = Lanes4::Bits(alive);

        // Bounds of the survivors with finite boxes.
        const Lanes4 radius = Lanes4::Max(Lanes4::Abs(sizeX * sizeY), Lanes4::Abs(sizeX));
        const Lanes4 lx = npx - radius, ly = npy - radius, lz = npz - radius;
        const Lanes4 hx = npx + radius, hy = npy + radius, hz = npz + radius;
        // One non-finite side removes the lane from all six bounds, but not from the survivors
        // stored below.
        const Lanes4 count = alive & Lanes4::Finite(lx) & Lanes4::Finite(ly) & Lanes4::Finite(lz) &
                             Lanes4::Finite(hx) & Lanes4::Finite(hy) & Lanes4::Finite(hz);
        // Lanes outside the mask keep their old bound, so dead particles and sentinels leave no
        // trace in the box.
        minX = Lanes4::Select(count, Lanes4::Min(lx, minX), minX);
        minY = Lanes4::Select(count, Lanes4::Min(ly, minY), minY);
        minZ = Lanes4::Select(count, Lanes4::Min(lz, minZ), minZ);
        maxX = Lanes4::Select(count, Lanes4::Max(hx, maxX), maxX);
        maxY = Lanes4::Select(count, Lanes4::Max(hy, maxY), maxY);
        maxZ = Lanes4::Select(count, Lanes4::Max(hz, maxZ), maxZ);

        // Nothing to store, and out stays where it is for the next group.
        if (bits == 0)
            continue;
        // Transposes back to record order. The key and inverse lifetime registers go in as they
        // were loaded, so their bits return unchanged.
        __m128 o0 = npx.v, o1 = npy.v, o2 = npz.v, o3 = newAge.v;
        __m128 q0 = nvx.v, q1 = nvy.v, q2 = nvz.v, q3 = newRot.v;
        __m128 z0 = sizeX.v, z1 = sizeY.v, z2 = w2, z3 = w3;
        _MM_TRANSPOSE4_PS(o0, o1, o2, o3);
        _MM_TRANSPOSE4_PS(q0, q1, q2, q3);
        _MM_TRANSPOSE4_PS(z0, z1, z2, z3);
        // Row j holds the three four-float parts of record j, ready to be stored.
        const __m128 rows[4][3] = {{o0, q0, z0}, {o1, q1, z1}, {o2, q2, z2}, {o3, q3, z3}};
        if (bits == 0xF) {
            // One block of four records.
            for (uint32_t j = 0; j < 4; ++j) {
                // out is at most i, so these four stores reach no further than the group already
                // held in registers; records still to be loaded stay intact.
                float* to = &RecordBase(records[out + j]).position.x;
                _mm_store_ps(to, rows[j][0]);
                _mm_store_ps(to + 4, rows[j][1]);
                _mm_store_ps(to + 8, rows[j][2]);
                if constexpr (kRibbon)
                    records[out + j].axis = axes[j];
            }
            out += 4;
        } else {
            // Closes the gaps in lane order, which keeps the survivors' order: with bits 1011,
            // lanes 0, 1 and 3 go to out, out + 1 and out + 2, and lane 2 is dropped.
            for (uint32_t j = 0; j < 4; ++j) {
                if ((bits & (1 << j)) == 0)
                    continue;
                float* to = &RecordBase(records[out]).position.x;
                _mm_store_ps(to, rows[j][0]);
                _mm_store_ps(to + 4, rows[j][1]);
                _mm_store_ps(to + 8, rows[j][2]);
                if constexpr (kRibbon)
                    records[out].axis = axes[j];
                // Advances for survivors alone, so at the end out is the new live count.
                ++out;
            }
        }
    }
    result.count = out;
    // Joins the four partial boxes. As they began at zero, the minimum is at most 0 and the
    // maximum at least 0 on each axis.
    result.min = vec3(Lanes4::HorizontalMin(minX), Lanes4::HorizontalMin(minY), Lanes4::HorizontalMin(minZ));
    result.max = vec3(Lanes4::HorizontalMax(maxX), Lanes4::HorizontalMax(maxY), Lanes4::HorizontalMax(maxZ));
    return result;
}

}  // namespace

// Like its ribbon twin below, exists only when YX_PARTICLE_LANES is 1, so callers need the same
// condition around the call.
ParticleKernelResult SimulateParticlesLanes(ParticleRecord* records, uint32_t live,
                                            const ParticleKernelParams& params) {
    return SimulateLanes(records, live, params);
}

ParticleKernelResult SimulateRibbonParticlesLanes(RibbonParticleRecord* records, uint32_t live,
                                                  const ParticleKernelParams& params) {
    return SimulateLanes(records, live, params);
}

}  // namespace Yx

#endif
