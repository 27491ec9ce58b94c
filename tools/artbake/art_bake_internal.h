// What the baker's description reader and record writers share. Internal
// to the baker.
#pragma once
#include <string>

#include "artbake/art_text.h"
#include "core/vec3.h"

namespace Yx::artbake {

namespace art_bake_internal {

inline std::string Vector(const vec3& v) { return "<" + Number(v.x) + ", " + Number(v.y) + ", " + Number(v.z) + ">"; }

}  // namespace art_bake_internal

}  // namespace Yx::artbake
