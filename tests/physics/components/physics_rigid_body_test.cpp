/*
 * Takes PhysicsRigidBody through its resource descriptor: the registered values, a load from
 * serialized bytes, buffers filled without data, and a record whose body is set by hand. The
 * manager creates and destroys each record, so the kit fixture's memory counts show whether the
 * bodies go with them.
 */
#include "physics/components/physics_rigid_body.h"

#include <gtest/gtest.h>

#include "platform/physkit/pk_memory.h"
#include "platform/physkit/pk_resource_fixtures.h"
#include "platform/physkit/pk_test_support.h"
#include "resources/files/mem_file.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_manager.h"
#include "resources/rs_ref.h"

namespace Yx::test {
namespace {

using PhysicsRigidBodyTest = PkKitTest;

TEST_F(PhysicsRigidBodyTest, LoadsABodyAndOwnsOneMadeByHand) {
    Rs_Descriptor& type = PhysicsRigidBody::StaticRsDescriptor();
    EXPECT_EQ(Rs_FindDescriptor("PhysicsRigidBody"), &type);
    EXPECT_STREQ(type.extensions, "RgBdy");
    EXPECT_EQ(type.flags, 0x310u);
    EXPECT_EQ(type.version, 6003u);

    // Ref keeps the source body for the whole test; the loaded record gets a body of its own from
    // the bytes.
    Ref<PkRigidBody> crate(MakeCrate());
    PkResourceContents contents;
    contents.kind = PkResourceKind::RigidBody;
    contents.body = crate.get();
    std::vector<uint8_t> bytes = WriteResource(contents);
    MemFile in(bytes.data(), bytes.size(), false, false);
    RsCacheHelper helper;
    auto* record =
        static_cast<PhysicsRigidBody*>(type.manager->ConstructFromData(helper, type, nullptr, nullptr, &in, nullptr));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->allocatedDataSize, bytes.size());
    EXPECT_STREQ(record->m_pBody->Name(), "crate");
    EXPECT_EQ(record->m_pBody->GetProperty(7009), 3u);
    type.manager->DestroyObject(type, record);

    Array<RsBuffer> buffers;
    type.manager->FillBuffers(kRsNullRef, nullptr, 1, buffers);
    // The exact count also shows that the loaded record, destroyed above, left nothing behind in
    // this memory class.
    EXPECT_EQ(memory.LiveBytes(PkTaggedMemClass(kMEMTAG_PhysicsData)), 16u);
    type.manager->ReleaseBuffers(buffers);

    auto* made = static_cast<PhysicsRigidBody*>(type.manager->CreateObject(type));
    ASSERT_NE(made, nullptr);
    // The reference from MakeCrate passes to the record, so the test must not release it as well.
    made->m_pBody = MakeCrate();
    type.manager->DestroyObject(type, made);  // the fixture sees the body freed
}

}  // namespace
}  // namespace Yx::test
