#include "platform/audio/audio_event_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/trace.h"
#include "platform/audio/audio_mixer.h"
#include "platform/audio/audio_reverb.h"

namespace Yx {

namespace {
uint32_t Channel3DMode(uint32_t eventFlags) {
    if ((eventFlags & kAudioEvent3D) == 0) {
        return 0;
    }
    return kAudioOpen3D | ((eventFlags & kAudioEventHeadRelative) != 0 ? kAudioOpenHeadRelative : 0u);
}
}  // namespace

namespace {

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

uint32_t WaveMs(const AudioWaveDef& wave) { return uint32_t(uint64_t(wave.frames) * 1000 / wave.rate); }

}  // namespace

AudioResult AudioArgumentError(const char* call, const char* what) {
    Trace::Printf(TT_Sound, TL_Error, "%s: %s", call, what);
    return kAudioErrInvalidArgument;
}

// ---- parameters

AudioResult AudioEventParameter::SetValue(float value) {
    if (!std::isfinite(value)) {
        return AudioArgumentError("AudioEventParameter::SetValue", "non-finite value");
    }
    const AudioParameterDef& def = m_event->m_project->m_data.events[m_event->m_def].parameters[size_t(m_index)];
    m_value = value < def.minimum ? def.minimum : (value > def.maximum ? def.maximum : value);
    m_event->m_system->Refresh(*m_event);
    return kAudioOk;
}

AudioResult AudioEventParameter::GetValue(float* value) const {
    if (!value) {
        return kAudioErrInvalidArgument;
    }
    *value = m_value;
    return kAudioOk;
}

AudioResult AudioEventParameter::GetRange(float* minimum, float* maximum) const {
    const AudioParameterDef& def = m_event->m_project->m_data.events[m_event->m_def].parameters[size_t(m_index)];
    if (minimum) {
        *minimum = def.minimum;
    }
    if (maximum) {
        *maximum = def.maximum;
    }
    return kAudioOk;
}

AudioResult AudioEventParameter::KeyOff() {
    if (!m_event->m_playing) {
        return kAudioErrInvalidHandle;
    }
    for (uint32_t channel : m_event->m_channels.m_channels) {
        m_event->m_system->m_system->KeyOff(channel);
    }
    return kAudioOk;
}

// ---- categories

AudioResult AudioEventCategory::SetVolume(float volume) {
    if (!std::isfinite(volume) || volume < 0.0f) {
        return AudioArgumentError("AudioEventCategory::SetVolume", "volume not finite or below 0");
    }
    m_volume = volume;
    m_system->RefreshAll();
    return kAudioOk;
}

AudioResult AudioEventCategory::GetVolume(float* volume) const {
    if (!volume) {
        return kAudioErrInvalidArgument;
    }
    *volume = m_volume;
    return kAudioOk;
}

AudioResult AudioEventCategory::SetMute(bool mute) {
    m_mute = mute;
    m_system->RefreshAll();
    return kAudioOk;
}

AudioResult AudioEventCategory::GetMute(bool* mute) const {
    if (!mute) {
        return kAudioErrInvalidArgument;
    }
    *mute = m_mute;
    return kAudioOk;
}

AudioResult AudioEventCategory::SetPaused(bool paused) {
    m_paused = paused;
    m_system->RefreshAll();
    return kAudioOk;
}

AudioResult AudioEventCategory::SetPitch(float octaves) {
    if (!std::isfinite(octaves) || octaves < -4.0f || octaves > 4.0f) {
        return AudioArgumentError("AudioEventCategory::SetPitch", "pitch not finite or beyond 4 octaves");
    }
    m_pitch = octaves;
    m_system->RefreshAll();
    return kAudioOk;
}

AudioResult AudioEventCategory::GetPitch(float* octaves) const {
    if (!octaves) {
        return kAudioErrInvalidArgument;
    }
    *octaves = m_pitch;
    return kAudioOk;
}

AudioResult AudioEventCategory::GetNumCategories(int* count) const {
    if (!count) {
        return kAudioErrInvalidArgument;
    }
    *count = 0;
    for (const AudioEventCategory* category : m_system->m_categories) {
        *count += category->m_parent == m_index ? 1 : 0;
    }
    return kAudioOk;
}

AudioResult AudioEventCategory::GetCategoryByIndex(int index, AudioEventCategory** out) const {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = nullptr;
    int seen = 0;
    for (AudioEventCategory* category : m_system->m_categories) {
        if (category->m_parent == m_index && seen++ == index) {
            *out = category;
            return kAudioOk;
        }
    }
    return kAudioErrIndex;
}

AudioResult AudioEventCategory::GetChannelGroup(AudioChannelGroup** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = &m_group;
    return kAudioOk;
}

AudioResult AudioEventCategory::StopAllEvents() {
    for (AudioEventProject* project : m_system->m_projects) {
        for (size_t e = 0; project && e < project->m_events.size(); ++e) {
            for (AudioEvent* event : project->m_events[e]->instances) {
                int category = project->m_categoryMap[project->m_data.events[e].category];
                while (category >= 0 && category != m_index) {
                    category = m_system->m_categories[size_t(category)]->m_parent;
                }
                if (category == m_index) {
                    m_system->StopEvent(*event, true);
                }
            }
        }
    }
    return kAudioOk;
}

// ---- events

uint32_t AudioEvent::SystemId() const {
    return uint32_t(m_project->m_index) << 16 | m_project->m_data.events[m_def].localId;
}

AudioResult AudioEvent::Start() { return m_system->StartEvent(*this); }

AudioResult AudioEvent::Stop(bool immediate) {
    if (m_infoOnly) {
        return kAudioErrInvalidHandle;
    }
    m_system->StopEvent(*this, immediate);
    return kAudioOk;
}

AudioResult AudioEvent::GetNumParameters(int* count) const {
    if (!count) {
        return kAudioErrInvalidArgument;
    }
    *count = int(m_parameters.size());
    return kAudioOk;
}

AudioResult AudioEvent::GetParameterByIndex(int index, AudioEventParameter** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = nullptr;
    if (index < 0 || size_t(index) >= m_parameters.size()) {
        return kAudioErrIndex;
    }
    *out = &m_parameters[size_t(index)];
    return kAudioOk;
}

AudioResult AudioEvent::SetVolume(float volume) {
    if (!std::isfinite(volume) || volume < 0.0f) {
        return AudioArgumentError("AudioEvent::SetVolume", "volume not finite or below 0");
    }
    m_volume = volume;
    m_system->Refresh(*this);
    return kAudioOk;
}

AudioResult AudioEvent::GetVolume(float* volume) const {
    if (!volume) {
        return kAudioErrInvalidArgument;
    }
    *volume = m_volume;
    return kAudioOk;
}

AudioResult AudioEvent::SetPitch(float octaves) {
    if (!std::isfinite(octaves) || octaves < -4.0f || octaves > 4.0f) {
        return AudioArgumentError("AudioEvent::SetPitch", "pitch not finite or beyond 4 octaves");
    }
    m_pitch = octaves;
    m_system->Refresh(*this);
    return kAudioOk;
}

AudioResult AudioEvent::SetPaused(bool paused) {
    m_paused = paused;
    m_system->Refresh(*this);
    return kAudioOk;
}

AudioResult AudioEvent::GetPaused(bool* paused) const {
    if (!paused) {
        return kAudioErrInvalidArgument;
    }
    *paused = m_paused;
    return kAudioOk;
}

AudioResult AudioEvent::SetMute(bool mute) {
    m_mute = mute;
    m_system->Refresh(*this);
    return kAudioOk;
}

AudioResult AudioEvent::GetMute(bool* mute) const {
    if (!mute) {
        return kAudioErrInvalidArgument;
    }
    *mute = m_mute;
    return kAudioOk;
}

AudioResult AudioEvent::Set3DAttributes(const float* position, const float* velocity, const float* orientation) {
    if (!AudioFinite3(position) || !AudioFinite3(velocity) || !AudioFinite3(orientation)) {
        return AudioArgumentError("AudioEvent::Set3DAttributes", "non-finite position, velocity or orientation");
    }
    if (position) {
        std::memcpy(m_position, position, sizeof(m_position));
        for (uint32_t channel : m_channels.m_channels) {
            m_system->m_system->ChannelSet3DAttributes(channel, position, velocity);
        }
    }
    return kAudioOk;
}

AudioResult AudioEvent::Get3DAttributes(float* position) const {
    if (!position) {
        return kAudioErrInvalidArgument;
    }
    std::memcpy(position, m_position, sizeof(m_position));
    return kAudioOk;
}

AudioResult AudioEvent::GetInfo(AudioEventInfo* info) const {
    if (!info) {
        return kAudioErrInvalidArgument;
    }
    const AudioProjectData& data = m_project->m_data;
    const AudioEventDef& def = data.events[m_def];
    info->systemId = SystemId();
    info->projectId = def.localId;
    info->positionMs = 0;
    if (!m_channels.m_channels.empty()) {
        uint32_t ms = 0;
        m_system->m_system->ChannelGetPosition(m_channels.m_channels.front(), &ms);
        info->positionMs = int32_t(ms);
    }
    info->lengthMs = 0;
    for (const AudioLayerDef& layer : def.layers) {
        for (uint32_t wave : layer.waves) {
            info->lengthMs = std::max(info->lengthMs, int32_t(WaveMs(data.waves[wave])));
        }
    }
    if (def.flags & kAudioEventLooping) {
        info->lengthMs = -1;
    }
    info->channelsPlaying = int32_t(m_channels.m_channels.size());
    const AudioEventProject::EventSlot& slot = *m_project->m_events[m_def];
    int32_t active = 0;
    int32_t written = 0;
    for (AudioEvent* instance : slot.instances) {
        if (!instance->m_playing) {
            continue;
        }
        ++active;
        if (info->instances && written < info->maxInstances) {
            AudioEventInstanceInfo& entry = info->instances[written++];
            entry.event = instance;
            std::memcpy(entry.position, instance->m_position, sizeof(entry.position));
        }
    }
    info->instancesActive = active;
    info->maxInstances = info->instances ? written : 0;
    return kAudioOk;
}

AudioResult AudioEvent::GetState(uint32_t* state) const {
    if (!state) {
        return kAudioErrInvalidArgument;
    }
    *state =
        kAudioEventStateReady | (m_playing ? kAudioEventStatePlaying : 0) | (m_infoOnly ? kAudioEventStateInfoOnly : 0);
    return kAudioOk;
}

AudioResult AudioEvent::GetParentGroup(AudioEventGroup** out) const {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = m_project->m_groups[m_project->m_data.events[m_def].group];
    return kAudioOk;
}

AudioResult AudioEvent::GetCategory(AudioEventCategory** out) const {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    const int category = m_project->m_categoryMap[m_project->m_data.events[m_def].category];
    *out = m_system->m_categories[size_t(category)];
    return kAudioOk;
}

AudioResult AudioEvent::GetChannelGroup(AudioChannelGroup** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = &m_channels;
    return kAudioOk;
}

AudioResult AudioEvent::SetCallback(AudioEventCallback callback, void* user) {
    m_callback = callback;
    m_callbackUser = user;
    return kAudioOk;
}

// ---- groups

AudioResult AudioEventGroup::GetNumGroups(int* count) const {
    if (!count) {
        return kAudioErrInvalidArgument;
    }
    *count = int(m_children.size());
    return kAudioOk;
}

AudioResult AudioEventGroup::GetGroupByIndex(int index, bool, AudioEventGroup** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = nullptr;
    if (index < 0 || size_t(index) >= m_children.size()) {
        return kAudioErrIndex;
    }
    *out = m_project->m_groups[m_children[size_t(index)]];
    return kAudioOk;
}

AudioResult AudioEventGroup::GetNumEvents(int* count) const {
    if (!count) {
        return kAudioErrInvalidArgument;
    }
    *count = int(m_project->m_data.groups[m_index].eventCount);
    return kAudioOk;
}

AudioResult AudioEventGroup::GetEventByIndex(int index, AudioEventMode mode, AudioEvent** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = nullptr;
    const AudioGroupDef& def = m_project->m_data.groups[m_index];
    if (index < 0 || uint32_t(index) >= def.eventCount) {
        return kAudioErrIndex;
    }
    const AudioEventDef& event = m_project->m_data.events[def.firstEvent + uint32_t(index)];
    return m_project->GetEventByProjectId(event.localId, mode, out);
}

AudioResult AudioEventGroup::GetParentGroup(AudioEventGroup** out) const {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    const int32_t parent = m_project->m_data.groups[m_index].parent;
    *out = parent < 0 ? nullptr : m_project->m_groups[size_t(parent)];
    return parent < 0 ? kAudioErrIndex : kAudioOk;
}

AudioResult AudioEventGroup::LoadEventData(AudioEventMode mode) {
    if (m_state.load(std::memory_order_acquire) == int32_t(AudioGroupState::Ready)) {
        return kAudioOk;
    }
    AudioEventSystem* system = m_project->m_system;
    AudioLoader* loader = system->m_system->m_loader;
    if (mode == AudioEventMode::NonBlocking && loader) {
        const int32_t job = m_job.load(std::memory_order_acquire);
        if (job == kAudioJobPending || job == kAudioJobRunning) {
            return kAudioOk;  // already on its way
        }
        m_state.store(int32_t(AudioGroupState::Loading), std::memory_order_release);
        m_job.store(kAudioJobPending, std::memory_order_release);
        loader->Submit(&AudioEventSystem::LoadGroupJob, this);
        return kAudioOk;
    }
    system->LoadGroup(*this);
    return kAudioOk;
}

AudioResult AudioEventGroup::FreeEventData(AudioEvent* event, bool) {
    if (event && (event->m_project != m_project || m_project->m_data.events[event->m_def].group != m_index)) {
        return kAudioErrInvalidArgument;
    }
    if (m_project->m_system->GroupPlaying(*m_project, m_index, event)) {
        return kAudioErrBusy;
    }
    if (!event) {
        m_state.store(int32_t(AudioGroupState::Unloaded), std::memory_order_release);
    }
    return kAudioOk;
}

AudioResult AudioEventGroup::GetState(AudioGroupState* state) const {
    if (!state) {
        return kAudioErrInvalidArgument;
    }
    *state = AudioGroupState(m_state.load(std::memory_order_acquire));
    return kAudioOk;
}

// ---- projects

AudioResult AudioEventProject::GetInfo(AudioProjectInfo* info) const {
    if (!info) {
        return kAudioErrInvalidArgument;
    }
    info->index = m_index;
    info->numEvents = int32_t(m_data.events.size());
    info->numGroups = int32_t(m_data.groups.size());
    return kAudioOk;
}

AudioResult AudioEventProject::GetNumGroups(int* count) const {
    if (!count) {
        return kAudioErrInvalidArgument;
    }
    *count = int(m_topGroups.size());
    return kAudioOk;
}

AudioResult AudioEventProject::GetGroupByIndex(int index, bool, AudioEventGroup** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = nullptr;
    if (index < 0 || size_t(index) >= m_topGroups.size()) {
        return kAudioErrIndex;
    }
    *out = m_groups[m_topGroups[size_t(index)]];
    return kAudioOk;
}

AudioResult AudioEventProject::GetEventByProjectId(uint32_t id, AudioEventMode mode, AudioEvent** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = nullptr;
    if (mode != AudioEventMode::Default && mode != AudioEventMode::NonBlocking && mode != AudioEventMode::InfoOnly) {
        return AudioArgumentError("AudioEventProject::GetEventByProjectId", "unknown mode");
    }
    size_t def = 0;
    while (def < m_data.events.size() && m_data.events[def].localId != id) {
        ++def;
    }
    if (def == m_data.events.size()) {
        return kAudioErrIndex;
    }
    EventSlot& slot = *m_events[def];
    if (mode == AudioEventMode::InfoOnly) {
        *out = &slot.info;
        return kAudioOk;
    }
    for (AudioEvent* instance : slot.instances) {
        if (!instance->m_playing && !instance->m_finishPending) {
            *out = instance;
            return kAudioOk;
        }
    }
    const AudioEventDef& eventDef = m_data.events[def];
    if (slot.instances.size() < eventDef.maxPlaybacks) {
        AudioEvent* instance = AudioNew<AudioEvent>();
        if (!instance) {
            return kAudioErrMemory;
        }
        instance->m_system = m_system;
        instance->m_project = this;
        instance->m_def = uint32_t(def);
        instance->m_volume = 1.0f;
        instance->m_parameters = slot.info.m_parameters;
        for (AudioEventParameter& parameter : instance->m_parameters) {
            parameter.m_event = instance;
        }
        slot.instances.push_back(instance);
        *out = instance;
        return kAudioOk;
    }
    if (eventDef.stealMode == kAudioStealNone) {
        return kAudioErrMaxPlaybacks;
    }
    AudioEvent* oldest = slot.instances.front();
    for (AudioEvent* instance : slot.instances) {
        if (instance->m_startSerial < oldest->m_startSerial) {
            oldest = instance;
        }
    }
    // The oldest is cut off and handed out again; its owner hears "stolen".
    for (uint32_t channel : oldest->m_channels.m_channels) {
        m_system->m_system->ChannelStop(channel);
        m_system->m_system->DetachChannel(channel);
    }
    oldest->m_channels.m_channels.clear();
    oldest->m_layerOfChannel.clear();
    oldest->m_playing = false;
    oldest->m_stopping = false;
    m_system->m_pending.push_back({oldest, AudioEventCallbackType::Stolen, 0, nullptr});
    if (oldest->m_programmerSound) {
        m_system->m_pending.push_back({oldest, AudioEventCallbackType::SoundDefRelease, 0, oldest->m_programmerSound});
        oldest->m_programmerSound = nullptr;
    }
    *out = oldest;
    return kAudioOk;
}

AudioResult AudioEventProject::GetNumReverbs(int* count) const {
    if (!count) {
        return kAudioErrInvalidArgument;
    }
    *count = int(m_data.reverbs.size());
    return kAudioOk;
}

AudioResult AudioEventProject::GetReverbProperties(int index, const float** properties, int* count) const {
    if (!properties || !count) {
        return kAudioErrInvalidArgument;
    }
    if (index < 0 || size_t(index) >= m_data.reverbs.size()) {
        return kAudioErrIndex;
    }
    *properties = m_data.reverbs[size_t(index)].properties.data();
    *count = int(m_data.reverbs[size_t(index)].properties.size());
    return kAudioOk;
}

AudioResult AudioEventProject::Release() {
    m_system->ReleaseProject(this);
    return kAudioOk;
}

// ---- reverbs

AudioResult AudioEventReverb::Set3DAttributes(const float* position, float minDistance, float maxDistance) {
    if (!AudioFinite3(position) || !std::isfinite(minDistance) || !std::isfinite(maxDistance)) {
        return AudioArgumentError("AudioEventReverb::Set3DAttributes", "non-finite position or distance");
    }
    if (position) {
        std::memcpy(m_position, position, sizeof(m_position));
    }
    m_min = minDistance < maxDistance ? minDistance : maxDistance;
    m_max = minDistance < maxDistance ? maxDistance : minDistance;
    m_system->UpdateReverb();
    return kAudioOk;
}

AudioResult AudioEventReverb::SetProperties(const float* properties, int count) {
    if ((!properties && count) || count < 0 || count > kAudioMaxReverbProperties) {
        return AudioArgumentError("AudioEventReverb::SetProperties", "no block or more than 32 floats");
    }
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(properties[i])) {
            return AudioArgumentError("AudioEventReverb::SetProperties", "non-finite property");
        }
    }
    m_properties.assign(properties, properties + count);
    m_system->UpdateReverb();
    return kAudioOk;
}

