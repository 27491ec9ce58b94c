// Fuzz target of the munged mesh reader: the input's first byte and the
// next three give the length of the structure stream (little-endian, 24
// bits), the rest after it is the data stream; the first byte's bit 0 reads
// the structure big-endian. Nothing may crash or read past either stream; an
// accepted mesh has every index below the vertex count of its subset's
// streams, and what it writes reads back and writes the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/trace.h"
#include "platform/gfx/gfx_resource.h"
#include "platform/gfx/gfx_types.h"
#include "platform/gfx/validating_device.h"
#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/mesh.h"
#include "render/device/vertex_buffer.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"

namespace {

using namespace Yx;

class WordRefs final : public MeshRefCodec {
public:
    bool ReadRef(BinaryStream& in, uint32_t& ref) override { return in.ReadU32(ref) == 1; }
    bool WriteRef(BinaryStream& out, uint32_t ref) override { return out.WriteU32(ref) == 1; }
};

GraphicsManager& Graphics() {
    static std::unique_ptr<gfx::ValidatingDevice> device = [] {
        gfx::PresentParams params;
        params.backBufferWidth = 16;
        params.backBufferHeight = 16;
        params.windowed = true;
        return gfx::CreateValidatingDevice(gfx::AdapterDescription(), nullptr, params);
    }();
    static GraphicsManager* manager = [] {
        Trace::SetDebugOutput(false);
        int32_t width = 16;
        int32_t height = 16;
        return GraphicsManager::Create(width, height, 0, nullptr, device.get());
    }();
    return *manager;
}

// The largest index of a subset, read back through a read-only lock.
uint32_t LargestIndex(const IndexBufferRecord& indices) {
    void* data = nullptr;
    gfx::IndexBuffer* buffer = indices.Buffer();
    if (buffer == nullptr || buffer->Lock(0, 0, gfx::kLockReadOnly, &data) != gfx::Result::kOk)
        std::abort();
    uint32_t largest = 0;
    for (uint32_t i = 0; i < indices.Count(); ++i)
        largest = std::max(largest, indices.Is32Bit() ? static_cast<const uint32_t*>(data)[i]
                                                      : uint32_t(static_cast<const uint16_t*>(data)[i]));
    buffer->Unlock();
    return largest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    GraphicsManager& graphics = Graphics();
    const size_t structureBytes = std::min<size_t>(size - 4, data[1] | data[2] << 8 | data[3] << 16);
    MemFile structure(const_cast<uint8_t*>(data + 4), structureBytes, false, false);
    MemFile bytes(const_cast<uint8_t*>(data + 4 + structureBytes), size - 4 - structureBytes, false, false);
    BinaryStream in(structure, (data[0] & 1) != 0);
    BinaryStream raw(bytes, false);
    WordRefs refs;
    Mesh* mesh = graphics.CreateMesh();
    if (mesh->Read(graphics, in, raw, refs)) {
        for (const MeshSubset* subset : mesh->subsets) {
            uint32_t vertices = UINT32_MAX;
            for (const VertexBufferRecord* stream : subset->streams)
                vertices = std::min(vertices, stream->VertexCount());
            if (subset->streams.IsEmpty() || LargestIndex(*subset->indices) >= vertices)
                std::abort();
        }
        // What was accepted writes a mesh that reads back and writes the
        // same bytes again (a group name without its terminator gains one).
        MemFile structureOut;
        MemFile bytesOut;
        BinaryStream out(structureOut, (data[0] & 1) != 0);
        BinaryStream outBytes(bytesOut, false);
        if (!mesh->Write(out, outBytes, refs) || uint64_t(bytesOut.GetSize()) > bytes.GetSize())
            std::abort();
        structureOut.Seek(0, File::kSeekBegin);
        bytesOut.Seek(0, File::kSeekBegin);
        Mesh* again = graphics.CreateMesh();
        MemFile structureAgain;
        MemFile bytesAgain;
        BinaryStream outAgain(structureAgain, (data[0] & 1) != 0);
        BinaryStream outBytesAgain(bytesAgain, false);
        if (!again->Read(graphics, out, outBytes, refs) || !again->Write(outAgain, outBytesAgain, refs) ||
            structureAgain.GetSize() != structureOut.GetSize() || bytesAgain.GetSize() != bytesOut.GetSize() ||
            std::memcmp(structureAgain.Data(), structureOut.Data(), size_t(structureOut.GetSize())) != 0 ||
            std::memcmp(bytesAgain.Data(), bytesOut.Data(), size_t(bytesOut.GetSize())) != 0)
            std::abort();
        graphics.RemoveMesh(again);
        Mesh::Destroy(graphics, again);
    }
    graphics.RemoveMesh(mesh);
    Mesh::Destroy(graphics, mesh);
    graphics.FlushDeferredReleases();
    return 0;
}
