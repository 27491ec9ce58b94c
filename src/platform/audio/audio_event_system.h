// The event system: projects loaded from event-project files, their
// category tree, group tree, event definitions and instances, parameters,
// reverbs, and the update that delivers every callback.
//
// Ownership: Create makes the event system and its low-level system;
// Release frees both with every project, instance and sound they own.
// Projects, groups, events, parameters and categories are owned by the
// system and stay valid until their project (or the system) is released.
// Events are found by index and id only: system id = project index << 16 |
// the event's id in its project.
//
// Threading: every call on the main thread. Callbacks ("finished",
// "stolen", sync points, channel ends, sound-definition release) run inside
// Update on the calling thread; the sound-definition create callback runs
// inside Start.
#pragma once
#include <cmath>
#include <cstdint>

#include "core/random_generator.h"
#include "platform/audio/audio_file_format.h"
#include "platform/audio/audio_system.h"

namespace Yx {

// Logs a refused argument of call and answers kAudioErrInvalidArgument.
AudioResult AudioArgumentError(const char* call, const char* what);

// True for null or three finite floats: the 3D attributes' check.
inline bool AudioFinite3(const float* v) {
    return !v || (std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]));
}

class AudioEvent;
class AudioEventGroup;
class AudioEventProject;
class AudioEventSystem;

enum class AudioEventMode : int32_t { Default = 0, NonBlocking = 1, InfoOnly = 4 };

enum class AudioEventCallbackType : int32_t {
    SyncPoint = 0,
    Stolen = 3,
    Finished = 4,
    SoundDefCreate = 6,
    SoundDefRelease = 7,
};
// SyncPoint: param1 = the point's index. SoundDefCreate: param2 is an
// AudioSound** the program fills with the sound to play. SoundDefRelease:
// param2 is that sound.
using AudioEventCallback = AudioResult (*)(AudioEvent* event, AudioEventCallbackType type, void* param1, void* param2,
                                           void* user);

enum class AudioGroupState : int32_t { Unloaded = 0, Ready = 1, Loading = 2 };

// Event state bits.
inline constexpr uint32_t kAudioEventStateReady = 1u << 0;
inline constexpr uint32_t kAudioEventStatePlaying = 1u << 3;
inline constexpr uint32_t kAudioEventStateInfoOnly = 1u << 5;

struct AudioEventInstanceInfo {
    AudioEvent* event = nullptr;
    float position[3] = {};
};
struct AudioEventInfo {
    uint32_t systemId = 0;
    uint32_t projectId = 0;
    int32_t positionMs = 0;  // of the instance asked
    int32_t lengthMs = 0;    // the longest layer; -1 when it loops
    int32_t channelsPlaying = 0;
    int32_t instancesActive = 0;
    // In: room for this many; out: how many were written.
    int32_t maxInstances = 0;
    AudioEventInstanceInfo* instances = nullptr;
};

struct AudioProjectInfo {
    int32_t index = 0;
    int32_t numEvents = 0;
    int32_t numGroups = 0;
};

struct AudioProjectLoadInfo {
    const char* key = nullptr;  // a setting of the caller; null or "" for none
};

class AudioEventParameter {
public:
    int Index() const { return m_index; }
    AudioResult SetValue(float value);  // clamped to the range
    AudioResult GetValue(float* value) const;
    AudioResult GetRange(float* minimum, float* maximum) const;
    // Leaves the sustain loops of the event: the release tail plays.
    AudioResult KeyOff();

private:
    friend class AudioEventProject;
    friend class AudioEventSystem;
    AudioEvent* m_event = nullptr;
    int m_index = 0;
    float m_value = 0.0f;
};

class AudioEventCategory {
public:
    int Index() const { return m_index; }
    AudioResult SetVolume(float volume);  // linear, finite, >= 0
    AudioResult GetVolume(float* volume) const;
    AudioResult SetMute(bool mute);
    AudioResult GetMute(bool* mute) const;
    AudioResult SetPaused(bool paused);
    AudioResult SetPitch(float octaves);
    AudioResult GetPitch(float* octaves) const;
    AudioResult GetNumCategories(int* count) const;
    AudioResult GetCategoryByIndex(int index, AudioEventCategory** out) const;
    AudioResult GetChannelGroup(AudioChannelGroup** out);
    AudioResult StopAllEvents();

private:
    friend class AudioEventSystem;
    AudioEventSystem* m_system = nullptr;
    AudioString m_path;  // "FX/Boss"
    int m_index = 0;
    int m_parent = -1;
    float m_volume = 1.0f;
    float m_pitch = 0.0f;
    bool m_mute = false;
    bool m_paused = false;
    AudioChannelGroup m_group;
};