AudioResult AudioEventReverb::SetActive(bool active) {
    m_active = active;
    m_system->UpdateReverb();
    return kAudioOk;
}

AudioResult AudioEventReverb::Release() {
    AudioEventSystem* system = m_system;
    AudioVector<AudioEventReverb*>& reverbs = system->m_reverbs;
    reverbs.erase(std::remove(reverbs.begin(), reverbs.end(), this), reverbs.end());
    AudioDelete(this);
    system->UpdateReverb();
    return kAudioOk;
}

// ---- the event system

AudioEventSystem::AudioEventSystem(const AudioSettings& settings) : m_random(settings.seed) {}

AudioEventSystem::~AudioEventSystem() {
    for (AudioEventProject* project : m_projects) {
        if (project) {
            ReleaseProject(project);
        }
    }
    for (AudioEventReverb* reverb : m_reverbs) {
        AudioDelete(reverb);
    }
    if (m_system) {
        m_system->Shutdown();  // no voice reads project samples after this
    }
    for (AudioEventProject* project : m_retiredProjects) {
        FreeProject(project);
    }
    for (AudioEventCategory* category : m_categories) {
        AudioDelete(category);
    }
    if (m_system) {
        m_system->~AudioSystem();
        Memory::Free(m_system);
    }
}

AudioResult AudioEventSystem::Create(const AudioSettings& settings, AudioEventSystem** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = nullptr;
    void* block = Memory::New(sizeof(AudioEventSystem), kMEMTAG_Sound);
    void* systemBlock = Memory::New(sizeof(AudioSystem), kMEMTAG_Sound);
    if (!block || !systemBlock) {
        Memory::Free(block);
        Memory::Free(systemBlock);
        return kAudioErrMemory;
    }
    AudioEventSystem* events = new (block) AudioEventSystem(settings);
    events->m_system = new (systemBlock) AudioSystem(settings);
    events->m_system->m_events = events;
    *out = events;
    return kAudioOk;
}

