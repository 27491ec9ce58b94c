// AudioManager: the one audio service. Starts the audio layer from the
// application's CoreSettings, ticks it each frame (the layer's own update
// and the audio passes at most 30 times a second), keeps the listener, the
// category volume factors and the streamed-voice cache, and stops it all at
// shut-down.
//
// The manager is presentation: nothing it reports reaches the simulation,
// and it draws no simulation random numbers. What the simulation may read
// (cues, their properties, line lengths) must exist alike on every peer,
// so a disabled or failed start runs the layer on its null output instead
// of leaving the system down; only a layer that cannot even start there is
// down (logged as an error), and then every entry point does nothing and
// answers its nothing value.
//
// Ownership: the application creates the one manager and deletes it at
// shut-down. Threading: every public entry point takes one re-entrant lock,
// so the start-up video thread may call Update while the main thread runs
// the audio set-up; uncontended in the frame loop.
#pragma once
#include <cstdint>

#include "audio/core_settings.h"
#include "audio/data/sound_cue.h"
#include "audio/data/sound_properties.h"
#include "audio/data/voice_bank_tables.h"
#include "audio/effect_envelope.h"
#include "audio/sound_handle.h"
#include "audio/sound_instance.h"
#include "audio/voice_lru_cache.h"
#include "core/array.h"
#include "core/hash_table.h"
#include "core/memory_tag.h"
#include "core/name.h"
#include "core/random_generator.h"
#include "core/slot_array.h"
#include "core/string.h"
#include "core/vec3.h"
#include "platform/audio/audio_event_system.h"
#include "platform/audio/audio_reverb.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/audio_types.h"
#include "platform/os/os_sync.h"

namespace Yx {

class AudioEventSystem;
class AudioSystem;
class AudioSound;
class AudioEvent;
class AudioEventCategory;
class AudioEventGroup;
struct SoundFilterData;
struct AudioProgrammerReport;
struct AudioWavebankData;
struct AudioWavbankMarkers;

// The factors that multiply into a category's volume.
enum AudioVolumeFactor : int {
    kAudioFactorOptions = 0,  // the player's options
    kAudioFactorGame = 1,     // the game's own fades
    kAudioFactorScript = 2,
    kAudioFactorDucking = 3,
    kAudioFactorCount = 4,
};

// The five global effects, in the order their envelopes update.
enum GlobalAudioEffect : int32_t {
    kEffectHighpass = 0,
    kEffectLowpass = 1,
    kEffectPitchShift = 2,
    kEffectEmphasis = 3,
    kEffectTinnitus = 4,
    kGlobalEffectCount = 5,
};

struct AudioStartSettings {
    CoreSettings core;
    // The window the output belongs to (opaque here).
    void* window = nullptr;
    // The output while sound is enabled (the null output otherwise).
    AudioOutputKind output = AudioOutputKind::Sdl;
    // Null: the engine's files under the data read root.
    AudioFileReader* reader = nullptr;
    // Null: the layer's own loader thread.
    AudioLoader* loader = nullptr;
    // The cache's clock; null: the layer's tick counter.
    AudioClock clock;
    // The key the streaming voice banks were written with.
    const char* voiceBankKey = nullptr;
    AudioFailures failures;  // tests
};

// The distance values of the application's audio set-up.
struct AudioDistanceSettings {
    float distantLowpassStart = 1.0f;
    float distantLowpassEnd = 1.0f;
    float distantLowpassMaxOcclusion = 1.0f;
    float near2DBlendStart = 1.0f;
    float near2DBlendEnd = 1.0f;
    float near2DBlendLevel = 1.0f;
};

// Counts of the fixed-rate part of the update (diagnostics and tests).
struct AudioFixedRateStats {
    uint64_t passes = 0;
    float lastStep = 0.0f;
};

// A sound group of the group table (copied by value into the pending list).
struct SoundGroupEntry {
    Name name;
    int32_t reserved = 0;
    int32_t users = 0;
    int32_t projectIndex = -1;  // -1: a name no loaded report lists
    float unloadTimer = 0.0f;   // seconds left in the pending list
    Array<int32_t> indexPath;   // in its project, then down the nested groups
};

// Cue name to a copy of the cue's properties, the copy's projectIndex set
// to the project that registered it.
class SoundCueTable {
public:
    const SoundProperties* Find(const SoundCue& cue) const { return m_cues.Find(cue.name); }
    const SoundProperties* Find(const Name& name) const { return m_cues.Find(name); }
    void Insert(const SoundProperties& properties, int32_t projectIndex);
    uint32_t Count() const { return m_cues.Count(); }
    void Clear() { m_cues.Clear(); }

private:
    HashTable<Name, SoundProperties> m_cues{kMEMTAG_Sound};
};
using SoundGroupTable = HashTable<Name, SoundGroupEntry>;

// One category as the manager keeps it (made on first use, kept until the
// manager goes). The volume sent to the layer is 0 when muted, else
// effectScale x designerVolume x duck factor x user volume, where the user
// volume is the product of the options, game and script factors, so a
// fade and the player's option never overwrite each other.
struct SoundCategoryRecord {
    Name name;
    bool muted = false;
    bool paused = false;
    float factors[kAudioFactorCount] = {1.0f, 1.0f, 1.0f, 1.0f};  // [kAudioFactorDucking]: the duck factor
    float designerVolume = 1.0f;  // the layer's authored volume, read when the category is bound
    float effectScale = 1.0f;
    AudioEventCategory* category = nullptr;  // null until the layer knows it

