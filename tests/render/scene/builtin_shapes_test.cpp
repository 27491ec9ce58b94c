#include "render/scene/builtin_shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/half_float.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "render/scene/co_builtin_shape.h"
#include "render/scene/co_render_mesh.h"

namespace Yx {
namespace {

vec3 Position(const ConsoleMeshVertex& v) {
    return {HalfToFloat(v.position[0]), HalfToFloat(v.position[1]), HalfToFloat(v.position[2])};
}

vec3 Normal(const ConsoleMeshVertex& v) {
    auto field = [&](int shift) {
        const int32_t raw = int32_t((v.normal >> shift) & 0x3FFu);
        return float(raw >= 512 ? raw - 1024 : raw) / 511.0f;
    };
    return {field(0), field(10), field(20)};
}

// The lit shapes: every index names a vertex, every normal is a unit vector
// pointing away from the shape's core (the centre, or the capsule's axis
// segment), every triangle with an area is wound counter-clockwise seen from
// outside, and the shape fills its bounds.
TEST(BuiltinShapes, GeometryIsClosedLitAndOfItsSize) {
    const struct {
        const char* name;
        ShapeGeometry geometry;
        float coreHalfHeight;  // the capsule's axis segment
        vec3 extent;           // the half-sizes of the bounds
    } cases[] = {
        {"box", BoxGeometry(0.5f), 0.0f, {0.5f, 0.5f, 0.5f}},
        {"sphere", SphereGeometry(0.5f, 8, 12), 0.0f, {0.5f, 0.5f, 0.5f}},
        {"capsule", CapsuleGeometry(0.5f, 1.0f, 8, 12), 0.5f, {0.5f, 1.0f, 0.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ShapeGeometry& g = c.geometry;
        ASSERT_FALSE(g.indices.empty());
        ASSERT_EQ(g.indices.size() % 3, 0u);
        ASSERT_LT(g.vertices.size(), size_t(std::numeric_limits<uint16_t>::max()));
        vec3 high{0.0f, 0.0f, 0.0f};
        for (const ConsoleMeshVertex& v : g.vertices) {
            const vec3 p = Position(v);
            const vec3 n = Normal(v);
            EXPECT_NEAR(n.Length(), 1.0f, 0.01f);
            const vec3 core{0.0f, std::clamp(p.y, -c.coreHalfHeight, c.coreHalfHeight), 0.0f};
            EXPECT_GT(vec3::Dot(n, p - core), 0.0f);
            high = {std::max(high.x, std::fabs(p.x)), std::max(high.y, std::fabs(p.y)), std::max(high.z, std::fabs(p.z))};
        }
        EXPECT_NEAR(high.x, c.extent.x, 0.01f);
        EXPECT_NEAR(high.y, c.extent.y, 0.01f);
        EXPECT_NEAR(high.z, c.extent.z, 0.01f);
        for (size_t t = 0; t < g.indices.size(); t += 3) {
            ASSERT_LT(g.indices[t], g.vertices.size());
            ASSERT_LT(g.indices[t + 1], g.vertices.size());
            ASSERT_LT(g.indices[t + 2], g.vertices.size());
            const ConsoleMeshVertex* corner[3] = {&g.vertices[g.indices[t]], &g.vertices[g.indices[t + 1]],
                                                  &g.vertices[g.indices[t + 2]]};
            const vec3 a = Position(*corner[0]);
            const vec3 face = vec3::Cross(Position(*corner[1]) - a, Position(*corner[2]) - a);
            if (face.Length() < 1e-5f)
                continue;  // a pole's sliver
            const vec3 outward = Normal(*corner[0]) + Normal(*corner[1]) + Normal(*corner[2]);
            EXPECT_GT(vec3::Dot(face, outward), 0.0f) << "triangle " << t / 3;
        }
    }
}

// One entity with a render mesh and the shape component, in a world of its
// own.
struct ShapedEntity {
    explicit ShapedEntity(float size) : world(WORLD_Debug), domain(Name::Intern("ShapeDomain")) {
        entity = Entity::Create(Name::Intern("Shaped"), &world, &domain);
        mesh = new CoRenderMesh;
        shape = new CoBuiltinShape;
        shape->shape = kSHAPE_Capsule;
        shape->size = size;
        EXPECT_TRUE(entity->AddComponent(mesh));
        EXPECT_TRUE(entity->AddComponent(shape));
        shape->OnEntityCreated();
    }
    ~ShapedEntity() {
        domain.DestroyEntities();
        world.ProcessDestroyList();
    }
    EntityWorld world;
    Domain domain;
    Entity* entity = nullptr;
    CoRenderMesh* mesh = nullptr;
    CoBuiltinShape* shape = nullptr;
};

// Without a graphics device there are no sets: the mesh takes the size and
// stays without a mesh set; a size that is not a positive number is refused.
TEST(BuiltinShapes, TheComponentSizesItsRenderMesh) {
    EXPECT_FALSE(BuiltinShapeSets::Create());
    EXPECT_FALSE(BuiltinShapeSets::Get(kSHAPE_Box).IsValid());
    EXPECT_FALSE(BuiltinShapeSets::Get(-1).IsValid());
    EXPECT_FALSE(BuiltinShapeSets::Get(int32_t(kBuiltinShapeCount)).IsValid());
    {
        ShapedEntity shaped(2.0f);
        EXPECT_EQ(shaped.mesh->GetScale(), 2.0f);
        EXPECT_FALSE(shaped.mesh->GetMeshInstance().GetMeshSet().IsValid());
    }
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        ShapedEntity shaped(bad);
        EXPECT_EQ(shaped.mesh->GetScale(), 1.0f);
    }
}

}  // namespace
}  // namespace Yx
