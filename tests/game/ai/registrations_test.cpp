// The classes and resource types this library registers, held against their rows.
#include <gtest/gtest.h>

#include "support/registrations.h"

namespace Yx::test {

TEST(RegistrationsOfOwner, GameAiRegistersWhatItsRowsSay) {
    ExpectClassTypesOfOwner("game/ai");
    ExpectResourceTypesOfOwner("game/ai");
}

}  // namespace Yx::test