AudioResult AudioEventSystem::Release() {
    this->~AudioEventSystem();
    Memory::Free(this);
    return kAudioOk;
}

AudioResult AudioEventSystem::GetSystemObject(AudioSystem** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = m_system;
    return kAudioOk;
}

AudioResult AudioEventSystem::Init(int maxChannels) {
    const AudioResult result = m_system->Init(maxChannels);
    if (result == kAudioOk) {
        for (const AudioEventCategory* category : m_categories) {
            m_system->SetBusParent(category->m_index + 1, category->m_parent + 1);
        }
        UpdateReverb();
    }
    return result;
}

AudioResult AudioEventSystem::SetMediaPath(const char* path) {
    if (!path) {
        return kAudioErrInvalidArgument;
    }
    m_mediaPath = path;
    return kAudioOk;
}

int AudioEventSystem::CategoryFor(const AudioString& path, int parent, float volume, float pitch) {
    for (size_t i = 0; i < m_categories.size(); ++i) {
        if (m_categories[i]->m_path == path) {
            return int(i);
        }
    }
    AudioEventCategory* category = AudioNew<AudioEventCategory>();
    if (!category) {
        return -1;
    }
    category->m_system = this;
    category->m_path = path;
    category->m_index = int(m_categories.size());
    category->m_parent = parent;
    category->m_volume = volume;
    category->m_pitch = pitch;
    category->m_group.m_system = m_system;
    category->m_group.m_bus = category->m_index + 1 < kAudioMaxBuses ? category->m_index + 1 : -1;
    m_system->SetBusParent(category->m_index + 1, parent + 1);
    m_categories.push_back(category);
    return category->m_index;
}

