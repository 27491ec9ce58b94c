// The audio manager's projects and tables: loading event projects and
// registering their programmer reports (cues, groups, reverb presets), the
// streamed voice banks of the spoken language, and the group user counts
// with their delayed unloads.
#include <cctype>
#include <cstring>

#include "audio/audio_manager.h"
#include "audio/data/wavebank_records.h"
#include "core/trace.h"
#include "dialogue/line_codes/line_code.h"
#include "platform/os/os_thread.h"
#include "resources/files/file.h"
#include "resources/files/file_system.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

constexpr const char* kBankPlatformName = "Win";

void DefaultSleep(uint32_t milliseconds) { OsSleep(milliseconds); }

// Bank names are formatted into file and resource paths: letters, digits
// and "_" only, so none can leave the audio folder.
bool IsSafeBankName(const char* name) {
    if (name == nullptr || *name == '\0')
        return false;
    // The cast is needed because std::isalnum is undefined for negative char values. A name such
    // as "../x" fails at its first character.
    for (const char* c = name; *c != '\0'; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_')
            return false;
    return true;
}

// The part of name after its first "_", empty when there is none.
const char* BankSuffix(const char* name) {
    const char* underscore = std::strchr(name, '_');
    // "Voice_en" gives "en", and "a_b_c" gives "b_c". The result points into name or at a literal,
    // so it is not freed and must not be used after name is gone.
    return underscore != nullptr ? underscore + 1 : "";
}

}  // namespace

void SoundCueTable::Insert(const SoundProperties& properties, int32_t projectIndex) {
    SoundProperties copy = properties;
    copy.projectIndex = projectIndex;
    m_cues.Insert(properties.name, std::move(copy));
}

const SoundProperties* AudioManager::FindCue(const SoundCue& cue) const {
    OsLock lock(m_lock);
    return m_cues.Find(cue);
}

int32_t AudioManager::ProjectIndex(const char* project) const {
    OsLock lock(m_lock);
    const int32_t* index = project != nullptr ? m_projects.Find(Name::Intern(project)) : nullptr;
    return index != nullptr ? *index : -1;
}

int32_t AudioManager::FindReverbPreset(const Name& preset) const {
    OsLock lock(m_lock);
    const int32_t* index = m_reverbPresets.Find(preset);
    return index != nullptr ? *index : -1;
}

bool AudioManager::PreloadSoundProjectReport(const char* project) {
    if (project == nullptr || *project == '\0')
        return false;
    String name;
    ProgrammerReportName(project, name);
    const RsRef<AudioProgrammerReport> report = RsRef<AudioProgrammerReport>::Resolve(name.CStr());
    RequestProgrammerReport(report);
    return report.IsValid();
}

bool AudioManager::LoadSoundProject(const char* project) {
    OsLock lock(m_lock);
    if (!m_up || project == nullptr || *project == '\0')
        return false;
    const String file = String::Format("%s/%s.fev", project, project);
    AudioProjectLoadInfo info;
    info.key = m_voiceBankKey;
    AudioEventProject* loaded = nullptr;
    if (m_events->Load(file.CStr(), &info, &loaded) != kAudioOk || loaded == nullptr)
        return false;
    AudioProjectInfo projectInfo;
    if (loaded->GetInfo(&projectInfo) != kAudioOk)
        return false;
    // The project is recorded before its report is registered, and a missing report does not undo
    // it: the load still returns true, and the failure shows as a warning from
    // RegisterProjectReport.
    m_projects.Insert(Name::Intern(project), projectInfo.index);
    RegisterProjectReport(project, projectInfo.index);
    return true;
}

void AudioManager::RegisterProjectReport(const char* project, int32_t projectIndex) {
    String name;
    ProgrammerReportName(project, name);
    const RsRef<AudioProgrammerReport> ref = RsRef<AudioProgrammerReport>::Resolve(name.CStr());
    const AudioProgrammerReport* report = ref.Acquire();
    if (report == nullptr) {
        Trace::Printf(TT_Sound, TL_Warning, "Sound project %s has no report %s: its cues stay unresolved", project,
                      name.CStr());
        return;
    }
    // The tables are filled before Unlock, because report belongs to the reference and is read
    // only between Acquire and Unlock.
    RegisterProjectReport(*report, projectIndex);
    ref.Unlock();
}