    float UserVolume() const {
        return factors[kAudioFactorOptions] * factors[kAudioFactorGame] * factors[kAudioFactorScript];
    }
    float Volume() const {
        return muted ? 0.0f : effectScale * designerVolume * factors[kAudioFactorDucking] * UserVolume();
    }
};

// An entry of the ducking list.
struct DuckingEntry {
    Array<Name> categories;
    Array<float> volumes;
    float sustain = -1.0f;  // s before the release; -1 holds until stopped; while releasing, s of release left
    float release = -1.0f;  // s; -1: the default rate
    float rate = 2.5f;      // volume units per second while releasing
    int32_t id = 0;
    bool releasing = false;
};

// A cubic Hermite segment of a sound path.
struct SoundPathSegment {
    vec3 p0, p1, t0, t1;
};

class AudioManager {
public:
    // The fixed rate of the audio passes.
    static constexpr float kFixedStep = 1.0f / 30.0f;
    // At most this many streamed voice lines sound at once.
    static constexpr int32_t kMaxStreamedVoices = 3;
    // The delay before a released group's data is freed, in seconds.
    static constexpr float kGroupUnloadDelay = 5.0f;
    // WaitForSoundGroup's bound: tries of 1 ms.
    static constexpr int kGroupWaitTries = 500;
    // The default ducking release rate, volume units per second.
    static constexpr float kDefaultDuckRate = 2.5f;

    AudioManager();
    virtual ~AudioManager();
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    // The one manager, null when none exists.
    static AudioManager* Get();

    // Starts the layer; answers IsRunning. Once per manager.
    bool Init(const AudioStartSettings& settings);
    // Frees every sound, unloads the sound resources, releases the layer;
    // the category factors stay.
    void Shutdown();
    // Releases the filters, the voice samples, the event system and the
    // memory pool; the system is down afterwards.
    void ReleaseEventSystem();
    // The system is up (perhaps on the null output).
    bool IsRunning() const;
    // Up on the null output (disabled, no device, or a failed start).
    bool IsSilent() const;
    const CoreSettings& Settings() const { return m_settings; }
    uint64_t PoolBytes() const { return m_poolBytes; }
    // The layer, null while down.
    AudioEventSystem* EventSystem() const { return m_events; }
    AudioSystem* LowLevelSystem() const { return m_system; }

    void Update(float frameTime);
    AudioFixedRateStats FixedRateStats() const;
    uint64_t UpdateCount() const;

    // ---- Sound instances