class AudioEvent {
public:
    uint32_t SystemId() const;
    AudioResult Start();
    // Without immediate: fades out over the event's release time, then
    // finishes. Immediate: silent by the next block.
    AudioResult Stop(bool immediate);
    AudioResult GetNumParameters(int* count) const;
    AudioResult GetParameterByIndex(int index, AudioEventParameter** out);
    AudioResult SetVolume(float volume);
    AudioResult GetVolume(float* volume) const;
    AudioResult SetPitch(float octaves);
    AudioResult SetPaused(bool paused);
    AudioResult GetPaused(bool* paused) const;
    AudioResult SetMute(bool mute);
    AudioResult GetMute(bool* mute) const;
    AudioResult Set3DAttributes(const float* position, const float* velocity, const float* orientation);
    AudioResult Get3DAttributes(float* position) const;
    AudioResult GetInfo(AudioEventInfo* info) const;
    AudioResult GetState(uint32_t* state) const;
    AudioResult GetParentGroup(AudioEventGroup** out) const;
    AudioResult GetCategory(AudioEventCategory** out) const;
    AudioResult GetChannelGroup(AudioChannelGroup** out);
    AudioResult SetCallback(AudioEventCallback callback, void* user);
    void* GetUserData() const { return m_callbackUser; }

private:
    friend class AudioEventGroup;
    friend class AudioEventParameter;
    friend class AudioEventProject;
    friend class AudioEventSystem;
    AudioEventSystem* m_system = nullptr;
    AudioEventProject* m_project = nullptr;
    uint32_t m_def = 0;  // index in the project's events
    bool m_infoOnly = false;
    bool m_playing = false;
    bool m_stopping = false;
    bool m_paused = false;
    bool m_mute = false;
    bool m_finishPending = false;
    float m_volume = 1.0f;
    float m_pitch = 0.0f;
    float m_position[3] = {};
    uint64_t m_startSerial = 0;  // steal order
    AudioVector<AudioEventParameter> m_parameters;
    AudioChannelGroup m_channels;  // one per layer playing
    AudioVector<uint32_t> m_layerOfChannel;
    AudioSound* m_programmerSound = nullptr;
    AudioEventCallback m_callback = nullptr;
    void* m_callbackUser = nullptr;
};

class AudioEventGroup {
public:
    AudioResult GetNumGroups(int* count) const;
    AudioResult GetGroupByIndex(int index, bool cacheEvents, AudioEventGroup** out);
    AudioResult GetNumEvents(int* count) const;
    AudioResult GetEventByIndex(int index, AudioEventMode mode, AudioEvent** out);
    AudioResult GetParentGroup(AudioEventGroup** out) const;
    // Default mode loads now; NonBlocking hands the load to the loader and
    // the state reads Loading until it ran.
    AudioResult LoadEventData(AudioEventMode mode);
    // event null: all events of the group. kAudioErrBusy while an instance
    // of them plays; the caller tries again later.
    AudioResult FreeEventData(AudioEvent* event, bool wait);
    AudioResult GetState(AudioGroupState* state) const;

private:
    friend class AudioEventSystem;
    AudioEventProject* m_project = nullptr;
    uint32_t m_index = 0;
    AudioVector<uint32_t> m_children;
    std::atomic<int32_t> m_state{0};
    std::atomic<int32_t> m_job{kAudioJobNone};
};

class AudioEventProject {
public:
    AudioResult GetInfo(AudioProjectInfo* info) const;
    AudioResult GetNumGroups(int* count) const;  // top-level groups
    AudioResult GetGroupByIndex(int index, bool cacheEvents, AudioEventGroup** out);
    AudioResult GetEventByProjectId(uint32_t id, AudioEventMode mode, AudioEvent** out);
    AudioResult GetNumReverbs(int* count) const;
    AudioResult GetReverbProperties(int index, const float** properties, int* count) const;
    AudioResult Release();

private:
    friend class AudioEvent;
    friend class AudioEventCategory;
    friend class AudioEventGroup;
    friend class AudioEventParameter;
    friend class AudioEventSystem;
    struct EventSlot {
        AudioEvent info;
        AudioVector<AudioEvent*> instances;
    };
    AudioEventSystem* m_system = nullptr;
    int m_index = 0;
    AudioProjectData m_data;
    AudioVector<AudioPcm> m_pcm;        // per wave, over m_samples
    AudioVector<int16_t> m_samples;     // every wave's samples, in wave order
    AudioVector<AudioEventGroup*> m_groups;
    AudioVector<uint32_t> m_topGroups;
    AudioVector<EventSlot*> m_events;
    AudioVector<int> m_categoryMap;  // project category -> system category
    uint64_t m_retireSerial = 0;
};

