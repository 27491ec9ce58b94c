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
#include "audio/sound_handle.h"
#include "audio/voice_lru_cache.h"
#include "core/array.h"
#include "core/name.h"
#include "core/string.h"
#include "core/vec3.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/audio_types.h"
#include "platform/os/os_sync.h"

namespace Yx {

class AudioEventSystem;
class AudioSystem;
class AudioSound;
struct SoundFilterData;

// The factors that multiply into a category's volume.
enum AudioVolumeFactor : int {
    kAudioFactorOptions = 0,  // the player's options
    kAudioFactorGame = 1,     // the game's own fades
    kAudioFactorScript = 2,
    kAudioFactorDucking = 3,
    kAudioFactorCount = 4,
};

// When a music transition may happen.
enum MusicTransitionTiming : int32_t { kMTR_Anytime = 0, kMTR_OnBeat = 1, kMTR_OnMeasure = 2 };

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

class AudioManager {
public:
    // The fixed rate of the audio passes.
    static constexpr float kFixedStep = 1.0f / 30.0f;

    AudioManager();
    virtual ~AudioManager();
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    // The one manager, null when none exists.
    static AudioManager* Get();

    // Starts the layer; answers IsRunning. Once per manager.
    bool Init(const AudioStartSettings& settings);
    // Unloads the sound resources, releases the layer and frees every sound;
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
    // Stops every sound; keepMusic spares the current music event.
    virtual void StopAllSounds(bool keepMusic);
    // Starts cue as a 2-D sound. Until sound instances exist nothing starts
    // and the answer is the null handle (as when the system is down).
    virtual SoundHandle PlaySound(const SoundCue& cue);
    // Starts cue as a 3-D sound at position. Until sound instances exist
    // nothing starts and the answer is the null handle.
    virtual SoundHandle PlaySound3D(const vec3& position, const SoundCue& cue);
    // Lowers the volume of each named category to its volume in [0, 1] over
    // its fade time (seconds); id names the ducking for StopDucking. Until
    // the ducking pass exists no volume changes; ids still count up from 1.
    virtual void DuckCategories(const char* const* categories, const float* volumes, const float* fadeTimes,
                                uint32_t count, int32_t& id);
    // Ends the ducking id (unknown ids are ignored).
    virtual void StopDucking(int32_t id);
    // Silences the music ("music") and the effects ("FX") at once (volumes
    // 0, fade times -1) while a video plays: DuckCategories with id.
    void DuckMusicAndEffects(int32_t& id);
    // Loads the event data of a sound group (blocking) and counts a user of
    // it in the sound-group table; a group waiting to be unloaded is kept.
    // Answers whether its data is loaded: no group's data loads yet.
    virtual bool LoadSoundGroup(const Name& group);
    // Drops a user of the group; when the last goes the group waits delay
    // seconds in the pending-unload list (the rules give 5.0).
    virtual void ReleaseSoundGroup(const Name& group, float delay);
    // Sets the global pitch-shift, lowpass, highpass, emphasis and tinnitus
    // effects by the distance between source and listener (weight 1 - (d -
    // inner) / (outer - inner), shaped 2w - w squared). Until the effects
    // exist nothing is filtered.
    virtual void ApplyDistanceFilters(const SoundFilterData& filter, const vec3& source, const vec3& listener) {}
    // Drives the global high-pass filter toward cutoff (Hz) at strength,
    // rising over attack seconds and falling over release. Until the filter
    // units exist the target is kept and nothing is filtered.
    struct HighpassTarget {
        float strength = 0.0f;
        float cutoff = 0.0f;
        float attack = 0.0f;
        float release = 0.0f;
    };
    virtual void SetHighpassTarget(float strength, float cutoff, float attack, float release) {
        m_highpass = HighpassTarget{strength, cutoff, attack, release};
    }
    const HighpassTarget& GetHighpassTarget() const { return m_highpass; }
    // The users the table counts for group (0 when absent), and the groups
    // waiting to be unloaded.
    uint32_t SoundGroupUsers(const Name& group) const;
    uint32_t PendingGroupUnloads() const;
    // Ends the ducking of the sound behind handle and stops it at once, when
    // it still plays; handle becomes the null handle.
    virtual void StopSoundNow(SoundHandle& handle);
    // Unloads at once the sound groups whose last user has gone, instead of
    // waiting for their delay; answers how many.
    uint32_t UnloadPendingGroups();

