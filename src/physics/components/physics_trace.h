// The traced forms of vectors, rotations and transforms in physics' sync
// trace lines: "< x y z >" and "[ x y z w ]" with every float as its hex bit
// pattern, a transform as its position, a blank and its rotation.
#pragma once

#include "core/transform.h"

namespace Yx {

class String;

void AppendTraceVector(String& text, const vec3& v);
void AppendTraceQuaternion(String& text, const quat& q);
void AppendTraceTransform(String& text, const Transform& t);

}  // namespace Yx
