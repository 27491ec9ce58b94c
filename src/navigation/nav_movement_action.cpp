#include "navigation/nav_movement_action.h"

#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(NavCore::MovementAction, Action)

}  // namespace Yx