    // Stops every sound at once, except the music player's music instance;
    // keepMusic is kept for callers.
    virtual void StopAllSounds(bool keepMusic);
    // Starts cue as a 2-D sound. The null handle when the system is down,
    // the cue is not valid or the sound is refused (cool-down, streamed-voice
    // limit, the layer). keep: the instance survives being culled and is
    // restarted when audible; lineCode: a streamed voice line, or -1.
    virtual SoundHandle PlaySound(const SoundCue& cue) { return PlaySound(cue, false, -1); }
    SoundHandle PlaySound(const SoundCue& cue, bool keep, int32_t lineCode);
    // Starts cue at position (3-D when the cue is authored 3-D).
    virtual SoundHandle PlaySound3D(const vec3& position, const SoundCue& cue) {
        return PlaySound3D(position, cue, false, -1);
    }
    SoundHandle PlaySound3D(const vec3& position, const SoundCue& cue, bool keep, int32_t lineCode);
    // Creates or restarts (existing not null) an instance; see the .cpp.
    SoundInstance* CreateSoundInstance(SoundInstance* existing, const SoundCue& cue, bool keep,
                                       const vec3* position, int32_t lineCode);
    // True when another instance of cue may start at position.
    bool RetriggerCheck(const SoundCue& cue, const vec3& position, const SoundProperties& properties,
                        const SoundInstance* ignore);
    // Ends the ducking of the sound behind handle and stops it at once;
    // handle becomes the null handle.
    virtual void StopSoundNow(SoundHandle& handle);
    // A handle as one 64-bit word for services that pass handles as
    // integers (0 for the null handle), and back; a token of another
    // manager's table, or of a freed instance, resolves to nothing.
    static uint64_t HandleToken(const SoundHandle& handle);
    SoundHandle HandleFromToken(uint64_t token);
    // The instance behind a handle of this manager's table; null for the
    // null handle, a freed instance, or another manager's handle.
    SoundInstance* FindInstance(const SoundHandle& handle);
    // The active instances (diagnostics and tests).
    uint32_t ActiveInstanceCount() const;
    int32_t StreamedVoiceCount() const { return m_streamedVoices; }
    // Bleeping of marked words in streamed lines; on unless profanity is allowed.
    void EnableBleeping(bool enabled) { m_bleepEnabled = enabled; }
    bool IsBleeping() const { return m_bleepEnabled; }
    int32_t BleepRegionCount() const { return m_bleepCount; }
    const SoundHandle& BleepSound() const { return m_bleepSound; }
    // The point of path nearest query written to out; answers the segment's
    // index, -1 (nothing written) for an empty path.
    static int32_t NearestPointOnSoundPath(const vec3& query, const Array<SoundPathSegment>& path, vec3& out);
    // The presentation generator of the distance-check timers and the
    // music's replay delays.
    void SeedPresentationRandom(uint32_t seed) { m_random.Seed(seed); }
    // A draw of it in [min, max].
    float PresentationRandomRange(float min, float max);
    // The cue table's copy of cue's properties, or null.
    const SoundProperties* FindCue(const SoundCue& cue) const;

    // ---- Categories and ducking

    // The record of category, made on first use and bound to the layer's
    // category; null for "Voice_3D", while down, or for a category the
    // layer does not know.
    SoundCategoryRecord* GetCategory(const Name& category);
    // Whether category names a category the manager holds or the layer
    // knows; adds nothing (data names cannot grow the table).
    virtual bool HasCategory(const Name& category);
    // Sets the script factor of the user volume / the effect scale / the
    // mute; each applies to the layer when it changed and the system is up.
    void SetCategoryVolume(const Name& category, float volume);
    void SetCategoryScale(const Name& category, float scale);
    void MuteCategory(const Name& category, bool muted);
    // Ducks categories[i] to volumes[i] in [0, 1]; sustain s (-1: until
    // stopped), release s (-1: at 2.5 units per second). id names the entry.
    virtual void DuckCategories(const Name* categories, const float* volumes, uint32_t count, float sustain,
                                float release, int32_t& id);
    // The form the rules and the video use: held until StopDucking; the
    // first fade time is the release time (-1: the default rate).
    virtual void DuckCategories(const char* const* categories, const float* volumes, const float* fadeTimes,
                                uint32_t count, int32_t& id);
    // Ends the ducking id at once (-1 and unknown ids are ignored).
    virtual void StopDucking(int32_t id);
    // Holds the entry id for properties' sustain time again.
    void RestartDucking(int32_t id, const SoundProperties& properties);
    uint32_t DuckingCount() const;
    // Silences the music ("music") and the effects ("FX") at once while a
    // video plays: DuckCategories with id.
    void DuckMusicAndEffects(int32_t& id);