AudioResult AudioEventSystem::Load(const char* file, const AudioProjectLoadInfo* info, AudioEventProject** out) {
    if (!file || !out) {
        return kAudioErrInvalidArgument;
    }
    *out = nullptr;
    AudioString path = m_mediaPath;
    path += file;
    AudioBytes bytes;
    AudioFileReader* reader = m_system->m_settings.reader;
    if (m_system->m_settings.failures.projectLoadFails || !reader || !reader->ReadFile(path.c_str(), bytes)) {
        Trace::Printf(TT_Sound, TL_Error, "%s: cannot be read", path.c_str());
        return kAudioErrFileNotFound;
    }
    if (m_projects.size() >= 0xFFFF || !m_system->WithinBudget(bytes.size(), path.c_str())) {
        return kAudioErrMemory;
    }
    AudioEventProject* project = AudioNew<AudioEventProject>();
    if (!project) {
        return kAudioErrMemory;
    }
    project->m_system = this;
    if (AudioResult result =
            ReadAudioProject(bytes.data(), bytes.size(), info ? info->key : nullptr, path.c_str(), project->m_data)) {
        AudioDelete(project);
        return result;
    }
    bytes = AudioBytes();
    AudioProjectData& data = project->m_data;
    for (size_t i = 0; i < data.events.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (data.events[j].localId == data.events[i].localId) {
                Trace::Printf(TT_Sound, TL_Error, "%s: two events share the id %u", path.c_str(),
                              data.events[i].localId);
                AudioDelete(project);
                return kAudioErrFormat;
            }
        }
    }
    project->m_index = int(m_projects.size());
    // The waves lie in the data block as bytes (at any offset): voices read
    // them as int16_t, so each is copied out into samples of that type once,
    // and the byte block, which nothing reads after this, is let go.
    size_t sampleCount = 0;
    for (const AudioWaveDef& wave : data.waves) {
        sampleCount += size_t(wave.dataSize / sizeof(int16_t));
    }
    project->m_samples.resize(sampleCount);
    size_t at = 0;
    for (const AudioWaveDef& wave : data.waves) {
        AudioPcm pcm;
        pcm.samples = project->m_samples.data() + at;
        if (wave.dataSize != 0) {
            std::memcpy(project->m_samples.data() + at, data.data.data() + wave.dataOffset, size_t(wave.dataSize));
        }
        at += size_t(wave.dataSize / sizeof(int16_t));
        pcm.frames = wave.frames;
        pcm.channels = wave.channels;
        pcm.rate = wave.rate;
        project->m_pcm.push_back(pcm);
    }
    AudioBytes().swap(data.data);
    // Categories join the system's tree by path ("FX/Boss"); the root is "Master".
    for (const AudioCategoryDef& def : data.categories) {
        AudioString categoryPath;
        int parent = -1;
        if (def.parent >= 0) {
            parent = project->m_categoryMap[size_t(def.parent)];
            const AudioEventCategory* up = m_categories[size_t(parent)];
            if (up->m_parent >= 0) {
                categoryPath = up->m_path;
                categoryPath += '/';
            }
        }
        categoryPath += def.name;
        project->m_categoryMap.push_back(CategoryFor(categoryPath, parent, def.volume, def.pitch));
        if (project->m_categoryMap.back() < 0) {
            ReleaseProject(project);
            return kAudioErrMemory;
        }
    }
    for (size_t i = 0; i < data.groups.size(); ++i) {
        AudioEventGroup* group = AudioNew<AudioEventGroup>();
        if (!group) {
            ReleaseProject(project);
            return kAudioErrMemory;
        }
        group->m_project = project;
        group->m_index = uint32_t(i);
        project->m_groups.push_back(group);
        AudioVector<uint32_t>& siblings = data.groups[i].parent < 0
                                              ? project->m_topGroups
                                              : project->m_groups[size_t(data.groups[i].parent)]->m_children;
        siblings.push_back(uint32_t(i));
    }
    auto byIndex = [&data](uint32_t a, uint32_t b) {
        return data.groups[a].indexInParent < data.groups[b].indexInParent;
    };
    std::stable_sort(project->m_topGroups.begin(), project->m_topGroups.end(), byIndex);
    for (AudioEventGroup* group : project->m_groups) {
        std::stable_sort(group->m_children.begin(), group->m_children.end(), byIndex);
    }
    for (size_t i = 0; i < data.events.size(); ++i) {
        AudioEventProject::EventSlot* slot = AudioNew<AudioEventProject::EventSlot>();
        if (!slot) {
            ReleaseProject(project);
            return kAudioErrMemory;
        }
        project->m_events.push_back(slot);
        AudioEvent& infoEvent = slot->info;
        infoEvent.m_system = this;
        infoEvent.m_project = project;
        infoEvent.m_def = uint32_t(i);
        infoEvent.m_infoOnly = true;
        infoEvent.m_parameters.resize(data.events[i].parameters.size());
        for (size_t p = 0; p < infoEvent.m_parameters.size(); ++p) {
            infoEvent.m_parameters[p].m_event = &infoEvent;
            infoEvent.m_parameters[p].m_index = int(p);
            infoEvent.m_parameters[p].m_value = data.events[i].parameters[p].minimum;
        }
    }
    m_projects.push_back(project);
    *out = project;
    return kAudioOk;
}

