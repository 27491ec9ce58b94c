// The default capture device as a voice source, over SDL2's queued capture
// (no callback: the main thread dequeues what the device recorded).
#pragma once
#include <memory>

#include "platform/online/platform_voice.h"

namespace Yx {

// The system's default capture device at 11000 Hz, 16-bit mono (SDL
// converts whatever the device records); null, with a warning in the log,
// when no device opens.
std::unique_ptr<VoiceCaptureSource> OpenSdlVoiceCapture();

}  // namespace Yx
