// Cue resolution: the services the manager installs in SoundCue while it
// runs. A cue resolves through the cue table (its project index and the
// event's id in that project) and an information-only look-up, which
// creates no instance; the answers depend only on the loaded projects and
// reports, alike on every peer.
#include "audio/audio_manager.h"
#include "audio/data/voice_bank_tables.h"
#include "platform/audio/audio_event_system.h"

namespace Yx {

bool AudioManager::ResolveCue(const SoundCue& cue) {
    AudioManager* manager = Get();
    if (manager == nullptr)
        return false;
    OsLock lock(manager->m_lock);
    // A cue that already carries an id returns before the running check, so a cached id answers
    // true even while the layer is down.
    if (cue.id != -1)
        return true;
    if (!manager->m_up || cue.name.IsEmpty())
        return false;
    const SoundProperties* properties = manager->m_cues.Find(cue);
    AudioEventProject* project = nullptr;
    AudioEvent* event = nullptr;
    AudioEventInfo info;
    // The steps run left to right, each filling the pointer the next one needs. A negative id is
    // refused before the cast, since -1 would otherwise turn into 4294967295.
    if (properties == nullptr || properties->id < 0 ||
        manager->m_events->GetProjectByIndex(properties->projectIndex, &project) != kAudioOk || project == nullptr ||
        project->GetEventByProjectId(uint32_t(properties->id), AudioEventMode::InfoOnly, &event) != kAudioOk ||
        event == nullptr || event->GetInfo(&info) != kAudioOk)
        return false;
    // The id kept is the one from the event's info, not properties->id, which only counts within
    // its project. It is written through a const reference, so resolving changes the caller's cue
    // and later calls stop at the check for -1.
    cue.id = int32_t(info.systemId);
    return true;
}

// Answers from the cue table alone, without calling the layer, and gives -1 when the manager, the
// cue or the parameter is not found.
int32_t AudioManager::CueParameterIndex(const SoundCue& cue, const char* parameter) {
    AudioManager* manager = Get();
    if (manager == nullptr)
        return -1;
    OsLock lock(manager->m_lock);
    const SoundProperties* properties = manager->m_cues.Find(cue);
    const int32_t* index = properties != nullptr ? properties->params.Find(Name::Intern(parameter)) : nullptr;
    return index != nullptr ? *index : -1;
}

// Gives seconds from the first source that fits: the voice line when lineCode names a slot, then
// the sample itself for a plain sample, then the duration in the cue table.
float AudioManager::CueLength(const SoundCue& cue, int32_t lineCode) {
    AudioManager* manager = Get();
    if (manager == nullptr || !cue.IsValid())
        return 0.0f;
    OsLock lock(manager->m_lock);
    // The sign is tested before the cast, so a lineCode of -1 falls through to the cue's own
    // length.
    if (lineCode >= 0 && uint32_t(lineCode) < manager->m_voiceBanks.slots.Count())
        return manager->m_voiceBanks.slots[uint32_t(lineCode)].LengthSeconds();
    if (cue.plainSample) {
        AudioSound* sound = nullptr;
        uint32_t ms = 0;
        if (manager->m_system != nullptr && manager->m_system->GetSound(uint32_t(cue.id), &sound) == kAudioOk &&
            sound != nullptr && sound->GetLength(&ms) == kAudioOk)
            return float(ms) * 0.001f;
        return 0.0f;
    }
    const SoundProperties* properties = manager->m_cues.Find(cue);
    return properties != nullptr ? properties->duration : 0.0f;
}

// A plain sample is released as a whole, while for an event its parent group frees only the
// event's data. Without a manager the answer is true, where the other services fall back to false,
// -1 or 0.
bool AudioManager::CueFreeEventData(const SoundCue& cue) {
    AudioManager* manager = Get();
    if (manager == nullptr)
        return true;
    OsLock lock(manager->m_lock);
    if (cue.plainSample) {
        AudioSound* sound = nullptr;
        return manager->m_system != nullptr && manager->m_system->GetSound(uint32_t(cue.id), &sound) == kAudioOk &&
               sound != nullptr && sound->Release() == kAudioOk;
    }
    AudioEvent* event = manager->CueEvent(cue, AudioEventMode::InfoOnly);
    AudioEventGroup* group = nullptr;
    return event != nullptr && event->GetParentGroup(&group) == kAudioOk && group != nullptr &&
           group->FreeEventData(event, false) == kAudioOk;
}

int32_t AudioManager::CueActiveInstances(const SoundCue& cue) {
    AudioManager* manager = Get();
    if (manager == nullptr)
        return 0;
    OsLock lock(manager->m_lock);
    AudioEvent* event = manager->CueEvent(cue, AudioEventMode::InfoOnly);
    AudioEventInfo info;
    return event != nullptr && event->GetInfo(&info) == kAudioOk ? info.instancesActive : 0;
}

// Only the one manager (Get) serves the cues.
void AudioManager::InstallServices(bool install) {
    // A repeated call changes nothing. Removal works only while Get still returns this manager, so
    // it must come before the destructor clears g_audio.
    if (Get() != this || install == m_servicesInstalled)
        return;
    m_servicesInstalled = install;
    // On removal the resolver goes in as constructed, with none of this manager's functions set.
    SoundCue::Resolver resolver;
    if (install) {
        resolver.resolve = &ResolveCue;
        resolver.parameterIndex = &CueParameterIndex;
        resolver.freeEventData = &CueFreeEventData;
        resolver.activeInstances = &CueActiveInstances;
    }
    SoundCue::SetResolver(resolver);
    SoundCue::SetLengthLookup(install ? &CueLength : nullptr);
}

}  // namespace Yx