// A reverb zone: its weight is 1 within minDistance of the listener, 0
// beyond maxDistance, linear between; the reverb in use is the ambient
// block blended towards the heaviest zone's block by its weight.
class AudioEventReverb {
public:
    // [Units: world units]; min and max are put in order.
    AudioResult Set3DAttributes(const float* position, float minDistance, float maxDistance);
    // A property block (audio_reverb.h): at most 32 finite floats.
    AudioResult SetProperties(const float* properties, int count);
    AudioResult SetActive(bool active);
    AudioResult Release();

private:
    friend class AudioEventSystem;
    AudioEventSystem* m_system = nullptr;
    float m_position[3] = {};
    float m_min = 0.0f, m_max = 0.0f;
    AudioVector<float> m_properties;
    bool m_active = true;
};

class AudioEventSystem {
public:
    // Settings are copied; settings.reader is kept (the caller keeps it alive).
    static AudioResult Create(const AudioSettings& settings, AudioEventSystem** out);
    // Frees everything; the pointer is gone afterwards.
    AudioResult Release();

    AudioResult GetSystemObject(AudioSystem** out);
    // maxChannels 1..4096. Answers 58 under the injected wide-mode failure
    // while the speaker mode is wider than stereo.
    AudioResult Init(int maxChannels);
    AudioResult SetMediaPath(const char* path);
    // Reads "<media path><file>" through the reader.
    AudioResult Load(const char* file, const AudioProjectLoadInfo* info, AudioEventProject** out);
    AudioResult GetNumProjects(int* count) const;
    AudioResult GetProjectByIndex(int index, AudioEventProject** out);
    AudioResult GetEventBySystemId(uint32_t id, AudioEventMode mode, AudioEvent** out);
    // "Master", "FX", "FX/Boss": the path down the category tree.
    AudioResult GetCategory(const char* path, AudioEventCategory** out);
    AudioResult GetCategoryByIndex(int index, AudioEventCategory** out);
    AudioResult GetNumCategories(int* count) const;
    AudioResult CreateReverb(AudioEventReverb** out);
    // The ambient block (audio_reverb.h): at most 32 finite floats; values
    // are clamped into their ranges when used.
    AudioResult SetReverbProperties(const float* properties, int count);
    // The blended, clamped fields the reverb runs with now.
    AudioResult GetReverbInUse(float* properties, int count) const;
    // right: see AudioSystem::Set3DListenerAttributes.
    AudioResult Set3DListenerAttributes(int listener, const float* position, const float* velocity,
                                        const float* forward, const float* up, const float* right = nullptr);
    // Advances the null output by dt seconds, then delivers what the mixer
    // reported and every queued callback.
    AudioResult Update(float dt = 0.0f);

private:
    friend class AudioEvent;
    friend class AudioEventCategory;
    friend class AudioEventGroup;
    friend class AudioEventParameter;
    friend class AudioEventProject;
    friend class AudioEventReverb;
    friend class AudioSystem;
    explicit AudioEventSystem(const AudioSettings& settings);
    ~AudioEventSystem();
    int CategoryFor(const AudioString& path, int parent, float volume, float pitch);
    void CategoryGain(int category, float* gain, float* pitch, bool* paused) const;
    void ChannelLevels(const AudioEvent& event, uint32_t layer, float* gain, float* pitch, bool* paused) const;
    void Refresh(AudioEvent& event);
    void RefreshAll();
    float LayerGain(const AudioEvent& event, uint32_t layer) const;
    AudioResult StartEvent(AudioEvent& event);
    void StopEvent(AudioEvent& event, bool immediate);
    void OnChannelEnd(uint32_t channel, void* owner);
    void OnSyncPoint(uint32_t channel, uint32_t index, void* owner);
    void Finish(AudioEvent& event);
    bool GroupPlaying(const AudioEventProject& project, uint32_t group, const AudioEvent* only) const;
    void LoadGroup(AudioEventGroup& group);
    static void LoadGroupJob(void* user);
    void ReleaseProject(AudioEventProject* project);
    float ZoneWeight(const AudioEventReverb& zone) const;
    void UpdateReverb();
    void FreeProject(AudioEventProject* project);
    struct Pending {
        AudioEvent* event;
        AudioEventCallbackType type;
        uintptr_t param;
        AudioSound* sound;
    };

    AudioSystem* m_system = nullptr;
    RandomGenerator m_random;  // wave selection: seeded by the settings, never the simulation's
    AudioString m_mediaPath;
    AudioVector<AudioEventProject*> m_projects;  // by index; null once released
    AudioVector<AudioEventCategory*> m_categories;
    AudioVector<AudioEventReverb*> m_reverbs;
    AudioVector<float> m_reverbProperties;
    AudioVector<float> m_reverbInUse;
    AudioVector<Pending> m_pending;
    AudioVector<AudioEventProject*> m_retiredProjects;
    uint64_t m_starts = 0;
};

}  // namespace Yx
