// The classes this library registers, held against their rows.
#include <gtest/gtest.h>

#include "support/registrations.h"

namespace Yx::test {

TEST(RegistrationsOfOwner, GameMechsRegistersWhatItsRowsSay) { ExpectClassTypesOfOwner("game/mechs"); }

}  // namespace Yx::test
