// Draws per second of a small indexed mesh (a 4 x 4 grid of quads, 18
// triangles) with one state change per draw, at 256 x 144: through the
// validating device alone (which draws no pixels) and through the same
// device in front of the GL backend on the software rasteriser, so that the
// cost of drawing for real reads as a ratio. The GL case is skipped where
// the machine has no GL.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/array.h"
#include "platform/gfx/gl_device.h"
#include "platform/gfx/shader_blob.h"
#include "platform/gfx/validating_device.h"

namespace {

using namespace Yx;
using namespace Yx::gfx;

// Times frames of 100 indexed draws on a device made either with no backend or with the GL one.
// Draws does the work for both benchmarks: it creates the device, has Mesh build the buffers,
// declaration and shaders, binds them once, and then runs whole frames in the timed loop. The mesh
// is released while the device still exists.
constexpr uint32_t kWidth = 256;
constexpr uint32_t kHeight = 144;
constexpr uint32_t kDrawsPerFrame = 100;
constexpr uint32_t kGrid = 4;
// A grid of 4 cells a side has 5 x 5 = 25 vertices and 4 x 4 x 2 = 32 triangles.
constexpr uint32_t kVertices = (kGrid + 1) * (kGrid + 1);
constexpr uint32_t kTriangles = kGrid * kGrid * 2;

constexpr char kVertexText[] =
    "#version 330 core\n"
    "layout(location = 0) in vec3 a_position;\n"
    "layout(location = 4) in vec4 a_colour;\n"
    "out vec4 v_colour;\n"
    "void main() { gl_Position = vec4(a_position, 1.0); v_colour = a_colour; }\n";
constexpr char kPixelText[] =
    "#version 330 core\n"
    "in vec4 v_colour;\n"
    "out vec4 o_colour;\n"
    "void main() { o_colour = v_colour; }\n";

// The pointers start null, so that Release can tell what Make never got to.
struct Mesh {
    VertexBuffer* vertices = nullptr;
    IndexBuffer* indices = nullptr;
    VertexDeclaration* declaration = nullptr;
    Shader* vertexShader = nullptr;
    Shader* pixelShader = nullptr;

