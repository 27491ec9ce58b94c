// Rays against every shape kind, alone and inside each kind of container.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/physkit/pk_collection_shapes.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_mesh_shapes.h"
#include "platform/physkit/pk_test_support.h"
#include "platform/physkit/pk_world.h"
#include "platform/physkit/pk_world_object.h"
#include "platform/physkit/pk_world_ray_caster.h"
#include "platform/physkit/pk_wrapper_shapes.h"

namespace Yx::test {
namespace {

using PkShapeTest = PkKitTest;

// The leaf a key path names, the way the engine's lookups walk it: a tree
// reads its second key for rays and its first otherwise; a mesh (or a tree
// over one) is the leaf of its triangle keys.
const PkShape* LeafOf(const PkShape* shape, const PkShapeKey* keys, int n, bool ray) {
    // Each turn descends one level and drops the keys it used. A null child ends the loop and
    // comes back as null, and a shape that is not a container is returned even if keys remain.
    while (shape && shape->IsContainer() && n > 0) {
        const bool tree = shape->Type() == PkShapeType::BvTree;
        // Under a tree a ray path holds two keys per level, so {1, 1} over a list selects child 1
        // by its second key. A contact path holds one key there, so index stays 0.
        const int index = tree && ray ? 1 : 0;
        // A path that ends early names the container it stopped at, not one of its children.
        if (index >= n || keys[index] == kPkKeyEnd)
            return shape;
        const PkShapeType type = shape->Type();
        if (type == PkShapeType::ExtendedMesh || type == PkShapeType::TriangleCollection)
            return shape;
        // The collection under the tree is checked before asking for a child, so a triangle key
        // resolves to the mesh itself and callers can compare it with the pointer they built.
        if (tree) {
            const PkShape* collection = static_cast<const PkBvTreeShape*>(shape)->Collection();
            if (collection->Type() == PkShapeType::ExtendedMesh ||
                collection->Type() == PkShapeType::TriangleCollection)
                return collection;
        }
        const PkShape* child = shape->ChildByKey(keys[index]);
        // A tree read for a ray consumes two keys, and every other step consumes one. Advancing by
        // a fixed one would leave the tree's second key to be misread as the next level's.
        keys += index + 1;
        n -= index + 1;
        shape = child;
    }
    return shape;
}

// The closest hit with its contact key path and leaf body.
class ClosestWithBody : public PkClosestRayHitCollector {
public:
    // Keeps the contact path and body shape in step with the hit the base class holds, so a test
    // can compare the ray's key path and the contact path of the same hit.
    void AddRayHit(const PkContactBody& body, const PkShapeRayHit& hit) override {
        PkRayOutput candidate;
        candidate.Set(body, hit);
        // The comparison must come before the base call, which may replace the stored hit.
        // Afterwards the candidate would be compared with itself.
        const bool wins = !HasHit() || PkRayOutputLess(candidate, Hit());
        PkClosestRayHitCollector::AddRayHit(body, hit);
        if (wins) {
            contactCount = body.KeyPath(contactKeys, kPkMaxRayKeys);
            leafBodyShape = body.shape;
        }
    }
    // Left unset until a hit wins. Only the first contactCount entries may be read.
    PkShapeKey contactKeys[kPkMaxRayKeys];
    int contactCount = 0;
    const PkShape* leafBodyShape = nullptr;
};

// Stops at the end marker or at max, whichever comes first. A path that fills the array has no
// marker, so max must not exceed the array's length or the count of keys written.
std::vector<PkShapeKey> Keys(const PkShapeKey* keys, int max) {
    std::vector<PkShapeKey> out;
    for (int i = 0; i < max && keys[i] != kPkKeyEnd; ++i)
        out.push_back(keys[i]);
    return out;
}

// A leaf kind with a ray straight down from y = 5 to y = -5 through
// (rayX, rayZ) and what it must hit.
struct LeafCase {
    std::string name;
    std::function<PkShape*()> make;
    float rayX;
    float rayZ;
    // The ray spans 10 units from y = 5, so the expected fraction is (5 - hitY) / 10. A hit at y =
    // 2 gives 0.3.
    float hitY;
    std::vector<PkShapeKey> leafKeys;  // a triangle's key, written by the leaf
    // Leaves with false here are skipped in contexts marked convexOnly.
    bool convex;
};

// Two sub-parts make the sub-part index matter: a hit on the quad must report sub-part 1, which a
// key of plain zero could not do. The arrays are static and so outlive the returned mesh.
PkExtendedMeshShape* MakeMesh() {
    // Sub-part 0 lies far away; sub-part 1 is a quad over the origin.
    static const vec3 farQuad[] = {{40, 0, 40}, {42, 0, 40}, {42, 0, 42}};
    static const vec3 quad[] = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
    static const uint32_t farIndices[] = {0, 1, 2};
    // The diagonal splits the quad where x = z. Triangle 0 covers z <= x, so a ray at (0.25,
    // -0.25) hits it, and triangle 1 covers the half holding (-0.5, 0.5).
    static const uint32_t quadIndices[] = {0, 1, 2, 0, 2, 3};
    static const uint16_t materials[] = {7, 9};
    PkMeshSubPart parts[2];
    parts[0] = {farQuad, 3, farIndices, 1, nullptr, 0};
    parts[1] = {quad, 4, quadIndices, 2, materials, 2};
    return PkExtendedMeshShape::Create(parts, 2);
}

PkTriangleCollectionShape* MakeCollection() {
    // By the right-hand rule these triangles face down, the first giving (0, -4, 0), while the
    // tests expect a hit normal of +y from a ray above. The normal is therefore expected to face
    // the ray's start, whatever the winding.
    static const vec3 quad[] = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
    static const uint32_t indices[] = {0, 1, 2, 0, 2, 3};
    return PkTriangleCollectionShape::Create(quad, 4, indices, 2, PkWeldingType::AntiClockwise);
}

PkShape* MakeHeightField() {
    PkSampledHeightFieldShape::Settings settings;
    // Four samples along an axis make three cells, which is the 3 in the triangle key worked out
    // in LeafCases.
    settings.xResolution = settings.zResolution = 4;
    settings.minHeight = -1.0f;
    settings.maxHeight = 1.0f;
    return new TestHeightField(settings);
}

std::vector<LeafCase> LeafCases() {
    const vec4 cube[] = {{-1, -1, -1, 0}, {1, -1, -1, 0}, {-1, 1, -1, 0}, {1, 1, -1, 0},
                         {-1, -1, 1, 0},  {1, -1, 1, 0},  {-1, 1, 1, 0},  {1, 1, 1, 0}};
    // Each plane is a normal and an offset with dot(normal, p) + w = 0 on the face. For {1, 0, 0,
    // -1} that is x = 1, which agrees with the cube's corners.
    const vec4 planes[] = {{1, 0, 0, -1}, {-1, 0, 0, -1}, {0, 1, 0, -1}, {0, -1, 0, -1}, {0, 0, 1, -1}, {0, 0, -1, -1}};
    // With two bits the sub-part sits at shift 32 - 2 = 30, so sub-part 1, triangle 0 has the key
    // 1 << 30, and the top bit stays clear.
    const int bits = 2;  // two sub-parts: the flag bit and one index bit
    // Heights follow from the sizes: the capsule ends at y = 1 plus radius 0.5, giving 1.5, while
    // the cylinder lies along x and its top is just its radius, 0.5. The convex vertices lambda
    // captures by value, which copies both arrays, so it can run after this function returns.
    return {
        {"sphere", [] { return PkSphereShape::Create(1.0f); }, 0, 0, 1.0f, {}, true},
        {"box", [] { return PkBoxShape::Create(vec3(1, 2, 1)); }, 0.2f, 0.1f, 2.0f, {}, true},
        {"capsule", [] { return PkCapsuleShape::Create(vec3(0, -1, 0), vec3(0, 1, 0), 0.5f); }, 0, 0, 1.5f, {}, true},
        {"cylinder",
         [] { return PkCylinderShape::Create(vec3(-1, 0, 0), vec3(1, 0, 0), 0.5f); },
         0.3f,
         0,
         0.5f,
         {},
         true},
        {"triangle",
         [] { return PkTriangleShape::Create(vec3(-1, 0, -1), vec3(1, 0, -1), vec3(0, 0, 1)); },
         0,
         0,
         0.0f,
         {},
         true},
        {"convex vertices",
         [=] { return PkConvexVerticesShape::Create(cube, 8, planes, 6); },
         0.3f,
         -0.2f,
         1.0f,
         {},
         true},
        {"extended mesh", [] { return MakeMesh(); }, 0.25f, -0.25f, 0.0f, {PkShapeKey(1) << (32 - bits)}, false},
        {"triangle collection", [] { return MakeCollection(); }, -0.5f, 0.5f, 0.0f, {1}, false},
        // Cell (1, 1), below its diagonal: triangle 2 * (1 * 3 + 1).
        {"heightfield", [] { return MakeHeightField(); }, 1.25f, 1.5f, 0.0f, {8}, false},
    };
}

// A leaf placed in its context, with the keys the context writes above it
// and how the ray is moved.
struct Context {
    std::string name;
    // Receives borrowed pointers: the test keeps its own references to leaf and decoy and releases
    // them itself.
    std::function<PkShape*(PkShape* leaf, PkShape* decoy)> wrap;  // null: the leaf alone
    // The expected ray path is these keys followed by the leaf's own.
    std::vector<PkShapeKey> keysAbove;
    // The test moves the ray by the same transform, so fraction and leaf keys stay as they were
    // for the leaf alone.
    Transform place;  // where the context puts the leaf
    bool convexOnly;
};

std::vector<Context> Contexts() {
    // A quarter turn about y moves the ray's x and z but keeps it vertical, so the expected normal
    // is still (0, 1, 0). A tilt would break that check. The lift of 3 makes the world ray run
    // from y = 8 to y = -2.
    const Transform turned = {vec3(0, 3, 0), quat::FromAxisAngle(vec3(0, 1, 0), 1.5707964f)};
    return {
        {"alone", nullptr, {}, Transform(), false},
        {"list",
         [](PkShape* leaf, PkShape* decoy) {
             // The decoy goes first so that the leaf's key is 1, which a key left at zero cannot
             // match.
             PkShape* children[] = {decoy, leaf};
             return PkListShape::Create(children, 2);
         },
         {1},
         Transform(),
         false},
        {"convex list",
         [](PkShape* leaf, PkShape* decoy) {
             PkShape* children[] = {decoy, leaf};
             return PkConvexListShape::Create(children, 2);
         },
         {1},
         Transform(),
         true},
        {"transform",
         [=](PkShape* leaf, PkShape*) { return PkTransformShape::Create(leaf, turned); },
         {0},
         turned,
         false},
        {"tree",
         [](PkShape* leaf, PkShape* decoy) {
             PkShape* children[] = {decoy, leaf};
             // This reference ends with the lambda, so the returned tree has to keep the list
             // alive. The ray path then carries the child's key twice, hence {1, 1} below.
             Ref<PkListShape> list(PkListShape::Create(children, 2));
             return PkBvTreeShape::Create(list.get());
         },
         {1, 1},
         Transform(),
         false},
    };
}

TEST_F(PkShapeTest, EveryKindInEveryContainerGivesItsHitAndKeyPath) {
    PkWorld::Settings settings;
    // The box has to take in the far pieces as well, the decoy at x = 60 and the mesh's first
    // sub-part near 40.
    settings.broadPhaseBox = Box3(vec3(-100, -100, -100), vec3(100, 100, 100));
    Ref<PkWorld> world(PkWorld::Create(settings));
    Ref<PkSphereShape> decoyCore(PkSphereShape::Create(0.1f));
    // The decoy is far from every ray, so a hit can come only from the leaf. It is convex, so a
    // convex list accepts it too.
    Ref<PkConvexTranslateShape> decoy(PkConvexTranslateShape::Create(decoyCore.get(), vec3(60, 0, 0)));
    ASSERT_TRUE(world && decoy);
    for (const LeafCase& leafCase : LeafCases()) {
        for (const Context& context : Contexts()) {
            if (context.convexOnly && !leafCase.convex)
                continue;
            SCOPED_TRACE(leafCase.name + " " + context.name);
            Ref<PkShape> leaf(leafCase.make());
            ASSERT_TRUE(leaf);
            // For the leaf alone, shape needs a reference of its own, because leaf and shape each
            // release one at the end of the pass.
            Ref<PkShape> shape(context.wrap ? context.wrap(leaf.get(), decoy.get()) : PkAddReference(leaf.get()));
            ASSERT_TRUE(shape);
            Ref<PkWorldObject> object(PkWorldObject::Create(PkBroadPhaseType::Entity, shape.get(), Transform(), 0));
            ASSERT_TRUE(world->AddObject(object.get()));

            const vec3 localFrom(leafCase.rayX, 5, leafCase.rayZ);
            const vec3 localTo(leafCase.rayX, -5, leafCase.rayZ);
            const Transform& p = context.place;
            // Both ends are rotated first and then moved, taking the ray from the leaf's space
            // into the world.
            const PkRayInput ray = {p.position + quat::Rotate(localFrom, p.rotation),
                                    p.position + quat::Rotate(localTo, p.rotation)};
            ClosestWithBody closest;
            PkWorldRayCaster().CastRay(*world, ray, closest);
            ASSERT_TRUE(closest.HasHit());
            const PkRayOutput& hit = closest.Hit();
            EXPECT_NEAR(hit.fraction, (5.0f - leafCase.hitY) / 10.0f, 2e-4f);
            EXPECT_NEAR(hit.normal.x, 0.0f, 1e-3f);
            EXPECT_NEAR(hit.normal.y, 1.0f, 1e-3f);
            EXPECT_NEAR(hit.normal.z, 0.0f, 1e-3f);
            const vec3 point = ray.from + (ray.to - ray.from) * hit.fraction;
            // The fourth component is the plane offset at the hit point. For the box alone, the
            // normal (0, 1, 0) at y = 2 gives -2.
            EXPECT_NEAR(hit.normal.w, -vec3::Dot(hit.normal.xyz(), point), 1e-3f);
            EXPECT_EQ(hit.rootCollidable, &object->Collidable());

            std::vector<PkShapeKey> expected = context.keysAbove;
            expected.insert(expected.end(), leafCase.leafKeys.begin(), leafCase.leafKeys.end());
            EXPECT_EQ(Keys(hit.keys, kPkMaxRayKeys), expected);
            // The two paths differ in form under a tree, so each is walked by its own rule, and
            // both must end at the very leaf object that was built.
            const PkShape* rayLeaf = LeafOf(shape.get(), hit.keys, kPkMaxRayKeys, true);
            const PkShape* contactLeaf = LeafOf(shape.get(), closest.contactKeys, closest.contactCount, false);
            EXPECT_EQ(rayLeaf, leaf.get());
            EXPECT_EQ(contactLeaf, leaf.get());
            EXPECT_EQ(closest.leafBodyShape, leaf.get());
            // The comparisons above let the test continue after a failure, so this stops it before
            // a null leaf is dereferenced.
            ASSERT_NE(rayLeaf, nullptr);
            EXPECT_EQ(rayLeaf->Type(), leaf->Type());
            // The next pass puts its shape around the same origin, where one left behind could
            // take the hit.
            world->RemoveObject(object.get());
        }
    }
}

TEST_F(PkShapeTest, TreeOverAMeshWritesTheTriangleKeyTwice) {
    struct Case {
        const char* name;
        std::function<PkShape*()> make;
        PkShapeKey key;
    };
    // The ray at (0.25, -0.25) hits triangle 0 of the quad in both cases. The mesh key also
    // carries sub-part 1, while the collection's key is the bare triangle index 0.
    const Case cases[] = {{"extended mesh", [] { return MakeMesh(); }, PkShapeKey(1) << 30},
                          {"triangle collection", [] { return MakeCollection(); }, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<PkShape> mesh(c.make());
        Ref<PkBvTreeShape> tree(PkBvTreeShape::Create(mesh.get()));
        ASSERT_TRUE(tree);
        ClosestWithBody closest;
        tree->CastRay({vec3(0.25f, 5, -0.25f), vec3(0.25f, -5, -0.25f)}, closest);
        ASSERT_TRUE(closest.HasHit());
        EXPECT_EQ(Keys(closest.Hit().keys, kPkMaxRayKeys), (std::vector<PkShapeKey>{c.key, c.key}));
        // The contact path names the triangle once, which is why LeafOf needs to be told which
        // kind of path it reads.
        EXPECT_EQ(Keys(closest.contactKeys, closest.contactCount), std::vector<PkShapeKey>{c.key});
        EXPECT_EQ(LeafOf(tree.get(), closest.Hit().keys, kPkMaxRayKeys, true), mesh.get());
        EXPECT_EQ(LeafOf(tree.get(), closest.contactKeys, closest.contactCount, false), mesh.get());
    }
    // A flat collection is degenerate input for a tree.
    EXPECT_EQ(reports->Count(kPkReportDegenerateTreeInput), 2);
}

TEST_F(PkShapeTest, ExtendedMeshKeysNameSubPartAndTriangle) {
    Ref<PkExtendedMeshShape> mesh(MakeMesh());
    const int bits = mesh->SubPartIndexBits();
    EXPECT_EQ(bits, 2);
    std::vector<std::pair<int, int>> visited;
    // The walk crosses from one sub-part to the next on its own: the far part's single triangle,
    // then the quad's two.
    for (PkShapeKey key = mesh->FirstKey(); key != kPkKeyEnd; key = mesh->NextKey(key)) {
        EXPECT_EQ(key & 0x80000000u, 0u);
        visited.push_back(
            {PkExtendedMeshShape::SubPartOfKey(key, bits), PkExtendedMeshShape::TriangleOfKey(key, bits)});
    }
    EXPECT_EQ(visited, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {1, 1}}));
    // Children are triangles, 1 + 2, not sub-parts.
    EXPECT_EQ(mesh->ChildCount(), 3);
    const PkMeshSubPart part = mesh->SubPart(1);
    ASSERT_EQ(part.materialCount, 2);
    EXPECT_EQ(part.materials[0], 7);

