#include "physics/components/shape_listener.h"

#include <gtest/gtest.h>

#include "physics/components/physics_rigid_body.h"
#include "physics/world/physics_system.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_resource_fixtures.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_test_support.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "resources/rs_ref.h"
#include "resources/rs_system.h"

namespace Yx {
namespace {

// A crate resource made at run time in a row of the instance manager.
class ShapeListenerTest : public test::PkKitTest {
protected:
    void SetUp() override {
        test::PkKitTest::SetUp();
        ASSERT_TRUE(PhysicsSystem::Init());
        ASSERT_TRUE(Rs_Init());
        manager = Rs_InstanceMgr::Get();
        Rs_Descriptor& type = PhysicsRigidBody::StaticRsDescriptor();
        record = static_cast<PhysicsRigidBody*>(type.manager->CreateObject(type));
        ASSERT_NE(record, nullptr);
        record->m_pBody = test::MakeCrate();
        const int32_t added = manager->AddInstance(&type, record);
        ASSERT_GE(added, 0);
        row = uint32_t(added);
        // A plain reference keeps the row loaded when the last lock goes.
        RsRef<PhysicsRigidBody>(RsRefFromRow(row)).AddRef();
        shape = record->m_pBody->Collidable().Shape();
        shape->AddReference();
    }
    void TearDown() override {
        shape->RemoveReference();
        Rs_Shutdown();
        PhysicsSystem::Shutdown();
        test::PkKitTest::TearDown();
    }

    // A clone of the resource's body holding a lock of its row.
    PkRigidBody* Clone() {
        PkRigidBody* body = record->m_pBody->Clone();
        ShapeListener::Attach(*body, row);
        return body;
    }

    Rs_InstanceMgr* manager = nullptr;
    PhysicsRigidBody* record = nullptr;
    uint32_t row = 0;
    const PkShape* shape = nullptr;
};

TEST_F(ShapeListenerTest, ANewShapeGivesTheLockBack) {
    PkRigidBody* body = Clone();
    EXPECT_EQ(manager->LockCount(row), 1u);
    EXPECT_EQ(body->GetProperty(ShapeListener::kProperty_ResourceRow), row);

    PkBoxShape* other = PkBoxShape::Create(vec3(1, 1, 1));
    body->SetShape(other);
    other->RemoveReference();
    EXPECT_EQ(manager->LockCount(row), 0u);
    EXPECT_FALSE(body->HasProperty(ShapeListener::kProperty_ResourceRow));
    // Another shape later releases nothing more.
    body->SetShape(PhysicsSystem::GetBox());
    EXPECT_EQ(manager->LockCount(row), 0u);
    body->RemoveReference();
}

TEST_F(ShapeListenerTest, TheLastLockHolderLeavesTheResourceShapeAndThePlaceholderCount) {
    const int32_t shapeRefs = shape->ReferenceCount();
    const int32_t sphereRefs = PhysicsSystem::GetSphere()->ReferenceCount();
    PkRigidBody* first = Clone();
    PkRigidBody* last = Clone();
    EXPECT_EQ(manager->LockCount(row), 2u);
    EXPECT_EQ(shape->ReferenceCount(), shapeRefs + 2);

    // Not the last lock: the body goes with the resource's shape.
    first->RemoveReference();
    EXPECT_EQ(manager->LockCount(row), 1u);
    EXPECT_EQ(PhysicsSystem::GetSphere()->ReferenceCount(), sphereRefs);

    // The last lock: the body swaps in the placeholder, which it gives back.
    last->RemoveReference();
    EXPECT_EQ(manager->LockCount(row), 0u);
    EXPECT_EQ(shape->ReferenceCount(), shapeRefs);
    EXPECT_EQ(PhysicsSystem::GetSphere()->ReferenceCount(), sphereRefs);
    // Many more such deletions never take the placeholder below its own
    // reference.
    for (int i = 0; i < 3; ++i)
        Clone()->RemoveReference();
    EXPECT_EQ(PhysicsSystem::GetSphere()->ReferenceCount(), sphereRefs);
    EXPECT_EQ(record->m_pBody->Collidable().Shape(), shape);
}

}  // namespace
}  // namespace Yx
