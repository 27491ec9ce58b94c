// The quad instance builder: four records read as three 4 x 4 blocks
// (positions and ages, velocities and rotations, sizes, keys and inverse
// lifetimes), every per-particle value computed four-wide, and the four
// instance records stored straight into the destination, 256 bytes per
// group in ascending order.
#include "core/assert.h"
#include "render/particles/particle_records.h"
#include "render/particles/particle_vertex_lanes.h"
#include "render/particles/particle_vertices.h"

namespace Yx {

// The builder turns record columns into lanes, works out fade, size and colour, and turns the
// results back into one record per particle. Both records and destination are walked in whole
// groups of four, so records must be readable up to the padded count. With count 5 the padded
// count is 8: eight instances are written and 5 is returned.
uint32_t BuildQuadInstances(const vec4* origin, const float* opacity, const ParticleSystemData& system,
                            const ParticleRecord* records, const float* randoms, uint32_t count, const float* matrix,
                            ParticleInstance* destination, uint32_t capacity) {
    // The caller reserves the padded count; a shorter range gets nothing.
    const bool fits = uint64_t(capacity) >= (uint64_t(count) + 3) / 4 * 4;
    YX_ASSERT_MSG(fits, "quad instances past the locked range");
    if (count == 0 || !fits)
        return 0;
    // The first group is four 48-byte records, 192 bytes, hence three steps of 64. Inside the loop
    // each group then prefetches the one after it.
    for (uint32_t bytes = 0; bytes < 192; bytes += 64)
        __builtin_prefetch(reinterpret_cast<const char*>(records) + bytes);
    const ShadingLanes shading(system);
    const NearFadeLanes nearFade(system);
    const ClipWLanes clip(matrix, origin->x, origin->y, origin->z);
    const Lanes4 opacityLanes = Lanes4::Splat(*opacity);
    const Lanes4 invisible = Lanes4::Splat(kInvisibleParticleAlpha);

    uint32_t done = 0;
    while (done < count) {
        const uint32_t groups = ParticleBatchGroups(count, done);
        for (uint32_t g = 0; g < groups; ++g, done += 4) {
            const ParticleRecord* r = records + done;
            __builtin_prefetch(r + 4);
            // Each load takes 16 bytes of one record, so until the transpose px holds record 0's
            // x, y, z and age. Afterwards each variable holds the one quantity it is named for,
            // across four particles. This relies on the field order of ParticleRecord.
            Lanes4 px = Lanes4::Load(&r[0].position.x), py = Lanes4::Load(&r[1].position.x),
                   pz = Lanes4::Load(&r[2].position.x), age = Lanes4::Load(&r[3].position.x);
            Lanes4 sizeX = Lanes4::Load(&r[0].sizeX), sizeY = Lanes4::Load(&r[1].sizeX),
                   keyBits = Lanes4::Load(&r[2].sizeX), inverseLifetime = Lanes4::Load(&r[3].sizeX);
            Lanes4::Transpose(px, py, pz, age);
            Lanes4::Transpose(sizeX, sizeY, keyBits, inverseLifetime);
            // Keys are read again as integers, because the keyBits lanes hold their bit patterns
            // as floats.
            const uint32_t keys[4] = {r[0].key, r[1].key, r[2].key, r[3].key};

            // Age as a fraction of lifetime: 1.5 seconds at an inverse lifetime of 0.5 gives 0.75.
            const Lanes4 t = age * inverseLifetime;
            // The larger of size X and size X * size Y, a plain comparison.
            const Lanes4 reach = Lanes4::Max(sizeX, sizeX * sizeY);
            const Lanes4 coverage = nearFade.Coverage(reach, clip.At(px, py, pz));
            const Lanes4 a = opacityLanes * nearFade.Fade(coverage);
            const ShadingLanes::Values v = shading.Evaluate(randoms, keys, t);
            const Lanes4 alpha = Lanes4::AndNot(Lanes4::IsNan(a), a * v.alpha);
            // A particle too faint to see gets both sizes zeroed below but keeps its slot, so
            // instance i still belongs to record i.
            const Lanes4 collapsed = Lanes4::Less(alpha, invisible);

            Lanes4 row0 = px, row0b = py, row0c = pz, row0d = t;
            Lanes4 row1 = Lanes4::AndNot(collapsed, sizeX), row1b = Lanes4::AndNot(collapsed, sizeY),
                   row1c = v.incandescence, row1d = v.user;
            Lanes4 row3 = v.r, row3b = v.g, row3c = v.b, row3d = alpha;
            Lanes4::Transpose(row0, row0b, row0c, row0d);
            Lanes4::Transpose(row1, row1b, row1c, row1d);
            Lanes4::Transpose(row3, row3b, row3c, row3d);
            // Velocity and rotation already lie together in each record, so they are copied across
            // as the third row without a transpose.
            const Lanes4 out[4][4] = {{row0, row1, Lanes4::Load(&r[0].velocity.x), row3},
                                      {row0b, row1b, Lanes4::Load(&r[1].velocity.x), row3b},
                                      {row0c, row1c, Lanes4::Load(&r[2].velocity.x), row3c},
                                      {row0d, row1d, Lanes4::Load(&r[3].velocity.x), row3d}};
            for (uint32_t j = 0; j < 4; ++j) {
                float* to = reinterpret_cast<float*>(destination + done + j);
                for (uint32_t k = 0; k < 4; ++k)
                    out[j][k].Store(to + 4 * k);
            }
        }
    }
    return count;
}

}  // namespace Yx
