#include "audio/data/sound_cue.h"

namespace Yx {

bool TextValue<SoundCue>::Write(TextOutputDataStream& stream, const SoundCue& value) {
    stream.WriteName(value.name);
    return true;
}

// A cue read anew resolves again.
bool TextValue<SoundCue>::Read(TextInputDataStream& stream, SoundCue& value) {
    value.index = -1;
    value.flag = 0;
    return stream.ReadName(value.name);
}

}  // namespace Yx
