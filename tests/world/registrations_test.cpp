/*
 * Runs the shared class type and resource type checks for owner "world".
 */
#include "support/registrations.h"

namespace Yx::test {
namespace {

TEST(RegistrationsOfOwner, WorldRegistersWhatItsRowsSay) {
    ExpectClassTypesOfOwner("world");
    ExpectResourceTypesOfOwner("world");
}

}  // namespace
}  // namespace Yx::test
