/*
 * Starts, drives and stops the sound layer, and keeps a cache of streamed voice samples within a
 * byte budget. Init tries StartLayer with real output and falls back to the null output; a failed
 * try is undone by ReleaseEventSystem before the next. Update then does a little work on each call
 * and the rest on passes of limited rate. OpenStreamedSample fills the cache, AddPendingSyncPoints
 * completes samples that open in the background, and eviction or release frees them, with
 * m_bytesInUse kept in step. Methods call one another while holding m_lock, so the lock must be
 * re-entrant.
 */
#include "audio/audio_manager.h"

#include <cmath>
#include <cstring>

#include "audio/data/wavebank_records.h"
#include "audio/music_player.h"
#include "core/trace.h"
#include "platform/audio/audio_event_system.h"
#include "resources/files/file.h"
#include "resources/files/file_system.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

// The first manager constructed, not owned here. A further manager does not replace it and
// installs no services.
AudioManager* g_audio = nullptr;

constexpr const char* kPlatformName = "Win";
constexpr uint32_t kCapHardwareEmulation = 2;
constexpr uint32_t kEmulatedDspBufferFrames = 1024;
// Ten buffers of 1024 frames hold 10240 frames, about 213 ms at 48000 Hz, in exchange for fewer
// drop-outs.
constexpr int kEmulatedDspBufferCount = 10;
constexpr int kDriverNameLength = 256;
constexpr int kSigmaTelRate = 48000;
constexpr int32_t kFloatSampleFormat = 5;
constexpr int32_t kLinearResampler = 1;
constexpr float kDistanceFactor = 1.0f;
constexpr float kRollOffScale = 1.0f;
constexpr int kFrontCentreSpeaker = 2;
constexpr uint32_t kStreamBufferBytes = 16384;
constexpr uint32_t kDeviceLostNotice = uint32_t(AudioSystem::kAudioSystemDeviceLost);
constexpr uint32_t kMsPerSecond = 1000;
// The seed is fixed, so the presentation's random numbers run in the same sequence after each
// start.
constexpr uint32_t kPresentationSeed = 0x5EED0A0Du;

const char* ResultText(AudioResult result) { return AudioResultText(result); }

// Stands in when the caller supplies no clock. Its user pointer is the layer's system, so the
// clock must be dropped together with that system.
uint32_t LayerTick(void* user) { return static_cast<AudioSystem*>(user)->GetTickMs(); }

}  // namespace

// Reads the layer's files through the engine's file layer under the data
// read root, so its path policy (separators, letter case) applies.
class AudioManager::FileReader final : public AudioFileReader {
public:
    // Returns true only when the whole file is in out. After a short read out has already been
    // resized, so its contents count only on success.
    bool ReadFile(const char* path, AudioBytes& out) override {
        File* file = File::Open(path, File::kRead | File::kShareRead, kRootRead);
        if (file == nullptr)
            return false;
        const int64_t size = file->GetSize();
        // Read takes a 32-bit length, so a larger file is refused rather than cut short by the
        // cast. A negative size is refused as well.
        bool ok = size >= 0 && size <= int64_t(UINT32_MAX);
        if (ok) {
            out.resize(size_t(size));
            // An empty file is a success and needs no read.
            ok = size == 0 || file->Read(out.data(), uint32_t(size)) == size;
        }
        delete file;
        return ok;
    }
    // Tests by opening, so a file that exists but cannot be opened for reading counts as absent.
    bool FileExists(const char* path) override {
        File* file = File::Open(path, File::kRead | File::kShareRead, kRootRead);
        delete file;
        return file != nullptr;
    }
};

// Changes only the rate, sample format and resampler, and only when the driver's name contains the
// exact, case-sensitive text. A null name or another driver gets its current format back.
AudioSoftwareFormat SoftwareFormatForDriver(const char* driverName, const AudioSoftwareFormat& current) {
    AudioSoftwareFormat format = current;
    if (driverName != nullptr && std::strstr(driverName, "SigmaTel") != nullptr) {
        format.rate = kSigmaTelRate;
        format.format = kFloatSampleFormat;
        format.resampler = kLinearResampler;
    }
    return format;
}

AudioManager::AudioManager() {
    // Ducking ids from 1: a zero-initialised id of a caller never names an entry.
    m_nextDuckingId = 1;
    if (g_audio == nullptr)
        g_audio = this;
}

