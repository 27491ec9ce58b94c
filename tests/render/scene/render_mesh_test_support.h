// Render meshes for the culling and update-task tests: placed along the
// view axis of a frame (a world sphere and box without a mesh set), and a
// mech entity carrying a weapon entity, each with a render mesh.
#pragma once
#include <gtest/gtest.h>

#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/scene_frame.h"

namespace Yx::test {

inline void PlaceRenderMesh(CoRenderMesh& mesh, const vec3& centre, float radius, bool caster) {
    MeshInstance& instance = mesh.GetMeshInstance();
    instance.worldSphereCentre = centre;
    instance.worldSphereRadius = radius;
    const vec3 extent{radius, radius, radius};
    instance.worldBox = Box3(centre - extent, centre + extent);
    instance.flags |= MeshInstance::kFlag_BoundsValid;
    if (caster)
        instance.flags |= MeshInstance::kFlag_ShadowThisFrame;
    instance.shadowReach = 2.0f;
}

// A frame whose culling view looks from the origin with a 60-degree lens.
inline void LookFromOrigin(SceneFrame& frame) {
    SceneCamera camera;
    camera.SetPerspective(60.0f, 640, 480, 1.0f, 5000.0f);
    frame.viewA.SetFromCamera(camera);
    frame.viewB.SetFromCamera(camera);
}

// Takes over root (on the mech) and child (on the weapon, whose transform
// hangs under the mech's); the entities go with the record.
struct MechWithWeapon {
    MechWithWeapon(CoRenderMesh* root, CoRenderMesh* child) : world(WORLD_Debug), domain(Name::Intern("MechDomain")) {
        mech = Entity::Create(Name::Intern("Mech"), &world, &domain);
        weapon = Entity::Create(Name::Intern("Weapon"), &world, &domain);
        auto* mechTransform = new CoTransform;
        auto* weaponTransform = new CoTransform;
        EXPECT_TRUE(mech->AddComponent(mechTransform));
        EXPECT_TRUE(weapon->AddComponent(weaponTransform));
        EXPECT_TRUE(weaponTransform->SetParent(mechTransform));
        EXPECT_TRUE(mech->AddComponent(root));
        EXPECT_TRUE(weapon->AddComponent(child));
    }
    ~MechWithWeapon() {
        domain.DestroyEntities();
        world.ProcessDestroyList();
    }

    EntityWorld world;
    Domain domain;
    Entity* mech = nullptr;
    Entity* weapon = nullptr;
};

}  // namespace Yx::test
