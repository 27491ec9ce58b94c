// The global audio effects and the reverb: five attack-sustain-release
// envelopes (pitch shift, lowpass, highpass, emphasis, tinnitus) applied to
// fixed categories, filter units and the ringing sound, the distance
// weighting of a filter source, and the ambient reverb and reverb zones
// from the projects' presets.
#include <cmath>
#include <cstring>

#include "audio/audio_manager.h"
#include "audio/data/sound_filter_data.h"
#include "core/trace.h"

namespace Yx {

namespace {

// Pitched and emphasised alike; music is filtered but never pitched.
constexpr const char* kEffectCategories[] = {"FX/Boss", "FX/Enemy", "FX/Environment", "FX/Player"};
constexpr const char* kRingingCue = "InGameUI/Combat/Ringing";
constexpr const char* kRingingParameter = "tinnitusvolume";
// The filters' cut-off range; the layer refuses 0 Hz, the highpass's
// neutral value, so it is sent as the lowest cut-off (and bypassed).
constexpr float kMinCutoff = 10.0f;
constexpr float kMaxCutoff = 22000.0f;
// The same parameter index carries the cut-off of the lowpass and of the highpass units.
constexpr int kCutoffParameter = 0;
// The layer's "off" block: room and room HF at -10000 mB, reflections
// -2602 mB, reverb 200 mB, with the delays and decay of the same preset.
constexpr float kReverbOff[kReverbFieldCount] = {-10000.0f, -10000.0f, 1.0f, 1.0f, -2602.0f, 0.007f, 200.0f, 0.011f};

// For example 0 Hz becomes 10 and 30000 Hz becomes 22000. A NaN fails both comparisons and comes
// back unchanged, which is why TriggerEffect tests for finite values first.
float ClampCutoff(float hz) { return hz < kMinCutoff ? kMinCutoff : (hz > kMaxCutoff ? kMaxCutoff : hz); }

// One effect's values of a filter source.
struct FilterTerms {
    // With this set the effect reaches a listener outside the radius as well, at its full target.
    bool global;
    float radius, inner, target, attack, sustain, release;
};

// Where each effect's values sit in a filter source, by GlobalAudioEffect.
struct FilterFields {
    // Pointers to members let one loop in EffectTerms read whichever effect is asked for.
    bool SoundFilterData::*global;
    float SoundFilterData::*values[6];  // radius, inner radius, target, attack, sustain, release
};
using FilterData = SoundFilterData;
// EffectTerms indexes this table with the enumerator, so the rows must follow the order of
// GlobalAudioEffect. A misplaced row would still compile and feed one effect with the values of
// another.
constexpr FilterFields kFilterFields[kGlobalEffectCount] = {
    {&FilterData::highpassGlobal,
     {&FilterData::highpassRadius, &FilterData::highpassInnerRadius, &FilterData::highpassTarget, &FilterData::highpassAttack, &FilterData::highpassSustain,
      &FilterData::highpassRelease}},
    {&FilterData::lowpassGlobal,
     {&FilterData::lowpassRadius, &FilterData::lowpassInnerRadius, &FilterData::lowpassTarget, &FilterData::lowpassAttack, &FilterData::lowpassSustain,
      &FilterData::lowpassRelease}},
    {&FilterData::pitchShiftGlobal,
     {&FilterData::pitchShiftRadius, &FilterData::pitchShiftInnerRadius, &FilterData::pitchShiftTarget, &FilterData::pitchShiftAttack,
      &FilterData::pitchShiftSustain, &FilterData::pitchShiftRelease}},
    {&FilterData::emphasisGlobal,
     {&FilterData::emphasisRadius, &FilterData::emphasisInnerRadius, &FilterData::emphasisTarget, &FilterData::emphasisAttack, &FilterData::emphasisSustain,
      &FilterData::emphasisRelease}},
    {&FilterData::tinnitusGlobal,
     {&FilterData::tinnitusRadius, &FilterData::tinnitusInnerRadius, &FilterData::tinnitusTarget, &FilterData::tinnitusAttack, &FilterData::tinnitusSustain,
      &FilterData::tinnitusRelease}},
};

// The effect's terms of a filter source; a value that code (not text, which
// refuses them) made non-finite takes the record's default.
FilterTerms EffectTerms(const SoundFilterData& filter, GlobalAudioEffect effect) {
    // Built once, on the first call, and shared by later ones.
    static const SoundFilterData defaults;
    const FilterFields& fields = kFilterFields[effect];
    float v[6];
    for (int i = 0; i < 6; ++i) {
        const float value = filter.*fields.values[i];
        // Only the bad value is replaced; the other five keep what the source says.
        v[i] = std::isfinite(value) ? value : defaults.*fields.values[i];
    }
    // The order of v is that of FilterFields::values and of the floats in FilterTerms, so the
    // three must change together.
    return FilterTerms{filter.*fields.global, v[0], v[1], v[2], v[3], v[4], v[5]};
}

// The weight of a source d away: 1 within the inner radius, falling
// linearly to 0 at the radius. A radius not beyond the inner radius has no
// falling stretch (no division by its width of 0 or less).
float DistanceWeight(float d, float radius, float inner) {
    // Tested first, so a source exactly at the inner radius weighs 1 even when both radii are
    // equal.
    if (d <= inner)
        return 1.0f;
    if (radius <= inner)
        return 0.0f;
    // With an inner radius of 10 and a radius of 20, a source 15 away weighs 1 - 5/10 = 0.5.
    // ApplyDistanceFilters calls this only for d below the radius, which keeps the result above 0.
    return 1.0f - (d - inner) / (radius - inner);
}

}  // namespace

// ---- Filters

void AudioManager::AddCategoryFilters(const char* category) {
    // Meant to be called once for a category: AddFilter does not look for units already there, so
    // a second call would put another pair in the chain.
    AddHighpassDSP(category);
    AddLowpassDSP(category);
}

void AudioManager::AddHighpassDSP(const char* category) { AddFilter(category, AudioDspType::HighPass, m_highpassDsps); }

void AudioManager::AddLowpassDSP(const char* category) { AddFilter(category, AudioDspType::LowPass, m_lowpassDsps); }

// Walks from the category's name to its channel group, attaches a new unit there and records it in
// the given list. TriggerEffect, ApplyEffect and ReleaseFilters reach the units through that list
// alone.
void AudioManager::AddFilter(const char* category, AudioDspType type, Array<AudioDsp*>& filters) {
    OsLock lock(m_lock);
    if (!m_up || category == nullptr)
        return;
    AudioEventCategory* layer = nullptr;
    AudioChannelGroup* group = nullptr;
    if (m_events->GetCategory(category, &layer) != kAudioOk || layer == nullptr ||
        layer->GetChannelGroup(&group) != kAudioOk || group == nullptr) {
        Trace::Printf(TT_Sound, TL_Warning, "No category '%s' to filter", category);
        return;
    }
    AudioDsp* dsp = nullptr;
    if (m_system->CreateDSPByType(type, &dsp) != kAudioOk || dsp == nullptr)
        return;
    // ReleaseFilters only knows units that are in the list, so one that could not be attached or
    // recorded is released here.
    if (group->AddDsp(dsp) != kAudioOk || filters.PushBack(dsp) < 0) {
        dsp->Release();
        return;
    }
    // Neutral and out of the way until an effect needs it.
    dsp->SetParameter(kCutoffParameter, type == AudioDspType::LowPass ? kMaxCutoff : kMinCutoff);
    dsp->SetBypass(true);
}

// Takes no lock of its own. It is reached through EndEffect, whose callers InitTinnitus and Update
// already hold m_lock.
void AudioManager::SetFilters(const Array<AudioDsp*>& filters, float cutoff, bool bypass) {
    if (!m_up)
        return;
    for (AudioDsp* dsp : filters) {
        dsp->SetParameter(kCutoffParameter, ClampCutoff(cutoff));
        dsp->SetBypass(bypass);
    }
}

// The filter units belong to the layer's system: they go before it.
void AudioManager::ReleaseFilters() {
    // Without a system the pointers are dropped without a call through them.
    if (m_system != nullptr) {
        for (AudioDsp* dsp : m_lowpassDsps)
            dsp->Release();
        for (AudioDsp* dsp : m_highpassDsps)
            dsp->Release();
    }
    m_lowpassDsps.Clear();
    m_highpassDsps.Clear();
}

// ---- Envelopes

void AudioManager::InitTinnitus() {
    // The envelopes are reset before EndEffect runs, because for pitch and emphasis EndEffect
    // sends the envelope's current value. In the reverse order the old value would be sent and
    // would stay.
    OsLock lock(m_lock);
    for (EffectEnvelope& envelope : m_envelopes)
        envelope.Reset();
    // Tinnitus is left out, so a ringing sound that is still playing is not stopped here.
    for (GlobalAudioEffect effect : {kEffectHighpass, kEffectLowpass, kEffectPitchShift, kEffectEmphasis})
        EndEffect(effect);
    m_tinnitusCue = SoundCue{Name::Intern(kRingingCue)};
    // Looked up once and kept, so ApplyEffect can set the parameter by index at each step.
    m_tinnitusIndex = m_tinnitusCue.GetParameterIndex(kRingingParameter);
}

void AudioManager::TriggerPitchShift(float target, float attack, float sustain, float release) {
    TriggerEffect(kEffectPitchShift, target, attack, sustain, release);
}
void AudioManager::TriggerLowpass(float target, float attack, float sustain, float release) {
    TriggerEffect(kEffectLowpass, target, attack, sustain, release);
}
void AudioManager::TriggerHighpass(float target, float attack, float sustain, float release) {
    TriggerEffect(kEffectHighpass, target, attack, sustain, release);
}
void AudioManager::TriggerEmphasis(float target, float attack, float sustain, float release) {
    TriggerEffect(kEffectEmphasis, target, attack, sustain, release);
}
void AudioManager::TriggerTinnitus(float target, float attack, float sustain, float release) {
    TriggerEffect(kEffectTinnitus, target, attack, sustain, release);
}

// The target is the product of both values: a strength of 0.5 with a cut-off of 800 Hz aims at 400
// Hz. A strength of 0 gives 0 Hz, which TriggerEffect raises to the lowest cut-off. The sustain is
// 0, so the release follows the attack directly.
void AudioManager::SetHighpassTarget(float strength, float cutoff, float attack, float release) {
    m_highpass = HighpassTarget{strength, cutoff, attack, release};
    TriggerHighpass(strength * cutoff, attack, 0.0f, release);
}

// Starts or refreshes an envelope and prepares what it will act on. No effect value is sent here;
// that happens in ApplyEffect, on the passes that UpdateEnvelopes runs.
void AudioManager::TriggerEffect(GlobalAudioEffect effect, float target, float attack, float sustain, float release) {
    OsLock lock(m_lock);
    // Clamping would turn an infinite target into a plausible 22000 Hz, so a non-finite one goes
    // to Trigger as it is. Clamping before the envelope starts also keeps its ramp inside the
    // range the filters can follow.
    if ((effect == kEffectLowpass || effect == kEffectHighpass) && std::isfinite(target))
        target = ClampCutoff(target);
    // When the envelope does not take the trigger, the filters stay bypassed or active as they
    // were and no ringing sound starts.
    if (!m_envelopes[effect].Trigger(target, attack, sustain, release))
        return;
    // The units idle in bypass, so they must be switched in now for the envelope's values to be
    // heard. Until the next pass they keep the cut-off they last had.
    if (effect == kEffectLowpass || effect == kEffectHighpass) {
        if (m_up)
            for (AudioDsp* dsp : effect == kEffectLowpass ? m_lowpassDsps : m_highpassDsps)
                dsp->SetBypass(false);
    } else if (effect == kEffectTinnitus && ResolveSound(m_tinnitusSound) == nullptr) {
        // One ringing sound at a time, kept through culling.
        m_tinnitusSound = PlaySound(m_tinnitusCue, true, -1);
    }
}

// Sends the envelope's current value to its target: a cut-off, a category's pitch or scale, or the
// parameter of the ringing sound. It does not advance the envelope.
void AudioManager::ApplyEffect(GlobalAudioEffect effect) {
    const float value = m_envelopes[effect].current;
    switch (effect) {
    case kEffectHighpass:
        if (m_up)
            for (AudioDsp* dsp : m_highpassDsps)
                dsp->SetParameter(kCutoffParameter, ClampCutoff(value));
        break;
    case kEffectLowpass:
        if (m_up)
            for (AudioDsp* dsp : m_lowpassDsps)
                dsp->SetParameter(kCutoffParameter, ClampCutoff(value));
        break;
    case kEffectPitchShift:
        // The categories are looked up by name each time, and one that the layer does not know is
        // passed over, so the others still get their pitch.
        if (m_up)
            for (const char* name : kEffectCategories) {
                AudioEventCategory* category = nullptr;
                if (m_events->GetCategory(name, &category) == kAudioOk && category != nullptr)
                    category->SetPitch(value);
            }
        break;
    case kEffectEmphasis:
        // Emphasis goes through the manager's own SetCategoryScale rather than directly to the
        // layer, so there is no test of m_up here.
        for (const char* name : kEffectCategories)
            SetCategoryScale(Name::Intern(name), value);
        break;
    case kEffectTinnitus:
        // The handle is resolved anew at each step, and the value is dropped once the sound no
        // longer resolves.
        if (SoundInstance* ringing = ResolveSound(m_tinnitusSound))
            ringing->SetParameter(m_tinnitusIndex, value);
        break;
    default:
        break;
    }
}

// Brings an effect to rest. Filters get their neutral cut-off and go back into bypass, pitch and
// emphasis send the value in their envelope, and the ringing sound is stopped.
void AudioManager::EndEffect(GlobalAudioEffect effect) {
    switch (effect) {
    case kEffectHighpass:
        SetFilters(m_highpassDsps, kMinCutoff, true);
        break;
    case kEffectLowpass:
        SetFilters(m_lowpassDsps, kMaxCutoff, true);
        break;
    case kEffectPitchShift:
    case kEffectEmphasis:
        ApplyEffect(effect);  // the neutral value
        break;
    case kEffectTinnitus:
        if (SoundInstance* ringing = ResolveSound(m_tinnitusSound))
            ringing->Stop();
        break;
    default:
        break;
    }
}

// Runs once per fixed-rate pass with the real time since the last one. An envelope that reports
// kNothing causes no call to the layer.
void AudioManager::UpdateEnvelopes(float step) {
    for (int i = 0; i < kGlobalEffectCount; ++i) {
        const auto effect = GlobalAudioEffect(i);
        const EffectEnvelope::Step result = m_envelopes[effect].Update(step);
        // This covers kApplyAndEnd too, so the last value goes out first and EndEffect follows.
        // The other way round, that last value would overwrite the neutral cut-off EndEffect has
        // just set.
        if (result != EffectEnvelope::kNothing)
            ApplyEffect(effect);
        if (result == EffectEnvelope::kApplyAndEnd)
            EndEffect(effect);
    }
}

// Turns a filter source and the listener's distance into one trigger for each effect that applies.
// The sustain, attack and release times pass through unweighted; distance changes only the target.
void AudioManager::ApplyDistanceFilters(const SoundFilterData& filter, const vec3& source, const vec3& listener) {
    const float d = (source - listener).Length();
    // A NaN distance would fail the radius test below and so set off every global effect at full
    // strength.
    if (!std::isfinite(d))
        return;
    for (GlobalAudioEffect effect :
         {kEffectPitchShift, kEffectLowpass, kEffectHighpass, kEffectEmphasis, kEffectTinnitus}) {
        const FilterTerms t = EffectTerms(filter, effect);
        float target = t.target;
        // A radius of 0 never passes, which leaves such an effect to its global flag. Within the
        // radius a global effect is weighted by distance like the others.
        if (d < t.radius) {
            const float w = DistanceWeight(d, t.radius, t.inner);
            // This equals 1 - (1 - w)², so the effect rises quickly from the rim and levels off
            // near the source: w = 0.5 already gives 0.75, while 0 and 1 stay as they are.
            const float s = 2.0f * w - w * w;
            switch (effect) {
            case kEffectLowpass:
                // The neutral lowpass is fully open, so the blend starts at 22000 Hz. A target of
                // 2000 Hz with s = 0.75 gives 22000 - 0.75 * 20000 = 7000 Hz.
                target = kMaxCutoff - s * (kMaxCutoff - t.target);
                break;
            case kEffectEmphasis:
                // Emphasis is neutral at 1, not 0: a target of 0.4 with s = 0.75 gives 1 - 0.75 *
                // 0.6 = 0.55.
                target = 1.0f - s * (1.0f - t.target);
                break;
            default:
                // Pitch shift, highpass and tinnitus scale up from 0, so a highpass target of 400
                // Hz with s = 0.75 becomes 300 Hz.
                target = t.target * s;
                break;
            }
        } else if (!t.global) {
            continue;
        }
        TriggerEffect(effect, target, t.attack, t.sustain, t.release);
    }
}

// ---- Reverb

AudioResult AudioManager::GetReverbPreset(const Name& preset, float (&properties)[kAudioMaxReverbProperties],
                                          int& count) const {
    // A preset's index counts within its project, so both maps are needed to find it. On failure
    // neither properties nor count is written.
    OsLock lock(m_lock);
    if (!m_up)
        return kAudioErrUninitialized;
    const int32_t* index = m_reverbPresets.Find(preset);
    const int32_t* project = m_reverbProjects.Find(preset);
    if (index == nullptr || project == nullptr)
        return kAudioErrNotFound;
    AudioEventProject* holder = nullptr;
    const float* block = nullptr;
    int n = 0;
    AudioResult result = m_events->GetProjectByIndex(*project, &holder);
    // A success without a project is turned into an error, so that the next step does not call
    // through a null pointer.
    if (result == kAudioOk && holder == nullptr)
        result = kAudioErrInvalidHandle;
    if (result == kAudioOk)
        result = holder->GetReverbProperties(*index, &block, &n);
    if (result != kAudioOk)
        return result;
    // Fields beyond the array's capacity are dropped. With fewer, the rest of the array stays
    // unset, so callers must pass count along with it.
    count = n < kAudioMaxReverbProperties ? n : kAudioMaxReverbProperties;
    for (int i = 0; i < count; ++i)
        properties[i] = block[i];
    return kAudioOk;
}

void AudioManager::SetReverbPreset(const Name& preset) {
    OsLock lock(m_lock);
    if (!ReverbAllowed())
        return;
    float properties[kAudioMaxReverbProperties];
    int count = 0;
    const AudioResult result = GetReverbPreset(preset, properties, count);
    // On failure the reverb that is active stays in force and only a warning is written.
    if (result != kAudioOk) {
        Trace::Printf(TT_Sound, TL_Warning, "Reverb preset '%s': %s", preset.CStr(), AudioResultText(result));
        return;
    }
    m_events->SetReverbProperties(properties, count);
}

void AudioManager::SetReverbOff() {
    OsLock lock(m_lock);
    if (ReverbAllowed())
        m_events->SetReverbProperties(kReverbOff, kReverbFieldCount);
}

// Hands the zone to the caller only when it is complete. *out is null in each case of failure, and
// the manager keeps no record of the zone, so the caller holds the only pointer.
void AudioManager::CreateReverbZone(const Name& preset, AudioEventReverb** out, const vec3& position,
                                    float minDistance, float maxDistance) {
    OsLock lock(m_lock);
    if (out == nullptr)
        return;
    *out = nullptr;
    if (!ReverbAllowed() || preset.IsEmpty())
        return;
    float properties[kAudioMaxReverbProperties];
    int count = 0;
    AudioEventReverb* zone = nullptr;
    if (GetReverbPreset(preset, properties, count) != kAudioOk || m_events->CreateReverb(&zone) != kAudioOk ||
        zone == nullptr)
        return;
    const float at[3] = {position.x, position.y, position.z};
    // A zone without its properties or its place is given back to the layer instead of being left
    // half set up.
    if (zone->SetProperties(properties, count) != kAudioOk ||
        zone->Set3DAttributes(at, minDistance, maxDistance) != kAudioOk) {
        zone->Release();
        return;
    }
    *out = zone;
}

float AudioManager::PresentationRandomRange(float min, float max) {
    OsLock lock(m_lock);
    if (!std::isfinite(min) || !std::isfinite(max))
        return 0.0f;
    // An empty or reversed range returns min and draws nothing, so the generator's sequence does
    // not move on.
    return max > min ? m_random.FloatInRange(min, max) : min;
}

}  // namespace Yx
