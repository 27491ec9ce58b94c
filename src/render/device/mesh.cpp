/*
 * Builds a mesh's subsets from vertex and index descriptions, tears them down again and totals the
 * bytes they hold. AddSubset makes one vertex stream and one index buffer through the graphics
 * manager and extends the mesh's lists only once both buffers and the declaration exist. Destroy
 * follows the same ownership down: each subset's buffers go to the manager, then the pool block,
 * then the mesh itself. The size of one material record is a process-wide atomic that
 * GetMemorySize reads.
 */
#include "render/device/mesh.h"

#include <atomic>

#include "core/memory.h"
#include "core/seam_registry.h"
#include "core/trace.h"
#include "platform/gfx/gfx_resource.h"
#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/render_pool.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_format.h"

namespace Yx {

namespace {

// One independent number with no other data published through it, so relaxed loads and stores are
// enough.
std::atomic<size_t> g_materialRecordBytes{0};

uint64_t DeviceBufferBytes(const gfx::Buffer* buffer) { return buffer != nullptr ? buffer->GetDesc().size : 0; }

}  // namespace

size_t MeshMaterialRecordBytes() { return g_materialRecordBytes.load(std::memory_order_relaxed); }

void SetMeshMaterialRecordBytes(size_t bytes) { g_materialRecordBytes.store(bytes, std::memory_order_relaxed); }
YX_SEAM("SetMeshMaterialRecordBytes", "render/device", g_materialRecordBytes.load(std::memory_order_relaxed) != 0);

// ---- MeshSubset

void* MeshSubset::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Mesh); }

void MeshSubset::operator delete(void* block) { Memory::Free(block); }

void MeshSubset::Destroy(GraphicsManager& graphics, MeshSubset* subset) {
    if (subset == nullptr)
        return;
    for (VertexBufferRecord*& stream : subset->streams)
        graphics.ReleaseVertexBuffer(stream);
    // The buffer records are reached through the subset, so they must be handed over before the
    // delete below.
    graphics.ReleaseIndexBuffer(subset->indices);
    delete subset;
}

// ---- Mesh

void* Mesh::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Mesh); }

void Mesh::operator delete(void* block) { Memory::Free(block); }

void Mesh::Destroy(GraphicsManager& graphics, Mesh* mesh) {
    if (mesh == nullptr)
        return;
    for (MeshSubset* subset : mesh->subsets)
        MeshSubset::Destroy(graphics, subset);
    graphics.Pool().Free(mesh->poolBlock);
    delete mesh;
}

MeshSubset* Mesh::AddSubset(GraphicsManager& graphics, const Box3& subsetBox, const Sphere& subsetSphere,
                            uint32_t material, const VertexDescription& vertices, const IndexDescription& indices) {
    int32_t materialIndex = materials.Find(RsRefBase(material));
    // The limit applies only to a material not yet listed, so a mesh with 64 materials can still
    // gain subsets that reuse one. A new material takes the current count as its index, 3 when 0
    // to 2 are taken, but is not pushed yet.
    if (materialIndex < 0) {
        if (materials.Count() >= kMaxMeshMaterials) {
            Trace::Printf(TT_Render, TL_Error, "Mesh::AddSubset: a mesh names at most %u materials", kMaxMeshMaterials);
            return nullptr;
        }
        materialIndex = int32_t(materials.Count());
    }
    if (graphics.Device() == nullptr) {
        Trace::Printf(TT_Render, TL_Error, "Mesh::AddSubset: no device to make the buffers on");
        return nullptr;
    }
    MeshSubset* subset = new MeshSubset();
    // The class's operator new is noexcept, so a failed allocation yields null here instead of
    // throwing.
    if (subset == nullptr)
        return nullptr;
    subset->materialIndex = uint8_t(materialIndex);
    subset->indices = graphics.CreateIndexBufferRecord();
    VertexBufferRecord* stream = graphics.CreateBufferRecord(kMEMTAG_Mesh);
    // Listed before it is filled, so that the Destroy on the failure path below releases it too.
    if (stream != nullptr)
        subset->streams.PushBack(stream);
    const bool made = subset->indices != nullptr && subset->indices->SetData(*graphics.Device(), indices) &&
                      stream != nullptr &&
                      stream->Fill(*graphics.Device(), vertices, kVertexBufferManaged, kMEMTAG_Mesh);
    if (made) {
        subset->vertexCount = stream->VertexCount();
        const VertexBufferRecord* const buffers[] = {stream};
        subset->declaration = graphics.GetVertexDeclarationForStreams(buffers, 1, nullptr);
    }
    if (!made || subset->declaration == nullptr) {
        Trace::Printf(TT_Render, TL_Error, "Mesh::AddSubset: the buffers of %u vertices and %u indices were not made",
                      vertices.count, indices.count);
        MeshSubset::Destroy(graphics, subset);
        return nullptr;
    }
    subset->box = subsetBox;
    subset->sphere = subsetSphere;
    // An index found in the list is below the count, so equality means the material is new.
    // Pushing it only now keeps a failed call from leaving an unused material behind.
    if (uint32_t(materialIndex) == materials.Count())
        materials.PushBack(RsRefBase(material));
    subsets.PushBack(subset);
    return subset;
}

uint64_t Mesh::GetMemorySize() const {
    uint64_t bytes = sizeof(Mesh) + uint64_t(materials.Count()) * MeshMaterialRecordBytes();
    for (const MeshSubset* subset : subsets) {
        bytes += sizeof(MeshSubset);
        for (const VertexBufferRecord* stream : subset->streams) {
            const VertexFormat* format = GetVertexFormat(stream->VertexType());
            bytes += sizeof(VertexFormat);
            bytes += format != nullptr ? uint64_t(format->elements.Count()) * sizeof(VertexElement) : 0;
            bytes += stream->Device() != nullptr ? DeviceBufferBytes(stream->Device()->Buffer()) : 0;
        }
        if (subset->indices != nullptr)
            bytes += DeviceBufferBytes(subset->indices->Buffer());
        bytes += subset->joints.Count();
        // Together with the loop below, two groups of 3 and 1 records add 6 * 2 + 4 * 24 = 108
        // bytes.
        bytes += 6 * uint64_t(subset->groups.Count());
        for (const Array<MeshGroupRecord>& group : subset->groups)
            bytes += uint64_t(group.Count()) * sizeof(MeshGroupRecord);
    }
    return bytes;
}

}  // namespace Yx
