// The classes and resource types this library registers, held against their rows.
#include <gtest/gtest.h>

#include "support/registrations.h"

namespace Yx::test {

TEST(RegistrationsOfOwner, GameCombatDataRegistersWhatItsRowsSay) {
    ExpectClassTypesOfOwner("game/combat/data");
    ExpectResourceTypesOfOwner("game/combat/data");
}

}  // namespace Yx::test