AudioResult AudioEventSystem::GetNumProjects(int* count) const {
    if (!count) {
        return kAudioErrInvalidArgument;
    }
    *count = int(m_projects.size());
    return kAudioOk;
}

AudioResult AudioEventSystem::GetProjectByIndex(int index, AudioEventProject** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = nullptr;
    if (index < 0 || size_t(index) >= m_projects.size() || !m_projects[size_t(index)]) {
        return kAudioErrIndex;
    }
    *out = m_projects[size_t(index)];
    return kAudioOk;
}

AudioResult AudioEventSystem::GetEventBySystemId(uint32_t id, AudioEventMode mode, AudioEvent** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    AudioEventProject* project = nullptr;
    if (AudioResult result = GetProjectByIndex(int(id >> 16), &project)) {
        *out = nullptr;
        return result;
    }
    return project->GetEventByProjectId(id & 0xFFFF, mode, out);
}

AudioResult AudioEventSystem::GetCategory(const char* path, AudioEventCategory** out) {
    if (!path || !out) {
        return kAudioErrInvalidArgument;
    }
    *out = nullptr;
    for (AudioEventCategory* category : m_categories) {
        if (category->m_path == path) {
            *out = category;
            return kAudioOk;
        }
    }
    return kAudioErrIndex;
}

