// The spline a spline emitter follows, as the particle code reads it. The
// spline type comes with the gameplay components' spline; until then a
// spline has no length and spline emitters emit from their start.
#pragma once

namespace Yx {

class ArcLengthSpline;

// The spline's total length (world units); 0 for null.
float ArcLengthSplineLength(const ArcLengthSpline* spline);

}  // namespace Yx
