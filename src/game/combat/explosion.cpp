#include "game/combat/explosion.h"

namespace Yx {

// Nothing until the explosion package.
void MakeExplosion(const ExplosionData&, const vec3&, Entity*, Entity*, Entity*, float, const float*) {}

}  // namespace Yx
