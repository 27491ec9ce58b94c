/*
 * Supplies the runtime-type definition that the class's declaration macro calls for.
 */
#include "game/combat/knocked_someone_down_message.h"

#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(KnockedSomeoneDownMessage, Message)

}  // namespace Yx
