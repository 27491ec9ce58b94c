// The clip resource, as far as references to it need it.
#pragma once
#include "resources/rs_descriptor.h"

namespace Yx {

// One animation clip resource ("AnimResource", "Anim"). Declared here so
// that references to it can be held, written and read by name; until the
// clip resources bring their manager, a named reference resolves to a row
// whose loads fail.
class AnimResource {
public:
    static Rs_Descriptor& StaticRsDescriptor();
};

}  // namespace Yx
