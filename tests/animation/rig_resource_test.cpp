#include "animation/rig_resource.h"

#include <gtest/gtest.h>

#include "animation/rig.h"
#include "resources/rs_descriptor.h"

namespace Yx {
namespace {

TEST(RigRsManager, TheRigTypeIsRegisteredAndMakesRigs) {
    Rs_Descriptor& type = RigRsDescriptor();
    EXPECT_EQ(Rs_FindDescriptor("Rig"), &type);
    EXPECT_EQ(type.flags, 0x110u);
    EXPECT_EQ(type.kind, kRsKindBinary);
    auto* rig = static_cast<Rig*>(type.manager->CreateObject(type));
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(rig->AddJoint(Name::Intern("root"), -1, JointTransform()), 0);
    type.manager->DestroyObject(type, rig);
}

}  // namespace
}  // namespace Yx
