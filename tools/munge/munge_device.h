// A graphics manager on a validating device for the tools that munge
// graphics resources without a window: their buffers are made, locked and
// written through the engine's own writers. When a manager exists already
// (a test made one) it is used and left alone.
//
// Threading: the tool's main thread, which becomes the device thread.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/gfx/validating_device.h"
#include "render/device/graphics_manager.h"

namespace Yx::tools {

class MungeDevice {
public:
    MungeDevice() {
        if (GraphicsManager::Get() != nullptr)
            return;
        gfx::PresentParams params;
        params.backBufferWidth = 16;
        params.backBufferHeight = 16;
        params.windowed = true;
        m_device = gfx::CreateValidatingDevice(gfx::AdapterDescription(), nullptr, params);
        int32_t width = 16, height = 16;
        if (m_device != nullptr)
            GraphicsManager::Create(width, height, kDisplayDeviceOnly, nullptr, m_device.get());
    }
    ~MungeDevice() {
        if (m_device != nullptr)
            GraphicsManager::Destroy();
    }
    MungeDevice(const MungeDevice&) = delete;
    MungeDevice& operator=(const MungeDevice&) = delete;
    GraphicsManager* Graphics() const { return GraphicsManager::Get(); }

private:
    std::unique_ptr<gfx::ValidatingDevice> m_device;
};

}  // namespace Yx::tools
