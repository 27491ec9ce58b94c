/*
 * Ties CoScript to its base Component in the reflection system.
 */
#include "object/script/co_script.h"

#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoScript, Component)

}  // namespace Yx
