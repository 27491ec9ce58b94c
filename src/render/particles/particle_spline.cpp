/*
 * Answers a length of zero for whatever spline it is given, null included, without reading it.
 */
#include "render/particles/particle_spline.h"

namespace Yx {

float ArcLengthSplineLength(const ArcLengthSpline*) { return 0.0f; }

}  // namespace Yx
