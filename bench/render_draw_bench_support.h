// The draw benchmarks' stage: the resource system, a graphics manager on a
// validating device (no backend, its call trace off) and a render context
// whose library holds stand-in programs of the given names binding the
// given variables; resident meshes and materials in resource rows. Made for
// one benchmark and torn down with it: the rows go with the resource system
// while the manager still holds the device.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/material.h"
#include "render/device/mesh.h"
#include "render/device/render_context.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_format.h"
#include "render_device_bench_support.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_system.h"
#include "support/fixtures/draw_programs.h"

namespace Yx::bench {

class DrawStage {
public:
    DrawStage(const std::vector<std::string>& programNames, const std::vector<test::DrawVariable>& variables) {
        Rs_Init();
#ifdef YX_GAME_DATA_ROOT
        dataRoot = std::make_unique<BuildDataRoot>();
#endif
        devices = std::make_unique<DeviceManager>();
        test::LoadDrawPrograms(*library, programs, programNames, variables, devices->device.get());
        context = std::make_unique<RenderContext>(devices->device.get(), library.get(), &programs);
        devices->device->BeginScene();
    }
    ~DrawStage() {
        devices->device->EndScene();
        context.reset();
        library.reset();
        Rs_ClearMountedFiles();
        Rs_Shutdown();
#ifdef YX_GAME_DATA_ROOT
        dataRoot.reset();
#endif
        devices->manager->FlushDeferredReleases();
        devices.reset();
    }
    DrawStage(const DrawStage&) = delete;
    DrawStage& operator=(const DrawStage&) = delete;

#ifdef YX_GAME_DATA_ROOT
    // Whether the build's data root was there for the manager.
    bool HasDataRoot() const { return dataRoot->ready; }
#endif
    GraphicsManager& Graphics() const { return *devices->manager; }
    gfx::ValidatingDevice& Device() const { return *devices->device; }
    uint64_t Calls() const { return devices->device->CurrentFrameCounters().calls; }
    uint64_t Draws() const { return devices->device->CurrentFrameCounters().draws; }

    // A material drawn in every pass with shader, in a resource row.
    RsRef<Material> AddMaterial(const char* shader) {
        auto* material = new Material;
        material->SetShaderName(shader);
        material->passMask = 0xFFFFFFFFu;
        return RsRef<Material>(RsRefFromRow(uint32_t(Rs_InstanceMgr::Get()->AddInstance(&Material::StaticRsDescriptor(), material))));
    }
    // A mesh of one part, a crossed pair of upright quads (8 positions, 4
    // triangles) of material, in a resource row; highestJoint > 0 makes it
    // skin with that many joints + 1.
    RsRef<Mesh> AddCrossedQuads(const RsRef<Material>& material, uint16_t highestJoint = 0) {
        GraphicsManager& graphics = Graphics();
        Mesh* mesh = graphics.CreateMesh();
        auto* part = new MeshSubset();
        const float positions[8][3] = {{-1, 0, 0}, {1, 0, 0}, {-1, 2, 0}, {1, 2, 0},
                                       {0, 0, -1}, {0, 0, 1}, {0, 2, -1}, {0, 2, 1}};
        VertexDescription vertices;
        vertices.data = positions;
        vertices.count = 8;
        vertices.vertexType = kVERTTYPE_Position;
        part->streams.PushBack(graphics.CreateVertexBuffer(kMEMTAG_Mesh, kVertexBufferManaged, vertices));
        const uint16_t triangles[12] = {0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7};
        IndexDescription indices;
        indices.data = triangles;
        indices.count = 12;
        indices.is32Bit = false;
        part->indices = graphics.CreateIndexBuffer(indices);
        part->vertexCount = 8;
        part->maxJoint = highestJoint;
        part->declaration = graphics.GetVertexDeclarationForStreams(part->streams.Data(), 1, nullptr);
        mesh->subsets.PushBack(part);
        mesh->materials.PushBack(RsRefBase(material.Value()));
        mesh->boxB = Box3(vec3(-1, 0, -1), vec3(1, 2, 1));
        return RsRef<Mesh>(RsRefFromRow(uint32_t(Rs_InstanceMgr::Get()->AddInstance(&Mesh::StaticRsDescriptor(), mesh))));
    }

#ifdef YX_GAME_DATA_ROOT
    std::unique_ptr<BuildDataRoot> dataRoot;
#endif
    std::unique_ptr<DeviceManager> devices;
    std::unique_ptr<ShaderLibrary> library = std::make_unique<ShaderLibrary>();
    ShaderProgramTable programs;
    std::unique_ptr<RenderContext> context;
};

}  // namespace Yx::bench
