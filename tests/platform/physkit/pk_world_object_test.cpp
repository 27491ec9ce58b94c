/*
 * Checks what a world object keeps, namely 64-bit properties, a name and a reference to its shape,
 * and how error handlers switch reports and replace each other. The tests share the PkKitTest
 * fixture, whose reports handler counts what the library raises, so a test can prove that a report
 * came or stayed away. Shapes, objects and handlers are reference counted, and the expected counts
 * include the creator's own reference.
 */
#include "platform/physkit/pk_world_object.h"

#include <gtest/gtest.h>

#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_test_support.h"

namespace Yx::test {
namespace {

using PkWorldObjectTest = PkKitTest;

TEST_F(PkWorldObjectTest, PropertiesHoldSixtyFourBitValues) {
    Ref<PkSphereShape> sphere(PkSphereShape::Create(1.0f));
    Ref<PkWorldObject> object(PkWorldObject::Create(PkBroadPhaseType::Phantom, sphere.get(), Transform(), 0));
    ASSERT_TRUE(object);
    const uint64_t pointer = reinterpret_cast<uintptr_t>(&object);
    struct Case {
        uint32_t key;
        uint64_t value;
    };
    // Values wider than 32 bits expose truncation: cut to its low half, 0xFFFFFFFF00000001 would
    // read back as 1.
    const Case cases[] = {{7003, pointer}, {4864, 0xFFFFFFFF00000001ull}, {7000, 1}, {7012, 0x123456789ull}};
    for (const Case& c : cases)
        ASSERT_TRUE(object->SetProperty(c.key, c.value));
    for (const Case& c : cases) {
        EXPECT_TRUE(object->HasProperty(c.key));
        EXPECT_EQ(object->GetProperty(c.key), c.value);
    }
    EXPECT_FALSE(object->HasProperty(7001));
    // A missing key reads as 0, so only HasProperty tells it from a stored 0. Unlike a failed
    // removal, the lookup raises no report, as the count at the end shows.
    EXPECT_EQ(object->GetProperty(7001), 0u);
    ASSERT_TRUE(object->SetProperty(7000, 5));
    EXPECT_EQ(object->GetProperty(7000), 5u);
    EXPECT_TRUE(object->RemoveProperty(7003));
    EXPECT_FALSE(object->HasProperty(7003));
    EXPECT_EQ(object->GetProperty(4864), 0xFFFFFFFF00000001ull);
    EXPECT_EQ(reports->Count(kPkReportMissingProperty), 0);
}

TEST_F(PkWorldObjectTest, RemovingAMissingPropertyReportsUnlessSwitchedOff) {
    Ref<PkSphereShape> sphere(PkSphereShape::Create(1.0f));
    Ref<PkWorldObject> object(PkWorldObject::Create(PkBroadPhaseType::Entity, sphere.get(), Transform(), 0));
    EXPECT_FALSE(object->RemoveProperty(7004));
    EXPECT_EQ(reports->Count(kPkReportMissingProperty), 1);

    // Switching the report off silences it but the call still answers false, and the switch is
    // back on afterwards.
    PkWithReportDisabled(kPkReportMissingProperty, [&] { EXPECT_FALSE(object->RemoveProperty(7004)); });
    EXPECT_EQ(reports->Count(kPkReportMissingProperty), 1);
    EXPECT_TRUE(reports->IsEnabled(kPkReportMissingProperty));
}

using PkErrorHandlerTest = PkKitTest;

TEST_F(PkErrorHandlerTest, SwitchAnswersTheStateItReplaces) {
    // Ids nothing raises are kept like any other.
    EXPECT_TRUE(reports->SetEnabled(0x7DD65995u, false));
    EXPECT_FALSE(reports->SetEnabled(0x7DD65995u, false));
    EXPECT_FALSE(reports->IsEnabled(0x7DD65995u));
    EXPECT_TRUE(reports->SetEnabled(4043243667u, false));
    // Answers false, the state before the call, although it switches the id on; the other id stays
    // off.
    EXPECT_FALSE(reports->SetEnabled(0x7DD65995u, true));
    EXPECT_TRUE(reports->IsEnabled(0x7DD65995u));
    EXPECT_FALSE(reports->IsEnabled(4043243667u));
}

TEST_F(PkWorldObjectTest, NameIsCopied) {
    Ref<PkSphereShape> sphere(PkSphereShape::Create(1.0f));
    Ref<PkWorldObject> object(PkWorldObject::Create(PkBroadPhaseType::Entity, sphere.get(), Transform(), 0));
    EXPECT_STREQ(object->Name(), "");
    char name[] = "ragdoll0";
    ASSERT_TRUE(object->SetName(name));
    name[0] = 'x';
    EXPECT_STREQ(object->Name(), "ragdoll0");
}

TEST_F(PkWorldObjectTest, SharedShapeLivesUntilBothObjectsReleaseIt) {
    bool destroyed = false;
    PkSampledHeightFieldShape::Settings settings;
    settings.xResolution = settings.zResolution = 2;
    auto* shape = new TestHeightField(settings, &destroyed);
    PkWorldObject* a = PkWorldObject::Create(PkBroadPhaseType::Entity, shape, Transform(), 0);
    PkWorldObject* b = PkWorldObject::Create(PkBroadPhaseType::Entity, shape, Transform(), 0);
    // One reference from new and one from each object. The pointer may be used below only while a
    // or b still holds the shape.
    EXPECT_EQ(shape->ReferenceCount(), 3);
    shape->RemoveReference();
    EXPECT_EQ(shape->ReferenceCount(), 2);
    a->RemoveReference();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(shape->ReferenceCount(), 1);
    b->RemoveReference();
    EXPECT_TRUE(destroyed);
}

TEST_F(PkErrorHandlerTest, InstallingOneReleasesThePrevious) {
    // The extra reference keeps reports alive when another handler takes its place and the
    // installed reference is dropped.
    reports->AddReference();
    EXPECT_EQ(reports->ReferenceCount(), 2);
    auto* next = new RecordingErrorHandler();
    PkSetErrorHandler(next);
    next->RemoveReference();
    EXPECT_EQ(reports->ReferenceCount(), 1);
    EXPECT_EQ(PkGetErrorHandler(), next);
    // Reinstalled before the extra reference goes; in the other order the count would reach 0
    // first.
    PkSetErrorHandler(reports);
    reports->RemoveReference();
}

}  // namespace
}  // namespace Yx::test
