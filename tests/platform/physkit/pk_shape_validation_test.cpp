// Shape parameters from resource data are untrusted: every constructor
// refuses bad ones with a report instead of handing them to the library.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "platform/physkit/pk_collection_shapes.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_mesh_shapes.h"
#include "platform/physkit/pk_shape_registry.h"
#include "platform/physkit/pk_test_support.h"
#include "platform/physkit/pk_world_object.h"
#include "platform/physkit/pk_wrapper_shapes.h"

namespace Yx::test {
namespace {

using PkShapeTest = PkKitTest;
using PkShapeClassRegistryTest = PkKitTest;

// Every ordered comparison with NaN is false, so a plain test such as radius < 0 would let it
// through. That is why NaN has cases apart from the negative values.
constexpr float kShapeNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST_F(PkShapeTest, BadParametersGiveNullAndAReport) {
    static const vec3 tri[] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    static const uint32_t goodIndices[] = {0, 1, 2};
    // With three vertices the valid indices are 0 to 2, so 3 is the first one out of range.
    static const uint32_t pastEnd[] = {0, 1, 3};
    // C++ has no zero-length arrays, so this holds one element and the case passes a count of 0.
    // The pointer is not null, which leaves the count as the reason for refusal.
    static const vec4 noPlanes[1] = {};
    Ref<PkSphereShape> sphere(PkSphereShape::Create(1.0f));
    struct Case {
        std::string name;
        std::function<PkShape*()> make;
    };
    // The lambdas that capture by reference use sphere, which is fine because they run inside this
    // test while it is still held.
    const Case cases[] = {
        {"negative radius", [] { return PkSphereShape::Create(-1.0f); }},
        {"NaN radius", [] { return PkSphereShape::Create(kShapeNaN); }},
        {"NaN half extent", [] { return PkBoxShape::Create(vec3(1, kShapeNaN, 1)); }},
        {"negative convex radius", [] { return PkBoxShape::Create(vec3(1, 1, 1), -0.1f); }},
        {"infinite capsule point", [] { return PkCapsuleShape::Create(vec3(0, kInf, 0), vec3(), 1.0f); }},
        {"negative cylinder radius", [] { return PkCylinderShape::Create(vec3(), vec3(0, 1, 0), -1.0f); }},
        {"infinite triangle", [] { return PkTriangleShape::Create(vec3(), vec3(kInf, 0, 0), vec3(0, 0, 1)); }},
        {"no convex vertices", [] { return PkConvexVerticesShape::Create(noPlanes, 0, nullptr, 0); }},
        {"NaN plane",
         [] {
             const vec4 v[] = {{0, 0, 0, 0}};
             // The vertex is finite and the normal has unit length, so only the plane's offset can
             // cause the refusal.
             const vec4 p[] = {{0, 1, 0, kShapeNaN}};
             return PkConvexVerticesShape::Create(v, 1, p, 1);
         }},
        {"index past the vertices",
         [] {
             PkMeshSubPart part = {tri, 3, pastEnd, 1, nullptr, 0};
             return PkExtendedMeshShape::Create(&part, 1);
         }},
        {"mesh part without vertices",
         [] {
             // The indices would suit three vertices, but the count says there are none, so even
             // index 0 is out of range.
             PkMeshSubPart part = {tri, 0, goodIndices, 1, nullptr, 0};
             return PkExtendedMeshShape::Create(&part, 1);
         }},
        {"collection index past the vertices", [] { return PkTriangleCollectionShape::Create(tri, 3, pastEnd, 1); }},
        {"empty list", [] { return PkListShape::Create(nullptr, 0); }},
        {"list with a missing child",
         [] {
             PkShape* children[] = {nullptr};
             return PkListShape::Create(children, 1);
         }},
        {"convex list over a list",
         [&] {
             PkShape* inner[] = {sphere.get()};
             // The inner list is valid by itself. The refusal has to come from the convex list,
             // which does not take a list as a child.
             Ref<PkListShape> list(PkListShape::Create(inner, 1));
             PkShape* children[] = {list.get()};
             return PkConvexListShape::Create(children, 1);
         }},
        {"convex translate over nothing", [] { return PkConvexTranslateShape::Create(nullptr, vec3()); }},
        {"transform with a stretched rotation",
         [&] {
             // This quaternion has length 2, and a rotation needs length 1.
             return PkTransformShape::Create(sphere.get(), {vec3(), quat(0, 0, 0, 2)});
         }},
        {"tree over a sphere", [&] { return PkBvTreeShape::Create(sphere.get()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that a report from an earlier one cannot satisfy the count
        // below.
        reports->Clear();
        PkShape* shape = c.make();
        EXPECT_EQ(shape, nullptr);
        // Does nothing useful when the case passes, but drops the reference if a constructor
        // wrongly accepted its input.
        PkRelease(shape);
        EXPECT_GE(reports->Count(kPkReportInvalidShape), 1);
    }
}

TEST_F(PkShapeTest, HeightFieldWithBadSettingsIsInvalidAndHitsNothing) {
    PkSampledHeightFieldShape::Settings settings;
    // One sample along an axis leaves no cell between samples, so there is no surface to build.
    settings.xResolution = 1;
    settings.zResolution = 4;
    // Made with new rather than a Create function, so bad settings cannot come back as null. The
    // object exists and reports its state through IsValid instead.
    Ref<TestHeightField> field(new TestHeightField(settings));
    EXPECT_FALSE(field->IsValid());
    EXPECT_EQ(reports->Count(kPkReportInvalidShape), 1);
    PkClosestRayHitCollector closest;
    field->CastRay({vec3(0, 5, 0), vec3(0, -5, 0)}, closest);
    EXPECT_FALSE(closest.HasHit());
    // An invalid field is also refused when a world object is made from it, so it cannot enter a
    // world that way.
    EXPECT_EQ(PkWorldObject::Create(PkBroadPhaseType::Entity, field.get(), Transform(), 0), nullptr);
}

TEST_F(PkShapeTest, KeyPathsDeeperThanARayHoldsAreRefused) {
    Ref<PkSphereShape> sphere(PkSphereShape::Create(1.0f));
    // Takes a second reference, so the loop can release its current shape in the same way each
    // time while sphere keeps its own.
    PkShape* shape = PkAddReference(sphere.get());
    int depth = 0;
    // Each transform adds one key to the path, and the loop ends when Create refuses with null.
    // The old shape is released only after wrapping, when the wrapper already holds it. On
    // refusal, shape is still the deepest one accepted.
    while (PkShape* wrapped = PkTransformShape::Create(shape, Transform())) {
        PkRelease(shape);
        shape = wrapped;
        ++depth;
    }
    EXPECT_EQ(depth, kPkMaxRayKeys);
    EXPECT_EQ(shape->KeyDepth(), kPkMaxRayKeys);
    PkRelease(shape);
}

// A class defined outside the kit, rebuilt from a payload of two bytes:
// the resolution along each axis.
PkShape* CreateTestField(const void* payload, size_t bytes) {
    // The size must match exactly before the bytes are read, so a short payload is never read past
    // its end.
    if (bytes != 2)
        return nullptr;
    const auto* p = static_cast<const uint8_t*>(payload);
    PkSampledHeightFieldShape::Settings settings;
    settings.xResolution = p[0];
    settings.zResolution = p[1];
    auto* field = new TestHeightField(settings);
    if (field && !field->IsValid())
        PkRelease(field);
    return field;
}

// Gives back the one reference the creator handed out.
void DestroyTestField(PkShape* shape) { shape->RemoveReference(); }

// A namespace-scope object, so the class is registered during static initialisation, before the
// test below looks it up.
const PkShapeClassRegistration s_testField("PkTestHeightField", &CreateTestField, &DestroyTestField);

TEST_F(PkShapeClassRegistryTest, RebuildsRegisteredClassesFromTheirPayload) {
    const PkShapeClass* found = PkShapeClassRegistry::Find("PkTestHeightField");
    ASSERT_NE(found, nullptr);
    // The name is already taken by s_testField, so a second registration is refused even with the
    // same functions.
    EXPECT_FALSE(PkShapeClassRegistry::Register("PkTestHeightField", &CreateTestField, &DestroyTestField));
    // The two resolutions differ, so swapping the axes would show up as a ZResolution of 3.
    const uint8_t payload[] = {3, 4};
    PkShape* shape = PkShapeClassRegistry::Create("PkTestHeightField", payload, sizeof(payload));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->Type(), PkShapeType::SampledHeightField);
    EXPECT_EQ(static_cast<PkSampledHeightFieldShape*>(shape)->ZResolution(), 4);
    // Released through the class's own destroy function, the counterpart of the function that
    // created it.
    found->destroy(shape);
    EXPECT_EQ(PkShapeClassRegistry::Create("NoSuchClass", payload, 2), nullptr);
    // The size is right but each axis has one sample, so the refusal comes from the field's own
    // validation and not from the length check.
    const uint8_t bad[] = {1, 1};
    EXPECT_EQ(PkShapeClassRegistry::Create("PkTestHeightField", bad, 2), nullptr);
}

}  // namespace
}  // namespace Yx::test
