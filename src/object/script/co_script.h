// CoScript: the component that script code attaches to entities. A shell
// here: the script host gives it its behaviour. Script components have a
// tick list of their own but no pass ticks it.
#pragma once

#include "object/entity/component.h"

namespace Yx {

class CoScript : public Component {
    YX_RTTI_DECLARE(CoScript)
public:
    CoScript() = default;
};

}  // namespace Yx