void AudioManager::RegisterProjectReport(const AudioProgrammerReport& report, int32_t projectIndex) {
    // LoadSoundProject already holds m_lock when it gets here, so the lock must let the same
    // thread take it again. Several group methods below rely on the same.
    OsLock lock(m_lock);
    for (const SoundProperties& event : report.events)
        m_cues.Insert(event, projectIndex);
    // A group registered again starts at 0 users, its users kept by nobody
    // (the format's rule): such a group is never unloaded.
    for (const ProgrammerReportGroup& group : report.groups) {
        SoundGroupEntry entry;
        entry.name = group.name;
        entry.projectIndex = projectIndex;
        entry.indexPath = group.ids;
        m_groups.Insert(group.name, std::move(entry));
    }
    for (const ReverbPreset& preset : report.reverbs) {
        // Both tables use the preset's name as key, so they must be filled together: one gives the
        // preset's index, the other its project.
        m_reverbPresets.Insert(preset.Get<0>(), preset.Get<1>());
        m_reverbProjects.Insert(preset.Get<0>(), projectIndex);
    }
}

// ---- Voice banks

bool AudioManager::StreamingBankExists(const char* bankName) const {
    if (!IsSafeBankName(bankName)) {
        Trace::Printf(TT_Sound, TL_Warning, "Voice bank name refused: \"%s\"", bankName != nullptr ? bankName : "");
        return false;
    }
    String path;
    StreamingBankPath(bankName, path);
    OsLock lock(m_lock);
    if (m_reader != nullptr)
        return m_reader->FileExists(path.CStr());
    File* file = File::Open(path.CStr(), File::kRead | File::kShareRead, kRootRead);
    delete file;
    return file != nullptr;
}

void AudioManager::StreamingBankPath(const char* bankName, String& out) {
    String folder;
    GetAudioFolder(folder, false);
    // Nothing is put between the folder and "SoundBanks", so GetAudioFolder has to supply the
    // separator. "Voice_en" ends in "SoundBanks/Voice_en/en_Streaming.fsb".
    out.Printf("%sSoundBanks/%s/%s_Streaming.fsb", folder.CStr(), bankName, BankSuffix(bankName));
}

// "Audio/SoundBanks/<name>/<suffix>_Streaming_Win": the audio folder without
// its platform component.
void AudioManager::StreamingBankResource(const char* bankName, String& out) {
    out.Printf("Audio/SoundBanks/%s/%s_Streaming_%s", bankName, BankSuffix(bankName), kBankPlatformName);
}

bool AudioManager::LoadStreamingBanks(const char* bankName) {
    if (!IsSafeBankName(bankName)) {
        Trace::Printf(TT_Sound, TL_Warning, "Voice bank name refused: \"%s\"", bankName != nullptr ? bankName : "");
        return false;
    }
    String resource;
    StreamingBankResource(bankName, resource);
    const RsRef<AudioWavebankData> dataRef = RsRef<AudioWavebankData>::Resolve(resource.CStr());
    const RsRef<AudioWavbankMarkers> markersRef = RsRef<AudioWavbankMarkers>::Resolve(resource.CStr());
    const AudioWavebankData* data = dataRef.Acquire();
    const AudioWavbankMarkers* markers = markersRef.Acquire();
    String path;
    StreamingBankPath(bankName, path);
    // Runs before the unlocks because it reads both records. It is called even when one is null,
    // so that the slots still get their size.
    LoadStreamingBanks(bankName, data, markers, path.CStr());
    if (data != nullptr)
        dataRef.Unlock();
    if (markers != nullptr)
        markersRef.Unlock();
    // True means the name was accepted; a bank whose data or markers could not be acquired gives
    // true as well.
    return true;
}

void AudioManager::LoadStreamingBanks(const char* bankName, const AudioWavebankData* data,
                                      const AudioWavbankMarkers* markers, const char* bankPath) {
    OsLock lock(m_lock);
    // Every line code has a slot, filled or not.
    const uint32_t lines = LineCode::Count();
    // The slot table grows but is not cut here, so lines filled by earlier banks keep their slots.
    if (m_voiceBanks.slots.Count() < lines)
        m_voiceBanks.slots.TryResize(lines);
    // Bank indices are int16_t. A count of 32766 still passes and becomes the last index; at 32767
    // the bank is left out.
    if (data != nullptr && markers != nullptr && m_voiceBanks.bankPaths.Count() < uint32_t(INT16_MAX)) {
        const int16_t bankIndex = int16_t(m_voiceBanks.bankPaths.Count());
        m_voiceBanks.bankPaths.PushBack(String(bankPath));
        AddVoiceBank(m_voiceBanks, *data, markers, bankIndex, bankName, lines);
    }
    m_voiceBanks.slots.ShrinkToFit();
}

void AudioManager::UnloadStreamingBanks() {
    OsLock lock(m_lock);
    if (!m_up)
        return;
    // Cache, voice count and bank tables are reset under one lock, so no other holder of m_lock
    // sees the banks gone while their samples remain cached.
    ReleaseStreamedSamples(m_voiceCache);
    m_streamedVoices = 0;
    m_voiceBanks.Clear();
}

