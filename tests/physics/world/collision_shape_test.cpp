/*
 * Tests the collision shape resource from stored bytes to destruction: loading from packs and
 * single files, refusing other content, writing back, buffer allocation and the rule for who frees
 * the shape. The fixture serializes a box with WriteResource, adds it as a file and loads it by
 * name through the resource manager. The kit's memory, its error reports and a global count of
 * destroyed shapes are shared by the tests as evidence, and the kit has to be running for as long
 * as the resource system holds instances.
 */
#include "physics/world/collision_shape.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/physkit/pk_memory.h"
#include "platform/physkit/pk_resource_fixtures.h"
#include "platform/physkit/pk_test_support.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

// A shape double that counts its destruction.
int g_shapesDestroyed = 0;
// Stands in for a real shape where only its lifetime matters: the box is empty and rays hit
// nothing.
class CountedShape final : public PkShape {
public:
    CountedShape() : PkShape(PkShapeType::Sphere) {}
    Box3 GetBox(const Transform&, float) const override { return Box3(); }
    void CastRayImpl(const PkShapeRayCast&, const PkContactBody&) const override {}

private:
    // Being private, it rules out a local variable or a direct delete of this type, so the count
    // rises only when the last reference is let go.
    ~CountedShape() override { ++g_shapesDestroyed; }
};

// The resource system and the kit together; the kit stops after the
// resource system has destroyed every instance.
class CollisionShapeTest : public RsFixture {
protected:
    void SetUp() override {
        // The kit starts before the resource system and stops after it, so shapes held by
        // resources never outlive the kit. The counter is a global and is reset for each test.
        reports = StartTestKit(memory);
        RsFixture::SetUp();
        g_shapesDestroyed = 0;
    }
    void TearDown() override {
        RsFixture::TearDown();
        StopTestKit(memory);
    }
    Rs_Descriptor& Type() { return CollisionShape::StaticRsDescriptor(); }
    RsManager& Manager() { return *Type().manager; }
    static std::string Bytes(const PkResourceContents& contents) {
        const std::vector<uint8_t> bytes = WriteResource(contents);
        return std::string(bytes.begin(), bytes.end());
    }
    static std::string BoxBytes() {
        // The contents take a plain pointer, so this reference has to live until Bytes has
        // finished writing.
        Ref<PkShape> box(PkBoxShape::Create(vec3(1, 2, 3)));
        return Bytes(PkResourceContents{PkResourceKind::CollisionShape, box.get()});
    }
    // Resolves the name to a reference and requests its row at blocking priority, so the tests can
    // use the answer straight away. Null means the load failed.
    CollisionShape* Load(const char* name) {
        const uint32_t ref = Rs_ResolveName(name, Type());
        EXPECT_TRUE(RsRefIsValid(ref)) << name;
        return static_cast<CollisionShape*>(
            manager->RequestInstance(RsRefRow(ref), Type(), kRsPriorityBlocking, false, true, false));
    }

    CountingMemory memory;
    RecordingErrorHandler* reports = nullptr;
};

TEST_F(CollisionShapeTest, LoadsFromAPackAndASingleFileWithBothHeadFieldsSet) {
    const std::string box = BoxBytes();
    ASSERT_NE(AddFile("pack", {{"Crate", &Type(), box}, {"Other", &Type(), box}}), nullptr);
    // The last argument makes this a file with a single resource instead of a pack.
    ASSERT_NE(AddFile("single", {{"Alone", &Type(), box}}, false), nullptr);
    for (const char* name : {"Crate", "Alone"}) {
        CollisionShape* record = Load(name);
        ASSERT_NE(record, nullptr) << name;
        EXPECT_NE(record->allocatedData, nullptr);
        // The record reports the length of the stored bytes, and GetSize on the next line has to
        // agree with it.
        EXPECT_EQ(record->allocatedDataSize, box.size());
        EXPECT_EQ(Manager().GetSize(record), box.size());
        ASSERT_NE(record->m_collisionShape, nullptr);
        EXPECT_EQ(record->m_collisionShape->Type(), PkShapeType::Box);
    }
}

TEST_F(CollisionShapeTest, AResourceOfAnotherRootKindFailsToLoad) {
    Ref<PkRigidBody> crate(MakeCrate());
    PkResourceContents body;
    body.kind = PkResourceKind::RigidBody;
    body.body = crate.get();
    // One entry is a valid resource whose root is a rigid body, the other is no resource at all.
    // Both must load as null, and each adds one bad resource report, hence the count of 2 below.
    ASSERT_NE(AddFile("pack", {{"Body", &Type(), Bytes(body)}, {"Junk", &Type(), "not a resource"}}), nullptr);
    TraceCapture trace;
    EXPECT_EQ(Load("Body"), nullptr);
    EXPECT_EQ(Load("Junk"), nullptr);
    EXPECT_EQ(reports->Count(kPkReportBadResource), 2);
}

