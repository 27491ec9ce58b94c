// The resource types this library registers, held against their rows.
#include <gtest/gtest.h>

#include "support/registrations.h"

namespace Yx::test {

TEST(RegistrationsOfOwner, PhysicsWorldRegistersWhatItsRowsSay) { ExpectResourceTypesOfOwner("physics/world"); }

}  // namespace Yx::test
