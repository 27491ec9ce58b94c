// Fuzz target of the voice-bank reader: any input is read as a bank. Nothing
// may crash or read past the input; an accepted bank has every entry's
// samples inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/trace.h"
#include "platform/audio/audio_file_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    static const bool quiet = (Trace::SetDebugOutput(false), true);
    (void)quiet;
    AudioBankData bank;
    if (ReadAudioBank(data, size, nullptr, "fuzz", bank) == kAudioOk) {
        uint64_t sum = 0;
        for (const AudioBankEntry& entry : bank.entries) {
            if (entry.offset + entry.size > size) {
                std::abort();
            }
            if (entry.size) {
                sum += data[entry.offset + entry.size - 1];  // the last byte is inside
            }
        }
        (void)sum;
    }
    return 0;
}