void AudioManager::PrefetchVoiceCue(const SoundCue& cue, int32_t lineCode) {
    OsLock lock(m_lock);
    if (!m_up || m_settings.voiceLRUMaxMB <= 0 || lineCode < 0)
        return;
    if (const SoundProperties* properties = m_cues.Find(cue))
        OpenStreamedSample(m_voiceCache, lineCode, NowMs(), *properties);
}

bool AudioManager::IsVoiceLineLoading(int32_t lineCode) {
    OsLock lock(m_lock);
    if (!m_up || m_settings.voiceLRUMaxMB <= 0 || lineCode < 0)
        return false;
    // False covers a line that was never opened or whose state query failed, as well as one that
    // is ready, so it does not prove that the line can play.
    const StreamedSampleEntry* entry = _FindStreamedSample(lineCode, m_voiceCache);
    AudioOpenState state = AudioOpenState::Ready;
    return entry != nullptr && entry->sample != nullptr && entry->sample->GetOpenState(&state) == kAudioOk &&
           state == AudioOpenState::Loading;
}

// ---- Groups

AudioEventGroup* AudioManager::GetEventGroupByPath(int32_t projectIndex, const Array<int32_t>& path) {
    OsLock lock(m_lock);
    if (!m_up || path.IsEmpty())
        return nullptr;
    AudioEventProject* project = nullptr;
    if (m_events->GetProjectByIndex(projectIndex, &project) != kAudioOk || project == nullptr)
        return nullptr;
    AudioEventGroup* group = nullptr;
    // The flag is true for the last index of the path only. For {2, 0, 5} the calls pass false,
    // false and true; a path of one index passes true here.
    if (project->GetGroupByIndex(path[0], path.Count() == 1, &group) != kAudioOk || group == nullptr)
        return nullptr;
    for (uint32_t i = 1; i < path.Count(); ++i) {
        AudioEventGroup* nested = nullptr;
        // A failed step gives null for the whole path, not the parent reached so far, since
        // loading or freeing that parent would act on the wrong group.
        if (group->GetGroupByIndex(path[i], i + 1 == path.Count(), &nested) != kAudioOk || nested == nullptr)
            return nullptr;
        group = nested;
    }
    return group;
}

AudioEventGroup* AudioManager::GroupOf(const SoundGroupEntry& entry) {
    return entry.projectIndex >= 0 ? GetEventGroupByPath(entry.projectIndex, entry.indexPath) : nullptr;
}

// Takes no lock itself: its callers hold m_lock. The pointer leads into m_groups, so it is looked
// up again after an insertion.
SoundGroupEntry* AudioManager::FindGroup(const Name& group) { return m_groups.Find(group); }

// Counts a user and reports whether the data is ready now; it starts no load. False therefore does
// not mean the use was refused: except for an empty name or a failed insertion, the user is
// counted and has to be given back through ReleaseSoundGroup.
bool AudioManager::AcquireSoundGroup(const Name& group) {
    OsLock lock(m_lock);
    if (group.IsEmpty())
        return false;
    SoundGroupEntry* entry = FindGroup(group);
    if (entry == nullptr) {
        // A name no report lists still counts its users (no data to load).
        SoundGroupEntry unknown;
        unknown.name = group;
        m_groups.Insert(group, std::move(unknown));
        entry = FindGroup(group);
        if (entry == nullptr)
            return false;
    }
    // A group in use must not stay queued, or UpdatePendingGroupUnloads would free the data under
    // its new user.
    for (uint32_t i = 0; i < m_pendingGroups.Count(); ++i)
        if (m_pendingGroups[i].name == group) {
            m_pendingGroups.RemoveAtSwap(i);  // its data stays loaded
            break;
        }
    ++entry->users;
    AudioEventGroup* layerGroup = m_up ? GroupOf(*entry) : nullptr;
    AudioGroupState state = AudioGroupState::Unloaded;
    return layerGroup != nullptr && layerGroup->GetState(&state) == kAudioOk && state == AudioGroupState::Ready;
}

void AudioManager::ReleaseSoundGroup(const Name& group, float delay) {
    OsLock lock(m_lock);
    SoundGroupEntry* entry = FindGroup(group);
    if (entry == nullptr || entry->users <= 0)
        return;
    if (--entry->users > 0)
        return;
    SoundGroupEntry pending = *entry;
    // A negative or NaN delay fails the comparison and becomes 0, so the group is due at the next
    // update.
    pending.unloadTimer = delay > 0.0f ? delay : 0.0f;
    m_pendingGroups.PushBack(std::move(pending));
}

