// The classes and resource types this library registers, held against their rows.
#include <gtest/gtest.h>

#include "support/registrations.h"

namespace Yx::test {

TEST(RegistrationsOfOwner, PhysicsTerrainRegistersWhatItsRowsSay) {
    ExpectClassTypesOfOwner("physics/terrain");
    ExpectResourceTypesOfOwner("physics/terrain");
}

}  // namespace Yx::test