    // ---- Projects, groups and voice banks

    // Loads "<name>/<name>.fev" with the voice-bank key and registers its
    // report; false while down or when the layer refuses.
    bool PreloadSoundProjectReport(const char* project);
    bool LoadSoundProject(const char* project);
    // Fills the cue, group and reverb tables from project's report.
    void RegisterProjectReport(const char* project, int32_t projectIndex);
    void RegisterProjectReport(const AudioProgrammerReport& report, int32_t projectIndex);
    // The project index of a loaded project, -1 when none.
    int32_t ProjectIndex(const char* project) const;
    const SoundCueTable& CueTable() const { return m_cues; }
    int32_t FindReverbPreset(const Name& preset) const;
    // Voice banks: "<prefix>_<language>"; names other than letters, digits
    // and "_" are refused with a log line.
    bool LoadStreamingBanks(const char* bankName);
    void UnloadStreamingBanks();
    bool StreamingBankExists(const char* bankName) const;
    // The bank file both of the above name, relative to the data read root
    // and opened through the layer's reader.
    static void StreamingBankPath(const char* bankName, String& out);
    // The resource name of a bank's wave-bank data and markers.
    static void StreamingBankResource(const char* bankName, String& out);
    // Adds a bank's records (either may be null: nothing is added, the slot
    // table is still grown to the line codes).
    void LoadStreamingBanks(const char* bankName, const AudioWavebankData* data, const AudioWavbankMarkers* markers,
                            const char* bankPath);
    // Opens the streamed sample of a voice line ahead of its use (nothing
    // while down or with voice streaming off).
    virtual void PrefetchVoiceCue(const SoundCue& cue, int32_t lineCode);
    // Whether the streamed sample of a voice line is still loading (false
    // while down, with voice streaming off, or without one).
    virtual bool IsVoiceLineLoading(int32_t lineCode);
    AudioEventGroup* GetEventGroupByPath(int32_t projectIndex, const Array<int32_t>& path);
    // Counts a user of group (a group taken back from the pending list
    // keeps its data); answers whether its data is loaded.
    bool AcquireSoundGroup(const Name& group);
    // The name other pieces call the acquire by.
    virtual bool LoadSoundGroup(const Name& group) { return AcquireSoundGroup(group); }
    // Drops a user; the last one sends the group to the pending list for
    // delay seconds (the rules give 5.0).
    virtual void ReleaseSoundGroup(const Name& group, float delay);
    bool LoadSoundGroupData(const SoundGroupEntry& entry, bool blocking);
    bool FreeSoundGroupData(const SoundGroupEntry& entry, bool wait);
    // Blocks while group loads, at most 500 tries of the sleep.
    void WaitForSoundGroup(const Name& group);
    // The sleep of WaitForSoundGroup (tests set one that does not wait).
    void SetSleep(void (*sleep)(uint32_t milliseconds)) { m_sleep = sleep; }
    // The users the table counts for group (0 when absent), and the groups
    // waiting to be unloaded.
    uint32_t SoundGroupUsers(const Name& group) const;
    // Whether a loaded project's report lists group.
    bool IsKnownSoundGroup(const Name& group) const;
    uint32_t PendingGroupUnloads() const;
    // Frees every pending group's data at once (waiting for it when wait);
    // answers how many left the list.
    uint32_t UnloadPendingGroups(bool wait);
    uint32_t UnloadPendingGroups() { return UnloadPendingGroups(false); }
    // At set-up: the group acquired as a permanent user, its samples loaded
    // without blocking.
    bool PreloadSoundGroup(const Name& group);

    // ---- Global effects and reverb

