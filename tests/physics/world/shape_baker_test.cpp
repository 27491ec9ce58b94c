/*
 * Bakes shapes with a translation, a rotation and a uniform scale, then inspects the new shape's
 * type, numbers, user data and reference count. Scale applies to the source's own geometry first,
 * and the placement then turns and moves the scaled result. Most kinds are covered by one table of
 * cases; heightfields, flat trees and the tests for meshes have their own. The last part casts
 * rays at a shape before and after baking and expects the same material at the matching point.
 * Create calls hand the caller one reference, which a Ref takes over or a helper releases once a
 * container holds its own.
 */
#include "physics/world/shape_baker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_component_hooks.h"
#include "physics/world/physics_world_test_support.h"
#include "platform/physkit/pk_collection_shapes.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_mesh_shapes.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_test_support.h"
#include "platform/physkit/pk_wrapper_shapes.h"

namespace Yx::test {
namespace {

using ShapeBakerTest = PkKitTest;

// Absolute tolerance for values that went through a rotation or a scale.
constexpr float kTol = 1e-5f;

void ExpectNear(const vec3& a, const vec3& b) {
    EXPECT_NEAR(a.x, b.x, kTol);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, kTol);
}

// Unit boxes in a row along x, centred at 0, 2, 4 and so on, with gaps of 1 between them. The
// caller owns the one reference to the returned list.
PkShape* Boxes(int count) {
    std::vector<PkShape*> boxes;
    for (int i = 0; i < count; ++i) {
        PkShape* box = PkBoxShape::Create(vec3(0.5f, 0.5f, 0.5f), 0.0f);
        PkShape* placed = PkConvexTranslateShape::Create(box, vec3(2.0f * float(i), 0, 0));
        // The wrapper holds its own reference, so dropping this one leaves the wrapper as the
        // box's sole owner. The same is done below once the list holds the wrappers.
        box->RemoveReference();
        boxes.push_back(placed);
    }
    PkShape* list = PkListShape::Create(boxes.data(), count);
    for (PkShape* box : boxes)
        box->RemoveReference();
    return list;
}

// Takes over the caller's reference to collection, so Tree(Boxes(11)) leaks nothing. A caller that
// wants to keep its collection must add a reference first.
PkShape* Tree(PkShape* collection) {
    PkShape* tree = PkBvTreeShape::Create(collection);
    collection->RemoveReference();
    return tree;
}

// 90 degrees about y: (x, y, z) -> (z, y, -x).
const quat kQuarterY(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f));
const vec3 kT(1, 2, 3);
// (1, 0, 0) scaled by 2, turned and moved.
const vec3 kPlacedX = vec3(0, 0, -2) + kT;

