// The render-device benchmarks' manager: a graphics manager on a small
// validating device (no backend), made for one benchmark and destroyed with
// it, every pending release flushed first.
#pragma once
#include <cstdint>
#include <memory>

#include "core/string.h"
#include "platform/gfx/validating_device.h"
#include "render/device/graphics_manager.h"
#include "resources/files/file_system.h"
#include "resources/rs_mount.h"
#include "resources/rs_pack_mount.h"

namespace Yx::bench {

#ifdef YX_GAME_DATA_ROOT
// The build's data root under the resource system (made first) while a
// graphics manager is made: the manager loads its shader libraries
// (Win/Shaders) and default textures (the Renderer pack) from it, and
// without them skips the draws that need them. Made before the manager,
// let go after the resource system's rows.
struct BuildDataRoot {
    BuildDataRoot() : previous(FileSystem::SetReadRoot(YX_GAME_DATA_ROOT)) {
        ready = Rs_MountPack("Win/Packs/Renderer.~p", false) != nullptr;
    }
    ~BuildDataRoot() { FileSystem::SetReadRoot(previous.CStr()); }
    BuildDataRoot(const BuildDataRoot&) = delete;
    BuildDataRoot& operator=(const BuildDataRoot&) = delete;

    String previous;
    // False when the Renderer pack did not mount (the data not built).
    bool ready = false;
};
#endif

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