AudioManager::~AudioManager() {
    // The layer goes first, since its release still walks m_categories and it may be using
    // m_fileReader. Both are deleted only after that.
    Shutdown();
    InstallServices(false);
    for (Category* category : m_categories)
        delete category;
    m_categories.Clear();
    delete m_fileReader;
    // Cleared last, because InstallServices does nothing once Get returns another value.
    if (g_audio == this)
        g_audio = nullptr;
}

AudioManager* AudioManager::Get() { return g_audio; }

bool AudioManager::IsRunning() const {
    OsLock lock(m_lock);
    return m_up;
}

bool AudioManager::IsSilent() const {
    OsLock lock(m_lock);
    return m_up && m_silent;
}

// The flag makes repeated notices of a lost device produce one log line. Each notice is answered
// with kAudioOk, whatever its type.
AudioResult AudioManager::SystemCallback(int type, void* user) {
    auto* manager = static_cast<AudioManager*>(user);
    if (uint32_t(type) == kDeviceLostNotice && !manager->m_deviceLost) {
        manager->m_deviceLost = true;
        Trace::Printf(TT_Sound, TL_Warning, "The audio device was lost");
    }
    return kAudioOk;
}

// Runs its start-up once. A second call returns the present state and does not retry after a
// failure, and because Shutdown leaves m_started set, an Init after it returns false.
bool AudioManager::Init(const AudioStartSettings& settings) {
    OsLock lock(m_lock);
    if (m_started)
        return m_up;
    m_started = true;
    m_settings = settings.core;
    m_voiceBankKey = settings.voiceBankKey;
    // Presentation only: the distance-check timers; never the simulation's.
    m_random.Seed(kPresentationSeed);

    // A disabled system still runs, silently: see the header.
    const bool wantsOutput = m_settings.soundEnabled && !m_settings.forceNoSound;
    const char* reason = nullptr;
    // When no output is wanted this first try already uses the null output, so there is no second
    // one. With output wanted, a failure leads to one more try below.
    if (StartLayer(settings, !wantsOutput, reason))
        return true;
    if (wantsOutput) {
        Trace::Printf(TT_Sound, TL_Warning, "Audio start-up failed (%s); sound runs on the null output", reason);
        if (StartLayer(settings, true, reason))
            return true;
    }
    Trace::Printf(TT_Sound, TL_Error, "Audio cannot start even on the null output (%s); the system is down", reason);
    return false;
}

