// The classes this library registers, held against their rows.
#include <gtest/gtest.h>

#include "support/registrations.h"

namespace Yx::test {

TEST(RegistrationsOfOwner, WorldVolumesRegistersWhatItsRowsSay) { ExpectClassTypesOfOwner("world/volumes"); }

}  // namespace Yx::test
