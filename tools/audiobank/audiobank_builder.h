// Builds event projects and voice banks in memory so that ids, group index
// paths and parameter indices always agree: the tool writes its output with
// it, and tests make their fixtures with it.
#pragma once
#include <cstdint>

#include "platform/audio/audio_file_format.h"

namespace Yx::audiobank {

struct LayerDesc {
    AudioVector<uint32_t> waves;  // indices from AddWave
    uint32_t selection = kAudioSelectFirst;
    float gain = 1.0f;
    int32_t parameter = -1;
    AudioVector<AudioCurvePoint> curve;
    float sustainStartMs = 0.0f, sustainEndMs = 0.0f;  // of the layer's first wave
};

struct EventDesc {
    AudioString name;
    AudioString group;     // "Weapons/Guns"
    AudioString category;  // "FX/Boss"; "Master" or empty for the root
    uint32_t flags = 0;
    float volume = 1.0f, pitch = 0.0f;
    uint32_t fadeInMs = 0, fadeOutMs = 0;
    uint32_t maxPlaybacks = 1;
    uint32_t stealMode = kAudioStealOldest;
    float minDistance = 1.0f, maxDistance = 10000.0f, rollOff = 1.0f;
    float reverbSend = -1.0f;  // 0..1; below 0: as the 3D flag says
    AudioVector<AudioParameterDef> parameters;
    AudioVector<LayerDesc> layers;
};

class ProjectBuilder {
public:
    // key: the key the project is opened with (null: none).
    explicit ProjectBuilder(const char* key = nullptr);
    // "FX/Boss": its parents are made first, all below "Master". Answers
    // the category's index; an existing path keeps its values.
    int AddCategory(const char* path, float volume = 1.0f, float pitch = 0.0f);
    // Mono or interleaved PCM16; loop points in frames (equal: none).
    uint32_t AddWave(const int16_t* samples, uint32_t frames, uint32_t channels, uint32_t rate, uint32_t loopStart = 0,
                     uint32_t loopEnd = 0);
    // Answers the event's id in the project (its order of adding).
    uint32_t AddEvent(const EventDesc& desc);
    AudioResult AddReverb(const char* name, const float* properties, int count);

    // Events are grouped so that each group's events are contiguous, in the
    // order they were added; group index paths follow the order in which
    // the groups first appear.
    AudioResult Build(AudioProjectData& out) const;
    AudioResult Write(AudioBytes& out) const;
    // The index path of a group ("A/B" -> {index of A, index of B in A}).
    bool GroupIndexPath(const char* path, AudioVector<int>& out) const;

private:
    int GroupFor(const AudioString& path);
    AudioProjectData m_project;
    AudioVector<EventDesc> m_events;
    AudioVector<AudioString> m_groupPaths;  // by group index
    AudioVector<AudioString> m_categoryPaths;
};

}  // namespace Yx::audiobank
