// The command classes this library registers, held against their rows.
#include <gtest/gtest.h>

#include "support/registrations.h"

namespace Yx::test {

TEST(RegistrationsOfOwner, CutsceneCommandsRegistersWhatItsRowsSay) { ExpectClassTypesOfOwner("cutscene/commands"); }

}  // namespace Yx::test