AudioResult AudioEventSystem::GetCategoryByIndex(int index, AudioEventCategory** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = nullptr;
    if (index < 0 || size_t(index) >= m_categories.size()) {
        return kAudioErrIndex;
    }
    *out = m_categories[size_t(index)];
    return kAudioOk;
}

AudioResult AudioEventSystem::GetNumCategories(int* count) const {
    if (!count) {
        return kAudioErrInvalidArgument;
    }
    *count = int(m_categories.size());
    return kAudioOk;
}

AudioResult AudioEventSystem::CreateReverb(AudioEventReverb** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = AudioNew<AudioEventReverb>();
    if (!*out) {
        return kAudioErrMemory;
    }
    (*out)->m_system = this;
    m_reverbs.push_back(*out);
    return kAudioOk;
}

AudioResult AudioEventSystem::SetReverbProperties(const float* properties, int count) {
    if ((!properties && count) || count < 0 || count > kAudioMaxReverbProperties) {
        return AudioArgumentError("AudioEventSystem::SetReverbProperties", "no block or more than 32 floats");
    }
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(properties[i])) {
            return AudioArgumentError("AudioEventSystem::SetReverbProperties", "non-finite property");
        }
    }
    m_reverbProperties.assign(properties, properties + count);
    UpdateReverb();
    return kAudioOk;
}

