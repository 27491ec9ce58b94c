// The classes and resource types this library registers, held against their rows.
#include <gtest/gtest.h>

#include "support/registrations.h"

namespace Yx::test {

TEST(RegistrationsOfOwner, RenderSceneDataRegistersWhatItsRowsSay) {
    ExpectClassTypesOfOwner("render/scene/data");
    ExpectResourceTypesOfOwner("render/scene/data");
}

}  // namespace Yx::test
