// The classes and message codes this library registers, held against their rows.
#include <gtest/gtest.h>

#include "support/registrations.h"

namespace Yx::test {

TEST(RegistrationsOfOwner, NetRegistersWhatItsRowsSay) {
    ExpectClassTypesOfOwner("net");
    ExpectMessageCodesOfOwner("net");
}

}  // namespace Yx::test
