// The graphics manager's default resources: the screen quad, the sky box
// made at run time, and the textures and models draw code falls back on,
// all asked of the resource system at start-up and given back at the end.
#include <cmath>

#include "core/shapes.h"
#include "core/trace.h"
#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/material.h"
#include "render/device/mesh.h"
#include "render/device/render_context.h"
#include "render/device/render_enums.h"
#include "render/device/shader_id.h"
#include "render/device/shader_library.h"
#include "render/device/shader_program_table.h"
#include "render/device/texture.h"
#include "render/device/vertex_buffer.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"

namespace Yx {

namespace {

// In DefaultTextureIndex order, then the cursor (acquired, not kept).
constexpr const char* kDefaultTextureNames[GraphicsManager::kDefaultTextureObjects + 1] = {
    "Renderer/Textures/Common/White.dds",   "Renderer/Textures/Common/Black.dds",
    "Renderer/Textures/Common/Gray.dds",    "Renderer/Textures/Common/Grid.dds",
    "Renderer/Textures/Common/Default_Norm.dds", "Renderer/Textures/Common/Noise.dds",
    "Renderer/Textures/Common/Cursor.dds"};
// The position here is the index into m_defaultModelRefs and m_defaultModels. The box has to stay
// first, because LoadDefaultResources takes m_boxModel from entry 0.
constexpr const char* kDefaultModelNames[GraphicsManager::kDefaultModelCount] = {
    "Renderer/Model/Box.dae", "Renderer/Model/Sphere.dae", "Renderer/Model/Cylinder.dae", "Renderer/Model/Cone.dae",
    "Renderer/Model/Capsule.dae"};
constexpr const char* kSkyDomeName = "Renderer/Model/SkyDome";
// The slot just past the kept textures. Loops that run while i <= kDefaultTextureObjects include
// the cursor; those with < leave it out.
constexpr uint32_t kCursorTexture = GraphicsManager::kDefaultTextureObjects;

// Four vertices for each of the six sides of a cube from -1 to 1, in the order y = -1, y = 1, z =
// -1, x = 1, z = 1, x = -1. Corners are repeated so that each side has its own four.
constexpr float kSkyBoxVertices[24 * 3] = {
    -1, -1, -1, 1, -1, -1, -1, -1, 1,  1, -1, 1,  -1, 1,  -1, 1,  1,  -1, -1, 1,  1, 1,  1,  1,
    1,  -1, -1, -1, -1, -1, 1, 1,  -1, -1, 1,  -1, 1,  -1, 1,  1,  -1, -1, 1,  1,  1, 1,  1,  -1,
    -1, -1, 1,  1, -1, 1,  -1, 1,  1,  1,  1,  1,  -1, -1, -1, -1, -1, 1,  -1, 1,  -1, -1, 1, 1};
// Six indices a side: side f uses vertices 4f to 4f + 3. The triangles are wound to face the
// inside, where the viewer of a sky stands. On the side y = -1, triangle 2, 3, 0 has the edges (2,
// 0, 0) and (0, 0, -2), whose cross product (0, 4, 0) points up into the box.
constexpr uint16_t kSkyBoxIndices[36] = {2,  3,  0,  1,  0,  3,  5,  7,  4,  6,  4,  7,  8,  10, 9,  11, 9,  10,
                                         12, 14, 13, 15, 13, 14, 16, 18, 17, 19, 17, 18, 20, 22, 21, 23, 21, 22};

// Asks for a mesh's materials at priority 100 unless a foreground request
// is already out.
void RequestMaterials(const Mesh& mesh) {
    // Needs a resource system; LoadDefaultResources gets here only after checking that there is
    // one.
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    for (const RsRefBase& material : mesh.materials) {
        // A mesh may carry material references that are unset or whose row is no longer valid;
        // neither can be looked up.
        if (!material.IsValid() || !resources->IsValidRow(material.Row()))
            continue;
        // The background bit counts only together with the requested bit: a material never asked
        // for is requested, one asked for in the background is requested again, and one asked for
        // in the foreground is left alone.
        const uint32_t state = resources->State(material.Row());
        const bool requested = (state & Rs_InstanceMgr::kStateRequested) != 0;
        if (!requested || (state & Rs_InstanceMgr::kStateBackground) != 0)
            resources->RequestInstance(material.Row(), Material::StaticRsDescriptor(), kRsPriorityPrefetch, false,
                                       false, false);
    }
}

}  // namespace

// The bound is inclusive because the cursor's name follows the kept ones. A larger index gives
// null.
const char* GraphicsManager::DefaultTextureName(uint32_t index) {
    return index <= kDefaultTextureObjects ? kDefaultTextureNames[index] : nullptr;
}

const char* GraphicsManager::DefaultModelName(uint32_t index) {
    return index < kDefaultModelCount ? kDefaultModelNames[index] : nullptr;
}

// The vertex record alone marks the quad as made, so a repeated call makes nothing.
// ReleaseDefaultResources clears it, and a later load builds the quad again.
bool GraphicsManager::CreateScreenQuad() {
    if (m_screenQuadVertices != nullptr)
        return true;
    // The corners run round the unit square: (0, 0), (0, 1), (1, 1), (1, 0). The strip 0, 1, 3, 2
    // gives the triangles 0, 1, 3 and 1, 3, 2, which meet along the diagonal 1-3 and fill the
    // square. In plain order 0, 1, 2, 3 the two would overlap and leave a part uncovered.
    static constexpr float kCorners[12] = {0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0};
    static constexpr uint16_t kStrip[4] = {0, 1, 3, 2};
    m_screenQuadVertices =
        CreateVertexBuffer(kMEMTAG_Mesh, kVertexBufferManaged, {kCorners, 4, 0, kVERTTYPE_Position});
    m_screenQuadIndices = CreateIndexBuffer({kStrip, 4, false, kPrimitiveTriangleStrip});
    return m_screenQuadVertices != nullptr && m_screenQuadIndices != nullptr;
}

// The mesh belongs to the caller until it is entered in the resource system. Null means that
// nothing is left behind.
Mesh* GraphicsManager::CreateSkyBoxMesh(uint32_t materialRef) {
    Mesh* mesh = CreateMesh();
    if (mesh == nullptr)
        return nullptr;
    const Box3 box{vec3{-1.0f, -1.0f, -1.0f}, vec3{1.0f, 1.0f, 1.0f}};
    // The radius is the distance from the centre to a corner such as (1, 1, 1): the square root of
    // 3, about 1.73.
    const Sphere sphere{vec3{0.0f, 0.0f, 0.0f}, std::sqrt(3.0f)};
    mesh->sphere = sphere;
    mesh->boxA = box;
    mesh->boxB = box;
    if (mesh->AddSubset(*this, box, sphere, materialRef, {kSkyBoxVertices, 24, 0, kVERTTYPE_Position},
                        {kSkyBoxIndices, 36, false, kPrimitiveTriangleList}) == nullptr) {
        // Taken off the manager's books before it is destroyed, so that DestroyListedMeshes cannot
        // meet it again.
        RemoveMesh(mesh);
        Mesh::Destroy(*this, mesh);
        return nullptr;
    }
    return mesh;
}

// Works in stages: resolve the references, enter the two run-time instances, request the loads,
// then acquire. Without a resource system only the screen quad is made, and the default pointers
// keep the values they had.
void GraphicsManager::LoadDefaultResources() {
    // Shader files, textures and models all come through the resource
    // system.
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    if (resources != nullptr)
        LoadShaderFileList();
    CreateScreenQuad();
    if (resources == nullptr) {
        Trace::Printf(TT_Render, TL_Info, "No resource system: no shader files or default resources");
        return;
    }
    for (uint32_t i = 0; i <= kDefaultTextureObjects; ++i)
        m_defaultTextureRefs[i] = TextureRef::Resolve(kDefaultTextureNames[i]);
    for (uint32_t i = 0; i < kDefaultModelCount; ++i)
        m_defaultModelRefs[i] = RsRef<Mesh>::Resolve(kDefaultModelNames[i]);

    // The sky box and its material are entered as run-time instances.
    Rs_Descriptor& materialType = Material::StaticRsDescriptor();
    // The object comes from the type's own manager. A negative row means that the resource system
    // did not take it, so it goes back to that same manager.
    if (void* material = materialType.manager->CreateObject(materialType)) {
        static_cast<Material*>(material)->SetShaderName("RenderSkyBox");
        const int32_t row = resources->AddInstance(&materialType, material);
        if (row >= 0)
            m_skyBoxMaterialRef = RsRef<Material>(RsRefFromRow(uint32_t(row)));
        else
            materialType.manager->DestroyObject(materialType, material);
    }
    // A material that could not be entered does not stop the sky box; the mesh is then built with
    // the reference's value as it stands.
    if (Mesh* skyBox = CreateSkyBoxMesh(m_skyBoxMaterialRef.Value())) {
        const int32_t row = resources->AddInstance(&Mesh::StaticRsDescriptor(), skyBox);
        if (row >= 0) {
            m_skyBoxRef = RsRef<Mesh>(RsRefFromRow(uint32_t(row)));
        } else {
            RemoveMesh(skyBox);
            Mesh::Destroy(*this, skyBox);
        }
    }
    m_skyDomeRef = RsRef<Mesh>::Resolve(kSkyDomeName);

    // Requests for all the defaults go out before the first Acquire below.
    for (uint32_t i = 0; i <= kDefaultTextureObjects; ++i) {
        m_defaultTextureRefs[i].RequestLoad(3);
        if (i == kDefaultTextureNoise)
            m_defaultTextureRefs[i].RequestLoad(3);
    }
    for (const RsRef<Mesh>& model : m_defaultModelRefs)
        model.RequestLoad(3);
    m_skyBoxRef.RequestLoad(3);
    m_skyDomeRef.RequestLoad(3);

    // Draw code falls back on these or skips its pass without them: a data
    // root that lacks one says so once here rather than drawing wrongly
    // in silence.
    for (uint32_t i = 0; i < kDefaultTextureObjects; ++i) {
        // A null entry stays null on purpose: ReleaseDefaultResources reads it as a sign that
        // there is nothing to give back for this index.
        m_defaultTextureObjects[i] = m_defaultTextureRefs[i].Acquire();
        if (m_defaultTextureObjects[i] == nullptr)
            Trace::Printf(TT_Render, TL_Warning, "Default texture %s is missing: the draws that need it are skipped",
                          kDefaultTextureNames[i]);
    }
    m_cursorTexture = m_defaultTextureRefs[kCursorTexture].Acquire();
    for (uint32_t i = 0; i < kDefaultModelCount; ++i)
        m_defaultModels[i] = m_defaultModelRefs[i].Acquire();
    // A second pointer to entry 0 without an acquire of its own, so the release code only sets it
    // to null.
    m_boxModel = m_defaultModels[0];
    m_skyBox = m_skyBoxRef.Acquire();
    m_skyDome = m_skyDomeRef.Acquire();
    for (Mesh* sky : {m_skyBox, m_skyDome})
        if (sky != nullptr)
            RequestMaterials(*sky);
}

// The object pointers tell which acquires succeeded, so they are cleared only after the releases.
// A second call finds them null and gives no instance back twice.
void GraphicsManager::ReleaseDefaultResources() {
    // Only what was acquired is given back.
    if (m_skyBox != nullptr)
        m_skyBoxRef.ReleaseInstance();
    if (m_skyDome != nullptr)
        m_skyDomeRef.ReleaseInstance();
    for (uint32_t i = 0; i < kDefaultTextureObjects; ++i)
        if (m_defaultTextureObjects[i] != nullptr)
            m_defaultTextureRefs[i].ReleaseInstance();
    if (m_cursorTexture != nullptr)
        m_defaultTextureRefs[kCursorTexture].ReleaseInstance();
    for (uint32_t i = 0; i < kDefaultModelCount; ++i)
        if (m_defaultModels[i] != nullptr)
            m_defaultModelRefs[i].ReleaseInstance();
    // The references are dropped only now, since each ReleaseInstance above goes through one.
    for (TextureRef& texture : m_defaultTextureRefs)
        texture = TextureRef();
    for (RsRef<Mesh>& model : m_defaultModelRefs)
        model = RsRef<Mesh>();
    m_skyBoxRef = RsRef<Mesh>();
    m_skyDomeRef = RsRef<Mesh>();
    for (Texture*& texture : m_defaultTextureObjects)
        texture = nullptr;
    for (Mesh*& model : m_defaultModels)
        model = nullptr;
    m_cursorTexture = nullptr;
    m_skyBox = nullptr;
    m_skyDome = nullptr;
    m_boxModel = nullptr;
    // Both calls leave the member null. The vertex record waits in the release lists, while the
    // index record goes at once if this is the device thread.
    ReleaseVertexBuffer(m_screenQuadVertices);
    ReleaseIndexBuffer(m_screenQuadIndices);
    ReleaseShaders();
}

// Empties the shader id table, the programs and the file data. The program table and the shader
// library themselves stay in place.
void GraphicsManager::ReleaseShaders() {
    ShaderId::ResetTable();
    m_programs->Clear();
    m_shaders->FreeFileData();
}

}  // namespace Yx