// Configures the layer, initialises it and then connects the manager to it. Driver, speaker mode,
// buffer and format are settled before m_events->Init, which opens the output with them. Each
// failing step before m_up is set leaves through fail, which takes down whatever was built.
bool AudioManager::StartLayer(const AudioStartSettings& settings, bool nullOutput, const char*& reason) {
    const AudioBudgets budgets = ComputeAudioBudgets(m_settings);
    m_poolBytes = budgets.poolBytes;

    AudioSettings layer;
    layer.output = nullOutput ? AudioOutputKind::Null : settings.output;
    layer.soundMemoryMB = budgets.soundMemoryMB;
    layer.virtualChannels = budgets.virtualChannels;
    layer.reader = settings.reader;
    if (layer.reader == nullptr) {
        // Made only when the caller brings no reader, and kept for a second try and until the
        // destructor.
        if (m_fileReader == nullptr)
            m_fileReader = new (std::nothrow) FileReader;
        layer.reader = m_fileReader;
    }
    m_reader = layer.reader;
    layer.loader = settings.loader;
    layer.clock = settings.clock;
    layer.failures = settings.failures;

    const auto fail = [&](const char* step, AudioResult result) {
        // Static so that reason still points to valid text after the return, and per thread so
        // that two threads do not share it. The next failure on the same thread overwrites it.
        static thread_local char text[160];
        std::snprintf(text, sizeof text, "%s: %s", step, ResultText(result));
        reason = text;
        ReleaseEventSystem();
        return false;
    };

    AudioResult result = AudioEventSystem::Create(layer, &m_events);
    if (result != kAudioOk) {
        // Cleared before fail runs, so ReleaseEventSystem does not call Release on whatever a
        // failed Create left behind.
        m_events = nullptr;
        return fail("event system", result);
    }
    if ((result = m_events->GetSystemObject(&m_system)) != kAudioOk)
        return fail("low-level system", result);
    if ((result = m_system->SetCallback(&AudioManager::SystemCallback, this)) != kAudioOk)
        return fail("system callback", result);
    AudioAdvancedSettings advanced;
    // Negative settings count as 0.
    advanced.maxCompressedCodecs = m_settings.compressedCodecs > 0 ? m_settings.compressedCodecs : 0;
    advanced.maxAdpcmCodecs = m_settings.adpcmCodecs > 0 ? m_settings.adpcmCodecs : 0;
    if ((result = m_system->SetAdvancedSettings(advanced)) != kAudioOk)
        return fail("codec counts", result);
    if (nullOutput && (result = m_system->SetOutput(AudioOutputKind::Null)) != kAudioOk)
        return fail("null output", result);

    int drivers = 0;
    if ((result = m_system->GetNumDrivers(&drivers)) != kAudioOk)
        return fail("driver count", result);
    // A machine without a driver is not a failure. The driver queries are skipped, because driver
    // 0 would not exist.
    if (drivers == 0) {
        Trace::Printf(TT_Sound, TL_Info, "No audio driver: sound runs on the null output");
        if ((result = m_system->SetOutput(AudioOutputKind::Null)) != kAudioOk)
            return fail("null output", result);
        // Carried on into m_silent, so IsSilent reports this case as well.
        nullOutput = true;
    } else {
        uint32_t caps = 0;
        AudioSpeakerMode mode = kAudioSpeakerStereo;
        if ((result = m_system->GetDriverCaps(0, &caps, &mode)) != kAudioOk)
            return fail("driver capabilities", result);
        if ((result = m_system->SetSpeakerMode(mode)) != kAudioOk)
            return fail("speaker mode", result);
        // The buffer call sits behind the capability test. Without that bit it is not made, and
        // result still holds the success of the step before.
        if ((caps & kCapHardwareEmulation) != 0 &&
            (result = m_system->SetDSPBufferSize(kEmulatedDspBufferFrames, kEmulatedDspBufferCount)) != kAudioOk)
            return fail("buffer size", result);
        char name[kDriverNameLength];
        if ((result = m_system->GetDriverInfo(0, name, kDriverNameLength)) != kAudioOk)
            return fail("driver name", result);
        AudioSoftwareFormat current;
        if ((result = m_system->GetSoftwareFormat(&current)) != kAudioOk)
            return fail("software format", result);
        AudioSoftwareFormat format = SoftwareFormatForDriver(name, current);
        // These two fields are set after the driver's adjustment, so they apply whichever format
        // it returned.
        format.outputChannels = 0;
        format.maxInputChannels = m_settings.maxInputChannels;
        if ((result = m_system->SetSoftwareFormat(format)) != kAudioOk)
            return fail("software format", result);
    }

    result = m_events->Init(budgets.virtualChannels);
    if (result == kAudioErrOutputCreateBuffer) {
        Trace::Printf(TT_Sound, TL_Info, "The audio output has no buffer in its speaker mode; trying stereo");
        // The result of this call is not tested, because the second Init decides whether stereo
        // worked. Other errors of the first Init are not retried.
        m_system->SetSpeakerMode(kAudioSpeakerStereo);
        result = m_events->Init(budgets.virtualChannels);
    }
    if (result != kAudioOk)
        return fail("initialisation", result);

    String folder;
    GetAudioFolder(folder, true);
    if ((result = m_events->SetMediaPath(folder.CStr())) != kAudioOk)
        return fail("media path", result);
    if ((result = m_system->Set3DSettings(m_settings.dopplerScale, kDistanceFactor, kRollOffScale)) != kAudioOk)
        return fail("3D settings", result);
    // The comparison relies on the order of the speaker modes: those from surround upwards are
    // taken to have a centre speaker to place.
    if (m_system->GetSpeakerMode() >= kAudioSpeakerSurround &&
        (result = m_system->Set3DSpeakerPosition(kFrontCentreSpeaker, 0.0f, 1.0f, false)) != kAudioOk)
        return fail("centre speaker", result);

    m_voiceCache.SetBudget(budgets.voiceBudgetBytes, budgets.voiceEvictionMark);
    m_clock = settings.clock;
    // Only a clock without a function is replaced. The user pointer then becomes m_system,
    // matching the cast in LayerTick.
    if (m_clock.milliseconds == nullptr) {
        m_clock.milliseconds = &LayerTick;
        m_clock.user = m_system;
    }
    // Set before the calls below because ApplyListener returns at once while it is false. From
    // here on nothing fails the start: a refused stream buffer size is only logged.
    m_up = true;
    m_silent = nullOutput;
    if ((result = m_system->SetStreamBufferSize(kStreamBufferBytes, AudioTimeUnit::Pcm)) != kAudioOk)
        Trace::Printf(TT_Sound, TL_Warning, "Audio stream buffer size refused: %s", ResultText(result));
    ApplyListener();
    InstallServices(true);
    // Categories can outlive the layer. ReleaseEventSystem clears their layer pointers, and they
    // are bound to the new layer here.
    for (Category* category : m_categories)
        Bind(*category);
    Trace::Printf(TT_Sound, TL_Info, "Audio started%s", m_silent ? " on the null output" : "");
    return true;
}

