/*
 * Defines StandingLocomotion's RTTI here once, however many files include its header.
 */
#include "game/components/test_standing_locomotion.h"

#include "object/reflection/rtti_define.h"

namespace Yx::test {

YX_RTTI_DEFINE(StandingLocomotion, CoLocomotion)

}  // namespace Yx::test