bool AudioManager::PreloadSoundGroup(const Name& group) {
    OsLock lock(m_lock);
    const SoundGroupEntry* entry = FindGroup(group);
    // Read before AcquireSoundGroup raises the count, since afterwards a first user looks like any
    // other.
    const bool first = entry == nullptr || entry->users == 0;
    AcquireSoundGroup(group);
    entry = FindGroup(group);
    // Later users get false although their use was counted, because the load is asked for by the
    // first one.
    if (!first || entry == nullptr || !m_up)
        return false;
    return LoadSoundGroupData(*entry, false);
}

bool AudioManager::LoadSoundGroupData(const SoundGroupEntry& entry, bool blocking) {
    OsLock lock(m_lock);
    AudioEventGroup* group = m_up ? GroupOf(entry) : nullptr;
    if (group == nullptr)
        return true;  // not found: success, as a free is
    return group->LoadEventData(blocking ? AudioEventMode::Default : AudioEventMode::NonBlocking) == kAudioOk;
}

bool AudioManager::FreeSoundGroupData(const SoundGroupEntry& entry, bool wait) {
    OsLock lock(m_lock);
    AudioEventGroup* group = m_up ? GroupOf(entry) : nullptr;
    // Success here lets the pending queue drop groups that cannot be found; false would keep them
    // queued and tried again at each update.
    if (group == nullptr)
        return true;
    return group->FreeEventData(nullptr, wait) == kAudioOk;
}

void AudioManager::WaitForSoundGroup(const Name& group) {
    OsLock lock(m_lock);
    if (group.IsEmpty() || !m_up)
        return;
    const SoundGroupEntry* entry = FindGroup(group);
    AudioEventGroup* layerGroup = entry != nullptr ? GroupOf(*entry) : nullptr;
    if (layerGroup == nullptr)
        return;
    void (*sleep)(uint32_t) = m_sleep != nullptr ? m_sleep : &DefaultSleep;
    AudioGroupState state = AudioGroupState::Unloaded;
    // Starts no load: it polls with a sleep of 1 ms while the state is Loading and gives up after
    // kGroupWaitTries. Nothing is returned, so running out of tries looks the same to the caller
    // as a finished load.
    for (int tries = 0;
         tries < kGroupWaitTries && layerGroup->GetState(&state) == kAudioOk && state == AudioGroupState::Loading;
         ++tries)
        sleep(1);
}

uint32_t AudioManager::SoundGroupUsers(const Name& group) const {
    OsLock lock(m_lock);
    const SoundGroupEntry* entry = m_groups.Find(group);
    return entry != nullptr && entry->users > 0 ? uint32_t(entry->users) : 0;
}

bool AudioManager::IsKnownSoundGroup(const Name& group) const {
    OsLock lock(m_lock);
    const SoundGroupEntry* entry = m_groups.Find(group);
    // An entry alone is not enough, as AcquireSoundGroup also adds entries for names that no
    // report lists.
    return entry != nullptr && entry->projectIndex >= 0;
}

uint32_t AudioManager::PendingGroupUnloads() const {
    OsLock lock(m_lock);
    return m_pendingGroups.Count();
}

void AudioManager::UpdatePendingGroupUnloads(float dt) {
    OsLock lock(m_lock);
    for (uint32_t i = 0; i < m_pendingGroups.Count();) {
        SoundGroupEntry& entry = m_pendingGroups[i];
        // With 0.5 left and a dt of 0.2 the timer goes to 0.3, 0.1 and -0.1, so the free is first
        // tried at the third update.
        entry.unloadTimer -= dt;
        if (entry.unloadTimer > 0.0f || (m_up && !FreeSoundGroupData(entry, false))) {
            ++i;  // waits, or its free failed: tried again next update
            continue;
        }
        // The last entry moves into slot i, so i stays put to visit it next. While the manager is
        // down the entry is dropped with no free.
        m_pendingGroups.RemoveAtSwap(i);
    }
}

uint32_t AudioManager::UnloadPendingGroups(bool wait) {
    OsLock lock(m_lock);
    uint32_t unloaded = 0;
    for (uint32_t i = 0; i < m_pendingGroups.Count();) {
        SoundGroupEntry& entry = m_pendingGroups[i];
        // Zero also makes an entry whose free fails here due at the next
        // UpdatePendingGroupUnloads, whatever delay it had left.
        entry.unloadTimer = 0.0f;
        if (m_up && !FreeSoundGroupData(entry, wait)) {
            ++i;
            continue;
        }
        m_pendingGroups.RemoveAtSwap(i);
        ++unloaded;
    }
    return unloaded;
}

}  // namespace Yx