// Also serves a start that failed halfway, so each pointer is tested before use. Instances go
// first, then samples and filters, and the event system last.
void AudioManager::ReleaseEventSystem() {
    OsLock lock(m_lock);
    FreeAllInstances();
    for (Category* category : m_categories)
        category->category = nullptr;
    // Samples and filters belong to the layer's system: they go first.
    if (m_system != nullptr)
        ReleaseStreamedSamples(m_voiceCache);
    ReleaseFilters();
    if (m_events != nullptr)
        m_events->Release();
    // m_system was obtained from the event system and is not released on its own, so both pointers
    // are dropped together.
    m_events = nullptr;
    m_system = nullptr;
    m_up = false;
    m_silent = false;
    m_poolBytes = 0;
    // The fallback clock points at the system just released. After the reset NowMs returns 0
    // instead of calling through it.
    m_clock = AudioClock();
}

// Unloads the audio resources while the layer is still up, then takes the layer down and empties
// the tables. The categories themselves stay until the destructor deletes them.
void AudioManager::Shutdown() {
    OsLock lock(m_lock);
    if (Rs_InstanceMgr* resources = Rs_InstanceMgr::Get())
        resources->UnloadCategory(kRsCategoryAudio, true);
    if (m_up)
        ReleaseEventSystem();
    // Covers the case where the layer was not up and ReleaseEventSystem did not run.
    FreeAllInstances();
    InstallServices(false);
    m_voiceBanks.Clear();
    m_projects.Clear();
    m_cues.Clear();
    m_groups.Clear();
    m_pendingGroups.Clear();
    m_reverbPresets.Clear();
    m_reverbProjects.Clear();
    m_ducking.Clear();
    m_cooldowns.Clear();
}

void AudioManager::Update(float frameTime) {
    OsLock lock(m_lock);
    // A NaN would get past the test of the accumulator and reach the updates below as their step.
    // A negative time would push the next pass further away.
    if (!std::isfinite(frameTime) || frameTime < 0.0f)
        frameTime = 0.0f;
    ++m_updates;
    // These two run on each call, not only on the passes, so unloads and opening samples are
    // followed at the full frame rate.
    UpdatePendingGroupUnloads(frameTime);
    AddPendingSyncPoints(m_voiceCache);

    // At most 30 passes a second; the step is the real time since the last
    // one. Running at or below zero keeps frames of 1/60 s on every second
    // frame (1/30 - 2/60 is exactly 0 in single precision).
    m_accumulator -= frameTime;
    if (m_accumulator > 0.0f)
        return;
    // The overshoot is added to the step: a frame of 0.05 s leaves the accumulator near -0.0167,
    // and the step is 0.0333 + 0.0167 = 0.05 s. A long frame therefore gives one long pass, not
    // several short ones.
    const float step = kFixedStep - m_accumulator;
    // Restarts at a full step with no remainder carried over, since the step above already
    // contains it.
    m_accumulator = kFixedStep;
    ++m_fixed.passes;
    m_fixed.lastStep = step;
    UpdateDucking(step);
    UpdateMusic(step);
    UpdateBleep();
    UpdateInstances(step);
    UpdateCooldowns(step);
    UpdateEnvelopes(step);
    // Comes after the manager's own updates, so the layer takes up the values they have just set
    // in the same pass. Those updates run even while the layer is down, which keeps their timers
    // moving.
    if (m_up) {
        m_events->Update(step);
        UpdateOcclusion(step);
    }
}

AudioFixedRateStats AudioManager::FixedRateStats() const {
    OsLock lock(m_lock);
    return m_fixed;
}

