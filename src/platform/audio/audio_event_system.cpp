// The event system's life, project loading, lookups, categories, the
// listener, and the update that retires finished work.
#include "platform/audio/audio_event_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/trace.h"
#include "platform/audio/audio_mixer.h"
#include "platform/audio/audio_reverb.h"

namespace Yx {

// Builds and tears down the event system, turns project files into linked groups, categories and
// event slots, and runs the per-frame update. Load fills a project in stages and adds it to
// m_projects only when every stage succeeded. Releasing a project stops its channels and moves it
// to m_retiredProjects, because the mixer may still be reading its samples. Update then steps the
// low-level system, delivers the queued callbacks and frees retired projects whose fence has
// passed. The destructor follows the same path but shuts the mixer down instead of waiting for
// fences.
AudioResult AudioArgumentError(const char* call, const char* what) {
    Trace::Printf(TT_Sound, TL_Error, "%s: %s", call, what);
    return kAudioErrInvalidArgument;
}

AudioEventSystem::AudioEventSystem(const AudioSettings& settings) : m_random(settings.seed) {}

AudioEventSystem::~AudioEventSystem() {
    // ReleaseProject nulls the entry and does not shrink the vector, so this loop stays valid. The
    // projects themselves are freed further down, after Shutdown.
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
    // Categories go before the low-level system because each one's channel group holds a pointer
    // to it.
    for (AudioEventCategory* category : m_categories) {
        AudioDelete(category);
    }
    if (m_system) {
        // The object was built with placement new in a block from Memory::New, so it is destroyed
        // by hand and its block returned separately.
        m_system->~AudioSystem();
        Memory::Free(m_system);
    }
}

AudioResult AudioEventSystem::Create(const AudioSettings& settings, AudioEventSystem** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = nullptr;
    // Both blocks are obtained before either object is constructed. On failure there is only raw
    // memory to give back and no destructor to run.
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
        // Projects may be loaded before Init, so the bus tree of the categories known so far is
        // set again here. Bus numbers are category indices plus one: the root, with index 0 and
        // parent -1, becomes bus 1 under bus 0.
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

// Finds a category by its full path or adds it, and returns its index, or -1 when memory runs out.
// Projects that name the same path share one category. The first to load it sets its volume and
// pitch; the values of later ones are ignored.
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
    // A category whose bus number would reach kAudioMaxBuses gets -1 for its group's bus.
    category->m_group.m_bus = category->m_index + 1 < kAudioMaxBuses ? category->m_index + 1 : -1;
    m_system->SetBusParent(category->m_index + 1, parent + 1);
    m_categories.push_back(category);
    return category->m_index;
}

// Reads and checks the file, copies the samples, then builds categories, groups and event slots in
// that order. Before the first category a failure simply deletes the project; afterwards it goes
// through ReleaseProject, which also disposes of the groups and slots made so far. Categories
// already added stay in the system.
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
    // The project index has to fit in the upper 16 bits of a system id. Released projects keep
    // their place in m_projects, so they count towards this limit too.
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
    // The raw file is let go before the samples are allocated, so the two are not held at the same
    // time.
    bytes = AudioBytes();
    AudioProjectData& data = project->m_data;
    for (size_t i = 0; i < data.events.size(); ++i) {
        // Each pair is compared once, so 100 events take 4950 comparisons. GetEventByProjectId
        // stops at the first match and could never reach a second event with the same id.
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
    // The vector gets its full size in one step because each AudioPcm keeps a pointer into it;
    // growing it later could move the samples and leave those pointers dangling.
    project->m_samples.resize(sampleCount);
    size_t at = 0;
    for (const AudioWaveDef& wave : data.waves) {
        AudioPcm pcm;
        pcm.samples = project->m_samples.data() + at;
        // An empty wave skips the copy, as memcpy must not be given null pointers even for zero
        // bytes, and an empty vector may return null.
        if (wave.dataSize != 0) {
            std::memcpy(project->m_samples.data() + at, data.data.data() + wave.dataOffset, size_t(wave.dataSize));
        }
        // The offset counts samples, not bytes: a wave of 4000 bytes moves it on by 2000.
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
            // The map is filled in file order, so a category's parent must come before it in the
            // list.
            parent = project->m_categoryMap[size_t(def.parent)];
            const AudioEventCategory* up = m_categories[size_t(parent)];
            // The root's name is left out of paths. "FX" under "Master" stays "FX" because the
            // root has no parent, while "Boss" under "FX" gets the prefix and becomes "FX/Boss".
            if (up->m_parent >= 0) {
                categoryPath = up->m_path;
                categoryPath += '/';
            }
        }
        categoryPath += def.name;
        project->m_categoryMap.push_back(CategoryFor(categoryPath, parent, def.volume, def.pitch));
        if (project->m_categoryMap.back() < 0) {
            // The project is not in m_projects yet. ReleaseProject allows for that by comparing
            // the entry before clearing it.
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
        // A parent group must already have been created, so parents have to precede their children
        // in the file. The number stored is the index in m_groups.
        AudioVector<uint32_t>& siblings = data.groups[i].parent < 0
                                              ? project->m_topGroups
                                              : project->m_groups[size_t(data.groups[i].parent)]->m_children;
        siblings.push_back(uint32_t(i));
    }
    auto byIndex = [&data](uint32_t a, uint32_t b) {
        return data.groups[a].indexInParent < data.groups[b].indexInParent;
    };
    // Sorting waits until every group has been attached. Groups with an equal indexInParent keep
    // their file order, as the sort is stable.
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
        // Slots are added in the order of data.events, so one definition index serves both tables.
        // Each slot is allocated on its own, which keeps the address of its info event fixed while
        // m_events grows.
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
            // A parameter starts at the bottom of its range, and new instances copy this value
            // from the info event.
            infoEvent.m_parameters[p].m_value = data.events[i].parameters[p].minimum;
        }
    }
    // No project was added since m_index was taken from the size, so the project lands at exactly
    // that index.
    m_projects.push_back(project);
    *out = project;
    return kAudioOk;
}

