// The reflected types of the inventory fixture.
#include "game/mechs/test_inventory_fixture.h"

namespace Yx::test {

YX_RTTI_DEFINE(CoTeam, Component)
YX_RTTI_DEFINE(BiasedWeapon, CoWeapon)

}  // namespace Yx::test
