// AudioManager: the audio layer as start-up and the frame see it, before any
// sound plays: named categories with four volume factors each, mute and pause
// flags, and the running state. Nothing is heard; the audio layer fills in
// the output.
//
// Ownership: the application creates the one manager and deletes it at
// shut-down. Main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"

namespace Yx {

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
    bool enabled = true;
    // The window the output belongs to (opaque here).
    void* window = nullptr;
};

class AudioManager {
public:
    AudioManager();
    ~AudioManager();
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    // The one manager, null when none exists.
    static AudioManager* Get();

    // False when the settings leave audio off.
    bool Init(const AudioStartSettings& settings);
    void Shutdown();
    bool IsRunning() const { return m_running; }
    void Update(float frameTime);
    // Stops every sound; keepMusic spares the current music event.
    void StopAllSounds(bool keepMusic);

    // Factor index of the category (made on first use) to value in [0, 1].
    void SetCategoryFactor(const char* category, int factor, float value);
    float CategoryFactor(const char* category, int factor) const;
    // The product of the four factors; 0 while muted.
    float CategoryVolume(const char* category) const;
    void SetCategoryMuted(const char* category, bool muted);
    bool IsCategoryMuted(const char* category) const;
    void SetCategoryPaused(const char* category, bool paused);
    bool IsCategoryPaused(const char* category) const;

    uint64_t UpdateCount() const { return m_updates; }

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

    Array<Category> m_categories;
    Category m_scratch;
    bool m_running = false;
    uint64_t m_updates = 0;
};

}  // namespace Yx
