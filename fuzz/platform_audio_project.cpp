// Fuzz target of the event-project reader: any input is read as a project,
// with and without a key. Nothing may crash or read past the input; an
// accepted project has every index and data range inside its tables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/trace.h"
#include "platform/audio/audio_file_format.h"
#include "platform/audio/audio_reverb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    static const bool quiet = (Trace::SetDebugOutput(false), true);
    (void)quiet;
    for (const char* key : {static_cast<const char*>(nullptr), "fuzz"}) {
        AudioProjectData project;
        if (ReadAudioProject(data, size, key, "fuzz", project) != kAudioOk) {
            continue;
        }
        for (const AudioWaveDef& wave : project.waves) {
            if (wave.dataOffset + wave.dataSize > project.data.size()) {
                std::abort();
            }
        }
        for (const AudioEventDef& event : project.events) {
            if (event.group >= project.groups.size() || event.category >= project.categories.size()) {
                std::abort();
            }
            if (!(event.reverbSend <= 1.0f) || (event.reverbSend < 0.0f && event.reverbSend != -1.0f)) {
                std::abort();  // a send is 0..1, or -1 for the 3D flag's
            }
        }
        for (const AudioReverbDef& reverb : project.reverbs) {
            if (reverb.properties.size() > size_t(kAudioMaxReverbProperties)) {
                std::abort();
            }
        }
    }
    return 0;
}
