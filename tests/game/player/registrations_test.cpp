// The classes, resource types and message codes this library registers, held against their rows.
#include <gtest/gtest.h>

#include "support/registrations.h"

namespace Yx::test {

TEST(RegistrationsOfOwner, GamePlayerRegistersWhatItsRowsSay) {
    ExpectClassTypesOfOwner("game/player");
    ExpectResourceTypesOfOwner("game/player");
    ExpectMessageCodesOfOwner("game/player");
}

}  // namespace Yx::test
