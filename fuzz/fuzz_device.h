// The validating device fuzz targets draw on: made once per process (a
// device per input would cost most of the run), windowed, 16 x 16, with the
// trace output off and strict checks off, so that a refused call counts as
// an error (the target compares the counts) instead of ending the run.
#pragma once
#include <memory>

#include "core/trace.h"
#include "platform/gfx/validating_device.h"

namespace Yx::fuzz {

inline gfx::ValidatingDevice& QuietValidatingDevice() {
    static std::unique_ptr<gfx::ValidatingDevice> device = [] {
        Trace::SetDebugOutput(false);
        gfx::PresentParams params;
        params.backBufferWidth = 16;
        params.backBufferHeight = 16;
        params.windowed = true;
        auto made = gfx::CreateValidatingDevice(gfx::AdapterDescription(), nullptr, params);
        made->SetStrict(false);
        return made;
    }();
    return *device;
}

}  // namespace Yx::fuzz