AudioResult AudioEventSystem::Set3DListenerAttributes(int listener, const float* position, const float* velocity,
                                                      const float* forward, const float* up, const float* right) {
    const AudioResult result = m_system->Set3DListenerAttributes(listener, position, velocity, forward, up, right);
    if (result == kAudioOk) {
        UpdateReverb();
    }
    return result;
}

float AudioEventSystem::ZoneWeight(const AudioEventReverb& zone) const {
    const float* listener = m_system->m_listener;
    const float d[3] = {listener[0] - zone.m_position[0], listener[1] - zone.m_position[1],
                        listener[2] - zone.m_position[2]};
    const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (distance <= zone.m_min) {
        return 1.0f;
    }
    if (distance >= zone.m_max) {
        return 0.0f;
    }
    return (zone.m_max - distance) / (zone.m_max - zone.m_min);
}

void AudioEventSystem::UpdateReverb() {
    float ambient[kReverbFieldCount];
    AudioReverbFromBlock(m_reverbProperties.data(), int(m_reverbProperties.size()), ambient);
    const AudioEventReverb* heaviest = nullptr;
    float weight = 0.0f;
    for (const AudioEventReverb* zone : m_reverbs) {
        const float w = zone->m_active ? ZoneWeight(*zone) : 0.0f;
        if (w > weight) {
            weight = w;
            heaviest = zone;
        }
    }
    if (heaviest) {
        float block[kReverbFieldCount];
        AudioReverbFromBlock(heaviest->m_properties.data(), int(heaviest->m_properties.size()), block);
        for (int i = 0; i < kReverbFieldCount; ++i) {
            ambient[i] += weight * (block[i] - ambient[i]);
        }
    }
    m_reverbInUse.assign(ambient, ambient + kReverbFieldCount);
    m_system->SetReverbFields(ambient);
}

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

float AudioEventSystem::LayerGain(const AudioEvent& event, uint32_t layer) const {
    const AudioLayerDef& def = event.m_project->m_data.events[event.m_def].layers[layer];
    if (def.parameter < 0) {
        return def.gain;
    }
    return def.gain * Curve(def.curve, event.m_parameters[size_t(def.parameter)].m_value);
}

void AudioEventSystem::ChannelLevels(const AudioEvent& event, uint32_t layer, float* gain, float* pitch,
                                     bool* paused) const {
    const AudioEventDef& def = event.m_project->m_data.events[event.m_def];
    float categoryGain;
    float categoryPitch;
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
        ChannelLevels(event, event.m_layerOfChannel[i], &gain, &pitch, &paused);
        const uint32_t channel = event.m_channels.m_channels[i];
        m_system->SetBus(channel, gain, pitch);
        bool wasPaused = false;
        m_system->ChannelGetPaused(channel, &wasPaused);
        if (wasPaused != paused) {
            m_system->ChannelSetPaused(channel, paused);
        }
    }
}