// Read under the lock: the update may run on another thread.
uint64_t AudioManager::UpdateCount() const {
    OsLock lock(m_lock);
    return m_updates;
}

void AudioManager::UpdateMusic(float step) { MusicPlayer::Get().Update(step); }

// The values are stored even while the layer is down; StartLayer sends them once it is up.
void AudioManager::SetListener3D(const vec3& up, const vec3& forward, const vec3& position, const vec3& velocity,
                                 const vec3& right) {
    OsLock lock(m_lock);
    m_listenerUp = up;
    m_listenerForward = forward;
    m_listenerPosition = position;
    m_listenerVelocity = velocity;
    m_listenerRight = right;
    ApplyListener();
}

void AudioManager::ApplyListener() {
    if (!m_up)
        return;
    const float position[3] = {m_listenerPosition.x, m_listenerPosition.y, m_listenerPosition.z};
    const float velocity[3] = {m_listenerVelocity.x, m_listenerVelocity.y, m_listenerVelocity.z};
    const float forward[3] = {m_listenerForward.x, m_listenerForward.y, m_listenerForward.z};
    const float up[3] = {m_listenerUp.x, m_listenerUp.y, m_listenerUp.z};
    // The camera's basis is not right-handed, so forward × up would point
    // left: the layer pans with the camera's own right vector.
    const float right[3] = {m_listenerRight.x, m_listenerRight.y, m_listenerRight.z};
    // The layer refuses non-finite values itself, with a report.
    m_events->Set3DListenerAttributes(0, position, velocity, forward, up, right);
}

// A head-relative offset is measured along the listener's right, up and forward vectors, and the
// result is a world position: (0, 0, 2) lands two units in front of the listener. Other offsets
// are returned unchanged.
vec3 AudioManager::ToListenerSpace(const vec3& offset, bool headRelative) const {
    OsLock lock(m_lock);
    if (!headRelative)
        return offset;
    return m_listenerRight * offset.x + m_listenerUp * offset.y + m_listenerForward * offset.z + m_listenerPosition;
}

// Gives "Win/Audio/", or with a read root of "data" and fullPath set, "data/Win/Audio/". An empty
// root leaves the path relative.
void AudioManager::GetAudioFolder(String& out, bool fullPath) {
    out.Printf("%s/Audio/", kPlatformName);
    if (!fullPath)
        return;
    const String& root = FileSystem::Root(kRootRead);
    if (!root.IsEmpty())
        out = String::Format("%s/%s", root.CStr(), out.CStr());
    // The folder ends in a separator already; the layer appends file names.
}

void AudioManager::SetDistanceSettings(const AudioDistanceSettings& distances) {
    OsLock lock(m_lock);
    m_distances = distances;
}

// ---- Streamed voice samples

uint32_t AudioManager::NowMs() const {
    // The value wraps after about 49.7 days in 32 bits, so times must be compared as unsigned
    // differences. It is 0 when there is no clock.
    OsLock lock(m_lock);
    return m_clock.milliseconds != nullptr ? m_clock.milliseconds(m_clock.user) : 0;
}

// A line that no bank holds gives 0, which OpenStreamedSample takes as a reason not to open it.
uint32_t AudioManager::_EstimateStreamedBytes(int32_t lineCode) const {
    const StreamedVoiceSlot* slot = m_voiceBanks.Find(lineCode);
    if (slot == nullptr)
        return 0;
    // Lengths are checked finite and non-negative when the bank is added;
    // half precision keeps them below 65520 s.
    return uint32_t(slot->LengthSeconds() * float(kStreamedBytesPerSecond));
}

// Judges by time alone: the line's length plus one second since it was last asked for, so a line
// of 2.5 s is protected for 3500 ms. A line without a slot counts as not playing and can be
// evicted.
bool AudioManager::_MayStillBePlaying(int32_t lineCode, const StreamedSampleEntry& entry, uint32_t now) const {
    const StreamedVoiceSlot* slot = m_voiceBanks.Find(lineCode);
    if (slot == nullptr)
        return false;
    const uint32_t window = uint32_t((slot->LengthSeconds() + 1.0f) * float(kMsPerSecond));
    // Unsigned subtraction survives the wrap of the clock: a stamp of 4294967000 and a present
    // time of 500 give 796 ms.
    return now - entry.stamp <= window;
}

