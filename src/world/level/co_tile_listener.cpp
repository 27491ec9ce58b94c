/*
 * Defines the runtime type of CoTileListener, derived from Component.
 */
#include "world/level/co_tile_listener.h"

#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoTileListener, Component)

}  // namespace Yx
