#include "audio/data/sound_cue.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {
SoundCue::LengthLookup g_cueLength = nullptr;
}  // namespace

float SoundCue::GetLength() const { return g_cueLength != nullptr ? g_cueLength(*this) : 0.0f; }

SoundCue::LengthLookup SoundCue::SetLengthLookup(LengthLookup lookup) {
    const LengthLookup previous = g_cueLength;
    g_cueLength = lookup;
    return previous;
}
YX_SEAM("SoundCue::SetLengthLookup", "audio/data", g_cueLength != nullptr);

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