// Only looks, and leaves the stamp alone, so asking does not protect a sample from eviction as
// OpenStreamedSample does.
const StreamedSampleEntry* AudioManager::_FindStreamedSample(int32_t lineCode, VoiceLRUCache& cache) {
    OsLock lock(m_lock);
    return lineCode < 0 ? nullptr : cache.m_entries.Find(uint32_t(lineCode));
}

// Returns the cached sample or opens a new one, and null when the line is unknown or does not fit.
// The cache owns the result, so callers must not release it.
AudioSound* AudioManager::OpenStreamedSample(VoiceLRUCache& cache, int32_t lineCode, uint32_t stamp,
                                             const SoundProperties& properties) {
    OsLock lock(m_lock);
    if (!m_up || lineCode < 0)
        return nullptr;
    if (StreamedSampleEntry* cached = cache.m_entries.Find(uint32_t(lineCode))) {
        // The new stamp restarts the time during which the line counts as playing. The properties
        // are not compared, so a cached sample keeps the mode it was first opened with.
        cached->stamp = stamp;
        return cached->sample;
    }
    const uint32_t bytes = _EstimateStreamedBytes(lineCode);
    if (bytes == 0)
        return nullptr;
    // Compared as a sum in 64 bits: a line larger than the mark still
    // evicts, and nothing wraps.
    if (uint64_t(cache.m_bytesInUse) + bytes > cache.m_evictionMark)
        _EvictStreamedSample(cache);
    if (uint64_t(cache.m_bytesInUse) + bytes > cache.m_budget)
        return nullptr;
    const StreamedVoiceSlot* slot = m_voiceBanks.Find(lineCode);
    // The cast turns a negative bank index into a very large one, so one comparison refuses both
    // ends.
    if (slot == nullptr || uint32_t(slot->bankIndex) >= m_voiceBanks.bankPaths.Count() || m_system == nullptr)
        return nullptr;

    // The open returns before the sample is ready, so its sync points cannot be added yet and wait
    // in m_pending.
    uint32_t mode = kAudioOpenNonBlocking;
    if (properties.is3D)
        mode |= kAudioOpen3D | (properties.headRelative ? kAudioOpenHeadRelative : 0u);
    AudioOpenInfo info;
    info.inclusionIndex = slot->sampleIndex;
    info.key = m_voiceBankKey;
    AudioSound* sample = nullptr;
    if (m_system->CreateSound(m_voiceBanks.bankPaths[uint32_t(slot->bankIndex)].CStr(), mode, &info, &sample) !=
            kAudioOk ||
        sample == nullptr)
        return nullptr;

    const uint32_t count = CueCount(slot->cueReference);
    const uint32_t first = CueFirst(slot->cueReference);
    // Only an even, non-zero count is accepted, and the last point must lie inside the table:
    // first 10 and count 4 use entries 10 to 13. Testing for zero first keeps count - 1 from
    // wrapping.
    if (count > 0 && count % 2 == 0 && first + count - 1 < m_voiceBanks.cuePoints.Count())
        cache.m_pending.PushBack(PendingSyncPoints{sample, int32_t(first), int32_t(count)});

    _InsertStreamedSample(cache, lineCode, StreamedSampleEntry{sample, int32_t(bytes), stamp});
    return sample;
}

// The bytes of an entry being replaced are taken off first, so a line is not counted twice. The
// old sample is not released here; OpenStreamedSample inserts only after a miss.
void AudioManager::_InsertStreamedSample(VoiceLRUCache& cache, int32_t lineCode, const StreamedSampleEntry& entry) {
    if (const StreamedSampleEntry* old = cache.m_entries.Find(uint32_t(lineCode)))
        cache.m_bytesInUse -= uint32_t(old->bytes);
    cache.m_entries.Insert(uint32_t(lineCode), entry);
    cache.m_bytesInUse += uint32_t(entry.bytes);
}

// Removes the table entry and nothing else. Callers must already have released the sample and
// corrected m_bytesInUse.
void AudioManager::_RemoveStreamedSample(VoiceLRUCache& cache, int32_t lineCode) {
    cache.m_entries.Remove(uint32_t(lineCode));
}