    // Each global effect is an attack-sustain-release envelope (target,
    // attack, sustain and release in seconds) applied to its categories or
    // filters: the pitch shift (octaves) to the pitch of "FX/Boss",
    // "FX/Enemy", "FX/Environment" and "FX/Player", the lowpass and
    // highpass (cut-offs in Hz) to the filters AddCategoryFilters added, the
    // emphasis (a volume scale) to the effect scale of the same four
    // categories, the tinnitus (volume) to the ringing sound. The envelopes
    // run while the system is down too; only the layer calls are skipped.
    void TriggerPitchShift(float target, float attack, float sustain, float release);
    void TriggerLowpass(float target, float attack, float sustain, float release);
    void TriggerHighpass(float target, float attack, float sustain, float release);
    void TriggerEmphasis(float target, float attack, float sustain, float release);
    void TriggerTinnitus(float target, float attack, float sustain, float release);
    // Triggers the effects the distance between source and listener calls
    // for: full inside the inner radius, weakening to nothing at the
    // radius (shaped 2w - w²), the full target at any distance for an
    // effect marked global. Called with the local player's position: it is
    // presentation and writes nothing back.
    virtual void ApplyDistanceFilters(const SoundFilterData& filter, const vec3& source, const vec3& listener);
    struct HighpassTarget {
        float strength = 0.0f;
        float cutoff = 0.0f;
        float attack = 0.0f;
        float release = 0.0f;
    };
    // TriggerHighpass with target strength x cutoff and no sustain; the
    // request is kept (GetHighpassTarget).
    virtual void SetHighpassTarget(float strength, float cutoff, float attack, float release);
    const HighpassTarget& GetHighpassTarget() const { return m_highpass; }
    // The ringing of a close blast: TriggerTinnitus.
    void StartTinnitusLoop(float target, float attack, float sustain, float release) {
        TriggerTinnitus(target, attack, sustain, release);
    }
    // An effect's envelope (tests and diagnostics).
    const EffectEnvelope& Envelope(GlobalAudioEffect effect) const { return m_envelopes[effect]; }
    const SoundHandle& TinnitusSound() const { return m_tinnitusSound; }
    // The filter units added so far (tests and diagnostics).
    const Array<AudioDsp*>& LowpassFilters() const { return m_lowpassDsps; }
    const Array<AudioDsp*>& HighpassFilters() const { return m_highpassDsps; }

    // The reverb presets of the loaded projects. Each call does nothing
    // unless the system is up and "environmentalReverb" is on.
    // The preset's properties: kAudioOk, or kAudioErrNotFound (66) for a
    // name no project lists (count is left alone then).
    AudioResult GetReverbPreset(const Name& preset, float (&properties)[kAudioMaxReverbProperties], int& count) const;
    // The preset becomes the ambient reverb; an unknown name leaves it.
    virtual void SetReverbPreset(const Name& preset);
    // The ambient reverb becomes the layer's "off" block.
    virtual void SetReverbOff();
    // A positional reverb of preset at position, full within minDistance,
    // gone beyond maxDistance. out receives the zone, or null on any
    // failure; the zone belongs to the caller, who releases it before the
    // audio system shuts down.
    virtual void CreateReverbZone(const Name& preset, AudioEventReverb** out, const vec3& position,
                                  float minDistance, float maxDistance);

    // The listener; passed to the layer as listener 0 while up.
    void SetListener3D(const vec3& up, const vec3& forward, const vec3& position, const vec3& velocity,
                       const vec3& right);
    const vec3& ListenerPosition() const { return m_listenerPosition; }
    // Head-relative offsets are turned into world space around the listener.
    vec3 ToListenerSpace(const vec3& offset, bool headRelative) const;
    // "Win/Audio/"; with fullPath under the data read root.
    static void GetAudioFolder(String& out, bool fullPath);

    // A highpass and a lowpass filter on category's channel group.
    void AddCategoryFilters(const char* category);
    void AddHighpassDSP(const char* category);
    void AddLowpassDSP(const char* category);
    // Every effect back to neutral (filters at their neutral cut-offs and
    // bypassed, pitch 0, scale 1); the ringing cue resolved again.
    void InitTinnitus();
    // Starts the bleep cue once at volume 0 so its data loads; the first
    // update stops it again while no line is inside a bleep region.
    void PrimeBleepSound();
    void SetDistanceSettings(const AudioDistanceSettings& distances);
    const AudioDistanceSettings& DistanceSettings() const { return m_distances; }

