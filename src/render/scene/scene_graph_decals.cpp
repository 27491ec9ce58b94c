// The scene graph's built-in device geometry: the decal quad (with the
// hand-off of its recent decals to the frames it builds), the deferred
// lights' volumes and the ocean grid.
#include <algorithm>
#include <iterator>
#include <memory>

#include "core/shapes.h"
#include "core/trace.h"
#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/mesh.h"
#include "render/device/render_enums.h"
#include "render/device/vertex_buffer.h"
#include "render/scene/builtin_meshes.h"
#include "render/scene/decal_snapshot.h"
#include "render/scene/frame_services.h"
#include "render/scene/scene_commands.h"
#include "render/scene/scene_graph.h"
#include "render/scene/sky_ocean.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"

namespace Yx {

namespace {

// A built-in material of shader (null: Material's default "RenderMesh"),
// entered as a run-time instance that stays with the resource system; none
// without a resource system.
MaterialRef CreateBuiltInMaterial(const char* shader) {
    // With no resource system, material stays null as well, so the single null test below covers
    // both cases and resources can be used freely after it.
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    Rs_Descriptor& type = Material::StaticRsDescriptor();
    void* material = resources != nullptr ? type.manager->CreateObject(type) : nullptr;
    if (material == nullptr)
        return MaterialRef();
    // The shader name goes in before the material is registered, so the resource system never
    // lists it under the default shader when another was asked for.
    if (shader != nullptr)
        static_cast<Material*>(material)->SetShaderName(shader);
    const int32_t row = resources->AddInstance(&type, material);
    // A negative row means the object was not registered, so nothing else would free it; it goes
    // back to the manager that created it.
    if (row < 0) {
        type.manager->DestroyObject(type, material);
        return MaterialRef();
    }
    return MaterialRef(RsRefFromRow(uint32_t(row)));
}

}  // namespace

// Can be called again, since the previous quad is released first. The graphics manager must
// already exist. On failure m_decalQuad stays null, which ReleaseDecalQuad accepts.
void SceneGraph::CreateDecalQuad() {
    ReleaseDecalQuad();
    GraphicsManager& graphics = *GraphicsManager::Get();
    // Without a material the quad names none: each decal draws with its own
    // anyway.
    m_decalMaterial = CreateBuiltInMaterial(nullptr);
    DecalQuadGeometry quad;
    BuildDecalQuad(quad);
    // The bounds of a unit square in the plane z = 0. The sphere sits at its middle and just
    // reaches the corners: sqrt(0.5 * 0.5 + 0.5 * 0.5) = 0.70710678.
    const Box3 box{vec3{0.0f, 0.0f, 0.0f}, vec3{1.0f, 1.0f, 0.0f}};
    const Sphere sphere{vec3{0.5f, 0.5f, 0.0f}, 0.70710678f};
    Mesh* mesh = graphics.CreateMesh();
    if (mesh != nullptr) {
        mesh->sphere = sphere;
        mesh->boxA = box;
        mesh->boxB = box;
        if (mesh->AddSubset(graphics, box, sphere, m_decalMaterial.Value(),
                            {quad.vertices, DecalQuadGeometry::kVertexCount, 0, kVERTTYPE_Mesh_Expand},
                            {quad.indices, DecalQuadGeometry::kVertexCount, false, kPrimitiveTriangleStrip}) ==
            nullptr) {
            // The mesh leaves the manager's list before it is destroyed, so the manager keeps no
            // pointer to a dead mesh. The same order holds wherever this code destroys a mesh.
            graphics.RemoveMesh(mesh);
            Mesh::Destroy(graphics, mesh);
            mesh = nullptr;
        }
    }
    m_decalQuad = mesh;
    if (m_decalQuad == nullptr) {
        Trace::Printf(TT_Render, TL_Error, "The decal quad could not be made; decals draw nothing");
        return;
    }
    // The decal snapshots draw the quad of the first scene graph that has
    // one.
    if (DecalSnapshot::DecalModel() == nullptr)
        DecalSnapshot::SetDecalModel(m_decalQuad);
}

// The snapshots' shared pointer is cleared before the mesh goes, but only if it names this quad,
// because another scene graph may have installed its own. Nulling the member at the end makes a
// second call harmless.
void SceneGraph::ReleaseDecalQuad() {
    if (m_decalQuad == nullptr)
        return;
    if (DecalSnapshot::DecalModel() == m_decalQuad)
        DecalSnapshot::SetDecalModel(nullptr);
    // A graphics manager that ended first destroyed the meshes it listed.
    GraphicsManager* graphics = GraphicsManager::Get();
    // RemoveMesh doubles as the ownership test: the mesh is destroyed only if the manager still
    // listed it, which prevents a second destruction.
    if (graphics != nullptr && graphics->RemoveMesh(m_decalQuad))
        Mesh::Destroy(*graphics, m_decalQuad);
    m_decalQuad = nullptr;
}

// A grid that already exists is kept, so repeated calls do no work. All the early returns come
// before AcquireDevice, and MakeOceanGrid reports its failures by returning normally, so each
// acquire meets its release.
void SceneGraph::CreateOceanGrid() {
    GraphicsManager* graphics = GraphicsManager::Get();
    if (m_oceanGrid != nullptr || graphics == nullptr || graphics->Device() == nullptr)
        return;
    // A level loads while the render thread owns the device.
    AcquireDevice();
    MakeOceanGrid(*graphics);
    ReleaseDevice();
}

// Runs with the device held by CreateOceanGrid. The grid members are filled in only once the mesh
// is complete; after a failure m_oceanGrid is still null and the next CreateOceanGrid tries again.
void SceneGraph::MakeOceanGrid(GraphicsManager& graphics) {
    m_oceanMaterial = CreateBuiltInMaterial("RenderOcean");
    const Material* material = m_oceanMaterial.GetIfResident();
    auto grid = std::make_unique<OceanGridGeometry>();
    BuildOceanGrid(*grid);
    const Sphere sphere{grid->centre, grid->radius};
    // Unlike the decal quad, the grid is not made without its material: m_oceanMesh hands the
    // material pointer on, and here it would be null.
    Mesh* mesh = material != nullptr ? graphics.CreateMesh() : nullptr;
    if (mesh != nullptr) {
        mesh->sphere = sphere;
        mesh->boxA = grid->bounds;
        mesh->boxB = grid->bounds;
        if (mesh->AddSubset(graphics, grid->bounds, sphere, m_oceanMaterial.Value(),
                            {grid->vertices, OceanGridGeometry::kVertexCount, 0, kVERTTYPE_Position},
                            {grid->indices, OceanGridGeometry::kTriangleCount * 3, false, kPrimitiveTriangleList}) ==
            nullptr) {
            graphics.RemoveMesh(mesh);
            Mesh::Destroy(graphics, mesh);
            mesh = nullptr;
        }
    }
    if (mesh == nullptr) {
        Trace::Printf(TT_Render, TL_Error, "The ocean grid could not be made; the level's sea draws nothing");
        return;
    }
    m_oceanGrid = mesh;
    // The geometry is freed when this function returns, so the rows are copied into the scene
    // graph. m_oceanMesh only points at the members set here and owns none of them, so it is valid
    // no longer than they are.
    std::copy(std::begin(grid->rows), std::end(grid->rows), m_oceanRows);
    m_oceanMaterials[0] = material;
    m_oceanMesh.mesh = m_oceanGrid;
    m_oceanMesh.materials = m_oceanMaterials;
    m_oceanMesh.materialCount = 1;
    m_oceanMesh.rows = m_oceanRows;
}

// The description is reset first, even when there is no grid, so it never points at a mesh that is
// being destroyed.
void SceneGraph::ReleaseOceanGrid() {
    m_oceanMesh = OceanMesh();
    if (m_oceanGrid == nullptr)
        return;
    GraphicsManager* graphics = GraphicsManager::Get();
    if (graphics != nullptr && graphics->RemoveMesh(m_oceanGrid))
        Mesh::Destroy(*graphics, m_oceanGrid);
    m_oceanGrid = nullptr;
}

void SceneGraph::OfferDecals(SceneFrame& frame) const {
    // A decal outside the culling view, or one the full arena cannot hold,
    // is left out; the frame goes on.
    for (const Decal* decal : m_decals)
        frame.AddDecal(*decal);
}

namespace {

// One volume's positions (with the far-face flag in w) and triangle list as
// device buffers.
template <class Geometry>
bool MakeVolume(GraphicsManager& graphics, const Geometry& geometry, VertexBufferRecord*& vertices,
                IndexBufferRecord*& indices, LightVolumeBuffers& out) {
    // Both buffers are attempted before either is checked. If just one succeeds, false is returned
    // and that buffer stays in the caller's reference, so the caller must release it.
    vertices = graphics.CreateVertexBuffer(kMEMTAG_SceneGraph, 0,
                                           {geometry.vertices, Geometry::kVertexCount, 0, kVERTTYPE_DeferredLight});
    indices =
        graphics.CreateIndexBuffer({geometry.indices, Geometry::kTriangleCount * 3, false, kPrimitiveTriangleList});
    // Emptied before the check, so a failure leaves no stale or half-filled volume for the lights
    // to read.
    out = LightVolumeBuffers();
    if (vertices == nullptr || indices == nullptr)
        return false;
    out.declaration = graphics.GetVertexDeclaration(kVERTTYPE_DeferredLight);
    out.vertices = vertices;
    out.indices = indices;
    out.indexCount = Geometry::kTriangleCount * 3;
    out.vertexCount = Geometry::kVertexCount;
    return out.Valid();
}

}  // namespace

// The two overloads are the way in for callers outside this source, since the template itself is
// local to it.
bool MakeLightVolumeBuffers(GraphicsManager& graphics, const PointLightVolumeGeometry& geometry,
                            VertexBufferRecord*& vertices, IndexBufferRecord*& indices, LightVolumeBuffers& out) {
    return MakeVolume(graphics, geometry, vertices, indices, out);
}

bool MakeLightVolumeBuffers(GraphicsManager& graphics, const ProjectedLightVolumeGeometry& geometry,
                            VertexBufferRecord*& vertices, IndexBufferRecord*& indices, LightVolumeBuffers& out) {
    return MakeVolume(graphics, geometry, vertices, indices, out);
}

// The buffers are recorded twice: in the members, which own them, and in the frame targets, where
// drawing finds them. Releasing first empties both members, so a failure below cannot leave old
// pointers behind.
void SceneGraph::CreateLightVolumes() {
    ReleaseLightVolumes();
    GraphicsManager& graphics = *GraphicsManager::Get();
    FrameTargets& targets = SceneFrameTargets();
    PointLightVolumeGeometry sphere;
    BuildPointLightVolume(sphere);
    ProjectedLightVolumeGeometry box;
    BuildProjectedLightVolume(box);
    // If the sphere fails, the box is not attempted. Whatever was made stays in the members, where
    // ReleaseLightVolumes finds it.
    const bool made = MakeLightVolumeBuffers(graphics, sphere, m_pointLightVolume.vertices, m_pointLightVolume.indices,
                                             targets.pointLightVolume) &&
                      MakeLightVolumeBuffers(graphics, box, m_projectedLightVolume.vertices,
                                             m_projectedLightVolume.indices, targets.projectedLightVolume);
    if (!made)
        Trace::Printf(TT_Render, TL_Error, "The light volumes could not be made; deferred lights draw nothing");
}

void SceneGraph::ReleaseLightVolumes() {
    FrameTargets& targets = SceneFrameTargets();
    GraphicsManager* graphics = GraphicsManager::Get();
    for (auto [volume, published] : {std::pair{&m_pointLightVolume, &targets.pointLightVolume},
                                     std::pair{&m_projectedLightVolume, &targets.projectedLightVolume}}) {
        // The published copy is cleared only while it still holds this scene graph's vertices, so
        // volumes published by another one survive. When both are null, clearing changes nothing
        // that matters.
        if (published->vertices == volume->vertices)
            *published = LightVolumeBuffers();
        // The buffers are tested one by one because a failed creation can leave only one of them.
        // Without a graphics manager the pointers are just dropped.
        if (graphics != nullptr) {
            if (volume->vertices != nullptr)
                graphics->ReleaseVertexBuffer(volume->vertices);
            if (volume->indices != nullptr)
                graphics->ReleaseIndexBuffer(volume->indices);
        }
        *volume = LightVolume();
    }
}

}  // namespace Yx
