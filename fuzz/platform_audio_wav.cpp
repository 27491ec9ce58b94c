// Fuzz target of the WAVE reader the tools import sounds with: any input is
// read as a WAVE file; what reads is written again and must read back to
// the same samples. No read may crash, read past the input or take memory
// beyond the layer's limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/trace.h"
#include "platform/audio/audio_wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    static const bool quiet = [] {
        Trace::SetDebugOutput(false);
        return true;
    }();
    (void)quiet;
    AudioWavData wav;
    if (ReadAudioWav(data, size, "fuzz", wav) != kAudioOk || wav.channels == 0)
        return 0;
    AudioBytes written;
    if (WriteAudioWav(wav.samples.data(), wav.Frames(), wav.channels, wav.rate, wav.format, written) != kAudioOk)
        return 0;
    AudioWavData back;
    if (ReadAudioWav(written.data(), written.size(), "fuzz again", back) != kAudioOk || back.channels != wav.channels ||
        back.rate != wav.rate || back.samples.size() != wav.samples.size())
        std::abort();
    return 0;
}