TEST_F(ShapeBakerTest, EveryKindIsRebuiltScaledAndPlaced) {
    const vec3 corners[3] = {vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)};
    // The last corner carries a 7 in w, so the check can tell whether the bake keeps that
    // component.
    const vec4 cube[8] = {vec4(-1, -1, -1, 0), vec4(1, -1, -1, 0), vec4(-1, 1, -1, 0), vec4(1, 1, -1, 0),
                          vec4(-1, -1, 1, 0),  vec4(1, -1, 1, 0),  vec4(-1, 1, 1, 0),  vec4(1, 1, 1, 7)};
    // Five planes hold the cube; the sixth lies 0.5 inside its x = 1 face.
    const vec4 planes[6] = {vec4(-1, 0, 0, -1), vec4(0, 1, 0, -1),  vec4(0, -1, 0, -1),
                            vec4(0, 0, 1, -1),  vec4(0, 0, -1, -1), vec4(1, 0, 0, -0.5f)};
    const uint32_t indices[3] = {0, 1, 2};
    const uint16_t materials[1] = {4};
    // The loop at the end calls make, bakes the result with t, r and s, and gives the baked shape
    // to check.
    struct Case {
        const char* name;
        std::function<PkShape*()> make;
        vec3 t;
        quat r;
        float s;
        std::function<void(const PkShape&)> check;
    };
    const Case cases[] = {
        {"sphere placed", [] { return PkSphereShape::Create(0.5f); }, vec3(0, 1, 0), quat(), 2.0f,
         [](const PkShape& b) {
             // A move without a turn needs just the translating wrapper. The translation stays (0,
             // 1, 0) although the scale is 2, because the placement is not scaled, while the
             // radius grows from 0.5 to 1.
             ASSERT_EQ(b.Type(), PkShapeType::ConvexTranslate);
             const auto& w = static_cast<const PkConvexTranslateShape&>(b);
             ExpectNear(w.Translation(), vec3(0, 1, 0));
             ASSERT_EQ(w.Child()->Type(), PkShapeType::Sphere);
             EXPECT_EQ(static_cast<const PkSphereShape*>(w.Child())->Radius(), 1.0f);
             // The loop sets this value on the source sphere, and it has to arrive on the inner
             // sphere, not merely on the wrapper.
             EXPECT_EQ(w.Child()->UserData(), 0x50000u);
         }},
        {"box nudged below the tolerance", [] { return PkBoxShape::Create(vec3(1, 2, 3), 0.1f); }, vec3(0.0005f, 0, 0),
         quat(), 1.0f,
         [](const PkShape& b) {
             // A move of 0.0005 counts as none, so the box comes back without a wrapper.
             ASSERT_EQ(b.Type(), PkShapeType::Box);
             ExpectNear(static_cast<const PkBoxShape&>(b).HalfExtents(), vec3(1, 2, 3));
         }},
        {"box turned", [] { return PkBoxShape::Create(vec3(1, 1, 1), 0.1f); }, kT, kQuarterY, 3.0f,
         [](const PkShape& b) {
             // With a turn the wrapper holds a full transform. The convex radius scales with the
             // box: 0.1 times 3 is 0.3.
             ASSERT_EQ(b.Type(), PkShapeType::ConvexTransform);
             const auto& w = static_cast<const PkConvexTransformShape&>(b);
             ExpectNear(w.GetTransform().position, kT);
             EXPECT_NEAR(w.Child()->ConvexRadius(), 0.3f, kTol);
         }},
        {"convex vertices", [&] { return PkConvexVerticesShape::Create(cube, 8, planes, 6, 0.05f); }, vec3(), quat(),
         2.0f,
         [](const PkShape& b) {
             ASSERT_EQ(b.Type(), PkShapeType::ConvexVertices);
             const auto& v = static_cast<const PkConvexVerticesShape&>(b);
             // The corner at x = 1 moves to 2. The sixth plane scales from -0.5 to -1, which
             // leaves that corner 1.0 outside, and so its w ends at -1.901.
             EXPECT_EQ(v.Vertices()[7].x, 2.0f);
             EXPECT_EQ(v.Vertices()[7].w, 7.0f);  // w kept
             EXPECT_EQ(v.Planes()[0].w, -2.0f);   // every vertex inside: d * s
             // A vertex 1.0 outside the scaled plane moves it out by 1.0 - 0.099.
             EXPECT_NEAR(v.Planes()[5].w, -1.0f - (1.0f - 0.099f), kTol);
             // The convex radius scales too, from 0.05 to 0.1.
             EXPECT_NEAR(v.ConvexRadius(), 0.1f, kTol);
         }},
        {"convex translate over a box",
         [] {
             PkShape* box = PkBoxShape::Create(vec3(1, 1, 1), 0.0f);
             PkShape* w = PkConvexTranslateShape::Create(box, vec3(1, 0, 0));
             box->RemoveReference();
             return w;
         },
         vec3(), quat(), 2.0f,
         [](const PkShape& b) {
             ASSERT_EQ(b.Type(), PkShapeType::ConvexTranslate);
             const auto& w = static_cast<const PkConvexTranslateShape&>(b);
             // A translation inside the source is part of its geometry and is scaled, from 1 to 2,
             // unlike the placement passed to the bake.
             ExpectNear(w.Translation(), vec3(2, 0, 0));
             ExpectNear(static_cast<const PkBoxShape*>(w.Child())->HalfExtents(), vec3(2, 2, 2));
         }},
        {"transform composed",
         [] {
             PkShape* box = PkBoxShape::Create(vec3(1, 1, 1), 0.0f);
             PkShape* w = PkTransformShape::Create(box, Transform{vec3(1, 0, 0), quat()});
             box->RemoveReference();
             return w;
         },
         kT, kQuarterY, 2.0f,
         [](const PkShape& b) {
             // The inner offset and the placement are folded into one transform: (1, 0, 0) scales
             // to (2, 0, 0), turns to (0, 0, -2) and moves to (1, 2, 1). Over a convex child the
             // general transform comes back as the convex kind.
             ASSERT_EQ(b.Type(), PkShapeType::ConvexTransform);
             ExpectNear(static_cast<const PkConvexTransformShape&>(b).GetTransform().position, kPlacedX);
         }},
        {"cylinder", [] { return PkCylinderShape::Create(vec3(1, 0, 0), vec3(-1, 0, 0), 0.5f, 0.05f); }, kT, kQuarterY,
         2.0f,
         [](const PkShape& b) {
             // A cylinder is defined by two end points, so these are placed directly and no
             // wrapper is needed. The user data thus sits on the baked shape itself.
             ASSERT_EQ(b.Type(), PkShapeType::Cylinder);
             const auto& c = static_cast<const PkCylinderShape&>(b);
             ExpectNear(c.PointA(), kPlacedX);
             EXPECT_EQ(c.CylinderRadius(), 1.0f);
             EXPECT_EQ(b.UserData(), 0x50000u);
         }},
        {"capsule", [] { return PkCapsuleShape::Create(vec3(1, 0, 0), vec3(-1, 0, 0), 0.25f); }, kT, kQuarterY, 2.0f,
         [](const PkShape& b) {
             // Handled like the cylinder, with the radius going from 0.25 to 0.5.
             ASSERT_EQ(b.Type(), PkShapeType::Capsule);
             ExpectNear(static_cast<const PkCapsuleShape&>(b).PointA(), kPlacedX);
             EXPECT_EQ(static_cast<const PkCapsuleShape&>(b).Radius(), 0.5f);
         }},
        {"triangle",
         [&] { return PkTriangleShape::Create(corners[0], corners[1], corners[2], 3, PkWeldingType::TwoSided); }, kT,
         kQuarterY, 2.0f,
         [](const PkShape& b) {
             ASSERT_EQ(b.Type(), PkShapeType::Triangle);
             const auto& t = static_cast<const PkTriangleShape&>(b);
             ExpectNear(t.Vertex(0), kPlacedX);
             // The source was made with welding info 3 and two-sided welding; the baked triangle
             // starts again with neither.
             EXPECT_EQ(t.WeldingInfo(), 0);
             EXPECT_EQ(t.WeldingType(), PkWeldingType::None);
             EXPECT_EQ(b.UserData(), 0x50000u);
         }},
        {"extended mesh",
         [&] {
             // The part points at the arrays of the test, which outlive the case.
             PkMeshSubPart part{corners, 3, indices, 1, materials, 1};
             return PkExtendedMeshShape::Create(&part, 1, 0.02f);
         },
         kT, kQuarterY, 2.0f,
         [](const PkShape& b) {
             ASSERT_EQ(b.Type(), PkShapeType::ExtendedMesh);
             const PkMeshSubPart part = static_cast<const PkExtendedMeshShape&>(b).SubPart(0);
             // The vertices themselves are scaled and placed, so no transform is left over the
             // mesh. The material index is kept as it was.
             ExpectNear(part.vertices[0], kPlacedX);
             EXPECT_EQ(part.materials[0], 4);
         }},
        {"triangle collection",
         [&] { return PkTriangleCollectionShape::Create(corners, 3, indices, 1, PkWeldingType::TwoSided, 0.2f); }, kT,
         kQuarterY, 2.0f,
         [](const PkShape& b) {
             ASSERT_EQ(b.Type(), PkShapeType::TriangleCollection);
             const auto& m = static_cast<const PkTriangleCollectionShape&>(b);
             ExpectNear(m.Vertices()[0], kPlacedX);
             // The source's radius of 0.2 is neither kept nor scaled; the baked mesh has the
             // default.
             EXPECT_EQ(m.ConvexRadius(), kPkDefaultConvexRadius);
             // Unlike the single triangle, a collection keeps its welding type and has welding
             // after the bake.
             EXPECT_EQ(m.WeldingType(), PkWeldingType::TwoSided);
             EXPECT_TRUE(m.HasWelding());
             EXPECT_EQ(b.UserData(), 0x50000u);
         }},
        {"tree over 11 boxes", [] { return Tree(Boxes(11)); }, vec3(), quat(), 2.0f,
         [](const PkShape& b) {
             // Eleven children are enough for the tree to be rebuilt over them.
             ASSERT_EQ(b.Type(), PkShapeType::BvTree);
             EXPECT_EQ(b.ChildCount(), 11);
             EXPECT_EQ(b.UserData(), 0x50000u);
         }},
        {"tree over 3 boxes", [] { return Tree(Boxes(3)); }, vec3(), quat(), 2.0f,
         [](const PkShape& b) {
             // With three children the tree is dropped and the plain list remains. The child with
             // key 2 stood at x = 4 and now stands at 8.
             ASSERT_EQ(b.Type(), PkShapeType::List);
             ExpectNear(static_cast<const PkConvexTranslateShape*>(b.ChildByKey(2))->Translation(), vec3(8, 0, 0));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<PkShape> source(c.make());
        ASSERT_TRUE(source.get());
        // Set before the bake, since the checks look for this value on the result.
        source->SetUserData(0x50000);
        Ref<PkShape> baked(ShapeBaker::Bake(source.get(), c.t, c.r, c.s));
        ASSERT_TRUE(baked.get());
        EXPECT_NE(baked.get(), source.get());
        // One reference each means that the caller alone owns the baked shape and that the bake
        // kept no hold on the source.
        EXPECT_EQ(baked->ReferenceCount(), 1);
        EXPECT_EQ(source->ReferenceCount(), 1);
        c.check(*baked);
    }
}

TEST_F(ShapeBakerTest, AHeightfieldIsKeptUnscaledOrWrappedWhenPlaced) {
    PkSampledHeightFieldShape::Settings settings;
    settings.xResolution = settings.zResolution = 3;
    settings.maxHeight = 1.0f;
    Ref<TestHeightField> field(new TestHeightField(settings));
    // The scale of 2 is not applied to a heightfield: without a placement the bake returns the
    // very same shape.
    Ref<PkShape> same(ShapeBaker::Bake(field.get(), vec3(), quat(), 2.0f));
    EXPECT_EQ(same.get(), field.get());
    // One reference is held by field and one by same, so the bake adds a reference even when it
    // returns its input.
    EXPECT_EQ(field->ReferenceCount(), 2);
    Ref<PkShape> placed(ShapeBaker::Bake(field.get(), vec3(0, 5, 0), quat(), 2.0f));
    ASSERT_EQ(placed->Type(), PkShapeType::Transform);
    EXPECT_EQ(static_cast<const PkTransformShape*>(placed.get())->Child(), field.get());
    EXPECT_EQ(placed->ReferenceCount(), 1);
    // The third reference is the one the wrapper holds on its child.
    EXPECT_EQ(field->ReferenceCount(), 3);
}

TEST_F(ShapeBakerTest, TreeBuildsSilenceTheDegenerateReportAndRestoreIt) {
    // A flat collection: the tree over it is degenerate on y.
    const vec3 flat[4] = {vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 0, 1), vec3(1, 0, 1)};
    const uint32_t indices[6] = {0, 1, 2, 1, 3, 2};
    Ref<PkShape> mesh(PkTriangleCollectionShape::Create(flat, 4, indices, 2, PkWeldingType::AntiClockwise));
    ASSERT_TRUE(mesh.get());
    // Tree takes over a reference, so one is added for it and mesh stays usable.
    Ref<PkShape> source(Tree(PkAddReference(mesh.get())));
    // Both starting states are tried, because a bake that simply switched the report on at the end
    // would pass with the first alone.
    for (const bool enabled : {true, false}) {
        reports->SetEnabled(kPkReportDegenerateTreeInput, enabled);
        // Counted after the source tree was built, so a report from that build does not matter
        // here.
        const int before = reports->Count(kPkReportDegenerateTreeInput);
        Ref<PkShape> baked(ShapeBaker::Bake(mesh.get(), vec3(), quat(), 2.0f));
        Ref<PkShape> tree(ShapeBaker::Bake(source.get(), vec3(), quat(), 2.0f));
        ASSERT_TRUE(baked.get() && tree.get());
        EXPECT_EQ(tree->Type(), PkShapeType::BvTree);
        EXPECT_EQ(reports->Count(kPkReportDegenerateTreeInput), before);
        EXPECT_EQ(reports->IsEnabled(kPkReportDegenerateTreeInput), enabled);
    }
}

