// Render meshes placed along the view axis of a frame for the update-task
// tests: each gets a world sphere and box without a mesh set.
#pragma once
#include <memory>
#include <vector>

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

}  // namespace Yx::test
