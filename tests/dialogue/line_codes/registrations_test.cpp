// The classes and resource types this library registers, held against their rows.
#include <gtest/gtest.h>

#include "support/registrations.h"

namespace Yx::test {

TEST(RegistrationsOfOwner, DialogueLineCodesRegistersWhatItsRowsSay) {
    ExpectClassTypesOfOwner("dialogue/line_codes");
    ExpectResourceTypesOfOwner("dialogue/line_codes");
}

}  // namespace Yx::test
