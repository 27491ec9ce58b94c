// The bounding sphere of a point set, as intermediate meshes need it.
//
// The centre is the mean of the points (summed in double precision) and the
// radius the largest distance from it (measured from the stored float
// centre in double precision, rounded up to the next float when the float
// falls short), so that no point lies outside. It is not the smallest enclosing sphere (a cloud with
// many points on one side pulls the centre there), but it is exact, one
// pass plus one, independent of the order of the points, and stable: a
// point moved slightly moves the sphere slightly. No points give centre 0
// and radius 0.
//
// Threading: a plain function over memory the caller owns.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/shapes.h"

namespace Yx::gfx {

// points: count points strideBytes apart, each starting with three floats
// (x, y, z). strideBytes is at least 12.
Sphere ComputeBoundingSphere(const void* points, uint32_t count, uint32_t strideBytes);

}  // namespace Yx::gfx
