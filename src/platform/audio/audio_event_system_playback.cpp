// Starting and stopping events: their layers' levels, reverb zones, groups
// loaded on demand and the channels' end and sync-point callbacks.
#include <cmath>

#include "core/trace.h"
#include "platform/audio/audio_event_system.h"
#include "platform/audio/audio_mixer.h"
#include "platform/audio/audio_reverb.h"

namespace Yx {

namespace {

// The head-relative flag counts for nothing unless the 3-D flag is set as well. A result of 0 is
// what StartEvent takes as "add no mode to the channel".
uint32_t Channel3DMode(uint32_t eventFlags) {
    if ((eventFlags & kAudioEvent3D) == 0) {
        return 0;
    }
    return kAudioOpen3D | ((eventFlags & kAudioEventHeadRelative) != 0 ? kAudioOpenHeadRelative : 0u);
}

// Piecewise linear lookup, held flat beyond both ends; an empty curve gives the neutral factor 1.
// It expects points in ascending x. With points (0, 0) and (10, 1), x = 2.5 gives 0.25 and x = 12
// gives 1. Two points may share an x to make a step: the first one's gain applies at that x, the
// second one's just past it.
float Curve(const AudioVector<AudioCurvePoint>& curve, float x) {
    if (curve.empty()) {
        return 1.0f;
    }
    if (x <= curve.front().x) {
        return curve.front().gain;
    }
    for (size_t i = 1; i < curve.size(); ++i) {
        if (x <= curve[i].x) {
            const AudioCurvePoint& a = curve[i - 1];
            const AudioCurvePoint& b = curve[i];
            const float span = b.x - a.x;
            return span > 0.0f ? a.gain + (b.gain - a.gain) * (x - a.x) / span : b.gain;
        }
    }
    return curve.back().gain;
}

}  // namespace

// Gives 1 up to m_min, 0 from m_max on, and a linear fall between. With m_min 10 and m_max 30, a
// listener 25 away gets (30 - 25) / 20 = 0.25.
float AudioEventSystem::ZoneWeight(const AudioEventReverb& zone) const {
    const float* listener = m_system->m_listener;
    const float d[3] = {listener[0] - zone.m_position[0], listener[1] - zone.m_position[1],
                        listener[2] - zone.m_position[2]};
    const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // These two tests also guard the division below: it is reached with a distance strictly
    // between the two radii, so m_max - m_min is above zero there even if some zone has equal
    // radii.
    if (distance <= zone.m_min) {
        return 1.0f;
    }
    if (distance >= zone.m_max) {
        return 0.0f;
    }
    return (zone.m_max - distance) / (zone.m_max - zone.m_min);
}

// Zones do not add up. The active zone with the greatest weight is blended over the ambient fields
// and the others have no effect.
void AudioEventSystem::UpdateReverb() {
    float ambient[kReverbFieldCount];
    AudioReverbFromBlock(m_reverbProperties.data(), int(m_reverbProperties.size()), ambient);
    const AudioEventReverb* heaviest = nullptr;
    float weight = 0.0f;
    for (const AudioEventReverb* zone : m_reverbs) {
        const float w = zone->m_active ? ZoneWeight(*zone) : 0.0f;
        // The strict comparison drops zones of weight 0 and lets the earlier zone in m_reverbs win
        // a tie.
        if (w > weight) {
            weight = w;
            heaviest = zone;
        }
    }
    if (heaviest) {
        float block[kReverbFieldCount];
        AudioReverbFromBlock(heaviest->m_properties.data(), int(heaviest->m_properties.size()), block);
        for (int i = 0; i < kReverbFieldCount; ++i) {
            // Linear blend per field: ambient 0.2, zone 1.0 and weight 0.25 give 0.4. At weight 1
            // the zone replaces the ambient value.
            ambient[i] += weight * (block[i] - ambient[i]);
        }
    }
    // The blended result is kept so that GetReverbInUse can report what was last handed to the
    // mixer, not the ambient settings.
    m_reverbInUse.assign(ambient, ambient + kReverbFieldCount);
    m_system->SetReverbFields(ambient);
}

// Copies at most kReverbFieldCount values. A larger count still succeeds, and the caller's entries
// past that point are left as they were.
AudioResult AudioEventSystem::GetReverbInUse(float* properties, int count) const {
    if (!properties || count < 1) {
        return kAudioErrInvalidArgument;
    }
    float fields[kReverbFieldCount];
    AudioReverbFromBlock(m_reverbInUse.data(), int(m_reverbInUse.size()), fields);
    for (int i = 0; i < count && i < kReverbFieldCount; ++i) {
        properties[i] = fields[i];
    }
    return kAudioOk;
}

// Walks from the category up through its parents until a negative index. Volumes multiply, pitches
// add, and one paused ancestor pauses the lot: 0.5 under a parent of 0.8 gives 0.4. A negative
// category skips the loop and leaves the neutral values.
void AudioEventSystem::CategoryGain(int category, float* gain, float* pitch, bool* paused) const {
    *gain = 1.0f;
    *pitch = 0.0f;
    *paused = false;
    for (int at = category; at >= 0; at = m_categories[size_t(at)]->m_parent) {
        const AudioEventCategory& c = *m_categories[size_t(at)];
        *gain *= c.m_mute ? 0.0f : c.m_volume;
        *pitch += c.m_pitch;
        *paused = *paused || c.m_paused;
    }
}

// A negative parameter index means the layer has a fixed gain. Otherwise the curve scales that
// gain by the parameter's current value; it does not replace it.
float AudioEventSystem::LayerGain(const AudioEvent& event, uint32_t layer) const {
    const AudioLayerDef& def = event.m_project->m_data.events[event.m_def].layers[layer];
    if (def.parameter < 0) {
        return def.gain;
    }
    return def.gain * Curve(def.curve, event.m_parameters[size_t(def.parameter)].m_value);
}

// StartEvent and Refresh both take their levels from here, so a new channel and a running one
// follow the same rule. Muting sets the gain to 0 and leaves the pause state alone.
void AudioEventSystem::ChannelLevels(const AudioEvent& event, uint32_t layer, float* gain, float* pitch,
                                     bool* paused) const {
    const AudioEventDef& def = event.m_project->m_data.events[event.m_def];
    float categoryGain;
    float categoryPitch;
    // def.category is an index in the project's own table; m_categoryMap turns it into the index
    // in m_categories that CategoryGain walks.
    CategoryGain(event.m_project->m_categoryMap[def.category], &categoryGain, &categoryPitch, paused);
    *gain = event.m_mute ? 0.0f : event.m_volume * def.volume * LayerGain(event, layer) * categoryGain;
    *pitch = std::exp2(def.pitch + event.m_pitch + categoryPitch);
    *paused = *paused || event.m_paused;
}

void AudioEventSystem::Refresh(AudioEvent& event) {
    for (size_t i = 0; i < event.m_channels.m_channels.size(); ++i) {
        float gain;
        float pitch;
        bool paused;
        // m_layerOfChannel runs parallel to the channel list: entry i names the layer that channel
        // i plays. Code that adds or removes a channel has to change both lists together.
        ChannelLevels(event, event.m_layerOfChannel[i], &gain, &pitch, &paused);
        const uint32_t channel = event.m_channels.m_channels[i];
        m_system->SetBus(channel, gain, pitch);
        // The current state is read first so that ChannelSetPaused is called just when the state
        // has to change.
        bool wasPaused = false;
        m_system->ChannelGetPaused(channel, &wasPaused);
        if (wasPaused != paused) {
            m_system->ChannelSetPaused(channel, paused);
        }
    }
}

void AudioEventSystem::RefreshAll() {
    for (AudioEventProject* project : m_projects) {
        // The null test in the loop condition skips an empty project slot.
        for (size_t e = 0; project && e < project->m_events.size(); ++e) {
            for (AudioEvent* event : project->m_events[e]->instances) {
                if (event->m_playing) {
                    Refresh(*event);
                }
            }
        }
    }
}

void AudioEventSystem::LoadGroup(AudioEventGroup& group) {
    // The samples came in with the project; loading makes them playable.
    group.m_state.store(int32_t(AudioGroupState::Ready), std::memory_order_release);
}

// The job's user pointer is the group itself. If AudioJobBegin refuses, this function owns the
// group and frees it; otherwise the state is published before AudioJobEnd, which is the last use
// of the group here.
void AudioEventSystem::LoadGroupJob(void* user) {
    AudioEventGroup* group = static_cast<AudioEventGroup*>(user);
    if (!AudioJobBegin(group->m_job)) {
        AudioDelete(group);  // its project went before the load ran
        return;
    }
    group->m_state.store(int32_t(AudioGroupState::Ready), std::memory_order_release);
    AudioJobEnd(group->m_job);
}

// With `only` set, the search narrows to that event's definition, not to that one instance, so
// another playing instance of the same definition counts too. m_def is an index into this
// project's events, so `only` has to belong to this project.
bool AudioEventSystem::GroupPlaying(const AudioEventProject& project, uint32_t group, const AudioEvent* only) const {
    for (size_t e = 0; e < project.m_events.size(); ++e) {
        if (project.m_data.events[e].group != group || (only && only->m_def != e)) {
            continue;
        }
        for (const AudioEvent* event : project.m_events[e]->instances) {
            if (event->m_playing) {
                return true;
            }
        }
    }
    return false;
}

// Starts one channel for each layer that has something to play. It is all or nothing: if a layer
// fails, the channels already started are stopped and the error is returned with m_playing still
// false.
AudioResult AudioEventSystem::StartEvent(AudioEvent& event) {
    if (event.m_infoOnly) {
        return kAudioErrInvalidHandle;
    }
    if (!m_system->IsInitialised()) {
        return kAudioErrUninitialized;
    }
    if (event.m_playing) {
        for (uint32_t channel : event.m_channels.m_channels) {
            m_system->ChannelStop(channel);
            m_system->DetachChannel(channel);
        }
        event.m_channels.m_channels.clear();
        event.m_layerOfChannel.clear();
        // Cleared before the new start, so a failure further down leaves the event as not playing,
        // and OnChannelEnd queues no Finished for it meanwhile.
        event.m_playing = false;
    }
    AudioEventProject& project = *event.m_project;
    const AudioEventDef& def = project.m_data.events[event.m_def];
    // A play never waits for its group: the data loads here when it is not in yet.
    AudioEventGroup& group = *project.m_groups[def.group];
    // The acquire load pairs with the release stores in LoadGroup and LoadGroupJob.
    if (group.m_state.load(std::memory_order_acquire) != int32_t(AudioGroupState::Ready)) {
        LoadGroup(group);
    }
    for (uint32_t layer = 0; layer < def.layers.size(); ++layer) {
        const AudioLayerDef& layerDef = def.layers[layer];
        float gain;
        float pitch;
        bool paused;
        ChannelLevels(event, layer, &gain, &pitch, &paused);
        const AudioPcm* pcm = nullptr;
        AudioSound* sound = nullptr;
        uint32_t loopStart = 0;
        uint32_t loopEnd = 0;
        int loopMode = int(AudioLoopMode::None);
        // A layer without waves is skipped, unless the event is flagged to get its sound from the
        // callback.
        if (layerDef.waves.empty()) {
            if (!(def.flags & kAudioEventProgrammer)) {
                continue;
            }
            // The program names the sound to play.
            if (event.m_callback) {
                event.m_callback(&event, AudioEventCallbackType::SoundDefCreate, nullptr, &sound, event.m_callbackUser);
            }
            if (!sound || !sound->m_pcm) {
                Trace::Printf(TT_Sound, TL_Warning, "event %08x: no sound to play", event.SystemId());
                for (uint32_t channel : event.m_channels.m_channels) {
                    m_system->ChannelStop(channel);
                }
                event.m_channels.m_channels.clear();
                event.m_layerOfChannel.clear();
                return kAudioErrNoSound;
            }
            event.m_programmerSound = sound;
            pcm = sound->m_pcm;
        } else {
            uint32_t pick = 0;
            // Any other selection mode, or a single wave, keeps pick at 0 and draws no random
            // number.
            if (layerDef.selection == kAudioSelectRandom && layerDef.waves.size() > 1) {
                pick = m_random.Next() % uint32_t(layerDef.waves.size());
            }
            const uint32_t wave = layerDef.waves[pick];
            const AudioWaveDef& waveDef = project.m_data.waves[wave];
            pcm = &project.m_pcm[wave];
            if (def.flags & kAudioEventLooping) {
                loopMode = int(AudioLoopMode::Forever);
                loopStart = waveDef.loopStart;
                // An empty loop range in the wave means looping over all of it: loopStart and
                // loopEnd both 100 in a wave of 48000 frames gives 0 to 48000.
                loopEnd = waveDef.loopEnd > waveDef.loopStart ? waveDef.loopEnd : waveDef.frames;
                if (waveDef.loopEnd <= waveDef.loopStart) {
                    loopStart = 0;
                }
            } else if (layerDef.sustainEnd > layerDef.sustainStart && layerDef.sustainEnd <= waveDef.frames) {
                // The sustain range belongs to the layer, while the wave may have been picked at
                // random, so it must fit the wave chosen. A range of 1000 to 5000 is ignored for a
                // wave of 4000 frames, which then plays without a loop.
                loopMode = int(AudioLoopMode::Sustain);
                loopStart = layerDef.sustainStart;
                loopEnd = layerDef.sustainEnd;
            }
        }
        uint32_t channel = 0;
        const int category = project.m_categoryMap[def.category];
        // Bus numbers are shifted by one, category 0 using bus 1. A negative category, or one
        // whose bus would reach kAudioMaxBuses, goes to the master bus.
        const uint16_t bus = category >= 0 && category + 1 < kAudioMaxBuses ? uint16_t(category + 1) : kAudioBusMaster;
        AudioResult result = m_system->StartVoice(pcm, sound, gain, pitch, def.fadeInMs, loopStart, loopEnd, loopMode,
                                                  paused, &event, &channel, bus);
        if (result != kAudioOk) {
            for (uint32_t started : event.m_channels.m_channels) {
                m_system->ChannelStop(started);
            }
            event.m_channels.m_channels.clear();
            event.m_layerOfChannel.clear();
            return result;
        }
        m_system->ChannelSet3DAttributes(channel, event.m_position, nullptr);
        m_system->SetChannelSpace(channel, def.minDistance, def.maxDistance, def.rollOff, def.reverbSend);
        // A 3-D event's channels read as 3-D (and head-relative) to passes
        // over every channel, as a 3-D sound's do.
        if (Channel3DMode(def.flags) != 0) {
            m_system->AddChannelMode(channel, Channel3DMode(def.flags));
        }
        // Both lists grow together, which keeps the pairing that Refresh and OnChannelEnd rely on.
        event.m_channels.m_channels.push_back(channel);
        event.m_layerOfChannel.push_back(layer);
    }
    if (event.m_channels.m_channels.empty()) {
        return kAudioErrNoSound;
    }
    event.m_playing = true;
    event.m_stopping = false;
    event.m_startSerial = ++m_starts;
    return kAudioOk;
}

// Stops the channels at once, or fades them over the definition's release time. m_playing is not
// cleared here; OnChannelEnd does that when the last channel has gone.
void AudioEventSystem::StopEvent(AudioEvent& event, bool immediate) {
    if (!event.m_playing) {
        return;
    }
    const uint32_t releaseMs = event.m_project->m_data.events[event.m_def].fadeOutMs;
    for (uint32_t channel : event.m_channels.m_channels) {
        if (immediate || releaseMs == 0) {
            m_system->ChannelStop(channel);
        } else {
            m_system->FadeOut(channel, releaseMs);
        }
    }
    event.m_stopping = true;
}

// The owner is the event pointer that StartEvent gave to StartVoice. Callbacks are queued in
// m_pending here, not called. A channel that is no longer in the list removes nothing.
void AudioEventSystem::OnChannelEnd(uint32_t channel, void* owner) {
    AudioEvent& event = *static_cast<AudioEvent*>(owner);
    AudioVector<uint32_t>& channels = event.m_channels.m_channels;
    for (size_t i = 0; i < channels.size(); ++i) {
        if (channels[i] == channel) {
            channels.erase(channels.begin() + ptrdiff_t(i));
            event.m_layerOfChannel.erase(event.m_layerOfChannel.begin() + ptrdiff_t(i));
            break;
        }
    }
    // The m_playing test keeps a start that was rolled back from reporting a finish.
    if (channels.empty() && event.m_playing) {
        event.m_playing = false;
        event.m_stopping = false;
        event.m_finishPending = true;
        m_pending.push_back({&event, AudioEventCallbackType::Finished, 0, nullptr});
        if (event.m_programmerSound) {
            // Queued after Finished, so the program hears of the end before it is asked to release
            // its sound. Clearing the pointer prevents a second release for the same sound.
            m_pending.push_back({&event, AudioEventCallbackType::SoundDefRelease, 0, event.m_programmerSound});
            event.m_programmerSound = nullptr;
        }
    }
}

void AudioEventSystem::OnSyncPoint(uint32_t, uint32_t index, void* owner) {
    m_pending.push_back({static_cast<AudioEvent*>(owner), AudioEventCallbackType::SyncPoint, index, nullptr});
}

}  // namespace Yx