void AudioEventSystem::RefreshAll() {
    for (AudioEventProject* project : m_projects) {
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

void AudioEventSystem::LoadGroupJob(void* user) {
    AudioEventGroup* group = static_cast<AudioEventGroup*>(user);
    if (!AudioJobBegin(group->m_job)) {
        AudioDelete(group);  // its project went before the load ran
        return;
    }
    group->m_state.store(int32_t(AudioGroupState::Ready), std::memory_order_release);
    AudioJobEnd(group->m_job);
}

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
        event.m_playing = false;
    }
    AudioEventProject& project = *event.m_project;
    const AudioEventDef& def = project.m_data.events[event.m_def];
    // A play never waits for its group: the data loads here when it is not in yet.
    AudioEventGroup& group = *project.m_groups[def.group];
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
            if (layerDef.selection == kAudioSelectRandom && layerDef.waves.size() > 1) {
                pick = m_random.Next() % uint32_t(layerDef.waves.size());
            }
            const uint32_t wave = layerDef.waves[pick];
            const AudioWaveDef& waveDef = project.m_data.waves[wave];
            pcm = &project.m_pcm[wave];
            if (def.flags & kAudioEventLooping) {
                loopMode = int(AudioLoopMode::Forever);
                loopStart = waveDef.loopStart;
                loopEnd = waveDef.loopEnd > waveDef.loopStart ? waveDef.loopEnd : waveDef.frames;
                if (waveDef.loopEnd <= waveDef.loopStart) {
                    loopStart = 0;
                }
            } else if (layerDef.sustainEnd > layerDef.sustainStart && layerDef.sustainEnd <= waveDef.frames) {
                loopMode = int(AudioLoopMode::Sustain);
                loopStart = layerDef.sustainStart;
                loopEnd = layerDef.sustainEnd;
            }
        }
        uint32_t channel = 0;
        const int category = project.m_categoryMap[def.category];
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
    if (channels.empty() && event.m_playing) {
        event.m_playing = false;
        event.m_stopping = false;
        event.m_finishPending = true;
        m_pending.push_back({&event, AudioEventCallbackType::Finished, 0, nullptr});
        if (event.m_programmerSound) {
            m_pending.push_back({&event, AudioEventCallbackType::SoundDefRelease, 0, event.m_programmerSound});
            event.m_programmerSound = nullptr;
        }
    }
}

void AudioEventSystem::OnSyncPoint(uint32_t, uint32_t index, void* owner) {
    m_pending.push_back({static_cast<AudioEvent*>(owner), AudioEventCallbackType::SyncPoint, index, nullptr});
}

AudioResult AudioEventSystem::Update(float dt) {
    if (!std::isfinite(dt) || dt < 0.0f) {
        return AudioArgumentError("AudioEventSystem::Update", "dt not finite or below 0");
    }
    UpdateReverb();  // the listener may have moved
    m_system->Update(dt);
    // Callbacks may start and stop events, which queues more: deliver a
    // snapshot, then what it caused on the next update.
    AudioVector<Pending> pending;
    pending.swap(m_pending);
    for (const Pending& entry : pending) {
        AudioEvent* event = entry.event;
        if (entry.type == AudioEventCallbackType::Finished) {
            event->m_finishPending = false;
        }
        if (!event->m_callback) {
            continue;
        }
        if (entry.type == AudioEventCallbackType::SyncPoint) {
            event->m_callback(event, entry.type, reinterpret_cast<void*>(entry.param), nullptr, event->m_callbackUser);
        } else {
            event->m_callback(event, entry.type, nullptr, entry.sound, event->m_callbackUser);
        }
    }
    for (size_t i = 0; i < m_retiredProjects.size();) {
        if (m_system->FencePassed(m_retiredProjects[i]->m_retireSerial)) {
            FreeProject(m_retiredProjects[i]);
            m_retiredProjects[i] = m_retiredProjects.back();
            m_retiredProjects.pop_back();
        } else {
            ++i;
        }
    }
    return kAudioOk;
}

void AudioEventSystem::ReleaseProject(AudioEventProject* project) {
    for (AudioEventProject::EventSlot* slot : project->m_events) {
        for (AudioEvent* event : slot->instances) {
            for (uint32_t channel : event->m_channels.m_channels) {
                m_system->ChannelStop(channel);
                m_system->DetachChannel(channel);
            }
        }
    }
    // Queued callbacks of its events are dropped with them.
    for (size_t i = 0; i < m_pending.size();) {
        if (m_pending[i].event->m_project == project) {
            m_pending.erase(m_pending.begin() + ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    if (size_t(project->m_index) < m_projects.size() && m_projects[size_t(project->m_index)] == project) {
        m_projects[size_t(project->m_index)] = nullptr;
    }
    // Voices may read its samples until the mixer takes the stops.
    project->m_retireSerial = m_system->Fence();
    m_retiredProjects.push_back(project);
}

void AudioEventSystem::FreeProject(AudioEventProject* project) {
    for (AudioEventProject::EventSlot* slot : project->m_events) {
        for (AudioEvent* event : slot->instances) {
            AudioDelete(event);
        }
        AudioDelete(slot);
    }
    for (AudioEventGroup* group : project->m_groups) {
        if (AudioJobCancel(group->m_job)) {
            AudioDelete(group);
        }
    }
    AudioDelete(project);
}

}  // namespace Yx