    // Factor index of the category (made on first use) to value in [0, 1].
    void SetCategoryFactor(const char* category, int factor, float value);
    float CategoryFactor(const char* category, int factor) const;
    // The volume the layer gets: 0 while muted.
    float CategoryVolume(const char* category) const;
    void SetCategoryMuted(const char* category, bool muted);
    bool IsCategoryMuted(const char* category) const;
    void SetCategoryPaused(const char* category, bool paused);
    bool IsCategoryPaused(const char* category) const;

    // The streamed-voice cache and the tables the voice-bank loader fills.
    VoiceLRUCache& VoiceCache() { return m_voiceCache; }
    VoiceBankTables& VoiceBanks() { return m_voiceBanks; }
    // The sample of a line, opening it without blocking when it is not
    // cached; null when the budget, the tables or the layer refuse.
    AudioSound* OpenStreamedSample(VoiceLRUCache& cache, int32_t lineCode, uint32_t stamp,
                                   const SoundProperties& properties);
    const StreamedSampleEntry* _FindStreamedSample(int32_t lineCode, VoiceLRUCache& cache);
    // Per frame: one eviction over the mark, then the markers of samples
    // that finished opening become sync points.
    void AddPendingSyncPoints(VoiceLRUCache& cache);
    void ReleaseStreamedSamples(VoiceLRUCache& cache);
    // Drops the cache entry of lineCode, releasing its sample.
    void ReleaseStreamedSample(VoiceLRUCache& cache, int32_t lineCode);
    // The cache's clock now.
    uint32_t NowMs() const;

    uint32_t _EstimateStreamedBytes(int32_t lineCode) const;
    bool _MayStillBePlaying(int32_t lineCode, const StreamedSampleEntry& entry, uint32_t now) const;

private:
    friend class SoundInstance;
    using Category = SoundCategoryRecord;
    Category* Find(const char* name);
    const Category* Find(const char* name) const;
    Category* FindOrAdd(const Name& name);
    Category& FindOrAdd(const char* name);
    void Bind(Category& category);
    void ApplyCategory(Category& category);

    // One start on the given output; false (reason set) when a step failed.
    bool StartLayer(const AudioStartSettings& settings, bool nullOutput, const char*& reason);
    void ApplyListener();
    static AudioResult SystemCallback(int type, void* user);
    void InstallServices(bool install);

    void _EvictStreamedSample(VoiceLRUCache& cache);
    void _InsertStreamedSample(VoiceLRUCache& cache, int32_t lineCode, const StreamedSampleEntry& entry);
    void _RemoveStreamedSample(VoiceLRUCache& cache, int32_t lineCode);

    // Global effects.
    void TriggerEffect(GlobalAudioEffect effect, float target, float attack, float sustain, float release);
    void ApplyEffect(GlobalAudioEffect effect);
    void EndEffect(GlobalAudioEffect effect);
    void SetFilters(const Array<AudioDsp*>& filters, float cutoff, bool bypass);
    void AddFilter(const char* category, AudioDspType type, Array<AudioDsp*>& filters);
    void ReleaseFilters();
    bool ReverbAllowed() const { return m_up && m_settings.environmentalReverb; }

    // The passes of the update.
    void UpdatePendingGroupUnloads(float dt);
    void UpdateDucking(float step);
    void UpdateMusic(float step);
    void UpdateBleep();
    void UpdateInstances(float step);
    void UpdateCooldowns(float step);
    void UpdateEnvelopes(float step);
    void UpdateOcclusion(float step);

    // Instances.
    SoundHandle Play(const SoundCue& cue, const vec3* position, bool keep, int32_t lineCode);
    SoundInstance* NewInstance();
    void FreeInstance(uint32_t activeIndex);
    void FreeAllInstances();
    void EndObject(SoundInstance& instance);
    void ToggleBleep(SoundInstance& instance);
    void ApplyInstanceMute(SoundInstance& instance);
    int32_t CheckTimerMs();
    SoundInstance* FindByChannel(uint32_t channel);
    static AudioResult EventCallback(AudioEvent* event, AudioEventCallbackType type, void* param1, void* param2,
                                     void* user);
    static AudioResult ChannelCallback(uint32_t channel, AudioChannelCallbackType type, uint32_t index, void* user);
    AudioEvent* CueEvent(const SoundCue& cue, AudioEventMode mode);
    SoundGroupEntry* FindGroup(const Name& group);
    const SoundGroupEntry* FindPending(const Name& group) const;
    AudioEventGroup* GroupOf(const SoundGroupEntry& entry);

