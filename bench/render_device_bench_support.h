// The render-device benchmarks' manager: a graphics manager on a small
// validating device (no backend), made for one benchmark and destroyed with
// it, every pending release flushed first.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/gfx/validating_device.h"
#include "render/device/graphics_manager.h"

namespace Yx::bench {

struct DeviceManager {
    DeviceManager() {
        gfx::PresentParams params;
        params.backBufferWidth = 16;
        params.backBufferHeight = 16;
        params.windowed = true;
        device = gfx::CreateValidatingDevice(gfx::AdapterDescription(), nullptr, params);
        int32_t width = 16;
        int32_t height = 16;
        manager = GraphicsManager::Create(width, height, 0, nullptr, device.get());
    }
    ~DeviceManager() {
        manager->FlushDeferredReleases();
        GraphicsManager::Destroy();
        device.reset();
    }
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    std::unique_ptr<gfx::ValidatingDevice> device;
    GraphicsManager* manager = nullptr;
};

}  // namespace Yx::bench
