// The classes this library registers, held against their rows.
#include <gtest/gtest.h>

#include "support/registrations.h"

namespace Yx::test {

TEST(RegistrationsOfOwner, GameComponentsRegistersWhatItsRowsSay) { ExpectClassTypesOfOwner("game/components"); }

}  // namespace Yx::test
