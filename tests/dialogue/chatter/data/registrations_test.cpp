// The classes and resource type this library registers, held against their rows.
#include <gtest/gtest.h>

#include "support/registrations.h"

namespace Yx::test {

TEST(RegistrationsOfOwner, DialogueChatterDataRegistersWhatItsRowsSay) {
    ExpectClassTypesOfOwner("dialogue/chatter/data");
    ExpectResourceTypesOfOwner("dialogue/chatter/data");
}

}  // namespace Yx::test
