// Helpers for tests that run on the validating device: a small device, a
// reference holder, a drawable scene, and the checks of traces and of
// objects left alive. Header-only, so that tests of any library can use it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "core/array.h"
#include "platform/gfx/shader_blob.h"
#include "platform/gfx/validating_device.h"
#include "support/test_support.h"

namespace Yx::gfx::test {

// A windowed device of width x height on the adapter.
inline std::unique_ptr<ValidatingDevice> MakeDevice(uint32_t width = 16, uint32_t height = 16,
                                                    const AdapterDescription& adapter = AdapterDescription(),
                                                    std::unique_ptr<Device> backend = nullptr) {
    PresentParams params;
    params.backBufferWidth = width;
    params.backBufferHeight = height;
    params.windowed = true;
    return CreateValidatingDevice(adapter, std::move(backend), params);
}

// Holds one reference and releases it.
template <typename T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* object) : m_object(object) {}
    ~Ref() { Reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    // For creation calls: releases what is held and answers the slot.
    T** Out() {
        Reset();
        return &m_object;
    }
    void Reset() {
        if (m_object != nullptr)
            m_object->Release();
        m_object = nullptr;
    }

private:
    T* m_object = nullptr;
};

// Lines joined as the trace prints them, each ending in '\n'.
inline std::string Lines(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines)
        text.append(line).push_back('\n');
    return text;
}

inline std::string TraceOf(const ValidatingDevice& device, uint64_t mask = kAllCalls) {
    return device.TraceText(mask).CStr();
}

// Fails naming every object left alive, then destroys the device.
inline void DestroyExpectingNoLeaks(std::unique_ptr<ValidatingDevice>& device) {
    if (device->LiveResourceCount() != 0) {
        Yx::test::TraceCapture capture;
        device->ReportLiveResources("objects left alive:");
        std::string lines;
        for (const Yx::test::TraceLine& line : capture.Lines())
            lines += line.text + "\n";
        ADD_FAILURE() << lines;
    }
    device.reset();
}

// A framed program of the stage with a stand-in body.
inline Array<uint8_t> ProgramBlob(ShaderStage stage) {
    static constexpr char kText[] = "#version 330 core\nvoid main() {}\n";
    Array<uint8_t> blob;
    WriteShaderBlob(stage, kText, sizeof kText - 1, blob);
    return blob;
}

// Everything one indexed draw needs: a quad of four vertices (position and
// colour, 16 bytes each) in a managed buffer, its six 16-bit indices, the
// declaration and a program. Bind() sets them on the device; DrawQuad()
// draws the two triangles.
struct QuadScene {
    static constexpr uint32_t kStride = 16;
    static constexpr uint32_t kVertices = 4;
    static constexpr uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};

    explicit QuadScene(Device& d) : device(d) {
        EXPECT_EQ(device.CreateVertexBuffer(kStride * kVertices, 0, Pool::kManaged, vertices.Out(), "quad vertices"),
                  Result::kOk);
        EXPECT_EQ(device.CreateIndexBuffer(sizeof kIndices, 0, Format::kIndex16, Pool::kManaged, indices.Out(),
                                           "quad indices"),
                  Result::kOk);
        void* data = nullptr;
        if (indices && indices->Lock(0, 0, 0, &data) == Result::kOk) {
            std::memcpy(data, kIndices, sizeof kIndices);
            indices->Unlock();
        }
        const VertexElement elements[] = {{0, 0, DeclType::kFloat3, DeclUsage::kPosition, 0},
                                          {0, 12, DeclType::kColour, DeclUsage::kColour, 0}};
        const uint32_t strides[] = {kStride};
        EXPECT_EQ(device.CreateVertexDeclaration(elements, 2, strides, 1, declaration.Out(), "quad layout"),
                  Result::kOk);
        const Array<uint8_t> vs = ProgramBlob(ShaderStage::kVertex);
        const Array<uint8_t> ps = ProgramBlob(ShaderStage::kPixel);
        EXPECT_EQ(device.CreateVertexShader(vs.Data(), vs.Count(), vertexShader.Out(), "quad vs"), Result::kOk);
        EXPECT_EQ(device.CreatePixelShader(ps.Data(), ps.Count(), pixelShader.Out(), "quad ps"), Result::kOk);
    }

    void Bind() {
        device.SetVertexDeclaration(declaration.Get());
        device.SetStreamSource(0, vertices.Get(), 0, kStride);
        device.SetIndices(indices.Get());
        device.SetVertexShader(vertexShader.Get());
        device.SetPixelShader(pixelShader.Get());
    }

    Result DrawQuad() { return device.DrawIndexedPrimitive(PrimitiveType::kTriangleList, 0, 0, kVertices, 0, 2); }

    Device& device;
    Ref<VertexBuffer> vertices;
    Ref<IndexBuffer> indices;
    Ref<VertexDeclaration> declaration;
    Ref<Shader> vertexShader;
    Ref<Shader> pixelShader;
};

}  // namespace Yx::gfx::test
