// The clip resource, as far as references to it need it.
#pragma once

namespace Yx {

// One animation clip resource. Named here so that RsRef<AnimResource> can be
// held and copied; the resource type with its descriptor, loading and clip
// access is the clip resources' to complete.
class AnimResource;

}  // namespace Yx