TEST_F(ShapeBakerTest, MeshTestsLookThroughContainers) {
    const vec3 corners[3] = {vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)};
    const uint32_t indices[3] = {0, 1, 2};
    Ref<PkShape> triangle(PkTriangleShape::Create(corners[0], corners[1], corners[2]));
    // The list takes its own references. The box's creation reference is dropped below, while the
    // triangle's stays with its Ref.
    PkShape* inList[2] = {PkBoxShape::Create(vec3(1, 1, 1)), triangle.get()};
    Ref<PkShape> mixed(PkListShape::Create(inList, 2));
    inList[0]->RemoveReference();
    PkShape* wrapped = PkTransformShape::Create(mixed.get(), Transform{vec3(1, 0, 0), quat()});
    // The triangle now lies under a list, a transform and another list, so finding it means going
    // down through each of them.
    Ref<PkShape> nested(PkListShape::Create(&wrapped, 1));
    wrapped->RemoveReference();
    Ref<PkShape> mesh(PkTriangleCollectionShape::Create(corners, 3, indices, 1));
    Ref<PkShape> meshTree(Tree(PkAddReference(mesh.get())));
    Ref<PkShape> boxes(Boxes(10));
    Ref<PkShape> moreBoxes(Boxes(11));
    // A null shape is accepted and contains no mesh.
    EXPECT_FALSE(ShapeBaker::ContainsMesh(nullptr));
    EXPECT_FALSE(ShapeBaker::ContainsMesh(boxes.get()));
    EXPECT_TRUE(ShapeBaker::ContainsMesh(nested.get()));
    EXPECT_TRUE(ShapeBaker::ContainsMesh(meshTree.get()));
    // For convex children the number decides: 10 do without and 11 do not, which fits the two tree
    // cases above.
    EXPECT_FALSE(ShapeBaker::NeedsMopp(boxes.get()));
    EXPECT_TRUE(ShapeBaker::NeedsMopp(moreBoxes.get()));
    // This list has a single child, so it is the triangle deep inside that decides, not the count.
    EXPECT_TRUE(ShapeBaker::NeedsMopp(nested.get()));
    EXPECT_TRUE(ShapeBaker::NeedsMopp(mesh.get()));
}

