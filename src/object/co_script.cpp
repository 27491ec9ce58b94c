/*
 * Defines the run-time type information of CoScript, derived from Component.
 */
#include "object/co_script.h"

#include "object/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoScript, Component)

}  // namespace Yx