// Frees at most one sample, the one unused for longest among those that can no longer be playing.
// When all of them might be, nothing is freed and the cache stays over its mark.
void AudioManager::_EvictStreamedSample(VoiceLRUCache& cache) {
    const uint32_t now = NowMs();
    bool found = false;
    uint32_t victim = 0;
    uint32_t oldest = 0;
    // Oldest by age (wrap-safe); equal ages by the smaller id, so the choice
    // never depends on the table's order.
    for (const auto& entry : cache.m_entries) {
        if (_MayStillBePlaying(int32_t(entry.key), entry.value, now))
            continue;
        const uint32_t age = now - entry.value.stamp;
        if (!found || age > oldest || (age == oldest && entry.key < victim)) {
            found = true;
            victim = entry.key;
            oldest = age;
        }
    }
    if (!found)
        return;
    StreamedSampleEntry* entry = cache.m_entries.Find(victim);
    // A refused release leaves the entry and its bytes in place, so the sample remains a candidate
    // for the next eviction.
    if (entry->sample->Release() != kAudioOk)
        return;
    // A waiting entry for this sample must go too, or AddPendingSyncPoints would call through a
    // released pointer.
    for (uint32_t i = 0; i < cache.m_pending.Count(); ++i) {
        if (cache.m_pending[i].sample == entry->sample) {
            cache.m_pending.RemoveAt(i);
            break;
        }
    }
    const uint32_t bytes = _EstimateStreamedBytes(int32_t(victim));
    cache.m_bytesInUse = bytes < cache.m_bytesInUse ? cache.m_bytesInUse - bytes : 0;
    _RemoveStreamedSample(cache, int32_t(victim));
}

// Called from each Update. While the cache is over its mark it tries to evict one sample per call,
// so usage comes down gradually as lines finish.
void AudioManager::AddPendingSyncPoints(VoiceLRUCache& cache) {
    OsLock lock(m_lock);
    if (cache.m_bytesInUse > cache.m_evictionMark)
        _EvictStreamedSample(cache);
    for (uint32_t i = 0; i < cache.m_pending.Count();) {
        // Copied, because the removal below moves another entry into this place.
        const PendingSyncPoints pending = cache.m_pending[i];
        AudioSound* sub = nullptr;
        if (pending.sample->GetSubSound(0, &sub) != kAudioOk || sub == nullptr) {
            ++i;  // still opening
            continue;
        }
        bool added = true;
        for (int32_t k = 0; k < pending.count && added; ++k) {
            // Cue points are stored in units of kCuePointUnitMs and converted to milliseconds for
            // the layer.
            const uint32_t at = uint32_t(m_voiceBanks.cuePoints[uint32_t(pending.first + k)]) * kCuePointUnitMs;
            int index = 0;
            added = sub->AddSyncPoint(at, AudioTimeUnit::Ms, &index) == kAudioOk;
        }
        if (added)
            cache.m_pending.RemoveAtSwap(i);  // the same position is examined again
        else
            ++i;
    }
}

// Releases one line at once, without asking whether it may still be playing and whatever the layer
// answers. A line that is not cached is ignored.
void AudioManager::ReleaseStreamedSample(VoiceLRUCache& cache, int32_t lineCode) {
    OsLock lock(m_lock);
    StreamedSampleEntry* entry = lineCode >= 0 ? cache.m_entries.Find(uint32_t(lineCode)) : nullptr;
    if (entry == nullptr)
        return;
    for (uint32_t i = 0; i < cache.m_pending.Count(); ++i)
        if (cache.m_pending[i].sample == entry->sample) {
            cache.m_pending.RemoveAtSwap(i);
            break;
        }
    if (entry->sample != nullptr)
        entry->sample->Release();
    // Read before the removal, after which entry no longer points to a live table entry.
    const uint32_t bytes = uint32_t(entry->bytes);
    // Stops at 0. A wrapped total would look like almost 4 GB in use, and new samples would be
    // refused.
    cache.m_bytesInUse = bytes < cache.m_bytesInUse ? cache.m_bytesInUse - bytes : 0;
    _RemoveStreamedSample(cache, lineCode);
}

// Empties the whole cache but keeps its budget and mark. It must run while the layer's system
// still exists, as ReleaseEventSystem sees to.
void AudioManager::ReleaseStreamedSamples(VoiceLRUCache& cache) {
    OsLock lock(m_lock);
    for (const auto& entry : cache.m_entries)
        entry.value.sample->Release();
    cache.m_entries.Clear();
    cache.m_pending.Clear();
    cache.m_bytesInUse = 0;
}

}  // namespace Yx
