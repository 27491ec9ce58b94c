// The classes this library registers, held against their rows.
#include <gtest/gtest.h>

#include "support/registrations.h"

namespace Yx::test {

TEST(RegistrationsOfOwner, RenderParticlesDataRegistersWhatItsRowsSay) {
    ExpectClassTypesOfOwner("render/particles/data");
}

}  // namespace Yx::test
