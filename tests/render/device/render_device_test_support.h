// A graphics manager on a validating device, made for one test and
// destroyed with it (the device checked for objects left alive), and a
// recorder of texture unbinding.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/gfx_test_support.h"
#include "platform/gfx/validating_device.h"
#include "render/device/graphics_manager.h"
#include "render/device/render_context.h"
#include "render/device/shader_binding.h"
#include "render/device/texture.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"

namespace Yx::test {

// A slot's registers read back: the words live in a byte array they are
// only ever copied in and out of. Every copy lives as long as the reader,
// so a pointer answered stays readable.
class SlotRegisters {
public:
    // The slot's float registers; null without storage.
    const float* Floats(const ShaderSlot& slot) {
        if (slot.registers == nullptr)
            return nullptr;
        std::vector<float>& copy = m_copies.emplace_back(size_t(slot.registerCount) * 4);
        std::memcpy(copy.data(), slot.registers, copy.size() * sizeof(float));
        return copy.data();
    }
    // The first word of an integer slot.
    static int32_t FirstInt(const ShaderSlot& slot) {
        int32_t value = 0;
        std::memcpy(&value, slot.registers, sizeof value);
        return value;
    }

private:
    std::deque<std::vector<float>> m_copies;
};

class DeviceManager {
public:
    // The device alone unless flags say otherwise: no back-buffer target
    // listed among the textures.
    explicit DeviceManager(uint32_t width = 64, uint32_t height = 64, uint32_t flags = kDisplayDeviceOnly)
        : device(gfx::test::MakeDevice(width, height)) {
        int32_t w = int32_t(width);
        int32_t h = int32_t(height);
        manager = GraphicsManager::Create(w, h, flags, nullptr, device.get());
    }
    ~DeviceManager() {
        GraphicsManager::Destroy();
        gfx::test::DestroyExpectingNoLeaks(device);
    }
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    GraphicsManager* operator->() const { return manager; }
    gfx::LiveCount Live(gfx::ResourceKind kind, gfx::Pool pool) const { return device->Live(kind, pool); }
    // Objects alive of every kind in the default pool.
    uint64_t DefaultPoolObjects() const {
        uint64_t objects = 0;
        for (uint32_t kind = 0; kind < gfx::kResourceKindCount; ++kind)
            objects += device->Live(static_cast<gfx::ResourceKind>(kind), gfx::Pool::kDefault).objects;
        return objects;
    }

    std::unique_ptr<gfx::ValidatingDevice> device;
    GraphicsManager* manager = nullptr;
};

// A munged texture payload of one colour, side x side.
inline std::string TexturePayload(gfx::Device& device, uint32_t side) {
    Texture source;
    EXPECT_TRUE(source.Init(&device, 0, side, side, kTEXFMT_8888, 1, kTEXTYPE_Bitmap, true));
    MemFile file;
    BinaryStream out(file, false);
    EXPECT_TRUE(source.SaveToStream(out));
    return std::string(reinterpret_cast<const char*>(file.Data()), size_t(file.GetSize()));
}

// Counts every unbinding the manager asks of its render contexts.
struct UnbindLog {
    static inline int calls = 0;
    static inline const Texture* last = nullptr;
    static void Unbind(RenderContext&, Texture& texture) {
        ++calls;
        last = &texture;
    }
    static RenderContext* Context() {
        static RenderContext s_context;
        return &s_context;
    }
};

}  // namespace Yx::test