// Rays against scaled props report the surfaces of their unscaled forms.
class ShapeBakerMaterialTest : public PkKitTest {
protected:
    // The hooks go in before the world is made and come out after it is deleted, so the world has
    // them for its whole life.
    void SetUp() override {
        PkKitTest::SetUp();
        previousHooks = SetPhysicsComponentHooks(CoPhysicsHooks());
        world = new KitPhysicsWorld(0, Box3(vec3(-100, -100, -100), vec3(100, 100, 100)), 1);
    }
    void TearDown() override {
        delete world;
        SetPhysicsComponentHooks(previousHooks);
        PkKitTest::TearDown();
    }
    // The material a ray straight down at (x, z) reports on shape placed at
    // the origin.
    int32_t MaterialUnder(PkShape* shape, float x, float z) {
        PkRigidBodyDesc desc;
        desc.shape = shape;
        desc.motionType = PkMotionType::Fixed;
        PkRigidBody* body = PkRigidBody::Create(desc);
        // The body is in the world just for this one cast. Taking it out again keeps it from
        // blocking the ray of the next call, which also places its shape at the origin.
        EXPECT_TRUE(world->GetKitWorld()->AddObject(body));
        RayHit hit;
        const int32_t count = world->CastRay(vec3(x, 50, z), vec3(x, -50, z), &hit, 1, 0);
        world->GetKitWorld()->RemoveObject(body);
        body->RemoveReference();
        // The hit is read only when the cast reports one; a miss gives -1, which none of the
        // expected materials equals.
        return count == 1 ? hit.material : -1;
    }

