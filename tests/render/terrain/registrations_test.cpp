// The classes and resource types this library registers, held against their rows.
#include <gtest/gtest.h>

#include "support/registrations.h"

namespace Yx::test {

TEST(RegistrationsOfOwner, RenderTerrainRegistersWhatItsRowsSay) {
    ExpectClassTypesOfOwner("render/terrain");
    ExpectResourceTypesOfOwner("render/terrain");
}

}  // namespace Yx::test