    // The listener; passed to the layer as listener 0 while up.
    void SetListener3D(const vec3& up, const vec3& forward, const vec3& position, const vec3& velocity,
                       const vec3& right);
    // Head-relative offsets are turned into world space around the listener.
    vec3 ToListenerSpace(const vec3& offset, bool headRelative) const;
    // "Win/Audio/"; with fullPath under the data read root, ending in '\'.
    static void GetAudioFolder(String& out, bool fullPath);

    // The application's audio set-up. Loaders and effects of later changes:
    // until they come, loads answer failure and the rest only record.
    bool PreloadSoundProjectReport(const char* project);
    bool LoadSoundProject(const char* project);
    void AddCategoryFilters(const char* category);
    void InitTinnitus();
    void PrimeBleepSound();
    bool PreloadSoundGroup(const Name& group);
    void SetDistanceSettings(const AudioDistanceSettings& distances);
    const AudioDistanceSettings& DistanceSettings() const { return m_distances; }

    // Factor index of the category (made on first use) to value in [0, 1].
    void SetCategoryFactor(const char* category, int factor, float value);
    float CategoryFactor(const char* category, int factor) const;
    // The product of the four factors; 0 while muted.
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
    // The cache's clock now.
    uint32_t NowMs() const;

    uint32_t _EstimateStreamedBytes(int32_t lineCode) const;
    bool _MayStillBePlaying(int32_t lineCode, const StreamedSampleEntry& entry, uint32_t now) const;

private:
    struct Category {
        String name;
        float factors[kAudioFactorCount] = {1.0f, 1.0f, 1.0f, 1.0f};
        bool muted = false;
        bool paused = false;
    };
    Category* Find(const char* name);
    const Category* Find(const char* name) const;
    Category& FindOrAdd(const char* name);

    // One start on the given output; false (reason set) when a step failed.
    bool StartLayer(const AudioStartSettings& settings, bool nullOutput, const char*& reason);
    void ApplyListener();
    static AudioResult SystemCallback(int type, void* user);

    void _EvictStreamedSample(VoiceLRUCache& cache);
    void _InsertStreamedSample(VoiceLRUCache& cache, int32_t lineCode, const StreamedSampleEntry& entry);
    void _RemoveStreamedSample(VoiceLRUCache& cache, int32_t lineCode);

    // The passes of later changes, run by the fixed-rate part of the update.
    void UpdatePendingGroupUnloads(float dt);
    void UpdateDucking(float step);
    void UpdateMusic(float step);
    void UpdateBleep();
    void UpdateInstances(float step);
    void UpdateCooldowns(float step);
    void UpdateEnvelopes(float step);
    void UpdateOcclusion(float step);

    mutable OsCriticalSection m_lock;
    HighpassTarget m_highpass;
    CoreSettings m_settings;
    AudioDistanceSettings m_distances;
    AudioEventSystem* m_events = nullptr;
    AudioSystem* m_system = nullptr;
    class FileReader;
    FileReader* m_fileReader = nullptr;
    AudioClock m_clock;
    const char* m_voiceBankKey = nullptr;
    uint64_t m_poolBytes = 0;
    bool m_up = false;
    bool m_silent = false;
    bool m_started = false;
    bool m_deviceLost = false;

    vec3 m_listenerPosition{0.0f, 0.0f, 0.0f};
    vec3 m_listenerVelocity{0.0f, 0.0f, 0.0f};
    vec3 m_listenerForward{0.0f, 0.0f, 1.0f};
    vec3 m_listenerUp{0.0f, 1.0f, 0.0f};
    vec3 m_listenerRight{1.0f, 0.0f, 0.0f};

    VoiceLRUCache m_voiceCache;
    VoiceBankTables m_voiceBanks;

    struct SoundGroup {
        Name name;
        uint32_t users = 0;
        // Seconds left in the pending-unload list; negative while in use.
        float unloadDelay = -1.0f;
    };
    SoundGroup* FindGroup(const Name& group);
    Array<SoundGroup> m_groups;
    int32_t m_lastDuckingId = 0;

    float m_accumulator = 0.0f;
    AudioFixedRateStats m_fixed;
    Array<Category> m_categories;
    Category m_scratch;
    uint64_t m_updates = 0;
};

// The software format a driver gets: 48000 Hz float with the linear
// resampler for a driver whose name holds "SigmaTel", else current as is.
AudioSoftwareFormat SoftwareFormatForDriver(const char* driverName, const AudioSoftwareFormat& current);

}  // namespace Yx
