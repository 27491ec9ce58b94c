// The classes and resource types this library registers, held against their rows.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "render/device/graphics_manager.h"
#include "resources/rs_descriptor.h"
#include "support/registrations.h"

namespace Yx::test {

TEST(RegistrationsOfOwner, RenderTerrainRegistersWhatItsRowsSay) {
    ExpectClassTypesOfOwner("render/terrain");
    ExpectResourceTypesOfOwner("render/terrain");
}

// A type built on the device's thread but left out of the device's list is
// bound to no thread: its reads complete and are never built, and a blocking
// load of it waits for ever.
TEST(RegistrationsOfOwner, EveryDeviceThreadTypeIsBoundWithTheDevice) {
    Rs_Descriptor* listed[kMaxDeviceBoundTypes];
    const uint32_t count = DeviceBoundResourceTypes(listed);
    std::set<std::string> names;
    for (uint32_t i = 0; i < count; ++i)
        names.insert(listed[i]->name);
    for (uint32_t id = 0; id < Rs_DescriptorCount(); ++id) {
        const Rs_Descriptor* type = Rs_GetDescriptor(id);
        if (type != nullptr && type->Has(kRsFlagBoundThread)) {
            EXPECT_TRUE(names.count(type->name)) << type->name;
        }
    }
    EXPECT_TRUE(names.count("AmbTileData"));
}

}  // namespace Yx::test
