/*
 * Answers questions about a cue through function pointers installed at run time, so the cue data
 * needs no knowledge of what resolves it. Where a pointer is null, the query returns a fixed
 * fallback instead.
 */
#include "audio/data/sound_cue.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {
SoundCue::LengthLookup g_cueLength = nullptr;
SoundCue::Resolver g_resolver;
}  // namespace

bool SoundCue::IsValid() const {
    if (plainSample)
        return id != -1;
    if (name.IsEmpty())
        return false;
    if (g_resolver.resolve == nullptr)
        return true;
    // A stored id skips the lookup; while it is -1, each call asks the resolver again.
    return id != -1 || g_resolver.resolve(*this);
}

int32_t SoundCue::GetParameterIndex(const char* parameter) const {
    // IsValid stands last because it may run the resolver, which the cheaper tests can spare.
    if (plainSample || parameter == nullptr || g_resolver.parameterIndex == nullptr || !IsValid())
        return -1;
    return g_resolver.parameterIndex(*this, parameter);
}

float SoundCue::GetLength(int32_t lineCode) const {
    // The cue is passed on unchecked, so the lookup itself has to answer for empty or unresolvable
    // cues.
    return g_cueLength != nullptr ? g_cueLength(*this, lineCode) : 0.0f;
}

bool SoundCue::FreeEventData() const {
    if (!IsValid())
        return true;
    return g_resolver.freeEventData == nullptr || g_resolver.freeEventData(*this);
}

int32_t SoundCue::GetActiveInstanceCount() const {
    if (plainSample || g_resolver.activeInstances == nullptr || !IsValid())
        return 0;
    return g_resolver.activeInstances(*this);
}

SoundCue::Resolver SoundCue::SetResolver(const Resolver& resolver) {
    // Copied before the overwrite, so a caller can reinstall it later.
    const Resolver previous = g_resolver;
    g_resolver = resolver;
    return previous;
}
YX_SEAM("SoundCue::SetResolver", "audio", g_resolver.resolve != nullptr);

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
    value.id = -1;
    value.plainSample = false;
    return stream.ReadName(value.name);
}

}  // namespace Yx