TEST_F(CollisionShapeTest, WriteMungedThenLoadGivesAnEqualShape) {
    const std::string box = BoxBytes();
    ASSERT_NE(AddFile("pack", {{"Crate", &Type(), box}}), nullptr);
    CollisionShape* record = Load("Crate");
    ASSERT_NE(record, nullptr);
    MemFile out;
    Manager().WriteMunged(record, Type(), out);
    // The comparison is byte for byte, so writing a loaded record must reproduce its input
    // exactly.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), size_t(out.GetSize())), box);

    // A record made by hand writes the same way.
    auto* made = static_cast<CollisionShape*>(Manager().CreateObject(Type()));
    ASSERT_NE(made, nullptr);
    made->m_collisionShape = PkBoxShape::Create(vec3(1, 2, 3));
    MemFile again;
    Manager().WriteMunged(made, Type(), again);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.Data()), size_t(again.GetSize())), box);
    // This record came from CreateObject and not from a file, so the test has to destroy it.
    Manager().DestroyObject(Type(), made);
}

TEST_F(CollisionShapeTest, AllocateDataRoundsTo16UnderTheStaticCollisionClass) {
    Array<RsBuffer> buffers;
    Manager().FillBuffers(kRsNullRef, nullptr, 100, buffers);
    ASSERT_EQ(buffers.Count(), 1u);
    EXPECT_EQ(buffers[0].size, 100u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffers[0].data) % 16, 0u);
    // The buffer still reports the 100 bytes asked for, while the memory class is charged with the
    // next multiple of 16, 7 * 16 = 112.
    EXPECT_EQ(memory.LiveBytes(PkTaggedMemClass(kMEMTAG_StaticCollision)), 112u);
    Manager().ReleaseBuffers(buffers);
    EXPECT_EQ(memory.LiveBytes(PkTaggedMemClass(kMEMTAG_StaticCollision)), 0u);
    EXPECT_EQ(Manager().GetSize(nullptr), 0u);
}

TEST_F(CollisionShapeTest, ReleaseFollowsTheOwnershipRule) {
    // Neither owner nor shape: just the record.
    const MemTagStats before = Memory::TagStats(kMEMTAG_StaticCollision);
    auto* empty = static_cast<CollisionShape*>(Manager().CreateObject(Type()));
    ASSERT_NE(empty, nullptr);
    // The record itself is counted under the static collision tag, even when it has no shape.
    EXPECT_EQ(Memory::TagStats(kMEMTAG_StaticCollision).count, before.count + 1);
    Manager().DestroyObject(Type(), empty);
    EXPECT_EQ(Memory::TagStats(kMEMTAG_StaticCollision).count, before.count);

    // A shape of its own is dropped with the record.
    auto* owned = static_cast<CollisionShape*>(Manager().CreateObject(Type()));
    owned->m_collisionShape = new CountedShape();
    CleanupLoadedCollisionShape(owned);  // no owner: drops and clears the shape
    EXPECT_EQ(g_shapesDestroyed, 1);
    EXPECT_EQ(owned->m_collisionShape, nullptr);
    // The clean-up above cleared the pointer, so the record can take a second shape. Destroying
    // the record must drop that one too, which brings the count to 2.
    owned->m_collisionShape = new CountedShape();
    Manager().DestroyObject(Type(), owned);
    EXPECT_EQ(g_shapesDestroyed, 2);

    // With the owner set, the clean-up changes nothing and destroying drops
    // the data, which frees the shape once.
    PkLoadedData* data = PkLoadedData::Create();
    PkShape* shape = new CountedShape();
    // Adopt puts the shape under the data's ownership. The record is then built inside the same
    // data, so shape and record go together when the data is dropped.
    ASSERT_TRUE(data->Adopt(shape));
    auto* loaded = new (data->AllocateRecord(sizeof(CollisionShape), &CollisionShape::CleanupLoaded)) CollisionShape();
    loaded->allocatedData = data;
    loaded->m_collisionShape = shape;
    CleanupLoadedCollisionShape(loaded);
    // The owner is set, so the pointer stays and the count remains 2. Releasing the shape here as
    // well as with the data would free it twice.
    EXPECT_EQ(loaded->m_collisionShape, shape);
    EXPECT_EQ(g_shapesDestroyed, 2);
    Manager().DestroyObject(Type(), loaded);
    EXPECT_EQ(g_shapesDestroyed, 3);
}

TEST_F(CollisionShapeTest, IsRegisteredWithItsDescriptorValues) {
    const Rs_Descriptor* type = Rs_FindDescriptor("CollisionShape");
    ASSERT_EQ(type, &Type());
    // The expected values are literals, so a change to the descriptor, its version included, has
    // to be repeated here.
    EXPECT_STREQ(type->extensions, "StObj");
    EXPECT_STREQ(type->description, "Collision Shape");
    EXPECT_EQ(type->flags, 0x110u);
    EXPECT_EQ(type->version, 6016u);
    EXPECT_EQ(type->objectSize, 12u);
    EXPECT_EQ(type->kind, kRsKindPhysicsKit);
}

}  // namespace
}  // namespace Yx::test