    // Stops at the first creation that fails and returns false without freeing anything, so the
    // caller must call Release on either result.
    bool Make(Device& device) {
        struct Vertex {
            float x, y, z;
            uint32_t colour;
        };
        if (device.CreateVertexBuffer(kVertices * sizeof(Vertex), 0, Pool::kManaged, &vertices) != Result::kOk ||
            device.CreateIndexBuffer(kTriangles * 3 * 2, 0, Format::kIndex16, Pool::kManaged, &indices) !=
                Result::kOk)
            return false;
        void* data = nullptr;
        vertices->Lock(0, 0, 0, &data);
        auto* v = static_cast<Vertex*>(data);
        // Positions go straight to clip space: x = 0 gives -0.25 and x = 4 gives 0.25, a quarter
        // of the target each way, or 64 x 36 pixels. The colour steps by 60 so that the largest, 4
        // x 60 = 240, still fits its byte.
        for (uint32_t y = 0; y <= kGrid; ++y)
            for (uint32_t x = 0; x <= kGrid; ++x)
                *v++ = {float(x) / kGrid * 0.5f - 0.25f, float(y) / kGrid * 0.5f - 0.25f, 0.5f,
                        0xFF000000u | (x * 60) << 16 | (y * 60) << 8};
        vertices->Unlock();
        indices->Lock(0, 0, 0, &data);
        auto* i = static_cast<uint16_t*>(data);
        for (uint32_t y = 0; y < kGrid; ++y)
            for (uint32_t x = 0; x < kGrid; ++x) {
                // Vertices lie 5 to a row, so the cell at x = 1, y = 2 has corner 11 and the
                // triangles 11, 12, 16 and 16, 12, 17. The last cell reaches 18 + 6 = 24, the last
                // vertex.
                const auto corner = static_cast<uint16_t>(y * (kGrid + 1) + x);
                const uint16_t quad[6] = {corner, uint16_t(corner + 1), uint16_t(corner + kGrid + 1),
                                          uint16_t(corner + kGrid + 1), uint16_t(corner + 1),
                                          uint16_t(corner + kGrid + 2)};
                std::memcpy(i, quad, sizeof quad);
                i += 6;
            }
        indices->Unlock();
        // The colour starts at byte 12, after three 4-byte floats; these offsets must follow the
        // layout of Vertex.
        const VertexElement elements[] = {{0, 0, DeclType::kFloat3, DeclUsage::kPosition, 0},
                                          {0, 12, DeclType::kColour, DeclUsage::kColour, 0}};
        const uint32_t strides[] = {sizeof(Vertex)};
        Array<uint8_t> vs;
        Array<uint8_t> ps;
        WriteShaderBlob(ShaderStage::kVertex, kVertexText, sizeof kVertexText - 1, vs);
        WriteShaderBlob(ShaderStage::kPixel, kPixelText, sizeof kPixelText - 1, ps);
        return device.CreateVertexDeclaration(elements, 2, strides, 1, &declaration) == Result::kOk &&
               device.CreateVertexShader(vs.Data(), vs.Count(), &vertexShader) == Result::kOk &&
               device.CreatePixelShader(ps.Data(), ps.Count(), &pixelShader) == Result::kOk;
    }
    void Release() {
        Resource* all[] = {vertices, indices, declaration, vertexShader, pixelShader};
        for (Resource* r : all)
            if (r != nullptr)
                r->Release();
    }
};

void Draws(benchmark::State& state, bool drawing) {
    // Holds Mesa's llvmpipe rasteriser to one worker thread. The driver reads this from the
    // environment as it starts, so it must be set before the device is created.
    setenv("LP_NUM_THREADS", "1", 1);
    PresentParams params;
    params.backBufferWidth = kWidth;
    params.backBufferHeight = kHeight;
    params.windowed = true;
    std::unique_ptr<ValidatingDevice> device = drawing ? CreateCheckedGlDevice(params, GlProvider::kSurfaceless)
                                                       : CreateValidatingDevice(AdapterDescription(), nullptr, params);
    if (device == nullptr) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    device->SetStrict(false);
    Mesh mesh;
    if (mesh.Make(*device)) {
        device->SetVertexDeclaration(mesh.declaration);
        // The stride of 16 is sizeof(Vertex), a type local to Make; the two must change together.
        device->SetStreamSource(0, mesh.vertices, 0, 16);
        device->SetIndices(mesh.indices);
        device->SetVertexShader(mesh.vertexShader);
        device->SetPixelShader(mesh.pixelShader);
        device->SetRenderState(RenderState::kCullMode, uint32_t(Cull::kNone));
        for (auto _ : state) {
            device->BeginScene();
            device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
            // Even draws use the mask 0xF and odd ones 0x7. With 100 draws a frame ends on 0x7 and
            // the next starts on 0xF, so the first draw of a later frame is a change too.
            for (uint32_t i = 0; i < kDrawsPerFrame; ++i) {
                // One state change per draw.
                device->SetRenderState(RenderState::kColourWriteEnable, (i & 1) ? 0x7 : 0xF);
                device->DrawIndexedPrimitive(PrimitiveType::kTriangleList, 0, 0, kVertices, 0, kTriangles);
            }
            device->EndScene();
            device->Present();
        }
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDrawsPerFrame);
    } else {
        state.SkipWithError("the mesh could not be made");
    }
    // Runs after a failed Make too, to free whatever it had created.
    mesh.Release();
}

void BM_DrawsValidatingOnly(benchmark::State& state) { Draws(state, false); }
void BM_DrawsValidatingOverGl(benchmark::State& state) { Draws(state, true); }

// Wall time: the rasteriser works on threads of its own.
BENCHMARK(BM_DrawsValidatingOnly)->UseRealTime();
BENCHMARK(BM_DrawsValidatingOverGl)->UseRealTime();

}  // namespace