// Released projects are still counted, so a loop over this number must expect kAudioErrIndex from
// GetProjectByIndex for their places.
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
    // The id 0x00020005 means project 2 and local id 5. An id whose project was released fails
    // here and never reaches another project.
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

// The system keeps the zone in m_reverbs and frees it in its destructor unless the zone's own
// Release came first.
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
    // The whole block is checked before the assignment, so one bad float leaves the previous
    // ambient block in use.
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
    // Zone weights depend on the distance to the listener, so an accepted move needs a new blend.
    if (result == kAudioOk) {
        UpdateReverb();
    }
    return result;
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
    // The swap leaves m_pending empty for entries that callbacks add, so the loop never walks a
    // vector that is growing.
    pending.swap(m_pending);
    for (const Pending& entry : pending) {
        AudioEvent* event = entry.event;
        // The flag is cleared before the callback runs, and also when there is none. The instance
        // can then be handed out again, even from inside its own callback.
        if (entry.type == AudioEventCallbackType::Finished) {
            event->m_finishPending = false;
        }
        if (!event->m_callback) {
            continue;
        }
        if (entry.type == AudioEventCallbackType::SyncPoint) {
            // The sync point's index travels in the pointer argument itself; it is a number and
            // must not be dereferenced.
            event->m_callback(event, entry.type, reinterpret_cast<void*>(entry.param), nullptr, event->m_callbackUser);
        } else {
            event->m_callback(event, entry.type, nullptr, entry.sound, event->m_callbackUser);
        }
    }
    // Freeing comes after the delivery loop because a callback may release a project whose events
    // still appear in the snapshot. The last entry fills the gap, so i stays put to test it next.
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

// Takes a project out of use without freeing it: silences its channels, drops its queued callbacks
// and records the fence that Update waits for.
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
            // Erasing in place keeps the remaining callbacks in the order they were queued.
            m_pending.erase(m_pending.begin() + ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    // The entry becomes null and is not erased, so other projects keep their indices and the
    // system ids built from them.
    if (size_t(project->m_index) < m_projects.size() && m_projects[size_t(project->m_index)] == project) {
        m_projects[size_t(project->m_index)] = nullptr;
    }
    // Voices may read its samples until the mixer takes the stops.
    project->m_retireSerial = m_system->Fence();
    m_retiredProjects.push_back(project);
}

// Frees a project's memory, so it may run only after its fence has passed or the mixer has shut
// down. The info events lie inside their slots and go with them.
void AudioEventSystem::FreeProject(AudioEventProject* project) {
    for (AudioEventProject::EventSlot* slot : project->m_events) {
        for (AudioEvent* event : slot->instances) {
            AudioDelete(event);
        }
        AudioDelete(slot);
    }
    for (AudioEventGroup* group : project->m_groups) {
        // A job submitted by LoadEventData holds a bare pointer to its group, so the group is
        // deleted only if AudioJobCancel answers true.
        if (AudioJobCancel(group->m_job)) {
            AudioDelete(group);
        }
    }
    AudioDelete(project);
}

}  // namespace Yx
