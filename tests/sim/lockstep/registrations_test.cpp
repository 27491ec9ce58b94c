// The message codes this library registers, held against their rows.
#include <gtest/gtest.h>

#include "support/input_codes.h"
#include "support/registrations.h"

namespace Yx::test {

TEST(RegistrationsOfOwner, SimLockstepRegistersWhatItsRowsSay) { ExpectMessageCodesOfOwner("sim/lockstep"); }

}  // namespace Yx::test
