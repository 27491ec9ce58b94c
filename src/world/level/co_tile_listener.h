// CoTileListener: a component entities may carry to be known as listeners
// of the tile streaming. It has no behaviour: its fields are kept for the
// data that names them and nothing reads them.
#pragma once
#include <cstdint>

#include "object/entity/component.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoTileListener : public Component {
    YX_RTTI_DECLARE(CoTileListener)
public:
    int32_t value = 0;
    RsRefBase references[3];
};

}  // namespace Yx