    // A scaled, moved copy keeps the data and moves the hit.
    const Transform up = {vec3(0, 2, 0), quat()};
    // The quad now spans -2 to 2 at y = 2, so a ray at x = 1.5 hits only if the scale was applied,
    // at (5 - 2) / 10 = 0.3. Moving before scaling would put it at y = 4 and give 0.1.
    Ref<PkExtendedMeshShape> copy(PkExtendedMeshShape::CreateCopy(*mesh, 2.0f, &up));
    PkClosestRayHitCollector closest;
    copy->CastRay({vec3(1.5f, 5, -1.0f), vec3(1.5f, -5, -1.0f)}, closest);
    ASSERT_TRUE(closest.HasHit());
    EXPECT_NEAR(closest.Hit().fraction, 0.3f, 1e-5f);
    EXPECT_EQ(copy->SubPart(1).materials[1], 9);
}

TEST_F(PkShapeTest, AllHitsThroughAListComeSortedByFractionThenKey) {
    Ref<PkBoxShape> box(PkBoxShape::Create(vec3(1, 1, 1)));
    Ref<PkConvexTranslateShape> low(PkConvexTranslateShape::Create(box.get(), vec3(0, -3, 0)));
    // The same box stands at keys 0 and 2, so both hits have the fraction 0.4 and only the key can
    // order them.
    PkShape* children[] = {box.get(), low.get(), box.get()};
    Ref<PkListShape> list(PkListShape::Create(children, 3));
    PkAllRayHitCollector all;
    list->CastRay({vec3(0, 5, 0), vec3(0, -5, 0)}, all);
    // Sorting has to come before hits are read by index, as the checks below depend on the order.
    all.SortHits();
    ASSERT_EQ(all.HitCount(), 3);
    EXPECT_EQ(Keys(all.Hit(0).keys, kPkMaxRayKeys), std::vector<PkShapeKey>{0});
    EXPECT_EQ(Keys(all.Hit(1).keys, kPkMaxRayKeys), std::vector<PkShapeKey>{2});
    // The translate shape adds a key 0 for its child below the list's key 1. Its box has its top
    // at y = -2, so the fraction is 7 / 10.
    EXPECT_EQ(Keys(all.Hit(2).keys, kPkMaxRayKeys), (std::vector<PkShapeKey>{1, 0}));
    EXPECT_NEAR(all.Hit(2).fraction, 0.7f, 2e-4f);
}

}  // namespace
}  // namespace Yx::test
