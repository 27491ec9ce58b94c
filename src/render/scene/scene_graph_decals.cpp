// The scene graph's built-in device geometry: the decal quad (with the
// hand-off of its recent decals to the frames it builds) and the deferred
// lights' volumes.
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
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"

namespace Yx {

namespace {

// The quad's material: "RenderMesh" (Material's default), entered as a
// run-time instance that stays with the resource system. Without one the
// quad names no material: each decal draws with its own anyway.
MaterialRef CreateDecalMaterial() {
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    Rs_Descriptor& type = Material::StaticRsDescriptor();
    void* material = resources != nullptr ? type.manager->CreateObject(type) : nullptr;
    if (material == nullptr)
        return MaterialRef();
    const int32_t row = resources->AddInstance(&type, material);
    if (row < 0) {
        type.manager->DestroyObject(type, material);
        return MaterialRef();
    }
    return MaterialRef(RsRefFromRow(uint32_t(row)));
}

}  // namespace

void SceneGraph::CreateDecalQuad() {
    ReleaseDecalQuad();
    GraphicsManager& graphics = *GraphicsManager::Get();
    m_decalMaterial = CreateDecalMaterial();
    DecalQuadGeometry quad;
    BuildDecalQuad(quad);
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

void SceneGraph::ReleaseDecalQuad() {
    if (m_decalQuad == nullptr)
        return;
    if (DecalSnapshot::DecalModel() == m_decalQuad)
        DecalSnapshot::SetDecalModel(nullptr);
    // A graphics manager that ended first destroyed the meshes it listed.
    GraphicsManager* graphics = GraphicsManager::Get();
    if (graphics != nullptr && graphics->RemoveMesh(m_decalQuad))
        Mesh::Destroy(*graphics, m_decalQuad);
    m_decalQuad = nullptr;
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
    vertices = graphics.CreateVertexBuffer(kMEMTAG_SceneGraph, 0,
                                           {geometry.vertices, Geometry::kVertexCount, 0, kVERTTYPE_DeferredLight});
    indices =
        graphics.CreateIndexBuffer({geometry.indices, Geometry::kTriangleCount * 3, false, kPrimitiveTriangleList});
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

bool MakeLightVolumeBuffers(GraphicsManager& graphics, const PointLightVolumeGeometry& geometry,
                            VertexBufferRecord*& vertices, IndexBufferRecord*& indices, LightVolumeBuffers& out) {
    return MakeVolume(graphics, geometry, vertices, indices, out);
}

bool MakeLightVolumeBuffers(GraphicsManager& graphics, const ProjectedLightVolumeGeometry& geometry,
                            VertexBufferRecord*& vertices, IndexBufferRecord*& indices, LightVolumeBuffers& out) {
    return MakeVolume(graphics, geometry, vertices, indices, out);
}

void SceneGraph::CreateLightVolumes() {
    ReleaseLightVolumes();
    GraphicsManager& graphics = *GraphicsManager::Get();
    FrameTargets& targets = SceneFrameTargets();
    PointLightVolumeGeometry sphere;
    BuildPointLightVolume(sphere);
    ProjectedLightVolumeGeometry box;
    BuildProjectedLightVolume(box);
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
        if (published->vertices == volume->vertices)
            *published = LightVolumeBuffers();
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