    KitPhysicsWorld* world = nullptr;
    PhysicsComponentHooks previousHooks;
};

TEST_F(ShapeBakerMaterialTest, MaterialsAreSeenThroughBakedMeshesListsAndTrees) {
    const vec3 quad[4] = {vec3(-1, 0, -1), vec3(1, 0, -1), vec3(-1, 0, 1), vec3(1, 0, 1)};
    const uint32_t indices[6] = {0, 2, 1, 1, 2, 3};
    const uint16_t materials[1] = {12};
    // Here the material comes from the part's own list, unlike the other shapes, which carry it in
    // their user data.
    PkMeshSubPart part{quad, 4, indices, 2, materials, 1};
    Ref<PkShape> extended(PkExtendedMeshShape::Create(&part, 1));
    Ref<PkShape> collection(PkTriangleCollectionShape::Create(quad, 4, indices, 2, PkWeldingType::TwoSided));
    // The material sits above the low 16 bits of the user data, so 9 shifted by 16 is reported as
    // 9.
    collection->SetUserData(9u << 16);
    Ref<PkShape> list(Boxes(3));
    // The user data goes on the inner boxes, not on the wrappers around them. Each box gets a
    // different material, so a ray that resolved the wrong child would show: key 2 stands at x = 4
    // and reports 22.
    for (PkShapeKey key = list->FirstKey(); key != kPkKeyEnd; key = list->NextKey(key)) {
        auto* box = static_cast<const PkConvexTranslateShape*>(list->ChildByKey(key))->Child();
        const_cast<PkShape*>(box)->SetUserData(uintptr_t(20 + key) << 16);
    }
    Ref<PkShape> tree(Tree(Boxes(11)));
    // Just the box with key 4, centred at x = 8, gets this material.
    const_cast<PkShape*>(static_cast<const PkConvexTranslateShape*>(tree->ChildByKey(4))->Child())
        ->SetUserData(uintptr_t(31) << 16);
    const struct {
        const char* name;
        PkShape* shape;
        float x;
        int32_t material;
    } cases[] = {{"extended mesh", extended.get(), 0.5f, 12},
                 {"triangle collection", collection.get(), 0.5f, 9},
                 {"list", list.get(), 4.0f, 22},
                 {"tree", tree.get(), 8.0f, 31}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The z of 0.2 keeps the ray off the diagonal x + z = 0 that the quad's two triangles
        // share.
        const int32_t unscaled = MaterialUnder(c.shape, c.x, 0.2f);
        EXPECT_EQ(unscaled, c.material);
        Ref<PkShape> baked(ShapeBaker::Bake(c.shape, vec3(), quat(), 2.0f));
        // Both coordinates are doubled with the shape, so the ray lands on the same spot of the
        // surface. For the list that is x = 8, inside a box that now spans 7 to 9.
        EXPECT_EQ(MaterialUnder(baked.get(), 2.0f * c.x, 0.4f), unscaled);
    }
}

}  // namespace
}  // namespace Yx::test
