/*
 * Runs one physics scene twice in the same process and requires both worlds to match bit for bit
 * after every step. Scene builds and steps a world, Take turns its system view into a hash per
 * body and a total, and the test compares the totals, going down to single bodies on a mismatch.
 * Both scenes must be given the same step numbers, since bodies leave and return at fixed ones. At
 * the end the hash is held against a golden value if the build fingerprint matches.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/physkit/pk_build_fingerprint.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_mesh_shapes.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_test_support.h"
#include "platform/physkit/pk_world.h"
#include "platform/physkit/pk_world_system.h"

namespace Yx::test {
namespace {

constexpr int kBodies = 120;
constexpr int kSteps = 450;

struct Hasher {
    uint64_t value = 1469598103934665603ull;
    template <typename T>
    void Add(const T& v) {
        // Hashing raw bytes makes the comparison exact: 0.0f and -0.0f hash differently although
        // they compare equal as floats.
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &v, sizeof(T));
        for (unsigned char b : bytes)
            value = (value ^ b) * 1099511628211ull;
    }
    void Add(const vec3& v) {
        Add(v.x);
        Add(v.y);
        Add(v.z);
    }
};

// Per object: a hash of what the system view holds of it, by handle id.
struct Snapshot {
    std::vector<uint32_t> ids;
    std::vector<uint64_t> hashes;
    uint64_t total = 0;
};

Snapshot Take(const PkWorld& world) {
    Snapshot s;
    Ref<PkWorldSystemView> view(PkWorldSystemView::Create(world, 0.1f));
    Hasher all;
    for (int i = 0; i < view->BodyCount(); ++i) {
        const PkSystemBody& b = view->Body(i);
        Hasher h;
        h.Add(b.handleId);
        h.Add(b.uid);
        h.Add(b.transform.position);
        h.Add(b.transform.rotation.x);
        h.Add(b.transform.rotation.y);
        h.Add(b.transform.rotation.z);
        h.Add(b.transform.rotation.w);
        h.Add(b.linearVelocity);
        h.Add(b.angularVelocity);
        h.Add(static_cast<uint8_t>(b.shapeType));
        h.Add(b.shapeBox.min);
        h.Add(b.shapeBox.max);
        h.Add(static_cast<uint64_t>(b.userData));
        s.ids.push_back(b.handleId);
        s.hashes.push_back(h.value);
        // The total covers the body hashes in view order, so equal bodies listed in another order
        // still give another total.
        all.Add(h.value);
    }
    s.total = all.value;
    return s;
}

// The scene: a heightfield, a mesh ramp and kBodies bodies of four kinds.
class Scene {
public:
    Scene() {
        PkWorld::Settings settings;
        settings.broadPhaseBox = Box3(vec3(-200, -50, -200), vec3(200, 200, 200));
        world = PkWorld::Create(settings);
        PkSampledHeightFieldShape::Settings hs;
        hs.xResolution = hs.zResolution = 17;
        hs.scale = vec3(4, 1, 4);
        hs.minHeight = 0;
        hs.maxHeight = 4;
        auto* field = new TestHeightField(hs);
        // Heights are 0, 0.5, 1 or 1.5, inside the declared 0 to 4: x = 3, z = 2 gives 21 % 4 = 1,
        // so 0.5.
        for (int z = 0; z < 17; ++z) {
            for (int x = 0; x < 17; ++x)
                field->SetHeight(x, z, static_cast<float>((x * 5 + z * 3) % 4) * 0.5f);
        }
        // 17 samples make 16 cells of 4 units, 64 in all, so -32 centres the field on the origin.
        Add(Fixed(field, vec3(-32, 0, -32)));
        PkRelease(field);
        const vec3 vertices[] = {{0, 0, 0}, {12, 0, 0}, {0, 6, 12}, {12, 6, 12}};
        const uint32_t indices[] = {0, 2, 1, 1, 2, 3};
        PkTriangleCollectionShape* ramp = PkTriangleCollectionShape::Create(vertices, 4, indices, 2);
        Add(Fixed(ramp, vec3(-6, 3, -20)));
        PkRelease(ramp);

        box = PkBoxShape::Create(vec3(0.4f, 0.3f, 0.5f));
        sphere = PkSphereShape::Create(0.45f);
        capsule = PkCapsuleShape::Create(vec3(0, -0.4f, 0), vec3(0, 0.4f, 0), 0.3f);
        const vec4 hull[] = {{-0.5f, -0.4f, -0.5f, 0},
                             {0.5f, -0.4f, -0.5f, 0},
                             {0, -0.4f, 0.6f, 0},
                             {0, 0.6f, 0, 0},
                             {0.2f, 0.1f, 0.3f, 0}};
        convex = PkConvexVerticesShape::Create(hull, 5, nullptr, 0);
        PkShape* shapes[] = {box, sphere, capsule, convex};
        for (int i = 0; i < kBodies; ++i) {
            PkRigidBodyDesc desc;
            desc.shape = shapes[i % 4];
            desc.mass = 5.0f + static_cast<float>(i % 7);
            desc.localInertia = vec3(0.5f, 0.4f, 0.6f) * desc.mass;
            // Ten bodies to a row, five rows to a layer, with layers at 6, 8.5 and 11. Body 57
            // starts at x = 7 * 2.1 - 10 = 4.7, y = 8.5, z = -8.
            desc.transform.position =
                vec3(static_cast<float>(i % 10) * 2.1f - 10.0f, 6.0f + static_cast<float>(i / 50) * 2.5f,
                     static_cast<float>((i / 10) % 5) * 2.3f - 8.0f + static_cast<float>(i % 3) * 0.1f);
            desc.angularVelocity = vec3(0.1f * static_cast<float>(i % 5), 0, 0.2f);
            PkRigidBody* body = PkRigidBody::Create(desc);
            body->SetUserData(static_cast<uintptr_t>(i + 1));
            bodies.push_back(body);
            Add(body);
        }
    }
    ~Scene() {
        // Bodies are listed in both vectors, but only owned is released, so each gives up its
        // creation reference once.
        for (PkWorldObject* o : owned)
            PkRelease(o);
        PkRelease(box);
        PkRelease(sphere);
        PkRelease(capsule);
        PkRelease(convex);
        PkRelease(world);
    }
    static PkWorldObject* Fixed(PkShape* shape, const vec3& at) {
        return PkWorldObject::Create(PkBroadPhaseType::Entity, shape, {at, quat()}, 0);
    }
    void Add(PkWorldObject* object) {
        owned.push_back(object);
        world->AddObject(object);
    }
    // The same calls on every peer: removals and re-adds mid-run.
    void Step(int step) {
        if (step == 120 || step == 300) {
            // Step 120 starts at body 2 and step 300 at body 5; with a stride of 9 the two sets
            // never meet. As 9 % 4 is 1, each set runs through all four shape kinds.
            for (int i = step / 60; i < kBodies; i += 9)
                world->RemoveObject(bodies[i]);
        }
        if (step == 200 || step == 400) {
            // Must give the same start as the removal did: 200 gives 2 and 400 gives 5, so exactly
            // the removed bodies return. Moving one of these steps means adjusting the formula.
            for (int i = (step - 80) / 60; i < kBodies; i += 9) {
                // There are ten places at height 15, picked by i % 10, so some bodies return into
                // each other: 2 and 92 both land at x = -3.
                bodies[i]->SetTransform({vec3(static_cast<float>(i % 10) - 5.0f, 15.0f, 0), quat()});
                world->AddObject(bodies[i]);
            }
        }
        world->Step(1.0f / 30.0f);
    }

    PkWorld* world = nullptr;
    PkBoxShape* box = nullptr;
    PkSphereShape* sphere = nullptr;
    PkCapsuleShape* capsule = nullptr;
    PkConvexVerticesShape* convex = nullptr;
    std::vector<PkRigidBody*> bodies;
    std::vector<PkWorldObject*> owned;
};

// The hash after the last step, with the fingerprint it was made under
// (every configuration of this tree has it).
constexpr uint32_t kGoldenFingerprint = 0x77628677u;
// Depends on the scene, on kSteps and on the fields Take hashes and their order; a change to any
// of them calls for a new value.
constexpr uint64_t kGoldenHash = 0x1A5710C3B40D6E1Full;

using PkWorldDeterminismTest = PkKitTest;

TEST_F(PkWorldDeterminismTest, TwoWorldsAtOtherAddressesStayBitIdentical) {
    Scene first;
    // Blocks of many sizes, every other one freed, so that the second
    // world's objects and the library's nodes lie elsewhere and in another
    // address order.
    std::vector<void*> blocks;
    for (int i = 0; i < 3000; ++i)
        blocks.push_back(std::malloc(static_cast<size_t>(16 + (i * 37) % 700)));
    for (size_t i = 0; i < blocks.size(); i += 2) {
        std::free(blocks[i]);
        blocks[i] = nullptr;
    }
    Scene second;
    ASSERT_NE(first.bodies[0], second.bodies[0]);

    for (int step = 0; step < kSteps; ++step) {
        first.Step(step);
        second.Step(step);
        const Snapshot a = Take(*first.world);
        const Snapshot b = Take(*second.world);
        if (a.total == b.total)
            continue;
        // Ids come first: once they match, both hash lists have the same length and an index means
        // the same body in each.
        ASSERT_EQ(a.ids, b.ids) << "the worlds hold other objects at step " << step;
        for (size_t i = 0; i < a.hashes.size(); ++i)
            ASSERT_EQ(a.hashes[i], b.hashes[i]) << "object " << a.ids[i] << " differs first, at step " << step;
    }
    // Entries freed earlier are null by now, and std::free does nothing for null.
    for (void* block : blocks)
        std::free(block);

    // Bodies came to rest on the ground rather than falling through.
    int resting = 0;
    // Judged by height alone. The ground lies at 0 or above and bodies are re-added at 15, so the
    // band leaves out those that fell through and those still up there. At least 109 of the 120
    // must be inside.
    for (PkRigidBody* body : first.bodies)
        resting += body->Position().y > -5.0f && body->Position().y < 12.0f;
    EXPECT_GT(resting, kBodies * 9 / 10);

    const uint64_t hash = Take(*first.world).total;
    const uint32_t fingerprint = PkBuildFingerprint::Hash();
    if (fingerprint == kGoldenFingerprint)
        EXPECT_EQ(hash, kGoldenHash);
    else
        std::printf("scene hash %016" PRIX64 " under fingerprint %08X, which has no golden hash\n", hash, fingerprint);
}

}  // namespace
}  // namespace Yx::test
