/*
 * Supplies the reflection definitions of the set-up parameter classes, each with its direct base.
 */
#include "session/game_setup_records.h"

#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(GameSetupParams, RTTIObject)
YX_RTTI_DEFINE(OxilGameParams, GameSetupParams)
YX_RTTI_DEFINE(PlayerSetupParams, RTTIObject)
YX_RTTI_DEFINE(TeamSetupParams, RTTIObject)

}  // namespace Yx
