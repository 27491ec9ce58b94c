/*
 * Keeps one process-wide table of curve randoms, all zero until Build overwrites each entry with
 * one draw from the generator.
 */
#include "render/particles/particle_random.h"

#include "core/random_generator.h"

namespace Yx {

namespace {
float g_curveRandoms[ParticleCurveRandoms::kCount] = {};
}  // namespace

void ParticleCurveRandoms::Build(RandomGenerator& generator) {
    for (float& value : g_curveRandoms)
        value = ParticleSigned(generator.Next());
}

const float* ParticleCurveRandoms::Table() { return g_curveRandoms; }

}  // namespace Yx
