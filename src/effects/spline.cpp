/*
 * Finds the curve by a runtime cross-cast from Component to Spline.
 */
#include "effects/spline.h"

#include "object/entity/component.h"

namespace Yx {

const Spline* Spline::Of(const Component& component) { return dynamic_cast<const Spline*>(&component); }

}  // namespace Yx
