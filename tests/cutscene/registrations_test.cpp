// The classes and resource types this library registers, held against their rows.
#include <gtest/gtest.h>

#include "support/registrations.h"

namespace Yx::test {

TEST(RegistrationsOfOwner, CutsceneRegistersWhatItsRowsSay) {
    ExpectClassTypesOfOwner("cutscene");
    ExpectResourceTypesOfOwner("cutscene");
}

}  // namespace Yx::test