    // Cue services installed in SoundCue while up.
    static bool ResolveCue(const SoundCue& cue);
    static int32_t CueParameterIndex(const SoundCue& cue, const char* parameter);
    static float CueLength(const SoundCue& cue, int32_t lineCode);
    static bool CueFreeEventData(const SoundCue& cue);
    static int32_t CueActiveInstances(const SoundCue& cue);

    mutable OsCriticalSection m_lock;
    HighpassTarget m_highpass;
    EffectEnvelope m_envelopes[kGlobalEffectCount] = {
        EffectEnvelope(0.0f, EffectEnvelope::kUpwardsOnly), EffectEnvelope(22000.0f), EffectEnvelope(0.0f),
        EffectEnvelope(1.0f), EffectEnvelope(0.0f)};
    Array<AudioDsp*> m_lowpassDsps{kMEMTAG_Sound};
    Array<AudioDsp*> m_highpassDsps{kMEMTAG_Sound};
    SoundCue m_tinnitusCue;
    int32_t m_tinnitusIndex = -1;
    SoundHandle m_tinnitusSound;
    CoreSettings m_settings;
    AudioDistanceSettings m_distances;
    AudioEventSystem* m_events = nullptr;
    AudioSystem* m_system = nullptr;
    class FileReader;
    FileReader* m_fileReader = nullptr;
    AudioFileReader* m_reader = nullptr;  // the one the layer reads through
    AudioClock m_clock;
    const char* m_voiceBankKey = nullptr;
    uint64_t m_poolBytes = 0;
    bool m_up = false;
    bool m_silent = false;
    bool m_started = false;
    bool m_deviceLost = false;
    bool m_servicesInstalled = false;

    vec3 m_listenerPosition{0.0f, 0.0f, 0.0f};
    vec3 m_listenerVelocity{0.0f, 0.0f, 0.0f};
    vec3 m_listenerForward{0.0f, 0.0f, 1.0f};
    vec3 m_listenerUp{0.0f, 1.0f, 0.0f};
    vec3 m_listenerRight{1.0f, 0.0f, 0.0f};

    VoiceLRUCache m_voiceCache;
    VoiceBankTables m_voiceBanks;

    // Projects, cues, groups.
    HashTable<Name, int32_t> m_projects{kMEMTAG_Sound};
    SoundCueTable m_cues;
    SoundGroupTable m_groups{kMEMTAG_Sound};
    Array<SoundGroupEntry> m_pendingGroups{kMEMTAG_Sound};
    HashTable<Name, int32_t> m_reverbPresets{kMEMTAG_Sound};
    HashTable<Name, int32_t> m_reverbProjects{kMEMTAG_Sound};  // the project listing each preset
    void (*m_sleep)(uint32_t milliseconds) = nullptr;

    // Instances.
    SlotArray<SoundInstance> m_handles{kMEMTAG_Sound};
    Array<SoundInstance*> m_active{kMEMTAG_Sound};
    HashTable<Name, float> m_cooldowns{kMEMTAG_Sound};
    int32_t m_streamedVoices = 0;
    int32_t m_bleepCount = 0;
    bool m_bleepEnabled = true;
    SoundHandle m_bleepSound;
    RandomGenerator m_random;

    // Categories and ducking.
    Array<Category*> m_categories{kMEMTAG_Sound};
    Category m_scratch;
    Array<DuckingEntry> m_ducking{kMEMTAG_Sound};
    int32_t m_nextDuckingId = 0;

    float m_accumulator = 0.0f;
    AudioFixedRateStats m_fixed;
    uint64_t m_updates = 0;
};

// The software format a driver gets: 48000 Hz float with the linear
// resampler for a driver whose name holds "SigmaTel", else current as is.
AudioSoftwareFormat SoftwareFormatForDriver(const char* driverName, const AudioSoftwareFormat& current);

}  // namespace Yx
